/*
 * Builds, copies, edits and archives profiling rulesets with their reference lists, global profile
 * resources and the items of reply lists. Each class writes its base part first and then its own
 * field table, and reads back in that order through the same table. A ruleset owns two lists of
 * references; adding gives a reference its place as index, deleting renumbers those behind, and
 * copying makes new entries. New ids come from one helper that needs the object's repository,
 * which reading takes from the archive's context when there is one.
 */
#include "reposit/dbtypes/tprof.h"

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TProfilingRuleset, TRepositObject, CLASSID_TProfilingRuleset)
QV_IMPLEMENT_SERIAL(TProfilingSourceRef, TObject, CLASSID_TProfilingSourceRef)
QV_IMPLEMENT_SERIAL(TProfilingResourceRef, TObject, CLASSID_TProfilingResourceRef)
QV_IMPLEMENT_SERIAL(TGlobalProfResource, TRepSecuredObject, CLASSID_TGlobalProfResource)
QV_IMPLEMENT_SERIAL(TProfileListElmtObject, TGenericObject, CLASSID_TProfileListElmtObject)
QV_IMPLEMENT_SERIAL(TProfGlobalResListElmtObject, TGenericObject, CLASSID_TProfGlobalResListElmtObject)

namespace {

// updatePermissions picks between these two texts by the repository's answer; each is used as a
// format that receives the resource's name.
constexpr int kTprofMsgPermissionsStored = 51419;
constexpr int kTprofMsgPermissionsNotStored = 51420;
const char kRulesetSequence[] = "PROFRSSEQ";
const char kResourceSequence[] = "PROFRESSEQ";

// One id of the named sequence for an object that has none: through the cache manager when one is
// given, else the object's repository. 0 with id set, or -1 with id left as it was.
[[nodiscard]] int tprofDrawId(TRepositoryBase* repository, TCacheManager* cacheManager, const char* sequence,
                              uint32_t& id) {
    // Checked before the id is looked at, so a missing repository is reported even for an object
    // that needs no new id.
    QVASSERT(repository != nullptr);
    // An object keeps the id it has, so a second assignIds call draws nothing and still gives 0.
    if (id != 0) return 0;
    return drawSequence(cacheManager, repository, sequence, 1, id);
}

// A ruleset's reference list: written only when the list exists; reading appends what it reads
// to the list (made when missing), so that a ruleset read twice holds both readings.
template <class E, RWTPtrOrderedVector<E>* TProfilingRuleset::*M>
struct ReferenceListOps {
    // The list must exist here, since it is used without a check; isEmpty together with
    // qvIfNotEmpty in the field table keeps a null list away. A list with no entries is not empty
    // in that sense and is written as an array of 0.
    static void write(QvArchive& ar, const TProfilingRuleset& obj, short tag) {
        const RWTPtrOrderedVector<E>* list = obj.*M;
        // The count is announced before the elements, so the loop below must write one element for
        // every entry, null ones included.
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list->entries()));
        for (const E* e : *list) ar.writeArrayElement(e);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, TProfilingRuleset& obj) {
        // The archive never reports more elements than its bytes can hold.
        const unsigned int count = ar.readArrayCount();
        // A reference to the member pointer, so that a list made on the next line becomes the
        // ruleset's own.
        RWTPtrOrderedVector<E>*& list = obj.*M;
        if (!list) list = new RWTPtrOrderedVector<E>(count);
        // A failure ends the loop early; the entries read before it stay in the list and are freed
        // with the ruleset.
        for (unsigned int i = 0; i < count && !ar.isFailed(); ++i) {
            // Another class fails the read inside the archive; a null entry is only reported.
            E* e = ar.readOwnedObject<E>(E::staticRuntimeClass());
            // The list takes ownership of the entry. A null one is left out, so the list can grow
            // by fewer than count entries.
            if (e)
                list->append(e);
            else
                QVASSERT(ar.isFailed());
        }
    }
    static bool isEmpty(const TProfilingRuleset& obj) { return obj.*M == nullptr; }
};

// Removes and deletes the entry at index and gives those behind it their new places.
template <class E>
void deleteReference(RWTPtrOrderedVector<E>* list, uint32_t index, void (E::*setIndex)(uint32_t)) {
    // QVASSERT gives back its condition, so a missing list or an index past the end is reported
    // and then ends the call. With 3 entries, index 3 is already refused.
    if (!QVASSERT(list != nullptr && index < list->entries())) return;
    E* removed = list->removeAt(index);
    QVASSERT(removed != nullptr);
    delete removed;
    // Starts at index itself because the follower has moved into the gap. Deleting index 1 from
    // places 0, 1, 2 leaves the old third entry at place 1, and its stored index changes from 2 to
    // 1.
    for (size_t i = index; i < list->entries(); ++i)
        if (E* e = (*list)[i]) (e->*setIndex)(static_cast<uint32_t>(i));
}

