/*
 * Moves three small elements of an ERP source qualifier's flow between memory, archives and XML:
 * program variables, output ports and code blocks. In memory and in archives each one names its
 * qualifier by instance id, and a port names its field by field id; in XML these become the
 * instance name and the port name. Export looks the names up in the mapping it runs under, and
 * import turns them back into ids. Import hands a finished element to its qualifier as the last
 * step, so a failed element leaves nothing in the saved data.
 */
#include "reposit/dimensional_erp/tsapfunc.h"

#include "reposit/dimensional_erp/tsapattrs.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TRepSAPOutputPort, TRepositObject, CLASSID_TRepSAPOutputPort)
QV_IMPLEMENT_SERIAL(TRepSAPVariable, TRepositObject, CLASSID_TRepSAPVariable)
QV_IMPLEMENT_SERIAL(TRepSAPCodeBlock, TRepositObject, CLASSID_TRepSAPCodeBlock)

namespace {

// The message for an unknown qualifier, which the import of all three classes can report, is not
// in this list; it comes from an included header.
enum : int {
    MSG_EXPORT_ABAP_VARIABLE_TYPE = 32079,
    MSG_VARIABLE_NO_NAME = 32163,
    MSG_IMPORT_ABAP_VARIABLE_TYPE = 32164,
    MSG_CODE_BLOCK_NO_NAME = 32165,
};

// Reads DSQINSTNAME: the ERP source qualifier it names in mapping becomes dsq and its instance id
// id. false after an import error (message 32158) when the mapping has no such qualifier.
[[nodiscard]] bool readQualifier(TImportContext* context, TLoaderMapping* mapping,
                                 const TXmlImpAttribute& attribute, TWidgetInstance*& dsq, uint32_t& id) {
    using namespace sapxml;
    // A missing mapping ends in the same import error as an unknown name, so callers need not test
    // mapping first.
    dsq = mapping ? mapping->findInstanceByName(attribute.getValue(), kERPDSQWidgetType) : nullptr;
    if (!dsq) {
        failImport(context, msgText(MSG_UNKNOWN_DSQ_INSTANCE));
        return false;
    }
    // The callers pass their own m_dsqInstanceId here, so the element is bound to its qualifier as
    // soon as the attribute has been read.
    id = dsq->getObjectId();
    return true;
}

// The qualifier instance that owns an element being exported, from the mapping the export runs
// under; null after an assertion.
TWidgetInstance* exportedQualifier(TXMLExportContext& context, uint32_t dsqInstanceId) {
    // The parent object of the export context has to be the mapping, because an instance id can
    // only be turned back into an instance there.
    auto* mapping = dynamic_cast<TLoaderMapping*>(context.getParentObject());
    if (!QVASSERT(mapping != nullptr)) return nullptr;
    TWidgetInstance* dsq = mapping->getWidgetInstance(dsqInstanceId);
    QVASSERT(dsq != nullptr);
    return dsq;
}

// Attaches the element to its qualifier until the qualifier's own import completes; 1.
int attach(TImportContext* context, TWidgetInstance* dsq, int elementId, TRepositObject* element) {
    // The element id is stored with the object, so that whoever reads the qualifier's saved data
    // can tell a variable, a port and a code block apart.
    context->saveData(dsq, new TXmlImpStoreData(elementId, QvUString(), element));
    return 1;
}

// Parent object of variables and ports: the mapping whose ERPINFO element holds them; null after
// an import error when the document put the element elsewhere.
TLoaderMapping* parentMapping(TImportContext* context) {
    auto* mapping = dynamic_cast<TLoaderMapping*>(context->getCurrentObject());
    if (!mapping) sapxml::refuseOutOfPlace(context, u"outside a MAPPING");
    return mapping;
}

template <class T>
bool tsapfuncSameClass(const T& self, const TRepositObject& other) {
    // The cast has to succeed before the runtime class is compared. It is also what makes the
    // static_cast in the comparison operators valid, as they evaluate it only after this has
    // returned true.
    return dynamic_cast<const T*>(&other) != nullptr && other.IsInstanceOf(self.GetRuntimeClass());
}

}  // namespace

