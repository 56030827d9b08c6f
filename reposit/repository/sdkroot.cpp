#include "reposit/repository/sdkroot.h"

#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"

QV_IMPLEMENT_SERIAL(SDKRoot, TObject, CLASSID_SDKRoot)

SDKRoot::~SDKRoot() {
    if (QVASSERT(m_object != nullptr)) {
        QVASSERT(m_object->m_sdkObject == this);
        m_object->m_sdkObject = nullptr;
    }
    m_object = nullptr;
}

void SDKRoot::serialize(QvArchive& /*ar*/) const {
    qvassert(__FILE__, __LINE__);
}

void SDKRoot::deserialize(QvArchive& /*ar*/, TObject* /*parent*/) {
    qvassert(__FILE__, __LINE__);
}

IObject* SDKRoot::getIObject() {
    qvassert(__FILE__, __LINE__);
    return nullptr;
}
