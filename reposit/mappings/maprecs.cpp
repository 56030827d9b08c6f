/*
 * Moves ERP program records and mapplet instance references to and from archives, moves ERP
 * programs to and from XML, and finds the root element name of an XML target instance. Each record
 * class has one s_fields table, used by both its serialize and its deserialize after the base
 * class part, so writing and reading stay in step. The XML path works apart from those tables,
 * through the attribute ids below, and carries fewer fields: folder id, mapping id and version
 * number go only into the archive, while m_valid goes only into the XML.
 */
#include "reposit/mappings/maprecs.h"

#include "reposit/instances/allinst1.h"
#include "reposit/mappings/mapclassids.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TERPProgramInfo, TRepositObject, CLASSID_TERPProgramInfo)
QV_IMPLEMENT_SERIAL(TMappletInstanceRef, TObject, CLASSID_TMappletInstanceRef)

namespace {

// Vocabulary ids of SAPPROGRAM and its attributes.
enum : int { MAPRECS_XE_SAPPROGRAM = 73 };
// Export and import share these ids, so changing one alters both the attribute written and the
// attribute recognised.
enum : int {
    MAPRECS_XA_CLIENTSPACE = 12,
    MAPRECS_XA_HOSTNAME = 101,
    MAPRECS_XA_INSTALLTIME = 109,
    MAPRECS_XA_ISVALID = 131,
    MAPRECS_XA_NAME = 165,
    MAPRECS_XA_PROGRAMTYPE = 213,
    MAPRECS_XA_USERNAME = 350,
};
enum : int { MSG_PROGRAM_NO_NAME = 32052 };
constexpr uint32_t kRootElementAttribute = 13;
constexpr uint32_t kXmlDatabaseType = 12;

}  // namespace

// ---- TERPProgramInfo ----

const QvField<TERPProgramInfo> TERPProgramInfo::s_fields[] = {
    {0, &TERPProgramInfo::m_name},          {1, &TERPProgramInfo::m_folderId},
    {3, &TERPProgramInfo::m_mappingId},     {4, &TERPProgramInfo::m_programType},
    {5, &TERPProgramInfo::m_installTime},   {6, &TERPProgramInfo::m_hostName},
    {7, &TERPProgramInfo::m_userName},      {8, &TERPProgramInfo::m_clientSpace},
    {9, &TERPProgramInfo::m_spareText},     {10, &TERPProgramInfo::m_versionNumber},
    {11, &TERPProgramInfo::m_firstNumber},  {12, &TERPProgramInfo::m_secondNumber},
};

void TERPProgramInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    // Only members with an entry in s_fields are archived. The numbering there skips 2, so an
    // entry's number is not its position: m_mappingId is the third entry but has number 3.
    qvWriteBlock(ar, *this, s_fields);
}

void TERPProgramInfo::deserialize(QvArchive& ar, TObject*) {
    // The base part must be read first, because serialize writes it first. m_valid has no entry in
    // s_fields, so it stays as it was in this object, which is 1 in a newly built one.
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TERPProgramInfo::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TERPProgramInfo*>(&other);
    // Host, user, install time and validity play no part: two records that differ only in
    // m_hostName are equal.
    return o != nullptr && o->m_folderId == m_folderId && o->m_mappingId == m_mappingId &&
                   o->m_versionNumber == m_versionNumber && o->m_programType == m_programType && o->m_name == m_name
               ? 1
               : 0;
}

void TERPProgramInfo::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TERPProgramInfo*>(source);
    // The cast also gives null for a null source, so a null source, one of another class and the
    // record itself are all turned away before anything changes.
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_name = o->m_name;
    m_folderId = o->m_folderId;
    m_mappingId = o->m_mappingId;
    m_programType = o->m_programType;
    m_installTime = o->m_installTime;
    m_hostName = o->m_hostName;
    m_userName = o->m_userName;
    m_clientSpace = o->m_clientSpace;
    m_spareText = o->m_spareText;
    m_versionNumber = o->m_versionNumber;
    m_firstNumber = o->m_firstNumber;
    m_secondNumber = o->m_secondNumber;
    m_valid = o->m_valid;
}

int TERPProgramInfo::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return -1;
    TXMLNode node = parent->addChild(TElement(*getElementName(MAPRECS_XE_SAPPROGRAM), nullptr));
    if (newNode != nullptr) *newNode = node;
    node.setAttribute(MAPRECS_XA_NAME, m_name);
    // Any value other than PROGRAM_STREAM is written as FILE, so a stored 7 would come back from
    // an import as 0.
    node.setAttribute(MAPRECS_XA_PROGRAMTYPE,
                      QvUString(m_programType == PROGRAM_STREAM ? u"STREAM" : u"FILE"));
    node.setAttribute(MAPRECS_XA_INSTALLTIME, m_installTime);
    node.setAttribute(MAPRECS_XA_HOSTNAME, m_hostName);
    node.setAttribute(MAPRECS_XA_USERNAME, m_userName);
    node.setAttribute(MAPRECS_XA_CLIENTSPACE, m_clientSpace);
    node.setBoolAttribute(MAPRECS_XA_ISVALID, m_valid);
    return 0;
}

