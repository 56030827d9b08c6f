// The joiner: its join condition, its master and detail ports, and its cache sizes.

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Attribute numbers, used with attrOf to find a node in the joiner's attribute tree and in
// changeAttribute to recognise the two cache sizes.
enum : uint32_t {
    JOIN_CONDITION = 3,
    JOIN_TYPE = 4,
    JOIN_TRACING = 9,
    JOIN_DATA_CACHE = 10,
    JOIN_INDEX_CACHE = 11,
    JOIN_SCOPE = 14,
    JOIN_SORTED_INPUT = 15,
};

// Join types that keep unmatched detail rows, and the row-by-row scope.
enum : int { kDetailOuterJoin = 3, kFullOuterJoin = 4, kScopeRow = 0 };

// In validateAtts most findings have two numbers: the LOG message takes the qualified
// transformation name as its first argument, the TEXT message leaves it out. The index cache
// findings use one number for both.
enum : int {
    MSG_BAD_OPERATOR = 1096,
    ALLWIDG1JOIN_MSG_DUPLICATE_CONDITION_LOG = 12627,
    MSG_NO_DETAIL_LOG = 12628,
    ALLWIDG1JOIN_MSG_NO_INPUT_LOG = 12629,
    MSG_NO_MASTER_LOG = 12630,
    MSG_NO_OUTPUT_LOG = 12631,
    MSG_CONDITION_PORT_LOG = 12632,
    ALLWIDG1JOIN_MSG_NO_CONDITION_LOG = 12633,
    MSG_DATATYPES_DIFFER_LOG = 12634,
    ALLWIDG1JOIN_MSG_DUPLICATE_CONDITION_TEXT = 12680,
    MSG_CONDITION_PORT_TEXT = 12681,
    ALLWIDG1JOIN_MSG_NO_CONDITION_TEXT = 12682,
    MSG_DATATYPES_DIFFER_TEXT = 12683,
    MSG_NO_DETAIL_TEXT = 12698,
    ALLWIDG1JOIN_MSG_NO_INPUT_TEXT = 12699,
    MSG_NO_MASTER_TEXT = 12701,
    ALLWIDG1JOIN_MSG_NO_OUTPUT_TEXT = 12702,
    ALLWIDG1JOIN_MSG_DATA_CACHE_BELOW = 12776,
    ALLWIDG1JOIN_MSG_DATA_CACHE_ABOVE = 12777,
    ALLWIDG1JOIN_MSG_INDEX_CACHE_BELOW = 12778,
    ALLWIDG1JOIN_MSG_INDEX_CACHE_ABOVE = 12779,
    ALLWIDG1JOIN_MSG_SAME_PORT_LOG = 12952,
    ALLWIDG1JOIN_MSG_SAME_PORT_TEXT = 12953,
    MSG_SIDES_SWAPPED_LOG = 12958,
    MSG_SIDES_SWAPPED_TEXT = 12959,
    ALLWIDG1JOIN_MSG_BAD_PORT_TYPE = 22149,
    ALLWIDG1JOIN_MSG_DATA_CACHE_NOT_INTEGER_LOG = 32614,
    ALLWIDG1JOIN_MSG_DATA_CACHE_NOT_INTEGER_TEXT = 32615,
    ALLWIDG1JOIN_MSG_DATA_CACHE_RANGE_LOG = 32616,
    ALLWIDG1JOIN_MSG_DATA_CACHE_RANGE_TEXT = 32617,
    ALLWIDG1JOIN_MSG_INDEX_CACHE_NOT_INTEGER = 32618,
    ALLWIDG1JOIN_MSG_INDEX_CACHE_RANGE = 32620,
    ALLWIDG1JOIN_MSG_OBJECT_PREFIX = 51306,
    MSG_ROW_SCOPE_TEXT = 51448,
    MSG_ROW_SCOPE_LOG = 51449,
};

// A flag added to the direction bits of a port type. A port without it counts as a detail port;
// there is no separate detail flag.
constexpr int kMaster = TWidgetField::PORT_MASTER;

// Codes 11 and 12 are vertical tab and form feed. Other Unicode spaces, such as the no-break
// space, are not blanks here and stay part of a token.
bool allwidg1joinIsBlank(QvUChar c) {
    return c == u' ' || c == u'\t' || c == 11 || c == 12 || c == u'\r' || c == u'\n';
}

