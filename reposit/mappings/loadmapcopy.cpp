// The deep copy of a mapping: copy into a new mapping, replace a live one in place, append one
// mapping's contents to another. Ids, shortcuts and the move to another repository follow in
// loadmapids.cpp.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "reposit/copy/tcopyobj.h"
#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"

namespace {

// Copy options this file tests or passes on.
constexpr uint32_t kOptPairById = 0x2;
// Tested throughout the replace: definitions are left alone, invalidation references are carried
// over, the shortcut is replaced and instance copies are made without the engine.
constexpr uint32_t kOptInPlace = 0x4;
// Ends copyObject and replaceObject after the mapping's own fields and its shortcut, before any
// definition or instance is touched.
constexpr uint32_t kOptShallow = 0x8;
// Makes copyMappingInstances give the second and later instances of one mapplet a transformation
// of their own.
constexpr uint32_t kOptOwnMappletCopies = 0x10;
// Includes the kOptShallow bit: 0x208 is 0x200 with 0x8.
constexpr uint32_t kOptInstanceCopy = 0x208;
constexpr uint32_t kLoadmapcopyOptOwnIdsOnly = 0x800;
constexpr uint32_t kOptToleratMissingSources = 0x10000;
// Set when a mapplet transformation copies itself for a further use: copyMappingWidgets then takes
// the mapping's own m_mappletWidget where the source list names its own.
constexpr uint32_t kOptKeepOwnMappletWidget = 0x20000;
constexpr uint32_t kOptAppendInstance = 0x40000;
// Equals kOptAppendInstance with kOptShallow. It replaces the caller's flags when instances are
// copied for an append.
constexpr uint32_t kOptAppendInstanceCopy = 0x40008;
// Stops ERP program information from being copied; if the source had some, a message says so.
constexpr uint32_t kOptSameRepository = 0x2000000;

constexpr uint32_t kWidgetSource = 1;
constexpr uint32_t kLoadmapcopyWidgetQualifier = 3;
constexpr uint32_t kWidgetERPQualifier = 45;
constexpr uint32_t kLoadmapcopyWidgetMapplet = 44;
constexpr int kMsgProgramsNotCopied = 60016;
constexpr const QvUChar* kLoadmapcopySavedTimeFormat = u"mm/dd/yyyy hh24:mi:ss";
// Program information is dated this many seconds off the target's last save, so that what was
// current for the source stays current for the target and the rest stays stale.
constexpr int kProgramTimeShift = 5;

// Instance names are unique ignoring case within a widget type: the key of a name index.
std::u16string loadmapcopyFoldedKey(const QvUString& name, uint32_t widgetType) {
    std::u16string key;
    key.reserve(name.length() + 3);
    // The widget type goes in front as two units, so a source and a target of the same name get
    // different keys. Type 3 gives 0x0003, 0x0000 and then the name folded unit by unit.
    key.push_back(static_cast<char16_t>(widgetType & 0xFFFF));
    key.push_back(static_cast<char16_t>(widgetType >> 16));
    for (size_t i = 0; i < name.length(); ++i) key.push_back(qvUFoldCase(name[i]));
    return key;
}

// The type fills the upper half and the id the lower, so equal ids of different types cannot
// collide: type 3 with id 7 gives 0x0000000300000007. The type is widened before the shift, which
// would otherwise lose it.
uint64_t definitionKey(uint32_t widgetType, uint32_t id) {
    return (uint64_t{widgetType} << 32) | id;
}

// Definitions of a mapping by widget type and id, the first in list order winning as a scan
// would find it.
using LoadmapcopyDefinitionIndex = std::unordered_map<uint64_t, TRepTable*>;
LoadmapcopyDefinitionIndex indexDefinitions(const RWTValOrderedVector<TRepTable*>& widgets) {
    // A snapshot: definitions appended to the mapping after this call are not found through the
    // index.
    LoadmapcopyDefinitionIndex index;
    index.reserve(widgets.entries());
    for (TRepTable* widget : widgets)
        if (widget != nullptr)
            index.emplace(definitionKey(widget->getObjectType(), widget->getObjectId()), widget);
    return index;
}

// Null when the mapping has no such definition; the callers decide whether that is an error.
TRepTable* loadmapcopyLookUp(const LoadmapcopyDefinitionIndex& index, uint32_t widgetType, uint32_t id) {
    auto found = index.find(definitionKey(widgetType, id));
    return found == index.end() ? nullptr : found->second;
}

// The neighbour lists are caches over the link records; after a copy they may still name the
// other mapping's instances.
void emptyNeighbourLists(TWidgetInstance* instance) {
    for (int which : {1, 2}) {
        const RWTValOrderedVector<TWidgetInstance*>* list =
            which == 1 ? instance->getInputWidgetList() : instance->getOutputWidgetList();
        if (list == nullptr) continue;
        // dropNeighbour changes the list being emptied, so the loop walks a copy of it.
        const RWTValOrderedVector<TWidgetInstance*> held = *list;
        for (TWidgetInstance* neighbour : held) instance->dropNeighbour(neighbour, which);
    }
}

// Says nothing when there is no engine or the engine has no message stream; the copy itself goes
// on either way.
void writeProgramsNotCopied(TDeepCopy* copyEngine, const TLoaderMapping* source) {
    if (copyEngine == nullptr || copyEngine->getMessageStream() == nullptr) return;
    *copyEngine->getMessageStream() << QvUString::format(qvGetMsg(kMsgProgramsNotCopied).c_str(),
                                                         source->getName().c_str())
                                    << endl;
}

}  // namespace

