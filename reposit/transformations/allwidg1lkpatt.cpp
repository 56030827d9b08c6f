// The lookup's attribute rules: which attributes apply for the source type, caching and dynamic
// cache; the checks of its condition, source, ports and cache sizes; the changes one attribute
// makes to the others; and the check of its port types.

#include <unordered_set>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Findings mostly come in pairs, a _LOG text whose first argument is the instance name and a _TEXT
// form without it. allwidg1lkpattReport picks one of the two.
enum : int {
    ALLWIDG1LKPATT_MSG_NOT_INTEGER = 12224,
    ALLWIDG1LKPATT_MSG_DUPLICATE_CONDITION_LOG = 12642,
    MSG_NO_INPUT_PORT_LOG = 12643,
    MSG_NO_LOOKUP_PORT_LOG = 12644,
    MSG_NO_OUTPUT_PORT_LOG = 12645,
    MSG_UNKNOWN_PORT_LOG = 12646,
    ALLWIDG1LKPATT_MSG_NO_CONDITION_LOG = 12647,
    ALLWIDG1LKPATT_MSG_NO_CONNECTION_LOG = 12648,
    MSG_NO_SOURCE_LOG = 12649,
    MSG_TYPES_DIFFER_LOG = 12650,
    ALLWIDG1LKPATT_MSG_NO_CONNECTION_TEXT = 12686,
    ALLWIDG1LKPATT_MSG_DUPLICATE_CONDITION_TEXT = 12687,
    MSG_UNKNOWN_PORT_TEXT = 12688,
    ALLWIDG1LKPATT_MSG_NO_CONDITION_TEXT = 12689,
    MSG_TYPES_DIFFER_TEXT = 12690,
    MSG_NO_SOURCE_TEXT = 12691,
    MSG_NO_INPUT_PORT_TEXT = 12699,
    MSG_NO_LOOKUP_PORT_TEXT = 12700,
    MSG_NO_OUTPUT_PORT_TEXT = 12702,
    MSG_DATA_CACHE_BELOW = 12776,
    MSG_DATA_CACHE_ABOVE = 12777,
    MSG_INDEX_CACHE_BELOW = 12778,
    MSG_INDEX_CACHE_ABOVE = 12779,
    MSG_NO_ASSOCIATION_TEXT = 12794,
    MSG_NO_ASSOCIATION_LOG = 12795,
    MSG_ASSOCIATION_TYPE_LOG = 12796,
    MSG_ASSOCIATION_TYPE_TEXT = 12797,
    ALLWIDG1LKPATT_MSG_SAME_PORT_LOG = 12950,
    ALLWIDG1LKPATT_MSG_SAME_PORT_TEXT = 12951,
    MSG_WRONG_SIDES_LOG = 12956,
    MSG_WRONG_SIDES_TEXT = 12957,
    ALLWIDG1LKPATT_MSG_BAD_PORT_TYPE = 22149,
    MSG_NEW_ROW_NOT_FIRST = 32137,
    MSG_NEW_ROW_IN_STATIC = 32138,
    MSG_NEW_ROW_MALFORMED = 32139,
    MSG_DYNAMIC_OPERATOR_TEXT = 32142,
    MSG_DYNAMIC_OPERATOR_LOG = 32143,
    MSG_BAD_CONDITION = 32351,
    MSG_DATA_CACHE_NOT_INTEGER_LOG = 32614,
    MSG_DATA_CACHE_NOT_INTEGER_TEXT = 32615,
    MSG_DATA_CACHE_RANGE_LOG = 32616,
    MSG_DATA_CACHE_RANGE_TEXT = 32617,
    MSG_INDEX_CACHE_NOT_INTEGER = 32618,
    MSG_INDEX_CACHE_RANGE = 32620,
    ALLWIDG1LKPATT_MSG_OBJECT_PREFIX = 51306,
};

// The integer types accepted for the row-state port, and for a lookup port without an association.
constexpr int kIntegerType = 4, kSmallIntegerType = 5;
// validateObj rejects a port type with any bit outside this mask, so a new port kind has to be
// added here as well.
constexpr int kAllowedPortBits = TLookupWidget::kPortInput | TLookupWidget::kPortOutput |
                                 TLookupWidget::kPortReturn | TLookupWidget::kPortLookup |
                                 TLookupWidget::kPortNewRow;
// validateObj demands this name for the first port of a dynamic lookup.
const QvUChar kNewRowName[] = u"NewLookupRow";

