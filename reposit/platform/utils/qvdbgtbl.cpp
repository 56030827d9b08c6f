/*
 * Copies and searches the debugger's extension and table records. Both records hold lists of
 * owning pointers, which cannot be copied member by member, so their copying goes through one
 * helper that clones what each pointer refers to. Copying a table therefore clones its extensions,
 * and each of those clones its own attributes and connection references.
 */
#include "reposit/platform/utils/qvdbgtbl.h"

namespace {

// Null entries are dropped, so positions can shift: {a, null, b} is copied as {a, b}.
template <class T>
std::vector<std::unique_ptr<T>> qvdbgtblCopyAll(const std::vector<std::unique_ptr<T>>& from) {
    std::vector<std::unique_ptr<T>> out;
    out.reserve(from.size());
    for (const std::unique_ptr<T>& item : from)
        if (item) out.push_back(std::make_unique<T>(*item));
    return out;
}

}  // namespace

// ==== extension ====

QvTableExtn::QvTableExtn(const QvTableExtn& other)
    : m_type(other.m_type),
      m_subtype(other.m_subtype),
      m_name(other.m_name),
      m_description(other.m_description),
      m_extnId(other.m_extnId),
      m_ownerKey(other.m_ownerKey),
      m_attrs(qvdbgtblCopyAll(other.m_attrs)),
      m_cnxRefs(qvdbgtblCopyAll(other.m_cnxRefs)) {}

QvTableExtn& QvTableExtn::operator=(const QvTableExtn& other) {
    if (this == &other) return *this;
    // deepExtnCopy leaves the owner key alone, so a full assignment has to add it.
    deepExtnCopy(other);
    m_ownerKey = other.m_ownerKey;
    return *this;
}

void QvTableExtn::deepExtnCopy(const QvTableExtn& other) {
    if (this == &other) return;
    m_type = other.m_type;
    m_subtype = other.m_subtype;
    m_name = other.m_name;
    m_description = other.m_description;
    m_extnId = other.m_extnId;
    // The new list is complete before it replaces the old one; pointers taken from the old list
    // dangle afterwards.
    m_attrs = qvdbgtblCopyAll(other.m_attrs);
    m_cnxRefs = qvdbgtblCopyAll(other.m_cnxRefs);
}

// ==== table ====

QvTableInfo::QvTableInfo(uint32_t key, int) : m_key(key) {}

QvTableInfo::QvTableInfo(const QvTableInfo& other)
    : m_key(other.m_key),
      m_tableDefId(other.m_tableDefId),
      m_widgetType(other.m_widgetType),
      m_extnType(other.m_extnType),
      m_extnSubtype(other.m_extnSubtype),
      m_subtypeName(other.m_subtypeName),
      m_dbTypes(other.m_dbTypes),
      m_extensions(qvdbgtblCopyAll(other.m_extensions)),
      m_extnTypes(other.m_extnTypes),
      m_sourceKeys(other.m_sourceKeys),
      m_params(other.m_params) {}

QvTableInfo& QvTableInfo::operator=(const QvTableInfo& other) {
    if (this == &other) return *this;
    // If copying throws here, this record is still unchanged; the steps below only take over the
    // finished copy.
    QvTableInfo copy(other);
    m_key = copy.m_key;
    m_tableDefId = copy.m_tableDefId;
    m_widgetType = copy.m_widgetType;
    m_extnType = copy.m_extnType;
    m_extnSubtype = copy.m_extnSubtype;
    m_subtypeName = std::move(copy.m_subtypeName);
    m_dbTypes = std::move(copy.m_dbTypes);
    m_extensions = std::move(copy.m_extensions);
    m_extnTypes = std::move(copy.m_extnTypes);
    m_sourceKeys = std::move(copy.m_sourceKeys);
    m_params = std::move(copy.m_params);
    return *this;
}

QvTableExtn* QvTableInfo::getTableExtn(uint32_t extnId) const {
    // With duplicate ids the first match wins, and the list keeps ownership of it.
    for (const std::unique_ptr<QvTableExtn>& extension : m_extensions)
        if (extension && extension->getExtnId() == extnId) return extension.get();
    return nullptr;
}

QvUString QvTableInfo::getParamValue(int number) const {
    // A lookup by find adds no entry for a missing number; an unset parameter and one set to empty
    // text read alike.
    auto it = m_params.find(number);
    return it == m_params.end() ? QvUString() : it->second;
}
