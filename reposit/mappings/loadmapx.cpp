// The mapping's runtime-class tables, its id shift, the detaching of its children, its
// variable-parameter manager and the look-ups through which the expression parser resolves
// ports, functions and mapping variables.

#include <algorithm>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"

namespace {

// Ids below this value are ordinary and ids from it upwards count as moved. Since only an id below
// the shift is raised, the largest possible result is 0x7FFFFFFE + 0x7FFFFFFF = 0xFFFFFFFD, which
// still fits in 32 bits.
constexpr uint32_t kShortcutIdShift = 0x7FFFFFFF;

// Moves an id into the shortcut range once; 0 stays 0.
void loadmapxShiftId(uint32_t& id) {
    // Id 5 becomes 0x80000004. Passing that value in again changes nothing, because it is no
    // longer below the shift, so running the shift twice over the same record does no harm.
    if (id != 0 && id < kShortcutIdShift) id += kShortcutIdShift;
}

enum : uint32_t {
    WT_SOURCE = 1,
    LOADMAPX_WT_TARGET = 2,
    WT_STORED_PROCEDURE = 6,
    WT_EXTERNAL_PROCEDURE = 8,
    WT_LOOKUP = 11,
    LOADMAPX_WT_MAPPLET = 44,
    LOADMAPX_WT_INPUT = 46,
    LOADMAPX_WT_OUTPUT = 47,
};
enum : int { MSG_FUNCTION_IN_PIPELINE = 12741 };

// The library name the mapping's manager is made from.
constexpr const QvUChar* kVarLibraryBase = u"qvrepvar";
constexpr const QvUChar* kVarLibrarySuffix = u".dll";

// Widget type, its transformation class and its instance class.
struct RuntimeClassRow {
    uint32_t widgetType;
    TRuntimeClass* widgetClass;
    TRuntimeClass* instanceClass;
};
// The first column is the number a widget type goes by, and makeTable turns it into a slot, so a
// row's place in this list does not matter but its number must be unique: a second row with the
// same number would overwrite the first.
const RuntimeClassRow kRuntimeClassRows[] = {
    {1, QV_RUNTIME_CLASS(TRepSource), QV_RUNTIME_CLASS(TSourceInstance)},
    {2, QV_RUNTIME_CLASS(TRepTarget), QV_RUNTIME_CLASS(TTargetInstance)},
    {3, QV_RUNTIME_CLASS(TDataSrcQualWidget), QV_RUNTIME_CLASS(TDataSrcQualInstance)},
    {4, QV_RUNTIME_CLASS(TDataDrivenWidget), QV_RUNTIME_CLASS(TDataDrivenInstance)},
    {5, QV_RUNTIME_CLASS(TExpressionWidget), QV_RUNTIME_CLASS(TExpressionInstance)},
    {6, QV_RUNTIME_CLASS(TSPWidget), QV_RUNTIME_CLASS(TSPInstance)},
    {7, QV_RUNTIME_CLASS(TSeqWidget), QV_RUNTIME_CLASS(TSeqInstance)},
    {8, QV_RUNTIME_CLASS(TExternalProcWidget), QV_RUNTIME_CLASS(TExternalProcInstance)},
    {9, QV_RUNTIME_CLASS(TAggregateWidget), QV_RUNTIME_CLASS(TAggregateInstance)},
    {10, QV_RUNTIME_CLASS(TFilterWidget), QV_RUNTIME_CLASS(TFilterInstance)},
    {11, QV_RUNTIME_CLASS(TLookupWidget), QV_RUNTIME_CLASS(TLookupInstance)},
    {12, QV_RUNTIME_CLASS(TJoinerWidget), QV_RUNTIME_CLASS(TJoinerInstance)},
    {14, QV_RUNTIME_CLASS(TNormalWidget), QV_RUNTIME_CLASS(TNormalInstance)},
    {15, QV_RUNTIME_CLASS(TRouterWidget), QV_RUNTIME_CLASS(TRouterInstance)},
    {26, QV_RUNTIME_CLASS(TRankWidget), QV_RUNTIME_CLASS(TRankInstance)},
    {44, QV_RUNTIME_CLASS(TMappletWidget), QV_RUNTIME_CLASS(TMappletInstance)},
    {45, QV_RUNTIME_CLASS(TERPDSQWidget), QV_RUNTIME_CLASS(TERPDSQInstance)},
    {46, QV_RUNTIME_CLASS(TInputWidget), QV_RUNTIME_CLASS(TInputInstance)},
    {47, QV_RUNTIME_CLASS(TOutputWidget), QV_RUNTIME_CLASS(TOutputInstance)},
    {50, QV_RUNTIME_CLASS(TActiveExternalProcWidget), QV_RUNTIME_CLASS(TActiveExternalProcInstance)},
    {55, QV_RUNTIME_CLASS(TXMLDSQWidget), QV_RUNTIME_CLASS(TXMLDSQInstance)},
    {56, QV_RUNTIME_CLASS(TMQDSQWidget), QV_RUNTIME_CLASS(TMQDSQInstance)},
    {80, QV_RUNTIME_CLASS(TSorterWidget), QV_RUNTIME_CLASS(TSorterInstance)},
    {84, QV_RUNTIME_CLASS(TSDKDSQWidget), QV_RUNTIME_CLASS(TSDKDSQInstance)},
    {92, QV_RUNTIME_CLASS(TTransControlWidget), QV_RUNTIME_CLASS(TTransControlInstance)},
    {97, QV_RUNTIME_CLASS(TMGExternalProcWidget), QV_RUNTIME_CLASS(TMGExternalProcInstance)},
};

// The slot for a type is its number less one, so type 1 lies in slot 0 and type 97 in slot 96.
// kRuntimeClassTableSize must therefore be at least the highest number in the rows.
std::unique_ptr<TRuntimeClass*[]> makeTable(bool instances) {
    // The trailing parentheses zero the array. A type with no row, such as 13, is then read as
    // null instead of as an uninitialised pointer.
    std::unique_ptr<TRuntimeClass*[]> table(new TRuntimeClass*[TLoaderMapping::kRuntimeClassTableSize]());
    for (const RuntimeClassRow& row : kRuntimeClassRows)
        table[row.widgetType - 1] = instances ? row.instanceClass : row.widgetClass;
    return table;
}

// Adds object to the sorted set of addresses unless it is there.
void addOnce(RWTValSortedVector<TObject*>& set, TObject* object) {
    // The binary search works only while the set is ordered by address. std::less gives pointers
    // to unrelated objects a total order, which the plain < operator does not promise.
    const auto it = std::lower_bound(set.begin(), set.end(), object, std::less<TObject*>());
    if (it != set.end() && *it == object) return;
    set.insert(object);
}

// Asks a definition for a port of that name, unqualified; null when it has none.
TTableField* definitionPort(TRepTable* definition, const QvUString& name) {
    TTableField* port = nullptr;
    // The two kinds of definition have look-ups of different shapes, so the dynamic type picks the
    // call. A null definition, or one that is neither kind, falls through and yields null. The
    // extra results are required by the calls and dropped here.
    if (auto* widget = dynamic_cast<TRepWidget*>(definition)) {
        void* extra1 = nullptr;
        void* extra2 = nullptr;
        widget->fieldLookup(nullptr, name.c_str(), &port, &extra1, &extra2);
    } else if (auto* target = dynamic_cast<TRepTarget*>(definition)) {
        void* group = nullptr;
        int index = 0;
        target->fieldLookup(nullptr, &name, &port, &group, &index);
    }
    return port;
}

// The manager the library gives a mapping: mapping variables come from the mapping it serves.
class TMappingVarParamManager : public SVarParamManager {
  public:
    // Returns 0 with the variable in out, or -1 with out null when the manager serves no mapping,
    // the object is not a widget instance or no variable matches. It depends on setMapping having
    // been called, which createVarParamManager does right after making the manager.
    [[nodiscard]] int mappingVariableLookup(const QvUString& name, TObject* instance, int& flag,
                                            TObject*& out) override {
        flag = 0;
        out = nullptr;
        auto* widgetInstance = dynamic_cast<TWidgetInstance*>(instance);
        if (m_mapping == nullptr || widgetInstance == nullptr) return -1;
        TMapVariable* variable = nullptr;
        const int result = m_mapping->variableLookup(name, widgetInstance, variable);
        out = variable;
        return result;
    }
};

SVarParamManager* makeMappingManager() {
    return new TMappingVarParamManager;
}

// Registered at load, so that a mapping's manager is had by the library's bare name.
struct VarLibraryRegistration {
    // This runs during static initialisation, whose order between source files is not fixed, so
    // registerFactory must be usable before other files' statics are built. The name put together
    // here must equal the one createVarParamManager asks for.
    VarLibraryRegistration() {
        SVarParamManager::registerFactory(QvUString(kVarLibraryBase) + kVarLibrarySuffix, &makeMappingManager);
    }
    ~VarLibraryRegistration() { SVarParamManager::registerFactory(QvUString(kVarLibraryBase) + kVarLibrarySuffix, nullptr); }
};
const VarLibraryRegistration s_varLibrary;

}  // namespace

