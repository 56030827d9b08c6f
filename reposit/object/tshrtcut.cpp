/*
 * Keeps the record by which an object in one folder stands for an object elsewhere, and moves it
 * between memory, archives and XML. The data comes in through constructUsing, from the attributes
 * of an XML element, or through deserialize, from a tagged field table. Identity and version are
 * held twice, in the members and in the owned version properties: setVersionNumber and
 * setLastSaved write both, and initVersionProps copies the members across. The copy constructor
 * and assignment share copyData, which leaves the owned pointers alone. exportXMLNode combines the
 * shortcut with the object that carries it.
 */
#include "reposit/object/tshrtcut.h"

#include <new>

#include "reposit/cache/trepcache.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvhostname.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TRepShortCut, TRepositObject, CLASSID_TRepShortCut)

namespace {

enum : short { TSHRTCUT_TAG_VERSION_PROPS = 19 };

// Vocabulary ids of the element and attributes a shortcut reads and writes.
constexpr unsigned kEleTransformation = 113;  // "TRANSFORMATION"
constexpr unsigned kTshrtcutAttrComments = 16;
constexpr unsigned kAttrFolderName = 82;
constexpr unsigned kAttrLocal = 145;
constexpr unsigned kTshrtcutAttrName = 165;
constexpr unsigned kAttrObjectSubtype = 171;
constexpr unsigned kTshrtcutAttrObjectType = 172;
constexpr unsigned kAttrReferenceType = 229;
constexpr unsigned kTshrtcutAttrTemplateId = 324;
constexpr unsigned kAttrRepositoryName = 510;

constexpr unsigned kMsgUnknownSubtype = 32004;
constexpr unsigned kMsgPluginShortcut = 32312;
constexpr uint32_t kCustomTransformationType = 97;
constexpr uint32_t kCarrierFlagNoRetain = 4;

// Object types whose shortcut subtype is the type itself (a mapping's is 0).
constexpr uint32_t kSourceType = 1, kTargetType = 2, kMappingType = 21, kMappletType = 44;

// Takes the format text from the message catalogue, so the arguments must match that message's
// conversions in number, order and type. Callers pass c_str() pointers, because a string object
// cannot portably go through the variable argument list.
QvUString tshrtcutMessage(unsigned number, ...) {
    va_list args;
    va_start(args, number);
    QvUString text;
    text.vsprint(qvGetMsg(static_cast<int>(number)).c_str(), args);
    va_end(args);
    return text;
}

}  // namespace

// The persisted fields, in the order they are written; tag 16 follows 17 and 18, and the
// version properties (left out when there are none) and template id close the block.
struct TRepShortCutFields {
    using S = TRepShortCut;
    // The cache key, the cached flag and the repository pointer are not archived; deserialize
    // takes the repository from the archive's context instead.
    static constexpr QvField<S> table[] = {
        {0, &S::m_objectId},
        {1, &S::m_shortcutType},
        {2, &S::m_name},
        {4, &S::m_subjectId},
        {5, &S::m_comments},
        {6, &S::m_dbdId},
        {8, &S::m_refFolderName},
        {9, &S::m_refRepositoryName},
        {10, &S::m_refFolderId},
        {11, &S::m_referenceType},
        {12, &S::m_lastSavedText},
        {13, &S::m_objectSubType},
        {14, &S::m_versionNumber},
        {15, &S::m_versionStatus},
        {17, &S::m_utcLastSaved},
        {18, &S::m_utcRefTime},
        {16, &S::m_isVisible},
        qvField<&S::m_versionProps>(TSHRTCUT_TAG_VERSION_PROPS, qvIfNotEmpty),  // owned
        {20, &S::m_templateId},
    };
};

// The allocation can yield null, which is only asserted here, so the setters test the pointer
// before they forward to it.
TRepShortCut::TRepShortCut() : m_versionProps(new (std::nothrow) TRepVersionProps()) {
    QVASSERT(m_versionProps != nullptr);
}