// The source lists and the program flow of a copied qualifier still name the source mapping's
// instances; they are rebuilt from this mapping's. 1, or 0 when a source instance is missing and
// that is not tolerated.
static int carrySourceLists(TLoaderMapping& mapping, TDeepCopy* copyEngine, TWidgetInstance* from,
                            TWidgetInstance* to, uint32_t tolerateMissing) {
    // Works for the two qualifier types that keep a list of source instances; any other type
    // returns 1 untouched. Both copyObject and fixInstancesOnReplace call it once the mapping's
    // instances are in place, because sources are looked up among them.
    RWTValOrderedVector<TSourceInstance*> sources(8);
    if (from->getWidgetType() == kLoadmapcopyWidgetQualifier) {
        auto* fromQualifier = dynamic_cast<TDataSrcQualInstance*>(from);
        auto* toQualifier = dynamic_cast<TDataSrcQualInstance*>(to);
        if (!QVASSERT(fromQualifier != nullptr && toQualifier != nullptr)) return 1;
        // The new list is worked out before the old one is touched, so a missing source returns 0
        // with the qualifier's own list still whole.
        if (!mapping.fixDSQSourceList(copyEngine, fromQualifier->getSourceInstances(), sources,
                                      tolerateMissing != 0 ? 1 : 0))
            return 0;
        // deleteSource changes the qualifier's list, so the old entries are walked in a copy.
        const RWTValOrderedVector<TSourceInstance*> held = toQualifier->getSourceInstances();
        for (TSourceInstance* old : held) toQualifier->deleteSource(old);
        for (TSourceInstance* source : sources) toQualifier->insertSource(source);
    } else if (from->getWidgetType() == kWidgetERPQualifier) {
        auto* fromQualifier = dynamic_cast<TERPDSQInstance*>(from);
        auto* toQualifier = dynamic_cast<TERPDSQInstance*>(to);
        if (!QVASSERT(fromQualifier != nullptr && toQualifier != nullptr)) return 1;
        if (!mapping.fixDSQSourceList(copyEngine, fromQualifier->getSourceInstances(), sources,
                                      tolerateMissing != 0 ? 1 : 0))
            return 0;
        const RWTValOrderedVector<TSourceInstance*> held = toQualifier->getSourceInstances();
        for (TSourceInstance* old : held) toQualifier->removeSourceInstance(old);
        for (TSourceInstance* source : sources) toQualifier->addSourceInstance(source);
        // A flow is rebuilt only where the copied qualifier already has one. The new object is
        // made for that qualifier and then filled from the source's flow, after the source
        // instances have been exchanged.
        if (toQualifier->getProgramFlowInfo() != nullptr) {
            toQualifier->setProgramFlowInfo(new TERPDSQProgramFlowInfo(toQualifier));
            if (fromQualifier->getProgramFlowInfo() != nullptr)
                fromQualifier->getProgramFlowInfo()->copy(toQualifier->getProgramFlowInfo());
        }
    }
    return 1;
}

// ---- the mapping's own fields ----

void TLoaderMapping::bitwiseCopy(const TRepositObject* source) {
    // Carries over the ids, the folder and the cache manager pointer along with the rest, so
    // whoever must keep its identity has to save these first, as replaceObject does. The instance,
    // definition and variable lists are not among the fields set here.
    const auto* other = dynamic_cast<const TLoaderMapping*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_objectId = other->m_objectId;
    m_subjectId = other->m_subjectId;
    m_graphMode = other->m_graphMode;
    m_highestVariableId = other->m_highestVariableId;
    m_mappletWidgetId = other->m_mappletWidgetId;
    m_spareWord = other->m_spareWord;
    m_profileMapping = other->m_profileMapping;
    m_validated = other->m_validated;
    m_bChangedInRepository = other->m_bChangedInRepository;
    m_programInfoPending = other->m_programInfoPending;
    m_metaExchangeError = other->m_metaExchangeError;
    m_name = other->m_name;
    m_valid = other->m_valid;
    m_description = other->m_description;
    m_highestInstanceId = other->m_highestInstanceId;
    m_highestWidgetId = other->m_highestWidgetId;
    m_expanded = other->m_expanded;
    m_invalidateSessions = other->m_invalidateSessions;
    m_cacheManager = other->m_cacheManager;
    m_createInfo = other->m_createInfo;
    m_versionNumber = other->m_versionNumber;
    m_lastSavedTime = other->m_lastSavedTime;
    m_visibility = other->m_visibility;
    m_versionStatus = other->m_versionStatus;
    m_refTime = other->m_refTime;
    m_parentRefTime = other->m_parentRefTime;
    m_invalidated = other->m_invalidated;
}

// The object is made through its runtime class, so a derived mapping yields a copy of its own
// class. The caller owns the result. Null means that the copy failed and that the half-made object
// has been deleted.
TRepositObject* TLoaderMapping::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    TRuntimeClass* runtimeClass = GetRuntimeClass();
    if (!QVASSERT(runtimeClass != nullptr)) return nullptr;
    TObject* made = runtimeClass->CreateObject();
    auto* copy = dynamic_cast<TLoaderMapping*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    copy->setMappletWidget(nullptr);
    // The engine learns of the copy before the contents are copied, so that a lookup made on the
    // way can already find it. The failure path below has to take the entry back.
    if (copyEngine != nullptr) copyEngine->setCopiedObject(this, copy);
    if (copy->copyObject(this, flags, copyEngine) == 1) return copy;
    if (copyEngine != nullptr) {
        // The order matters: first the engine forgets the copy, then the copy lets go of what the
        // engine knows, and the delete comes last. Deleting earlier would leave the engine with a
        // pointer to a freed mapping.
        copyEngine->setCopiedObject(this, nullptr);
        copy->releaseEngineCopies(copyEngine);
    }
    delete copy;
    return nullptr;
}

// Prepares a failed copy for deletion. Definitions and instances that the engine can trace to a
// source object are taken off the lists, so that deleting the mapping does not reach them; what
// remains is the mapping's own.
void TLoaderMapping::releaseEngineCopies(TDeepCopy* copyEngine) {
    if (!QVASSERT(copyEngine != nullptr)) return;
    // A shared definition is never this mapping's alone, whoever made it.
    const auto notMine = [copyEngine](TRepositObject* object) {
        return object == nullptr || object->isReusable() ||
               copyEngine->getSourceObjectFromTarget(object) != nullptr;
    };
    // Both loops run backwards because removeAt moves the later entries down; going forwards would
    // skip the entry after each removal.
    for (size_t i = m_usedObjects.entries(); i-- > 0;)
        if (notMine(m_usedObjects[i])) m_usedObjects.removeAt(i);
    for (size_t i = m_widgetInstances.entries(); i-- > 0;)
        if (m_widgetInstances[i] == nullptr ||
            copyEngine->getSourceObjectFromTarget(m_widgetInstances[i]) != nullptr)
            m_widgetInstances.removeAt(i);
    // The DBDs are their sources', which are shared definitions.
    m_dbdList.clear();
}

