// The lookup instance: readers of its attributes, the default query that reads the lookup table,
// hash keys taken from the lookup condition, one cache directory across the partitions of a
// session, and the check that a dynamic cache can tell its rows apart. The cache-directory
// alignment is shared with the joiner instance.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/widgdep.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/qvquote.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/widgfld.h"

using widgetrules::kMarkDisabled;
using widgetrules::kMarkFixed;
using widgetrules::kMarkHidden;
using widgetrules::kMarkValueChanged;

namespace {

using Ports = RWTValOrderedVector<TTableField*>;

// Session attributes of a lookup that its validation marks.
constexpr uint32_t kSessionConnection = 6;
constexpr uint32_t kSessionSourceType = 7;
// Port-type words of the selected ports: the return port, and an ordinary lookup output port.
constexpr int kReturnPortType =
    TLookupWidget::kPortOutput | TLookupWidget::kPortReturn | TLookupWidget::kPortLookup;
constexpr int kLookupOutputType = TLookupWidget::kPortOutput | TLookupWidget::kPortLookup;

// The partition types a lookup's partition point may take when nothing restricts it, with their
// second values; database partitioning is never offered.
constexpr uint32_t kInstlookupOfferedTypes[][2] = {
    {TPartitionType::kPassThrough, 0}, {TPartitionType::kHashAutoKeys, 1}, {TPartitionType::kRoundRobin, 0},
    {TPartitionType::kKeyRange, 0},    {TPartitionType::kHashUserKeys, 0},
};

// The words of a condition; the tokeniser hands out strings the holder frees. It also hands out
// the empty rest of a condition that ends in an operator, which names nothing: it is dropped, so
// that a comparison missing its second port counts as cut short.
struct InstlookupConditionTokens {
    RWTPtrOrderedVector<QvUString> list;
    explicit InstlookupConditionTokens(const QvUString& condition) {
        // An empty condition gives an empty list, and callers recognise it by its size.
        if (condition.isEmpty()) return;
        QVASSERT(TLookupWidget::getExprTokens(condition, list) == 0);
        // Runs from the back so that a removal does not shift entries still to be visited. The
        // test i-- > 0 visits index 0 and then stops without wrapping the unsigned counter. A
        // removed string is deleted here, since the destructor no longer reaches it.
        for (size_t i = list.entries(); i-- > 0;)
            if (list(i)->isEmpty()) delete list.removeAt(i);
    }
    // Two holders with the same pointers would free each string twice, so copying is ruled out.
    InstlookupConditionTokens(const InstlookupConditionTokens&) = delete;
    InstlookupConditionTokens& operator=(const InstlookupConditionTokens&) = delete;
    ~InstlookupConditionTokens() { list.clearAndDestroy(); }
    size_t size() const { return list.entries(); }
    // The index is not checked here; callers compare it with size() first.
    const QvUString& operator[](size_t i) const { return *list(i); }
    // Every operator of the groups of four is "=".
    bool equalityOnly() const {
        // Operators sit at 1, 5, 9 and so on. In "A = B AND C > D" index 5 holds ">", so the
        // answer is false. An empty list gives true, which is why the caller also tests the size.
        for (size_t i = 1; i < size(); i += 4)
            if ((*this)[i] != u"=") return false;
        return true;
    }
};

// Writes all four marks, including those that are 0, so marks left by an earlier alignment are
// cleared.
void setMarks(TRepObjectAttr& node, int disabled, int hidden, int fixed, int changed) {
    node.setCheckState(kMarkDisabled, disabled);
    node.setCheckState(kMarkHidden, hidden);
    node.setCheckState(kMarkFixed, fixed);
    node.setCheckState(kMarkValueChanged, changed);
}

// The attribute of a partition's tree, by index; reported when missing.
TRepObjectAttr* partitionAttr(TSessWidgetInstance& session, uint32_t index, uint32_t attributeId) {
    // Partitions are counted by index but their trees are found by identifier, hence the
    // translation. A missing tree or attribute gives null, and the callers pass over that
    // partition.
    TRepObjectAttr* root = session.getAttributeRoot(session.getPartitionId(index));
    if (!QVASSERT(root != nullptr)) return nullptr;
    TRepObjectAttr* node = root->find(attributeId);
    QVASSERT(node != nullptr);
    return node;
}

// A table name as it goes into the query: an owner-qualified name is quoted part by part, so
// that each part stays one name whatever it holds.
QvUString quotedTable(const QvUString& name) {
    QvUString out;
    const std::u16string_view text(name.c_str(), name.length());
    size_t start = 0;
    // For "hr.emp" the first pass adds hr and the dot, the second adds emp and returns. The loop
    // handles a name without a dot as a single part, and a trailing dot leaves start at the text's
    // length, where substr still gives a valid empty part.
    for (;;) {
        const size_t dot = text.find(u'.', start);
        const size_t end = dot == std::u16string_view::npos ? text.size() : dot;
        out += addQuotesIfNeeded(QvUString(std::u16string(text.substr(start, end - start))),
                                 QV_QUOTE_WHEN_NEEDED);
        if (dot == std::u16string_view::npos) return out;
        out += u'.';
        start = dot + 1;
    }
}

// A standard string can be hashed and compared by the sets below. The comparison is exact, so
// names that differ in case count as different.
std::u16string instlookupKey(const QvUString& name) {
    return std::u16string(name.c_str(), name.length());
}

}  // namespace