// The messages about missing port kinds stand without the object prefix.
bool takesPrefix(int logMessage) {
    return logMessage != MSG_NO_INPUT_PORT_LOG && logMessage != MSG_NO_OUTPUT_PORT_LOG &&
           logMessage != MSG_NO_LOOKUP_PORT_LOG;
}

// One finding of the attribute check: the log variant to the log (no line end), else the text
// variant into error.
void allwidg1lkpattReport(zostream* log, QvUString* error, const QvUChar* prefix, int logMessage,
                          const QvUString& logText, const QvUString& text) {
    using namespace widgetrules;
    // With neither target the finding is not written anywhere; the calling check still returns its
    // failure.
    if (log == nullptr && error == nullptr) return;
    QvUString out;
    if (prefix != nullptr && takesPrefix(logMessage))
        out = message(ALLWIDG1LKPATT_MSG_OBJECT_PREFIX, QvUString(prefix));
    if (log != nullptr) {
        out += logText;
        *log << out;
    } else {
        // The text is assigned, not appended, so when several checks fail in one run, error holds
        // the last finding.
        out += text;
        *error = out;
    }
}

void allwidg1lkpattMark(TRepObjectAttr* a, int which, int on) {
    a->setCheckState(which, on);
}

// The three forced states of an attribute.
void disableToZero(TRepObjectAttr* a) {
    using namespace widgetrules;
    // The current value is saved before it is zeroed, so that enableAndRestore can bring it back:
    // 1 becomes value 0 with previous value 1. A second call on the zeroed attribute would replace
    // that saved 1 by 0.
    a->setPrevValue(a->getAttrValue());
    if (intValue(a) != 0) {
        a->setValue(QvUString(u"0"));
        a->setModified(1);
    }
    allwidg1lkpattMark(a, kMarkDisabled, 1);
}

void disableAndEmpty(TRepObjectAttr* a) {
    using namespace widgetrules;
    const QvUString value = a->getAttrValue();
    // Skipped only when the value and the previous value are both empty. Otherwise the current
    // text moves to the previous value, from which enableAndRestore can return it.
    if (value != a->getPrevValue() || !value.isEmpty()) {
        a->setPrevValue(value);
        a->setValue(QvUString());
        a->setModified(1);
    }
    allwidg1lkpattMark(a, kMarkDisabled, 1);
}

void enableAndRestore(TRepObjectAttr* a, bool asInteger) {
    using namespace widgetrules;
    const QvUString previous = a->getPrevValue();
    // For flags the numbers are compared, so two texts that convert to the same number do not mark
    // the attribute modified. Other attributes are compared as text.
    const bool differs = asInteger ? qvUToI(previous.c_str()) != intValue(a) : previous != a->getAttrValue();
    if (differs) {
        a->setModified(1);
        a->setValue(previous);
    }
    allwidg1lkpattMark(a, kMarkDisabled, 0);
}

// The normalisation steps of validation: disabled, with a fixed value kept as the previous one too.
void forceEmpty(TRepObjectAttr* a) {
    using namespace widgetrules;
    allwidg1lkpattMark(a, kMarkDisabled, 1);
    if (!a->getAttrValue().isEmpty()) a->setModified(1);
    a->setValue(QvUString());
    // Emptying the previous value as well means a later enableAndRestore finds nothing to bring
    // back. That is the difference from disableAndEmpty.
    a->setPrevValue(QvUString());
}

void forceZero(TRepObjectAttr* a) {
    using namespace widgetrules;
    allwidg1lkpattMark(a, kMarkDisabled, 1);
    // The modified mark is decided before the value is overwritten, and only a non-zero value sets
    // it.
    if (intValue(a) != 0) a->setModified(1);
    a->setValue(QvUString(u"0"));
    a->setPrevValue(QvUString(u"0"));
}

}  // namespace

// ---- validation of the attributes ----