// Fills a fresh mapping from the source and returns 1, or 0 at the first step that fails. The
// steps build on each other: definitions first, then the instances that look them up, then the
// qualifiers' source lists, which look up the instances.
int TLoaderMapping::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* s = dynamic_cast<TLoaderMapping*>(source);
    if (!QVASSERT(s != nullptr && s != this)) return 0;
    if (TExtensibleObject::copyObject(source, flags, copyEngine) == 0) return 0;
    // ERP information is dropped here and copied in its own step further down. The expanded
    // mapping and the load groups belong to the source's state and are not carried over.
    m_sapInfo.reset();
    m_expandedMapping = nullptr;
    m_unexpandedMapping = nullptr;
    m_loadGroupsByOrder.clear();
    m_loadGroups.clearAndDestroy();
    // The cache manager must be the target side's; without an engine it is left as the base copy
    // set it.
    if (copyEngine != nullptr) m_cacheManager = copyEngine->getTargetCopyCacheMgr();

    if (s->m_shortcut != nullptr) {
        QVASSERT(m_shortcut == nullptr);
        auto* shortcut = dynamic_cast<TRepShortCut*>(s->m_shortcut->createDeepCopy(0, nullptr));
        if (!QVASSERT(shortcut != nullptr)) return 0;
        setShortcutObject(shortcut);
        QVASSERT(s->m_shortcut->getRepository() != nullptr && s->m_subjectId != 0);
        // Both ids must lie on the same side of the global id offset: either the mapping and its
        // shortcut both have global ids or neither has.
        QVASSERT((s->m_shortcut->m_objectId > TDeepCopy::kGlobalIdOffset) ==
                 (s->m_objectId > TDeepCopy::kGlobalIdOffset));
    }
    if (flags & kOptShallow) return 1;

    if (m_invalidateRefs) m_invalidateRefs->clearAndDestroy();
    // A copy made through the engine starts without invalidation references, unless it is an
    // in-place one.
    if ((copyEngine == nullptr || (flags & kOptInPlace)) && s->m_invalidateRefs != nullptr) {
        if (!m_invalidateRefs) m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>();
        if (!TInvalidateRef::copyInvalidateRefs(s->m_invalidateRefs.get(), m_invalidateRefs.get())) return 0;
    }

    // Everything past this point needs the engine, so a copy without one succeeds only with
    // kOptShallow, which has returned by now.
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (!copyMappingWidgets(s, flags, copyEngine) || !copyMappingInstances(s, flags, copyEngine) ||
        !copyMapTargetInfo(s, flags, copyEngine))
        return 0;

    for (TWidgetInstance* from : s->m_widgetInstances) {
        if (from == nullptr || from->isDeleted()) continue;
        // Found by the source's id, so the copied instances must still bear the ids of their
        // originals here; renumbering has to come later.
        TWidgetInstance* to = getWidgetInstance(from->getObjectId());
        if (!QVASSERT(to != nullptr)) return 0;
        if (!carrySourceLists(*this, copyEngine, from, to, flags & kOptToleratMissingSources)) return 0;
        // The source's neighbour lists are emptied as well, so copying is not free of effect on
        // the source. Code that reads them afterwards should call prepareIOWidgetList first, as
        // linkCheck does.
        emptyNeighbourLists(from);
        emptyNeighbourLists(to);
    }

    (void)copyERPProgramInfo(s, flags, copyEngine);
    (void)clearAndcopyMappingVariables(s);

    // The copied information must point at this mapping before it is handed over, since the deep
    // copy was made from the source's object.
    if (s->getSAPInfo() != nullptr) {
        auto* info = dynamic_cast<TRepSAPInfo*>(s->getSAPInfo()->createDeepCopy(0, nullptr));
        if (info == nullptr) return 0;
        info->setMapping(this);
        setSAPInfo(info);
    }
    createVarParamManager(nullptr);
    clearNodes();
    return 1;
}

// Overwrites a live mapping while keeping its address, its ids and, where they can be paired, the
// addresses of its instances and definitions, so that pointers to them held elsewhere stay good. A
// return of 0 can come after parts have already been replaced.
int TLoaderMapping::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* s = dynamic_cast<TLoaderMapping*>(source);
    if (!QVASSERT(s != nullptr && s != this)) return 0;
    // A replaced mapping keeps its identity and what ties it to its place.
    const uint32_t keptId = m_objectId;
    const uint32_t keptFolder = m_subjectId;
    const uint32_t keptHighestInstance = m_highestInstanceId;
    const uint32_t keptHighestVariable = m_highestVariableId;
    TCacheManager* const keptCache = m_cacheManager;
    const int32_t keptInvalidated = m_invalidated;
    // Both times are read before the base replace, which may overwrite this mapping's own.
    // replaceERPProgramInfo needs the two as they were to date the programs.
    const QvUString sourceLastSaved = s->getLastSaved();
    const QvUString targetLastSaved = getLastSaved();

    clearGraph();
    QVASSERT(m_expandedMapping == nullptr);
    {
        // The guard covers the base replace alone: it ends with this block, before the kept ids
        // are put back.
        TRetainVersionInfo keepVersion(this, copyEngine, flags);
        if (TExtensibleObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    }
    m_objectId = keptId;
    m_subjectId = keptFolder;
    m_highestInstanceId = keptHighestInstance;
    m_highestVariableId = keptHighestVariable;
    m_cacheManager = keptCache;
    m_invalidated = keptInvalidated;
    m_expandedMapping = nullptr;
    m_unexpandedMapping = nullptr;
    m_loadGroupsByOrder.clear();
    m_loadGroups.clearAndDestroy();
    if ((flags & (kOptInPlace | kOptPairById)) == 0) m_programInfoPending = 1;

    if (s->m_shortcut != nullptr) {
        // A source with a shortcut is expected only in an in-place replace, and this mapping
        // should then have a shortcut to receive it.
        QVASSERT(m_shortcut != nullptr && (flags & kOptInPlace) != 0);
        if (m_shortcut != nullptr && m_shortcut->replaceObject(s->m_shortcut, flags, copyEngine) == 0)
            return 0;
    }
    if (flags & kOptShallow) return 1;

    if (m_invalidateRefs) m_invalidateRefs->clearAndDestroy();
    if ((copyEngine == nullptr || (flags & kOptInPlace)) && s->m_invalidateRefs != nullptr) {
        if (!m_invalidateRefs) m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>();
        if (!TInvalidateRef::copyInvalidateRefs(s->m_invalidateRefs.get(), m_invalidateRefs.get())) return 0;
    }
    if (!QVASSERT(copyEngine != nullptr)) return 0;

    // Pair the source's instances with this mapping's, by id or by name and type; the names go
    // through an index so that a large mapping is not searched once per instance.
    std::unordered_map<std::u16string, TWidgetInstance*> byName;
    // The index is needed only for pairing by name. If two instances share a key, emplace keeps
    // the first in list order.
    if ((flags & kOptPairById) == 0) {
        byName.reserve(m_widgetInstances.entries());
        for (TWidgetInstance* instance : m_widgetInstances)
            if (instance != nullptr)
                byName.emplace(loadmapcopyFoldedKey(instance->getInstanceName(), instance->getObjectType()),
                               instance);
    }
    RWTValOrderedVector<TWidgetInstance*> fromInstances(64), toInstances(64);
    RWTValOrderedVector<TRepTable*> fromWidgets(64), toWidgets(64), keptWidgets(64);
    std::unordered_set<const TWidgetInstance*> pairedFrom, pairedTo;
    std::unordered_set<const TRepTable*> pairedFromWidgets, pairedToWidgets;
    for (TWidgetInstance* from : s->m_widgetInstances) {
        if (!QVASSERT(from != nullptr && from->getWidget() != nullptr)) continue;
        TRepTable* fromDefinition = from->getWidget();
        TWidgetInstance* to = nullptr;
        if (flags & kOptPairById) {
            to = getWidgetInstance(from->getObjectId());
        } else {
            auto found =
                byName.find(loadmapcopyFoldedKey(from->getInstanceName(), fromDefinition->getObjectType()));
            if (found != byName.end()) to = found->second;
        }
        // A source instance without a partner is no error: replaceMappingInstances makes a new
        // instance for it.
        if (to == nullptr || pairedFrom.count(from) != 0) continue;
        TRepTable* toDefinition = to->getWidget();
        // Two instances whose definitions differ in type cannot be replaced one by the other; the
        // source instance is left unpaired and treated as new.
        if (!QVASSERT(toDefinition != nullptr &&
                      toDefinition->getObjectType() == fromDefinition->getObjectType()))
            continue;
        // A target can be paired once. If the source had both A and a with the same type, the
        // second would find the target taken and stay unpaired. QVASSERT returns its condition, so
        // the insert inside it is also the test.
        if (!QVASSERT(pairedTo.insert(to).second)) continue;
        pairedFrom.insert(from);
        fromInstances.append(from);
        toInstances.append(to);
        // Reusable definitions are left out because they come from the engine, not from a pair.
        // The set keeps a definition used by several instances from being paired twice.
        if (!fromDefinition->isReusable() && pairedFromWidgets.insert(fromDefinition).second) {
            QVASSERT(pairedToWidgets.insert(toDefinition).second);
            fromWidgets.append(fromDefinition);
            toWidgets.append(toDefinition);
        }
    }
    // Definitions go before instances, because replaceMappingInstances takes each instance's
    // definition from the pairs or from the list rebuilt here.
    if (!replaceMappingWidgets(s, copyEngine, fromWidgets, toWidgets, keptWidgets, flags, 0)) return 0;
    // Tells the engine that the source mapping's id now corresponds to this one's.
    // fixDSQSourceList later asks the engine for new instance ids under the same first number and
    // the source mapping's id.
    copyEngine->addIds(12, s->m_objectId, m_objectId, 0, 0);

    RWTValOrderedVector<TWidgetInstance*> replaced(64), old(64);
    if (!replaceMappingInstances(s, fromInstances, toInstances, fromWidgets, toWidgets, replaced, old, 0,
                                 flags, copyEngine))
        return 0;

    // copyMapTargetInfo insists on an empty list, so the old records are freed and removed first.
    for (TMapTargetInfo* info : m_targetInfo) delete info;
    m_targetInfo.clear();
    if (!copyMapTargetInfo(s, flags, copyEngine) || !fixInstancesOnReplace(s, copyEngine, flags)) return 0;

    // The times saved at the top are used, not the current ones, which may by now be the source's.
    if (!replaceERPProgramInfo(s, sourceLastSaved, targetLastSaved, flags, copyEngine)) return 0;
    if (m_erpPrograms.isEmpty()) clearSAPFormNameAttr(1);
    if (!clearAndcopyMappingVariables(s)) return 0;

    if (s->getSAPInfo() != nullptr) {
        setSAPInfo(nullptr);
        auto* info = dynamic_cast<TRepSAPInfo*>(s->getSAPInfo()->createDeepCopy(0, nullptr));
        if (info == nullptr) return 0;
        info->setMapping(this);
        setSAPInfo(info);
        info->changeReposit(getRepository());
    }
    if ((flags & kOptInPlace) == 0 && !fixShortcut(copyEngine, 0)) return 0;
    // The three id steps depend on their order: ids are counted, then allocated, then handed out
    // by setIds. An in-place replace restricts setIds to the mapping's own ids.
    if (!copyEngine->countIds(this, s, 1, (flags & kOptInPlace) != 0 ? 1 : 0, 0, 0) ||
        !copyEngine->allocateNewIds() ||
        !setIds(copyEngine, (flags & kOptInPlace) != 0 ? kLoadmapcopyOptOwnIdsOnly : 0, &toWidgets,
                &toInstances))
        return 0;

    // Comes after setIds, so that the highest id reflects the instance ids as they finally are.
    setHighestInstanceId();
    createVarParamManager(nullptr);
    setMappletDependencyPointers(&m_usedObjects);
    setWidgetDependencyPointers();
    clearNodes();
    return 1;
}

