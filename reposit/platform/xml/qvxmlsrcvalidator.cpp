#include "reposit/platform/xml/qvxmlsrcvalidator.h"

#include "reposit/platform/xml/qvxmltable.h"

int TXMLSrcValidator::isValid(zostream*, int) const {
    if (m_table == nullptr) return 0;
    for (TXMLGroup* group : m_table->getAllGroups())
        if (group->getViewRoot() == nullptr) return 0;
    return 1;
}