[[nodiscard]] int TLookupWidget::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                              const QvUString&, int mode, const QvUChar* prefix) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    if (tree == nullptr) return 0;
    // Indexed by attribute number. Slot 0 and the three numbers skipped in the loop stay null, so
    // the code below must not dereference them.
    TRepObjectAttr* a[kOutputOldValue + 1] = {};
    for (uint32_t n = 1; n <= kOutputOldValue; ++n) {
        if (n == kMultipleMatch || n == kTracingLevel || n == kCacheDirectory) continue;
        a[n] = attrOf(tree, n);
        // A tree that lacks one of the needed attributes fails the check without a message, before
        // anything has been changed.
        if (a[n] == nullptr) return 0;
    }
    const int sourceType = intValue(a[kSourceType]);
    const int caching = intValue(a[kCachingEnabled]);
    // Not const, because turning caching off below forces both values to 0 and the later checks
    // have to see the forced state.
    int dynamic = intValue(a[kDynamicCache]);
    int persistent = intValue(a[kCachePersistent]);

    allwidg1lkpattMark(a[kRecacheIfStale], kMarkDisabled, 1);
    allwidg1lkpattMark(a[kRecacheIfStale], kMarkHidden, 1);
    allwidg1lkpattMark(a[kCacheInitialize], kMarkDisabled, 1);
    // Both size attributes get their bounds here, ahead of the size checks at the end of the
    // method.
    setCacheBounds(a[kDataCacheSize]);
    setCacheBounds(a[kIndexCacheSize]);
    if (sourceType == 2) {
        for (uint32_t n : {kConnection, kSqlOverride, kTableName}) forceEmpty(a[n]);
        // A flat file is always read into the cache.
        TRepObjectAttr* c = a[kCachingEnabled];
        allwidg1lkpattMark(c, kMarkDisabled, 1);
        if (intValue(c) == 0) c->setModified(1);
        c->setValue(QvUString(u"1"));
        c->setPrevValue(QvUString(u"1"));
    }
    if (sourceType == 1) {
        forceEmpty(a[kDatetimeFormat]);
        forceZero(a[kThousandSeparator]);
        // Unlike the thousand separator, the decimal separator keeps its value. Only its previous
        // value is brought level with it, and the attribute is disabled.
        allwidg1lkpattMark(a[kDecimalSeparator], kMarkDisabled, 1);
        a[kDecimalSeparator]->setPrevValue(a[kDecimalSeparator]->getAttrValue());
        for (uint32_t n : {kCaseSensitive, kNullOrdering, kSortedInput}) forceZero(a[n]);
    }
    if (caching == 0) {
        // These three need a cache, so they are zeroed with their previous values. The local
        // copies follow, which makes the dynamic branch below take its static side.
        for (uint32_t n : {kRecacheFromSource, kDynamicCache, kCachePersistent}) forceZero(a[n]);
        dynamic = 0;
        persistent = 0;
        allwidg1lkpattMark(a[kCacheFilePrefix], kMarkValueChanged, 1);
        allwidg1lkpattMark(a[kCacheFilePrefix], kMarkFixed, 1);
    }
    if (dynamic != 0) {
        // An instance's override tree may not turn caching off under a dynamic cache.
        if (m_reusable != 0 && tree != getAttributes())
            allwidg1lkpattMark(a[kCachingEnabled], kMarkDisabled, 1);
    } else {
        // These three flags have meaning only with a dynamic cache, so a static one gets them
        // disabled and zeroed.
        for (uint32_t n : {kInsertElseUpdate, kUpdateElseInsert, kOutputOldValue}) forceZero(a[n]);
    }
    // The file prefix is open for editing only with a persistent cache: persistent 0 gives mark 1,
    // anything else gives 0.
    allwidg1lkpattMark(a[kCacheFilePrefix], kMarkFixed, persistent == 0 ? 1 : 0);

    const QvUString& instance = getInstanceName();
    // Reports one finding and returns 0, so that each check below can report and leave in a single
    // statement. The instance name goes into the log variant only.
    auto fail = [&](int logMessage, int textMessage) {
        allwidg1lkpattReport(log, error, prefix, logMessage, message(logMessage, instance),
                             message(textMessage));
        return 0;
    };
    TRepObjectAttr* condition = a[kCondition];
    // doValidate(mode) tells whether the attribute takes part in this run. An empty condition is
    // no finding when it does not.
    if (condition->doValidate(mode) != 0 && condition->getAttrValue().isEmpty())
        return fail(ALLWIDG1LKPATT_MSG_NO_CONDITION_LOG, ALLWIDG1LKPATT_MSG_NO_CONDITION_TEXT);
    // Either a table name or an SQL override is enough. This fails only when both are empty, both
    // take part in this run and the source type is 1.
    if (a[kTableName]->doValidate(mode) != 0 && a[kSqlOverride]->doValidate(mode) != 0 && sourceType == 1 &&
        a[kTableName]->getAttrValue().isEmpty() && a[kSqlOverride]->getAttrValue().isEmpty())
        return fail(MSG_NO_SOURCE_LOG, MSG_NO_SOURCE_TEXT);
    if (a[kConnection]->doValidate(mode) != 0 && sourceType == 1 && a[kConnection]->getAttrValue().isEmpty())
        return fail(ALLWIDG1LKPATT_MSG_NO_CONNECTION_LOG, ALLWIDG1LKPATT_MSG_NO_CONNECTION_TEXT);
    // One port can satisfy two needs: a lookup/output port sets both hasLookup and hasOutput. A
    // null port list leaves all three false, so the missing input port is what gets reported.
    bool hasInput = false, hasOutput = false, hasLookup = false;
    if (m_ports != nullptr)
        for (const TWidgetField* p : *m_ports) {
            if (p->isDeleted()) continue;
            hasInput = hasInput || (p->m_portType & kPortInput) != 0;
            hasOutput = hasOutput || (p->m_portType & kPortOutput) != 0;
            hasLookup = hasLookup || (p->m_portType & kPortLookup) != 0;
        }
    if (!hasInput) return fail(MSG_NO_INPUT_PORT_LOG, MSG_NO_INPUT_PORT_TEXT);
    if (!hasOutput) return fail(MSG_NO_OUTPUT_PORT_LOG, MSG_NO_OUTPUT_PORT_TEXT);
    if (!hasLookup) return fail(MSG_NO_LOOKUP_PORT_LOG, MSG_NO_LOOKUP_PORT_TEXT);

    // From here on a failure no longer ends the method. Each remaining check runs and clears
    // valid, so the log can receive several findings from one run.
    int valid = 1;
    TRepObjectAttr* dynamicNode = a[kDynamicCache];
    // Both attributes must take part, because the operator rule inside depends on the dynamic
    // setting as well as on the condition.
    if (condition->doValidate(mode) != 0 && dynamicNode->doValidate(mode) != 0 &&
        checkConditions(condition, dynamic, log, error, prefix) == 0)
        valid = 0;
    if (dynamicNode->doValidate(mode) != 0 && dynamic != 0 && checkDynamicPorts(log, error, prefix) == 0)
        valid = 0;
    if (a[kDataCacheSize]->doValidate(mode) != 0 &&
        validateCacheSize(a[kDataCacheSize], instance, log, error, prefix, MSG_DATA_CACHE_NOT_INTEGER_LOG,
                          MSG_DATA_CACHE_NOT_INTEGER_TEXT, MSG_DATA_CACHE_RANGE_LOG,
                          MSG_DATA_CACHE_RANGE_TEXT) == 0)
        valid = 0;
    if (a[kIndexCacheSize]->doValidate(mode) != 0 &&
        validateCacheSize(a[kIndexCacheSize], instance, log, error, prefix, MSG_INDEX_CACHE_NOT_INTEGER,
                          MSG_INDEX_CACHE_NOT_INTEGER, MSG_INDEX_CACHE_RANGE, MSG_INDEX_CACHE_RANGE) == 0)
        valid = 0;
    return valid;
}