// ---- readers ----

QvUString TLookupInstance::getLookupOverride(uint32_t partitionId) {
    return instattr::text(*this, partitionId, TLookupWidget::kSqlOverride);
}
QvUString TLookupInstance::getLookupTableName(uint32_t partitionId) {
    return instattr::text(*this, partitionId, TLookupWidget::kTableName);
}
int TLookupInstance::isCachingEnabled(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kCachingEnabled);
}
QVEnumLookupMultipleMatchPolicy TLookupInstance::getPolicyOnMultipleMatch(uint32_t partitionId) {
    return static_cast<QVEnumLookupMultipleMatchPolicy>(
        instattr::integer(*this, partitionId, TLookupWidget::kMultipleMatch));
}
// The default query, the hash keys and the cache-directory decision all read this for partition 0,
// so a different condition in another partition does not affect them.
QvUString TLookupInstance::getLookupCondition(uint32_t partitionId) {
    return instattr::text(*this, partitionId, TLookupWidget::kCondition);
}
QvUString TLookupInstance::getConnectString(uint32_t partitionId) {
    return instattr::text(*this, partitionId, TLookupWidget::kConnection);
}
int TLookupInstance::recacheIfStale(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kRecacheIfStale);
}
int TLookupInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kTracingLevel);
}
QvUString TLookupInstance::getCacheDir(uint32_t partitionId) {
    return instattr::text(*this, partitionId, TLookupWidget::kCacheDirectory);
}
int TLookupInstance::initializeCache(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kCacheInitialize);
}
int TLookupInstance::isCachePersistent(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kCachePersistent);
}
// Both cache sizes are kept as text and converted to 64-bit numbers on each call.
int64_t TLookupInstance::getDataCacheSize(uint32_t partitionId) {
    return qvUToI64(instattr::text(*this, partitionId, TLookupWidget::kDataCacheSize).c_str());
}
int64_t TLookupInstance::getIndexCacheSize(uint32_t partitionId) {
    return qvUToI64(instattr::text(*this, partitionId, TLookupWidget::kIndexCacheSize).c_str());
}
int TLookupInstance::isDynLookupCache(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kDynamicCache);
}
QvUString TLookupInstance::getCacheFilenamePrefix(uint32_t partitionId) {
    return instattr::text(*this, partitionId, TLookupWidget::kCacheFilePrefix);
}
int TLookupInstance::recacheFromDatabase(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kRecacheFromSource);
}
int TLookupInstance::isInsertElseUpdate(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kInsertElseUpdate);
}
int TLookupInstance::isUpdateElseInsert(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kUpdateElseInsert);
}
QvUString TLookupInstance::getDateTimeDisplayFormat(uint32_t partitionId) {
    return instattr::text(*this, partitionId, TLookupWidget::kDatetimeFormat);
}
int TLookupInstance::isCaseSensitive(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kCaseSensitive);
}
int TLookupInstance::isNullTreatedLow(uint32_t partitionId) {
    // Any stored value other than 1 counts as 0.
    return instattr::integer(*this, partitionId, TLookupWidget::kNullOrdering) == 1 ? 1 : 0;
}
int TLookupInstance::isInputSorted(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kSortedInput);
}
int TLookupInstance::isOutputOldValueOnUpdate(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, TLookupWidget::kOutputOldValue);
}

