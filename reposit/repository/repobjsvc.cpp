// Repository object services: the connection-subtype catalogue and the repository's own element
// of an XML export.

#include <new>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/xmliewrp.h"

TRepCnxSubtype* TRepositoryBase::getConnectionObject(unsigned connectionType, unsigned subtype) {
    if (!QVASSERT(m_connectionSubtypes != nullptr)) return nullptr;
    // An empty list is tried again next time; a failed fill is emptied so that it is, not kept half
    // filled for good.
    if (m_connectionSubtypes->isEmpty() && fetchConnectionSubtypes(*m_connectionSubtypes) != 0)
        m_connectionSubtypes->clearAndDestroy();
    for (TRepCnxSubtype* entry : *m_connectionSubtypes) {
        if (!QVASSERT(entry != nullptr)) continue;
        if (entry->getCnxType() == connectionType && entry->getCnxSubtype() == subtype) return entry;
    }
    return nullptr;
}

int TRepositoryBase::exportXMLNode(TXMLNode* parent, TXMLExportContext* /*context*/, TXMLNode** newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = parent->addChild(TElement(QvUString(u"REPOSITORY"), nullptr));
    if (newNode != nullptr && *newNode != nullptr) **newNode = node;
    node.setAttribute(QvUString(u"NAME"), m_repositoryName, 1);
    QvUString dbName;
    if (QVASSERT(m_dbTypeRegistry != nullptr)) dbName = m_dbTypeRegistry->getDBName(static_cast<unsigned>(m_databaseType));
    node.setAttribute(QvUString(u"DATABASETYPE"), dbName, 1);
    const QvLocaleManager* locales = getLocaleManager();
    if (!QVASSERT(locales != nullptr)) return -1;
    const QvCodePageInfo* codePage = locales->getCodePageInfo(m_codePage);
    if (codePage == nullptr) return -1;
    node.setAttribute(QvUString(u"CODEPAGE"), codePage->getName(), 1);
    node.setAttribute(QvUString(u"VERSION"), QvUString::format(u"%d", getRepVersion()), 1);
    if (m_globalRepository != nullptr)
        node.setAttribute(QvUString(u"PARENTREPOSITORY"), m_globalRepository->getRepName(), 1);
    return 0;
}
