/*
 * Carries a mapping's SAP program flow rows between the repository and the flows held by its ERP
 * source qualifiers, and keeps the functions and structures those rows use. A fetch gathers five
 * kinds of rows in a TSAPFlowRows, binds their functions, then hands them to the qualifiers or
 * parks them in the serializable pending lists until moveInfoToERPDSQLevel runs. A save borrows
 * the rows back from the qualifiers. In a copy, countIds must run before setIds or fixIds, because
 * it marks what is new and pairs old ids with new ones. Lists hold plain pointers, so each step
 * passes ownership on, frees the rows or drops borrowed pointers.
 */
#include "reposit/dimensional_erp/tsapinfo.h"

#include "reposit/dimensional_erp/tsapfields.h"
#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/dimensional_erp/tsapfunc.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TRepSAPInfo, TRepositObject, CLASSID_TRepSAPInfo)

namespace {

// Starting capacity only; the vectors grow when more rows are appended.
constexpr size_t kTsapinfoListCapacity = 64;

// Moves fetched rows into out. Every row is new and ends in out or freed; a row of another class
// fails the fetch.
template <class E>
[[nodiscard]] int takeRows(int status, RWTPtrOrderedVector<TObject>& rows, RWTPtrOrderedVector<E>& out) {
    // The result is sticky: once it is -1, the remaining rows are freed even if their class is
    // right. With rows A, X (wrong class) and B, A ends in out, X and B are deleted and -1 is
    // returned. The caller must therefore still free what out received, which fetchRows' callers
    // do with destroyAll.
    int result = status == 0 ? 0 : -1;
    for (TObject* row : rows) {
        E* typed = dynamic_cast<E*>(row);
        // The cast proves the C++ type and IsKindOf checks the runtime class as well. A null row
        // fails the cast and so fails the fetch too.
        if (result == 0 && typed && typed->IsKindOf(E::staticRuntimeClass())) {
            out.append(typed);
            continue;
        }
        result = -1;
        delete row;
    }
    // By now each pointer is either owned by out or deleted, so the list is only emptied, never
    // destroyed.
    rows.clear();
    return result;
}

// The fetches of the kinds after function instances share one form.
template <class E>
[[nodiscard]] int fetchPart(TRepositoryBase* repository,
                            int (TRepositoryBase::*fetch)(unsigned, unsigned, unsigned,
                                                          RWTPtrOrderedVector<TObject>&, int),
                            uint32_t folderId, uint32_t mappingId, uint32_t version,
                            RWTPtrOrderedVector<E>& out) {
    if (!QVASSERT(repository != nullptr)) return -1;
    // The repository fills a list of base objects, so the rows are collected here first and reach
    // the typed list only through the class check in takeRows.
    RWTPtrOrderedVector<TObject> rows(kTsapinfoListCapacity);
    return takeRows((repository->*fetch)(folderId, mappingId, version, rows, 0), rows, out);
}

// A save borrows the rows as plain objects.
template <class E>
[[nodiscard]] int saveRows(const RWTPtrOrderedVector<E>& rows,
                           int (TRepositoryBase::*save)(RWTPtrOrderedVector<TObject>&, unsigned, unsigned,
                                                        unsigned),
                           TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                           uint32_t version) {
    // An empty list is still passed to the save operation, with no rows in it. Rows marked as
    // deleted are not filtered out here, unlike in insertSAPFunctionInstances.
    RWTPtrOrderedVector<TObject> objects(rows.entries() + 1);
    for (E* row : rows) objects.append(row);
    const int status = (repository->*save)(objects, folderId, mappingId, version);
    // Drops the borrowed pointers without deleting them; the rows still belong to whoever filled
    // the typed list.
    objects.clear();
    return status == 0 ? 0 : -1;
}

}  // namespace