QvUString TLookupInstance::getThousandsSeparator(uint32_t partitionId) {
    return instattr::separator(*this, partitionId, TLookupWidget::kThousandSeparator, 1);
}
QvUString TLookupInstance::getDecimalSeparator(uint32_t partitionId) {
    return instattr::separator(*this, partitionId, TLookupWidget::kDecimalSeparator, 0);
}

// ---- the default query ----

int TLookupInstance::GetDefaultLookupSql(QvUString& out) {
    // Each failure returns -1 and leaves the caller's text alone, since out is assigned in the
    // last step.
    auto* lookup = dynamic_cast<TLookupWidget*>(m_widget);
    if (!QVASSERT(lookup != nullptr)) return -1;
    const QvUString table = getLookupTableName(0);
    const QvUString condition = getLookupCondition(0);
    if (condition.isEmpty()) return -1;
    const InstlookupConditionTokens tokens(condition);
    // The shortest condition is one comparison: lookup port, operator, input port. A fourth token
    // joins it to the next, so lookup ports stand at 0, 4, 8.
    if (tokens.size() < 3) return -1;

    // The condition ports, each once, in condition order.
    std::vector<TTableField*> conditionPorts;
    std::unordered_set<std::u16string> inCondition;
    for (size_t i = 0; i < tokens.size(); i += 4) {
        TTableField* port = lookup->getField(tokens[i]);
        // An unknown lookup port or a comparison without its third token fails the whole query
        // instead of dropping a column.
        if (port == nullptr || i + 2 >= tokens.size()) return -1;
        // The set answers whether a name was met, while the vector keeps the order. A port
        // compared twice, as in a range test, gives one column.
        if (inCondition.insert(instlookupKey(port->m_name)).second) conditionPorts.push_back(port);
    }

    // The return port, then the lookup output ports, unless the condition selects them.
    std::vector<TTableField*> selected;
    std::unordered_set<std::u16string> taken;
    RWTValOrderedVector<TWidgetField*> list;
    if (lookup->getPortList(&list, kReturnPortType) != 0) return -1;
    QVASSERT(list.entries() <= 1);
    // The return port leads the column list. If the condition compares it, it is left to the
    // condition columns at the end.
    if (!list.isEmpty() && inCondition.count(instlookupKey(list[0]->m_name)) == 0) {
        selected.push_back(list[0]);
        taken.insert(instlookupKey(list[0]->m_name));
    }
    if (lookup->getPortList(&list, kLookupOutputType) != 0) return -1;
    for (TWidgetField* port : list) {
        const std::u16string name = instlookupKey(port->m_name);
        // The return port may turn up among the output ports again; the set of taken names keeps
        // it from being selected twice.
        if (inCondition.count(name) != 0 || !taken.insert(name).second) continue;
        selected.push_back(port);
    }

    // Quoted once, because the same text prefixes each column and follows FROM.
    const QvUString from = quotedTable(table);
    QvUString text(u"SELECT ");
    // Appends one column and the separator it is given. Table T and port NAME, neither needing
    // quotes, give "T.NAME as NAME"; the alias keeps the result column under the port's name.
    auto column = [&](const TTableField* port, const QvUChar* after) {
        const QvUString name = addQuotesIfNeeded(port->m_name, QV_QUOTE_WHEN_NEEDED);
        text += from;
        text += u'.';
        text += name;
        text += u" as ";
        text += name;
        text += after;
    };
    for (const TTableField* port : selected) column(port, u", ");
    // All condition ports but the last take a comma. Writing i + 1 < size avoids subtracting from
    // an unsigned size.
    for (size_t i = 0; i + 1 < conditionPorts.size(); ++i) column(conditionPorts[i], u", ");
    // There is always a last port: with three or more tokens the loop above has stored one or
    // returned. For table T, condition "ID = IN_ID" and one output port NAME the text becomes
    // "SELECT T.NAME as NAME, T.ID as ID FROM T".
    column(conditionPorts.back(), u" ");
    text += u"FROM ";
    text += from;
    out = text;
    return 0;
}

