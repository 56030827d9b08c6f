// Copying a session into a new one and replacing a session's content by another's, with or
// without the copy engine: the mapping handed over, the instances rebuilt from the mapping, the
// extensions, components and file references copied, and the partitioning repaired afterwards.

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessmatch.h"
#include "reposit/sessions/sessstg.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/workflows/treptask.h"

namespace {

// Runtime class ids handed to sesscopyCreate together with the type expected back. An id and a
// type that do not belong together give null there, not a wrongly typed object.
constexpr unsigned short kSesscopySessWidgInstClassId = 505;
constexpr unsigned short kSesscopyExtensionClassId = 506;
constexpr unsigned short kSesscopyFileRefClassId = 511;
// Widget types as getWidgetType() reports them. copyDefaultFiles also hands the same two numbers
// down as the file type of a description that has nothing to be copied from.
enum : uint32_t { kSesscopySourceType = 1, kSesscopyTargetType = 2 };

// File descriptions made in this process are told apart until they are stored by ids counted
// down from the top of the signed range, shared by every thread.
std::atomic<uint32_t> g_sesscopyNextFileDescId{2147483646u};

// Makes an object through the runtime class registry and hands it to the caller, who owns it. The
// answer is null when the id has no runtime class, when creation gives nothing, or when the object
// is not a T, so callers test the result before use.
template <class T>
T* sesscopyCreate(unsigned short classId) {
    const TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(classId);
    TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
    auto* object = dynamic_cast<T*>(made);
    // A null object here means either that nothing was made, where deleting null does nothing, or
    // that something of another type was made, which would leak if it were not freed now.
    if (object == nullptr) delete made;
    return object;
}

// True for an instance with no links in the mapping, whether it has no dependency list or an empty
// one. Such a target gets no extension in copySessionExtensions, and copyFileObjects makes no file
// reference for such a source or target.
bool sesscopyLinkless(const TWidgetInstance* instance) {
    return instance->getDependencies() == nullptr || instance->getDependencies()->isEmpty();
}

// A catalogue message with the operation word and the session's name, on the engine's stream.
void sesscopyReport(TDeepCopy* engine, int message, const QvUString& word, const QvUString& name) {
    // Without an engine or a message stream there is nowhere to write, so failure paths can call
    // this without testing either first.
    if (engine == nullptr || engine->getMessageStream() == nullptr) return;
    *engine << QvUString::format(qvGetMsg(message).c_str(), word.c_str(), name.c_str()) << endl;
}

// The session asks the copy's target folder cache while it has none of its own: the copy is
// built as that folder builds its sessions.
template <class Ask>
auto sesscopyAskingTarget(TSessionTask& session, TDeepCopy* engine, Ask ask) {
    // The engine is used when the session has no cache manager, so it must not be null then. The
    // answer is held by value and the session's own manager, possibly null, is put back before
    // returning: the borrowed one is seen by the question alone.
    TCacheManager* const own = session.getCacheManager();
    if (own == nullptr) session.setCacheManager(engine->getTargetCopyCacheMgr());
    auto answer = ask();
    session.setCacheManager(own);
    return answer;
}

// A configuration the copied session does not choose itself (nor changed) is its folder's
// default: the target folder's, asked as a session made there asks. Answers 0 when that default
// cannot be had, the host's error saying why.
[[nodiscard]] int sesscopyFollowTargetDefaultConfig(TSessionTask& session, TDeepCopy* engine) {
    // The component asked for with 0 is looked at in place and stays the session's. The one asked
    // for with 1 further down is a separate object that this function owns and frees.
    auto* component = dynamic_cast<TConfigInstance*>(session.getSessionConfigComponent(0));
    // Three cases leave the session as it is and count as success: no configuration component, an
    // override scope with bit 2 set, and a modified component. A scope of 3 has that bit (3 & 2 is
    // 2) and is left alone; a scope of 1 does not and goes on to the default.
    if (component == nullptr || (component->m_overrideScope & 2) != 0 || component->isModified() != 0)
        return 1;
    // Asked through the target folder's cache when the session has none, so the default found is
    // that folder's. The unique_ptr frees the helper component on each way out, after its
    // configuration has been compared and handed on.
    std::unique_ptr<TComponentInstance> fresh(
        sesscopyAskingTarget(session, engine, [&] { return session.getSessionConfigComponent(1); }));
    auto* made = dynamic_cast<TConfigInstance*>(fresh.get());
    TSessionConfig* config = made != nullptr ? made->getConfig() : nullptr;
    // Covers both a fetch that gave no configuration component and a component that came without a
    // configuration.
    if (config == nullptr) return 0;
    // The fetch made it the session's configuration; the component follows.
    if (config == component->getConfig()) return 1;
    // The setup call answers 0 for success, while this function answers 1, so the result is turned
    // round here.
    return session.setupComponentInstanceFromConfig(component, config) == 0 ? 1 : 0;
}

// What an engine's copy or replace leaves to do once the parts are built: partitioning that needs
// repair is rebuilt by the merge, on the target folder's default configuration; a copy that needs
// none takes that default here.
[[nodiscard]] int sesscopyRepairOrFollowTarget(TSessionTask& session, TDeepCopy* engine,
                                               const QvUString& word) {
    // One of two routes is taken, not both. The merge route settles the configuration itself under
    // the target folder's cache, so following the default as well would do that work twice. An
    // answer of 0 from either route makes the whole copy or replace fail.
    if (session.isPartitionInfoValid(nullptr) == 0)
        return session.fixPartitionInfoAfterCopy(engine) == 0 ? 0 : 1;
    // A failure to get the default is reported as a component failure, since the configuration is
    // one of the session's components. The repair route above returns without a message from here.
    if (sesscopyFollowTargetDefaultConfig(session, engine) != 0) return 1;
    sesscopyReport(engine, TSessionTask::kCopyMsgComponents, word, session.getName());
    return 0;
}

}  // namespace

// The extensions of a list by the session instance they serve (or by what key makes of that
// instance id; 0 leaves an extension out), each instance's in list order.
struct TSessionTask::ExtnIndex {
    // The plain form files an extension under its own instance id. Because a key of 0 is left out,
    // an extension whose instance id is 0 cannot be found through the index.
    explicit ExtnIndex(const RWTPtrSortedVector<TRepSessionExtension>* list)
        : ExtnIndex(list, [](uint32_t id) { return id; }) {}
    // The key function is called once for each non-null extension while the index is built and is
    // not kept, so what it captures need not outlive the constructor.
    template <class Key>
    ExtnIndex(const RWTPtrSortedVector<TRepSessionExtension>* list, Key key) {
        // A null list gives an empty index on which find answers null. Callers can therefore build
        // an index of the old extensions without testing whether there are any.
        if (list == nullptr) return;
        // The number of extensions is an upper bound for the number of instances, as several
        // extensions may serve one instance.
        m_byInstance.reserve(list->entries());
        for (TRepSessionExtension* extension : *list)
            if (extension != nullptr)
                if (const uint32_t k = key(extension->getSessWidgInstId()); k != 0)
                    m_byInstance[k].push_back(extension);
    }
    // The first for the instance and, unless extensionId is 0, that extension id; null when none.
    TRepSessionExtension* find(uint32_t instanceId, uint32_t extensionId) const {
        // With extensions (instance 5, id 2), (5, 3) and (6, 2) in the list, find(5, 0) gives the
        // first, find(5, 3) the second, and find(5, 9) and find(7, 0) give null.
        auto found = m_byInstance.find(instanceId);
        if (found == m_byInstance.end()) return nullptr;
        for (TRepSessionExtension* extension : found->second)
            if (extensionId == 0 || extension->getExtnId() == extensionId) return extension;
        return nullptr;
    }

    // Borrowed pointers, taken when the index was built. An extension added to the list later is
    // not found, and one that is freed leaves a dangling entry, so an index must not outlive
    // changes to its list that matter to its user.
    std::unordered_map<uint32_t, std::vector<TRepSessionExtension*>> m_byInstance;
};

// What a replace moves aside while it rebuilds the session: given back when the replace fails,
// destroyed when it succeeds.
struct TSessionTask::HeldParts {
    // The holder owns what these lists contain from take until giveBack; its destructor frees
    // whatever is still in them.
    std::vector<TComponentInstance*> components;
    RWTPtrSortedVector<TSessWidgetInstance> instances{16};
    RWTPtrSortedVector<TRepSessionExtension> extensions{16};
    RWTPtrSortedVector<TSessFileRef> fileRefs{16};
    std::vector<TSessStage*> stages;
    // Tells whether take has run. A replace can fail before that point, while the session still
    // has its original parts, and giveBack must then do nothing instead of destroying them.
    bool held = false;

