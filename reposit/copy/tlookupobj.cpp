/*
 * Keeps an entry for an object or shortcut named in an imported XML document and lets it stand in
 * for the repository object until one is bound. constructUsing or constructShortcut fills the
 * identity from attributes; entries are then joined into a graph of dependency lists by kind, with
 * referrers recorded separately at the other end. Walks over that graph collect dependents, and
 * updateShortcutInfo decides whether a shortcut stays one or is converted, so folders and the link
 * to the original must be set before it. After setObject, the copy and id calls pass through to
 * the bound object. appendLookupSet uses up the lists it walks, so it belongs after whatever else
 * needs them.
 */
#include "reposit/copy/tlookupobj.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <new>

#include "reposit/copy/implkup.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmlvocab.h"

// Never written to an archive and never made by id: the record serves IsKindOf.
QV_IMPLEMENT_SERIAL_ABSTRACT(TLookupObject, TRepositObject, 0)

namespace {

constexpr uint32_t kLoMsgBadType = 32006;
constexpr uint32_t kLoMsgNoParent = 32110;
constexpr uint32_t kLoMsgNoName = 32112;
constexpr uint32_t kLoMsgNoDbdName = 62030;
constexpr uint32_t kLoMsgNoReferencedObject = 32289;
constexpr uint32_t kLoMappletType = 44;
constexpr uint32_t kLoCustomTransformationType = 97;
constexpr uint32_t kLoSessionType = 68;
// Added to an id found in the global repository. Ids below it stay within 32 bits after the
// addition: the largest, 2147483646, becomes 4294967293.
constexpr uint32_t kLoGlobalIdOffset = 2147483647u;
// Dependency kinds are single bits, because getDependents tests them one bit at a time against the
// collector's filter. A kind with two bits set could be stored but would not be visited there.
constexpr uint32_t kLoDepInstance = 8;
constexpr uint32_t kLoDepObject = 4;
constexpr uint32_t kLoDepPrimaryKey = 0x10000;
constexpr uint32_t kLoDepShortcut = 0x20000;
// The highest kind getDependents visits. This is bit 20, so its loop takes 21 steps down to 1, and
// a kind above this value would be passed over without notice.
constexpr uint32_t kLoKindStart = 0x100000;
constexpr uint32_t kLoKindSkippedOnImport = 256;

// Process-wide and never reset, so that provisional ids never repeat within a process.
std::atomic<uint32_t> g_nextLookupId{TLookupObject::kFirstLookupIdBase};

struct LookupImportBit {
    uint32_t elementId;
    uint32_t bit;
};
// The bits are distinct, so the masks of several elements can be joined with a bitwise or. A new
// row needs a bit of its own, the next free one being 4096.
constexpr LookupImportBit kLoImportBits[] = {
    {TLookupObject::kSourceElement, 1},          {TLookupObject::kTargetElement, 2},
    {TLookupObject::kMappingElement, 4},         {TLookupObject::kMappletElement, 8},
    {TLookupObject::kTransformationElement, 16}, {TLookupObject::kSessionElement, 32},
    {TLookupObject::kShortcutElement, 64},       {TLookupObject::kTaskElement, 128},
    {TLookupObject::kSchedulerElement, 256},     {TLookupObject::kConfigElement, 512},
    {TLookupObject::kWorkletElement, 1024},      {TLookupObject::kWorkflowElement, 2048},
};

// Attribute ids the two readers look at, from the vocabulary.
struct LookupReaderIds {
    int databaseType = getAttributeIdByName(u"DATABASETYPE");
    int dbdName = getAttributeIdByName(u"DBDNAME");
    int description = getAttributeIdByName(u"DESCRIPTION");
    int name = getAttributeIdByName(u"NAME");
    int parent = getAttributeIdByName(u"PARENT");
    int parentType = getAttributeIdByName(u"PARENT_TYPE");
    int reusable = getAttributeIdByName(u"REUSABLE");
    int templateId = getAttributeIdByName(u"TEMPLATEID");
    int type = getAttributeIdByName(u"TYPE");
    int comments = getAttributeIdByName(u"COMMENTS");
    int folderName = getAttributeIdByName(u"FOLDERNAME");
    int objectSubtype = getAttributeIdByName(u"OBJECTSUBTYPE");
    int objectType = getAttributeIdByName(u"OBJECTTYPE");
    int referencedDbd = getAttributeIdByName(u"REFERENCEDDBD");
    int referenceType = getAttributeIdByName(u"REFERENCETYPE");
    int refObjectName = getAttributeIdByName(u"REFOBJECTNAME");
    int repositoryName = getAttributeIdByName(u"REPOSITORYNAME");
};
// The ids are looked up on the first call and kept for the life of the process. The function-local
// static makes that first lookup happen once even with several threads, and not during static
// initialisation.
const LookupReaderIds& loReaderIds() {
    static const LookupReaderIds ids;
    return ids;
}

// The arguments must match the placeholders of the message text in number and type, since nothing
// checks them. Strings go in as c_str(), because a class object cannot portably pass through a
// variable argument list.
QvUString loFormatMessage(uint32_t number, ...) {
    va_list args;
    va_start(args, number);
    QvUString text;
    text.vsprint(qvGetMsg(static_cast<int>(number)).c_str(), args);
    va_end(args);
    return text;
}

[[nodiscard]] int loCompareNoCase(const QvUString& a, const QvUString& b) {
    return a.compareIgnoreCase(b);
}

// Walks entries depth first, each entry before what it reaches, without recursion: chains of
// references in a file can be as long as the file.
template <class Children, class Visit>
void loWalkPreorder(TLookupObject* root, Children&& children, Visit&& visit) {
    // A frame owns a copy of the children taken when its entry was opened, so a visitor or a
    // children function may change the dependency lists without upsetting the walk. The position
    // is the next child to visit.
    struct Frame {
        std::vector<TLookupObject*> next;
        size_t position = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{children(root), 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.position == top.next.size()) {
            stack.pop_back();
            continue;
        }
        // The child is taken and the position advanced before the push, because push_back may move
        // the frames and leave top dangling. A visit that returns false keeps the walk out of that
        // entry, and it must do so for entries met before or a cycle never ends. With a root
        // reaching A and B, and A reaching C, the order is A, C, B; the root itself is not visited
        // unless something leads back to it.
        TLookupObject* entry = top.next[top.position++];
        if (visit(entry)) stack.push_back(Frame{children(entry), 0});
    }
}

}  // namespace