void TLoaderMapping::VarParamManagerDeleter::operator()(SVarParamManager* manager) const {
    // The delete stands here, where svarparam.h has made the manager's type complete. Deleting
    // through a type that is only declared would not run its destructor.
    delete manager;
}

// ---- runtime-class tables ----

void TLoaderMapping::setupDefaultRuntimeClasses(TRuntimeClass*** widgetClasses, TRuntimeClass*** instanceClasses) {
    // A caller may ask for either table or both, and passing null for both builds nothing. Asking
    // for one still prepares the other. The pointers handed out belong to the mapping, so the
    // caller must not free them or keep them longer than the mapping.
    if (widgetClasses == nullptr && instanceClasses == nullptr) return;
    // A table that is already set is kept, whether it came from an earlier call or was put there
    // by other means, so the defaults fill only what is missing.
    if (m_widgetClasses == nullptr) {
        m_ownedWidgetClasses = makeTable(false);
        m_widgetClasses = m_ownedWidgetClasses.get();
    }
    if (m_instanceClasses == nullptr) {
        m_ownedInstanceClasses = makeTable(true);
        m_instanceClasses = m_ownedInstanceClasses.get();
    }
    if (widgetClasses != nullptr) *widgetClasses = m_widgetClasses;
    if (instanceClasses != nullptr) *instanceClasses = m_instanceClasses;
}

