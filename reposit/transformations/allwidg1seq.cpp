// The sequence generator: its attribute rules keep start, current value and cache inside the
// end value, and its two output ports are checked, never made.

#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/validation/vldhlper.h"

namespace {

// The rules use these attribute numbers twice, to find a node with attrOf and as the index into an
// array of node pointers. The values must therefore stay consecutive from SEQ_START to SEQ_SHARED,
// or the loops would ask for numbers that have no rule.
enum : uint32_t {
    SEQ_START = 1,
    SEQ_INCREMENT = 2,
    SEQ_END = 3,
    SEQ_CURRENT = 4,
    SEQ_CYCLE = 5,
    SEQ_CACHE = 6,
    SEQ_RESET = 7,
    SEQ_SHARED = 8,
    SEQ_TRACING = 9,
};

// A refused attribute change travels to the caller as one of these numbers, returned by
// changeAttribute. The port messages are formatted and reported by validateObj itself, which then
// returns 2.
enum : int {
    MSG_START_NEGATIVE = 12212,
    MSG_START_NOT_BELOW_END = 12213,
    MSG_INCREMENT_BELOW_ONE = 12214,
    MSG_INCREMENT_ABOVE_END = 12215,
    MSG_END_BELOW_ONE = 12216,
    MSG_END_TOO_LARGE = 12217,
    MSG_END_NOT_ABOVE_INCREMENT = 12218,
    MSG_CURRENT_NEGATIVE = 12219,
    MSG_CURRENT_NOT_BELOW_END = 12220,
    MSG_CACHE_NEGATIVE = 12221,
    MSG_CACHE_ABOVE_END = 12222,
    ALLWIDG1SEQ_MSG_NOT_INTEGER = 12224,
    MSG_CACHE_ZERO_REUSABLE = 12230,
    ALLWIDG1SEQ_MSG_BAD_PORT_TYPE = 22149,
    MSG_BAD_PORT_NAME = 22151,
    MSG_TOO_MANY_PORTS = 32113,
    MSG_BAD_PORT_FORMAT = 32141,
};

// Typed values are compared with this limit as doubles. A double holds 2147483647 exactly, so the
// limit itself is still accepted as an end value.
constexpr int32_t kAllwidg1seqMaxInt = 2147483647;
// Stands in for a cache of 0 where the sequence is reusable or is being switched to shared.
constexpr const QvUChar* kDefaultCache = u"1000";
constexpr const QvUChar* kAllwidg1seqErrorDefault = u"ERROR('transformation error')";
// Indexed by port position, so the first port must be NEXTVAL and the second CURRVAL; the two in
// reverse order are refused.
constexpr const QvUChar* kPortNames[] = {u"NEXTVAL", u"CURRVAL"};

// Holds the lower bound alone, because the listed attributes share one upper bound.
struct Range {
    uint32_t number;
    int32_t minimum;
};
constexpr Range kRanges[] = {
    {SEQ_CACHE, 0}, {SEQ_CURRENT, 0}, {SEQ_START, 0}, {SEQ_INCREMENT, 1}, {SEQ_END, 0}};

// Stores a value chosen by a rule rather than typed by the user, and marks the node so that the
// side effect shows up as a changed value.
void rewrite(TRepObjectAttr* node, const QvUString& value) {
    using namespace widgetrules;
    node->setValue(value);
    node->setCheckState(kMarkValueChanged, 1);
}

// Lowers the attribute to the new end when it lies above it (at or above for the start).
void clampTo(TRepObjectAttr* node, int64_t end, int64_t target, bool atOrAbove) {
    using namespace widgetrules;
    // With a new end of 100, a start of 100 becomes 99 because it must stay below the end, a cache
    // of 250 becomes 100, and a cache of exactly 100 is left as it is.
    const int64_t value = intValue(node);
    if (value > end || (atOrAbove && value == end))
        rewrite(node, QvUString::format(u"%d", static_cast<int>(target)));
}

}  // namespace

// Refuses a source of another class and a copy onto itself before the base copy runs.
void TSeqWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TSeqWidget*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepWidget::bitwiseCopy(source);
}

int TSeqWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, SEQ_TRACING);
}