// ---- variables ----

const QvField<TRepSAPVariable> TRepSAPVariable::s_fields[] = {
    {0, &TRepSAPVariable::m_name},          {1, &TRepSAPVariable::m_subtype},
    {2, &TRepSAPVariable::m_definition},    {3, &TRepSAPVariable::m_datatype},
    {4, &TRepSAPVariable::m_precision},     {5, &TRepSAPVariable::m_scale},
    {6, &TRepSAPVariable::m_defaultValue},  {7, &TRepSAPVariable::m_isOutputPort},
    {8, &TRepSAPVariable::m_dsqInstanceId},
};

namespace {
// The custom rows have no member that could be written as it stands: the datatype is a number in
// memory but a type name in XML, and the qualifier is an id in memory but an instance name in XML.
// The lambdas in exportXMLNode and constructUsing translate them.
constexpr sapxml::AttrRow<TRepSAPVariable> kVariableAttrs[] = {
    {sapxml::XA_NAME, &TRepSAPVariable::m_name},
    {sapxml::XA_SUBTYPE, &TRepSAPVariable::m_subtype, sapxml::AttrKind::DataKind},
    {sapxml::XA_VARDEF, &TRepSAPVariable::m_definition},
    sapxml::AttrRow<TRepSAPVariable>::custom(sapxml::XA_DATATYPE),
    {sapxml::XA_PRECISION, &TRepSAPVariable::m_precision},
    {sapxml::XA_SCALE, &TRepSAPVariable::m_scale},
    {sapxml::XA_DEFAULTVALUE, &TRepSAPVariable::m_defaultValue},
    {sapxml::XA_ISOUTPUTPORT, &TRepSAPVariable::m_isOutputPort},
    sapxml::AttrRow<TRepSAPVariable>::custom(sapxml::XA_DSQINSTNAME),
};
}  // namespace

TRepSAPVariable::~TRepSAPVariable() = default;

// Covers the same nine members as s_fields and copy(); a new member needs an entry in all three
// places.
void TRepSAPVariable::reset() {
    m_name.clear();
    m_subtype = 0;
    m_definition.clear();
    m_datatype = 0;
    m_precision = 0;
    m_scale = 0;
    m_defaultValue.clear();
    m_isOutputPort = 0;
    m_dsqInstanceId = 0;
}

// The base part goes first and the field block second; deserialize reads them back in the same
// order.
void TRepSAPVariable::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The parent is ignored. The repository is not part of the stored fields, so it is taken from the
// archive's context, and without a context m_repository stays as the base class left it.
void TRepSAPVariable::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

int TRepSAPVariable::operator==(const TRepositObject& other) const {
    return tsapfuncSameClass(*this, other) &&
                   static_cast<const TRepSAPVariable&>(other).m_name.equalsIgnoreCase(m_name)
               ? 1
               : 0;
}

// Copies the variable's own members only; the base class part, including m_repository, stays the
// target's.
void TRepSAPVariable::copy(TRepSAPVariable* target) const {
    if (!QVASSERT(target != nullptr)) return;
    target->m_name = m_name;
    target->m_subtype = m_subtype;
    target->m_definition = m_definition;
    target->m_datatype = m_datatype;
    target->m_precision = m_precision;
    target->m_scale = m_scale;
    target->m_defaultValue = m_defaultValue;
    target->m_isOutputPort = m_isOutputPort;
    target->m_dsqInstanceId = m_dsqInstanceId;
}

