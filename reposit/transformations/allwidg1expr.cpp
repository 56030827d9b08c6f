// The kinds whose output ports are computed by evaluation objects: expression, rank and
// aggregator.

#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Message numbers for the three kinds. Names with LOG and TEXT are pairs, one for the log and one
// for the error text; the index cache messages have a single number that is passed for both.
enum : int {
    ALLWIDG1EXPR_MSG_NOT_INTEGER = 12224,
    MSG_AGG_NO_INPUT = 12578,
    MSG_AGG_NO_OUTPUT = 12579,
    MSG_EXPR_NO_INPUT = 12606,
    MSG_EXPR_NO_OUTPUT = 12607,
    MSG_RANK_NO_RANK_PORT = 12655,
    MSG_RANK_NO_INPUT = 12656,
    MSG_RANK_NO_OUTPUT = 12657,
    ALLWIDG1EXPR_MSG_NO_INPUT_TEXT = 12699,
    ALLWIDG1EXPR_MSG_NO_OUTPUT_TEXT = 12702,
    MSG_NO_RANK_PORT_TEXT = 12703,
    MSG_RANKS_NOT_POSITIVE = 12223,
    MSG_RANKS_TOO_MANY = 12231,
    ALLWIDG1EXPR_MSG_DATA_CACHE_BELOW = 12776,
    ALLWIDG1EXPR_MSG_DATA_CACHE_ABOVE = 12777,
    ALLWIDG1EXPR_MSG_INDEX_CACHE_BELOW = 12778,
    ALLWIDG1EXPR_MSG_INDEX_CACHE_ABOVE = 12779,
    ALLWIDG1EXPR_MSG_BAD_PORT_TYPE = 22149,
    MSG_NO_EXPRESSION = 22152,
    MSG_RANK_INDEX_FIRST = 32123,
    MSG_RANK_BAD_EXPRESSION = 32124,
    MSG_NO_RANK_PORT = 32131,
    MSG_RANK_INDEX_FORMAT = 32140,
    ALLWIDG1EXPR_MSG_DATA_CACHE_NOT_INTEGER_LOG = 32614,
    ALLWIDG1EXPR_MSG_DATA_CACHE_NOT_INTEGER_TEXT = 32615,
    ALLWIDG1EXPR_MSG_DATA_CACHE_RANGE_LOG = 32616,
    ALLWIDG1EXPR_MSG_DATA_CACHE_RANGE_TEXT = 32617,
    ALLWIDG1EXPR_MSG_INDEX_CACHE_NOT_INTEGER = 32618,
    ALLWIDG1EXPR_MSG_INDEX_CACHE_RANGE = 32620,
};

// Default value that TAggregateWidget::validateObj gives to output-only ports. It is compared
// without regard to case, so a differently cased copy is left as written.
constexpr const QvUChar* kAllwidg1exprErrorDefault = u"ERROR('transformation error')";
// Required name of a rank's first port, and also the text its expression must have.
constexpr const QvUChar* kRankIndex = u"RANKINDEX";

// Whether any live port carries the input bit and any the output bit.
void liveDirections(const TWidgetFieldList& ports, bool& input, bool& output) {
    using namespace widgetrules;
    // Both results are cleared first, so the caller's earlier values do not matter and an empty
    // list gives false for both. A single port with both bits satisfies both questions.
    input = output = false;
    for (const TWidgetField* port : ports) {
        // A port marked deleted may still be in the list; it must not make a transformation look
        // as if it had input or output.
        if (port->isDeleted()) continue;
        input = input || (port->m_portType & kIn) != 0;
        output = output || (port->m_portType & kOut) != 0;
    }
}

// Ports of input, output and variable bits; a variable is neither input nor output.
bool isValueOrVariablePort(int type) {
    using namespace widgetrules;
    // The variable bit excludes the other two: kVariable alone passes, as do kIn, kOut and kInOut,
    // while kIn with kVariable fails. Zero and any other bit fail too.
    return type != 0 && (type & ~(kIn | kOut | kVariable)) == 0 &&
           ((type & kVariable) == 0 || (type & kInOut) == 0);
}

}  // namespace

// Defines bitwiseCopy for a class that adds no copying of its own to TRepWidget. The cast requires
// the source to be of the same class, so a null source, another kind or the object itself copies
// nothing.
#define REPOSIT_SAME_KIND_COPY(ClassName)                       \
    void ClassName::bitwiseCopy(const TRepositObject* source) { \
        const auto* o = dynamic_cast<const ClassName*>(source); \
        if (!QVASSERT(o != nullptr && o != this)) return;       \
        TRepWidget::bitwiseCopy(source);                        \
    }
