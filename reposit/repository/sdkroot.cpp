#include "reposit/repository/sdkroot.h"

#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvfields.h"

// The library's wrapper answers its class id only while no module has registered a class of its
// own under it (the registry prefers any primary record), whichever registered first.
TRuntimeClass SDKRoot::classSDKRoot = {"SDKRoot", CLASSID_SDKRoot, &SDKRoot::CreateObject,
                                       &SDKRoot::_GetBaseClass};
TObject* SDKRoot::CreateObject() {
    return new (std::nothrow) SDKRoot;
}
QV_IMPLEMENT_SERIAL_COMMON_(SDKRoot, TObject)
QvRunTimeRegistration SDKRoot::s_runtimeMgrRegObj(&SDKRoot::classSDKRoot, true);

SDKRoot::~SDKRoot() {
    // One made from an archive's class id wraps no object.
    if (m_object != nullptr) {
        QVASSERT(m_object->m_sdkObject == this);
        m_object->m_sdkObject = nullptr;
    }
    m_object = nullptr;
}

void SDKRoot::serialize(QvArchive& /*ar*/) const {
    REPOSIT_BASE_DEFAULT();
}

// The wrapper of a live object has no archive form: bytes that name its class fail the read.
void SDKRoot::deserialize(QvArchive& ar, TObject* /*parent*/) {
    qvFailRead(ar);
}

IObject* SDKRoot::getIObject() {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
