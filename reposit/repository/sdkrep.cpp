#include "reposit/repository/sdkrep.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/repbase.h"

// The library's wrapper answers its class id only while no module has registered a class of its
// own under it (the registry prefers any primary record), whichever registered first.
TRuntimeClass SDKRep::classSDKRep = {"SDKRep", CLASSID_SDKRep, &SDKRep::CreateObject, &SDKRep::_GetBaseClass};
TObject* SDKRep::CreateObject() {
    return new (std::nothrow) SDKRep;
}
QV_IMPLEMENT_SERIAL_COMMON_(SDKRep, TObject)
QvRunTimeRegistration SDKRep::s_runtimeMgrRegObj(&SDKRep::classSDKRep, true);

SDKRep::~SDKRep() {
    // One made from an archive's class id wraps no repository.
    if (m_repository != nullptr) {
        QVASSERT(m_repository->getIObjectWrapper() == this);
        m_repository->setIObjectWrapper(nullptr);
    }
    m_repository = nullptr;
}

void SDKRep::serialize(QvArchive& /*ar*/) const {
    REPOSIT_BASE_DEFAULT();
}

// The wrapper of a live repository has no archive form: bytes that name its class fail the read.
void SDKRep::deserialize(QvArchive& ar, TObject* /*parent*/) {
    qvFailRead(ar);
}

IRepository* SDKRep::getIObject() {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