int TERPProgramInfo::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    // Set before the loop so that an element without the validity attribute gives a valid program,
    // even if this object was invalid before. Other members keep their old values when their
    // attribute is absent.
    m_valid = 1;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        switch (attribute.getAttributeID()) {
            case MAPRECS_XA_NAME:
                m_name = attribute.getValue();
                break;
            case MAPRECS_XA_PROGRAMTYPE:
                // Case does not matter, so "stream" gives PROGRAM_STREAM; any other text, even an
                // empty one, gives PROGRAM_FILE.
                m_programType = attribute.getValue().equalsIgnoreCase(QvUString(u"STREAM")) ? PROGRAM_STREAM : PROGRAM_FILE;
                break;
            case MAPRECS_XA_INSTALLTIME:
                m_installTime = attribute.getValue();
                break;
            case MAPRECS_XA_HOSTNAME:
                m_hostName = attribute.getValue();
                break;
            case MAPRECS_XA_USERNAME:
                m_userName = attribute.getValue();
                break;
            case MAPRECS_XA_CLIENTSPACE:
                m_clientSpace = attribute.getValue();
                break;
            case MAPRECS_XA_ISVALID:
                m_valid = attribute.getBoolValue();
                break;
            default:
                break;
        }
    }
    // Tested after the loop because the name may come at any position among the attributes. A
    // missing name on a new record and an empty one both fail here, and the members already filled
    // stay filled.
    if (m_name.isEmpty()) {
        context->reportError(qvGetMsg(MSG_PROGRAM_NO_NAME), 1);
        context->setError(1);
        return 0;
    }
    return 1;
}

// ---- TMappletInstanceRef ----

const QvField<TMappletInstanceRef> TMappletInstanceRef::s_fields[] = {
    {0, &TMappletInstanceRef::m_mappletName},
    {1, &TMappletInstanceRef::m_mappletMappingId},
    {2, &TMappletInstanceRef::m_instanceName},
    {3, &TMappletInstanceRef::m_instanceId},
};

void TMappletInstanceRef::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TMappletInstanceRef::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TMappletInstanceRef::operator==(const TMappletInstanceRef& other) const {
    // The names are left out, so a renamed mapplet or instance still matches by its ids.
    return m_mappletMappingId == other.m_mappletMappingId && m_instanceId == other.m_instanceId ? 1 : 0;
}

int TMappletInstanceRef::operator<(const TMappletInstanceRef& other) const {
    // The instance id decides only between equal mapping ids: (5, 9) comes before (6, 1), and (5,
    // 2) before (5, 9). Neither of two records comes first exactly when operator== holds, so the
    // two operators must keep using the same ids.
    if (m_mappletMappingId != other.m_mappletMappingId) return m_mappletMappingId < other.m_mappletMappingId ? 1 : 0;
    return m_instanceId < other.m_instanceId ? 1 : 0;
}

// ---- QVXMLTargetMetadataInfo ----

QVXMLTargetMetadataInfo::QVXMLTargetMetadataInfo(TXMLRepTable* table, TWidgetInstance* instance)
    : QVXMLMetadataInfo(table), m_table(table), m_instance(instance) {
    QVASSERT(dynamic_cast<TTargetInstance*>(instance) != nullptr);
}

QvUString QVXMLTargetMetadataInfo::getRootElementName() const {
    auto* target = dynamic_cast<TTargetInstance*>(m_instance);
    if (!QVASSERT(target != nullptr)) return QvUString();
    auto* definition = dynamic_cast<TRepTarget*>(target->getWidget());
    // The result is not used: the lookup below needs only the target instance, not its definition.
    QVASSERT(definition != nullptr && definition->getDBType() == kXmlDatabaseType);
    // The target's "Root Element" attribute, as the whole target (partition 0) has it.
    TRepObjectAttr* root = target->getAttributeRoot(0);
    // A missing attribute root becomes a null attribute here, so the one check below covers both
    // cases and the caller gets an empty name.
    TRepObjectAttr* attribute = root != nullptr ? root->find(kRootElementAttribute) : nullptr;
    if (!QVASSERT(attribute != nullptr)) return QvUString();
    return attribute->getAttrValue();
}