// Uses the replace steps with empty pair lists, so nothing held here is overwritten and the whole
// source arrives as new objects. The mapping's former contents are set aside in kept and old
// meanwhile, and rejoin the lists at the end.
int TLoaderMapping::appendObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* s = dynamic_cast<TLoaderMapping*>(source);
    if (!QVASSERT(s != nullptr && s != this) || !QVASSERT(copyEngine != nullptr)) return 0;
    const RWTValOrderedVector<TRepTable*> noWidgets(1);
    const RWTValOrderedVector<TWidgetInstance*> noInstances(1);
    RWTValOrderedVector<TRepTable*> kept(64);
    // With the append argument set nothing is freed; the previous definitions come back in kept.
    if (!replaceMappingWidgets(s, copyEngine, noWidgets, noWidgets, kept, flags, 1)) return 0;
    copyEngine->addIds(12, s->m_objectId, m_objectId, 0, 0);

    RWTValOrderedVector<TWidgetInstance*> replaced(64), old(64);
    if (!replaceMappingInstances(s, noInstances, noInstances, noWidgets, noWidgets, replaced, old, 1,
                                 flags | kOptAppendInstance, copyEngine) ||
        !fixInstancesOnReplace(s, copyEngine, flags | kOptToleratMissingSources | kOptAppendInstance))
        return 0;

    // The ERP information is this mapping's own: the id steps must not renumber it.
    TRepSAPInfo* const sapInfo = m_sapInfo.release();
    // The former contents are still out of the lists at this point, so the id steps run over a
    // mapping that lists just the appended objects.
    const int idsDone = copyEngine->fixShortcut(this, 0) && copyEngine->countIds(this, s, 1, 0, 0, 0) &&
                        copyEngine->allocateNewIds() && setIds(copyEngine, 0, &noWidgets, &replaced);
    // Put back before the result is looked at, so a failure in the id steps neither leaks nor
    // loses the information.
    m_sapInfo.reset(sapInfo);
    if (!idsDone) return 0;

    // What this mapping held before goes after what was appended.
    std::unordered_set<const TRepTable*> heldWidgets(m_usedObjects.begin(), m_usedObjects.end());
    std::unordered_set<const TRepDBD*> heldDBDs(m_dbdList.begin(), m_dbdList.end());
    for (TRepTable* widget : kept) {
        // The set starts with the appended definitions, so one that is shared by both mappings,
        // such as a reusable one, is not listed twice.
        if (widget == nullptr || !heldWidgets.insert(widget).second) continue;
        m_usedObjects.append(widget);
        if (widget->getObjectType() != kWidgetSource) continue;
        auto* sourceDefinition = dynamic_cast<TRepSource*>(widget);
        if (QVASSERT(sourceDefinition != nullptr) && sourceDefinition->getDBD() != nullptr &&
            heldDBDs.insert(sourceDefinition->getDBD()).second)
            m_dbdList.append(sourceDefinition->getDBD());
    }
    std::unordered_set<const TWidgetInstance*> heldInstances(m_widgetInstances.begin(),
                                                             m_widgetInstances.end());
    for (TWidgetInstance* instance : old)
        if (instance != nullptr && heldInstances.insert(instance).second) m_widgetInstances.append(instance);

    setMappletDependencyPointers(&m_usedObjects);
    setWidgetDependencyPointers();
    clearGraph();
    createVarParamManager(nullptr);
    return 1;
}