    // Leaves the session without components, instances, extensions, file references and stages,
    // ready to be built anew. Nothing is freed or copied: clear() on these pointer lists drops the
    // pointers and leaves the objects, which the holder has taken by then.
    void take(TSessionTask& session) {
        // The holder's vector is empty before take, so the swap leaves the session an empty one
        // and keeps the component order, by which replaceComponents pairs.
        components.swap(session.m_components);
        for (TSessWidgetInstance* instance : session.m_sessWidgetInstances) instances.insert(instance);
        session.m_sessWidgetInstances.clear();
        for (TRepSessionExtension* extension : session.m_extensions) extensions.insert(extension);
        session.m_extensions.clear();
        for (TSessFileRef* reference : session.m_fileRefs) fileRefs.insert(reference);
        session.m_fileRefs.clear();
        // The stages go with their members, which keep pointing at them.
        for (TSessStage* stage : session.m_pStages) stages.push_back(stage);
        session.m_pStages.clear();
        held = true;
    }
    // Drops what the session built meanwhile and puts the held parts back.
    void giveBack(TSessionTask& session) {
        if (!held) return;
        // What was built meanwhile has to go before the held parts return. In the other order the
        // originals would be in the session's lists when those are destroyed.
        session.clearStages();
        session.destroySessionParts(&session);
        session.m_components.swap(components);
        for (TSessWidgetInstance* instance : instances) session.m_sessWidgetInstances.insert(instance);
        // Emptying the holder's list as soon as its pointers are back in the session keeps the
        // destructor from freeing parts the session owns again. The same holds for the lists
        // below.
        instances.clear();
        for (TRepSessionExtension* extension : extensions) session.m_extensions.insert(extension);
        extensions.clear();
        for (TSessFileRef* reference : fileRefs) session.m_fileRefs.insert(reference);
        fileRefs.clear();
        for (TSessStage* stage : stages) session.m_pStages.append(stage);
        stages.clear();
        // A second call finds nothing held and returns at once, leaving the restored parts alone.
        held = false;
    }
    // After a successful replace this frees the previous parts of the session. After giveBack the
    // instance, extension, file reference and stage lists are empty, so the restored ones are not
    // touched.
    ~HeldParts() {
        for (TSessStage* stage : stages) delete stage;
        for (TComponentInstance* component : components) delete component;
        instances.clearAndDestroy();
        extensions.clearAndDestroy();
        fileRefs.clearAndDestroy();
    }
};

uint32_t TSessionTask::nextTemporaryFileDescId() {
    // fetch_sub answers the value before the subtraction: the first call gives 2147483646, the
    // next 2147483645. Relaxed order is enough because callers need the numbers to differ and do
    // not use them to order any other memory.
    return g_sesscopyNextFileDescId.fetch_sub(1, std::memory_order_relaxed);
}

// Takes over the plain members of another session: ids, flags and counters. It also serves
// replaceObject, which uses it to put the saved header back after a failure. A source that is
// null, of another class or this session itself leaves everything as it was.
void TSessionTask::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TSessionTask*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepTask::bitwiseCopy(source);
    // The parts, the mapping, what the session fetched and its cache manager and stream stay
    // this session's: the copy operations build or hand them over themselves.
    m_mappingId = other->m_mappingId;
    // The mapping id above comes over without the mapping pointer, so for a while the two can
    // disagree. copyObject, processMapping and replaceContent bring them together again.
    m_sortOrder = other->m_sortOrder;
    m_reserved4 = other->m_reserved4;
    m_bSessionPartitioned = other->m_bSessionPartitioned;
    m_reserved6 = other->m_reserved6;
    m_bFetched = other->m_bFetched;
    // The highest ids used so far travel with the header, so numbering goes on from the source's.
    // Building from a mapping sets the instance and extension counters again from the lists it
    // starts with.
    m_lastSessWidgInstId = other->m_lastSessWidgInstId;
    m_lastExtensionId = other->m_lastExtensionId;
    m_lastPipelineId = other->m_lastPipelineId;
    m_lastStageId = other->m_lastStageId;
    m_bInvalidated = other->m_bInvalidated;
    m_bShallowFetched = other->m_bShallowFetched;
    m_bHasTransactionControl = other->m_bHasTransactionControl;
    m_bHasTransAggregator = other->m_bHasTransAggregator;
    m_bRecoveryPossible = other->m_bRecoveryPossible;
    m_pipelineIds = other->m_pipelineIds;
}

// Copies the task header, settles which mapping the copy runs, then takes one of two routes: parts
// copied one for one when both sessions have the same mapping, or instances rebuilt from the new
// mapping when they differ. Answers 1 for success. A failure leaves in this session what was made
// up to then; nothing is rolled back here.
int TSessionTask::copyObject(TRepositObject* sourceObject, uint32_t flags, TDeepCopy* copyEngine) {
    auto* source = dynamic_cast<TSessionTask*>(sourceObject);
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    // This works on the source, not on the copy. The source's instances are read below to find
    // counterparts and their mapping instances, so they are put in order first.
    source->fixWidgetInstances();
    const QvUString word = qvGetMsg(kCopyMsgCopyWord);
    // Remembered before the task-level copy and set again after it when an engine is at work, so
    // the session goes on with the manager it came with, which may be none.
    TCacheManager* cacheManager = getCacheManager();
    // bitwiseCopy leaves the parts, the mapping and the invalidation references alone, so the
    // task-level copy needs nothing saved around it.
    if (TRepTask::copyObject(source, flags, copyEngine) == 0) return 0;
    if (!m_invalidateRefs) m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
    m_invalidateRefs->clearAndDestroy();
    // With an engine, the invalidation references come over just when kCopyTaskLevel is set. In
    // the other engine copies the list stays empty after the clearing above.
    if ((copyEngine == nullptr || (flags & kCopyTaskLevel) != 0) &&
        TInvalidateRef::copyInvalidateRefs(source->m_invalidateRefs.get(), m_invalidateRefs.get()) == 0)
        return 0;
    if (copyEngine != nullptr) setCacheManager(cacheManager);
    // The steps below insert into these lists and do not clear them first. A session that already
    // had parts would end up with both sets mixed.
    QVASSERT(m_sessWidgetInstances.isEmpty() && m_extensions.isEmpty() && m_components.empty() &&
             m_pStages.isEmpty());
    if (copyEngine != nullptr) {
        if (processMapping(source, flags, copyEngine) == 0) return 0;
    } else {
        // Without an engine the copy runs the very mapping object of the source, which leads to
        // the one-for-one route below.
        m_mapping = source->m_mapping;
        m_mappingId = source->m_mappingId;
        // What the source fetched itself, and the copy's parts refer to, lives as long as either.
        if (source->m_ownedMapping.get() == m_mapping) m_ownedMapping = source->m_ownedMapping;
        // A configuration this session already holds is kept; otherwise the ownership is shared,
        // so that the configuration the copied components refer to does not go away with the
        // source.
        if (!m_ownedSessionConfig) m_ownedSessionConfig = source->m_ownedSessionConfig;
        shareConnectionsOf(source);
    }
    // This also holds when both pointers are null: processMapping answers 1 for a source without a
    // mapping and sets none, and the parts are then copied one for one.
    const bool sharesMapping = m_mapping == source->m_mapping;
    if (sharesMapping) {
        // On this route the copies keep the source's instance and extension ids, since they stand
        // for the same mapping instances.
        if (copyParts(source->m_sessWidgetInstances, source->m_extensions, source->m_fileRefs,
                      source->m_components, source, flags, copyEngine) == 0)
            return 0;
        // copyParts makes no stages, so they are generated here, after the instances have been put
        // in order and with the source's instances given for comparison.
        fixWidgetInstances();
        generateStageIds(&source->m_sessWidgetInstances, 0);
    } else {
        // Components do not depend on the mapping's instances, so they can be copied before the
        // session is rebuilt on the new mapping.
        if (copyComponents(source, flags, copyEngine) == 0) {
            sesscopyReport(copyEngine, kCopyMsgComponents, word, m_name);
            return 0;
        }
        if (m_mapping == nullptr) return 1;
        // A new copy has no earlier content, hence the three null lists: ids come from the
        // source's counterparts or from the counters.
        const int built = rebuildFromMapping(source, flags, copyEngine, word, nullptr, nullptr, nullptr);
        if (built != 1) return built;
        processAllNonExtensionConnections(source, copyEngine, flags, 1);
    }
    // The default connections and the partition repair after them work on finished parts, so both
    // stand behind the two routes and serve either.
    if (copyEngine != nullptr && (flags & kCopyDefaultConnections) != 0)
        setDefaultConnectionsAfterCopy(source, copyEngine);
    if (copyEngine != nullptr && sesscopyRepairOrFollowTarget(*this, copyEngine, word) == 0) return 0;
    // Needed again at this point because the partition repair empties the instance list and has
    // the merge fill it.
    fixWidgetInstances();
    setupDefaultFilenames();
    if (copyEngine != nullptr) reportMergeChangesForCopy(source, copyEngine);
    return 1;
}