// ---- construction ----

TLookupObject::TLookupObject() {
    reset();
}

TLookupObject::TLookupObject(const QvUString& name) : m_name(name) {
    reset();
}

TLookupObject::TLookupObject(const QvUString& name, const QvUString& dbdName, const QvUString& typeName)
    : m_name(name), m_dbdName(dbdName), m_typeName(typeName) {
    // The names given to the constructor survive this call, because reset leaves the name,
    // database and type name fields alone.
    reset();
}

TLookupObject::~TLookupObject() {
    reset();
}

// Returns the entry to an unbound, selected state with a usable, empty dependency map. The bound
// object is let go and not deleted here, and lists in other entries that point at this one are not
// touched, so they must be unlinked separately. The name, comment and repository fields keep their
// values.
void TLookupObject::reset() {
    graphChanging();
    m_namedDependents.reset();
    m_elementId = m_refElementId = m_objectType = m_objectSubType = m_position = m_objectId = m_dbType = 0;
    m_options = eLkupSelected;
    m_object = nullptr;
    m_folder = nullptr;
    m_dependencies.clear();
    m_hasMap = true;
    m_referrers.clear();
    m_referrerSet.clear();
    m_parentInfo.reset();
    m_shortcut.reset();
}

// Copies the descriptive fields and the options, but not the object type, subtype, folder,
// repository, parent or dependencies; convertShortcutToObject sets the ones it needs itself. The
// result is 1 in every case, even when a null or identical source leads to no copy.
int TLookupObject::shallowCopy(TLookupObject* other) {
    if (!QVASSERT(other != nullptr) || other == this) return 1;
    graphChanging();
    m_elementName = other->m_elementName;
    m_name = other->m_name;
    m_elementId = other->m_elementId;
    m_dbdName = other->m_dbdName;
    m_refElementId = other->m_refElementId;
    m_comments = other->m_comments;
    m_options = other->m_options;
    m_typeName = other->m_typeName;
    m_objectId = other->m_objectId;
    // The shortcut record changes hands: afterwards the source entry has none, so code that uses
    // m_shortcut on the source must allow for null.
    m_shortcut = std::move(other->m_shortcut);
    return 1;
}

// ---- reading ----

int TLookupObject::constructUsing(TImportContext* context) {
    // Returns 1 for a complete entry and 0 otherwise, with the reason reported to the context
    // except when the context itself is null. After a failure the fields read so far keep their
    // values, so the entry must not be used as if it were whole.
    if (!QVASSERT(context != nullptr)) return 0;
    graphChanging();  // the name and the parent are read below
    m_repository = context->getReposit();
    QVASSERT(m_repository != nullptr);
    const LookupReaderIds& ids = loReaderIds();
    QvUString dbType, parent, parentType;
    // An element without a REUSABLE attribute counts as reusable and therefore needs no parent.
    int reusable = 1;
    uint32_t templateId = 0;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        const int id = reader.getAttributeID();
        if (id == ids.databaseType)
            dbType = reader.getValue();
        else if (id == ids.dbdName)
            m_dbdName = reader.getValue();
        else if (id == ids.description)
            m_comments = reader.getValue();
        else if (id == ids.name)
            m_name = reader.getValue();
        else if (id == ids.parent)
            parent = reader.getValue();
        else if (id == ids.parentType)
            parentType = reader.getValue();
        else if (id == ids.reusable)
            reusable = reader.getBoolValue();
        else if (id == ids.templateId)
            templateId = readUnsignedAttribute(context, reader, 0);
        else if (id == ids.type)
            m_typeName = reader.getValue();
    }
    // The checks start only after all attributes are read, because they may come in any order and
    // several checks combine two of them, such as REUSABLE with PARENT.
    setReusable(reusable);
    m_elementName = context->getElementName();
    m_elementId = static_cast<uint32_t>(context->getElementId());

    if (m_name.isEmpty()) {
        context->reportError(loFormatMessage(kLoMsgNoName, m_elementName.c_str()), 1);
        return 0;
    }
    // A non-reusable object is known by its parent, so both the parent's name and its type are
    // required. The parent record is made in this branch alone, which is why a reusable entry
    // shows its plain name in getDispName.
    if (!reusable) {
        if (parent.isEmpty() || parentType.isEmpty()) {
            context->reportError(loFormatMessage(kLoMsgNoParent, m_name.c_str()), 1);
            return 0;
        }
        m_parentInfo = std::make_unique<TLookupParentInfo>();
        m_parentInfo->m_parentName = parent;
        m_parentInfo->m_parentType =
            TXMLImpHelper::getQvObjTypeFromEleType(TXMLImpHelper::getEleTypeByName(parentType));
        // A task lives in a workflow or worklet, a transformation in a mapping or mapplet: a
        // document that names another parent kind is refused like one that names none.
        const uint32_t kind = m_parentInfo->m_parentType;
        if ((m_elementId == kTaskElement && kind != 70 && kind != 71) ||
            (m_elementId == kTransformationElement && kind != 21 && kind != kLoMappletType)) {
            context->reportError(loFormatMessage(kLoMsgNoParent, m_name.c_str()), 1);
            return 0;
        }
    }

    TRepObjectType* type = nullptr;
    // A TYPE attribute picks the type by name; without one the element's own kind decides. With no
    // repository the type stays null and the entry is refused below as having a bad type.
    if (m_repository != nullptr) {
        type = m_typeName.isEmpty()
                   ? m_repository->getObjectType(TXMLImpHelper::getQvObjTypeFromEleType(m_elementId))
                   : TXMLImpHelper::findWidgetTypeByName(m_repository, m_typeName);
    }
    if (type == nullptr) {
        context->reportError(loFormatMessage(kLoMsgBadType, m_name.c_str(), m_elementName.c_str()), 1);
        return 0;
    }
    m_objectType = type->getObjectType();
    // The registry's spelling replaces what the document wrote, so messages and getObjectTypeName
    // show the same text for the same type.
    m_typeName = type->getObjectName();
    // The template id matters for custom transformations alone, where it tells apart types that
    // share object type 97. On other types it is read and then ignored.
    if (m_objectType == kLoCustomTransformationType && templateId != 0) m_objectSubType = templateId;

    // A source is identified by its database name as well as its own name, both of which equalsIn
    // compares, so one without it could not be told from a namesake.
    if (isSource() && m_dbdName.isEmpty()) {
        context->reportError(loFormatMessage(kLoMsgNoDbdName, m_name.c_str()), 1);
        return 0;
    }
    // A type name can resolve to something that is no transformation at all. The mapplet type is
    // ruled out by itself, whatever isWidget answers for it.
    if (isTransformation() && (!TRepObjectType::isWidget(m_objectType) || m_objectType == kLoMappletType)) {
        context->reportError(loFormatMessage(kLoMsgBadType, m_name.c_str(), m_elementName.c_str()), 1);
        return 0;
    }
    // With no DATABASETYPE the field keeps its earlier value, which is 0 after reset. A type that
    // was given but cannot be looked up for lack of a registry becomes kUnknownType instead.
    if (!dbType.isEmpty()) {
        NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
        m_dbType = registry != nullptr ? registry->getDBType(dbType, 0) : NRTS::kUnknownType;
    }
    return 1;
}