// Wider than what isValidOperator accepts, so that an operator such as < becomes a token of its
// own and is refused as an operator instead of being read as part of a port name.
bool allwidg1joinIsOperatorChar(QvUChar c) {
    return c == u'=' || c == u'<' || c == u'>' || c == u'!';
}

// A finding: logText to the log, else textText into error; prefixed by the object name's line
// when one was given.
class Reporter {
  public:
    Reporter(zostream* log, QvUString* error, const QvUChar* objectName) : m_log(log), m_error(error) {
        // Without an object name the lead stays empty, and prefixed findings come out the same as
        // unprefixed ones.
        if (objectName != nullptr)
            m_lead = QvUString::format(qvGetMsg(ALLWIDG1JOIN_MSG_OBJECT_PREFIX).c_str(), objectName);
    }
    // The log has precedence: when there is one, the error text is not filled. The error text is
    // assigned rather than appended to, so after several findings it holds the last one. With
    // neither target the finding is dropped.
    void operator()(const QvUString& logText, const QvUString& textText, bool prefixed = true) const {
        const QvUString lead = prefixed ? m_lead : QvUString();
        if (m_log != nullptr)
            *m_log << lead + logText;
        else if (m_error != nullptr)
            *m_error = lead + textText;
    }

  private:
    // Both targets are borrowed from the caller, may be null, and must outlive the reporter.
    zostream* m_log;
    QvUString* m_error;
    QvUString m_lead;
};

}  // namespace

// ---- tokens and port lists ----

int TJoinerWidget::getExprTokens(const QvUString& condition, RWTPtrOrderedVector<QvUString>* tokens) {
    // Splits at blanks and around operators, so blanks next to an operator are optional: "A=B AND
    // C = D" gives A, =, B, AND, C, =, D. The strings are allocated here and belong to the caller,
    // who has to destroy them along with the list.
    if (!QVASSERT(tokens != nullptr)) return 0;
    const QvUChar* text = condition.c_str();
    const size_t length = condition.length();
    size_t start = 0;
    // Skips empty stretches, so several blanks in a row, or a blank beside an operator, add no
    // token and do not shift the positions that follow.
    auto flush = [&](size_t end) {
        if (end > start) tokens->append(new QvUString(condition.subString(start, end - start)));
    };
    size_t i = 0;
    while (i < length) {
        const QvUChar c = text[i];
        if (allwidg1joinIsBlank(c)) {
            flush(i);
            start = ++i;
        } else if (allwidg1joinIsOperatorChar(c)) {
            flush(i);
            // An operator character takes a following > or = with it, so <>, != and >= are single
            // tokens; so is ==, which isValidOperator then refuses. The bounds test keeps an
            // operator at the very end one character wide.
            const size_t width = i + 1 < length && (text[i + 1] == u'>' || text[i + 1] == u'=') ? 2 : 1;
            tokens->append(new QvUString(condition.subString(i, width)));
            i += width;
            // The next token begins right behind the operator, even when no blank follows it.
            start = i;
        } else {
            ++i;
        }
    }
    // The last token goes in even when empty: callers count positions from it.
    tokens->append(new QvUString(condition.subString(start, length - start)));
    return 0;
}

// Equality is the only join operator accepted; tokens such as <> or >= give 0, and so does null.
int TJoinerWidget::isValidOperator(const QvUChar* token) {
    return token != nullptr && QvUString(token) == QvUString(u"=") ? 1 : 0;
}

// Appends the ports of two exact type arguments to list, those of firstType first. getPortList
// signals success with 0; if the first call fails, the second is not made. The assertions here do
// not end the method, so a caller can still get an empty list.
void TJoinerWidget::collectPorts(RWTValOrderedVector<TWidgetField*>* list, int firstType,
                                 int secondType) const {
    if (!QVASSERT(list != nullptr)) return;
    RWTValOrderedVector<TWidgetField*> second;
    const bool found = getPortList(list, firstType) == 0 && getPortList(&second, secondType) == 0;
    QVASSERT(found);
    for (TWidgetField* port : second) list->append(port);
    QVASSERT(!list->isEmpty());
}