// Copies the given parts into this session and keeps their ids. The lists need not be the source's
// current ones: replaceContent passes the parts it moved aside, with this session as the source.
// On failure the parts already inserted stay in the session for the caller to deal with.
int TSessionTask::copyParts(const RWTPtrSortedVector<TSessWidgetInstance>& instances,
                            const RWTPtrSortedVector<TRepSessionExtension>& extensions,
                            const RWTPtrSortedVector<TSessFileRef>& fileRefs,
                            const std::vector<TComponentInstance*>& components, TSessionTask* source,
                            uint32_t flags, TDeepCopy* copyEngine) {
    for (TSessWidgetInstance* from : instances) {
        if (!QVASSERT(from != nullptr)) continue;
        std::unique_ptr<TSessWidgetInstance> copy(
            sesscopyCreate<TSessWidgetInstance>(kSesscopySessWidgInstClassId));
        if (!QVASSERT(copy != nullptr)) return 0;
        // The copy is told its session before its content is copied, so the copying can reach it.
        copy->setSessionTask(this);
        if (copy->copyObject(from, flags, copyEngine) != 1) return 0;
        m_sessWidgetInstances.insert(copy.release());
    }
    // Source definitions' extensions follow their qualifiers', which must be there first. The
    // sources' copies look their qualifiers up indexed and are added once all are made: sources
    // are never qualifiers, so they would not change what is found. Every copy looks its
    // instance up, and the instances stay as they are meanwhile.
    TLookupScope instancesIndexed(*this);
    // The first of two passes over the same list: everything except the extensions of source
    // definitions, which are skipped here and picked up by the second pass.
    for (TRepSessionExtension* from : extensions) {
        if (!QVASSERT(from != nullptr)) continue;
        if (from->getWidgetType() == kSesscopySourceType) continue;
        std::unique_ptr<TRepSessionExtension> copy(createNewExtension());
        if (!QVASSERT(copy != nullptr)) return 0;
        // Ids and widget type are set before copyObject because the copy looks its instance up by
        // them while it is being filled.
        copy->setSessWidgInstId(from->getSessWidgInstId());
        copy->setExtnId(from->getExtnId());
        copy->setWidgetType(from->getWidgetType());
        if (copy->copyObject(from, flags, copyEngine) != 1) return 0;
        m_extensions.insert(copy.release());
    }
    {
        std::vector<std::unique_ptr<TRepSessionExtension>> made;
        // Called on the failure paths too, so that this pass leaves its finished copies in the
        // session just as the first one does.
        const auto addMade = [&] {
            for (std::unique_ptr<TRepSessionExtension>& copy : made) m_extensions.insert(copy.release());
        };
        // Opened after the first pass has inserted the qualifiers' extensions. Opened earlier, it
        // would not know them, and the sources' copies could not find what they follow.
        TLookupScope index(*this);
        for (TRepSessionExtension* from : extensions) {
            if (!QVASSERT(from != nullptr) || from->getWidgetType() != kSesscopySourceType) continue;
            std::unique_ptr<TRepSessionExtension> copy(createNewExtension());
            if (!QVASSERT(copy != nullptr)) {
                addMade();
                return 0;
            }
            copy->setSessWidgInstId(from->getSessWidgInstId());
            copy->setExtnId(from->getExtnId());
            copy->setWidgetType(from->getWidgetType());
            if (copy->copyObject(from, flags, copyEngine) != 1) {
                addMade();
                return 0;
            }
            made.push_back(std::move(copy));
        }
        addMade();
    }
    for (TSessFileRef* from : fileRefs) {
        if (!QVASSERT(from != nullptr)) continue;
        auto* copy = dynamic_cast<TSessFileRef*>(from->createDeepCopy(flags, copyEngine));
        if (copy == nullptr) return 0;
        m_fileRefs.insert(copy);
    }
    // Components come last and answer for the whole function; they keep the order of the list
    // given.
    return copyComponentList(components, source, flags, copyEngine);
}

// Builds this session's content from m_mapping, which must be set, and takes settings from the
// source where a counterpart is found. The three old lists are given when a replace keeps its
// mapping, so that ids already in use can be kept, and are null otherwise. Answers 1 for success
// and 0 for failure.
int TSessionTask::rebuildFromMapping(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                     const QvUString& word,
                                     const RWTPtrSortedVector<TSessWidgetInstance>* oldInstances,
                                     const RWTPtrSortedVector<TRepSessionExtension>* oldExtensions,
                                     const RWTPtrSortedVector<TSessFileRef>* oldFileRefs) {
    if (copySWidgets(source, flags, copyEngine, oldInstances) == 0) {
        sesscopyReport(copyEngine, kCopyMsgInstances, word, m_name);
        return 0;
    }
    // This call and the two after it answer 0 for success, the opposite of the copy functions
    // around them. The comparisons must not be made alike.
    if (findAllDeadZones() != 0) return 0;
    if (processGraph(&source->m_sessWidgetInstances, 0) != 0) {
        sesscopyReport(copyEngine, kCopyMsgPartitioning, word, m_name);
        return 0;
    }
    // A failed attribute merge fails the copy like every other step: the copy family answers 0.
    if (mergeSessWidgetInstanceAttrs(&source->m_sessWidgetInstances, 0) != 0) {
        sesscopyReport(copyEngine, kCopyMsgInstances, word, m_name);
        return 0;
    }
    // The order matters, and the chain stops at the first failure. The second step looks up the
    // qualifiers' extensions made by the first, and the file step asks an instance's extension
    // whether it has file information. The connections come last, from the source's extensions.
    if (copySessionExtensions(source, flags, copyEngine, oldExtensions) == 0 ||
        copySessionSourceExtns(source, flags, copyEngine, oldExtensions) == 0 ||
        copyDefaultFiles(source, flags, copyEngine, oldFileRefs) == 0 ||
        copyPhantomConnections(&source->m_extensions, flags, copyEngine) == 0) {
        sesscopyReport(copyEngine, kCopyMsgExtensions, word, m_name);
        return 0;
    }
    return 1;
}

// Decides which mapping this session runs after an engine copy and sets m_mapping with the ids and
// flags that follow from it. The caller must have cleared m_mapping. On failure the pointer is
// left as it was, while m_repository may already be the new mapping's.
int TSessionTask::processMapping(TSessionTask* source, uint32_t, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    // A source without a mapping is no error: the answer is success and m_mapping stays as the
    // caller left it.
    if (source->m_mapping == nullptr) return 1;
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    auto notFetched = [&]() {
        if (copyEngine->getMessageStream() != nullptr)
            *copyEngine << QvUString::format(qvGetMsg(kCopyMsgMappingNotFetched).c_str(), m_name.c_str())
                        << endl;
        return 0;
    };
    // The source runs the expanded form of the mapping its cache holds: the copy knows that
    // mapping.
    TLoaderMapping* given = source->getMappingAsHeld();
    // Remembers whether the form handed to the engine differs from the one the source runs. If it
    // does, the copy has to be turned into its expanded form below as well.
    const bool expanded = given != source->m_mapping;
    auto* result = dynamic_cast<TLoaderMapping*>(copyEngine->processObject(given, 0, nullptr));
    if (!QVASSERT(result != nullptr)) return 0;
    // A mapping this same copy makes has its links joined to their ports only when every object
    // is made; the session is built on its graph now, so they are joined now (joining again
    // later gives the same).
    if (copyEngine->getCopyOption(given) == TDeepCopy::OptCopied && result->fixDependencies(copyEngine) == 0)
        return notFetched();
    // An expanded form is freed with its mapping by the cache that holds the mapping: the copy of
    // a mapping no cache holds is run as it is. A mapping this copy makes enters the target cache
    // when the copy finishes, and its expanded form goes with it there.
    TCacheManager* holder = result->getCacheManager();
    // The expanded form is used when a cache will free it: either this copy made the mapping, or
    // the cache looked up by id answers this same object. A cache that answers another object is
    // not the one holding it, and the mapping is then run as it is.
    if (expanded && holder != nullptr &&
        (copyEngine->getCopyOption(given) == TDeepCopy::OptCopied ||
         holder->getMapping(result->getMappingId(), 0, 0, 1, 0, 1) == result)) {
        result = result->getExpandedMapping(1);
        if (!QVASSERT(result != nullptr)) return 0;
    }
    m_repository = result->getRepository();
    QVASSERT(m_mapping == nullptr);
    // A chosen or reused mapping already exists in the target, so the session fetches it by folder
    // and id instead of running the object the engine answered.
    if (copyEngine->isChosenObject(given) || copyEngine->isReusedObject(given)) {
        TCacheManager* remembered = getCacheManager();
        // Lends the session the target cache for the length of the fetch when it has none of its
        // own; the remembered value is set again right after.
        if (remembered == nullptr && copyEngine->getTargetCopyCacheMgr() != nullptr)
            setCacheManager(copyEngine->getTargetCopyCacheMgr());
        const uint32_t refTime = getChildMaxLastSaved(source->getParentRefTime());
        TLoaderMapping* fetched = fetchMapping(result->getSubjectId(0), result->getMappingId(), 0, refTime);
        // Must be worked out before the manager is put back. With a cache manager in place during
        // the fetch, the mapping belongs to the cache; without one it came from the repository and
        // the session has to free it. Testing after the restore could take a cache's mapping for
        // the session's own.
        const bool own = fetched != nullptr && getCacheManager() == nullptr;
        setCacheManager(remembered);
        if (fetched == nullptr) return notFetched();
        // What the repository itself gave is the session's to free.
        if (own) m_ownedMapping.reset(fetched);
        result = fetched;
    }
    m_mapping = result;
    // The ids are read from the final result, which may be the expanded or the fetched object and
    // not the one the engine first gave.
    m_mappingId = result->getMappingId();
    m_subjectId = result->getSubjectId(0);
    // Both calls stand behind the assignment of m_mapping so that they see the mapping the session
    // will run, not the source's.
    setupTCTFlag();
    setupTransAggAndRecoveryFlags();
    return 1;
}