// Reads a shortcut element. The entry takes the name of the shortcut but the element name, type
// name and object type of what it refers to, while m_elementId says that it is a shortcut. The
// reference parameters are written only for attributes that are present, so the caller should pass
// them in empty; they tell it where to look for the original.
int TLookupObject::constructShortcut(TImportContext* context, QvUString& refObjectName, QvUString& folderName,
                                     QvUString& refDbdName, QvUString& repositoryName) {
    if (!QVASSERT(context != nullptr)) return 0;
    graphChanging();
    m_repository = context->getReposit();
    const LookupReaderIds& ids = loReaderIds();
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        const int id = reader.getAttributeID();
        if (id == ids.comments)
            m_comments = reader.getValue();
        else if (id == ids.dbdName)
            m_dbdName = reader.getValue();
        else if (id == ids.folderName)
            folderName = reader.getValue();
        else if (id == ids.name)
            m_name = reader.getValue();
        else if (id == ids.objectSubtype)
            m_typeName = reader.getValue();
        else if (id == ids.objectType) {
            m_elementName = reader.getValue();
            m_refElementId = TXMLImpHelper::getEleTypeByName(m_elementName);
        } else if (id == ids.referencedDbd)
            refDbdName = reader.getValue();
        else if (id == ids.referenceType) {
            if (reader.getValue().equalsIgnoreCase(QvUString(u"GLOBAL")))
                setOptions(eLkupGlobalShortcut);
            else
                resetOptions(eLkupGlobalShortcut);
        } else if (id == ids.refObjectName)
            refObjectName = reader.getValue();
        else if (id == ids.repositoryName)
            repositoryName = reader.getValue();
    }
    // This has to wait for the end of the loop, since DBDNAME may follow REFERENCEDDBD. A shortcut
    // that gives only REFERENCEDDBD="ORA1" ends up with ORA1 as its own database name, and one
    // that gives both keeps its DBDNAME.
    if (m_dbdName.isEmpty()) m_dbdName = refDbdName;
    // Both names key entries: a shortcut without them names nothing.
    if (m_name.isEmpty() || refObjectName.isEmpty()) {
        context->reportError(loFormatMessage(kLoMsgNoName, context->getElementName().c_str()), 1);
        return 0;
    }
    TRepObjectType* type = nullptr;
    if (m_typeName.isEmpty()) {
        // A kind the registry does not know is rejected like an unknown type name.
        if (m_repository != nullptr)
            type = m_repository->getObjectType(TXMLImpHelper::getQvObjTypeFromEleType(m_refElementId));
        if (type != nullptr) m_typeName = type->getObjectName();
    } else {
        // The lookup works on a copy, so m_typeName still holds the document's text for the
        // message below, whatever the lookup does with its argument.
        QvUString written = m_typeName;
        type = TXMLImpHelper::findWidgetTypeByName(m_repository, written);
    }
    if (type == nullptr) {
        context->reportError(loFormatMessage(kLoMsgBadType, m_name.c_str(), m_typeName.c_str()), 1);
        return 0;
    }
    m_objectType = type->getObjectType();
    m_elementId = kShortcutElement;
    // A global shortcut needs a global repository to point into. Without one the flag is dropped,
    // even if the document said GLOBAL.
    if (m_repository == nullptr || m_repository->getGlobalRepository() == nullptr)
        resetOptions(eLkupGlobalShortcut);
    // Whether the shortcut is kept is settled later, in updateShortcutInfo, so it starts out as
    // not kept.
    resetOptions(eLkupKeepShortcut);
    setOptions(eLkupReusable);
    m_shortcut = std::make_unique<TRepShortCut>();
    // The record reads the same element again for its own fields. A result other than 1 makes the
    // whole shortcut fail, although the entry then already holds the record.
    return m_shortcut->constructUsing(context) == 1 ? 1 : 0;
}

// ---- identity ----

uint32_t TLookupObject::getImportBitMask(uint32_t elementId) {
    // An element without a row gives 0, which adds nothing when the masks of several elements are
    // joined. A session, for example, gives 32.
    for (const LookupImportBit& row : kLoImportBits)
        if (row.elementId == elementId) return row.bit;
    return 0;
}

int TLookupObject::hasChildren(uint32_t elementId) {
    return elementId == kMappingElement || elementId == kMappletElement || elementId == kSessionElement ||
                   elementId == kWorkletElement || elementId == kWorkflowElement
               ? 1
               : 0;
}

int TLookupObject::hasConnections(uint32_t elementId) {
    return elementId == kSessionElement ? 1 : 0;
}

// Case counts here: the hash works on the characters as they are. For "AB" it goes from 65 to 66 ^
// (65 << 3), which is 586. Each step shifts earlier characters up by three bits, so those more
// than ten places before the end have left the 32 bits; equal hashes therefore do not prove equal
// texts.
uint32_t TLookupObject::hashString(const QvUString& text) {
    uint32_t h = 0;
    for (QvUChar c : text.view()) h = static_cast<uint32_t>(c) ^ (h << 3);
    return h;
}

uint32_t TLookupObject::hashNumber(unsigned long number) {
    return static_cast<uint32_t>(number ^ (number >> 3));
}