int TLookupWidget::checkConditions(TRepObjectAttr* condition, int dynamic, zostream* log, QvUString* error,
                                   const QvUChar* prefix) const {
    using namespace widgetrules;
    // This vector does not free its strings by itself. The loop therefore stops through valid
    // instead of returning, so that clearAndDestroy after it is reached.
    RWTPtrOrderedVector<QvUString> tokens;
    (void)getExprTokens(condition->getAttrValue(), tokens);
    const QvUString& instance = getInstanceName();
    std::unordered_set<QvUString> seen;
    QvUString lookupName, op;
    int valid = 1;
    // Reads groups of four tokens and uses the first three. With seven tokens i is 0 and then 4; a
    // trailing group without its third token is not examined.
    for (size_t i = 0; i + 2 < tokens.entries() && valid != 0; i += 4) {
        lookupName = *tokens[i];
        op = *tokens[i + 1];
        const QvUString& inputName = *tokens[i + 2];
        // The condition is rebuilt from its tokens with single spaces, so spacing in the original
        // text does not hide a duplicate. The same text goes into the messages.
        const QvUString text = lookupName + QvUString(u" ") + op + QvUString(u" ") + inputName;
        // insert reports false in second when the text was already in the set, which means this
        // condition repeats an earlier one.
        if (!seen.insert(text).second) {
            allwidg1lkpattReport(log, error, prefix, ALLWIDG1LKPATT_MSG_DUPLICATE_CONDITION_LOG,
                                 message(ALLWIDG1LKPATT_MSG_DUPLICATE_CONDITION_LOG, instance, text),
                                 message(ALLWIDG1LKPATT_MSG_DUPLICATE_CONDITION_TEXT, text));
            valid = 0;
        }
        const TTableField* lookup = getField(lookupName);
        const TTableField* input = getField(inputName);
        // Dereferences both ports, so it may be called only in the branches after the null test
        // below.
        auto portFinding = [&](int logMessage, int textMessage) {
            allwidg1lkpattReport(log, error, prefix, logMessage,
                                 message(logMessage, instance, lookup->m_name, input->m_name),
                                 message(textMessage, lookup->m_name, input->m_name));
            valid = 0;
        };
        // The order matters: null is ruled out before the bits and types are read, and each later
        // branch relies on the earlier ones having passed. At most one of these findings is
        // reported per condition.
        if (lookup == nullptr || input == nullptr) {
            allwidg1lkpattReport(log, error, prefix, MSG_UNKNOWN_PORT_LOG,
                                 message(MSG_UNKNOWN_PORT_LOG, instance, text),
                                 message(MSG_UNKNOWN_PORT_TEXT, text));
            valid = 0;
        } else if (lookup == input) {
            portFinding(ALLWIDG1LKPATT_MSG_SAME_PORT_LOG, ALLWIDG1LKPATT_MSG_SAME_PORT_TEXT);
        } else if ((lookup->m_portType & kPortLookup) == 0 || (input->m_portType & kPortLookup) != 0) {
            portFinding(MSG_WRONG_SIDES_LOG, MSG_WRONG_SIDES_TEXT);
        } else if (lookup->m_cDataType != input->m_cDataType) {
            portFinding(MSG_TYPES_DIFFER_LOG, MSG_TYPES_DIFFER_TEXT);
        } else if (valid != 0 && dynamic != 0 && op != u"=") {
            // A dynamic cache is updated from the input row, which only equality identifies.
            portFinding(MSG_DYNAMIC_OPERATOR_LOG, MSG_DYNAMIC_OPERATOR_TEXT);
        }
    }
    tokens.clearAndDestroy();
    return valid;
}