// Replaces this session's content so that a failure leaves it as it was. The header is saved in a
// second session object, the parts are moved into a holder during the work, and any result but 1
// puts both back. replaceContent does the replacing and may therefore return at any step without
// cleaning up.
int TSessionTask::replaceObject(TRepositObject* sourceObject, uint32_t flags, TDeepCopy* copyEngine) {
    auto* source = dynamic_cast<TSessionTask*>(sourceObject);
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    fixWidgetInstances();
    const QvUString word = qvGetMsg(kCopyMsgReplaceWord);
    // The header as it was, to be put back when the replace fails at any step.
    std::unique_ptr<TSessionTask> before(new TSessionTask);
    before->m_repository = getRepository();
    // A failure to save the header ends the replace before anything of this session has been
    // overwritten.
    if (before->TRepTask::copyObject(this, 0, nullptr) == 0) return 0;
    before->m_invalidateRefs->clearAndDestroy();
    TInvalidateRef::copyInvalidateRefs(m_invalidateRefs.get(), before->m_invalidateRefs.get());
    // Saved apart from the header because bitwiseCopy does not carry the mapping pointer, its
    // ownership or the cache manager.
    TLoaderMapping* const mapping = m_mapping;
    // This second share keeps an owned mapping alive while m_ownedMapping may be given another
    // one. Without it the plain pointer saved above could point at a freed mapping by the time it
    // is restored.
    const std::shared_ptr<TLoaderMapping> ownedMapping = m_ownedMapping;
    TCacheManager* const cacheManager = getCacheManager();
    HeldParts held;
    auto restore = [&]() {
        // The parts go back first, so that the mapping, header and instance repairs that follow
        // work on the session's original lists.
        held.giveBack(*this);
        m_mapping = mapping;
        m_ownedMapping = ownedMapping;
        setCacheManager(cacheManager);
        // Putting back what the failed replace changed: that failure is what is answered.
        (void)TRepTask::replaceObject(before.get(), 0, nullptr);
        // Puts back the plain members, among them the mapping id and the highest ids used, which
        // the replace may have changed.
        bitwiseCopy(before.get());
        m_invalidateRefs->clearAndDestroy();
        TInvalidateRef::copyInvalidateRefs(before->m_invalidateRefs.get(), m_invalidateRefs.get());
        fixWidgetInstances();
    };
    const int result = replaceContent(source, flags, copyEngine, word, held);
    // Results other than 1 are passed on unchanged after the restore, so the caller sees the code
    // of the step that failed.
    if (result != 1) {
        restore();
        return result;
    }
    // The held parts are destroyed with the holder.
    fixWidgetInstances();
    setupDefaultFilenames();
    if (copyEngine != nullptr) reportMergeChangesForCopy(source, copyEngine);
    return 1;
}

// The work of replaceObject, in three forms: the task level alone; a rebuild from the mapping when
// there is an engine or the mappings differ; and a part-by-part replace on the same mapping.
// Anything but 1 tells the caller to restore. The parts moved aside are left in held on either
// outcome.
int TSessionTask::replaceContent(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                 const QvUString& word, HeldParts& held) {
    // These locals are taken before the task-level replace because it overwrites the members with
    // the source's, and the session's own values are set again afterwards.
    TLoaderMapping* const mapping = m_mapping;
    const uint32_t mappingId = m_mappingId;
    TCacheManager* const cacheManager = getCacheManager();
    const int transactionControl = m_bHasTransactionControl;
    const int invalidated = m_bInvalidated;
    const int result = TRepTask::replaceObject(source, flags, copyEngine);
    // The task-level replace takes the source's plain members; the session's own stay.
    m_mapping = mapping;
    m_mappingId = mappingId;
    setCacheManager(cacheManager);
    m_bHasTransactionControl = transactionControl;
    m_bInvalidated = invalidated;
    // Tested after the members have been put back, so a failed task-level replace also leaves with
    // this session's mapping and cache manager in place.
    if (result == 0) return 0;
    if (TDeepCopyHelper::replaceAttributes(source->getAttributeRoot(), getAttributeRoot()) == 0) return 0;
    if (!m_invalidateRefs) m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
    m_invalidateRefs->clearAndDestroy();
    if ((copyEngine == nullptr || (flags & kCopyTaskLevel) != 0) &&
        TInvalidateRef::copyInvalidateRefs(source->m_invalidateRefs.get(), m_invalidateRefs.get()) == 0)
        return 0;
    // A task-level replace ends here. Instances, extensions, components, file references and
    // mapping have not been touched, and nothing has been moved into held.
    if (flags & kCopyTaskLevel) return 1;
    if (copyEngine != nullptr || m_mapping != source->m_mapping) {
        bool matched = false;
        if (copyEngine != nullptr) {
            if ((flags & kCopyKeepMapping) == 0) {
                // processMapping expects no mapping to be set and leaves the member alone when the
                // source has none. Clearing it first makes such a source give a session without a
                // mapping instead of keeping the old one.
                m_mapping = nullptr;
                if (processMapping(source, flags, copyEngine) == 0) {
                    m_mapping = mapping;
                    return 0;
                }
            }
            // True when the mapping was kept on request, or when the engine led back to the same
            // one. The session's existing instance and extension ids then still fit and are kept
            // by passing the old parts to the rebuild.
            if (m_mapping != nullptr && m_mapping == mapping) {
                matched = true;
                // The ids are matched while the session's own parts are still in its lists; after
                // the take below those lists are empty.
                if (matchSWidgetIds(source, flags, copyEngine) == 0 ||
                    matchExtensionIds(source, flags, copyEngine) == 0) {
                    sesscopyReport(copyEngine, kCopyMsgInstances, word, m_name);
                    return 0;
                }
            }
        } else {
            m_mapping = source->m_mapping;
            m_mappingId = source->m_mappingId;
            if (source->m_ownedMapping.get() == m_mapping) m_ownedMapping = source->m_ownedMapping;
        }
        if (copyEngine == nullptr && !m_ownedSessionConfig)
            m_ownedSessionConfig = source->m_ownedSessionConfig;
        if (copyEngine == nullptr) shareConnectionsOf(source);
        // From here on the session is empty and any failure needs giveBack. The earlier returns in
        // this branch happen with the original parts still in place.
        held.take(*this);
        if (copyComponents(source, flags, copyEngine) == 0) {
            sesscopyReport(copyEngine, kCopyMsgComponents, word, m_name);
            return 0;
        }
        if (m_mapping == nullptr) return 1;
        // The old lists are passed just when the mapping stayed the same. With another mapping the
        // old ids say nothing about the new instances, and the source's counterparts decide.
        const int built =
            rebuildFromMapping(source, flags, copyEngine, word, matched ? &held.instances : nullptr,
                               matched ? &held.extensions : nullptr, matched ? &held.fileRefs : nullptr);
        if (built != 1) return built;
        if (copyEngine != nullptr) {
            processAllNonExtensionConnections(source, copyEngine, flags, 1);
            if (flags & kCopyDefaultConnections) setDefaultConnectionsAfterCopy(source, copyEngine);
            // The ids needed are counted, then allocated, then given out; each step builds on the
            // one before, and the chain stops at the first that answers 0.
            if (copyEngine->countIds(this, source, 1, 0, 0, 0) == 0 || copyEngine->allocateNewIds() == 0 ||
                copyEngine->setIds(this, 0) == 0)
                return 0;
            // Behind the numbering, so that a merge which rebuilds the lists starts from parts
            // that have their final ids.
            if (sesscopyRepairOrFollowTarget(*this, copyEngine, word) == 0) return 0;
        }
        return 1;
    }
    // The same mapping without an engine: the parts are replaced one by one, on copies of the
    // session's own, so that the originals can come back when a step fails.
    if (m_components.size() != source->m_components.size()) return 0;
    if (!m_ownedSessionConfig) m_ownedSessionConfig = source->m_ownedSessionConfig;
    shareConnectionsOf(source);
    held.take(*this);
    // The session copies its own held parts back into itself, with no flags and no engine. The
    // replacing below then works on these duplicates while the originals wait in the holder.
    if (copyParts(held.instances, held.extensions, held.fileRefs, held.components, this, 0, nullptr) == 0)
        return 0;
    if (replaceSWidgets(source, flags, copyEngine) == 0 ||
        replaceSessionExtensions(source, flags, copyEngine) == 0 ||
        replaceComponents(source, flags, copyEngine) == 0 || replaceFileRefs(source, flags, copyEngine) == 0)
        return 0;
    // The stages are made anew from the replaced instances, against the source's, so that none
    // made for the earlier content remains.
    clearStages();
    generateStageIds(&source->m_sessWidgetInstances, 0);
    return 1;
}

