#include "reposit/validation/tfieldnode.h"

#include <functional>

bool TFieldNodeOrder::operator()(const TFieldNode* a, const TFieldNode* b) const {
    // std::less gives a total order over unrelated pointers, where the built-in < does not.
    if (a->m_field != b->m_field) return std::less<const TTableField*>()(a->m_field, b->m_field);
    return std::less<const TWidgetInstance*>()(a->m_instance, b->m_instance);
}

void TFieldNode::insertFedge(TFieldNode* node) {
    if (node != nullptr) m_fedges.insert(node);
}

void TFieldNode::insertBedge(TFieldNode* node) {
    if (node != nullptr) m_bedges.insert(node);
}