// Checks each live lookup port against its association and stops at the first finding. A widget
// without ports passes.
int TLookupWidget::checkDynamicPorts(zostream* log, QvUString* error, const QvUChar* prefix) const {
    using namespace widgetrules;
    if (m_ports == nullptr) return 1;
    const QvUString& instance = getInstanceName();
    for (const TWidgetField* port : *m_ports) {
        if (port->isDeleted() || (port->m_portType & kPortLookup) == 0) continue;
        int none = 0;
        TWidgetField* associated = nullptr;
        // An association whose id names no live port is not reported: associated stays null.
        (void)getAssociatedUpdatePort(port, none, associated);
        // A lookup port needs an associated port to take its value from, except that integer and
        // small integer ports may go without one.
        if (none != 0 && port->m_dataType != kIntegerType && port->m_dataType != kSmallIntegerType) {
            allwidg1lkpattReport(log, error, prefix, MSG_NO_ASSOCIATION_LOG,
                                 message(MSG_NO_ASSOCIATION_LOG, instance, port->m_name),
                                 message(MSG_NO_ASSOCIATION_TEXT, port->m_name));
            return 0;
        }
        // The cache column is filled from the associated port, so both must have the same C type.
        // No conversion is considered here.
        if (associated != nullptr && associated->m_cDataType != port->m_cDataType) {
            allwidg1lkpattReport(
                log, error, prefix, MSG_ASSOCIATION_TYPE_LOG,
                message(MSG_ASSOCIATION_TYPE_LOG, instance, port->m_name, associated->m_name),
                message(MSG_ASSOCIATION_TYPE_TEXT, port->m_name, associated->m_name));
            return 0;
        }
    }
    return 1;
}

// ---- changes of one attribute ----