// Makes one session instance for each instance of the mapping and binds the two. The id comes from
// the first that applies: the matching old instance, the matching source instance, or the next
// free number. The parts' other settings come over later, in mergeSessWidgetInstanceAttrs.
int TSessionTask::copySWidgets(TSessionTask* source, uint32_t, TDeepCopy*,
                               const RWTPtrSortedVector<TSessWidgetInstance>* old) {
    if (!QVASSERT(source != nullptr && m_mapping != nullptr)) return 0;
    // The counter is set before any number is handed out, from the old list when there is one and
    // from the source's otherwise, so that new numbers start beyond those of that list.
    setHighestSessWidgInstId(old != nullptr ? old : &source->m_sessWidgetInstances);
    std::optional<TSessWidgInstIndex> oldIndex;
    if (old != nullptr) oldIndex.emplace(*old, 0);
    const TSessWidgInstIndex sourceIndex(source->m_sessWidgetInstances, 0);
    for (TWidgetInstance* widgetInstance : m_mapping->m_widgetInstances) {
        if (!QVASSERT(widgetInstance != nullptr)) continue;
        auto* instance = sesscopyCreate<TSessWidgetInstance>(kSesscopySessWidgInstClassId);
        if (!QVASSERT(instance != nullptr)) return 0;
        instance->setWidgetInstance(widgetInstance);
        instance->changeReposit(getRepository());
        // Points the mapping instance back at this session instance. copyFileObjects finds the
        // session instance through this link, so the instances must be built before the files.
        widgetInstance->setSessionAttrObject(instance);
        instance->setAttributes();
        instance->setSessionTask(this);
        instance->setMappingId(m_mapping->getMappingId());
        instance->setWidgetInstId(widgetInstance->getObjectId());
        instance->setInstanceName(widgetInstance->getInstanceName());
        instance->setWidgetType(widgetInstance->getWidgetType());
        instance->setWidgetId(widgetInstance->getWidgetId());
        // The upper half of a mapping-instance id numbers the mapplet instance it came from.
        if ((widgetInstance->getObjectId() >> 16) != 0)
            instance->getMappletInfo(widgetInstance->getObjectId() >> 16, m_mapping);
        instance->setShortcutType(static_cast<uint32_t>(getWidgetShortcutType(widgetInstance)));
        // Looked up with the half-built instance itself, so the fields that identify it have to be
        // filled before this point.
        const TSessWidgetInstance* counterpart = oldIndex ? oldIndex->find(instance) : nullptr;
        if (counterpart == nullptr) counterpart = sourceIndex.find(instance);
        instance->setInstanceId(counterpart != nullptr ? counterpart->getInstanceId() : nextSessWidgInstId());
        instance->setSessionInstanceId(instance->getInstanceId());
        if (widgetInstance->hasPerGroupPartitions() != 0) {
            instance->createPartitionGroups(0);
            // The instance's own type (group 0) is always taken.
            (void)instance->setPartitionType(0, 0);
        }
        // A sorted vector places an element when it is inserted and does not move it later. The
        // ids are therefore set before the insertion.
        m_sessWidgetInstances.insert(instance);
    }
    return 1;
}

// Finds the first extension that serves an instance, by a walk through the list. An extensionId of
// 0 accepts any. The answer still belongs to the list. ExtnIndex gives the same answer without the
// walk when many instances are looked up.
TRepSessionExtension* TSessionTask::getOldSessionExtension(
    const TSessWidgetInstance* instance, const RWTPtrSortedVector<TRepSessionExtension>* list,
    uint32_t extensionId) {
    if (!QVASSERT(list != nullptr && instance != nullptr)) return nullptr;
    // A source instance can have an extension for each qualifier that reads it, so its instance id
    // alone does not say which one is meant.
    QVASSERT(instance->getWidgetType() != kSesscopySourceType || extensionId != 0);
    for (TRepSessionExtension* extension : *list)
        if (extension != nullptr && extension->getSessWidgInstId() == instance->getInstanceId() &&
            (extensionId == 0 || extension->getExtnId() == extensionId))
            return extension;
    return nullptr;
}

// Gives each mapping instance that needs one its extension, leaving out the source definitions,
// which copySessionSourceExtns serves afterwards. It needs the instances made by copySWidgets. An
// instance that ends without a possible extension type is passed over; a failure to make an
// extension ends the copy.
int TSessionTask::copySessionExtensions(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                        const RWTPtrSortedVector<TRepSessionExtension>* old) {
    if (!QVASSERT(source != nullptr && m_mapping != nullptr)) return 0;
    setHighestExtensionId(&source->m_extensions);
    // The counter must lie above both lists, since ids from either may be used again. With 4 as
    // the highest id in the source and 7 in the old list, it becomes 7.
    if (old != nullptr && getHighestExtensionId(old) > m_lastExtensionId)
        m_lastExtensionId = getHighestExtensionId(old);
    // The source's and the old extensions by instance, built once for the whole mapping.
    const ExtnIndex keyedIndex = sourceExtensionsByNewInstance(source, copyEngine, old);
    const ExtnIndex oldIndex(old);
    // The session's instances by the mapping instance they are bound to. This reads the session's
    // own list and not the mapping's back-links, which another session on the same mapping may
    // have redirected.
    std::unordered_map<uint32_t, TSessWidgetInstance*> bound;
    bound.reserve(m_sessWidgetInstances.entries());
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetInstance() != nullptr)
            bound.emplace(instance->getWidgetInstance()->getObjectId(), instance);
    for (TWidgetInstance* widgetInstance : m_mapping->m_widgetInstances) {
        if (!QVASSERT(widgetInstance != nullptr)) continue;
        const uint32_t type = widgetInstance->getWidgetType();
        // Sources take their extension from the qualifier that reads them, and a target without
        // links takes no part in the run of the mapping.
        if (type == kSesscopySourceType || (type == kSesscopyTargetType && sesscopyLinkless(widgetInstance)))
            continue;
        auto found = bound.find(widgetInstance->getObjectId());
        TSessWidgetInstance* instance = found != bound.end() ? found->second : nullptr;
        if (!QVASSERT(instance != nullptr)) continue;
        if (instance->setupValidExtensionTypes() != 0) return 0;
        if (instance->getValidExtensionTypes().isEmpty()) continue;
        TRepSessionExtension* extension =
            createExtensionObjectCopy(instance, source, flags, copyEngine, old, keyedIndex, oldIndex);
        if (extension == nullptr) return 0;
        // Inserting here does not disturb the two indexes, which cover the source's list and the
        // old list, not this one.
        m_extensions.insert(extension);
    }
    return 1;
}

// For a single instance: builds the two indexes and calls the form below. Code that goes through a
// whole mapping builds them once and calls that form directly, as copySessionExtensions does.
TRepSessionExtension* TSessionTask::createExtensionObjectCopy(
    TSessWidgetInstance* instance, TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
    const RWTPtrSortedVector<TRepSessionExtension>* old) {
    if (!QVASSERT(source != nullptr)) return nullptr;
    const ExtnIndex keyedIndex = sourceExtensionsByNewInstance(source, copyEngine, old);
    const ExtnIndex oldIndex(old);
    return createExtensionObjectCopy(instance, source, flags, copyEngine, old, keyedIndex, oldIndex);
}

TSessionTask::ExtnIndex TSessionTask::sourceExtensionsByNewInstance(
    TSessionTask* source, TDeepCopy* copyEngine, const RWTPtrSortedVector<TRepSessionExtension>* old) {
    // Without old extensions the instances took their ids from the source's counterparts in
    // copySWidgets, so the source's extensions can be found under their own instance ids.
    if (old == nullptr) return ExtnIndex(&source->m_extensions);
    if (!QVASSERT(copyEngine != nullptr)) return ExtnIndex(nullptr);
    // With old extensions the source's instance ids are old ones, which the engine maps to this
    // session's.
    const uint32_t oldTaskId = source->getObjectId();
    return ExtnIndex(&source->m_extensions, [copyEngine, oldTaskId](uint32_t id) {
        // If the engine maps source instance 4 to 9, the source's extension for 4 is filed under
        // 9, where this session's instance 9 finds it. An id the engine does not know gives 0 and
        // is left out of the index.
        uint32_t mapped = 0;
        return copyEngine->getNewSubSequenceId(kTaskIdSequence, oldTaskId, kSessWidgInstSubSequence, id,
                                               &mapped) != 0
                   ? mapped
                   : 0u;
    });
}

// Picks content and id separately. A valid source extension gives the content, with its own id or,
// in a replace with old parts, the old one's. Otherwise the old extension gives both. With
// neither, the content is the repository's default for the type and the id a new one. Null means
// failure, and the caller owns the answer.
TRepSessionExtension* TSessionTask::createExtensionObjectCopy(
    TSessWidgetInstance* instance, TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
    const RWTPtrSortedVector<TRepSessionExtension>* old, const ExtnIndex& keyedIndex,
    const ExtnIndex& oldIndex) {
    if (!QVASSERT(instance != nullptr && source != nullptr && instance->getWidgetInstance() != nullptr))
        return nullptr;
    const uint32_t type = instance->getWidgetInstance()->getExtensionType();
    if (type == 0) return nullptr;
    TRepSessionExtension* from = nullptr;
    uint32_t extensionId = 0;
    TRepSessionExtension* keyed = keyedIndex.find(instance->getInstanceId(), 0);
    uint32_t addedFlags = 0;
    // The source's extension is usable when its type and subtype are allowed for this instance.
    // The source may have been set up for another kind of target or reader, whose settings would
    // not fit here.
    if (keyed != nullptr &&
        instance->isValidExtensionType(keyed->getExtnType(), keyed->getExtnSubType()) != 0) {
        from = keyed;
        if (old == nullptr) {
            extensionId = keyed->getExtnId();
        } else {
            const TRepSessionExtension* previous = oldIndex.find(instance->getInstanceId(), 0);
            if (QVASSERT(previous != nullptr)) extensionId = previous->getExtnId();
        }
    }
    if (from == nullptr) {
        if (old != nullptr) {
            from = oldIndex.find(instance->getInstanceId(), 0);
            if (!QVASSERT(from != nullptr)) return nullptr;
            extensionId = from->getExtnId();
            addedFlags = kCopyFromSubstitute;
        } else {
            extensionId = nextExtensionId();
            from = getRepository() != nullptr
                       ? getRepository()->getExtensionObject(type, getDefaultExtensionSubtype(instance))
                       : nullptr;
            if (!QVASSERT(from != nullptr)) return nullptr;
        }
    }
    std::unique_ptr<TRepSessionExtension> extension(createNewExtension());
    if (!QVASSERT(extension != nullptr)) return nullptr;
    extension->setExtnType(from->getExtnType(), from->getExtnSubType());
    // Also stops the case where the source's extension fits but no old one was found to take the
    // id from: the id is then still 0.
    if (!QVASSERT(extensionId != 0 && instance->getInstanceId() != 0)) return nullptr;
    extension->setExtnId(extensionId);
    extension->setSessWidgInstId(instance->getInstanceId());
    // The instance records its extension's id as well. copySessionSourceExtns relies on that to
    // find a qualifier's extension.
    instance->setExtensionId(extensionId);
    extension->setWidgetType(instance->getWidgetType());
    if (extension->copyObject(from, flags | addedFlags, copyEngine) != 1) return nullptr;
    return extension.release();
}