// The host operations that carry each kind, in the order the repository interface lists them:
// function instances first, then variables, output ports, code blocks and flow steps.
namespace sapflowrows {

// Does not go through fetchPart because fetchSAPProgramFlow takes four trailing arguments where
// the other fetches take one, so its member pointer has a different type.
[[nodiscard]] int fetchFunctionInstances(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                         uint32_t version,
                                         RWTPtrOrderedVector<TRepSAPFunctionInstance>& out) {
    if (!QVASSERT(repository != nullptr)) return -1;
    RWTPtrOrderedVector<TObject> rows(kTsapinfoListCapacity);
    return takeRows(repository->fetchSAPProgramFlow(folderId, mappingId, version, rows, 0, 0, 0, 0), rows,
                    out);
}

// The fetch operations are numbered one ahead of the save operations: variables come from part 2
// but are saved through saveSAPProgramFlow, and output ports come from part 3 but are saved
// through part 2. Keep this shift in mind when pairing a fetch with its save.
[[nodiscard]] int fetchVariables(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                 uint32_t version, RWTPtrOrderedVector<TRepSAPVariable>& out) {
    return fetchPart(repository, &TRepositoryBase::fetchSAPInfoPart2, folderId, mappingId, version, out);
}

[[nodiscard]] int fetchOutputPorts(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                   uint32_t version, RWTPtrOrderedVector<TRepSAPOutputPort>& out) {
    return fetchPart(repository, &TRepositoryBase::fetchSAPInfoPart3, folderId, mappingId, version, out);
}

[[nodiscard]] int fetchCodeBlocks(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                  uint32_t version, RWTPtrOrderedVector<TRepSAPCodeBlock>& out) {
    return fetchPart(repository, &TRepositoryBase::fetchSAPInfoPart4, folderId, mappingId, version, out);
}

[[nodiscard]] int fetchFlowObjects(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                   uint32_t version, RWTPtrOrderedVector<TRepSAPProgramFlowObject>& out) {
    return fetchPart(repository, &TRepositoryBase::fetchSAPInfoPart5, folderId, mappingId, version, out);
}

// Function instances have no counterpart among these save functions; TRepSAPInfo::save sends them
// through insertSAPFunctionInstances instead.
[[nodiscard]] int saveVariables(TRepositoryBase* repository, RWTPtrOrderedVector<TRepSAPVariable>& rows,
                                uint32_t folderId, uint32_t mappingId, uint32_t version) {
    if (!QVASSERT(repository != nullptr)) return -1;
    return saveRows(rows, &TRepositoryBase::saveSAPProgramFlow, repository, folderId, mappingId, version);
}

[[nodiscard]] int saveOutputPorts(TRepositoryBase* repository, RWTPtrOrderedVector<TRepSAPOutputPort>& rows,
                                  uint32_t folderId, uint32_t mappingId, uint32_t version) {
    if (!QVASSERT(repository != nullptr)) return -1;
    return saveRows(rows, &TRepositoryBase::saveSAPInfoPart2, repository, folderId, mappingId, version);
}

[[nodiscard]] int saveCodeBlocks(TRepositoryBase* repository, RWTPtrOrderedVector<TRepSAPCodeBlock>& rows,
                                 uint32_t folderId, uint32_t mappingId, uint32_t version) {
    if (!QVASSERT(repository != nullptr)) return -1;
    return saveRows(rows, &TRepositoryBase::saveSAPInfoPart3, repository, folderId, mappingId, version);
}

[[nodiscard]] int saveFlowObjects(TRepositoryBase* repository,
                                  RWTPtrOrderedVector<TRepSAPProgramFlowObject>& rows, uint32_t folderId,
                                  uint32_t mappingId, uint32_t version) {
    if (!QVASSERT(repository != nullptr)) return -1;
    return saveRows(rows, &TRepositoryBase::saveSAPInfoPart4, repository, folderId, mappingId, version);
}

}  // namespace sapflowrows

// ---- rows ----

TSAPFlowRows::TSAPFlowRows()
    : functionInstances(kTsapinfoListCapacity),
      codeBlocks(kTsapinfoListCapacity),
      variables(kTsapinfoListCapacity),
      outputPorts(kTsapinfoListCapacity),
      flowObjects(kTsapinfoListCapacity) {}

// For rows that nobody else owns yet, as after a failed fetch. Calling it on rows borrowed from
// the flows would delete objects the flows still hold.
void TSAPFlowRows::destroyAll() {
    // Steps first: they refer to function instances and code blocks.
    flowObjects.clearAndDestroy();
    functionInstances.clearAndDestroy();
    codeBlocks.clearAndDestroy();
    variables.clearAndDestroy();
    outputPorts.clearAndDestroy();
}

// Forgets the rows without freeing them. Use it once the flows own the rows or when the rows were
// only borrowed; on rows still owned here it would leak them.
void TSAPFlowRows::clearAll() {
    flowObjects.clear();
    functionInstances.clear();
    codeBlocks.clear();
    variables.clear();
    outputPorts.clear();
}

// ---- the info ----