// The qualifier, the repository and the type registry are checked before the element is added, so
// a failure there leaves no node behind. An unknown ABAP type is found only while the attributes
// are being written, after the node exists.
int TRepSAPVariable::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    TWidgetInstance* dsq = exportedQualifier(context, m_dsqInstanceId);
    if (!dsq) return -1;
    TRepositoryBase* repository = context.getReposit();
    if (!QVASSERT(repository != nullptr) || !QVASSERT(repository->getDbTypeRegistry() != nullptr)) return -1;
    TXMLNode node = addElement(*parent, XE_SAPVARIABLE, newNode);
    return writeAttributes(node, *this, kVariableAttrs, [&](TXMLNode& n, int id) {
        if (id == XA_DSQINSTNAME) {
            n.setAttribute(id, dsq->getInstanceName());
            return 0;
        }
        // A failed type lookup is an error only for subtype SAP_DATA_ABAP. A structure variable
        // (subtype 1) whose type is unknown is still exported, while one of subtype 3 reports its
        // name and ends the export with -1.
        QvUString typeName;
        if (sapNativeTypeName(repository->getDbTypeRegistry(), m_datatype, typeName) != 0 &&
            m_subtype == SAP_DATA_ABAP) {
            context << msgText(MSG_EXPORT_ABAP_VARIABLE_TYPE, m_name.c_str());
            return -1;
        }
        n.setAttribute(id, typeName);
        return 0;
    });
}

// Returns 1 when the variable is complete and attached, 0 after a failure. The steps run from the
// parent mapping over the attributes and the name to the datatype and the qualifier.
int TRepSAPVariable::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    TLoaderMapping* mapping = parentMapping(context);
    if (!mapping) return 0;
    TWidgetInstance* dsq = nullptr;
    QvUString typeName;
    // The type name is only remembered here. Whether an unknown type is an error depends on
    // m_subtype, which may follow DATATYPE in the element, so the lookup waits until the
    // attributes have been read.
    if (!readAttributes(context, *this, kVariableAttrs, [&](int id, const TXmlImpAttribute& attribute) {
            if (id == XA_DATATYPE) typeName = attribute.getValue();
            return id != XA_DSQINSTNAME || readQualifier(context, mapping, attribute, dsq, m_dsqInstanceId);
        }))
        return 0;
    if (m_name.isEmpty()) {
        failImport(context, msgText(MSG_VARIABLE_NO_NAME));
        return 0;
    }
    TRepositoryBase* repository = context->getReposit();
    NRTS* registry = repository ? repository->getDbTypeRegistry() : nullptr;
    // The name is known to be filled at this point, so the message below can say which variable
    // has the bad type. For the other subtypes an unknown or absent type is stored as 0.
    if (!QVASSERT(registry != nullptr) || sapNativeTypeByName(registry, typeName, m_datatype) != 0) {
        if (m_subtype == SAP_DATA_ABAP) {
            failImport(context, msgText(MSG_IMPORT_ABAP_VARIABLE_TYPE, m_name.c_str()));
            return 0;
        }
        m_datatype = 0;
    }
    // Without DSQINSTNAME there is no qualifier to attach to.
    if (!dsq) return failImport(context, msgText(MSG_UNKNOWN_DSQ_INSTANCE)), 0;
    return attach(context, dsq, XE_SAPVARIABLE, this);
}

// ---- output ports ----

const QvField<TRepSAPOutputPort> TRepSAPOutputPort::s_fields[] = {
    {0, &TRepSAPOutputPort::m_fieldId},
    {1, &TRepSAPOutputPort::m_structureFieldName},
    {2, &TRepSAPOutputPort::m_variableName},
    {3, &TRepSAPOutputPort::m_dsqInstanceId},
};

namespace {
// PORTNAME and DSQINSTNAME stand for ids in memory. VARNAME is a plain text member but is custom
// as well, because export leaves the attribute out when the text is empty.
constexpr sapxml::AttrRow<TRepSAPOutputPort> kPortAttrs[] = {
    sapxml::AttrRow<TRepSAPOutputPort>::custom(sapxml::XA_PORTNAME),
    {sapxml::XA_FIELDNAME, &TRepSAPOutputPort::m_structureFieldName},
    sapxml::AttrRow<TRepSAPOutputPort>::custom(sapxml::XA_VARNAME),
    sapxml::AttrRow<TRepSAPOutputPort>::custom(sapxml::XA_DSQINSTNAME),
};
}  // namespace