// Makes the extensions of source definitions. Each source read by a qualifier gets one that
// combines its own instance id with the qualifier's extension id: a qualifier with extension 12
// that reads instances 3 and 4 gives (3, 12) and (4, 12). The qualifiers' extensions must already
// be in m_extensions.
int TSessionTask::copySessionSourceExtns(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                         const RWTPtrSortedVector<TRepSessionExtension>* old) {
    if (!QVASSERT(source != nullptr && m_mapping != nullptr)) return 0;
    const uint32_t oldTaskId = source->getObjectId();
    const TSessWidgInstIndex counterparts(source->m_sessWidgetInstances, 0);
    // Built while m_extensions holds what copySessionExtensions made. The new extensions are
    // collected apart, so this index stays complete for the qualifiers through the whole loop.
    const ExtnIndex ownIndex(&m_extensions);
    const ExtnIndex sourceIndex(&source->m_extensions);
    const ExtnIndex oldIndex(old);
    // Both sessions' instances by the mapping instance they stand for; two sessions that share
    // a mapping cannot both be reached through its back-links.
    std::unordered_map<uint32_t, TSessWidgetInstance*> ownByMapped, sourceByMapped;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetInstance() != nullptr)
            ownByMapped.emplace(instance->getWidgetInstance()->getObjectId(), instance);
    for (TSessWidgetInstance* instance : source->m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetInstance() != nullptr)
            sourceByMapped.emplace(instance->getWidgetInstance()->getObjectId(), instance);
    auto lookup = [](const std::unordered_map<uint32_t, TSessWidgetInstance*>& map,
                     uint32_t id) -> TSessWidgetInstance* {
        auto found = map.find(id);
        return found != map.end() ? found->second : nullptr;
    };
    RWTValOrderedVector<TWidgetInstance*> qualifiers(8);
    m_mapping->getAllDSQInstances(qualifiers);
    // Each copy looks its qualifier up; nothing is added until the end.
    TLookupScope index(*this);
    std::vector<TRepSessionExtension*> made;
    for (TWidgetInstance* qualifier : qualifiers) {
        TSessWidgetInstance* bound =
            qualifier != nullptr ? lookup(ownByMapped, qualifier->getObjectId()) : nullptr;
        if (!QVASSERT(bound != nullptr)) continue;
        TRepSessionExtension* fresh = ownIndex.find(bound->getInstanceId(), bound->getExtensionId());
        if (!QVASSERT(fresh != nullptr)) continue;
        const TSessWidgetInstance* oldQualifier = counterparts.find(bound);
        const TRepSessionExtension* oldExtension = nullptr;
        if (oldQualifier != nullptr) {
            oldExtension = sourceIndex.find(oldQualifier->getInstanceId(), oldQualifier->getExtensionId());
            QVASSERT(oldExtension != nullptr);
        }
        // The sources' settings can be carried over if the qualifier kept its extension type and
        // subtype. After a change of type, settings made for the old type would not fit.
        bool carries = oldExtension != nullptr && oldExtension->getExtnType() == fresh->getExtnType() &&
                       oldExtension->getExtnSubType() == fresh->getExtnSubType();
        if (carries && copyEngine != nullptr && old != nullptr) {
            uint32_t mapped = 0;
            // With old parts, an equal type is not enough: the engine must also trace the new
            // extension's id back to the very extension found in the source.
            carries = copyEngine->getOldSubSequenceId(kTaskIdSequence, oldTaskId, kExtensionSubSequence,
                                                      fresh->getExtnId(), &mapped) != 0 &&
                      mapped == oldExtension->getExtnId();
        }
        RWTValOrderedVector<uint32_t> oldSources(4);
        if (carries && oldQualifier->getWidgetInstance() != nullptr)
            getSourcesForDSQ(oldSources, oldQualifier->getWidgetInstance());
        RWTValOrderedVector<uint32_t> sources(4);
        getSourcesForDSQ(sources, qualifier);
        for (uint32_t sourceId : sources) {
            TSessWidgetInstance* sourceInstance = lookup(ownByMapped, sourceId);
            if (!QVASSERT(sourceInstance != nullptr)) continue;
            TRepSessionExtension* matched = nullptr;
            // Within the qualifier's sources, old and new are paired by instance name, because
            // their ids may differ between two mappings. The search ends at the first equal name,
            // even if that source has no session instance, and matched then stays null.
            if (carries) {
                TLoaderMapping* oldMapping = oldQualifier->getWidgetInstance()->getMapping();
                for (uint32_t oldSourceId : oldSources) {
                    TWidgetInstance* oldSource =
                        oldMapping != nullptr ? oldMapping->getWidgetInstance(oldSourceId) : nullptr;
                    if (oldSource == nullptr ||
                        oldSource->getInstanceName() != sourceInstance->getInstanceName())
                        continue;
                    const TSessWidgetInstance* oldBound = lookup(sourceByMapped, oldSourceId);
                    if (oldBound != nullptr)
                        matched = sourceIndex.find(oldBound->getInstanceId(), oldExtension->getExtnId());
                    break;
                }
            }
            std::unique_ptr<TRepSessionExtension> extension(
                sesscopyCreate<TRepSessionExtension>(kSesscopyExtensionClassId));
            if (!QVASSERT(extension != nullptr)) return 0;
            extension->setSession(this);
            extension->setRepository(getRepository());
            extension->setSessWidgInstId(sourceInstance->getInstanceId());
            extension->setExtnId(fresh->getExtnId());
            extension->setWidgetType(sourceInstance->getWidgetType());
            // A source read by two qualifiers gets two extensions but has room for one id, so it
            // keeps that of the qualifier handled last.
            sourceInstance->setExtensionId(fresh->getExtnId());
            // Recorded with 0 as the old id when no source extension matched, so the engine knows
            // the new id in either case.
            if (copyEngine != nullptr && old != nullptr)
                copyEngine->addSubSequenceId(kTaskIdSequence, oldTaskId, kSourceExtensionSubSequence,
                                             matched != nullptr ? matched->getExtnId() : 0,
                                             fresh->getExtnId());
            TRepSessionExtension* from = matched;
            uint32_t copyFlags = flags;
            if (from == nullptr) {
                from = old != nullptr ? oldIndex.find(sourceInstance->getInstanceId(), fresh->getExtnId())
                                      : nullptr;
                if (from == nullptr) from = fresh;
                copyFlags |= kCopyFromSubstitute;
            }
            if (extension->copyObject(from, copyFlags, copyEngine) != 1) {
                // The finished extensions are plain pointers that nobody else owns. Handing them
                // to the session before leaving keeps them from leaking.
                for (TRepSessionExtension* done : made) m_extensions.insert(done);
                return 0;
            }
            // Inserted once every qualifier is done, so the index of the session's own stays true.
            made.push_back(extension.release());
        }
    }
    for (TRepSessionExtension* extension : made) m_extensions.insert(extension);
    return 1;
}

// Gives the sources and then the targets of the mapping their file references. The two instance
// lists are made for this call and freed with it; a null list means there is nothing to do for
// that side.
int TSessionTask::copyDefaultFiles(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                   const RWTPtrSortedVector<TSessFileRef>* old) {
    if (!QVASSERT(m_mapping != nullptr)) return 0;
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> sources(
        m_mapping->getAllInstances(kSesscopySourceType));
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> targets(
        m_mapping->getAllInstances(kSesscopyTargetType));
    if (copyFileObjects(sources.get(), kSesscopySourceType, source, flags, copyEngine, old) == 0) return 0;
    return copyFileObjects(targets.get(), kSesscopyTargetType, source, flags, copyEngine, old);
}