TRepShortCut::TRepShortCut(const TRepShortCut& other) : TRepositObject(other) {
    copyData(other);
    // The new object's pointer is still null here, so nothing is overwritten. The record's copy
    // constructor does not carry over the label references; only its createDeepCopy does that.
    if (other.m_versionProps) {
        m_versionProps = new (std::nothrow) TRepVersionProps(*other.m_versionProps);
        QVASSERT(m_versionProps != nullptr);
    }
}

// After an assignment the members describe the other shortcut while the version properties still
// hold this one's old values, until initVersionProps copies the members across.
TRepShortCut& TRepShortCut::operator=(const TRepShortCut& other) {
    if (this != &other) {
        TRepositObject::operator=(other);
        copyData(other);
    }
    return *this;
}

// A new plain member has to be added here as well as to the field table, since both the copy
// constructor and assignment rely on this list.
void TRepShortCut::copyData(const TRepShortCut& other) {
    m_objectId = other.m_objectId;
    m_shortcutType = other.m_shortcutType;
    m_name = other.m_name;
    m_subjectId = other.m_subjectId;
    m_comments = other.m_comments;
    m_dbdId = other.m_dbdId;
    m_refFolderName = other.m_refFolderName;
    m_refRepositoryName = other.m_refRepositoryName;
    m_refFolderId = other.m_refFolderId;
    m_referenceType = other.m_referenceType;
    m_lastSavedText = other.m_lastSavedText;
    m_objectSubType = other.m_objectSubType;
    m_versionNumber = other.m_versionNumber;
    m_versionStatus = other.m_versionStatus;
    m_isVisible = other.m_isVisible;
    m_utcLastSaved = other.m_utcLastSaved;
    m_utcRefTime = other.m_utcRefTime;
    m_templateId = other.m_templateId;
    // The version properties and the cache key stay each shortcut's own.
}

// Both pointers can be deleted without a check on sharing, because copying gives each shortcut a
// record of its own and does not hand over the key.
TRepShortCut::~TRepShortCut() {
    delete m_versionProps;
    delete m_cacheId;
}

// ---- archive ----

void TRepShortCut::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, TRepShortCutFields::table);
}

void TRepShortCut::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // The repository is needed later for the user's name in initVersionProps and as the fallback
    // in exportXMLNode. Without a context the pointer stays as it was.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, TRepShortCutFields::table);
}

// ---- version data ----

void TRepShortCut::setVersionNumber(uint32_t version, int) {
    m_versionNumber = version;
    if (m_versionProps) m_versionProps->setVersionNumber(version);
}

void TRepShortCut::setLastSaved(const QvUString& lastSaved) {
    TRepositObject::setLastSaved(lastSaved);
    // The save time text lives in three places: the base class, the version properties and the
    // archived m_lastSavedText. initVersionProps reads the base class's copy, so all three have to
    // change together.
    if (m_versionProps) m_versionProps->setLastSaved(lastSaved);
    m_lastSavedText = lastSaved;
}

void TRepShortCut::fixVersionProps() {
    QVASSERT(false);
}

// Assigns no object id; it only makes sure that there is a version. The number is set first
// because initVersionProps copies it: a new shortcut with version 0 becomes version 1 in the
// member and in the properties. The answer is always 0.
int TRepShortCut::assignIds(TCacheManager*) {
    if (m_versionNumber == 0) setVersionNumber(1, 0);
    initVersionProps();
    return 0;
}