REPOSIT_SAME_KIND_COPY(TExpressionWidget)
REPOSIT_SAME_KIND_COPY(TRankWidget)
REPOSIT_SAME_KIND_COPY(TAggregateWidget)
#undef REPOSIT_SAME_KIND_COPY

// ---- expression ----

namespace {
enum : uint32_t { EXPR_TRACING = 1 };
}

int TExpressionWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, EXPR_TRACING);
}

// No attribute of an expression has a value rule here: whatever beginChange lets through is
// stored. The result is -1 without a node, otherwise 0.
[[nodiscard]] int TExpressionWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                     uint32_t number, TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    node->setValue(value);
    return 0;
}

// Stops at the first problem, so an expression with neither input nor output reports only the
// missing input. The rank and aggregator versions go on and report both. Returns 1 when valid and
// 0 when not.
[[nodiscard]] int TExpressionWidget::validateAtts(TRepObjectAttr*, zostream* log, QvUString* error,
                                                  const QvUString& name, int, const QvUChar*) {
    if (!QVASSERT(m_ports != nullptr)) return 0;
    bool input = false, output = false;
    liveDirections(*m_ports, input, output);
    if (!input) {
        reportValidationError(log, error, name.c_str(), MSG_EXPR_NO_INPUT, ALLWIDG1EXPR_MSG_NO_INPUT_TEXT,
                              nullptr);
        return 0;
    }
    if (!output) {
        reportValidationError(log, error, name.c_str(), MSG_EXPR_NO_OUTPUT, ALLWIDG1EXPR_MSG_NO_OUTPUT_TEXT,
                              nullptr);
        return 0;
    }
    return 1;
}

// Returns 2 at the first failure, without a message if the object type is wrong. Each port's type
// is checked before its expression, and the base validation runs only when all ports pass.
int TExpressionWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUString& name, int flag) {
    using namespace widgetrules;
    if (getObjectType() != 5) return 2;
    if (m_ports != nullptr) {
        for (const TWidgetField* port : *m_ports) {
            if (!isValueOrVariablePort(port->m_portType)) {
                reportLine(log, error, message(ALLWIDG1EXPR_MSG_BAD_PORT_TYPE, m_name, port->m_name));
                return 2;
            }
            // Only a port that is both input and output must have an evaluation object here;
            // input-only, output-only and variable ports have passed once their type is valid.
            if (port->m_portType != kInOut) continue;
            bool computed = false;
            // The assignment inside the callback is intended: it sets computed and returns false,
            // which ends the walk. Any evaluation object counts, whatever its expression type.
            forEachEvalOf(*this, port, [&](const TEvalObject*) { return !(computed = true); });
            if (!computed) {
                reportLine(log, error, message(MSG_NO_EXPRESSION, port->m_name));
                return 2;
            }
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

// ---- rank ----

namespace {
// Attribute numbers of the rank. They apply to this kind only: 5 is the tracing level here but the
// index cache in the aggregator.
enum : uint32_t {
    ALLWIDG1EXPR_RANK_COUNT = 3,
    ALLWIDG1EXPR_RANK_TRACING = 5,
    RANK_DATA_CACHE = 6,
    RANK_INDEX_CACHE = 7
};
}

int TRankWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, ALLWIDG1EXPR_RANK_TRACING);
}

// Collects problems instead of stopping at the first, and returns 0 if there was any. Missing
// ports, evaluation objects or one of the three attributes end it at once with 0 and no validation
// message, since the later checks depend on them.
[[nodiscard]] int TRankWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                            const QvUString&, int, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* ranks = attrOf(tree, ALLWIDG1EXPR_RANK_COUNT);
    TRepObjectAttr* dataCache = attrOf(tree, RANK_DATA_CACHE);
    TRepObjectAttr* indexCache = attrOf(tree, RANK_INDEX_CACHE);
    if (!QVASSERT(m_ports != nullptr && m_evalObjects != nullptr) || ranks == nullptr ||
        dataCache == nullptr || indexCache == nullptr)
        return 0;
    // The limits are written into the nodes before validateCacheSize is called on them below. Even
    // a run that ends in failure therefore leaves these bounds in the tree.
    setCacheBounds(dataCache);
    setCacheBounds(indexCache);
    ranks->setMinValue(1);
    ranks->setMaxValue(2147483647);

    bool input = false, output = false, rankPort = false;
    liveDirections(*m_ports, input, output);
    for (const TWidgetField* port : *m_ports) {
        if (port->isDeleted()) continue;
        forEachEvalOf(*this, port, [&](const TEvalObject* e) {
            // The flag is shared by the walks over all ports. Once a live rank expression is found
            // it stays true, and the walk of each later port ends at its first object. Deleted
            // evaluation objects do not count.
            rankPort = rankPort || (!e->isDeleted() && e->m_exprType == TEvalObject::EXPR_RANKPORT);
            return !rankPort;
        });
    }
    // Only the log's messages carry the name, and a definition outside a mapping has none.
    const QvUString qualified = log != nullptr ? getQualifiedName() : QvUString();
    int result = 1;
    // Reports and carries on, so a rank without input, output and rank port yields three messages
    // in one run. Since result is only ever set to 0, a later check that passes cannot hide an
    // earlier failure.
    auto fail = [&](int logMessage, int textMessage) {
        reportValidationError(log, error, qualified.c_str(), logMessage, textMessage, nullptr);
        result = 0;
    };
    if (!input) fail(MSG_RANK_NO_INPUT, ALLWIDG1EXPR_MSG_NO_INPUT_TEXT);
    if (!output) fail(MSG_RANK_NO_OUTPUT, ALLWIDG1EXPR_MSG_NO_OUTPUT_TEXT);
    if (!rankPort) fail(MSG_RANK_NO_RANK_PORT, MSG_NO_RANK_PORT_TEXT);
    if (validateCacheSize(dataCache, qualified, log, error, prefix,
                          ALLWIDG1EXPR_MSG_DATA_CACHE_NOT_INTEGER_LOG,
                          ALLWIDG1EXPR_MSG_DATA_CACHE_NOT_INTEGER_TEXT, ALLWIDG1EXPR_MSG_DATA_CACHE_RANGE_LOG,
                          ALLWIDG1EXPR_MSG_DATA_CACHE_RANGE_TEXT) == 0)
        result = 0;
    if (validateCacheSize(indexCache, qualified, log, error, prefix, ALLWIDG1EXPR_MSG_INDEX_CACHE_NOT_INTEGER,
                          ALLWIDG1EXPR_MSG_INDEX_CACHE_NOT_INTEGER, ALLWIDG1EXPR_MSG_INDEX_CACHE_RANGE,
                          ALLWIDG1EXPR_MSG_INDEX_CACHE_RANGE) == 0)
        result = 0;
    return result;
}