// Makes a file reference with its own description for each linked instance whose extension has
// file information. The description is copied from the first that exists: the matching earlier
// reference, then the flat file of the source or target definition. Failing both, a blank one of
// the given file type is used.
int TSessionTask::copyFileObjects(const RWTValOrderedVector<TWidgetInstance*>* instances, uint32_t fileType,
                                  TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                  const RWTPtrSortedVector<TSessFileRef>* old) {
    if (instances == nullptr) return 1;
    if (!QVASSERT(source != nullptr)) return 0;
    // The source's first reference per instance key, found once instead of per instance.
    std::unordered_map<uint32_t, const TSessFileRef*> sourceRefs;
    const RWTPtrSortedVector<TSessFileRef>& keyed = old != nullptr ? *old : source->m_fileRefs;
    for (const TSessFileRef* reference : keyed) {
        if (reference == nullptr) continue;
        uint32_t key = reference->getSessWidgInstId();
        if (old != nullptr) {
            uint32_t mapped = 0;
            if (!QVASSERT(copyEngine != nullptr) ||
                copyEngine->getNewSubSequenceId(kTaskIdSequence, source->getObjectId(),
                                                kSessWidgInstSubSequence, key, &mapped) == 0)
                continue;
            key = mapped;
        }
        // emplace keeps the entry already there, so with two references under one key the first in
        // the list counts.
        sourceRefs.emplace(key, reference);
    }
    // Built after both extension steps, since the extension decides whether an instance has a file
    // at all.
    const ExtnIndex ownIndex(&m_extensions);
    for (TWidgetInstance* widgetInstance : *instances) {
        if (!QVASSERT(widgetInstance != nullptr && widgetInstance->getWidget() != nullptr)) continue;
        if (sesscopyLinkless(widgetInstance)) continue;
        // Goes through the back-link that copySWidgets set when it bound this session's instances
        // to the mapping.
        IRepositAttrObject* attrObject = widgetInstance->getSessionAttrObject();
        auto* instance = attrObject != nullptr
                             ? dynamic_cast<TSessWidgetInstance*>(attrObject->getRepositObject())
                             : nullptr;
        if (!QVASSERT(instance != nullptr)) continue;
        const TRepSessionExtension* extension = ownIndex.find(instance->getInstanceId(), 0);
        if (!QVASSERT(extension != nullptr) || extension->hasFileInfo() == 0) continue;
        std::unique_ptr<TSessFileRef> reference(sesscopyCreate<TSessFileRef>(kSesscopyFileRefClassId));
        if (!QVASSERT(reference != nullptr)) return 0;
        reference->setSessWidgInstId(instance->getInstanceId());
        const TRepFileDesc* given = nullptr;
        if (auto found = sourceRefs.find(instance->getInstanceId()); found != sourceRefs.end())
            given = found->second->getFileDesc();
        if (given == nullptr)
            if (auto* definition = dynamic_cast<TRepSourceTarget*>(widgetInstance->getWidget()))
                given = definition->getFlatFileObject();
        auto description = std::make_unique<TRepFileDesc>();
        if (given != nullptr) {
            if (description->copyObject(const_cast<TRepFileDesc*>(given), flags, copyEngine) != 1) return 0;
        } else {
            // The list says which side the file is on; a widget type is no file type.
            description->setFileType(fileType);
        }
        // Folder, repository and id are set after the copying, so that they replace whatever came
        // from the description copied.
        description->setFolderId(getSubjectId(0));
        description->setRepository(getRepository());
        const uint32_t id = nextTemporaryFileDescId();
        description->setFileId(id);
        // The reference takes the description over. Both it and its id are in place before the
        // insertion, because the sorted list compares references by instance and file description
        // id.
        reference->setFileDesc(description.release());
        reference->setFileDescId(id);
        m_fileRefs.insert(reference.release());
    }
    return 1;
}

int TSessionTask::copyComponents(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    return copyComponentList(source->m_components, source, flags, copyEngine);
}

// Copies components in list order; replaceComponents later pairs them by position and depends on
// that order. Each copy is made from the runtime class of its original, so a configuration
// component stays one. A failure leaves the components made so far in the session.
int TSessionTask::copyComponentList(const std::vector<TComponentInstance*>& components, TSessionTask* source,
                                    uint32_t flags, TDeepCopy* copyEngine) {
    for (TComponentInstance* from : components) {
        if (!QVASSERT(from != nullptr)) continue;
        const TRuntimeClass* rc = from->GetRuntimeClass();
        TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
        std::unique_ptr<TComponentInstance> copy(dynamic_cast<TComponentInstance*>(made));
        if (copy == nullptr) {
            // Reached with an object in hand when the class made something that is not a
            // component; the unique_ptr did not take it, so it is freed here.
            delete made;
            return 0;
        }
        copy->m_session = this;
        copy->changeReposit(getRepository());
        if (copy->copyObject(from, flags, copyEngine) != 1) return 0;
        // Set a second time so that the copy points at this session whatever copyObject did with
        // the member.
        copy->m_session = this;
        adoptComponentTask(copy.get(), source, copyEngine);
        m_components.push_back(copy.release());
    }
    return 1;
}

// Settles who keeps alive the task a component refers to after a copy without an engine. With an
// engine nothing is taken over here, and a session configuration is no task and is handled through
// m_ownedSessionConfig.
void TSessionTask::adoptComponentTask(const TComponentInstance* component, TSessionTask* source,
                                      TDeepCopy* copyEngine) {
    if (copyEngine != nullptr || component->isSessionConfig()) return;
    auto* task = dynamic_cast<TRepTask*>(component->getRefObject());
    if (task == nullptr) return;
    if (task->isReusable() != 0) {
        // Without an engine the component refers to the source's reusable task itself, which
        // must outlive the source when the source would free it.
        if (source == nullptr || source == this) return;
        // Answers null when the source does not own the task, for instance one that belongs to a
        // cache. Nothing has to be held in that case. The check that follows keeps a task used by
        // several components from being held more than once.
        std::shared_ptr<TRepTask> shared = source->shareComponentTask(task);
        if (shared && std::none_of(m_sharedTasks.begin(), m_sharedTasks.end(),
                                   [&](const std::shared_ptr<TRepTask>& held) { return held == shared; }))
            m_sharedTasks.push_back(std::move(shared));
        return;
    }
    // A non-reusable task is copied for the component, and nobody but this session could free
    // that copy.
    if (!m_componentTasks.contains(task)) m_componentTasks.append(task);
}

// Being in m_componentTasks is not proof of ownership. A task also found in m_cacheTasks belongs
// to an engine or a cache, and one in m_sharedTasks is freed by its shared_ptr; the answer is 0
// for both, so that nobody frees them a second time.
int TSessionTask::ownsComponentTask(const TRepTask* task) const {
    if (task == nullptr || !m_componentTasks.contains(const_cast<TRepTask*>(task))) return 0;
    if (std::find(m_cacheTasks.begin(), m_cacheTasks.end(), task) != m_cacheTasks.end()) return 0;
    for (const std::shared_ptr<TRepTask>& held : m_sharedTasks)
        if (held.get() == task) return 0;
    return 1;
}

// The configuration may be kept alive in two ways: by the session's shared pointer or by a
// component that owns it. If neither applies, the pointer is borrowed and the answer is 0.
int TSessionTask::ownsSessionConfig() const {
    if (m_sessionConfig == nullptr) return 0;
    if (m_ownedSessionConfig.get() == m_sessionConfig) return 1;
    for (const TComponentInstance* component : m_components) {
        const auto* config = dynamic_cast<const TConfigInstance*>(component);
        if (config != nullptr && config->getConfig() == m_sessionConfig && config->ownsConfig() != 0)
            return 1;
    }
    return 0;
}

// Turns a task this session owns through a plain pointer into a shared one, or answers the share
// that exists. Null means the task is not this session's to share: null itself, not listed, or a
// cache's.
std::shared_ptr<TRepTask> TSessionTask::shareComponentTask(TRepTask* task) {
    // This search has to come first. A second shared_ptr made from the same plain pointer would
    // count on its own, and the task would be freed twice.
    for (const std::shared_ptr<TRepTask>& held : m_sharedTasks)
        if (held.get() == task) return held;
    if (task == nullptr || !m_componentTasks.contains(task) ||
        std::find(m_cacheTasks.begin(), m_cacheTasks.end(), task) != m_cacheTasks.end())
        return nullptr;
    // From here on ownsComponentTask answers 0 for this task: the shared pointers now decide when
    // it goes, although it stays listed in m_componentTasks.
    m_sharedTasks.emplace_back(task);
    return m_sharedTasks.back();
}

// Shares the ownership of the source's connections, so that they last as long as either session.
// Connections already held are left out, and repeated calls add nothing.
void TSessionTask::shareConnectionsOf(const TSessionTask* source) {
    if (source == nullptr || source == this) return;
    // The connection references copied without an engine point at the source's connections.
    std::unordered_set<const TRepConnection*> held;
    for (const std::shared_ptr<TRepConnection>& connection : m_ownedConnections)
        held.insert(connection.get());
    // insert answers true in second for a pointer not seen before, so the test and the marking are
    // one step and duplicates within the source's own list are skipped too.
    for (const std::shared_ptr<TRepConnection>& connection : source->m_ownedConnections)
        if (held.insert(connection.get()).second) m_ownedConnections.push_back(connection);
}

// Hands the connections used by the given extensions to the engine. rebuildFromMapping passes the
// source's extensions, so a connection on an extension that found no place in the new mapping is
// handed over as well. Without an engine there is nothing to hand it to.
int TSessionTask::copyPhantomConnections(const RWTPtrSortedVector<TRepSessionExtension>* extensions,
                                         uint32_t flags, TDeepCopy* copyEngine) {
    if (copyEngine == nullptr) return 1;
    if (!QVASSERT(extensions != nullptr)) return 1;
    auto hand = [&](const RWTPtrOrderedVector<TRepCnxRef>* references) {
        if (!QVASSERT(references != nullptr)) return;
        for (TRepCnxRef* reference : *references)
            if (QVASSERT(reference != nullptr) && reference->getConnection() != nullptr)
                copyEngine->processObject(reference->getConnection(), flags, nullptr);
    };
    // References sit on the extension itself and on each of its partitions, so both places are
    // gone through.
    for (TRepSessionExtension* extension : *extensions) {
        if (!QVASSERT(extension != nullptr)) continue;
        hand(extension->getCnxRefs());
        if (!QVASSERT(extension->getPartitions() != nullptr)) continue;
        for (TExtnPartition* partition : *extension->getPartitions())
            if (QVASSERT(partition != nullptr)) hand(partition->getCnxRefs());
    }
    return 1;
}

