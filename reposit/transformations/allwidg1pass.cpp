// The kinds whose ports pass rows through: source qualifier, transaction control, sorter, filter
// and update strategy.

#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Gives five pass-through widget kinds their own rules on top of TRepWidget: which attribute
// values are accepted, what a valid definition needs and where the tracing level is found. A
// change gets its attribute node from beginChange, passes the kind's checks and is stored last, so
// a refused value leaves the node as it was. validateAtts judges attributes, while validateObj
// judges the widget type and the ports. In the sorter an attribute also drives the ports:
// switching distinct rewrites their sort-key bits, which onAddPort keeps up for new ports and
// validateAtts reads.
enum : int {
    MSG_FILTER_EMPTY_LOG = 12623,
    MSG_FILTER_EMPTY_TEXT = 12679,
    MSG_UPDATE_EMPTY_LOG = 12715,
    MSG_UPDATE_EMPTY_TEXT = 12697,
    ALLWIDG1PASS_MSG_NOT_INTEGER = 12224,
    ALLWIDG1PASS_MSG_SORTED_PORTS_NEGATIVE = 12226,
    ALLWIDG1PASS_MSG_SORTED_PORTS_TOO_MANY = 12227,
    MSG_NO_SORT_KEY_LOG = 12996,
    MSG_NO_SORT_KEY_TEXT = 12999,
    ALLWIDG1PASS_MSG_BAD_PORT_TYPE = 22149,
    MSG_EMPTY_WORK_DIRECTORY = 32522,
    MSG_SORTER_CACHE_NOT_INTEGER_LOG = 32629,
    MSG_SORTER_CACHE_NOT_INTEGER_TEXT = 32630,
    MSG_SORTER_CACHE_RANGE = 32631,
    MSG_CONDITION_EMPTY_LOG = 32656,
    MSG_CONDITION_EMPTY_TEXT = 32657,
};

// Held as a double because the parsed number is compared as a double, before any narrowing.
constexpr double kAllwidg1passMaxInt = 2147483647.0;

// A changed-expression kind: its expression attribute is number 1 and nothing is refused.
[[nodiscard]] int changeExpressionKind(TRepWidget& widget, const QvUChar* value, TRepObjectAttr* attribute,
                                       uint32_t number, TRepObjectAttr* root) {
    using namespace widgetrules;
    // beginChange receives this as well as number, and the tests after it go by which, not by
    // number.
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(widget, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    // Has to come before setValue, while the node still holds the old expression.
    if (which == 1) noteExpressionChange(widget, node, value);
    node->setValue(value);
    return 0;
}

}  // namespace

// These kinds add nothing of their own to the copy, only a check: a null source, an object of
// another kind or the widget itself is refused before the base class copies anything.
#define REPOSIT_SAME_KIND_COPY(ClassName)                       \
    void ClassName::bitwiseCopy(const TRepositObject* source) { \
        const auto* o = dynamic_cast<const ClassName*>(source); \
        if (!QVASSERT(o != nullptr && o != this)) return;       \
        TRepWidget::bitwiseCopy(source);                        \
    }
REPOSIT_SAME_KIND_COPY(TDataSrcQualWidget)
REPOSIT_SAME_KIND_COPY(TTransControlWidget)
REPOSIT_SAME_KIND_COPY(TSorterWidget)
REPOSIT_SAME_KIND_COPY(TFilterWidget)
REPOSIT_SAME_KIND_COPY(TDataDrivenWidget)
#undef REPOSIT_SAME_KIND_COPY

// The pass-through kinds' object check: own widget type, every port input and output, then the
// transformation's own checks.
#define REPOSIT_PASS_THROUGH_VALIDATE(ClassName, widgetType)                                                 \
    int ClassName::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name, \
                               int flag) {                                                                   \
        if (getObjectType() != (widgetType)) return 2;                                                       \
        if (widgetrules::checkPassThroughPorts(*this, log, error) != 0) return 2;                            \
        return TRepWidget::validateObj(root, log, error, name, flag);                                        \
    }