// Walks the ports in order, since the first has its own rules. Each output port must own a
// suitable evaluation object, and at most one port may hold the rank expression. Most failures
// return 2 at once; the base validation runs only if result is still 0.
int TRankWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                             int flag) {
    using namespace widgetrules;
    if (getObjectType() != 26) return 2;
    if (m_ports == nullptr) return TRepWidget::validateObj(root, log, error, name, flag);
    int result = 0;
    int rankPorts = 0;
    for (size_t i = 0; i < m_ports->entries(); ++i) {
        const TWidgetField* port = (*m_ports)[i];
        const int type = port->m_portType;
        // Position matters: the rank index must be the first port, so inserting or moving a port
        // ahead of it makes the whole object invalid.
        if (i == 0 && !(port->m_name == kRankIndex)) {
            reportLine(log, error, message(MSG_RANK_INDEX_FIRST, m_name, port->m_name));
            return 2;
        }
        // Looser than isValueOrVariablePort: a variable bit next to an input or output bit is
        // accepted here, while zero and unknown bits are refused.
        const bool validBits = type != 0 && (type & ~(kIn | kOut | kVariable)) == 0;
        if (!validBits || ((type & kOut) == 0 && (type & kIn) == 0 && type != kVariable)) {
            reportLine(log, error, message(ALLWIDG1EXPR_MSG_BAD_PORT_TYPE, m_name, port->m_name));
            result = 2;
            // Leaves the loop instead of returning, so the check for a rank port after it still
            // runs, based on the ports seen up to here. The final result remains 2.
            break;
        }
        if ((type & kOut) == 0) continue;
        // The walk only sets flags and the messages follow after it, so each port gets at most
        // one. Returning false from the callback ends the walk; returning true moves on to the
        // next evaluation object.
        bool wrong = false, accepted = false, badIndex = false;
        forEachEvalOf(*this, port, [&](const TEvalObject* e) {
            if (i == 0) {
                // An object of another type on the index port marks it wrong, but the walk goes
                // on: a rank index object found later still has its format checked, and a format
                // error is then the one reported.
                if (e->m_exprType != TEvalObject::EXPR_RANKINDEX) {
                    wrong = true;
                    return true;
                }
                // The index port must be output only, of data type 4 or 5 with precision 10 and
                // scale 0, and its expression must be its own name. One deviation is enough to set
                // badIndex.
                badIndex = !(port->m_name == kRankIndex) ||
                           (port->m_dataType != 4 && port->m_dataType != 5) || port->m_precision != 10 ||
                           port->m_scale != 0 || type != kOut || !(e->m_expression == port->m_name);
                accepted = true;
                return false;
            }
            if (e->m_exprType == TEvalObject::EXPR_RANKPORT) {
                // The counter lives outside the port loop. The first rank expression makes it 1
                // and is fine; a second, on whichever port, makes it 2 and marks that port wrong.
                wrong = wrong || ++rankPorts > 1;
                accepted = true;
                return false;
            }
            if (e->m_exprType == TEvalObject::EXPR_GENERAL || e->m_exprType == TEvalObject::EXPR_GROUPBY) {
                accepted = true;
                return false;
            }
            // Other expression types neither satisfy the port nor condemn it. If nothing else is
            // found, accepted stays false and the port is reported as having no expression.
            return true;
        });
        if (badIndex) {
            reportLine(log, error, message(MSG_RANK_INDEX_FORMAT, m_name, port->m_name));
            return 2;
        }
        if (wrong) {
            reportLine(log, error, message(MSG_RANK_BAD_EXPRESSION, m_name, port->m_name));
            return 2;
        }
        if (!accepted) {
            reportLine(log, error, message(MSG_NO_EXPRESSION, port->m_name));
            return 2;
        }
    }
    // Only reported: result is unchanged, so an otherwise valid rank still goes on to the base
    // validation. An empty port list also ends up here.
    if (rankPorts == 0) reportLine(log, error, message(MSG_NO_RANK_PORT, m_name));
    return result == 0 ? TRepWidget::validateObj(root, log, error, name, flag) : result;
}