// ---- id shift ----

void TLoaderMapping::setShortSkirtsIds() {
    // The one id-shift rule: 0 is never an id to move, and an id at or above the shift has moved
    // already, so a second shift changes nothing.
    if (m_objectId >= kShortcutIdShift) return;
    // The own id moves first because the ERP programs below copy m_objectId; with the order
    // reversed they would keep pointing to the old id.
    loadmapxShiftId(m_objectId);
    for (TRepositObject* record : m_erpPrograms) {
        auto* program = dynamic_cast<TERPProgramInfo*>(record);
        if (QVASSERT(program != nullptr)) program->m_mappingId = m_objectId;
    }
    for (TRepTable* definition : m_usedObjects)
        if (QVASSERT(definition != nullptr)) definition->setShortSkirtsIds();
    for (TWidgetInstance* instance : m_widgetInstances)
        if (QVASSERT(instance != nullptr)) instance->setShortSkirtsIds();
    for (TMappletInstanceRef* mapplet : m_expandedMapplets)
        if (QVASSERT(mapplet != nullptr)) loadmapxShiftId(mapplet->m_mappletMappingId);
    for (TRepositObject* record : m_variables) {
        auto* variable = dynamic_cast<TMapVariable*>(record);
        if (!QVASSERT(variable != nullptr)) continue;
        loadmapxShiftId(variable->m_mappingId);
        loadmapxShiftId(variable->m_mappletMappingId);
    }
}

// ---- detaching ----

