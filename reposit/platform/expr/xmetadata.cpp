/*
 * Fills a metadata object from another: the base copyFromV refuses with -1, while XMetadata's
 * copies the description and returns 0.
 */
#include "reposit/platform/expr/xmetadata.h"

#include "reposit/platform/assert/qvassert.h"

XMetadataBase::~XMetadataBase() = default;

int XMetadataBase::copyFromV(const XMetadataBase*) {
    return -1;
}

XMetadata::~XMetadata() = default;

int XMetadata::copyFromV(const XMetadataBase* from) {
    if (!from) return -1;
    m_type = XType(from->getCDataTypeV());
    m_numCharsMax = from->getLengthV();
    m_scale = from->getScaleV();
    m_argType = from->getArgTypeV();
    // The class check makes the downcast valid; from another kind of source, m_ref, m_dataType60
    // and m_numCharsMax60 keep their earlier values.
    if (from->isClass(XCLASS_METADATA)) {
        const auto* meta = static_cast<const XMetadata*>(from);
        m_ref = meta->m_ref;
        m_dataType60 = meta->m_dataType60;
        m_numCharsMax60 = meta->m_numCharsMax60;
    }
    m_isSet = 1;
    return 0;
}

void XMetadata::copyMetadata(const XMetadataBase* from, XMetadata* to) {
    if (!from || !to) return;
    // An object that takes no description keeps its own.
    (void)to->copyFromV(from);
}

void XMetadataPort::setPt(const XMetadataBase* adapter, int portId, const QvRef& ref, int markSet) {
    m_portId = portId;
    setRef(ref);
    // A null adapter is reported here, after the port id and reference are set, and the four
    // description setters are skipped.
    if (!QVASSERT(adapter)) return;
    setDataType(adapter->getCDataTypeV(), markSet);
    setNumCharsMax(adapter->getLengthV());
    setScale(adapter->getScaleV());
    setArgType(adapter->getArgTypeV());
}