int TLookupWidget::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                   TRepObjectAttr* root) {
    using namespace widgetrules;
    uint32_t which = number;
    TRepObjectAttr* node = beginChange(*this, value, attribute, number, root, which);
    // A null node means that the change cannot go ahead, and none of the dependent attributes has
    // been touched yet.
    if (node == nullptr) return -1;
    TRepObjectAttr* a[kOutputOldValue + 1] = {};
    // All nodes that the switch may need are fetched first. A missing one returns -1 before any
    // dependent attribute has been altered.
    for (uint32_t n : {kSourceType, kConnection, kTableName, kSqlOverride, kCachingEnabled, kDataCacheSize,
                       kIndexCacheSize, kDatetimeFormat, kThousandSeparator, kDecimalSeparator,
                       kCaseSensitive, kNullOrdering, kSortedInput}) {
        a[n] = attrOf(root, n);
        if (a[n] == nullptr) return -1;
    }
    setCacheBounds(a[kDataCacheSize]);
    setCacheBounds(a[kIndexCacheSize]);

    // Only the two cache size cases can set this to something else; the other cases just adjust
    // dependent attributes.
    int result = 0;
    switch (which) {
        case kCachingEnabled:
            cachingEnabledAttChanged(value, root);
            break;
        case kSourceType: {
            const int type = qvUToI(value);
            TRepObjectAttr* caching = a[kCachingEnabled];
            // Changing to a flat file opens the file attributes with their previous values and
            // closes the database ones, whose texts are kept as previous values for the way back.
            if (type == 2) {
                for (uint32_t n : {kDatetimeFormat, kThousandSeparator, kDecimalSeparator, kCaseSensitive,
                                   kNullOrdering, kSortedInput}) {
                    enableAndRestore(a[n], false);
                    allwidg1lkpattMark(a[n], kMarkValueChanged, 1);
                }
                for (uint32_t n : {kConnection, kSqlOverride, kTableName}) {
                    disableAndEmpty(a[n]);
                    allwidg1lkpattMark(a[n], kMarkValueChanged, 1);
                }
                // The user's caching choice is saved before it is forced on. With caching 0,
                // previous becomes 0 and the value 1; changing back to source type 1 finds the two
                // different and restores 0.
                caching->setPrevValue(caching->getAttrValue());
                if (intValue(caching) != 1) {
                    caching->setValue(QvUString(u"1"));
                    caching->setModified(1);
                    // Setting the value directly does not adjust the attributes that hang on
                    // caching, so the handler is called explicitly. It is needed only if caching
                    // was not already on.
                    cachingEnabledAttChanged(u"1", root);
                }
                allwidg1lkpattMark(caching, kMarkDisabled, 1);
                allwidg1lkpattMark(caching, kMarkValueChanged, 1);
            } else if (type == 1) {
                disableAndEmpty(a[kDatetimeFormat]);
                allwidg1lkpattMark(a[kDatetimeFormat], kMarkValueChanged, 1);
                for (uint32_t n :
                     {kThousandSeparator, kDecimalSeparator, kCaseSensitive, kNullOrdering, kSortedInput}) {
                    TRepObjectAttr* x = a[n];
                    if (x->getPrevValue() != x->getAttrValue()) {
                        x->setPrevValue(x->getAttrValue());
                        x->setValue(QvUString(u"0"));
                        x->setModified(1);
                    }
                    allwidg1lkpattMark(x, kMarkDisabled, 1);
                    allwidg1lkpattMark(x, kMarkValueChanged, 1);
                }
                // The reverse of the flat-file branch: the texts saved by disableAndEmpty come
                // back and the attributes are enabled again.
                for (uint32_t n : {kSqlOverride, kConnection, kTableName}) {
                    enableAndRestore(a[n], false);
                    allwidg1lkpattMark(a[n], kMarkValueChanged, 1);
                }
                // Brings back the caching choice saved when the source became a flat file, and
                // lets the dependents follow if the number differs.
                const QvUString previous = caching->getPrevValue();
                if (qvUToI(previous.c_str()) != intValue(caching)) {
                    caching->setModified(1);
                    caching->setValue(previous);
                    cachingEnabledAttChanged(previous.c_str(), root);
                }
                allwidg1lkpattMark(caching, kMarkDisabled, 0);
                allwidg1lkpattMark(caching, kMarkValueChanged, 1);
            }
            break;
        }
        case kCachePersistent:
            cachePersistentAttChanged(value, root);
            break;
        case kDataCacheSize:
            // A non-zero result means the size was refused; it is returned to the caller and the
            // old value stays in place.
            result = checkCacheSize(node, QvUString(value), MSG_DATA_CACHE_BELOW, MSG_DATA_CACHE_ABOVE);
            break;
        case kIndexCacheSize:
            result = checkCacheSize(node, QvUString(value), MSG_INDEX_CACHE_BELOW, MSG_INDEX_CACHE_ABOVE);
            break;
        case kDynamicCache:
            dynamicLookupCacheAttChanged(value, root);
            break;
        default:
            break;
    }
    // The new value is stored last. Until then the node still holds the old one, which is why the
    // handlers above receive the new value as a parameter.
    if (result == 0) node->setValue(QvUString(value));
    return result;
}