// Copies the lists but not what they point to: afterwards both mappings name the same instances
// and definitions. They must not both free them, and a change to one of these objects shows in
// both.
int TLoaderMapping::shallowCopyToAppend(TLoaderMapping* source, uint32_t flags) {
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    if (TExtensibleObject::copyObject(source, flags, nullptr) == 0) return 0;
    m_sapInfo.reset();
    m_expandedMapping = nullptr;
    m_unexpandedMapping = nullptr;
    m_loadGroupsByOrder.clear();
    m_loadGroups.clearAndDestroy();
    m_widgetInstances = source->m_widgetInstances;
    m_usedObjects = source->m_usedObjects;
    createVarParamManager(nullptr);
    clearNodes();
    return 1;
}

// Returns 1 if the engine replaces, reuses or appends this mapping, and 0 otherwise. The two
// outputs tell the first two apart; an append leaves both at 0. Either pointer may be null.
int TLoaderMapping::isReusedOrReplacedObject(TDeepCopy* copyEngine, int* replaced, int* reused) {
    if (replaced != nullptr) *replaced = 0;
    if (reused != nullptr) *reused = 0;
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    TRepositObject* asked = this;
    // The copy option of a mapplet is recorded for its transformation, so that is asked instead of
    // the mapping, except when the mapping itself is being appended to.
    if (m_mappletWidget != nullptr && !copyEngine->isAppendedObject(this)) asked = m_mappletWidget;
    switch (copyEngine->getCopyOption(asked)) {
        case TDeepCopy::OptReplaced:
            if (replaced != nullptr) *replaced = 1;
            return 1;
        case TDeepCopy::OptReused:
            if (reused != nullptr) *reused = 1;
            return 1;
        case TDeepCopy::OptAppended:
            return 1;
        default:
            return 0;
    }
}

// Appends copies to a list that must be empty, as a second call would double the records. A record
// whose copy is not a TMapTargetInfo is passed over, not treated as a failure.
int TLoaderMapping::copyMapTargetInfo(TLoaderMapping* source, uint32_t, TDeepCopy*) {
    if (!QVASSERT(source != nullptr) || !QVASSERT(m_targetInfo.isEmpty())) return 0;
    for (TMapTargetInfo* info : source->m_targetInfo) {
        if (info == nullptr) continue;
        auto* copy = dynamic_cast<TMapTargetInfo*>(info->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        m_targetInfo.append(copy);
    }
    return 1;
}

namespace {

// The transformation and DBD lists of a mapping, with the membership tests a copy makes for
// every definition kept in sets so that a large mapping costs no scan per definition.
class WidgetListBuilder {
  public:
    // The sets start from what the mapping holds now. Entries appended to the mapping's lists by
    // other means are unknown to the builder, so holds() answers for the starting contents and for
    // what went through add().
    explicit WidgetListBuilder(TLoaderMapping& mapping)
        : m_mapping(mapping),
          m_widgets(mapping.m_usedObjects.begin(), mapping.m_usedObjects.end()),
          m_dbds(mapping.m_dbdList.begin(), mapping.m_dbdList.end()) {}

    // Appends the definition unless held (a held one must be the same object: the set is by
    // address), and a source's DBD unless held.
    void add(TRepTable* widget) {
        if (widget->getObjectType() == kWidgetSource) {
            // Counts each source passed in, even one whose DBD is already held. The callers
            // compare the count with the DBD list: three sources sharing two DBDs would give 3
            // against 2 and trip their assertion.
            ++m_sourcesMet;
            auto* source = dynamic_cast<TRepSource*>(widget);
            if (QVASSERT(source != nullptr) && source->getDBD() != nullptr &&
                m_dbds.insert(source->getDBD()).second)
                m_mapping.m_dbdList.append(source->getDBD());
        }
        if (m_widgets.insert(widget).second) m_mapping.m_usedObjects.append(widget);
    }
    bool holds(const TRepTable* widget) const { return m_widgets.count(widget) != 0; }
    bool holds(const TRepDBD* dbd) const { return m_dbds.count(dbd) != 0; }
    size_t sourcesMet() const { return m_sourcesMet; }

  private:
    TLoaderMapping& m_mapping;
    std::unordered_set<const TRepTable*> m_widgets;
    std::unordered_set<const TRepDBD*> m_dbds;
    size_t m_sourcesMet = 0;
};

}  // namespace

// Copies the live definitions in the source's order. One definition that cannot be copied fails
// the whole step, unlike in a replace, where its instances may be left without one.
int TLoaderMapping::copyMappingWidgets(TLoaderMapping* other, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(other != nullptr) || !QVASSERT(copyEngine != nullptr)) return 0;
    WidgetListBuilder list(*this);
    for (TRepTable* widget : other->m_usedObjects) {
        if (widget == nullptr || widget->isDeleted()) continue;
        TRepTable* copy = nullptr;
        // Going through the engine here would make a second transformation for the same mapplet,
        // so the one this mapping already has is listed instead.
        if ((flags & kOptKeepOwnMappletWidget) && widget == other->getMappletWidget()) {
            if (!QVASSERT(isMapplet())) return 0;
            copy = m_mappletWidget;
        } else {
            copy = dynamic_cast<TRepTable*>(copyEngine->processObject(widget, 0, nullptr));
        }
        if (copy == nullptr) return 0;
        list.add(copy);
    }
    QVASSERT(m_dbdList.entries() == list.sourcesMet());
    return 1;
}