// ---- the cache directory across partitions ----

void alignCacheDirOnChange(TSessWidgetInstance& session, uint32_t attributeId, int revert, int revertValue) {
    const uint32_t count = session.getNumberOfPartitions();
    QvUString first;
    bool haveFirst = false;
    for (uint32_t index = 0; index < count; ++index) {
        TRepObjectAttr* node = partitionAttr(session, index, attributeId);
        if (node == nullptr) continue;
        // Partition 0 leads: it stays open for editing, and its value is kept for the partitions
        // that follow. The loop therefore has to start at index 0.
        if (index == 0) {
            first = node->getAttrValue();
            haveFirst = true;
            setMarks(*node, 0, 0, 0, 1);
            continue;
        }
        // Without the first partition's value there is nothing to align with.
        if (!haveFirst) continue;
        node->setValue(first);
        // The following partitions are disabled, hidden and fixed, because their value is now
        // dictated by the first.
        setMarks(*node, 1, 1, 1, 1);
        // A change marks the copies as modified. A revert marks them as unmodified and gives them
        // the scope passed in; on a change their scope is left alone.
        node->setModified(revert ? 0 : 1);
        if (revert) node->setOverrideScope(revertValue);
    }
}

void alignCacheDirOnValidate(TSessWidgetInstance& session, uint32_t attributeId, int keepOwn) {
    const uint32_t count = session.getNumberOfPartitions();
    QvUString first;
    int firstModified = 0;
    int32_t firstScope = 0;
    bool haveFirst = false;
    for (uint32_t index = 0; index < count; ++index) {
        TRepObjectAttr* node = partitionAttr(session, index, attributeId);
        if (node == nullptr) continue;
        if (index == 0) {
            first = node->getAttrValue();
            // The flag and scope are remembered with the value, so that a corrected partition
            // looks as if it had been set in the same way as the first.
            firstModified = node->isModified() ? 1 : 0;
            firstScope = node->getOverrideScope();
            haveFirst = true;
            setMarks(*node, 0, 0, 0, 1);
        } else if (keepOwn) {
            // Partitions with directories of their own get the same open marks as the first, which
            // undoes the locking of an earlier alignment.
            setMarks(*node, 0, 0, 0, 1);
        } else if (haveFirst) {
            // Equal values are left untouched, so validation does not alter the modified flag or
            // scope of a partition that already agrees.
            if (node->getAttrValue() != first) {
                node->setValue(first);
                node->setModified(firstModified);
                node->setOverrideScope(firstScope);
            }
            // Three marks are set one by one instead of through setMarks, so the fixed mark keeps
            // whatever state it had.
            node->setCheckState(kMarkDisabled, 1);
            node->setCheckState(kMarkHidden, 1);
            node->setCheckState(kMarkValueChanged, 1);
        }
    }
}

// Decides whether each partition may have its own cache directory. A change passes 1 to have an
// empty or short condition reported, while validation passes 0 and takes such a condition quietly
// as a no.
int TLookupInstance::partitionsKeepOwnCacheDir(TSessWidgetInstance& session, int conditionAsserted) {
    const QvUString condition = getLookupCondition(0);
    if (conditionAsserted) QVASSERT(!condition.isEmpty());
    const InstlookupConditionTokens tokens(condition);
    if (conditionAsserted && !condition.isEmpty()) QVASSERT(tokens.size() >= 3);
    // The size is tested first because equalityOnly is true for an empty list.
    const bool equalityOnly = tokens.size() >= 3 && tokens.equalityOnly();
    // All three must hold. Hashing sends equal keys to the same partition, so with "=" throughout,
    // the rows a partition needs can be cached there. For a comparison such as ">" matching rows
    // may belong to several partitions.
    return session.isRepartitionPoint() && session.getPartitionType(0) == TPartitionType::kHashAutoKeys &&
                   equalityOnly
               ? 1
               : 0;
}