// Makes a list of new entries that the caller owns. Indices are copied as they stand, not counted
// afresh.
template <class E>
RWTPtrOrderedVector<E>* copyReferences(const RWTPtrOrderedVector<E>* source) {
    // A missing list stays missing rather than becoming an empty one, because the archive writes
    // the two differently.
    if (!source) return nullptr;
    // Room for at least 64 entries: a source of 10 gets 64, a source of 100 gets 100.
    auto* copy = new RWTPtrOrderedVector<E>(source->entries() > 64 ? source->entries() : 64);
    for (const E* e : *source)
        if (e) copy->append(new E(*e));
    return copy;
}

}  // namespace

// ---- TProfilingSourceRef ----

// The source type is a 32-bit enumeration carried as an unsigned field.
const QvFieldOps<TProfilingSourceRef> TProfilingSourceRef::s_sourceTypeOps = {
    [](QvArchive& ar, const TProfilingSourceRef& ref, short tag) {
        // Going through the signed type and back keeps the bits: a source type of -1 is written as
        // 4294967295 and read back as -1.
        ar.writeUInt(tag, static_cast<uint32_t>(static_cast<int32_t>(ref.m_sourceType)));
    },
    [](QvArchive& ar, TProfilingSourceRef& ref) {
        ref.m_sourceType = static_cast<eProfilingSourceType>(static_cast<int32_t>(ar.readUInt()));
    },
    [](const TProfilingSourceRef&) { return false; },
};

// Tag 3 goes through the operations above because its member is an enumeration; the others are
// plain 32-bit numbers.
const QvField<TProfilingSourceRef> TProfilingSourceRef::s_fields[] = {
    {1, &TProfilingSourceRef::m_rulesetId},
    {2, &TProfilingSourceRef::m_sourceIndex},
    {3, &TProfilingSourceRef::s_sourceTypeOps},
    {4, &TProfilingSourceRef::m_sourceId},
};

TProfilingSourceRef::~TProfilingSourceRef() = default;

void TProfilingSourceRef::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TProfilingSourceRef::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

int TProfilingSourceRef::operator==(const TProfilingSourceRef& other) const {
    return m_rulesetId == other.m_rulesetId && m_sourceIndex == other.m_sourceIndex &&
           m_sourceType == other.m_sourceType && m_sourceId == other.m_sourceId;
}

// The index decides last, so references to one source sort by place. Within a ruleset, type 1 with
// id 9 comes before type 2 with id 3. Neither of two references is less exactly when operator==
// calls them equal.
int TProfilingSourceRef::operator<(const TProfilingSourceRef& other) const {
    if (m_rulesetId != other.m_rulesetId) return m_rulesetId < other.m_rulesetId;
    if (m_sourceType != other.m_sourceType)
        return static_cast<int32_t>(m_sourceType) < static_cast<int32_t>(other.m_sourceType);
    if (m_sourceId != other.m_sourceId) return m_sourceId < other.m_sourceId;
    return m_sourceIndex < other.m_sourceIndex;
}

// ---- TProfilingResourceRef ----

const QvField<TProfilingResourceRef> TProfilingResourceRef::s_fields[] = {
    {1, &TProfilingResourceRef::m_rulesetId},
    {2, &TProfilingResourceRef::m_resourceIndex},
    {3, &TProfilingResourceRef::m_resourceId},
};

TProfilingResourceRef::~TProfilingResourceRef() = default;

void TProfilingResourceRef::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TProfilingResourceRef::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// The same resource at places 0 and 3 of one ruleset counts as equal. operator< leaves the index
// out too, so that both agree.
int TProfilingResourceRef::operator==(const TProfilingResourceRef& other) const {
    return m_rulesetId == other.m_rulesetId && m_resourceId == other.m_resourceId;
}

int TProfilingResourceRef::operator<(const TProfilingResourceRef& other) const {
    if (m_rulesetId != other.m_rulesetId) return m_rulesetId < other.m_rulesetId;
    return m_resourceId < other.m_resourceId;
}

// ---- TProfilingRuleset ----