void TLoaderMapping::appendWidgetSet(RWTValSortedVector<TObject*>& set) {
    // Gathers what the mapping holds into the caller's set and empties the mapping's lists. The
    // database definitions go in first, since the sources skipped further down are reached through
    // them.
    for (TRepDBD* dbd : m_dbdList)
        if (dbd != nullptr) addOnce(set, dbd);
    m_dbdList.clear();
    // The index advances only when the entry stays. With a source followed by a filter, removing
    // the source at 0 slides the filter into 0, where the next round adds it; an increment in the
    // loop header would pass it over.
    for (size_t i = 0; i < m_usedObjects.entries();) {
        TRepTable* definition = m_usedObjects[i];
        if (!QVASSERT(definition != nullptr)) {
            ++i;
            continue;
        }
        if (definition->getObjectType() == LOADMAPX_WT_MAPPLET) {
            auto* mapplet = dynamic_cast<TMappletWidget*>(definition);
            if (QVASSERT(mapplet != nullptr && mapplet->getMapping() != nullptr)) {
                // A mapplet's own transformation points back to this very mapping, so only the
                // link is dropped; descending into it would recurse without end. Another mapplet's
                // mapping empties itself into the same set. In both cases the transformation
                // itself is added afterwards.
                if (mapplet->getMapping() == this)
                    setMappletWidget(nullptr);
                else
                    mapplet->getMapping()->appendWidgetSet(set);
            }
        } else if (definition->getObjectType() == WT_SOURCE) {
            // Its DBD, already in the set, holds it.
            m_usedObjects.removeAt(i);
            continue;
        }
        addOnce(set, definition);
        ++i;
    }
    m_usedObjects.clear();
}

// ---- variable-parameter manager ----

SVarParamManager* TLoaderMapping::createVarParamManager(QvUString* error) {
    // The old manager goes before the new one is requested, so after a failure the mapping has no
    // manager instead of an outdated one.
    m_varParamManager.reset();
    QvUString reason;
    SVarParamManager* manager = SVarParamManager::create(QvUString(kVarLibraryBase) + kVarLibrarySuffix, reason);
    if (manager != nullptr) {
        m_varParamManager.reset(manager);
        manager->setMapping(this);
        return manager;
    }
    // A failure without a reason is treated as a programming error: it is asserted, and the
    // caller's error text stays as it was.
    if (reason.isEmpty()) {
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }
    if (error != nullptr) *error = reason;
    return nullptr;
}

// ---- the parser's look-ups ----

void TLoaderMapping::fieldLookup(const QvUChar* const* qualifiers, const QvUString& name, TWidgetInstance* current,
                                 RWTValOrderedVector<TTableField*>* ports,
                                 RWTValOrderedVector<TWidgetInstance*>* instances) {
    // The results are appended to ports and, if given, to instances, with matching positions in
    // both. A null ports or an empty name leaves both untouched. When qualifiers is not null, its
    // first two entries are read, so the array must have at least two, either of which may be
    // null.
    if (ports == nullptr || name.isEmpty()) return;
    const QvUChar* instanceName = qualifiers != nullptr ? qualifiers[0] : nullptr;
    const QvUChar* second = qualifiers != nullptr ? qualifiers[1] : nullptr;
    if (instanceName != nullptr && *instanceName == 0) instanceName = nullptr;
    // The second qualifier :TD, in any letter case, turns the search round: targets, which are
    // otherwise passed over, become the sole candidates.
    const bool targetsOnly = second != nullptr && QvUString(second).equalsIgnoreCase(QvUString(u":TD"));
    zostream* trace = current != nullptr ? current->getTraceStream() : nullptr;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        TRepTable* definition = instance->getWidget();
        if (!QVASSERT(definition != nullptr)) continue;
        if (current != nullptr && instance->getObjectId() == current->getObjectId()) continue;
        const uint32_t type = instance->getWidgetType();
        if (targetsOnly && type != LOADMAPX_WT_TARGET) continue;
        definition->setTraceLog(trace);
        if (type == WT_SOURCE || type == LOADMAPX_WT_INPUT || type == LOADMAPX_WT_OUTPUT ||
            (type == LOADMAPX_WT_TARGET && !targetsOnly))
            continue;
        // A named instance ends the search at the first one that has the port, and its single
        // result replaces whatever the vectors held. An instance of that name without the port
        // does not stop the search.
        if (instanceName != nullptr) {
            if (!instance->getInstanceName().equalsIgnoreCase(QvUString(instanceName))) continue;
            TTableField* port = definitionPort(definition, name);
            if (port == nullptr) continue;
            ports->clear();
            if (instances != nullptr) instances->clear();
            ports->append(port);
            if (instances != nullptr) instances->append(instance);
            return;
        }
        // Without an instance name the hits pile up, one for each instance that has such a port,
        // so more than one entry tells the caller that the bare name is ambiguous. Earlier
        // contents of the vectors are kept here.
        if (TTableField* port = definitionPort(definition, name)) {
            ports->append(port);
            if (instances != nullptr) instances->append(instance);
        }
    }
}