void TRepShortCut::initVersionProps() {
    if (!QVASSERT(m_versionProps != nullptr)) return;
    TRepVersionProps& p = *m_versionProps;
    p.setObjectId(m_objectId);
    // The properties name the kind of the referenced object, for example 25 for a source, and not
    // the shortcut's own type 20. The shortcut flag set below tells such a record apart from that
    // of the object itself.
    p.setObjectType(static_cast<uint32_t>(m_shortcutType));
    p.setVersionNumber(m_versionNumber);
    p.setSubjectId(m_subjectId);
    p.setIsShortcut(1);
    p.setSubtype(m_objectSubType);
    p.setLastSaved(m_lastSaved);
    // Without a repository or a user, the user id and name already in the record stay.
    if (m_repository && m_repository->getUser()) {
        p.setUserId(m_repository->getUser()->getObjectId());
        p.setUserName(m_repository->getUser()->getUserName());
    }
    // The host is filled in once; later calls keep the name that the record already has.
    if (p.getHostName().isEmpty()) p.setHostName(QvGetCurrentComputerName());
}

// The first key wins: once one is set, further calls do nothing, even with a different cache or
// id. A key built here takes the folder, ids and version as they are at the time of the call, so
// those must be set beforehand. Its type is that of the referenced object, not 20. A key passed in
// is copied and stays the caller's.
void TRepShortCut::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    if (m_cacheId) return;
    if (!QVASSERT(cache != nullptr)) return;
    m_cacheId = id ? new TRepCacheId(*id)
                   : new TRepCacheId(getObjectId(), getSubjectId(1), static_cast<uint32_t>(m_shortcutType), 0,
                                     getVersionNumber(0), 1, 0, nullptr);
    m_cacheId->setRepCache(cache);
}

// ---- copying ----

void TRepShortCut::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepShortCut)) && source != this))
        return;
    // Assignment keeps this shortcut's version properties, cache key and SDK wrapper.
    *this = *static_cast<const TRepShortCut*>(source);
}

// Copies the base part first and the version properties afterwards, and answers 1 on success. The
// pointer is parked as null during the base step, so a call to setVersionNumber or setLastSaved in
// that time changes the members without reaching this shortcut's record.
int TRepShortCut::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepShortCut)) && source != this))
        return 1;
    auto* other = static_cast<TRepShortCut*>(source);
    TRepVersionProps* own = m_versionProps;
    m_versionProps = nullptr;
    const int result = TRepositObject::copyObject(source, flags, copyEngine);
    // Put back before the result is tested, so that a failed copy does not lose the record.
    m_versionProps = own;
    if (result != 1) return 0;
    // An existing record is refreshed in place and keeps its own label list, since replaceObject
    // on the properties leaves labels alone. A missing one is created as a deep copy, labels
    // included. If the source has no properties, this shortcut's stay as they are.
    if (other->m_versionProps) {
        if (m_versionProps)
            m_versionProps->replaceObject(other->m_versionProps);
        else
            m_versionProps = other->m_versionProps->createDeepCopy();
    }
    return 1;
}

// Unlike copyObject, this does not take over the source's version properties: the record is parked
// during the base step and put back unchanged.
int TRepShortCut::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepShortCut)) && source != this))
        return 1;
    TRepVersionProps* own = m_versionProps;
    m_versionProps = nullptr;
    // A copy engine's replacement keeps this shortcut's version where the caller did not ask
    // for the source's.
    const bool retain = copyEngine != nullptr && (flags & kCarrierFlagNoRetain) == 0;
    // These must be read before the base step, which may overwrite them. Take version 3 here and
    // version 7 in the source: with a copy engine and flags 0 the shortcut ends at 3 again, while
    // with flags 4, or with no engine, it keeps what the base step left.
    const uint32_t version = m_versionNumber, utc = m_utcLastSaved, visible = m_isVisible,
                   status = m_versionStatus, refTime = m_utcRefTime, parentRef = getParentRefTime();
    const int result = TRepositObject::replaceObject(source, flags, copyEngine);
    if (retain) {
        // The version properties are still parked at this point, so this call changes only the
        // member.
        setVersionNumber(version, 0);
        m_utcLastSaved = utc;
        m_isVisible = visible;
        m_versionStatus = status;
        m_utcRefTime = refTime;
        setParentRefTime(parentRef);
    }
    m_versionProps = own;
    return result == 1 ? 1 : 0;
}

