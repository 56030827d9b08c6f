#include "reposit/platform/utils/prikeys.h"

#include <algorithm>

namespace {

// The first element whose id is not below id, in a vector sorted by that id: the vectors' own
// searches look at every element, which a refresh of every table of a folder cannot afford.
template <class List, class IdOf>
size_t priLowerBound(const List& list, uint32_t id, IdOf idOf) {
    auto at = std::lower_bound(list.begin(), list.end(), id, [&idOf](const auto* element, uint32_t wanted) {
        return idOf(element) < wanted;
    });
    return static_cast<size_t>(at - list.begin());
}

}  // namespace

TPriFldKeys* TPriKeys::findField(uint32_t fieldId) const {
    const size_t i = priLowerBound(m_fields, fieldId, [](const TPriFldKeys* e) { return e->getFieldId(); });
    return i < m_fields.entries() && m_fields[i]->getFieldId() == fieldId ? m_fields[i] : nullptr;
}

void TPriKeys::insertField(TPriFldKeys* entry) {
    if (entry != nullptr) m_fields.insert(entry);
}

int TPriKeys::removeField(uint32_t fieldId) {
    const size_t i = priLowerBound(m_fields, fieldId, [](const TPriFldKeys* e) { return e->getFieldId(); });
    if (i >= m_fields.entries() || m_fields[i]->getFieldId() != fieldId) return 0;
    delete m_fields.removeAt(i);
    return 1;
}

size_t TPriKeys::indexIn(const TPriKeysList& list, uint32_t tableId) {
    const size_t i = priLowerBound(list, tableId, [](const TPriKeys* r) { return r->getTableId(); });
    return i < list.entries() && list[i]->getTableId() == tableId ? i : RW_NPOS;
}

TPriKeys* TPriKeys::findIn(const TPriKeysList& list, uint32_t tableId) {
    const size_t i = indexIn(list, tableId);
    return i == RW_NPOS ? nullptr : list[i];
}
