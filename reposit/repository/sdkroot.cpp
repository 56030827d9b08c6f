#include "reposit/repository/sdkroot.h"

#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"

QV_IMPLEMENT_SERIAL(SDKRoot, TObject, CLASSID_SDKRoot)

SDKRoot::~SDKRoot() {
    if (QVASSERT(m_object != nullptr)) {
        QVASSERT(m_object->m_sdkObject == this);
        m_object->m_sdkObject = nullptr;
    }
    m_object = nullptr;
}

void SDKRoot::serialize(QvArchive& /*ar*/) const {
    REPOSIT_BASE_DEFAULT();
}

void SDKRoot::deserialize(QvArchive& /*ar*/, TObject* /*parent*/) {
    REPOSIT_BASE_DEFAULT();
}

IObject* SDKRoot::getIObject() {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