// ---- XML ----

int TRepShortCut::constructUsing(TImportContext* context) {
    // Fills the shortcut from the element and answers 1 if it can be used, or 0 after reporting an
    // error. The loop only gathers values, because attributes may come in any order and the
    // subtype can be resolved only once both the object type and the subtype name are known.
    if (!QVASSERT(context != nullptr)) return 0;
    QVASSERT(context->getReposit() != nullptr);
    unsigned elementId = 0;
    QvUString subtypeName;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (static_cast<unsigned>(reader.getAttributeID())) {
            case kTshrtcutAttrName:
                m_name = reader.getValue();
                break;
            case kTshrtcutAttrComments:
                m_comments = reader.getValue();
                break;
            case kAttrFolderName:
                m_refFolderName = reader.getValue();
                break;
            case kAttrRepositoryName:
                m_refRepositoryName = reader.getValue();
                break;
            case kAttrReferenceType:
                // The comparison ignores case, and a value other than the local one counts as
                // global. If the attribute is missing, the member is not touched, so a new
                // shortcut is neither local nor global.
                m_referenceType = reader.getValue().equalsIgnoreCase(*getAttributeName(kAttrLocal))
                                      ? REF_LOCAL
                                      : REF_GLOBAL;
                break;
            case kTshrtcutAttrObjectType:
                // The element type is kept in its own variable because the later test for a
                // transformation needs it, not the object type derived from it.
                elementId = TXMLImpHelper::getEleTypeByName(reader.getValue());
                m_shortcutType = static_cast<int32_t>(TXMLImpHelper::getQvObjTypeFromEleType(elementId));
                break;
            case kAttrObjectSubtype:
                subtypeName = reader.getValue();
                break;
            case kTshrtcutAttrTemplateId:
                m_templateId = readUnsignedAttribute(context, reader, m_templateId);
                break;
            default:  // REFOBJECTNAME and REFERENCEDDBD are read and not kept; others ignored
                break;
        }
    }

    // The cases compare plain object types, so this has to run before the codes are turned into
    // shortcut types below.
    switch (m_shortcutType) {
        case kSourceType:
        case kTargetType:
        case kMappletType:
            m_objectSubType = static_cast<uint32_t>(m_shortcutType);
            break;
        case kMappingType:
            m_objectSubType = 0;
            break;
        default: {
            // The remaining types are looked up by subtype name in the repository, and an unknown
            // name ends the import of this shortcut.
            TRepObjectType* type = TXMLImpHelper::findWidgetTypeByName(context->getReposit(), subtypeName);
            if (!type) {
                context->reportError(tshrtcutMessage(kMsgUnknownSubtype, subtypeName.c_str(), m_name.c_str()),
                                     1);
                return 0;
            }
            m_objectSubType = type->getObjectType();
            break;
        }
    }
    // Sources and targets have shortcut codes that differ from their object types: 1 becomes 25
    // and 2 becomes 24, while the subtype stays 1 or 2. Mappings (21) and mapplets (44) have the
    // same number in both and need no step here.
    if (m_shortcutType == static_cast<int32_t>(kSourceType)) m_shortcutType = SC_SOURCE;
    if (m_shortcutType == static_cast<int32_t>(kTargetType)) m_shortcutType = SC_TARGET;
    // The many transformation types all share the one code 23; the subtype tells them apart.
    if (elementId == kEleTransformation) m_shortcutType = SC_TRANSFORMATION;

    // Shortcuts to plug-in transformations other than custom transformations are refused.
    if (m_templateId == 0 ||
        (m_shortcutType == SC_TRANSFORMATION && m_objectSubType == kCustomTransformationType))
        return 1;
    // Reached only with a template id other than 0. For example, template id 5 passes for a
    // transformation of subtype 97 but is refused for a source or for another subtype.
    context->reportError(tshrtcutMessage(kMsgPluginShortcut, m_name.c_str()), 1);
    return 0;
}