// Returns -1 without a node, a message number for a refused value, and 0 after storing it. Both
// cache nodes of the given tree get their bounds whichever attribute is being changed.
int TRankWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                 TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    setCacheBounds(attrOf(root, RANK_DATA_CACHE));
    setCacheBounds(attrOf(root, RANK_INDEX_CACHE));
    const QvUString text(value);
    int result = 0;
    // Text equal to the stored value skips the check. Otherwise "0" gives MSG_RANKS_NOT_POSITIVE,
    // "2147483648" gives MSG_RANKS_TOO_MANY, and text that is no integer is refused first, before
    // its converted number is looked at.
    if (which == ALLWIDG1EXPR_RANK_COUNT && !(text == node->getAttrValue())) {
        const double v = numberValue(text);
        result = !isValidInteger(value) ? ALLWIDG1EXPR_MSG_NOT_INTEGER
                 : v <= 0               ? MSG_RANKS_NOT_POSITIVE
                 : v > 2147483647.0     ? MSG_RANKS_TOO_MANY
                                        : 0;
    } else if (which == RANK_DATA_CACHE) {
        setCacheBounds(node);
        result =
            checkCacheSize(node, text, ALLWIDG1EXPR_MSG_DATA_CACHE_BELOW, ALLWIDG1EXPR_MSG_DATA_CACHE_ABOVE);
    } else if (which == RANK_INDEX_CACHE) {
        setCacheBounds(node);
        result = checkCacheSize(node, text, ALLWIDG1EXPR_MSG_INDEX_CACHE_BELOW,
                                ALLWIDG1EXPR_MSG_INDEX_CACHE_ABOVE);
    }
    // The one place that stores the value, reached by every attribute; those without a rule above
    // arrive with result 0. After a refusal the node keeps its old value.
    if (result == 0) node->setValue(text);
    return result;
}

// ---- aggregator ----

namespace {
enum : uint32_t { ALLWIDG1EXPR_AGG_TRACING = 2, AGG_DATA_CACHE = 4, AGG_INDEX_CACHE = 5 };
}

int TAggregateWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, ALLWIDG1EXPR_AGG_TRACING);
}