// The inner side is the master side: pass-through master ports come first, then the input-only
// ones.
void TJoinerWidget::getInputPortListOfInner(RWTValOrderedVector<TWidgetField*>* list) const {
    using namespace widgetrules;
    collectPorts(list, kMaster | kInOut, kMaster | kIn);
}

// The outer side is the detail side, selected by the same two directions without the master flag.
void TJoinerWidget::getInputPortListOfOuter(RWTValOrderedVector<TWidgetField*>* list) const {
    using namespace widgetrules;
    collectPorts(list, kInOut, kIn);
}

// Asks only for the pass-through types, master before detail; ports of a plain output type are not
// requested.
void TJoinerWidget::getOutputPortList(RWTValOrderedVector<TWidgetField*>* list) const {
    using namespace widgetrules;
    collectPorts(list, kMaster | kInOut, kInOut);
}

// ---- rules ----

void TJoinerWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TJoinerWidget*>(source);
    // A source of another class or the joiner itself is turned away before the common copy runs.
    // The joiner adds nothing of its own to that copy.
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepWidget::bitwiseCopy(source);
}

int TJoinerWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, JOIN_TRACING);
}

// Returns 1 when the attributes are accepted, else 0. Missing attributes, an empty condition, a
// missing kind of port and a scope conflict return at once; condition and cache size findings are
// gathered in result, so a bad condition does not hide a bad cache size.
[[nodiscard]] int TJoinerWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                              const QvUString&, int mode, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* condition = attrOf(tree, JOIN_CONDITION);
    TRepObjectAttr* joinType = attrOf(tree, JOIN_TYPE);
    TRepObjectAttr* dataCache = attrOf(tree, JOIN_DATA_CACHE);
    TRepObjectAttr* indexCache = attrOf(tree, JOIN_INDEX_CACHE);
    TRepObjectAttr* scope = attrOf(tree, JOIN_SCOPE);
    TRepObjectAttr* sorted = attrOf(tree, JOIN_SORTED_INPUT);
    // A tree that lacks one of these six attributes fails without a message. The code below relies
    // on this and uses the nodes without further null tests.
    if (condition == nullptr || joinType == nullptr || dataCache == nullptr || indexCache == nullptr ||
        scope == nullptr || sorted == nullptr)
        return 0;
    // The bounds are put on the same nodes that validateCacheSize receives further down, so this
    // has to come first.
    setCacheBounds(dataCache);
    setCacheBounds(indexCache);
    const Reporter report(log, error, prefix);
    // Only the log's messages carry the name, and a definition outside a mapping has none.
    const QvUString qualified = log != nullptr ? getQualifiedName() : QvUString();
    // When the attribute is not to be validated in this mode, both the empty test and the parsing
    // of the condition are skipped; the port, cache and scope checks still run.
    const bool checkCondition = condition->doValidate(mode) != 0;
    const QvUString conditionText = condition->getAttrValue();

    if (checkCondition && conditionText.isEmpty()) {
        report(message(ALLWIDG1JOIN_MSG_NO_CONDITION_LOG, qualified),
               message(ALLWIDG1JOIN_MSG_NO_CONDITION_TEXT));
        return 0;
    }

    bool input = false, output = false, master = false, detail = false;
    // Port names in the condition are looked up without regard to case. Deleted ports are left
    // out, so a condition that names one fails as if the port did not exist.
    std::unordered_map<QvUString, TWidgetField*, QvUStringNoCaseHash, QvUStringNoCaseEqual> byName;
    if (m_ports != nullptr) {
        for (TWidgetField* port : *m_ports) {
            if (port->isDeleted()) continue;
            // One port can meet several needs: a master port of type kInOut sets input, output and
            // master together, after which only a detail port is still wanted.
            input = input || (port->m_portType & kIn) != 0;
            output = output || (port->m_portType & kOut) != 0;
            master = master || (port->m_portType & kMaster) != 0;
            detail = detail || (port->m_portType & kMaster) == 0;
            byName.emplace(port->m_name, port);  // the first port of a name wins
        }
    }
    // The order of the rows decides which finding is given when several kinds of port are missing,
    // because the loop returns at the first.
    const struct {
        bool present;
        int logMessage, textMessage;
    } required[] = {{input, ALLWIDG1JOIN_MSG_NO_INPUT_LOG, ALLWIDG1JOIN_MSG_NO_INPUT_TEXT},
                    {output, MSG_NO_OUTPUT_LOG, ALLWIDG1JOIN_MSG_NO_OUTPUT_TEXT},
                    {master, MSG_NO_MASTER_LOG, MSG_NO_MASTER_TEXT},
                    {detail, MSG_NO_DETAIL_LOG, MSG_NO_DETAIL_TEXT}};
    for (const auto& r : required) {
        if (r.present) continue;
        report(message(r.logMessage, qualified), message(r.textMessage), false);
        return 0;
    }

    int result = 1;
    if (checkCondition) {
        RWTPtrOrderedVector<QvUString> tokens;
        getExprTokens(conditionText, &tokens);
        // Holds the conditions met so far, rebuilt with single blanks. In "A=B AND A  =  B" both
        // become "A = B", so the second is reported as a duplicate.
        std::unordered_set<QvUString> seen;
        const TWidgetField* masterPort = nullptr;
        const TWidgetField* detailPort = nullptr;
        QvUString current;
        auto portNamed = [&](const QvUString& name) -> const TWidgetField* {
            auto it = byName.find(name);
            return it != byName.end() ? it->second : nullptr;
        };
        // Each condition is master port, operator, detail port, then a connector word.
        for (size_t i = 0; i < tokens.entries() && result == 1; ++i) {
            const QvUString& token = *tokens[i];
            // The position modulo 4 gives the token's role. In "M1=D1 AND M2=D2" the tokens 0 to 3
            // are M1, =, D1 and AND, and token 4, M2, starts the next condition at role 0.
            switch (i % 4) {
                case 0:
                    // An unknown name is only remembered as null here; it is reported at the
                    // detail port, where both names are judged together.
                    masterPort = portNamed(token);
                    current = token;
                    break;
                case 1:
                    current += u' ';
                    current += token;
                    if (!isValidOperator(token.c_str())) {
                        // The operator message names no transformation, so the log and the error
                        // get the same text.
                        const QvUString text = message(MSG_BAD_OPERATOR) + QvUString(u"\n");
                        report(text, text);
                        result = 0;
                    }
                    break;
                case 2: {
                    detailPort = portNamed(token);
                    current += u' ';
                    current += token;
                    // A duplicate does not skip the port checks below, so one condition can
                    // produce two findings.
                    if (!seen.insert(current).second) {
                        report(message(ALLWIDG1JOIN_MSG_DUPLICATE_CONDITION_LOG, qualified, current),
                               message(ALLWIDG1JOIN_MSG_DUPLICATE_CONDITION_TEXT, current));
                        result = 0;
                    }
                    // An empty last token ends up here as well: "A=" splits into A, = and an empty
                    // text, which names no port.
                    if (masterPort == nullptr || detailPort == nullptr) {
                        report(message(MSG_CONDITION_PORT_LOG, qualified), message(MSG_CONDITION_PORT_TEXT));
                        result = 0;
                        // Leaves the switch before the null ports are used; the loop then stops
                        // because result is 0.
                        break;
                    }
                    const QvUString& m = masterPort->m_name;
                    const QvUString& d = detailPort->m_name;
                    // This test must precede the one for swapped sides: a single port either lacks
                    // the master flag or has it, so it would otherwise be reported as swapped.
                    if (masterPort == detailPort) {
                        report(message(ALLWIDG1JOIN_MSG_SAME_PORT_LOG, qualified, m, d),
                               message(ALLWIDG1JOIN_MSG_SAME_PORT_TEXT, m, d));
                        result = 0;
                    } else if ((masterPort->m_portType & kMaster) == 0 ||
                               (detailPort->m_portType & kMaster) != 0) {
                        // The master port has to stand to the left of the operator and the detail
                        // port to the right, although the comparison itself is symmetric.
                        report(message(MSG_SIDES_SWAPPED_LOG, qualified, m, d),
                               message(MSG_SIDES_SWAPPED_TEXT, m, d));
                        result = 0;
                    } else if (masterPort->m_cDataType != detailPort->m_cDataType) {
                        report(message(MSG_DATATYPES_DIFFER_LOG, qualified, m, d),
                               message(MSG_DATATYPES_DIFFER_TEXT, m, d));
                        result = 0;
                    }
                    break;
                }
                default:
                    // The connector closes a condition. Ports and text are dropped here, and the
                    // next token at role 0 sets them afresh.
                    masterPort = detailPort = nullptr;
                    current.clear();
                    break;
            }
        }
        // The list holds plain pointers to strings allocated by getExprTokens, so they are freed
        // here whether or not the condition passed.
        tokens.clearAndDestroy();
    }

    // A bad data cache size only lowers result, so the index cache is checked and reported in the
    // same call.
    if (validateCacheSize(dataCache, qualified, log, error, prefix,
                          ALLWIDG1JOIN_MSG_DATA_CACHE_NOT_INTEGER_LOG,
                          ALLWIDG1JOIN_MSG_DATA_CACHE_NOT_INTEGER_TEXT, ALLWIDG1JOIN_MSG_DATA_CACHE_RANGE_LOG,
                          ALLWIDG1JOIN_MSG_DATA_CACHE_RANGE_TEXT) == 0)
        result = 0;
    if (validateCacheSize(indexCache, qualified, log, error, prefix, ALLWIDG1JOIN_MSG_INDEX_CACHE_NOT_INTEGER,
                          ALLWIDG1JOIN_MSG_INDEX_CACHE_NOT_INTEGER, ALLWIDG1JOIN_MSG_INDEX_CACHE_RANGE,
                          ALLWIDG1JOIN_MSG_INDEX_CACHE_RANGE) == 0)
        result = 0;

    const int type = intValue(joinType);
    // Row scope cannot be combined with sorted input or with join types 3 and 4. Scope 0 with type
    // 3 is refused even when sorted input is 0, while scope 0 with type 1 and unsorted input
    // passes.
    if (intValue(scope) == kScopeRow &&
        (intValue(sorted) != 0 || type == kDetailOuterJoin || type == kFullOuterJoin)) {
        report(message(MSG_ROW_SCOPE_LOG, qualified), message(MSG_ROW_SCOPE_TEXT), false);
        return 0;
    }
    return result;
}