// Takes the folder as a parameter, so that an entry can be compared as though it already stood in
// another folder. Text is compared without regard to case, and the type name is left out because
// the object type and subtype stand for it.
int TLookupObject::equalsIn(const TLookupObject& other, const TLookupFolder* folder) const {
    return folder == other.m_folder && m_objectType == other.m_objectType &&
                   m_objectSubType == other.m_objectSubType && isReusable() == other.isReusable() &&
                   m_elementName.equalsIgnoreCase(other.m_elementName) &&
                   m_name.equalsIgnoreCase(other.m_name) && m_dbdName.equalsIgnoreCase(other.m_dbdName)
               ? 1
               : 0;
}

int TLookupObject::operator==(const TRepositObject& other) const {
    const auto* entry = dynamic_cast<const TLookupObject*>(&other);
    return entry != nullptr && equalsIn(*entry, m_folder) ? 1 : 0;
}

// Must look at the same fields as equalsIn: two entries neither of which is less than the other
// have to be equal, or a sorted container would lose or double them. Reusable entries come before
// non-reusable ones that otherwise match in folder and type.
int TLookupObject::operator<(const TRepositObject& other) const {
    const auto* entry = dynamic_cast<const TLookupObject*>(&other);
    if (entry == nullptr) return 0;
    if (m_folder != entry->m_folder)
        return std::less<const TLookupFolder*>()(m_folder, entry->m_folder) ? 1 : 0;
    if (m_objectType != entry->m_objectType) return m_objectType < entry->m_objectType ? 1 : 0;
    if (m_objectSubType != entry->m_objectSubType) return m_objectSubType < entry->m_objectSubType ? 1 : 0;
    if (isReusable() != entry->isReusable()) return isReusable();
    if (int c = loCompareNoCase(m_elementName, entry->m_elementName)) return c < 0 ? 1 : 0;
    if (int c = loCompareNoCase(m_name, entry->m_name)) return c < 0 ? 1 : 0;
    return loCompareNoCase(m_dbdName, entry->m_dbdName) < 0 ? 1 : 0;
}

// With a bound object the question is passed on to it. Without one, identical is raised to 1 on a
// match but not lowered on a mismatch, so the caller must set it to 0 beforehand. The return value
// is separate from that answer: here it is 1 only for a reference-only entry.
int TLookupObject::isIdentical(TRepositObject* other, int& identical) {
    if (!QVASSERT(other != nullptr)) return 0;
    if (m_object != nullptr) {
        identical = 1;
        return m_object->isIdentical(other, identical);
    }
    if (isOptionset(eLkupReferenceOnly)) return 1;
    const bool same = m_name.equalsIgnoreCase(other->getDispName()) &&
                      getObjectType() == other->getObjectType() && isReusable() == other->isReusable();
    if (isShortcut() && same) {
        identical = 1;
        return 0;
    }
    // For kinds other than these a match of name, type and reusability is not enough, and
    // identical is left as it came in.
    if (!isMapplet() && !isWorklet() && !isSession() && !isWorkflow() && !isMapping()) return 0;
    if (same) identical = 1;
    return 0;
}

// ---- dependencies and referrers ----

TLookupObject::DepList* TLookupObject::findList(uint32_t kind) const {
    // Null means that no entry of this kind was ever added. A list that removeDependency has
    // emptied is still returned, so callers check for entries as well. Lists are held through
    // pointers, so one found here stays valid when another kind is added.
    for (const auto& list : m_dependencies)
        if (list->kind == kind) return list.get();
    return nullptr;
}

// Gives the walks a fixed order that depends on the kinds and not just on the order of adding.
// Kinds 8, 4 and 0x20000 fall into slots 9, 4 and 0, so they come out as 0x20000, 4, 8. The sort
// is stable, so kinds that share a slot, such as 0x10000 and 0x20000, stay in the order in which
// they were first added.
std::vector<TLookupObject::DepList*> TLookupObject::orderedLists() const {
    std::vector<DepList*> lists;
    lists.reserve(m_dependencies.size());
    for (const auto& list : m_dependencies) lists.push_back(list.get());
    std::stable_sort(lists.begin(), lists.end(), [](const DepList* a, const DepList* b) {
        return hashNumber(a->kind) % 64 < hashNumber(b->kind) % 64;
    });
    return lists;
}

// Answers 0 after appendLookupSet has used up the map, and also when the lists exist but are all
// empty.
int TLookupObject::hasDependencies() const {
    if (!m_hasMap) return 0;
    for (const auto& list : m_dependencies)
        if (!list->entries.empty()) return 1;
    return 0;
}

// Links an entry under one kind, where it can stand once; the same entry may also stand under
// other kinds. The other end is not informed: addReference is a separate call that the linking
// code has to make if the referrer is to count.
void TLookupObject::addDependency(uint32_t kind, TLookupObject* entry) {
    if (!QVASSERT(m_hasMap && entry != nullptr && kind != 0)) return;
    graphChanging();
    DepList* list = findList(kind);
    if (list == nullptr) {
        m_dependencies.push_back(std::make_unique<DepList>());
        list = m_dependencies.back().get();
        list->kind = kind;
    }
    if (!list->members.insert(entry).second) return;
    list->entries.push_back(entry);
    // Runs parallel to entries, index by index, and records the folder at the time of linking. A
    // later change of the entry's folder does not reach this copy, which the folder tests in the
    // walks rely on.
    list->folders.push_back(entry->m_folder);
    // emplace does not replace, so among entries with the same key the first one added is the one
    // found. An entry without a name is listed but cannot be looked up. The key is computed again
    // on removal, so the fields it is made from must not change while the entry is linked.
    if (!entry->m_name.isEmpty()) list->byKey.emplace(TLookupFolder::getKey(*entry), entry);
}

void TLookupObject::removeDependency(uint32_t kind, TLookupObject* entry) {
    DepList* list = findList(kind);
    if (list == nullptr || list->members.erase(entry) == 0) return;
    graphChanging();
    // The search cannot miss, because members held the entry a moment ago. The same index is then
    // removed from both vectors to keep them parallel.
    const auto at = std::find(list->entries.begin(), list->entries.end(), entry) - list->entries.begin();
    list->entries.erase(list->entries.begin() + at);
    list->folders.erase(list->folders.begin() + at);
    // The key now finds the next entry of that key, if any.
    if (entry->m_name.isEmpty()) return;
    const QvUString key = TLookupFolder::getKey(*entry);
    auto it = list->byKey.find(key);
    // If another entry answers to this key, nothing changes for it. With A1 and A2 added in turn
    // under one key, removing A2 ends here, while removing A1 goes on and hands the key to A2.
    if (it == list->byKey.end() || it->second != entry) return;
    list->byKey.erase(it);
    for (TLookupObject* other : list->entries)
        if (!other->m_name.isEmpty() && TLookupFolder::getKey(*other) == key) {
            list->byKey.emplace(key, other);
            break;
        }
}