REPOSIT_PASS_THROUGH_VALIDATE(TTransControlWidget, 92)
REPOSIT_PASS_THROUGH_VALIDATE(TSorterWidget, 80)
REPOSIT_PASS_THROUGH_VALIDATE(TFilterWidget, 10)
REPOSIT_PASS_THROUGH_VALIDATE(TDataDrivenWidget, 4)
#undef REPOSIT_PASS_THROUGH_VALIDATE

// ---- source qualifier ----

namespace {
enum : uint32_t { DSQ_SORTED_PORTS = 4, DSQ_TRACING = 5 };
}

int TDataSrcQualWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, DSQ_TRACING);
}

// Returns 0 when the value is stored, -1 when there is no attribute node, and otherwise the number
// of the message that says why the value was refused.
int TDataSrcQualWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                        TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    if (which == DSQ_SORTED_PORTS) {
        // Comes before the conversion, so the range tests below see only text that passed as an
        // integer.
        if (!isValidInteger(value)) return ALLWIDG1PASS_MSG_NOT_INTEGER;
        const double v = numberValue(QvUString(value));
        if (v < 0) return ALLWIDG1PASS_MSG_SORTED_PORTS_NEGATIVE;
        if (v > kAllwidg1passMaxInt) return ALLWIDG1PASS_MSG_SORTED_PORTS_TOO_MANY;
    }
    node->setValue(value);
    return 0;
}

// Refuses no value itself: it puts the range that changeAttribute enforces, 0 to 2147483647, on
// the node and returns 1. The result is 0 only when the attribute is missing.
[[nodiscard]] int TDataSrcQualWidget::validateAtts(TRepObjectAttr* root, zostream*, QvUString*,
                                                   const QvUString&, int, const QvUChar*) {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, root), DSQ_SORTED_PORTS);
    if (node == nullptr) return 0;
    node->setMinValue(0);
    node->setMaxValue(2147483647);
    return 1;
}

// Returns 2 at the first failure; the base class's checks run only when the type and all ports
// have passed.
int TDataSrcQualWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error,
                                    const QvUString& name, int flag) {
    using namespace widgetrules;
    if (getObjectType() != 3) return 2;
    if (m_ports != nullptr) {
        for (size_t i = 0; i < m_ports->entries(); ++i) {
            const TWidgetField* port = (*m_ports)[i];
            const int type = port->m_portType;
            // An output-only port fails wherever it stands. With the message-id bit added it
            // passes at index 0 and fails at index 1.
            const bool messageId = (type & kMessageId) != 0;
            // Only the message-id port that port generation puts first may differ from input/output.
            const bool bad = type == 0 || (type & ~(kIn | kOut | kMessageId)) != 0 ||
                             (!messageId && type != kInOut) || (messageId && i != 0);
            if (!bad) continue;
            reportLine(log, error, message(ALLWIDG1PASS_MSG_BAD_PORT_TYPE, m_name, port->m_name));
            return 2;
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

// Without force nothing happens and the result is 0. With force the ports are regenerated and the
// result is 1, whatever generatePorts returned.
int TDataSrcQualWidget::updatePortsIfNeeded(TWidgetInstance*, int force) {
    if (force == 0) return 0;
    (void)generatePorts(nullptr, nullptr, nullptr);
    return 1;
}

// ---- transaction control ----

namespace {
enum : uint32_t { TC_CONDITION = 1, TC_TRACING = 2 };
}

int TTransControlWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, TC_TRACING);
}

// A missing condition attribute gives 0; otherwise the result is that of the shared check for an
// empty expression. The name in the message is the caller's, whereas the filter and the update
// strategy look up their qualified name.
[[nodiscard]] int TTransControlWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                                    const QvUString& name, int mode, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, root), TC_CONDITION);
    if (node == nullptr) return 0;
    return checkExpressionNotEmpty(node, mode, log, error, name, MSG_CONDITION_EMPTY_LOG,
                                   MSG_CONDITION_EMPTY_TEXT, prefix);
}