int TRepShortCut::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // The object that carries this shortcut, whose names and comments the element shows.
    TRepositObject* carrier = context.getParentObject();
    const uint32_t carrierType = carrier != nullptr ? carrier->getObjectType() : 0;
    const bool isMapping = carrierType == kMappingType || carrierType == kMappletType;
    QVASSERT(carrier != nullptr && (isMapping || carrierType == kSourceType || carrierType == kTargetType ||
                                    TDepConfig::isWidget(carrierType)));
    // With nowhere to write, the caller's node is set to an empty one, so that it does not keep an
    // old value; the answer is still 0.
    if (parent == nullptr || parent->isEmpty()) {
        if (QVASSERT(newNode != nullptr)) *newNode = TXMLNode();
        return 0;
    }
    TXMLNode child = parent->addChild(TElement(QvUString(u"SHORTCUT"), nullptr));
    if (newNode != nullptr) *newNode = child;
    // NAME is what the carrying object is called in its folder, while REFOBJECTNAME is the name
    // kept in the shortcut; the two may differ.
    child.setAttribute(QvUString(u"NAME"), carrier != nullptr ? carrier->getDispName() : QvUString());
    child.setAttribute(QvUString(u"REPOSITORYNAME"), m_refRepositoryName);
    child.setAttribute(QvUString(u"REFOBJECTNAME"), m_name);
    child.setAttribute(QvUString(u"REFERENCETYPE"), QvUString(isLocal() ? u"LOCAL" : u"GLOBAL"));
    QvUString typeName = carrier != nullptr ? carrier->getObjectTypeName() : QvUString();
    typeName.makeUpper();
    child.setAttribute(QvUString(u"OBJECTTYPE"), typeName);
    // The export's own repository goes first, and the shortcut's is used only when the context has
    // none. If neither knows the subtype, the attribute is left out.
    TRepositoryBase* repository = context.getReposit() != nullptr ? context.getReposit() : m_repository;
    if (repository != nullptr)
        if (const TRepObjectType* subtype = repository->getObjectType(m_objectSubType))
            child.setAttribute(QvUString(u"OBJECTSUBTYPE"), subtype->getObjectName());
    // A source belongs to a database definition that must itself be a shortcut, and its name is
    // written too. If either is missing, both attributes are left out and the export goes on.
    if (m_shortcutType == SC_SOURCE) {
        auto* source = dynamic_cast<TRepSource*>(carrier);
        TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
        TRepShortCut* dbdShortcut = dbd != nullptr ? dbd->getShortcutObject() : nullptr;
        if (QVASSERT(source != nullptr) && QVASSERT(dbdShortcut != nullptr)) {
            child.setAttribute(QvUString(u"REFERENCEDDBD"), dbdShortcut->m_name);
            child.setAttribute(QvUString(u"DBDNAME"), dbd->getName());
        }
    }
    child.setAttribute(QvUString(u"FOLDERNAME"), m_refFolderName);
    QvUString comments;
    // The comments come from the carrier and not from m_comments. A mapplet widget has its text on
    // the mapping behind it, so that mapping must be present for this branch to apply.
    if (auto* mapping = dynamic_cast<TLoaderMapping*>(carrier)) {
        comments = mapping->getDescription();
    } else if (auto* mapplet = dynamic_cast<TMappletWidget*>(carrier);
               mapplet != nullptr && mapplet->getMapping()) {
        comments = mapplet->getMapping()->getDescription();
    } else if (auto* table = dynamic_cast<TRepTable*>(carrier)) {
        comments = table->getDescription();
    } else {
        QVASSERT(carrier == nullptr);
    }
    child.setAttribute(QvUString(u"COMMENTS"), comments);
    child.setULAttribute(QvUString(u"VERSIONNUMBER"), getVersionNumber(0));
    if (m_templateId != 0) child.setULAttribute(QvUString(u"TEMPLATEID"), m_templateId);
    return 0;
}
