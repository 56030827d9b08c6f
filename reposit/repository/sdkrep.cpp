#include "reposit/repository/sdkrep.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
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
    REPOSIT_BASE_DEFAULT();
}

void SDKRep::deserialize(QvArchive& /*ar*/, TObject* /*parent*/) {
    REPOSIT_BASE_DEFAULT();
}

IRepository* SDKRep::getIObject() {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