// Checks the object type and the port types before the common validation, and returns 2 without
// reaching it when either is wrong.
int TJoinerWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                               int flag) {
    using namespace widgetrules;
    if (getObjectType() != 12) return 2;
    if (m_ports != nullptr) {
        for (const TWidgetField* port : *m_ports) {
            const int type = port->m_portType;
            // A port type needs at least one bit and may have none outside the direction bits and
            // the master flag. Deleted ports are tested too, unlike in validateAtts.
            if (type != 0 && (type & ~(kInOut | kMaster)) == 0) continue;
            reportLine(log, error, message(ALLWIDG1JOIN_MSG_BAD_PORT_TYPE, m_name, port->m_name));
            return 2;
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

// Returns 0 when the value was stored, -1 when beginChange gives no node, and otherwise the
// non-zero result of the cache size check, with the old value left in place.
int TJoinerWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                   TRepObjectAttr* root) {
    using namespace widgetrules;
    // beginChange receives this by reference and may settle on another number than the one passed
    // in; the tests below therefore use which, not number.
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    setCacheBounds(attrOf(root, JOIN_DATA_CACHE));
    setCacheBounds(attrOf(root, JOIN_INDEX_CACHE));
    int refused = 0;
    if (which == JOIN_DATA_CACHE || which == JOIN_INDEX_CACHE) {
        // The node offered may belong to another tree than the one just bounded.
        setCacheBounds(node);
        const QvUString text(value);
        // Each cache has its own pair of messages, for a size below and a size above the bounds.
        refused = which == JOIN_DATA_CACHE ? checkCacheSize(node, text, ALLWIDG1JOIN_MSG_DATA_CACHE_BELOW,
                                                            ALLWIDG1JOIN_MSG_DATA_CACHE_ABOVE)
                                           : checkCacheSize(node, text, ALLWIDG1JOIN_MSG_INDEX_CACHE_BELOW,
                                                            ALLWIDG1JOIN_MSG_INDEX_CACHE_ABOVE);
    }
    // Stored only after the check, so a refused cache size never reaches the node. Attributes
    // other than the two cache sizes are stored unchecked.
    if (refused == 0) node->setValue(value);
    return refused;
}
