#include "reposit/platform/xml/qvxmltargvalidator.h"

#include "reposit/platform/xml/qvxmltable.h"

int TXMLTargValidator::isValid(zostream*, int) const {
    if (m_table == nullptr) return 0;
    for (TXMLGroup* group : m_table->getAllGroups()) {
        const TXMLTreeNode* root = group->getViewRoot();
        if (root == nullptr || !root->isElement()) return 0;
        int primaryKeys = 0;
        for (const auto& column : group->getAllColumns()) {
            if (column->isPrimaryKey() && ++primaryKeys > 1) return 0;
            if (!column->isForeignKey()) continue;
            const TXMLColumn* key = column->getReferencedPrimaryKey();
            if (key == nullptr || !key->isPrimaryKey() || key->getGroup() == nullptr ||
                key->getGroup()->getTable() != m_table)
                return 0;
        }
    }
    return 1;
}