const QvFieldOps<TProfilingRuleset> TProfilingRuleset::s_sourceListOps = {
    &ReferenceListOps<TProfilingSourceRef, &TProfilingRuleset::m_sources>::write,
    &ReferenceListOps<TProfilingSourceRef, &TProfilingRuleset::m_sources>::read,
    &ReferenceListOps<TProfilingSourceRef, &TProfilingRuleset::m_sources>::isEmpty,
};
const QvFieldOps<TProfilingRuleset> TProfilingRuleset::s_resourceListOps = {
    &ReferenceListOps<TProfilingResourceRef, &TProfilingRuleset::m_resources>::write,
    &ReferenceListOps<TProfilingResourceRef, &TProfilingRuleset::m_resources>::read,
    &ReferenceListOps<TProfilingResourceRef, &TProfilingRuleset::m_resources>::isEmpty,
};

// The table does not run in tag order: 8 to 10 stand before the two lists, 6 and 7. What ties a
// value to its member is the tag, so a tag must keep its member if existing archives are to be
// read.
const QvField<TProfilingRuleset> TProfilingRuleset::s_fields[] = {
    {1, &TProfilingRuleset::m_rulesetId},
    {2, &TProfilingRuleset::m_rulesetName},
    {3, &TProfilingRuleset::m_subjectId},
    {4, &TProfilingRuleset::m_mappingId},
    {5, &TProfilingRuleset::m_lastSaved},
    {8, &TProfilingRuleset::m_createInfo, qvAsUInt},
    {9, &TProfilingRuleset::m_summaryInt},
    {10, &TProfilingRuleset::m_summaryString},
    {6, &TProfilingRuleset::s_sourceListOps, qvIfNotEmpty},
    {7, &TProfilingRuleset::s_resourceListOps, qvIfNotEmpty},
};

// Both lists exist from the start with no entries, so that adding and reading can append at once.
TProfilingRuleset::TProfilingRuleset()
    : m_sources(new RWTPtrOrderedVector<TProfilingSourceRef>(kListCapacity)),
      m_resources(new RWTPtrOrderedVector<TProfilingResourceRef>(kListCapacity)) {
    m_curObjVersion = 1;
}

// Delegates first, so the lists are there to fill, and the destructor frees them if the body
// throws. The create info is not among the arguments and stays 0.
TProfilingRuleset::TProfilingRuleset(uint32_t rulesetId, const QvUString& name, uint32_t subjectId,
                                     uint32_t mappingId, const QvUString& lastSaved, uint32_t summaryInt,
                                     const QvUString& summaryString,
                                     const RWTPtrOrderedVector<TProfilingSourceRef>* sources,
                                     const RWTPtrOrderedVector<TProfilingResourceRef>* resources)
    : TProfilingRuleset() {
    m_rulesetId = rulesetId;
    m_rulesetName = name;
    m_subjectId = subjectId;
    m_mappingId = mappingId;
    m_lastSaved = lastSaved;
    m_summaryInt = summaryInt;
    m_summaryString = summaryString;
    if (sources) {
        uint32_t index = 0;
        for (const TProfilingSourceRef* ref : *sources) {
            // A null entry is reported and skipped without using up an index: from A, null, B the
            // ruleset gets A at 0 and B at 1.
            if (!QVASSERT(ref != nullptr)) continue;
            // Only the type and source id are taken over; the ruleset id and index are this
            // ruleset's own, whatever the given reference held.
            m_sources->append(
                new TProfilingSourceRef(rulesetId, index++, ref->getSourceType(), ref->getSourceId()));
        }
    }
    if (resources) {
        uint32_t index = 0;
        for (const TProfilingResourceRef* ref : *resources) {
            if (!QVASSERT(ref != nullptr)) continue;
            m_resources->append(new TProfilingResourceRef(rulesetId, index++, ref->getResourceId()));
        }
    }
}

// The list pointers start as null through their initializers, so the shared copy routine finds
// nothing to destroy here.
TProfilingRuleset::TProfilingRuleset(const TProfilingRuleset& other) : TRepositObject(other) {
    copyRulesetMembers(other);
}

TProfilingRuleset& TProfilingRuleset::operator=(const TProfilingRuleset& other) {
    if (this != &other) {
        TRepositObject::operator=(other);
        copyRulesetMembers(other);
    }
    return *this;
}

