#include "tests/reposit/xml/create_kinds.h"

#include "reposit/platform/serial/tobject.h"
#include "reposit/xml/xmlkinds.h"

namespace xt {

QV_IMPLEMENT_SERIAL(TSourceFieldAttr, TRepositObject, XCLS_TSourceFieldAttr)
QV_IMPLEMENT_SERIAL(TTargetFieldAttr, TRepositObject, XCLS_TTargetFieldAttr)
QV_IMPLEMENT_SERIAL(TSrcXMLInfo, TRepositObject, XCLS_TSrcXMLInfo)
QV_IMPLEMENT_SERIAL(TTargXMLInfo, TRepositObject, XCLS_TTargXMLInfo)
QV_IMPLEMENT_SERIAL(TRepXMLInfo, TRepositObject, XCLS_TRepXMLInfo)
QV_IMPLEMENT_SERIAL(TRepMMDMetaExt, TRepositObject, XCLS_TRepMMDMetaExt)
QV_IMPLEMENT_SERIAL(TWorkflow, TRepositObject, XCLS_TWorkflow)
QV_IMPLEMENT_SERIAL(TSourceField, TRepositObject, XCLS_TSourceField)
QV_IMPLEMENT_SERIAL(TRepSource, TRepositObject, XCLS_TRepSource)
QV_IMPLEMENT_SERIAL(TRepTarget, TRepositObject, XCLS_TRepTarget)
QV_IMPLEMENT_SERIAL(TLoaderMapping, TRepositObject, XCLS_TLoaderMapping)
QV_IMPLEMENT_SERIAL(TMappletWidget, TRepositObject, XCLS_TMappletWidget)
QV_IMPLEMENT_SERIAL(TRepSessionExtension, TRepositObject, XCLS_TRepSessionExtension)

namespace {

// The cast is unchecked, so operations built on it may be registered only for classes derived from
// TKind, as the six below are.
TKind* kind(TRepositObject* o) {
    return static_cast<TKind*>(o);
}
const TKind* kind(const TRepositObject* o) {
    return static_cast<const TKind*>(o);
}

TXmlKindOps errorDisplayOps() {
    TXmlKindOps ops;
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) { kind(o)->m_errorDisplay = enable; };
    return ops;
}

TXmlKindOps workflowOps() {
    TXmlKindOps ops = errorDisplayOps();
    ops.setCacheManager = [](TRepositObject* o, TCacheManager* c) { kind(o)->m_cache = c; };
    return ops;
}

TXmlKindOps mappingOps() {
    TXmlKindOps ops;
    ops.createMappletWidget = [](TRepositObject* o) { kind(o)->m_mapplet = 1; };
    ops.isMapplet = [](const TRepositObject* o) { return kind(o)->m_mapplet; };
    ops.getMappletWidget = [](const TRepositObject* o) { return kind(o)->m_mappletWidget; };
    return ops;
}

TXmlKindOps tableOps() {
    TXmlKindOps ops = errorDisplayOps();
    // An object answers to one id only: with m_fieldId 7, id 7 gives m_field and id 8 gives null.
    // The object keeps ownership of the field.
    ops.getField = [](const TRepositObject* o, unsigned id) {
        return kind(o)->m_fieldId == id ? kind(o)->m_field : nullptr;
    };
    return ops;
}

const QvXmlKindOpsRegistration s_metaExt(QV_RUNTIME_CLASS(TRepMMDMetaExt), errorDisplayOps());
const QvXmlKindOpsRegistration s_extension(QV_RUNTIME_CLASS(TRepSessionExtension), errorDisplayOps());
const QvXmlKindOpsRegistration s_workflow(QV_RUNTIME_CLASS(TWorkflow), workflowOps());
const QvXmlKindOpsRegistration s_mapping(QV_RUNTIME_CLASS(TLoaderMapping), mappingOps());
const QvXmlKindOpsRegistration s_source(QV_RUNTIME_CLASS(TRepSource), tableOps());
const QvXmlKindOpsRegistration s_target(QV_RUNTIME_CLASS(TRepTarget), tableOps());

}  // namespace

}  // namespace xt