namespace {

// Tag 3: the owning mapping, referred to; the object that holds the info claims it.
void tsapinfoWriteMapping(QvArchive& ar, const TRepSAPInfo& info, short tag) {
    ar.writeObject(tag, info.getMapping());
}
void tsapinfoReadMapping(QvArchive& ar, TRepSAPInfo& info) {
    // The archive may hand back an object of any class, so the type is checked before the mapping
    // is set.
    TObject* object = ar.readSharedObject(nullptr);
    // A null leaves the information without its mapping, as when the tag is absent.
    if (!object) return;
    auto* mapping = dynamic_cast<TLoaderMapping*>(object);
    if (!mapping) {
        // Another kind: whatever is left of the value is passed over and the read fails.
        while (!ar.isFailed())
            if (ar.skipField() != 0) break;
        return;
    }
    info.setMapping(mapping);
}
// Together with qvIfNotEmpty in the field table this leaves tag 3 out of the stream when there is
// no mapping.
bool mappingAbsent(const TRepSAPInfo& info) {
    return info.getMapping() == nullptr;
}
constexpr QvFieldOps<TRepSAPInfo> kTsapinfoMappingOps{&tsapinfoWriteMapping, &tsapinfoReadMapping,
                                                      &mappingAbsent};

template <class E>
void tsapinfoDeleteList(RWTPtrOrderedVector<E>*& list) {
    // A null list is accepted and the caller's pointer is reset to null, so deleting twice is
    // harmless, and the null later tells moveInfoToERPDSQLevel that nothing is parked.
    if (!list) return;
    list->clearAndDestroy();
    delete list;
    list = nullptr;
}

template <class E>
void tsapinfoReplaceWithCopies(const RWTPtrOrderedVector<E>& from, RWTPtrOrderedVector<E>& to) {
    // The target is emptied first, so from and to must be different lists, or the source would be
    // destroyed before it is copied. Null entries are skipped, so the copy can be shorter than the
    // source.
    to.clearAndDestroy();
    for (const E* e : from) {
        if (!e) continue;
        auto* copied = new E;
        e->copy(copied);
        to.append(copied);
    }
}

// Gives each binding the definition of the same name, when the function has one.
template <class B, class Find>
void bindDefinitions(RWTPtrOrderedVector<B>& bindings, Find find) {
    // A binding whose name the function does not define keeps the parameter pointer it had.
    for (B* b : bindings)
        if (b)
            if (auto* definition = find(b->m_name)) b->setParameter(definition);
}

// Each list is matched only against parameters of its own direction, so an import binding never
// picks up an export parameter of the same name. Table parameters have their own lookup.
void bindAll(TRepSAPFunctionInstance& instance, TRepSAPFunction& function) {
    bindDefinitions(instance.m_importParams,
                    [&](const QvUString& n) { return function.getParameter(n, SAP_PARAM_IMPORT); });
    bindDefinitions(instance.m_exportParams,
                    [&](const QvUString& n) { return function.getParameter(n, SAP_PARAM_EXPORT); });
    bindDefinitions(instance.m_changingParams,
                    [&](const QvUString& n) { return function.getParameter(n, SAP_PARAM_CHANGING); });
    bindDefinitions(instance.m_tableParams,
                    [&](const QvUString& n) { return function.getTableParameter(n); });
}

// Calls fn on every program flow of the mapping's ERP source qualifiers.
template <class Fn>
void forEachFlow(TLoaderMapping* mapping, Fn fn) {
    // The mapping must not be null; callers check it first. Instances of other classes or widget
    // types, and qualifiers without a flow, are passed over.
    for (TWidgetInstance* instance : mapping->m_widgetInstances) {
        auto* dsq = dynamic_cast<TERPDSQInstance*>(instance);
        if (dsq && dsq->getObjectType() == kERPDSQWidgetType && dsq->getProgramFlowInfo())
            fn(*dsq->getProgramFlowInfo());
    }
}

}  // namespace

// The numbers are the tags that identify the fields in the stream, so changing one breaks the
// reading of data already written. Tag 1 is not used. The pending lists are included, so rows
// parked by fetchInfoOnly can travel with the object and be placed after loading.
const QvField<TRepSAPInfo> TRepSAPInfo::s_fields[] = {
    {0, &TRepSAPInfo::m_folderId},
    {2, &TRepSAPInfo::m_mappingId},
    {3, &kTsapinfoMappingOps, qvIfNotEmpty},
    {4, &TRepSAPInfo::m_reserved},
    sapfields::appendList<&TRepSAPInfo::m_structures>(5),
    sapfields::appendList<&TRepSAPInfo::m_functions>(6),
    qvField<&TRepSAPInfo::m_pendingFunctionInstances>(7),
    qvField<&TRepSAPInfo::m_pendingCodeBlocks>(8),
    qvField<&TRepSAPInfo::m_pendingVariables>(9),
    qvField<&TRepSAPInfo::m_pendingOutputPorts>(10),
    qvField<&TRepSAPInfo::m_pendingFlowObjects>(11),
};

TRepSAPInfo::TRepSAPInfo() : m_structures(kTsapinfoListCapacity), m_functions(kTsapinfoListCapacity) {}

// The ids are a snapshot taken at construction. If the mapping is renumbered later they stay as
// they were until refreshFromMapping runs. A null mapping leaves ids and repository at their
// defaults.
TRepSAPInfo::TRepSAPInfo(TLoaderMapping* mapping) : TRepSAPInfo() {
    m_mapping = mapping;
    if (mapping) {
        m_folderId = mapping->getSubjectId(0);
        m_mappingId = mapping->getObjectId();
        m_repository = mapping->getRepository();
    }
}

// Owners are destroyed after the objects that point at them: pending instances refer to functions,
// and function parameters refer to structures. The mapping and the repository are only referred to
// and are not deleted.
TRepSAPInfo::~TRepSAPInfo() {
    deletePending();
    m_functions.clearAndDestroy();
    m_structures.clearAndDestroy();
}

void TRepSAPInfo::deletePending() {
    // Steps first: they refer to function instances and code blocks.
    tsapinfoDeleteList(m_pendingFlowObjects);
    tsapinfoDeleteList(m_pendingFunctionInstances);
    tsapinfoDeleteList(m_pendingCodeBlocks);
    tsapinfoDeleteList(m_pendingVariables);
    tsapinfoDeleteList(m_pendingOutputPorts);
}

void TRepSAPInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSAPInfo::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // The repository is not in the field table, so it is taken from the archive's context. Without
    // a context the member keeps its value.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// An object without a mapping counts as not being a shortcut.
int TRepSAPInfo::isShortcutMapping() const {
    return m_mapping && m_mapping->getShortcutObject() ? 1 : 0;
}

// Expects a mapping and does not check for one; setIds and fixIds test it before calling.
void TRepSAPInfo::refreshFromMapping() {
    m_mappingId = m_mapping->getObjectId();
    m_folderId = m_mapping->getSubjectId(0);
}

// ---- fetch and save ----

int TRepSAPInfo::fetchRows(uint32_t folderId, uint32_t mappingId, uint32_t version, TSAPFlowRows& rows) {
    TRepositoryBase* repository = m_repository;
    // The chain stops at the first kind that fails, leaving earlier kinds in rows, so on -1 the
    // caller has to call destroyAll. Functions are loaded last because they are looked up from the
    // fetched instances.
    if (sapflowrows::fetchFunctionInstances(repository, folderId, mappingId, version,
                                            rows.functionInstances) != 0 ||
        sapflowrows::fetchVariables(repository, folderId, mappingId, version, rows.variables) != 0 ||
        sapflowrows::fetchOutputPorts(repository, folderId, mappingId, version, rows.outputPorts) != 0 ||
        sapflowrows::fetchCodeBlocks(repository, folderId, mappingId, version, rows.codeBlocks) != 0 ||
        sapflowrows::fetchFlowObjects(repository, folderId, mappingId, version, rows.flowObjects) != 0)
        return -1;
    return fetchUsedSAPFunctionsAndStuctures(rows.functionInstances) != 0 ? -1 : 0;
}

// Fetches by the given ids and version and parks the rows, so no mapping is needed yet. Rows
// parked earlier are deleted first, and a failed fetch therefore leaves nothing pending.
int TRepSAPInfo::fetchInfoOnly(uint32_t folderId, uint32_t mappingId, uint32_t version) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    deletePending();
    TSAPFlowRows rows;
    if (fetchRows(folderId, mappingId, version, rows) != 0) {
        rows.destroyAll();
        return -1;
    }
    // Moves the pointers and empties the source, so each row has one owner. A list is created even
    // when there are no rows, which lets a null pointer mean that nothing was fetched.
    auto take = [](auto& from, auto*& to) {
        to = new std::remove_reference_t<decltype(from)>(kTsapinfoListCapacity);
        for (auto* e : from) to->append(e);
        from.clear();
    };
    take(rows.functionInstances, m_pendingFunctionInstances);
    take(rows.codeBlocks, m_pendingCodeBlocks);
    take(rows.variables, m_pendingVariables);
    take(rows.outputPorts, m_pendingOutputPorts);
    take(rows.flowObjects, m_pendingFlowObjects);
    return 0;
}

// Works once per fetch or load: the pending lists are gone afterwards, so a second call returns
// -1. All five lists must exist, though each may be empty.
int TRepSAPInfo::moveInfoToERPDSQLevel() {
    if (!m_pendingFunctionInstances || !m_pendingCodeBlocks || !m_pendingVariables || !m_pendingOutputPorts ||
        !m_pendingFlowObjects)
        return -1;
    TSAPFlowRows rows;
    // The source has to be emptied here, because deletePending below destroys whatever the pending
    // lists still contain.
    auto give = [](auto* from, auto& to) {
        for (auto* e : *from) to.append(e);
        from->clear();
    };
    give(m_pendingFunctionInstances, rows.functionInstances);
    give(m_pendingCodeBlocks, rows.codeBlocks);
    give(m_pendingVariables, rows.variables);
    give(m_pendingOutputPorts, rows.outputPorts);
    give(m_pendingFlowObjects, rows.flowObjects);
    deletePending();
    const int result = moveInfoToERPDSQLevel(rows);
    rows.clearAll();
    return result;
}

int TRepSAPInfo::fetch() {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (!QVASSERT(m_mapping != nullptr)) return -1;
    // Unlike fetchInfoOnly, this uses the object's own ids and the mapping's version, and places
    // the rows in the flows at once.
    TSAPFlowRows rows;
    if (fetchRows(m_folderId, m_mappingId, m_mapping->getVersionNumber(0), rows) != 0) {
        rows.destroyAll();
        return -1;
    }
    const int result = moveInfoToERPDSQLevel(rows);
    rows.clearAll();
    return result;
}