int TLoaderMapping::matchFunctionInstance(const QvUString& name, TWidgetInstance* current, TWidgetInstance* candidate) {
    if (!QVASSERT(!name.isEmpty()) || !QVASSERT(current != nullptr && candidate != nullptr)) return 0;
    const QvUString& full = candidate->getInstanceName();
    // The text up to the first point is dropped before comparing: MPLT.LKP_A is matched as LKP_A,
    // and a name without a point is compared whole. The candidate must also lie in the same
    // mapplet as the current instance, so equal names in different mapplets are kept apart.
    const size_t point = full.find(u'.');
    const QvUString own = point == QvUString::npos ? full : full.subString(point + 1);
    return own.equalsIgnoreCase(name) && current->isSameMapplet(candidate) ? 1 : 0;
}

void TLoaderMapping::functionLookup(const QvUChar* const* qualifiers, const QvUString& name, void** metadata,
                                    TWidgetInstance* current, TWidgetInstance*& outInstance,
                                    TRepWidget*& outDefinition) {
    outInstance = nullptr;
    outDefinition = nullptr;
    if (!QVASSERT(current != nullptr)) return;
    if (name.isEmpty()) return;
    const QvUChar* qualifier = qualifiers != nullptr ? qualifiers[0] : nullptr;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        auto* definition = dynamic_cast<TRepWidget*>(instance->getWidget());
        if (instance->getWidget() != nullptr && definition == nullptr) continue;  // a source or target
        if (!QVASSERT(definition != nullptr)) continue;
        if (instance->getObjectId() == current->getObjectId()) continue;
        const uint32_t type = definition->getObjectType();
        // External procedures, lookups and stored procedures are the types that can be called by
        // name from an expression; an instance of another type is passed over even when its name
        // matches.
        if (type != WT_EXTERNAL_PROCEDURE && type != WT_LOOKUP && type != WT_STORED_PROCEDURE) continue;
        // Dynamic lookup caches are passed over once lookups tell whether theirs is one.
        if (!matchFunctionInstance(name, current, instance)) continue;
        definition->setTraceLog(current->getTraceStream());
        TRepWidget* found = nullptr;
        definition->functionLookup(qualifier, name.c_str(), metadata, &found);
        if (found == nullptr) continue;
        // A match that is already part of the pipeline ends the search instead of letting it go on
        // to the next instance. Both results stay null, and the reason goes to the trace stream if
        // there is one.
        if (isInstanceInPipeline(instance)) {
            if (zostream* trace = current->getTraceStream())
                *trace << QvUString::format(qvGetMsg(MSG_FUNCTION_IN_PIPELINE).c_str(), instance->getInstanceName().c_str());
            return;
        }
        outInstance = instance;
        outDefinition = found;
        return;
    }
}

int TLoaderMapping::variableLookup(const QvUString& name, TWidgetInstance* instance, TMapVariable*& out) {
    out = nullptr;
    if (!QVASSERT(!name.isEmpty()) || !QVASSERT(instance != nullptr)) return -1;
    // The upper 16 bits of an instance id name the mapplet instance it lies in: 0x00030007 gives
    // 3, so only variables with m_mappletInstanceId 3 can match. An id below 0x10000 gives 0 and
    // matches variables whose m_mappletInstanceId is 0.
    const uint32_t mappletPart = instance->getObjectId() >> 16;
    for (TRepositObject* record : m_variables) {
        auto* variable = dynamic_cast<TMapVariable*>(record);
        if (variable != nullptr && variable->m_mappletInstanceId == mappletPart && variable->m_name.equalsIgnoreCase(name)) {
            out = variable;
            return 0;
        }
    }
    return -1;
}