// Works like the rank's check without the rank count and rank port: missing input, missing output
// and both cache sizes are all examined, and any failure makes the result 0. A missing cache
// attribute ends it at once without a message.
[[nodiscard]] int TAggregateWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                                 const QvUString&, int, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* dataCache = attrOf(tree, AGG_DATA_CACHE);
    TRepObjectAttr* indexCache = attrOf(tree, AGG_INDEX_CACHE);
    if (!QVASSERT(m_ports != nullptr) || dataCache == nullptr || indexCache == nullptr) return 0;
    setCacheBounds(dataCache);
    setCacheBounds(indexCache);
    bool input = false, output = false;
    liveDirections(*m_ports, input, output);
    // Only the log's messages carry the name, and a definition outside a mapping has none.
    const QvUString qualified = log != nullptr ? getQualifiedName() : QvUString();
    int result = 1;
    if (!input) {
        reportValidationError(log, error, qualified.c_str(), MSG_AGG_NO_INPUT, ALLWIDG1EXPR_MSG_NO_INPUT_TEXT,
                              nullptr);
        result = 0;
    }
    if (!output) {
        reportValidationError(log, error, qualified.c_str(), MSG_AGG_NO_OUTPUT,
                              ALLWIDG1EXPR_MSG_NO_OUTPUT_TEXT, nullptr);
        result = 0;
    }
    if (validateCacheSize(dataCache, qualified, log, error, prefix,
                          ALLWIDG1EXPR_MSG_DATA_CACHE_NOT_INTEGER_LOG,
                          ALLWIDG1EXPR_MSG_DATA_CACHE_NOT_INTEGER_TEXT, ALLWIDG1EXPR_MSG_DATA_CACHE_RANGE_LOG,
                          ALLWIDG1EXPR_MSG_DATA_CACHE_RANGE_TEXT) == 0)
        result = 0;
    if (validateCacheSize(indexCache, qualified, log, error, prefix, ALLWIDG1EXPR_MSG_INDEX_CACHE_NOT_INTEGER,
                          ALLWIDG1EXPR_MSG_INDEX_CACHE_NOT_INTEGER, ALLWIDG1EXPR_MSG_INDEX_CACHE_RANGE,
                          ALLWIDG1EXPR_MSG_INDEX_CACHE_RANGE) == 0)
        result = 0;
    return result;
}

// Not a pure check: it can rewrite the default values of ports while walking them. Defaults
// changed before a later port fails stay changed, although the result is then 2.
int TAggregateWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error,
                                  const QvUString& name, int flag) {
    using namespace widgetrules;
    if (getObjectType() != 9) return 2;
    if (m_ports == nullptr) return TRepWidget::validateObj(root, log, error, name, flag);
    for (TWidgetField* port : *m_ports) {
        const int type = port->m_portType;
        if (!isValueOrVariablePort(type)) {
            reportLine(log, error, message(ALLWIDG1EXPR_MSG_BAD_PORT_TYPE, m_name, port->m_name));
            return 2;
        }
        // An output-only port has no incoming value, so its default is forced to the error call;
        // any other text there is replaced. Ports with an input bit keep their default.
        if (type == kOut && !port->m_defaultValue.equalsIgnoreCase(kAllwidg1exprErrorDefault))
            port->m_defaultValue = kAllwidg1exprErrorDefault;
        if (type != kInOut) continue;
        bool computed = false;
        forEachEvalOf(*this, port, [&](const TEvalObject* e) {
            // The assignment replaces the earlier answer, which is sound because the walk ends at
            // the first general or group-by expression. The flag is therefore true exactly when
            // one was found, and other types do not count, unlike in the expression's check.
            computed =
                e->m_exprType == TEvalObject::EXPR_GENERAL || e->m_exprType == TEvalObject::EXPR_GROUPBY;
            return !computed;
        });
        if (!computed) {
            reportLine(log, error, message(MSG_NO_EXPRESSION, port->m_name));
            return 2;
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

int TAggregateWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                      TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    // Done for every attribute, not just the cache sizes, so the given tree carries both bounds
    // after any change that gets past beginChange, even if the value is then refused.
    setCacheBounds(attrOf(root, AGG_DATA_CACHE));
    setCacheBounds(attrOf(root, AGG_INDEX_CACHE));
    const QvUString text(value);
    int result = 0;
    // The offered node may belong to another tree than the one given.
    if (which == AGG_DATA_CACHE || which == AGG_INDEX_CACHE) setCacheBounds(node);
    if (which == AGG_DATA_CACHE)
        result =
            checkCacheSize(node, text, ALLWIDG1EXPR_MSG_DATA_CACHE_BELOW, ALLWIDG1EXPR_MSG_DATA_CACHE_ABOVE);
    else if (which == AGG_INDEX_CACHE)
        result = checkCacheSize(node, text, ALLWIDG1EXPR_MSG_INDEX_CACHE_BELOW,
                                ALLWIDG1EXPR_MSG_INDEX_CACHE_ABOVE);
    // Only the two cache sizes can be refused, leaving the old value in the node; for every other
    // attribute result is still 0 and the text is stored unchecked.
    if (result == 0) node->setValue(text);
    return result;
}