// Rebuilds the definition list in the source's order. A paired definition is overwritten and keeps
// its address; reusable and unpaired ones come from the engine. An in-place replace returns at
// once and leaves the list as it is.
int TLoaderMapping::replaceMappingWidgets(TLoaderMapping* source, TDeepCopy* copyEngine,
                                          const RWTValOrderedVector<TRepTable*>& fromPairs,
                                          const RWTValOrderedVector<TRepTable*>& toPairs,
                                          RWTValOrderedVector<TRepTable*>& keptList, uint32_t flags,
                                          int append) {
    if (flags & kOptInPlace) return 1;
    if (!QVASSERT(source != nullptr) || !QVASSERT(copyEngine != nullptr)) return 0;
    // Until the end keptList is the only record of what was held before. On an append the caller
    // gets it back; otherwise it is used to clear away leftovers and then emptied.
    keptList = m_usedObjects;
    const RWTValOrderedVector<TRepDBD*> oldDBDs = m_dbdList;
    m_usedObjects.clear();
    m_dbdList.clear();
    std::unordered_map<const TRepTable*, size_t> pairOf;
    for (size_t i = 0; i < fromPairs.entries() && i < toPairs.entries(); ++i) pairOf.emplace(fromPairs[i], i);
    std::unordered_set<const TRepTable*> pairedTargets(toPairs.begin(), toPairs.end());
    std::unordered_set<const TRepTable*> takenOut;

    WidgetListBuilder list(*this);
    for (TRepTable* widget : source->m_usedObjects) {
        if (widget == nullptr || widget->isDeleted()) continue;
        TRepTable* copy = nullptr;
        int skipped = 0;
        auto pair = pairOf.find(widget);
        // A reusable definition goes to the engine even if it was paired, because other mappings
        // may share it and it must not be overwritten for this one.
        if (widget->isReusable() || pair == pairOf.end()) {
            copy = dynamic_cast<TRepTable*>(copyEngine->processObject(widget, flags, &skipped));
        } else {
            TRepTable* target = toPairs[pair->second];
            // The target object stays where it is and takes the source's contents, so instances
            // that point at it need no change.
            if (TDeepCopy::replaceObject(widget, target, flags, copyEngine, 1) == 0 ||
                copyEngine->countIds(target, widget, 1, 0, 0, 0) == 0)
                return 0;
            copy = target;
        }
        if (skipped) continue;
        if (copy == nullptr) {
            // A definition that cannot be had leaves its instances without one.
            if (append) return 0;
            continue;
        }
        // Remembers the paired definitions that found their way into the new list, so the clearing
        // below leaves them alone.
        if (!copy->isReusable() && pairedTargets.count(copy) != 0) takenOut.insert(copy);
        list.add(copy);
    }
    if (!append) {
        // Definitions only this mapping used and no longer uses stay in its list, marked deleted,
        // so that the next save removes them; the other leftovers are this mapping's to free.
        for (TRepTable* widget : keptList) {
            if (widget == nullptr || takenOut.count(widget) != 0 || list.holds(widget)) continue;
            if (widget->getObjectType() == kWidgetSource) continue;  // its DBD owns it
            if (!widget->isReusable()) {
                widget->setDeleted(1);
                m_usedObjects.append(widget);
                continue;
            }
            // The mapping's own mapplet transformation is neither freed nor listed again: the list
            // now is the source's, which does not name it, and a mapplet's record that held it in
            // its mapping's list would hold it twice.
            if (widget == m_mappletWidget) continue;
            delete widget;
        }
        // Has to come after the loop above, which still reads the type of source definitions that
        // are owned by these DBDs.
        for (TRepDBD* dbd : oldDBDs)
            if (dbd != nullptr && !list.holds(dbd)) delete dbd;
        keptList.clear();
    }
    QVASSERT(m_dbdList.entries() == list.sourcesMet());
    return 1;
}

// Copies the live instances and gives each its definition from this mapping's list, so
// copyMappingWidgets must have run before. An instance the engine skips is left out; one it cannot
// copy fails the step.
int TLoaderMapping::copyMappingInstances(TLoaderMapping* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr) || !QVASSERT(copyEngine != nullptr)) return 0;
    // A definition is found by its own id, or, when the engine reused or replaced objects for it,
    // by theirs.
    LoadmapcopyDefinitionIndex definitions;
    definitions.reserve(m_usedObjects.entries());
    RWTValOrderedVector<TRepositObject*> standins(4);
    for (TRepTable* widget : m_usedObjects) {
        if (widget == nullptr) continue;
        copyEngine->getAllReusedReplacedObjects(widget, standins);
        if (standins.isEmpty()) {
            definitions.emplace(definitionKey(widget->getObjectType(), widget->getObjectId()), widget);
            continue;
        }
        for (TRepositObject* standin : standins)
            if (standin != nullptr)
                definitions.emplace(definitionKey(widget->getObjectType(), standin->getObjectId()), widget);
    }
    std::unordered_set<const TWidgetInstance*> held(m_widgetInstances.begin(), m_widgetInstances.end());
    std::unordered_set<const TRepTable*> givenMapplets;
    for (TWidgetInstance* from : source->m_widgetInstances) {
        if (from == nullptr || from->isDeleted()) continue;
        int skipped = 0;
        auto* copy =
            dynamic_cast<TWidgetInstance*>(copyEngine->processObject(from, kOptInstanceCopy, &skipped));
        if (skipped) continue;
        if (copy == nullptr) return 0;
        copy->setMapping(this);
        if (held.insert(copy).second) m_widgetInstances.append(copy);
        TRepTable* definition = loadmapcopyLookUp(definitions, copy->getWidgetType(), copy->getWidgetId());
        // The set is consulted only with the option set. The first instance of a mapplet keeps the
        // listed definition; when the insert fails, this is a later use. Three instances of one
        // mapplet end up with the original and two copies.
        if (definition != nullptr && (flags & kOptOwnMappletCopies) &&
            definition->getObjectType() == kLoadmapcopyWidgetMapplet &&
            !givenMapplets.insert(definition).second) {
            // Each use of the mapplet gets a transformation of its own.
            auto* own =
                dynamic_cast<TRepTable*>(definition->createDeepCopy(kOptKeepOwnMappletWidget, copyEngine));
            if (own == nullptr) return 0;
            // The new copy is not entered in the index, so the next use of the mapplet is copied
            // from the first definition again and not from this copy.
            m_usedObjects.append(own);
            definition = own;
        }
        // The instance stays in the list even if no definition was found; it merely gets none set
        // here.
        if (!QVASSERT(definition != nullptr)) continue;
        copy->setWidget(definition);
    }
    return 1;
}