void TProfilingRuleset::copyRulesetMembers(const TProfilingRuleset& other) {
    m_rulesetId = other.m_rulesetId;
    m_rulesetName = other.m_rulesetName;
    m_subjectId = other.m_subjectId;
    m_mappingId = other.m_mappingId;
    m_createInfo = other.m_createInfo;
    m_lastSaved = other.m_lastSaved;
    m_summaryInt = other.m_summaryInt;
    m_summaryString = other.m_summaryString;
    // Both copies are made before the old lists go. If an allocation throws, this object still
    // owns its former lists, though its plain members are already the other's.
    auto* sources = copyReferences(other.m_sources);
    auto* resources = copyReferences(other.m_resources);
    destroyLists();
    m_sources = sources;
    m_resources = resources;
}

// The entries must be deleted before the vectors, which hold only pointers. Nulling the members
// afterwards makes a second call harmless.
void TProfilingRuleset::destroyLists() {
    if (m_sources) m_sources->clearAndDestroy();
    if (m_resources) m_resources->clearAndDestroy();
    delete m_sources;
    delete m_resources;
    m_sources = nullptr;
    m_resources = nullptr;
}

TProfilingRuleset::~TProfilingRuleset() {
    destroyLists();
}

void TProfilingRuleset::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TProfilingRuleset::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // Gives the object the repository that assignIds needs later. Without a context the member is
    // left as it was.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// Only builds the text and runs nothing; the user id is not used. An id of 3000000000 would print
// as -1294967296.
int TProfilingRuleset::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    // Only the identity's number goes into the text; the stored column holds it as signed.
    query.sprint(u"SELECT LAST_SAVED FROM  OPB_PROF_RULESET WHERE RULESET_ID = %d ",
                 static_cast<int>(id.objectId));
    return 0;
}

// Despite the name this is the class's assignment, so the references are duplicated and not
// shared.
void TProfilingRuleset::bitwiseCopy(const TRepositObject* source) {
    // The null test stands first because IsKindOf is called on the source. Another class, or this
    // object itself, is reported and changes nothing.
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TProfilingRuleset)) &&
                  source != this))
        return;
    const auto* other = dynamic_cast<const TProfilingRuleset*>(source);
    if (!QVASSERT(other != nullptr)) return;
    *this = *other;
}

int TProfilingRuleset::assignIds(TCacheManager* cacheManager) {
    return tprofDrawId(m_repository, cacheManager, kRulesetSequence, m_rulesetId);
}

// Only the ids count: two rulesets that have no id yet, both 0, are equal whatever they hold.
int TProfilingRuleset::operator==(const TProfilingRuleset& other) const {
    return m_rulesetId == other.m_rulesetId;
}

int TProfilingRuleset::operator<(const TProfilingRuleset& other) const {
    return m_rulesetId < other.m_rulesetId;
}

// The reference takes the ruleset's id as it is at this call.
uint32_t TProfilingRuleset::addSource(TProfilingSourceRef::eProfilingSourceType sourceType,
                                      uint32_t sourceId) {
    // A missing list is reported and then replaced, so the append below has a list in either case.
    if (!QVASSERT(m_sources != nullptr))
        m_sources = new RWTPtrOrderedVector<TProfilingSourceRef>(kListCapacity);
    // The count before the append is the new place: with 3 sources present, the new one gets and
    // returns 3.
    const auto index = static_cast<uint32_t>(m_sources->entries());
    m_sources->append(new TProfilingSourceRef(m_rulesetId, index, sourceType, sourceId));
    return index;
}

// Indices that addSource returned earlier for later entries drop by one here, so a caller must not
// keep using them.
void TProfilingRuleset::deleteSource(uint32_t index) {
    deleteReference(m_sources, index, &TProfilingSourceRef::setSourceIndex);
}

// Works as addSource does, on the resource list, whose indices are counted separately. A resource
// already listed is added again.
uint32_t TProfilingRuleset::addResource(uint32_t resourceId) {
    if (!QVASSERT(m_resources != nullptr))
        m_resources = new RWTPtrOrderedVector<TProfilingResourceRef>(kListCapacity);
    const auto index = static_cast<uint32_t>(m_resources->entries());
    m_resources->append(new TProfilingResourceRef(m_rulesetId, index, resourceId));
    return index;
}

void TProfilingRuleset::deleteResource(uint32_t index) {
    deleteReference(m_resources, index, &TProfilingResourceRef::setResourceIndex);
}

// ---- TGlobalProfResource ----