// Carries a change of caching on to the dynamic cache, recache and persistence attributes, and
// through the first and last of these to their own dependents. Does nothing if one of the three
// nodes is missing.
void TLookupWidget::cachingEnabledAttChanged(const QvUChar* value, TRepObjectAttr* root) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* dynamicNode = attrOf(tree, kDynamicCache);
    TRepObjectAttr* recache = attrOf(tree, kRecacheFromSource);
    TRepObjectAttr* persistent = attrOf(tree, kCachePersistent);
    if (dynamicNode == nullptr || recache == nullptr || persistent == nullptr) return;
    if (qvUToI(value) != 0) {
        // Caching is on again, so each attribute gets its previous value back. If the dynamic
        // cache has value 0 and previous value 1, it becomes 1 and its handler then restores the
        // three flags below it.
        for (TRepObjectAttr* x : {dynamicNode, recache, persistent}) {
            const QvUString previous = x->getPrevValue();
            if (qvUToI(previous.c_str()) != intValue(x)) {
                x->setModified(1);
                x->setValue(previous);
                if (x == dynamicNode) dynamicLookupCacheAttChanged(previous.c_str(), tree);
                if (x == persistent) cachePersistentAttChanged(previous.c_str(), tree);
            }
            allwidg1lkpattMark(x, kMarkDisabled, 0);
            if (x != persistent) allwidg1lkpattMark(x, kMarkValueChanged, 1);
        }
    } else {
        for (TRepObjectAttr* x : {recache, dynamicNode, persistent}) {
            // Must be read before disableToZero clears the value, or the handlers for the dynamic
            // cache and persistence would not run.
            const bool changes = intValue(x) != 0;
            disableToZero(x);
            if (changes && x == dynamicNode) dynamicLookupCacheAttChanged(u"0", tree);
            if (changes && x == persistent) cachePersistentAttChanged(u"0", tree);
            if (x != persistent) allwidg1lkpattMark(x, kMarkValueChanged, 1);
        }
    }
    // Both branches leave this mark out for persistence inside their loops; it is set here once
    // for either case.
    allwidg1lkpattMark(persistent, kMarkValueChanged, 1);
}

void TLookupWidget::dynamicLookupCacheAttChanged(const QvUChar* value, TRepObjectAttr* root) {
    using namespace widgetrules;
    TRepObjectAttr* tree = treeOf(*this, root);
    TRepObjectAttr* nodes[] = {attrOf(tree, kInsertElseUpdate), attrOf(tree, kUpdateElseInsert),
                               attrOf(tree, kOutputOldValue)};
    // All three nodes are checked before the first is changed, so a missing one leaves the others
    // as they were.
    for (TRepObjectAttr* x : nodes)
        if (x == nullptr) return;
    const bool on = qvUToI(value) != 0;
    for (TRepObjectAttr* x : nodes) {
        // Switching off saves the values and switching on restores them: a flag of 1 becomes value
        // 0 with previous value 1, and later 1 again. The comparison is by number because these
        // are flags.
        if (on)
            enableAndRestore(x, true);
        else
            disableToZero(x);
        allwidg1lkpattMark(x, kMarkValueChanged, 1);
    }
}

void TLookupWidget::cachePersistentAttChanged(const QvUChar* value, TRepObjectAttr* root) {
    using namespace widgetrules;
    TRepObjectAttr* prefix = attrOf(treeOf(*this, root), kCacheFilePrefix);
    if (prefix == nullptr) return;
    // The prefix text itself is left alone, so it is still there if persistence is switched on
    // again. Only the mark changes: 0 with persistence, 1 without.
    allwidg1lkpattMark(prefix, kMarkFixed, qvUToI(value) != 0 ? 0 : 1);
    allwidg1lkpattMark(prefix, kMarkValueChanged, 1);
}

// ---- the port check ----