// Rebuilds the instance list in the source's order and connects each instance to its definition.
// Paired instances are overwritten in place and returned in replaced. On an append, old returns
// the former instances for the caller to add again; otherwise it ends up empty.
int TLoaderMapping::replaceMappingInstances(TLoaderMapping* source,
                                            const RWTValOrderedVector<TWidgetInstance*>& fromPairs,
                                            const RWTValOrderedVector<TWidgetInstance*>& toPairs,
                                            const RWTValOrderedVector<TRepTable*>& widgetFromPairs,
                                            const RWTValOrderedVector<TRepTable*>& widgetToPairs,
                                            RWTValOrderedVector<TWidgetInstance*>& replaced,
                                            RWTValOrderedVector<TWidgetInstance*>& old, int append,
                                            uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr) || !QVASSERT(copyEngine != nullptr)) return 0;
    old = m_widgetInstances.list();
    m_widgetInstances.clear();
    // An append uses fixed options for the instances; of the caller's flags only those tested
    // directly in this function still count.
    const uint32_t options = append ? kOptAppendInstanceCopy : (flags | kOptInstanceCopy);
    std::unordered_map<const TWidgetInstance*, size_t> pairOf;
    for (size_t i = 0; i < fromPairs.entries() && i < toPairs.entries(); ++i) pairOf.emplace(fromPairs[i], i);
    std::unordered_map<const TRepTable*, size_t> widgetPairOf;
    for (size_t i = 0; i < widgetFromPairs.entries() && i < widgetToPairs.entries(); ++i)
        widgetPairOf.emplace(widgetFromPairs[i], i);
    const LoadmapcopyDefinitionIndex definitions = indexDefinitions(m_usedObjects);
    std::unordered_set<const TWidgetInstance*> held;
    std::unordered_set<const TWidgetInstance*> taken;

    for (TWidgetInstance* from : source->m_widgetInstances) {
        if (from == nullptr || from->isDeleted()) continue;
        TLoaderMapping* const fromMapping = from->getMapping();
        // While it is copied for an append, the source instance claims to belong to this mapping.
        // It must get its own mapping back on each way out, which is why the early return below
        // restores it too; a new return in between has to do the same.
        if (append) from->setMapping(this);
        TWidgetInstance* copy = nullptr;
        int skipped = 0;
        bool inPlace = false;
        auto pair = pairOf.find(from);
        if (pair != pairOf.end()) {
            copy = toPairs[pair->second];
            if (TDeepCopy::replaceObject(from, copy, options, copyEngine, (flags & kOptInPlace) ? 0 : 1) ==
                0) {
                from->setMapping(fromMapping);
                return 0;
            }
            inPlace = true;
        } else if (flags & kOptInPlace) {
            // An in-place replace copies without the engine and assigns no new instance id here.
            copy = dynamic_cast<TWidgetInstance*>(from->createDeepCopy(options, nullptr));
            QVASSERT(copy != nullptr);
        } else {
            copy = dynamic_cast<TWidgetInstance*>(copyEngine->processObject(from, options, &skipped));
            // An engine copy takes a fresh number, since the source's instance id may already be
            // in use in this mapping.
            if (copy != nullptr && !skipped) copy->setInstanceId(nextInstanceId());
        }
        from->setMapping(fromMapping);
        if (skipped) continue;
        // A copy that cannot be made fails the replace rather than leave a hole in the mapping.
        if (copy == nullptr) return 0;
        copy->setMapping(this);
        if (copyEngine->countIds(copy, from, 1, 0, 0, 0) == 0) return 0;

        TRepTable* fromDefinition = from->getWidget();
        TRepTable* definition = nullptr;
        if (fromDefinition != nullptr) {
            // There are four ways to the definition: by the same type and id for an in-place
            // replace, from the engine if it is reusable, from the pairs if it was overwritten,
            // and otherwise by the source's id. The last one relies on new definitions not yet
            // being renumbered, so setIds must come later.
            if (flags & kOptInPlace) {
                definition = loadmapcopyLookUp(definitions, fromDefinition->getObjectType(),
                                               fromDefinition->getObjectId());
                QVASSERT(definition != nullptr);
            } else if (fromDefinition->isReusable()) {
                definition = dynamic_cast<TRepTable*>(copyEngine->getNewObject(fromDefinition));
            } else if (auto widgetPair = widgetPairOf.find(fromDefinition);
                       widgetPair != widgetPairOf.end()) {
                definition = widgetToPairs[widgetPair->second];
                TCopyObjectHelper::propagateAtts(definition, copy, (flags & kOptInPlace) ? 1 : 0);
            } else {
                definition = loadmapcopyLookUp(definitions, fromDefinition->getObjectType(),
                                               fromDefinition->getObjectId());
            }
        }
        if (QVASSERT(definition != nullptr)) {
            copy->setWidget(definition);
            // A definition that is not reusable belongs to its instance and follows its name; a
            // reusable one keeps its own.
            if (!definition->isReusable()) definition->setName(copy->getInstanceName());
        }
        if (inPlace) {
            taken.insert(copy);
            replaced.append(copy);
        }
        if (held.insert(copy).second) m_widgetInstances.append(copy);
    }
    if (!append) {
        // What was neither paired nor listed again has no further use and is freed. Emptying the
        // list afterwards keeps the caller from seeing pointers to freed instances.
        for (TWidgetInstance* instance : old)
            if (instance != nullptr && taken.count(instance) == 0 && held.count(instance) == 0)
                delete instance;
        old.clear();
    } else if (!taken.empty()) {
        // A paired instance is already in the new list, so it leaves old; otherwise the caller
        // would be offered it a second time.
        for (size_t i = old.entries(); i-- > 0;)
            if (taken.count(old[i]) != 0) old.removeAt(i);
    }
    return 1;
}

// Gives each qualifier its source list from this mapping. Instances are matched by name and type,
// as their ids may have changed by now. A live source instance without a match fails the step.
int TLoaderMapping::fixInstancesOnReplace(TLoaderMapping* source, TDeepCopy* copyEngine, uint32_t flags) {
    if (!QVASSERT(source != nullptr) || !QVASSERT(copyEngine != nullptr)) return 0;
    std::unordered_map<std::u16string, TWidgetInstance*> byName;
    byName.reserve(m_widgetInstances.entries());
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr)
            byName.emplace(loadmapcopyFoldedKey(instance->getInstanceName(), instance->getObjectType()),
                           instance);
    // In an append this runs before the former instances rejoin the list, so a name can match only
    // an instance that was just appended.
    for (TWidgetInstance* from : source->m_widgetInstances) {
        // A deleted instance was not carried over: there is nothing of it to fix.
        if (from == nullptr || from->isDeleted()) continue;
        auto found = byName.find(loadmapcopyFoldedKey(from->getInstanceName(), from->getObjectType()));
        if (found == byName.end()) return 0;
        TWidgetInstance* to = found->second;
        if (!carrySourceLists(*this, copyEngine, from, to, flags & kOptToleratMissingSources)) return 0;
        emptyNeighbourLists(to);
    }
    return 1;
}

// Translates a list of the source mapping's instances into this mapping's, keeping the order. When
// 0 is returned the target list may be partly filled, so it must not be used.
int TLoaderMapping::fixDSQSourceList(TDeepCopy* copyEngine,
                                     const RWTValOrderedVector<TSourceInstance*>& source,
                                     RWTValOrderedVector<TSourceInstance*>& target, int tolerateMissing) {
    target.clear();
    const int reusedOrReplaced =
        copyEngine != nullptr ? isReusedOrReplacedObject(copyEngine, nullptr, nullptr) : 0;
    for (TSourceInstance* from : source) {
        if (!QVASSERT(from != nullptr)) continue;
        uint32_t id = from->getObjectId();
        // Ids differ only if this mapping was reused, replaced or appended to. If the engine gave
        // instance 5 the new id 9, then 9 is looked up; if it knows no new id, 5 is kept.
        if (reusedOrReplaced && from->getMapping() != nullptr) {
            uint32_t newId = 0;
            if (copyEngine->getNewSubSequenceId(12, from->getMapping()->getMappingId(), 4444, id, &newId) ==
                    1 &&
                newId != 0)
                id = newId;
        }
        TWidgetInstance* found = getWidgetInstance(id);
        auto* instance = found != nullptr && found->getWidgetType() == kWidgetSource
                             ? dynamic_cast<TSourceInstance*>(found)
                             : nullptr;
        if (instance != nullptr) {
            target.append(instance);
            continue;
        }
        // A tolerated gap just leaves the source out, so the result can be shorter than the list
        // it came from.
        if (!tolerateMissing) {
            qvassert(__FILE__, __LINE__);
            return 0;
        }
    }
    return 1;
}