TLookupObject* TLookupObject::findDependency(uint32_t kind, const QvUString& name, const QvUString& dbdName,
                                             const QvUString& typeName) const {
    if (!QVASSERT(m_hasMap && kind != 0)) return nullptr;
    const DepList* list = findList(kind);
    if (list == nullptr || name.isEmpty()) return nullptr;
    auto it = list->byKey.find(TLookupFolder::makeKey(name, dbdName, typeName));
    return it == list->byKey.end() ? nullptr : it->second;
}

TLookupObject* TLookupObject::firstDependency(uint32_t kind) const {
    const DepList* list = m_hasMap ? findList(kind) : nullptr;
    return list == nullptr || list->entries.empty() ? nullptr : list->entries.front();
}

// Adds the entries of one list to the collector. An instance also brings in its own dependents,
// unless the collector asks for no instances or no children of instances; other entries are added
// without going further down. The test against this stops an entry that lists itself from
// recursing without end.
void TLookupObject::addDependents(TDepedencycollector* collector, const DepList& list) {
    for (TLookupObject* entry : list.entries) {
        const bool instance = entry->isOptionset(eLkupInstance) != 0;
        if (instance && collector->isSkipInstances()) continue;
        collector->addChild(entry, list.kind);
        if (instance && !collector->isSkipInstchildren() && entry != this) entry->getDependents(collector);
    }
}

int TLookupObject::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 1;
    if (!hasDependencies()) return 1;
    // Goes from the highest kind to the lowest, so primary key dependents (0x10000) come before
    // instances (8), and those before objects (4). This differs from the slot order of
    // orderedLists.
    for (uint32_t kind = kLoKindStart; kind != 0; kind >>= 1) {
        if ((collector->getFilter() & kind) == 0) continue;
        if (const DepList* list = findList(kind)) addDependents(collector, *list);
    }
    return 1;
}

// Answers from an index of dependents by folded display name, built on first use and again once
// s_graphChanges has moved. Code that alters names, parents or dependency lists must therefore
// call graphChanging(), or a stale index would be used. The reference returned is good until the
// index is rebuilt or reset, so it should not be kept across changes. A non-reusable child is
// found under its parent-qualified name, not its bare one.
const std::vector<TRepositObject*>& TLookupObject::getDependentsNamed(const QvUString& name) {
    static const std::vector<TRepositObject*> kNone;
    // The counter is read before collecting and stored with the index. The relaxed load orders
    // nothing between threads, so the graph must not be changed by another thread during this
    // call.
    const uint64_t changes = s_graphChanges.load(std::memory_order_relaxed);
    if (!m_namedDependents || m_namedDependents->graphChanges != changes) {
        TDepedencycollector collector;
        getDependents(&collector);
        auto made = std::make_unique<NamedDependents>();
        made->graphChanges = changes;
        for (size_t i = 0; i < collector.getNoChildren(); ++i)
            if (TRepositObject* child = collector.getChildAt(i))
                made->byName[qvUFoldText(child->getDispName())].push_back(child);
        m_namedDependents = std::move(made);
    }
    auto it = m_namedDependents->byName.find(qvUFoldText(name));
    return it == m_namedDependents->byName.end() ? kNone : it->second;
}

// Adds to the list the reusable entries that can be reached from here and returns the list's total
// size, including what the caller had put in before.
size_t TLookupObject::getImportDependents(RWTPtrSortedVector<TLookupObject>& list) {
    // Entries walked once each, so that cycles in a file end.
    std::unordered_set<TLookupObject*> walked{this};
    auto children = [](TLookupObject* entry) {
        std::vector<TLookupObject*> next;
        if (!entry->m_hasMap) return next;
        for (const DepList* deps : entry->orderedLists())
            if (deps->kind != kLoKindSkippedOnImport)
                next.insert(next.end(), deps->entries.begin(), deps->entries.end());
        return next;
    };
    loWalkPreorder(this, children, [&](TLookupObject* entry) {
        // An entry that is already in the list ends the walk on that path, so what lies behind it
        // is not collected through it again.
        if (list.contains(entry) || !walked.insert(entry).second) return false;
        // Instances and non-reusable entries are passed through but not listed. From a mapping
        // over an instance to a reusable transformation, only the transformation is added.
        if (entry->isReusable() && !entry->isOptionset(eLkupInstance)) list.insert(entry);
        return true;
    });
    return list.entries();
}

void TLookupObject::getNonReusableChildren(RWTPtrOrderedVector<TRepositObject>& list) {
    std::unordered_set<const TRepositObject*> listed(list.begin(), list.end());
    getNonReusableChildren(list, listed);
}

void TLookupObject::getNonReusableChildren(RWTPtrOrderedVector<TRepositObject>& list,
                                           std::unordered_set<const TRepositObject*>& listed) {
    auto children = [](TLookupObject* entry) {
        std::vector<TLookupObject*> next;
        if (!entry->m_hasMap) return next;
        for (const DepList* deps : entry->orderedLists())
            for (size_t i = 0; i < deps->entries.size(); ++i) {
                TLookupObject* d = deps->entries[i];
                // The walk stays in the folder of the entry being opened, as recorded at linking,
                // and follows non-reusable entries and instances. A reusable object that is no
                // instance ends the path and is not listed.
                if (deps->folders[i] == entry->m_folder &&
                    (!d->isReusable() || d->isOptionset(eLkupInstance)))
                    next.push_back(d);
            }
        return next;
    };
    loWalkPreorder(this, children, [&](TLookupObject* entry) {
        if (!listed.insert(entry).second) return false;
        list.append(entry);
        return true;
    });
}

void TLookupObject::appendLookupSet(RWTPtrOrderedVector<TRepositObject>& list) {
    std::unordered_set<const TRepositObject*> listed(list.begin(), list.end());
    appendLookupSet(list, listed);
}