// Takes ownership of all rows in every case: they go to a flow, or are deleted when their
// qualifier is not in the mapping or there is no mapping at all. Rows dropped for want of a
// qualifier do not count as a failure, so the result is still 0.
int TRepSAPInfo::moveInfoToERPDSQLevel(TSAPFlowRows& rows) {
    if (!QVASSERT(m_mapping != nullptr)) {
        rows.destroyAll();
        return -1;
    }
    // The flow of the qualifier with that instance id, made when missing; null when the mapping
    // has no such qualifier.
    auto flowOf = [this](uint32_t dsqInstanceId) -> TERPDSQProgramFlowInfo* {
        auto* dsq = dynamic_cast<TERPDSQInstance*>(m_mapping->getWidgetInstance(dsqInstanceId));
        if (!dsq) return nullptr;
        if (!dsq->getProgramFlowInfo()) dsq->setProgramFlowInfo(new TERPDSQProgramFlowInfo(dsq));
        return dsq->getProgramFlowInfo();
    };
    auto distribute = [&](auto& list, auto listOf) {
        for (auto* e : list) {
            if (!e) continue;
            TERPDSQProgramFlowInfo* flow = flowOf(e->m_dsqInstanceId);
            if (!flow) {
                delete e;
                continue;
            }
            // The callback picks the flow's list for this row, and the flow owns the row from here
            // on.
            listOf(*flow, *e).append(e);
        }
        list.clear();
    };
    distribute(
        rows.functionInstances,
        [](TERPDSQProgramFlowInfo & f, TRepSAPFunctionInstance&) -> auto& { return f.m_functionInstances; });
    distribute(
        rows.codeBlocks,
        [](TERPDSQProgramFlowInfo & f, TRepSAPCodeBlock&) -> auto& { return f.m_codeBlocks; });
    distribute(
        rows.variables, [](TERPDSQProgramFlowInfo & f, TRepSAPVariable&) -> auto& { return f.m_variables; });
    // A port that names a structure field goes to the structure field ports and any other port to
    // the variable ports. moveInfoFromERPDSQLevel joins the two lists again for saving.
    distribute(
        rows.outputPorts, [](TERPDSQProgramFlowInfo & f, TRepSAPOutputPort & p) -> auto& {
            return p.m_structureFieldName.isEmpty() ? f.m_variablePorts : f.m_structFieldPorts;
        });
    // Steps must come after function instances and code blocks: each step is linked to its object
    // through the flow's getSubObject, which can find only what the flow already holds.
    for (TRepSAPProgramFlowObject* step : rows.flowObjects) {
        if (!step) continue;
        TERPDSQProgramFlowInfo* flow = flowOf(step->m_dsqInstanceId);
        if (!flow) {
            delete step;
            continue;
        }
        flow->m_flowObjects.append(step);
        step->setObject(flow->getSubObject(step->m_id, step->m_type));
    }
    rows.flowObjects.clear();
    return 0;
}

// The rows are lent, not moved: the flows keep owning them, so the caller must finish with
// clearAll and never with destroyAll. Any pointers already in rows are dropped without being
// freed.
void TRepSAPInfo::moveInfoFromERPDSQLevel(TSAPFlowRows& rows) {
    rows.clearAll();
    if (!QVASSERT(m_mapping != nullptr)) return;
    auto append = [](const auto& from, auto& to) {
        for (auto* e : from) to.append(e);
    };
    forEachFlow(m_mapping, [&](TERPDSQProgramFlowInfo& flow) {
        append(flow.m_functionInstances, rows.functionInstances);
        append(flow.m_codeBlocks, rows.codeBlocks);
        append(flow.m_variables, rows.variables);
        append(flow.m_variablePorts, rows.outputPorts);
        append(flow.m_structFieldPorts, rows.outputPorts);
        append(flow.m_flowObjects, rows.flowObjects);
    });
}

int TRepSAPInfo::save() {
    if (!QVASSERT(m_repository != nullptr) || !QVASSERT(m_mapping != nullptr)) return -1;
    TSAPFlowRows rows;
    moveInfoFromERPDSQLevel(rows);
    const uint32_t version = m_mapping->getVersionNumber(0);
    TRepositoryBase* repository = m_repository;
    int result = 0;
    // Stops at the first failure, and kinds already saved are not undone here. Flow steps go last,
    // after the function instances and code blocks they refer to.
    if (sapflowrows::saveVariables(repository, rows.variables, m_folderId, m_mappingId, version) != 0 ||
        repository->insertSAPFunctionInstances(rows.functionInstances, m_folderId, m_mappingId, version) !=
            0 ||
        sapflowrows::saveCodeBlocks(repository, rows.codeBlocks, m_folderId, m_mappingId, version) != 0 ||
        sapflowrows::saveOutputPorts(repository, rows.outputPorts, m_folderId, m_mappingId, version) != 0 ||
        sapflowrows::saveFlowObjects(repository, rows.flowObjects, m_folderId, m_mappingId, version) != 0)
        result = -1;
    // The rows stay the flows'.
    rows.clearAll();
    return result;
}

// Returns 1 as soon as some ERP source qualifier has a flow object, even one without rows, and 0
// for a null mapping.
int TRepSAPInfo::isThereSAPInfoInMapping(TLoaderMapping* mapping) {
    if (!mapping) return 0;
    int found = 0;
    forEachFlow(mapping, [&](TERPDSQProgramFlowInfo&) { found = 1; });
    return found;
}

// ---- structures and functions ----

void TRepSAPInfo::copy(TRepSAPInfo* target) const {
    // Copying onto itself is refused because the replacement starts by destroying the target's
    // lists. Only functions and structures are copied; ids, mapping and pending rows are not.
    if (!QVASSERT(target != nullptr) || target == this) return;
    // Functions first: their parameters may point at the structures being replaced.
    tsapinfoReplaceWithCopies(m_functions, target->m_functions);
    tsapinfoReplaceWithCopies(m_structures, target->m_structures);
}