int TLookupWidget::validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                               int flag) {
    using namespace widgetrules;
    // The result 2 stands for every refusal made here, including an object that is not a lookup or
    // lacks its dynamic-cache attribute. Otherwise the base class's result is returned.
    if (getObjectType() != WIDGET_LOOKUP) return 2;
    if (m_ports == nullptr) return TRepWidget::validateObj(root, log, error, name, flag);
    // The dynamic setting comes from the widget's own tree; root is only passed on to the base
    // class.
    TRepObjectAttr* tree = getAttributes();
    TRepObjectAttr* dynamicNode = tree != nullptr ? tree->find(kDynamicCache) : nullptr;
    if (dynamicNode == nullptr) return 2;
    const bool dynamic = intValue(dynamicNode) != 0;
    RWTValOrderedVector<TTableField*> conditionPorts;
    // fetchConditionPorts is used because its status tells a malformed condition from an empty
    // one. A static lookup does not need the list and skips this.
    if (dynamic && fetchConditionPorts(conditionPorts, tree) != 0) {
        const QvUString text = message(MSG_BAD_CONDITION, m_name);
        if (log != nullptr)
            *log << text << endl;
        else if (error != nullptr)
            *error += text;
        return 2;
    }
    // Stays true until the first live port has been examined, so deleted ports ahead of the
    // row-state port do no harm.
    bool first = true;
    bool sawReturn = false;
    bool sawRowState = false;
    for (TWidgetField* port : *m_ports) {
        if (port->isDeleted()) continue;
        const int type = port->m_portType;
        if (dynamic && first) {
            // A dynamic lookup must start with the row-state port, which is where
            // updatePortsAndLinks puts it with order 1.
            if ((type & kPortNewRow) == 0) {
                reportLine(log, error, message(MSG_NEW_ROW_NOT_FIRST, m_name));
                return 2;
            }
            // Name, type, precision 10 and scale 0 are all fixed for this port, and m_kindFlags
            // must be 0, since it has no associated port.
            if (port->m_name != kNewRowName ||
                (port->m_dataType != kIntegerType && port->m_dataType != kSmallIntegerType) ||
                port->m_precision != 10 || port->m_scale != 0 || port->m_kindFlags != 0) {
                reportLine(log, error, message(MSG_NEW_ROW_MALFORMED, m_name, port->m_name));
                return 2;
            }
        }
        first = false;
        if (dynamic) {
            // This check also updates the ports. Lookup ports used in a condition are left out of
            // the comparison, ports that are not lookup ports are put back in, and other lookup
            // ports keep their setting.
            if (isConditionPort(port, conditionPorts)) {
                if (port->isIgnoreInComp() == 0) port->setIgnoreInComp(1);
            } else if ((type & kPortLookup) == 0 && port->isIgnoreInComp() != 0) {
                port->setIgnoreInComp(0);
            }
        } else if ((type & kPortNewRow) != 0) {
            reportLine(log, error, message(MSG_NEW_ROW_IN_STATIC, port->m_name, m_name));
            return 2;
        } else if (port->isIgnoreInComp() != 0) {
            // The setting applies to a dynamic cache only, so a static lookup clears it on each
            // port it passes.
            port->setIgnoreInComp(0);
        }
        // A type without any bits, or with a bit outside the mask, is wrong whatever else it
        // contains. The tests that follow run only while bad is still false.
        bool bad = type == 0 || (type & ~kAllowedPortBits) != 0;
        if (!bad && (type & kPortReturn) != 0) {
            // A return port must also be an output port, there may be just one, and a dynamic
            // lookup may have none. A second port with the return bit fails through sawReturn.
            bad = dynamic || (type & kPortOutput) == 0 || sawReturn;
            sawReturn = true;
        }
        // A port is either a column of the lookup source or an input of the transformation; one
        // with both bits is rejected.
        if (!bad && (type & kPortLookup) != 0 && (type & kPortInput) != 0) bad = true;
        // A port that is neither lookup nor input must be the row-state port with its output bit,
        // and only once. A type of output alone is therefore rejected. A static lookup has already
        // returned for any port with the row-state bit.
        if (!bad && (type & (kPortLookup | kPortInput)) == 0) {
            bad = (type & kPortNewRow) == 0 || (type & kPortOutput) == 0 || sawRowState;
            sawRowState = true;
        }
        if (bad) {
            reportLine(log, error, message(ALLWIDG1LKPATT_MSG_BAD_PORT_TYPE, m_name, port->m_name));
            return 2;
        }
    }
    // The base class check runs only after every live port has passed the tests above.
    return TRepWidget::validateObj(root, log, error, name, flag);
}