// The shared helper treats attribute 1 as the expression, which is TC_CONDITION here.
[[nodiscard]] int TTransControlWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                       uint32_t number, TRepObjectAttr* root) {
    return changeExpressionKind(*this, value, attribute, number, root);
}

// ---- filter and update strategy ----

namespace {
// The condition has to stay number 1, because changeExpressionKind compares with that literal; the
// same holds for UPDATE_EXPRESSION below.
enum : uint32_t { FILTER_CONDITION = 1, FILTER_TRACING = 2 };
enum : uint32_t { UPDATE_EXPRESSION = 1, UPDATE_FORWARD_REJECTED = 2, UPDATE_TRACING = 3 };
}  // namespace

int TFilterWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, FILTER_TRACING);
}

// Returns 0 when the condition attribute is missing and 1 when it has text or is not due for
// validation in this mode. What is left for the shared check is an empty condition that matters.
[[nodiscard]] int TFilterWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                              const QvUString&, int mode, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, root), FILTER_CONDITION);
    if (node == nullptr) return 0;
    // Leaving here also avoids looking up the qualified name when there is nothing to report.
    if (node->doValidate(mode) == 0 || !node->getAttrValue().isEmpty()) return 1;
    // Only the log's message carries the name, and a definition outside a mapping has none.
    return checkExpressionNotEmpty(node, mode, log, error, log != nullptr ? getQualifiedName() : QvUString(),
                                   MSG_FILTER_EMPTY_LOG, MSG_FILTER_EMPTY_TEXT, prefix);
}

[[nodiscard]] int TFilterWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                 uint32_t number, TRepObjectAttr* root) {
    return changeExpressionKind(*this, value, attribute, number, root);
}

int TDataDrivenWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, UPDATE_TRACING);
}

// Turns any nonzero attribute value into 1; a missing attribute counts as 0.
int TDataDrivenWidget::forwardRejectedRows() const {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, nullptr), UPDATE_FORWARD_REJECTED);
    if (node == nullptr) return 0;
    return intValue(node) != 0 ? 1 : 0;
}

// Follows the same steps as the filter's check, with the update expression and its own messages.
[[nodiscard]] int TDataDrivenWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                                  const QvUString&, int mode, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, root), UPDATE_EXPRESSION);
    if (node == nullptr) return 0;
    if (node->doValidate(mode) == 0 || !node->getAttrValue().isEmpty()) return 1;
    // Only the log's message carries the name, and a definition outside a mapping has none.
    return checkExpressionNotEmpty(node, mode, log, error, log != nullptr ? getQualifiedName() : QvUString(),
                                   MSG_UPDATE_EMPTY_LOG, MSG_UPDATE_EMPTY_TEXT, prefix);
}

[[nodiscard]] int TDataDrivenWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute,
                                                     uint32_t number, TRepObjectAttr* root) {
    return changeExpressionKind(*this, value, attribute, number, root);
}

// ---- sorter ----

namespace {
enum : uint32_t {
    SORTER_CACHE = 1,
    SORTER_CASE_SENSITIVE = 2,
    SORTER_WORK_DIRECTORY = 3,
    SORTER_DISTINCT = 4,
    SORTER_TRACING = 5,
};

// Sort-key bits of a port's property word; bit 2 (descending) is the user's and never touched.
constexpr uint32_t KEY = 1, DISTINCT_KEY = 4, OWN_KEY = 8;

// Both limits, 2^20 and 2^48 - 1, lie below 2^53, so a double holds them exactly and the
// comparison at the edges is reliable.
constexpr double kSorterCacheMinimum = 1048576.0;
constexpr double kSorterCacheMaximum = 281474976710655.0;

// Makes the port a key for distinct and records in OWN_KEY whether it was one before: 0 becomes 5,
// 1 becomes 13, and a descending key 3 becomes 15. It must run once per switch: a second run would
// turn 5 into 13 and so record a key the user never set.
void distinctOn(TTableField* port) {
    uint32_t& p = port->m_kindFlags;
    p = (p & ~OWN_KEY) | DISTINCT_KEY | ((p & KEY) != 0 ? OWN_KEY : 0u) | KEY;
}

// Undoes distinctOn: 13 goes back to 1, 5 to 0 and 15 to 3. On a port that distinctOn never
// touched it would clear a plain key, since 1 without OWN_KEY becomes 0.
void distinctOff(TTableField* port) {
    uint32_t& p = port->m_kindFlags;
    p = (p & ~(DISTINCT_KEY | KEY | OWN_KEY)) | ((p & OWN_KEY) != 0 ? KEY : 0u);
}
}  // namespace

int TSorterWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, SORTER_TRACING);
}

// Uses the same results as the source qualifier's version: 0 for stored, -1 for no node, otherwise
// a message number. The checks depend on the attribute; the case-sensitive and tracing values are
// stored unchecked.
int TSorterWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                   TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    const QvUString text(value);
    if (which == SORTER_CACHE) {
        // The wider integer check is needed because the upper limit does not fit in 32 bits.
        if (!isValidInteger64(value)) return ALLWIDG1PASS_MSG_NOT_INTEGER;
        const double v = numberValue(text);
        if (v < kSorterCacheMinimum || v > kSorterCacheMaximum) return MSG_SORTER_CACHE_RANGE;
    } else if (which == SORTER_WORK_DIRECTORY) {
        if (text.isEmpty()) return MSG_EMPTY_WORK_DIRECTORY;
    } else if (which == SORTER_DISTINCT) {
        // Any nonzero number switches distinct on.
        const bool on = qvUToI(value) != 0;
        // The validation offers the stored value again: switching only on a change keeps the
        // remembered own keys.
        if (on != (intValue(node) != 0) && QVASSERT(m_ports != nullptr)) {
            for (TWidgetField* port : *m_ports) {
                // A deleted port keeps its bits as they are.
                if (port->isDeleted()) continue;
                if (on)
                    distinctOn(port);
                else
                    distinctOff(port);
            }
        }
    }
    // Stored after the ports are switched, because the comparison above needs the old value in the
    // node.
    node->setValue(text);
    return 0;
}

// Brings a new port in line with a sorter that is already distinct: a port with no key bits goes
// from 0 to 5, so switching distinct off later makes it a non-key again. With distinct off, or
// with no port, nothing changes, and the result is 1 in each case.
int TSorterWidget::onAddPort(TTableField* port) {
    using namespace widgetrules;
    TRepObjectAttr* distinct = attrOf(treeOf(*this, nullptr), SORTER_DISTINCT);
    if (port != nullptr && distinct != nullptr && intValue(distinct) != 0) distinctOn(port);
    return 1;
}

// Returns 0 if either attribute is missing or a check fails. A bad cache size does not end the
// method, so one call can report both problems.
[[nodiscard]] int TSorterWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                              const QvUString& name, int mode, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* cache = attrOf(tree, SORTER_CACHE);
    TRepObjectAttr* distinct = attrOf(tree, SORTER_DISTINCT);
    if (cache == nullptr || distinct == nullptr) return 0;
    int result = 1;
    const QvUString size = cache->getAttrValue();
    if (!isValidInteger64(size.c_str())) {
        reportValidationError(log, error, size.c_str(), MSG_SORTER_CACHE_NOT_INTEGER_LOG,
                              MSG_SORTER_CACHE_NOT_INTEGER_TEXT, prefix);
        result = 0;
    }
    // With distinct on the check is not needed, since the switch and onAddPort make the ports
    // keys. With it off the user has to have chosen at least one.
    if (distinct->doValidate(mode) != 0 && intValue(distinct) == 0) {
        bool keyed = false;
        // Without a port list, or with only deleted keys, keyed stays false and the error is
        // reported.
        if (m_ports != nullptr)
            for (const TWidgetField* port : *m_ports)
                keyed = keyed || (!port->isDeleted() && (port->m_kindFlags & KEY));
        if (!keyed) {
            reportValidationError(log, error, name.c_str(), MSG_NO_SORT_KEY_LOG, MSG_NO_SORT_KEY_TEXT,
                                  prefix);
            result = 0;
        }
    }
    return result;
}