int TLookupInstance::changeAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                                     TRepObjectAttr* root) {
    return changingAttribute(name, attribute, attributeId, root, 0, 0);
}

int TLookupInstance::revertAttribute(const QvUChar* name, int revertValue, TRepObjectAttr* attribute,
                                     uint32_t attributeId, TRepObjectAttr* root) {
    return changingAttribute(name, attribute, attributeId, root, 1, revertValue);
}

int TLookupInstance::changingAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                                       TRepObjectAttr* root, int revert, int revertValue) {
    // The base class stores the new value before the alignment below copies it to the other
    // partitions. A nonzero result ends the call with them unchanged.
    const int result = TWidgetInstance::changeAttribute(name, attribute, attributeId, root);
    if (m_sessionAttrObject == nullptr || result != 0) return result;
    const bool cacheDir = attributeId == TLookupWidget::kCacheDirectory ||
                          (attribute != nullptr && attribute->getAttrId() == TLookupWidget::kCacheDirectory);
    if (!cacheDir) return result;
    auto* session = dynamic_cast<TSessWidgetInstance*>(m_sessionAttrObject->getRepositObject());
    if (!QVASSERT(session != nullptr)) return result;
    QVASSERT(root != nullptr);
    // Where the partitions may differ, the change stays in the partition it was made in.
    if (!partitionsKeepOwnCacheDir(*session, 1))
        alignCacheDirOnChange(*session, TLookupWidget::kCacheDirectory, revert, revertValue);
    return result;
}

// ---- checks ----

int TLookupInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                  int mode, const QvUChar* name2) {
    if (m_sessionAttrObject != nullptr) {
        auto* session = dynamic_cast<TSessWidgetInstance*>(m_sessionAttrObject->getRepositObject());
        if (QVASSERT(session != nullptr)) {
            // Done before the base check, so that it sees the aligned directories. The second
            // argument 0 keeps an empty condition from being reported at this point.
            alignCacheDirOnValidate(*session, TLookupWidget::kCacheDirectory,
                                    partitionsKeepOwnCacheDir(*session, 0));
            // The session takes its connection and source type from the lookup: shown, not edited.
            if (TRepObjectAttr* own = session->getAttributeRoot(0)) {
                // Either attribute may be missing from the session's tree; that is accepted
                // without a report.
                if (TRepObjectAttr* connection = own->find(kSessionConnection))
                    connection->setCheckState(kMarkHidden, 1);
                if (TRepObjectAttr* sourceType = own->find(kSessionSourceType))
                    setMarks(*sourceType, 1, 0, 1, 0);
            }
        }
    }
    const int result = TWidgetInstance::validateAtts(root, log, error, name, mode, name2);
    // Here 0 means failure. The dynamic cache is checked once everything else has passed, and its
    // answer then becomes the result.
    if (result == 0) return result;
    return validateDynLkupSkip(root, log, error, name);
}