// Appends what can be reached within the folder and uses up the graph as it goes. Every opened
// entry, this one included, loses its dependency lists and its map, after which hasDependencies
// answers 0 and addDependency asserts until reset. Entries that were in the list beforehand are
// not opened and keep theirs.
void TLookupObject::appendLookupSet(RWTPtrOrderedVector<TRepositObject>& list,
                                    std::unordered_set<const TRepositObject*>& listed) {
    // The starting entry counts as listed, so a cycle that leads back to it does not append it.
    listed.insert(this);
    // Each entry's reach is taken before its map is consumed; an entry met again is not walked.
    auto children = [](TLookupObject* entry) {
        std::vector<TLookupObject*> next;
        if (!entry->m_hasMap) return next;
        for (const DepList* deps : entry->orderedLists())
            for (size_t i = 0; i < deps->entries.size(); ++i)
                if (deps->folders[i] == entry->m_folder) next.push_back(deps->entries[i]);
        graphChanging();
        entry->m_dependencies.clear();
        entry->m_hasMap = false;
        return next;
    };
    loWalkPreorder(this, children, [&](TLookupObject* entry) {
        if (!listed.insert(entry).second) return false;
        list.append(entry);
        return true;
    });
}

// Withdraws this entry as a referrer from its dependents, and appends the reusable ones with a
// bound object that nobody refers to any longer. Its own dependency lists stay as they are.
// Instances are passed over, though what they bring into the collector is handled like the rest.
void TLookupObject::unlinkDependencies(RWTPtrOrderedVector<TLookupObject>& list) {
    TDepedencycollector collector;
    getDependents(&collector);
    std::unordered_set<const TLookupObject*> listed(list.begin(), list.end());
    for (size_t i = 0; i < collector.getNoChildren(); ++i) {
        auto* entry = dynamic_cast<TLookupObject*>(collector.getChildAt(i));
        if (entry == nullptr || entry->isOptionset(eLkupInstance)) continue;
        // removeReference comes first because it must run for each dependent, not just for those
        // that pass the other tests.
        if (entry->removeReference(this) == 0 && entry->isReusable() && entry->m_object != nullptr &&
            listed.insert(entry).second)
            list.append(entry);
    }
}

// Follows primary key links from the given entry, not from this one. If orders refers to customers
// and customers to regions, a transitive value of 1 lists customers and regions, and other values
// list customers alone. The return value is the list's total size.
size_t TLookupObject::findFKDependencies(TLookupObject* entry, RWTPtrOrderedVector<TRepositObject>& list,
                                         int transitive) {
    if (!QVASSERT(entry != nullptr)) return list.entries();
    std::unordered_set<const TRepositObject*> listed(list.begin(), list.end());
    auto children = [](TLookupObject* e) {
        const DepList* deps = e->m_hasMap ? e->findList(kLoDepPrimaryKey) : nullptr;
        return deps != nullptr ? deps->entries : std::vector<TLookupObject*>();
    };
    loWalkPreorder(entry, children, [&](TLookupObject* table) {
        // A table that is neither selected nor taken in as a dependent ends its path, so tables
        // reachable only through it are not listed either. The same holds for a reference-only
        // table.
        if (!table->isOptionset(eLkupSelected) && !table->isOptionset(eLkupDependent)) return false;
        if (table->isOptionset(eLkupReferenceOnly) || !listed.insert(table).second) return false;
        list.append(table);
        return transitive == 1;
    });
    return list.entries();
}

// The set keeps a referrer from counting twice, and the vector keeps the order of arrival that
// getNearestRefLocation needs. Both must be changed together.
void TLookupObject::addReference(TLookupObject* referrer) {
    if (!QVASSERT(referrer != nullptr)) return;
    if (m_referrerSet.insert(referrer).second) m_referrers.push_back(referrer);
}

// Returns how many referrers are left, whether or not this one was among them. A result of 0 can
// therefore also mean that there was none to begin with.
size_t TLookupObject::removeReference(TLookupObject* referrer) {
    if (m_referrerSet.erase(referrer) != 0)
        m_referrers.erase(std::find(m_referrers.begin(), m_referrers.end(), referrer));
    return m_referrers.size();
}

// Takes the referrer added last among those still linked; positions are not compared. 0 stands for
// no referrer.
uint32_t TLookupObject::getNearestRefLocation() const {
    return m_referrers.empty() ? 0 : m_referrers.back()->m_position;
}

// ---- binding and state ----

void TLookupObject::setObject(TRepositObject* object, int existing, int clearBuilt) {
    // A new object marks the entry as built and not existing. An object that was there already
    // marks it as existing, and the built mark goes only if clearBuilt asks for it. Binding null
    // with existing at 0 leaves the existing mark as it was.
    m_object = object;
    if (object != nullptr && existing == 0) {
        setOptions(eLkupBuilt);
        resetOptions(eLkupExisting);
        return;
    }
    if (clearBuilt != 0) resetOptions(eLkupBuilt);
    if (existing != 0) setOptions(eLkupExisting);
}

// True for entries chosen in their own right, which includes a freshly reset one. An entry marked
// as a dependent or as reference-only does not count, even if it is also selected.
int TLookupObject::isRequestedForImport() const {
    return isOptionset(eLkupSelected) && !isOptionset(eLkupDependent) && !isOptionset(eLkupReferenceOnly) ? 1
                                                                                                          : 0;
}

void TLookupObject::setReusable(int reusable) {
    if (reusable)
        setOptions(eLkupReusable);
    else
        resetOptions(eLkupReusable);
}

uint32_t TLookupObject::assignLookupId() {
    // fetch_sub returns the value before the subtraction, hence the second minus one: the first id
    // is kFirstLookupIdBase - 1, and later ones count down. Concurrent callers get different ids.
    m_objectId = g_nextLookupId.fetch_sub(1, std::memory_order_relaxed) - 1;
    return m_objectId;
}

// Meant for non-reusable entries, which get their parent record in constructUsing. Without that
// record this gives 0, as does the parent id, and the parent name is empty.
uint32_t TLookupObject::nruGetParentType() const {
    QVASSERT(!isReusable());
    return m_parentInfo ? m_parentInfo->m_parentType : 0;
}

QvUString TLookupObject::nruGetParentName() const {
    QVASSERT(!isReusable());
    return m_parentInfo ? m_parentInfo->m_parentName : QvUString();
}

uint32_t TLookupObject::nruGetParentIdInTarget() const {
    QVASSERT(!isReusable());
    return m_parentInfo ? m_parentInfo->m_parentIdInTarget : 0;
}

// ---- shortcut resolution ----