TRepSAPOutputPort::~TRepSAPOutputPort() = default;

void TRepSAPOutputPort::reset() {
    m_fieldId = 0;
    m_structureFieldName.clear();
    m_variableName.clear();
    m_dsqInstanceId = 0;
}

void TRepSAPOutputPort::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSAPOutputPort::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// Only the field id counts, so two ports that are still unbound (m_fieldId 0) compare equal even
// when they expose different variables.
int TRepSAPOutputPort::operator==(const TRepositObject& other) const {
    return tsapfuncSameClass(*this, other) &&
                   static_cast<const TRepSAPOutputPort&>(other).m_fieldId == m_fieldId
               ? 1
               : 0;
}

// An object of another class yields 0, which means "not smaller" and says nothing about its
// position.
int TRepSAPOutputPort::operator<(const TRepositObject& other) const {
    return tsapfuncSameClass(*this, other) &&
                   m_fieldId < static_cast<const TRepSAPOutputPort&>(other).m_fieldId
               ? 1
               : 0;
}

void TRepSAPOutputPort::copy(TRepSAPOutputPort* target) const {
    if (!QVASSERT(target != nullptr)) return;
    target->m_fieldId = m_fieldId;
    target->m_structureFieldName = m_structureFieldName;
    target->m_variableName = m_variableName;
    target->m_dsqInstanceId = m_dsqInstanceId;
}

// A port can be exported only while its field exists in the qualifier's widget, since the name
// written is that field's display name. Qualifier, widget and field are resolved before the
// element is added.
int TRepSAPOutputPort::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    TWidgetInstance* dsq = exportedQualifier(context, m_dsqInstanceId);
    if (!dsq) return -1;
    TRepTable* widget = dsq->getWidget();
    if (!QVASSERT(widget != nullptr)) return -1;
    TTableField* field = widget->getField(m_fieldId);
    if (!QVASSERT(field != nullptr)) return -1;
    TXMLNode node = addElement(*parent, XE_SAPOUTPUTPORT, newNode);
    // Each test handles one custom row. With an empty m_variableName no VARNAME is written, and on
    // import the missing attribute leaves the member empty again.
    return writeAttributes(node, *this, kPortAttrs, [&](TXMLNode& n, int id) {
        if (id == XA_PORTNAME) n.setAttribute(id, field->getDispName());
        if (id == XA_VARNAME && !m_variableName.isEmpty()) n.setAttribute(id, m_variableName);
        if (id == XA_DSQINSTNAME) n.setAttribute(id, dsq->getInstanceName());
        return 0;
    });
}

int TRepSAPOutputPort::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    TLoaderMapping* mapping = parentMapping(context);
    if (!mapping) return 0;
    TWidgetInstance* dsq = nullptr;
    QvUString portName;
    // PORTNAME may come before DSQINSTNAME, and the widget that knows the port is reached only
    // through the qualifier, so the name is kept and resolved after the loop.
    if (!readAttributes(context, *this, kPortAttrs, [&](int id, const TXmlImpAttribute& attribute) {
            if (id == XA_PORTNAME) portName = attribute.getValue();
            if (id == XA_VARNAME) m_variableName = attribute.getValue();
            return id != XA_DSQINSTNAME || readQualifier(context, mapping, attribute, dsq, m_dsqInstanceId);
        }))
        return 0;
    if (!dsq) return failImport(context, msgText(MSG_UNKNOWN_DSQ_INSTANCE)), 0;
    TRepTable* widget = dsq->getWidget();
    if (!QVASSERT(widget != nullptr)) return failWithoutReport(context);
    TTableField* field = widget->getField(portName);
    if (!field) {
        failImport(context, msgText(MSG_BAD_ATTRIBUTE_VALUE, portName.c_str(), attrName(XA_PORTNAME).c_str(),
                                    context->getElementName().c_str(), dsq->getInstanceName().c_str()));
        return 0;
    }
    // From here on the port is tied to the field by id; the name from the document is no longer
    // needed.
    m_fieldId = field->m_fieldId;
    return attach(context, dsq, XE_SAPOUTPUTPORT, this);
}