// Returns 0 when the cache is dynamic, no lookup port outside the condition is compared, and at
// least one of the ignored ones is linked onward. In every other case, including missing data, it
// returns 1.
int TLookupInstance::validateDynLkupSkip(TRepObjectAttr* root, zostream* log, QvUString* error,
                                         const QvUChar* name) {
    // Without a tree from the caller the instance's own attributes are checked.
    if (root == nullptr) root = ownAttributes();
    if (!QVASSERT(root != nullptr)) return 1;
    TRepObjectAttr* dynamic = root->find(TLookupWidget::kDynamicCache);
    if (!QVASSERT(dynamic != nullptr) || qvUToI(dynamic->getAttrValue().c_str()) == 0) return 1;
    auto* lookup = dynamic_cast<TLookupWidget*>(m_widget);
    if (!QVASSERT(lookup != nullptr) || lookup->getPorts() == nullptr) return 1;

    Ports condition(64);
    // The condition is taken from the tree under validation, so that it belongs to the same
    // settings as the dynamic-cache attribute read above.
    lookup->getConditionPorts(condition, root);
    bool ignoredLinked = false;
    for (TWidgetField* port : *lookup->getPorts()) {
        // Deleted ports, ports without the lookup bit and ports of the condition have no say in
        // the comparison of cached rows.
        if (port->isDeleted() || (port->m_portType & TLookupWidget::kPortLookup) == 0 ||
            TLookupWidget::isConditionPort(port, condition))
            continue;
        // One compared port is enough to tell the cached rows apart.
        if (!port->isIgnoreInComp()) return 1;
        // One linked port settles the question, so no further link lists are fetched after it. The
        // loop still goes on, since a later compared port makes the lookup valid: with A ignored
        // and linked, B compared, the answer is 1.
        if (!ignoredLinked) {
            // The list returned belongs to this code and is freed at the end of the block; the
            // links it points to are not.
            std::unique_ptr<RWTValOrderedVector<TWidgetDependency*>> links(
                getOutputDependencies(port->m_fieldId, 0));
            ignoredLinked = links != nullptr && !links->isEmpty();
        }
    }
    if (!ignoredLinked) return 1;
    // The log takes precedence: the error text is filled in when there is no log. Only the log
    // message names the instance, by the name passed in or else by its own.
    if (log != nullptr)
        *log << QvUString::format(qvGetMsg(MSG_DYNAMIC_CACHE_ALL_IGNORED).c_str(),
                                  name != nullptr ? name : m_name.c_str())
             << endl;
    else if (error != nullptr)
        *error = qvGetMsg(MSG_DYNAMIC_CACHE_ALL_IGNORED);
    return 0;
}

// ---- partitioning ----

int TLookupInstance::getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error, int& flag,
                                 uint32_t groupId) {
    const uint32_t type = getPartitionType(0);
    QVASSERT(type == TPartitionType::kHashUserKeys || type == TPartitionType::kHashAutoKeys);
    if (type == TPartitionType::kHashUserKeys)
        return TWidgetInstance::getHashKeys(ports, error, flag, groupId);

    // For keys taken from the condition the flag is 1 on every path from here, failures included.
    flag = 1;
    auto* lookup = dynamic_cast<TLookupWidget*>(m_widget);
    if (!QVASSERT(lookup != nullptr)) return -1;
    // The caller receives a list made here through the reference, also when the call then fails
    // with -1.
    if (ports == nullptr) ports = new RWTValOrderedVector<TTableField*>(4);
    const QvUString condition = getLookupCondition(0);
    if (condition.isEmpty()) return -1;
    const InstlookupConditionTokens tokens(condition);
    if (tokens.size() < 3) return -1;
    // A lookup port compared twice is keyed by the input port of its first comparison.
    std::unordered_set<const TTableField*> met;
    for (size_t i = 0; i < tokens.size(); i += 4) {
        // A comparison cut short fails the call, though keys found before it remain in the list.
        if (i + 2 >= tokens.size()) return -1;
        TTableField* lookupPort = lookup->getField(tokens[i]);
        // An unknown port ends the call with -1, because leaving out a key would change how the
        // rows are spread.
        if (!QVASSERT(lookupPort != nullptr)) return -1;
        QVASSERT((lookupPort->m_portType & TLookupWidget::kPortInput) == 0);
        // In "A = X AND A = Y" the second group, at i = 4, finds A already met and is passed over,
        // so X is the one key. The set compares port objects, not names.
        if (!met.insert(lookupPort).second) continue;
        TTableField* input = lookup->getField(tokens[i + 2]);
        if (!QVASSERT(input != nullptr)) return -1;
        // The assertion reports a port that is not an input, but the port is still used as a key.
        QVASSERT((input->m_portType & TLookupWidget::kPortInput) != 0);
        ports->append(input);
    }
    return 0;
}

void TLookupInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int a,
                                             int b, int c) {
    // Without a list there is nothing to fill: a list made here would reach no one.
    if (list == nullptr) return;
    // Any one of the three flags narrows the choice to pass-through, entered with the second value
    // 1.
    if (a || b || c) {
        list->append(TPartitionType(TPartitionType::kPassThrough, 1));
        return;
    }
    // The types are offered in table order. Of the five, automatic hash keys alone carry the
    // second value 1.
    for (const auto& [type, value] : kInstlookupOfferedTypes) list->append(TPartitionType(type, value));
}