int TRepSAPInfo::getFunctionNames(RWTPtrOrderedVector<TRepSAPFuncName>* out) const {
    QVASSERT(!isShortcutMapping());
    if (!QVASSERT(out != nullptr)) return -1;
    if (!m_repository) return -1;
    // Names are listed for the repository's current project, not for m_folderId. The entries put
    // in out are the caller's to free.
    return m_repository->fetchSAPFunctionNames(m_repository->getProjId(), *out) == 0 ? 0 : -1;
}

// Looks in the functions already held and asks the repository only when the id is missing, so
// instances sharing a function share one object. The result belongs to m_functions and must not be
// deleted by the caller; null means it could not be fetched.
TRepSAPFunction* TRepSAPInfo::getFunction(uint32_t functionId) {
    for (TRepSAPFunction* f : m_functions)
        if (f && f->getFunctionId() == functionId) return f;
    if (!m_repository) return nullptr;
    TRepSAPFunction* fetched = nullptr;
    if (m_repository->fetchSAPFunction(m_folderId, functionId, fetched, 0, 0, 0) != 0 || !fetched) {
        // A failed fetch may still have set the pointer, so it is freed; deleting null does
        // nothing.
        delete fetched;
        return nullptr;
    }
    // This can itself fetch structures and add them to m_structures.
    setStructurePointers(fetched);
    m_functions.append(fetched);
    return fetched;
}

TRepSAPStructure* TRepSAPInfo::getStructure(uint32_t structureId) {
    for (TRepSAPStructure* s : m_structures)
        if (s && s->getStructureId() == structureId) return s;
    if (!m_repository) return nullptr;
    TRepSAPStructure* fetched = nullptr;
    if (m_repository->fetchSAPStructureById(m_folderId, structureId, fetched, 0, 0) != 0 || !fetched) {
        delete fetched;
        return nullptr;
    }
    m_structures.append(fetched);
    return fetched;
}

TRepSAPStructure* TRepSAPInfo::getStructure(const QvUString& name) {
    for (TRepSAPStructure* s : m_structures)
        if (s && s->getName() == name) return s;
    // For a shortcut mapping only structures already held are found by name; the repository is not
    // asked.
    if (isShortcutMapping() || !m_repository) return nullptr;
    TRepSAPStructure* fetched = nullptr;
    if (m_repository->fetchSAPStructure(m_folderId, name, fetched, 0, 0) != 0 || !fetched) {
        delete fetched;
        return nullptr;
    }
    m_structures.append(fetched);
    return fetched;
}

int TRepSAPInfo::fetchUsedSAPFunctionsAndStuctures(
    const RWTPtrOrderedVector<TRepSAPFunctionInstance>& instances) {
    // Functions go before structures because their parameters point at them. Function pointers
    // taken from this object earlier are invalid after this call.
    m_functions.clearAndDestroy();
    m_structures.clearAndDestroy();
    for (TRepSAPFunctionInstance* instance : instances) {
        if (!instance) continue;
        TRepSAPFunction* function = getFunction(instance->m_functionId);
        // A function that cannot be fetched leaves the instance with a null function and its
        // bindings untouched, and the call still returns 0.
        instance->setFunction(function);
        if (function) bindAll(*instance, *function);
    }
    return 0;
}

int TRepSAPInfo::setStructurePointers(TRepSAPFunction* function) {
    if (!QVASSERT(function != nullptr)) return 0;
    // A parameter gets a structure only if its data kind says so; for other kinds the pointer is
    // reset to null. Structures are found by name, so the links can be rebuilt after ids change.
    for (uint32_t kind : {SAP_PARAM_IMPORT, SAP_PARAM_EXPORT, SAP_PARAM_CHANGING})
        for (TRepSAPFuncParam* p : *function->getParamList(kind))
            if (p)
                p->setStructure(p->m_dataKind == SAP_DATA_STRUCTURE ? getStructure(p->m_definition)
                                                                    : nullptr);
    // Table parameters have no kind test: each one is looked up, and gets null if its structure is
    // not found.
    for (TRepSAPTableParam* p : function->m_tableParams)
        if (p) p->setStructure(getStructure(p->m_definition));
    return 0;
}

// Only objects marked new are inserted, and countIds sets that mark. Structures go before the
// functions whose parameters use them. The first failed insert ends the call with -1.
int TRepSAPInfo::saveNewFunctionsAndStructures() {
    for (TRepSAPStructure* s : m_structures) {
        if (!QVASSERT(s != nullptr)) continue;
        if (s->isNew() && m_repository->insertSAPStructure(s) != 0) return -1;
    }
    for (TRepSAPFunction* f : m_functions) {
        if (!QVASSERT(f != nullptr)) continue;
        if (f->isNew() && m_repository->insertSAPFunction(f) != 0) return -1;
    }
    return 0;
}

// ---- deep copy ----