// Repairs the tree instead of reporting on it. The result is 0 when a needed node is missing,
// before anything has been altered, and 1 otherwise.
[[nodiscard]] int TSeqWidget::validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUString&, int,
                                           const QvUChar*) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* a[SEQ_TRACING + 1] = {};
    // The tracing node is not required here, so its slot in the array stays null and must not be
    // used below.
    for (uint32_t n = SEQ_START; n <= SEQ_SHARED; ++n)
        if ((a[n] = attrOf(tree, n)) == nullptr) return 0;

    for (const Range& r : kRanges) {
        a[r.number]->setMinValue(r.minimum);
        a[r.number]->setMaxValue(kAllwidg1seqMaxInt);
    }
    int cached = intValue(a[SEQ_CACHE]);
    // A reusable sequence may not have a cache of 0. The value is read again after the rewrite so
    // that the reset rule below sees 1000 and not the old 0.
    if (m_reusable != 0 && cached == 0) {
        rewrite(a[SEQ_CACHE], kDefaultCache);
        cached = intValue(a[SEQ_CACHE]);
    }
    TRepObjectAttr* reset = a[SEQ_RESET];
    // Reset and caching exclude each other: a cache of 1000 with reset at 1 ends with reset at 0
    // and disabled. The extra tests skip the writes when the node is already in that state.
    if (cached != 0 && (intValue(reset) != 0 || reset->getCheckState(kMarkDisabled) == 0)) {
        reset->setValue(u"0");
        reset->setCheckState(kMarkDisabled, 1);
    } else if (cached == 0 && reset->getCheckState(kMarkDisabled) != 0) {
        reset->setCheckState(kMarkDisabled, 0);
    }
    // Where the sequence is shared, a copy's or instance's current value is not its own to edit.
    if (m_reusable != 0 && tree != getAttributes() && a[SEQ_CURRENT]->getCheckState(kMarkDisabled) == 0)
        a[SEQ_CURRENT]->setCheckState(kMarkDisabled, 1);
    a[SEQ_SHARED]->setCheckState(kMarkHidden, 1);
    return 1;
}

// Returns -1 when the change cannot be started, a message number when the value is refused, and 0
// when it was stored. The typed attribute is written last, after its neighbours have been
// adjusted.
int TSeqWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    if (node == nullptr) return -1;
    TRepObjectAttr* a[SEQ_RESET + 1] = {};
    for (uint32_t n = SEQ_START; n <= SEQ_RESET; ++n)
        if ((a[n] = attrOf(root, n)) == nullptr) return -1;

    const QvUString text(value);
    const bool integer = isValidInteger(value) != 0;
    // Comparing as a double keeps a typed number too large for 32 bits from wrapping round and
    // passing a range check. The neighbours' values are read now, so the checks run against the
    // state before the change.
    const double v = numberValue(text);
    const int64_t increment = intValue(a[SEQ_INCREMENT]);
    const int64_t end = intValue(a[SEQ_END]);
    const int cached = intValue(a[SEQ_CACHE]);

    int result = 0;
    switch (which) {
        // With an end of 10, the accepted starts are 0 to 9.
        case SEQ_START:
            result = !integer                        ? ALLWIDG1SEQ_MSG_NOT_INTEGER
                     : v < 0                         ? MSG_START_NEGATIVE
                     : v >= static_cast<double>(end) ? MSG_START_NOT_BELOW_END
                                                     : 0;
            break;
        case SEQ_INCREMENT:
            result = !integer                       ? ALLWIDG1SEQ_MSG_NOT_INTEGER
                     : v < 1                        ? MSG_INCREMENT_BELOW_ONE
                     : v > static_cast<double>(end) ? MSG_INCREMENT_ABOVE_END
                                                    : 0;
            break;
        case SEQ_END:
            result = !integer                              ? ALLWIDG1SEQ_MSG_NOT_INTEGER
                     : v < 1                               ? MSG_END_BELOW_ONE
                     : v > kAllwidg1seqMaxInt              ? MSG_END_TOO_LARGE
                     : v <= static_cast<double>(increment) ? MSG_END_NOT_ABOVE_INCREMENT
                                                           : 0;
            // A refused end leaves the others alone, so a refusal changes no data.
            if (result == 0) {
                // The cast cannot overflow, since the checks above leave v between 1 and
                // 2147483647, and newEnd - 1 is at least 0. The increment needs no clamping
                // because an end at or below it was refused.
                const auto newEnd = static_cast<int64_t>(v);
                clampTo(a[SEQ_START], newEnd, newEnd - 1, true);
                clampTo(a[SEQ_CURRENT], newEnd, newEnd, false);
                clampTo(a[SEQ_CACHE], newEnd, newEnd, false);
            }
            break;
        case SEQ_CURRENT:
            result = !integer                        ? ALLWIDG1SEQ_MSG_NOT_INTEGER
                     : v < 0                         ? MSG_CURRENT_NEGATIVE
                     : v >= static_cast<double>(end) ? MSG_CURRENT_NOT_BELOW_END
                                                     : 0;
            break;
        case SEQ_CACHE:
            result = !integer                       ? ALLWIDG1SEQ_MSG_NOT_INTEGER
                     : v < 0                        ? MSG_CACHE_NEGATIVE
                     : v == 0 && m_reusable != 0    ? MSG_CACHE_ZERO_REUSABLE
                     : v > static_cast<double>(end) ? MSG_CACHE_ABOVE_END
                                                    : 0;
            // A cache above 0 clears and locks reset, and a cache of 0 unlocks it. This is the
            // rule validateAtts applies to the whole tree, carried out at once for a typed value.
            if (result == 0) {
                if (v > 0) a[SEQ_RESET]->setValue(u"0");
                a[SEQ_RESET]->setCheckState(kMarkDisabled, v > 0 ? 1 : 0);
                a[SEQ_RESET]->setCheckState(kMarkValueChanged, 1);
            }
            break;
        // Switching sharing on while the cache is 0 brings in the default cache first; the typed
        // value itself is stored after the switch.
        case SEQ_SHARED:
            if (qvUToI(value) != 0 && cached == 0) rewrite(a[SEQ_CACHE], kDefaultCache);
            break;
        // The cycle, reset and tracing attributes have no rule here and take the value as typed.
        default:
            break;
    }
    if (result == 0) node->setValue(text);
    return result;
}

