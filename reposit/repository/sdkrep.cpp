#include "reposit/repository/sdkrep.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(SDKRep, TObject, CLASSID_SDKRep)

SDKRep::~SDKRep() {
    if (QVASSERT(m_repository != nullptr)) {
        QVASSERT(m_repository->getIObjectWrapper() == this);
        m_repository->setIObjectWrapper(nullptr);
    }
    m_repository = nullptr;
}

void SDKRep::serialize(QvArchive& /*ar*/) const {
    qvassert(__FILE__, __LINE__);
}

void SDKRep::deserialize(QvArchive& /*ar*/, TObject* /*parent*/) {
    qvassert(__FILE__, __LINE__);
}

IRepository* SDKRep::getIObject() {
    qvassert(__FILE__, __LINE__);
    return nullptr;
}