int TLookupObject::canCreateShortcut() const {
    // Asked of an original: a shortcut to it can stand on what the target already has if the
    // folder exists there, is shared, and holds an object of the same name, type and database
    // name.
    if (m_folder == nullptr || m_folder->getSubjectId() == 0 || !m_folder->isDestShared()) return 0;
    TImportFolderCache* cache = m_folder->getFolderCache();
    if (!QVASSERT(cache != nullptr)) return 0;
    return cache->getObjectID(m_name, m_objectType, m_dbdName, 0) != 0 ? 1 : 0;
}

QvUString TLookupObject::missingOriginalText(const TLookupObject& referenced) const {
    const TLookupFolder* folder = referenced.m_folder;
    const QvUString folderName = folder == nullptr                        ? QvUString()
                                 : !folder->getDestFolderName().isEmpty() ? folder->getDestFolderName()
                                                                          : folder->getName();
    // The first condition that fails picks the wording, in the order missing, not shared, object
    // not in it. Each text must keep exactly one %s, since the folder name is passed to whichever
    // is chosen. For a shortcut sc1 to ORDERS in an unshared folder F, the result ends in: ORDERS:
    // its folder "F" is not shared).
    const char16_t* where = folder == nullptr || folder->getSubjectId() == 0
                                ? u"its folder \"%s\" is not there"
                            : !folder->isDestShared() ? u"its folder \"%s\" is not shared"
                                                      : u"it is not in folder \"%s\"";
    QvUString place;
    place.sprint(where, folderName.c_str());
    QvUString text;
    text.sprint(u"%s (its original, %s %s: %s)", getDispName().c_str(),
                referenced.getObjectTypeName().c_str(), referenced.getDispName().c_str(), place.c_str());
    return text;
}

// Settles what becomes of a shortcut: it is kept, dropped for want of its original, or marked for
// conversion. The original must be the first entry under the shortcut kind and must have its
// folder. The result is 1 only when the original is missing and the shortcut was selected or a
// dependent; other outcomes give 0, and a caller that passes why gets the text of the loss there.
int TLookupObject::updateShortcutInfo(zostream* log, QvUString* why) {
    if (!isShortcut() || !hasDependencies()) return 0;
    TLookupObject* referenced = firstDependency(kLoDepShortcut);
    if (!QVASSERT(referenced != nullptr && referenced->m_folder != nullptr)) return 0;
    TLookupFolder* refFolder = referenced->m_folder;
    // The shortcut can stay if its original arrives with this import in a shared folder, or if the
    // target already has it in one.
    const bool keep =
        (referenced->isRequestedForImport() && refFolder->isDestShared()) || referenced->canCreateShortcut();

    TImportFolderCache* ownCache = m_folder != nullptr ? m_folder->getFolderCache() : nullptr;
    if (TImportFolderCache* refCache = refFolder->getFolderCache()) {
        uint32_t id = refCache->getObjectIdFromTargetCache(referenced->m_name, referenced->m_objectType,
                                                           referenced->m_dbdName);
        if (id != 0) {
            TRepositoryBase* own = ownCache != nullptr ? ownCache->getRepository() : nullptr;
            TRepositoryBase* global = own != nullptr ? own->getGlobalRepository() : nullptr;
            TRepositoryBase* refRepository = refCache->getRepository();
            // An id from the global repository is moved into a range of its own, so 5 becomes
            // 2147483652. The bound on id keeps one that is already in that range from being moved
            // again and wrapping around.
            if (global != nullptr && refRepository != nullptr &&
                global->getRepName() == refRepository->getRepName() && id < kLoGlobalIdOffset)
                id += kLoGlobalIdOffset;
            m_objectId = id;
        }
    }

    if (keep) {
        setOptions(eLkupKeepShortcut);
        // An original that is already in the target needs no entry once its last shortcut is
        // settled. The order matters: one requested for import keeps its referrers, and it leaves
        // its folder only when no referrer remains.
        if (!referenced->isRequestedForImport() && referenced->removeReference(this) == 0 &&
            refFolder->removeObject(referenced)) {
            referenced->resetOptions(eLkupSelected | eLkupDependent);
            refFolder->addToDeleteList(referenced);
        }
        return 0;
    }
    refFolder->decrementShortcutCount();
    resetOptions(eLkupKeepShortcut);
    // The shortcut will not be kept, so its record is turned to this entry's own repository and
    // folder, and the name of the referenced repository is emptied.
    if (m_shortcut && ownCache != nullptr) {
        m_shortcut->changeReposit(ownCache->getRepository());
        m_shortcut->m_refFolderId = ownCache->getSubjectId();
        m_shortcut->m_refRepositoryName.clear();
    }
    if (referenced->isOptionset(eLkupReferenceOnly)) {
        // Read before the selection is cleared on the next line, or a selected shortcut would be
        // reported as not wanted.
        const bool wanted = isOptionset(eLkupSelected) || isOptionset(eLkupDependent);
        resetOptions(eLkupSelected);
        referenced->resetOptions(eLkupDependent);
        if (!referenced->isRequestedForImport() && refFolder->removeObject(referenced))
            refFolder->addToDeleteList(referenced);
        // Still reads the original after it may have gone onto the delete list, so this depends on
        // that list not deleting an entry as soon as it is added.
        const QvUString text = missingOriginalText(*referenced);
        TXMLImpHelper::outputMsg(log, kLoMsgNoReferencedObject, text.c_str());
        if (why != nullptr) *why = text;
        return wanted ? 1 : 0;
    }
    if (isMapping() || isMapplet()) {
        setOptions(eLkupConvertShortcut);
        RWTPtrOrderedVector<TLookupObject> made(4);
        convertShortcutToObject(referenced, made);
    }
    return 0;
}