int TRepSAPInfo::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TRepSAPInfo*>(source);
    if (!QVASSERT(other != nullptr) || !QVASSERT(other != this)) return 0;
    TLoaderMapping* mapping = m_mapping;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    // The copy stays attached to its own mapping: bitwiseCopy takes over the source's mapping, so
    // the pointer is remembered before the base copy and put back here.
    m_mapping = mapping;
    other->copy(this);
    return 1;
}

int TRepSAPInfo::replaceObject(TRepositObject*, uint32_t, TDeepCopy*) {
    QVASSERT(!"the SAP information of a mapping is copied, never replaced");
    return 0;
}

// Copies ids and the mapping pointer only; functions and structures are owned, so copy duplicates
// them separately.
void TRepSAPInfo::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepSAPInfo*>(source);
    if (!QVASSERT(other != nullptr) || !QVASSERT(other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_folderId = other->m_folderId;
    m_mappingId = other->m_mappingId;
    m_mapping = other->m_mapping;
    m_reserved = other->m_reserved;
}

void TRepSAPInfo::changeReposit(TRepositoryBase* repository) {
    TRepositObject::changeReposit(repository);
    for (TRepSAPStructure* s : m_structures)
        if (QVASSERT(s != nullptr)) s->changeReposit(repository);
    for (TRepSAPFunction* f : m_functions)
        if (QVASSERT(f != nullptr)) f->changeReposit(repository);
}

int TRepSAPInfo::countIds(TRepositObject*, TDeepCopy* copyEngine, int, int, int) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_repository != nullptr)) return 0;
    const uint32_t project = m_repository->getProjId();
    for (TRepSAPStructure* s : m_structures) {
        if (!QVASSERT(s != nullptr)) continue;
        unsigned found = 0;
        // A failed query counts as not found. If structure 12 exists in the project as 40, it is
        // marked not new and the pair 12 and 40 is registered; if it does not exist, it is marked
        // new and paired with 0.
        const bool known = m_repository->countSAPIds(project, s->getName(), found) == 0 && found != 0;
        s->setNew(known ? 0 : 1);
        copyEngine->addIds(SAP_IDKIND_STRUCTURE, s->getStructureId(), known ? found : 0, 0, 0);
    }
    RWTPtrOrderedVector<TRepSAPFuncName> names(kTsapinfoListCapacity);
    // Frees the fetched names on every way out, including the early return when the name list
    // cannot be read.
    struct Free {
        RWTPtrOrderedVector<TRepSAPFuncName>& names;
        ~Free() { names.clearAndDestroy(); }
    } freeNames{names};
    if (getFunctionNames(&names) != 0) return 0;
    for (TRepSAPFunction* f : m_functions) {
        if (!QVASSERT(f != nullptr)) continue;
        uint32_t newId = 0;
        for (const TRepSAPFuncName* n : names)
            if (n && n->m_name == f->getName()) {
                newId = n->m_functionId;
                break;
            }
        // Functions are matched by name, and a new id of 0 means the project has none by that
        // name, so the function will be inserted.
        f->setNew(newId ? 0 : 1);
        copyEngine->addIds(SAP_IDKIND_FUNCTION, f->getFunctionId(), newId, 0, 0);
    }
    return 1;
}

// Needs the id pairs and the new marks left by countIds. Structures are renumbered first, then
// functions, then the function instances in the flows.
int TRepSAPInfo::setIds(TDeepCopy* copyEngine, uint32_t) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_mapping != nullptr)) return 0;
    refreshFromMapping();
    TRepositoryBase* repository = m_mapping->getRepository();
    for (TRepSAPStructure* s : m_structures) {
        if (!QVASSERT(s != nullptr)) continue;
        s->changeReposit(repository);
        s->setSubjectId(m_folderId);
        s->setStructureId(copyEngine->getNewObjectId(SAP_IDKIND_STRUCTURE, s->getStructureId()));
    }
    for (TRepSAPFunction* f : m_functions) {
        if (!QVASSERT(f != nullptr)) continue;
        f->changeReposit(repository);
        f->setSubjectId(m_folderId);
        f->setFunctionId(copyEngine->getNewObjectId(SAP_IDKIND_FUNCTION, f->getFunctionId()));
        // Resolved by name among the structures handled above, so the parameters point at this
        // object's own copies.
        setStructurePointers(f);
    }
    // Has to follow the renumbering of m_functions: the instances look up their function by its
    // new id, which would not match while the list still had the old ones.
    updateFuncIdsInFuncInstances(copyEngine);
    // A shortcut mapping inserts nothing into the repository.
    if (isShortcutMapping()) return 1;
    return saveNewFunctionsAndStructures() == 0 ? 1 : 0;
}

int TRepSAPInfo::updateFuncIdsInFuncInstances(TDeepCopy* copyEngine) {
    if (!QVASSERT(copyEngine != nullptr) || !QVASSERT(m_mapping != nullptr)) return 0;
    forEachFlow(m_mapping, [&](TERPDSQProgramFlowInfo& flow) {
        for (TRepSAPFunctionInstance* instance : flow.m_functionInstances) {
            if (!instance) continue;
            // The id is overwritten in place, so running this twice would translate an id that is
            // already new.
            instance->m_functionId = copyEngine->getNewObjectId(SAP_IDKIND_FUNCTION, instance->m_functionId);
            TRepSAPFunction* function = getFunction(instance->m_functionId);
            instance->setFunction(function);
            if (QVASSERT(function != nullptr)) bindAll(*instance, *function);
        }
    });
    return 0;
}