// ---- variables ----

int TLoaderMapping::clearAndcopyMappingVariables(TLoaderMapping* source) {
    if (!QVASSERT(source != nullptr)) return 0;
    // The old variables are destroyed before the copies are made, so a failed copy leaves the list
    // short. Variables marked deleted are copied as well, which mergeMappingVariables does not do.
    m_variables.clearAndDestroy();
    m_highestVariableId = source->m_highestVariableId;
    for (TRepositObject* variable : source->m_variables) {
        if (variable == nullptr) continue;
        TRepositObject* copy = variable->createDeepCopy(0, nullptr);
        if (copy == nullptr) return 0;
        m_variables.append(copy);
    }
    return 1;
}

// The list ends up with copies of the source's live variables only. Those held before are moved to
// a second list and destroyed on both ways out.
int TLoaderMapping::mergeMappingVariables(TLoaderMapping* source) {
    if (!QVASSERT(source != nullptr)) return 0;
    m_highestVariableId = source->m_highestVariableId;
    RWTPtrOrderedVector<TRepositObject> previous(m_variables.entries() + 1);
    for (TRepositObject* variable : m_variables) previous.append(variable);
    m_variables.clear();
    for (TRepositObject* variable : source->m_variables) {
        if (variable == nullptr || variable->isDeleted()) continue;
        TRepositObject* copy = variable->createDeepCopy(0, nullptr);
        if (copy == nullptr) {
            previous.clearAndDestroy();
            return 0;
        }
        m_variables.append(copy);
    }
    previous.clearAndDestroy();
    return 1;
}

// ---- ERP program information ----

int TLoaderMapping::copyERPProgramInfo(TLoaderMapping* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    // Nothing is copied within the same repository. The records already here are removed too,
    // along with the form name attribute, and the message is written only if the source had
    // programs to leave behind.
    if ((flags & kOptSameRepository) || source->m_erpPrograms.isEmpty()) {
        m_erpPrograms.clearAndDestroy();
        clearSAPFormNameAttr(1);
        if ((flags & kOptSameRepository) && !source->m_erpPrograms.isEmpty())
            writeProgramsNotCopied(copyEngine, source);
        return 1;
    }
    const QvUString sourceLastSaved = source->getLastSaved();
    for (TRepositObject* record : source->m_erpPrograms) {
        auto* program = dynamic_cast<TERPProgramInfo*>(record);
        if (!QVASSERT(program != nullptr) || program->isDeleted()) continue;
        auto* copy = dynamic_cast<TERPProgramInfo*>(program->createDeepCopy(0, nullptr));
        if (copy == nullptr) return 0;
        // Without a saved time there is nothing to compare with, so the program keeps the validity
        // it had.
        if (sourceLastSaved.isEmpty()) {
            copy->setValid(program->isValid());
        } else {
            // The copy is valid if the program was installed at or after the source's last save:
            // saved at 10:00:00 and installed at 10:00:05 is valid, installed at 09:59:00 is not.
            // Dates that cannot be compared count as not valid.
            int outcome = -1;
            copy->setValid(
                CompareDates(program->m_installTime, sourceLastSaved, outcome) == 0 && outcome >= 0 ? 1 : 0);
        }
        m_erpPrograms.append(copy);
    }
    return 1;
}

// Swaps the program records for copies of the source's and moves their install times relative to
// this mapping's last save. It needs both saved times as they were before the replace.
int TLoaderMapping::replaceERPProgramInfo(TLoaderMapping* source, const QvUString& sourceLastSaved,
                                          const QvUString& targetLastSaved, uint32_t flags,
                                          TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    m_erpPrograms.clearAndDestroy();
    if (!source->m_erpPrograms.isEmpty() && (flags & kOptSameRepository) == 0) {
        QVASSERT(!isMapplet() && !source->isMapplet());
        for (TRepositObject* record : source->m_erpPrograms) {
            if (record == nullptr || record->isDeleted()) continue;
            TRepositObject* copy = record->createDeepCopy(0, nullptr);
            if (copy == nullptr) return 0;
            m_erpPrograms.append(copy);
        }
    }
    if ((flags & kOptSameRepository) && !source->m_erpPrograms.isEmpty())
        writeProgramsNotCopied(copyEngine, source);
    // With no saved time for the target there is nothing to date against, and the programs keep
    // the install times of the source.
    if (m_erpPrograms.isEmpty() || targetLastSaved.isEmpty()) return 1;
    for (TRepositObject* record : m_erpPrograms) {
        auto* program = dynamic_cast<TERPProgramInfo*>(record);
        if (!QVASSERT(program != nullptr) || program->m_installTime.isEmpty()) continue;
        int outcome = -1;
        const bool current =
            CompareDates(program->m_installTime, sourceLastSaved, outcome) == 0 && outcome >= 0;
        QvDate date;
        // A saved time that cannot be read in this format leaves the program's install time
        // unchanged.
        if (date.Set(targetLastSaved, kLoadmapcopySavedTimeFormat) != 0) continue;
        // Seconds are a part every date has: the shift cannot fail.
        (void)date.AddToPart(u"ss", current ? kProgramTimeShift : -kProgramTimeShift);
        date.Get(program->m_installTime, kLoadmapcopySavedTimeFormat);
    }
    return 1;
}

// Accepts a mapping or a mapplet transformation, for which its mapping is used; any other object,
// or a mapplet without a mapping, gives an empty result. Reusable definitions and the mapplet's
// own transformation are left out. The pointers still belong to the mapping.
std::vector<TRepTable*> loadmapOwnDefinitions(TRepositObject* object) {
    std::vector<TRepTable*> own;
    auto* mapping = dynamic_cast<TLoaderMapping*>(object);
    if (auto* mapplet = dynamic_cast<TMappletWidget*>(object)) mapping = mapplet->getMapping();
    if (mapping == nullptr) return own;
    for (TRepTable* definition : mapping->m_usedObjects)
        if (definition != nullptr && definition != mapping->getMappletWidget() && !definition->isReusable())
            own.push_back(definition);
    return own;
}