// Gives this entry its own copies, in its own folder, of the reusable entries that the original
// reaches. A work stack takes the place of recursion, so long chains do not exhaust the call
// stack.
void TLookupObject::convertShortcutToObject(TLookupObject* referenced,
                                            RWTPtrOrderedVector<TLookupObject>& list) {
    if (referenced == nullptr || !referenced->hasDependencies()) return;
    // The list's entries by what equality compares, so that each mirror is made once however
    // many paths reach its original.
    auto keyOf = [](const TLookupObject& e) {
        QvUString key = TLookupFolder::makeKey(e.m_elementName, e.m_name, e.m_dbdName);
        key.append(QvUString::format(u"|%u|%u|%d", e.m_objectType, e.m_objectSubType, e.isReusable()));
        return key;
    };
    std::unordered_map<QvUString, TLookupObject*> made;
    for (TLookupObject* e : list)
        if (e != nullptr && e->m_folder == m_folder) made.emplace(keyOf(*e), e);
    struct Work {
        TLookupObject* into;
        TLookupObject* from;
    };
    std::vector<Work> work{{this, referenced}};
    while (!work.empty()) {
        const Work w = work.back();
        work.pop_back();
        if (!w.from->hasDependencies()) continue;
        // The links are gathered first, so that adding dependencies below cannot disturb a list
        // while it is being iterated.
        std::vector<std::pair<uint32_t, TLookupObject*>> pending;
        for (const DepList* deps : w.from->orderedLists())
            for (TLookupObject* d : deps->entries)
                if (d->isReusable()) pending.emplace_back(deps->kind, d);
        for (const auto& [kind, d] : pending) {
            // The null is a placeholder that is filled before the entry is linked. A key met again
            // gets a link to the existing mirror but no new work, which also ends cycles: if T1
            // and T2 both reach S, S is mirrored once and linked under both.
            auto [it, isNew] = made.emplace(keyOf(*d), nullptr);
            if (isNew) {
                auto* mirror = new TLookupObject();
                // The copy leaves out type, subtype, repository and folder, so they are set here,
                // and the folder becomes that of the converting entry. It also takes over the
                // original's object id, which assignLookupId then replaces with a provisional one.
                mirror->shallowCopy(d);
                mirror->m_objectType = d->m_objectType;
                mirror->m_objectSubType = d->m_objectSubType;
                mirror->m_repository = d->m_repository;
                mirror->m_folder = m_folder;
                mirror->setOptions(eLkupConvertShortcut);
                mirror->assignLookupId();
                list.append(mirror);
                it->second = mirror;
                work.push_back({mirror, d});
            }
            w.into->addDependency(kind, it->second);
        }
    }
}

// ---- the object model ----

int TLookupObject::needObject() const {
    // Guards the calls that are passed on: without a bound object they assert and give 0 or null
    // instead of following a null pointer. setObject has to come before them.
    return QVASSERT(m_object != nullptr) ? 1 : 0;
}

void TLookupObject::setModified(int modified) {
    if (needObject()) m_object->setModified(modified);
}

uint32_t TLookupObject::getObjectType() const {
    QVASSERT(m_objectType != 0);
    return m_objectType;
}

// The bound object's id takes precedence. Until then this is the id from assignLookupId or the one
// that updateShortcutInfo found in the target.
uint32_t TLookupObject::getObjectId() const {
    return m_object != nullptr ? m_object->getObjectId() : m_objectId;
}

QvUString TLookupObject::getObjectTypeName() const {
    return m_typeName.isEmpty() ? TRepositObject::getObjectTypeName() : m_typeName;
}

// Puts the parent in front for entries that have one: a session s_load in the workflow wf1 shows
// as wf1\s_load.
QvUString TLookupObject::getDispName() const {
    if (!m_parentInfo) return m_name;
    QvUString name = m_parentInfo->m_parentName;
    name.append(u'\\');
    name.append(m_name);
    return name;
}

uint32_t TLookupObject::getSubjectId(int) const {
    if (!QVASSERT(m_folder != nullptr)) return 0;
    return m_folder->getSubjectId();
}

// Cleans up after a session's task instance has been read: non-reusable components whose object is
// reference-only are unlinked and handed over for deletion. Other elements and entries are left
// alone.
void TLookupObject::onPostCreate(int elementId, TImportContext*) {
    if (static_cast<uint32_t>(elementId) != kTaskInstanceElement || m_objectType != kLoSessionType ||
        !isOptionset(eLkupInstance))
        return;
    const DepList* instances = findList(kLoDepInstance);
    if (instances == nullptr) return;
    // A copy, because removeDependency below takes entries out of the very list this comes from.
    const std::vector<TLookupObject*> components = instances->entries;
    for (TLookupObject* component : components) {
        if (component->isReusable()) continue;
        TLookupObject* object = component->firstDependency(kLoDepObject);
        if (!QVASSERT(object != nullptr) || !object->isOptionset(eLkupReferenceOnly)) continue;
        component->removeDependency(kLoDepObject, object);
        removeDependency(kLoDepInstance, component);
        removeDependency(kLoDepObject, object);
        // Unlinked, they are reached from nowhere: their folder deletes them.
        if (m_folder != nullptr) {
            m_folder->addToDeleteList(component);
            // An object that the folder still finds as its own stays with the folder; only one
            // that it does not hold is handed over for deletion.
            if (m_folder->findObject(*object) != object) m_folder->addToDeleteList(object);
        }
    }
}

TRepositObject* TLookupObject::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    return needObject() ? m_object->createDeepCopy(flags, copyEngine) : nullptr;
}

int TLookupObject::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return needObject() ? m_object->copyObject(source, flags, copyEngine) : 0;
}

int TLookupObject::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!needObject()) return 0;
    // The replaced object keeps its own place in the repository whatever the replacement did.
    TRepositObject saved;
    // The qualified call copies the base class part and nothing of the derived type. The same part
    // is put back after the replacement, even a failed one, while the derived fields keep what
    // replaceObject gave them.
    saved.TRepositObject::bitwiseCopy(m_object);
    const int result = m_object->replaceObject(source, flags, copyEngine);
    m_object->TRepositObject::bitwiseCopy(&saved);
    return result ? 1 : 0;
}

void TLookupObject::changeReposit(TRepositoryBase* repository) {
    if (needObject()) m_object->changeReposit(repository);
}

int TLookupObject::countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) {
    return needObject() ? m_object->countIds(source, copyEngine, a, b, c) : 0;
}

// As with the other calls that return a number, 0 can be the object's own answer or mean that no
// object is bound.
int TLookupObject::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    return needObject() ? m_object->setIds(copyEngine, flags) : 0;
}

int TLookupObject::fixDependencies(TDeepCopy* copyEngine) {
    return needObject() ? m_object->fixDependencies(copyEngine) : 0;
}

void TLookupObject::changeStatus() {
    if (needObject()) m_object->changeStatus();
}

int TLookupObject::assignIds(TCacheManager* cacheManager) {
    return needObject() ? m_object->assignIds(cacheManager) : 0;
}

int TLookupObject::fixShortcut(TDeepCopy* copyEngine, int flag) {
    return needObject() ? m_object->fixShortcut(copyEngine, flag) : 0;
}