// Same matching by name as the deep copy overload, but the pairs go into the caller's lists, old
// and new at the same index, and the result is 0 or -1 instead of 1 or 0. It also sets m_folderId
// to the current project.
int TRepSAPInfo::countIds(RWTValOrderedVector<uint32_t>& oldStructureIds,
                          RWTValOrderedVector<uint32_t>& newStructureIds,
                          RWTValOrderedVector<uint32_t>& oldFunctionIds,
                          RWTValOrderedVector<uint32_t>& newFunctionIds) {
    if (!QVASSERT(m_mapping != nullptr) || !QVASSERT(m_repository != nullptr)) return -1;
    m_mappingId = m_mapping->getObjectId();
    const uint32_t project = m_repository->getProjId();
    m_folderId = project;
    for (TRepSAPStructure* s : m_structures) {
        if (!QVASSERT(s != nullptr)) continue;
        unsigned found = 0;
        const bool known = m_repository->countSAPIds(project, s->getName(), found) == 0 && found != 0;
        s->setNew(known ? 0 : 1);
        oldStructureIds.append(s->getStructureId());
        newStructureIds.append(known ? found : 0);
    }
    RWTPtrOrderedVector<TRepSAPFuncName> names(kTsapinfoListCapacity);
    struct Free {
        RWTPtrOrderedVector<TRepSAPFuncName>& names;
        ~Free() { names.clearAndDestroy(); }
    } freeNames{names};
    if (m_repository->fetchSAPFunctionNames(project, names) != 0) return -1;
    for (TRepSAPFunction* f : m_functions) {
        if (!QVASSERT(f != nullptr)) continue;
        uint32_t newId = 0;
        for (const TRepSAPFuncName* n : names)
            if (n && n->m_name == f->getName()) {
                newId = n->m_functionId;
                break;
            }
        f->setNew(newId ? 0 : 1);
        oldFunctionIds.append(f->getFunctionId());
        newFunctionIds.append(newId);
    }
    return 0;
}

int TRepSAPInfo::fixIds(RWTValOrderedVector<uint32_t>& oldStructureIds,
                        RWTValOrderedVector<uint32_t>& newStructureIds,
                        RWTValOrderedVector<uint32_t>& oldFunctionIds,
                        RWTValOrderedVector<uint32_t>& newFunctionIds, int skipSave) {
    if (!QVASSERT(m_mapping != nullptr)) return -1;
    refreshFromMapping();
    // The lists are read in parallel by index, so a difference in length would pair ids wrongly or
    // read past the end.
    if (!QVASSERT(oldStructureIds.entries() == newStructureIds.entries()) ||
        !QVASSERT(oldFunctionIds.entries() == newFunctionIds.entries()))
        return -1;
    // The first match wins and an id that is not listed stays as it is. With old ids 5 and 9 and
    // new ids 40 and 0, 5 becomes 40, 9 becomes 0 and 7 remains 7.
    auto renumber = [](uint32_t id, const RWTValOrderedVector<uint32_t>& from,
                       const RWTValOrderedVector<uint32_t>& to) {
        for (size_t i = 0; i < from.entries(); ++i)
            if (from[i] == id) return to[i];
        return id;
    };
    TRepositoryBase* repository = m_mapping->getRepository();
    for (TRepSAPStructure* s : m_structures) {
        if (!QVASSERT(s != nullptr)) continue;
        s->changeReposit(repository);
        s->setSubjectId(m_folderId);
        s->setStructureId(renumber(s->getStructureId(), oldStructureIds, newStructureIds));
    }
    for (TRepSAPFunction* f : m_functions) {
        if (!QVASSERT(f != nullptr)) continue;
        f->changeReposit(repository);
        f->setSubjectId(m_folderId);
        f->setFunctionId(renumber(f->getFunctionId(), oldFunctionIds, newFunctionIds));
        setStructurePointers(f);
    }
    // With skipSave set the objects are renumbered and relinked but nothing is inserted. The
    // function ids in the flows' instances are not changed by this method.
    if (skipSave || isShortcutMapping()) return 0;
    return saveNewFunctionsAndStructures();
}

// ---- the repository's list save, one instance at a time unless the host saves lists ----

int TRepositoryBase::insertSAPFunctionInstances(RWTPtrOrderedVector<TRepSAPFunctionInstance>& instances,
                                                unsigned folderId, unsigned mappingId, unsigned version) {
    // Null and deleted instances are skipped. The first failed insert returns -1, and instances
    // inserted before it are not undone here.
    for (TRepSAPFunctionInstance* instance : instances) {
        if (!QVASSERT(instance != nullptr)) continue;
        if (instance->isDeleted()) continue;
        if (insertSAPFunctionInstance(instance, folderId, mappingId, version) != 0) return -1;
    }
    return 0;
}