// Replaces instances pair by pair. Both sessions run the same mapping here and keep their lists
// sorted, so position and instance id must agree. A difference in number or id ends the replace,
// since settings would otherwise reach the wrong instance.
int TSessionTask::replaceSWidgets(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    if (!QVASSERT(m_sessWidgetInstances.entries() == source->m_sessWidgetInstances.entries())) return 0;
    for (size_t i = 0; i < m_sessWidgetInstances.entries(); ++i) {
        TSessWidgetInstance* own = m_sessWidgetInstances[i];
        TSessWidgetInstance* from = source->m_sessWidgetInstances[i];
        if (!QVASSERT(own != nullptr && from != nullptr && own->getInstanceId() == from->getInstanceId()))
            return 0;
        if (own->replaceObject(from, flags, copyEngine) == 0) return 0;
        // Set after the replace so that the instance does not stay bound to the source session.
        own->setSessionTask(this);
    }
    return 1;
}

// Pairs extensions by position and checks both ids. Where type and subtype agree the own extension
// is changed in place; otherwise its class of settings differs and a new one is made to take its
// place.
int TSessionTask::replaceSessionExtensions(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    if (!QVASSERT(m_extensions.entries() == source->m_extensions.entries())) return 0;
    for (size_t i = 0; i < m_extensions.entries(); ++i) {
        TRepSessionExtension* own = m_extensions[i];
        TRepSessionExtension* from = source->m_extensions[i];
        if (!QVASSERT(own != nullptr && from != nullptr && own->getExtnId() == from->getExtnId() &&
                      own->getSessWidgInstId() == from->getSessWidgInstId()))
            return 0;
        if (own->getExtnType() == from->getExtnType() && own->getExtnSubType() == from->getExtnSubType()) {
            if (own->replaceObject(from, flags, copyEngine) == 0) return 0;
            continue;
        }
        std::unique_ptr<TRepSessionExtension> fresh(createNewExtension());
        if (!QVASSERT(fresh != nullptr)) return 0;
        fresh->setSessWidgInstId(from->getSessWidgInstId());
        fresh->setExtnId(from->getExtnId());
        fresh->setWidgetType(from->getWidgetType());
        // The new extension is finished before the old one is removed, so a failure here leaves
        // the list complete.
        if (fresh->copyObject(from, flags, copyEngine) != 1) return 0;
        // Same instance and id: the new one takes the old one's place in the order.
        delete m_extensions.removeAt(i);
        // The same position i now holds the new extension, so the loop can go on to the next
        // without a correction.
        m_extensions.insert(fresh.release());
    }
    return 1;
}

int TSessionTask::replaceComponents(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    // Components pair by position: lists of unequal length cannot be paired.
    if (m_components.size() != source->m_components.size()) return 0;
    for (size_t i = 0; i < m_components.size(); ++i) {
        TComponentInstance* own = m_components[i];
        TComponentInstance* from = source->m_components[i];
        if (!QVASSERT(own != nullptr && from != nullptr)) return 0;
        own->m_session = this;
        if (own->replaceObject(from, flags, copyEngine) == 0) return 0;
        // Comes after the replace because that decides which task the component refers to.
        adoptComponentTask(own, source, copyEngine);
    }
    return 1;
}

// Brings the file references in line with the source's in two passes: own references with the same
// ids are overwritten and the rest removed, then what the source has beyond that is copied in.
// Unlike the other replace steps it does not need lists of equal length.
int TSessionTask::replaceFileRefs(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    // The source's references not yet matched, found by both ids as the sorted list compares them.
    auto key = [](const TSessFileRef* reference) {
        // Both 32-bit ids in one number: instance 3 and description 7 give 3 * 4294967296 + 7,
        // that is 12884901895. The widening before the shift is needed, as a 32-bit value would
        // lose the instance id.
        return (uint64_t{reference->getSessWidgInstId()} << 32) | reference->getFileDescId();
    };
    std::unordered_map<uint64_t, TSessFileRef*> pending;
    // The hash map has no useful order, so the order of the source's list is kept apart for the
    // second pass.
    std::vector<TSessFileRef*> order;
    for (TSessFileRef* reference : source->m_fileRefs)
        if (QVASSERT(reference != nullptr) && pending.emplace(key(reference), reference).second)
            order.push_back(reference);
    // Runs from the end because removeAt moves the later elements down; going backwards, those
    // have already been handled. The decrement is part of the test since i is unsigned and must
    // not go below 0.
    for (size_t i = m_fileRefs.entries(); i-- > 0;) {
        TSessFileRef* own = m_fileRefs[i];
        auto found = own != nullptr ? pending.find(key(own)) : pending.end();
        if (found == pending.end()) {
            delete m_fileRefs.removeAt(i);
            continue;
        }
        TSessFileRef* from = found->second;
        // A matched entry leaves the map, so the second pass does not copy it again, and a second
        // own reference with the same ids finds no partner and is removed.
        pending.erase(found);
        if (own->copyObject(from, flags, copyEngine) != 1) {
            // A reference whose copying failed may be half filled, so it is taken out instead of
            // being left in the list.
            delete m_fileRefs.removeAt(i);
            return 0;
        }
    }
    for (TSessFileRef* reference : order) {
        // No longer in the map means the first pass has already matched it to an own reference.
        if (pending.count(key(reference)) == 0) continue;
        auto* copy = dynamic_cast<TSessFileRef*>(reference->createDeepCopy(flags, copyEngine));
        if (copy == nullptr) return 0;
        m_fileRefs.insert(copy);
    }
    return 1;
}

// Repairs partitioning by taking the session apart and having the merge build it again. The parts
// move into a TSessionInfo, what they refer to is noted in the session, the lists and counters are
// emptied, and mergeSessionInfo does the rest. Answers 0 for failure and 1 for success.
int TSessionTask::fixPartitionInfoAfterCopy(TDeepCopy* copyEngine) {
    updateOverrideScope(1);
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    auto info = std::make_unique<TSessionInfo>();
    // For a while the parts are in both places. The session's lists are cleared further down,
    // after everything that has to be read from them has been read.
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        info->getSessWidgetInstances().insert(instance);
    for (TRepSessionExtension* extension : m_extensions) info->getSessionExtensions().insert(extension);
    for (TComponentInstance* component : m_components) info->getComponents().insert(component);
    for (TSessFileRef* reference : m_fileRefs) info->getFileRefs().insert(reference);
    // Tasks the session already lists stay listed (those it owns are freed with it); a task met
    // only through a component is the engine's or a cache's and is listed but never freed.
    m_sessionConfig = nullptr;
    for (TComponentInstance* component : m_components) {
        if (component == nullptr) continue;
        TRepositObject* referred = component->getRefObject();
        if (component->isSessionConfig()) {
            m_sessionConfig = dynamic_cast<TSessionConfig*>(referred);
        } else if (auto* task = dynamic_cast<TRepTask*>(referred);
                   task != nullptr && !m_componentTasks.contains(task)) {
            m_componentTasks.append(task);
            // Marks the task as one the session does not own; without this entry ownsComponentTask
            // would count it as the session's to free.
            m_cacheTasks.push_back(task);
        }
    }
    // The connections are gathered while the extensions are still in the session, because
    // afterwards there would be nothing to gather them from. A connection used in several places
    // is noted once.
    m_loadedConnections.clear();
    RWTValOrderedVector<TRepConnection*> connections(16);
    if (getAllConnections(connections) == 0)
        for (TRepConnection* connection : connections)
            if (connection != nullptr && std::find(m_loadedConnections.begin(), m_loadedConnections.end(),
                                                   connection) == m_loadedConnections.end())
                m_loadedConnections.push_back(connection);
    clearStages();
    // clear() drops the pointers without destroying the parts, which now reach the merge through
    // info. Destroying them here would leave info with freed objects.
    m_sessWidgetInstances.clear();
    m_extensions.clear();
    m_components.clear();
    m_fileRefs.clear();
    // The counters start again from 0 because the session has no instances or extensions left at
    // this point.
    m_lastExtensionId = 0;
    m_lastSessWidgInstId = 0;
    m_bFetched = 1;
    // The merge builds the session as its folder holds it, on that folder's default configuration:
    // the folder the copy goes into, whose cache the session asks while it has none of its own.
    TCacheManager* const own = getCacheManager();
    // Lent for the merge and taken back straight after it, whether it succeeds or not.
    if (own == nullptr) setCacheManager(copyEngine->getTargetCopyCacheMgr());
    const int merged = mergeSessionInfo(info.get(), 0, 1);
    setCacheManager(own);
    // The merge reports failure as -1; any other answer counts as success and becomes the 1 of the
    // copy functions.
    return merged == -1 ? 0 : 1;
}