// ---- code blocks ----

const QvField<TRepSAPCodeBlock> TRepSAPCodeBlock::s_fields[] = {
    {0, &TRepSAPCodeBlock::m_name},          {1, &TRepSAPCodeBlock::m_id},
    {2, &TRepSAPCodeBlock::m_description},   {3, &TRepSAPCodeBlock::m_code},
    {4, &TRepSAPCodeBlock::m_dsqInstanceId},
};

namespace {
// The block's m_id has no row, so it is kept in archives but does not travel through XML.
constexpr sapxml::AttrRow<TRepSAPCodeBlock> kCodeBlockAttrs[] = {
    {sapxml::XA_NAME, &TRepSAPCodeBlock::m_name},
    {sapxml::XA_DESCRIPTION, &TRepSAPCodeBlock::m_description},
    {sapxml::XA_CODEBLOCK, &TRepSAPCodeBlock::m_code},
    sapxml::AttrRow<TRepSAPCodeBlock>::custom(sapxml::XA_DSQINSTNAME),
};
}  // namespace

TRepSAPCodeBlock::~TRepSAPCodeBlock() = default;

void TRepSAPCodeBlock::reset() {
    m_name.clear();
    m_id = 0;
    m_description.clear();
    m_code.clear();
    m_dsqInstanceId = 0;
}

void TRepSAPCodeBlock::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSAPCodeBlock::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// Compares with case, unlike variables: blocks named "Load" and "LOAD" are two different blocks,
// whereas variables with those names would be equal.
int TRepSAPCodeBlock::operator==(const TRepositObject& other) const {
    return tsapfuncSameClass(*this, other) && static_cast<const TRepSAPCodeBlock&>(other).m_name == m_name
               ? 1
               : 0;
}

void TRepSAPCodeBlock::copy(TRepSAPCodeBlock* target) const {
    if (!QVASSERT(target != nullptr)) return;
    target->m_name = m_name;
    target->m_id = m_id;
    target->m_description = m_description;
    target->m_code = m_code;
    target->m_dsqInstanceId = m_dsqInstanceId;
}

int TRepSAPCodeBlock::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    using namespace sapxml;
    if (!QVASSERT(parent != nullptr)) return -1;
    TWidgetInstance* dsq = exportedQualifier(context, m_dsqInstanceId);
    if (!dsq) return -1;
    TXMLNode node = addElement(*parent, XE_SAPCODEBLOCK, newNode);
    // DSQINSTNAME is the only custom row of this table, so the id needs no test. A second custom
    // row would need one.
    return writeAttributes(node, *this, kCodeBlockAttrs, [&](TXMLNode& n, int id) {
        n.setAttribute(id, dsq->getInstanceName());
        return 0;
    });
}

// Uses the context's current mapping instead of requiring that the current object is the mapping,
// so it does not refuse an element by its place as variables and ports do. m_id is not set here.
int TRepSAPCodeBlock::constructUsing(TImportContext* context) {
    using namespace sapxml;
    if (!QVASSERT(context != nullptr)) return 0;
    TLoaderMapping* mapping = context->getCurrentMapping();
    // The import goes on after this assertion; with a null mapping, readQualifier then reports the
    // qualifier as unknown and the block fails there.
    QVASSERT(mapping != nullptr);
    TWidgetInstance* dsq = nullptr;
    if (!readAttributes(context, *this, kCodeBlockAttrs, [&](int id, const TXmlImpAttribute& attribute) {
            return id != XA_DSQINSTNAME || readQualifier(context, mapping, attribute, dsq, m_dsqInstanceId);
        }))
        return 0;
    if (m_name.isEmpty()) {
        failImport(context, msgText(MSG_CODE_BLOCK_NO_NAME));
        return 0;
    }
    if (!dsq) return failImport(context, msgText(MSG_UNKNOWN_DSQ_INSTANCE)), 0;
    return attach(context, dsq, XE_SAPCODEBLOCK, this);
}