// Returns 2 at the first port that breaks a rule; otherwise the base class gives the verdict.
int TSeqWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                            int flag) {
    using namespace widgetrules;
    if (getObjectType() != 7) return 2;
    if (m_ports == nullptr) return TRepWidget::validateObj(root, log, error, name, flag);
    // This limit must be tested before the loop, which indexes the two-entry name table by port
    // position.
    if (m_ports->entries() > 2) {
        reportLine(log, error, message(MSG_TOO_MANY_PORTS, m_name));
        return 2;
    }
    for (size_t i = 0; i < m_ports->entries(); ++i) {
        const TWidgetField* port = (*m_ports)[i];
        // The type must be output and nothing else: zero, or output combined with another bit, is
        // refused.
        const int type = port->m_portType;
        if (type == 0 || (type & ~kOut) != 0) {
            reportLine(log, error, message(ALLWIDG1SEQ_MSG_BAD_PORT_TYPE, m_name, port->m_name));
            return 2;
        }
        if (!port->m_name.equalsIgnoreCase(kPortNames[i])) {
            reportLine(log, error, message(MSG_BAD_PORT_NAME, port->m_name));
            return 2;
        }
        // The format is fixed: data type 4 or 5, precision 10, scale 0 and the error default. Ten
        // digits are enough for the largest sequence value, 2147483647.
        if ((port->m_dataType != 4 && port->m_dataType != 5) || port->m_precision != 10 ||
            port->m_scale != 0 || !port->m_defaultValue.equalsIgnoreCase(kAllwidg1seqErrorDefault)) {
            reportLine(log, error, message(MSG_BAD_PORT_FORMAT, m_name, port->m_name));
            return 2;
        }
    }
    return TRepWidget::validateObj(root, log, error, name, flag);
}

int TSeqWidget::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    using namespace widgetrules;
    const auto* src = dynamic_cast<const TSeqWidget*>(source);
    if (!QVASSERT(src != nullptr && src != this)) return 0;
    TRepObjectAttr* current = attrOf(getAttributes(), SEQ_CURRENT);
    if (current == nullptr) return 0;
    // The value is copied out before the base call, which can overwrite or replace the node it
    // came from.
    const QvUString kept = current->getAttrValue();
    if (TRepWidget::replaceObject(source, flags, copyEngine) == 0) return 0;
    // Without this flag the current value that came with the replacement stands.
    if ((flags & kKeepCurrentValue) != 0) {
        // The replacement may have brought a tree of its own.
        current = attrOf(getAttributes(), SEQ_CURRENT);
        if (current == nullptr) return 0;
        current->setValue(kept);
    }
    return 1;
}