const QvField<TGlobalProfResource> TGlobalProfResource::s_fields[] = {
    {1, &TGlobalProfResource::m_resourceId},   {2, &TGlobalProfResource::m_resourceName},
    {3, &TGlobalProfResource::m_resourceType}, {4, &TGlobalProfResource::m_resourceSubtype},
    {6, &TGlobalProfResource::m_lastSaved},    {5, &TGlobalProfResource::m_createInfo},
    {7, &TGlobalProfResource::m_summaryInt},   {8, &TGlobalProfResource::m_summaryString},
};

TGlobalProfResource::TGlobalProfResource() {
    m_curObjVersion = 1;
}

// The create info has no argument and stays 0; reading an archive or copying another resource can
// fill it.
TGlobalProfResource::TGlobalProfResource(uint32_t resourceId, const QvUString& name, uint32_t resourceType,
                                         uint32_t resourceSubtype, const QvUString& lastSaved,
                                         uint32_t summaryInt, const QvUString& summaryString)
    : m_resourceId(resourceId),
      m_resourceName(name),
      m_resourceType(resourceType),
      m_resourceSubtype(resourceSubtype),
      m_lastSaved(lastSaved),
      m_summaryInt(summaryInt),
      m_summaryString(summaryString) {
    m_curObjVersion = 1;
}

TGlobalProfResource::~TGlobalProfResource() = default;

void TGlobalProfResource::serialize(QvArchive& ar) const {
    TRepSecuredObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TGlobalProfResource::deserialize(QvArchive& ar, TObject*) {
    TRepSecuredObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // Both assignIds and updatePermissions depend on this repository.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

QvUString TGlobalProfResource::getObjectTypeName(uint32_t resourceType) {
    return resourceType == kProfileDomain ? QvUString(u"Profile Domain")
                                          : QvUString(u"Global Profile Resource");
}

// Takes the same checks as the ruleset's copy, but the class's own members are plain values, so
// the default assignment is enough.
void TGlobalProfResource::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TGlobalProfResource)) &&
                  source != this))
        return;
    const auto* other = dynamic_cast<const TGlobalProfResource*>(source);
    if (!QVASSERT(other != nullptr)) return;
    *this = *other;
}

int TGlobalProfResource::assignIds(TCacheManager* cacheManager) {
    return tprofDrawId(m_repository, cacheManager, kResourceSequence, m_resourceId);
}

int TGlobalProfResource::updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) {
    // Without a repository the call ends with -1 before anything is logged.
    if (!QVASSERT(m_repository != nullptr)) return -1;
    const int result = m_repository->updateObjectPermissions(m_repository->getUser(), this, permissions);
    if (log) {
        // Any answer but 0 selects the text for permissions not stored. The format is kept in a
        // local so that its characters outlive the call that uses them.
        const QvUString format =
            qvGetMsg(result == 0 ? kTprofMsgPermissionsStored : kTprofMsgPermissionsNotStored);
        *log << QvUString::format(format.c_str(), m_resourceName.c_str());
    }
    return result;
}

// Name, type and subtype do not count, so an edited copy still equals the resource it came from.
int TGlobalProfResource::operator==(const TGlobalProfResource& other) const {
    return m_resourceId == other.m_resourceId;
}

int TGlobalProfResource::operator<(const TGlobalProfResource& other) const {
    return m_resourceId < other.m_resourceId;
}

// ---- list elements ----

const QvField<TProfileListElmtObject> TProfileListElmtObject::s_fields[] = {
    {1, &TProfileListElmtObject::m_extraNumber},
    {2, &TProfileListElmtObject::m_extraText},
};

TProfileListElmtObject::~TProfileListElmtObject() = default;

// The generic part comes first, then the two extra members; deserialize must keep this order.
void TProfileListElmtObject::serialize(QvArchive& ar) const {
    TGenericObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TProfileListElmtObject::deserialize(QvArchive& ar, TObject*) {
    TGenericObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

const QvField<TProfGlobalResListElmtObject> TProfGlobalResListElmtObject::s_fields[] = {
    {1, &TProfGlobalResListElmtObject::m_extraNumber},
    {2, &TProfGlobalResListElmtObject::m_extraText},
};

TProfGlobalResListElmtObject::~TProfGlobalResListElmtObject() = default;

// Has the same shape as the ruleset item but its own field table and class id, so a field added to
// one does not reach the other.
void TProfGlobalResListElmtObject::serialize(QvArchive& ar) const {
    TGenericObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TProfGlobalResListElmtObject::deserialize(QvArchive& ar, TObject*) {
    TGenericObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
