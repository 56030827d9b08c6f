/*
 * Answers the questions a copy between repositories raises: what kind an object is, whether its
 * database types are known to the target, whether a shortcut may be copied or created there, and
 * whether two objects are the same. The functions keep no state between calls; setInvalidateFlags
 * and propagateAtts change the objects passed to them, the others answer by return value, out
 * parameters or the refused list. The comparisons build on each other, from attribute trees up
 * through tasks and session parts to whole sessions. Several give two answers: the return value
 * says whether the contents match, and comparable says whether the two can stand for each other at
 * all.
 */
#include "reposit/copy/tcopyhlp.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/locvars.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/ttaskval.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// The two id tests in the object form of canCopyShortcut split on this value: 2147483646 is
// refused, while 2147483647 and above pass.
constexpr uint32_t kGlobalIdOffset = 0x7FFFFFFF;

// Object types in the order composite objects are finished.
constexpr uint32_t kCompositeOrder[] = {25, 24, 21, 73, 74, 75, 76, 77, 58, 65, 72, 68,
                                        69, 66, 67, 59, 60, 61, 62, 63, 64, 91, 70, 71};

// Transformation types.
constexpr uint32_t kTcopyhlpWidgetTypes[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                             23, 26, 44, 45, 46, 47, 50, 55, 56, 57, 80, 84, 92, 97};

// Sessions (68), worklets (70) and workflows (71) belong to this set, so setInvalidateFlags takes
// them through its task branch rather than treating them apart.
constexpr uint32_t kTcopyhlpTaskTypes[] = {58, 59, 60, 61, 62, 65, 66, 67, 68, 70, 71, 91};

// Types that the functions below branch on by name. Some also sit in the tables above: 44 and 97
// are transformation types, and 68, 70 and 71 are task types. Where a single type and its whole
// set get different answers, the single type has to be tested first.
constexpr uint32_t kHlpSource = 1;
constexpr uint32_t kHlpTarget = 2;
constexpr uint32_t kHlpMapping = 21;
constexpr uint32_t kHlpMapplet = 44;
constexpr uint32_t kHlpSession = 68;
constexpr uint32_t kHlpWorklet = 70;
constexpr uint32_t kHlpWorkflow = 71;
constexpr uint32_t kHlpCustom = 97;

// The array is taken by reference so that its length comes from its type; a new entry in a table
// needs no count to be changed. The search is linear and does not require the table to be sorted.
template <size_t N>
bool hlpInTable(const uint32_t (&table)[N], uint32_t value) {
    return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

// The checked cast every typed getter shares: a null or foreign object is reported and gives null.
template <class T>
T* hlpCastChecked(TRepositObject* object) {
    // Null is tested apart from the cast because dynamic_cast turns null into null without
    // complaint; this way a missing object and an object of the wrong class are reported by
    // different assertions.
    if (!QVASSERT(object != nullptr)) return nullptr;
    auto* typed = dynamic_cast<T*>(object);
    QVASSERT(typed != nullptr);
    return typed;
}

// Gives the position of the type in kCompositeOrder, for example 0 for type 25, 2 for type 21 and
// 23 for type 71. A type that is not listed gets the length of the table, 24, which ranks it
// behind every listed one.
size_t compositeRank(uint32_t type) {
    const auto* it = std::find(std::begin(kCompositeOrder), std::end(kCompositeOrder), type);
    return static_cast<size_t>(it - std::begin(kCompositeOrder));
}

void* connectorOf(TRepositoryBase* repository) {
    return repository ? repository->getConnectorObject() : nullptr;
}

// One handle is one connection: only two handles need the host's connector objects to tell
// (a host serving one handle need not supply getConnectorObject for a copy between its folders).
bool sameConnection(TRepositoryBase* a, TRepositoryBase* b) {
    // The handle comparison has to stay first: when it succeeds, getConnectorObject is not called
    // at all.
    return a == b || connectorOf(a) == connectorOf(b);
}

// The repository named by the connector of other, when both are given and have one.
bool sameConnector(TRepositoryBase* a, TRepositoryBase* b) {
    if (!a || !b) return false;
    if (a == b) return true;
    void* ca = connectorOf(a);
    // The connector must exist before it is compared, otherwise two repositories that both supply
    // none would count as one.
    return ca != nullptr && ca == connectorOf(b);
}

// Lets callers pass null for an answer they do not want.
void setOut(int* out, int value) {
    if (out) *out = value;
}

// Whether the shortcut refers to target: a global shortcut names its repository, a local one
// refers to the repository the object is held in.
bool refersTo(const TRepShortCut* shortcut, const TRepositObject* object, const TRepositoryBase* target) {
    // A repository name on the shortcut is enough to compare by name, even when the shortcut is
    // not marked global. Only the repository is compared here, not the project.
    if (shortcut->isGlobal() || !shortcut->m_refRepositoryName.isEmpty())
        return shortcut->m_refRepositoryName.equalsIgnoreCase(target->getRepName()) != 0;
    // Without a name the holding repository stands in for the referenced one. This test is
    // stricter than the name test, since isSameLocation also compares connect information,
    // repository id and project.
    return TCopyObjectHelper::isSameLocation(object->getRepository(), target) != 0;
}

}  // namespace
// ---- object-type sets ----

int TCopyObjectHelper::isTaskType(uint32_t objectType) {
    return hlpInTable(kTcopyhlpTaskTypes, objectType) ? 1 : 0;
}

int TCopyObjectHelper::isWidgetType(uint32_t objectType) {
    return hlpInTable(kTcopyhlpWidgetTypes, objectType) ? 1 : 0;
}

// The connection types form one unbroken range, 73 to 77 with both ends included, so two
// comparisons replace a table.
int TCopyObjectHelper::isConnectionType(uint32_t objectType) {
    return objectType >= 73 && objectType <= 77 ? 1 : 0;
}

// Maps an object's type to the type its shortcut carries. Sources become 25, targets 24 and
// transformations 23; a type with no rule, such as 21, keeps its own number.
uint32_t TCopyObjectHelper::getShortcutObjectType(uint32_t objectType) {
    if (objectType == kHlpSource) return 25;
    if (objectType == kHlpTarget) return 24;
    // Has to come before the transformation test: 44 is also in the transformation table and would
    // otherwise come out as 23.
    if (objectType == kHlpMapplet) return kHlpMapplet;
    if (isWidgetType(objectType)) return 23;
    return objectType;
}

// ---- checked casts ----

TRepTable* TCopyObjectHelper::getTable(TRepositObject* object) {
    return hlpCastChecked<TRepTable>(object);
}
TRepSource* TCopyObjectHelper::getSource(TRepositObject* object) {
    return hlpCastChecked<TRepSource>(object);
}
TRepTarget* TCopyObjectHelper::getTarget(TRepositObject* object) {
    return hlpCastChecked<TRepTarget>(object);
}
TRepWidget* TCopyObjectHelper::getWidget(TRepositObject* object) {
    return hlpCastChecked<TRepWidget>(object);
}
TLoaderMapping* TCopyObjectHelper::getMapping(TRepositObject* object) {
    return hlpCastChecked<TLoaderMapping>(object);
}
TMappletWidget* TCopyObjectHelper::getMapplet(TRepositObject* object) {
    return hlpCastChecked<TMappletWidget>(object);
}
TRepTask* TCopyObjectHelper::getTask(TRepositObject* object) {
    return hlpCastChecked<TRepTask>(object);
}
TRepScheduler* TCopyObjectHelper::getScheduler(TRepositObject* object) {
    return hlpCastChecked<TRepScheduler>(object);
}
TSessionConfig* TCopyObjectHelper::getSessionConfig(TRepositObject* object) {
    return hlpCastChecked<TSessionConfig>(object);
}
TWorkflow* TCopyObjectHelper::getWorkflow(TRepositObject* object) {
    return hlpCastChecked<TWorkflow>(object);
}
// Worklets and workflows share the class TWorkflow, so this cast accepts either one. A caller that
// must tell them apart has to look at the object type, 70 or 71.
TWorkflow* TCopyObjectHelper::getWorklet(TRepositObject* object) {
    return hlpCastChecked<TWorkflow>(object);
}
TRepConnection* TCopyObjectHelper::getConnection(TRepositObject* object) {
    return hlpCastChecked<TRepConnection>(object);
}
TCommandTask* TCopyObjectHelper::getCommandTask(TRepositObject* object) {
    return hlpCastChecked<TCommandTask>(object);
}
TSessionTask* TCopyObjectHelper::getSessionTask(TRepositObject* object) {
    return hlpCastChecked<TSessionTask>(object);
}
TRepServerInfo* TCopyObjectHelper::getServer(TRepositObject* object) {
    return hlpCastChecked<TRepServerInfo>(object);
}

// ---- leaves, appends and database types ----

int TCopyObjectHelper::isLeafObject(const TRepositObject* object) {
    // A null object is reported and is not a leaf.
    if (!QVASSERT(object != nullptr)) return 0;
    switch (object->getObjectType()) {
        case kHlpMapping:
        case kHlpMapplet:
        case kHlpSession:
        case kHlpWorklet:
        case kHlpWorkflow:
            // These five types are not leaves even when they are reusable; a reusable mapplet
            // still gives 0, while a reusable transformation of another type gives 1.
            return 0;
        default:
            return object->isReusable() ? 1 : 0;
    }
}

// A mapplet is represented by the mapping it wraps, and every other object by itself. The result
// belongs to whoever owned it before the call; nothing is created here.
TRepositObject* TCopyObjectHelper::getObjectToAppend(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return nullptr;
    if (object->getObjectType() != kHlpMapplet) return object;
    TMappletWidget* mapplet = getMapplet(object);
    // A mapplet without a mapping is reported and then returned unchanged, so a null result means
    // that the argument itself was null.
    if (mapplet == nullptr || !QVASSERT(mapplet->getMapping() != nullptr)) return object;
    return mapplet->getMapping();
}

// Tells whether a mapping carries ERP programs. Anything that is not of the mapping type is
// reported and answered with 0.
int TCopyObjectHelper::getSAPProgramInfo(TRepositObject* mapping) {
    if (!QVASSERT(mapping != nullptr) || !QVASSERT(mapping->getObjectType() == kHlpMapping)) return 0;
    // A TLookupObject answers from its option flag, so it is recognised before the cast to
    // TLoaderMapping and its program list is never consulted.
    if (auto* lookup = dynamic_cast<TLookupObject*>(mapping)) return lookup->isOptionset(0x10000) ? 1 : 0;
    TLoaderMapping* loader = getMapping(mapping);
    return loader != nullptr && !loader->m_erpPrograms.isEmpty() ? 1 : 0;
}

uint32_t TCopyObjectHelper::getDbType(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    // A lookup object is asked first and answers for itself; other objects must be tables to have
    // a database type. The result 0 covers both a null object and an object of neither class.
    if (auto* lookup = dynamic_cast<TLookupObject*>(object)) return lookup->getDbType();
    if (auto* table = dynamic_cast<TRepTable*>(object)) return table->getDbType();
    return 0;
}

uint32_t TCopyObjectHelper::getDbSubType(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    if (auto* lookup = dynamic_cast<TLookupObject*>(object)) return lookup->getDbSubType();
    if (auto* table = dynamic_cast<TRepTable*>(object)) return table->getDbSubType();
    return 0;
}

namespace {

// Keeps the list free of duplicates, since one source or target can be used by several instances
// of a mapping. The list holds plain pointers to objects that stay with their owners.
void hlpRefuseOnce(RWTValOrderedVector<TRepositObject*>& refused, TRepositObject* object) {
    if (!refused.contains(object)) refused.append(object);
}

// Whether the instances' sources and targets are registered kinds of the target registry; each
// one that is not goes into refused. Every instance is looked at.
int hlpInstancesRegistered(const RWTValOrderedVector<TWidgetInstance*>& instances, NRTS* registry,
                           RWTValOrderedVector<TRepositObject*>& refused) {
    // Starts as valid and can only drop to 0, so an empty list of instances is valid.
    int valid = 1;
    for (size_t i = 0; i < instances.entries(); ++i) {
        TWidgetInstance* instance = instances[i];
        // Deleted instances do not count: an unregistered source that is no longer used must not
        // block the copy.
        if (instance == nullptr || instance->isDeleted()) continue;
        TRepTable* table = instance->getWidget();
        // An instance without a definition, or of another kind, is reported and passed over; it
        // does not make the result invalid.
        if (!QVASSERT(table != nullptr)) continue;
        const uint32_t kind = instance->getWidgetType();
        if (!QVASSERT(kind == kHlpSource || kind == kHlpTarget)) continue;
        // Sources and targets are looked up separately in the registry, so a database type can be
        // known as one and unknown as the other.
        const int known = kind == kHlpSource
                              ? registry->isSourceDBType(table->getDbType(), table->getDbSubType())
                              : registry->isTargetDBType(table->getDbType(), table->getDbSubType());
        if (!known) {
            hlpRefuseOnce(refused, table);
            valid = 0;
        }
    }
    return valid;
}

}  // namespace

// Returns 1 when the target repository knows the database types the object needs. Otherwise it
// returns 0 and adds the offending objects to refused, without emptying that list first, so a
// caller can collect refusals over several calls. A null argument or a missing registry also gives
// 0 but adds nothing.
int TCopyObjectHelper::isDBTypeValidInDestination(TRepositObject* object, TRepositoryBase* /*source*/,
                                                  TRepositoryBase* target,
                                                  RWTValOrderedVector<TRepositObject*>& refused, int /*flag*/,
                                                  QvUString* /*message*/, void* /*log*/) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(target != nullptr)) return 0;
    NRTS* registry = target->getDbTypeRegistry();
    if (!QVASSERT(registry != nullptr)) return 0;
    switch (object->getObjectType()) {
        case kHlpSource: {
            TRepSource* source = getSource(object);
            if (source == nullptr) return 0;
            if (registry->isSourceDBType(source->getDbType(), source->getDbSubType())) return 1;
            // The missing definition is reported for diagnosis; the source is refused whether or
            // not it has one.
            QVASSERT(source->getDBD() != nullptr);
            hlpRefuseOnce(refused, source);
            return 0;
        }
        case kHlpTarget: {
            TRepTarget* table = getTarget(object);
            if (table == nullptr) return 0;
            if (registry->isTargetDBType(table->getDbType(), table->getDbSubType())) return 1;
            hlpRefuseOnce(refused, table);
            return 0;
        }
        case kHlpCustom: {
            TRepWidget* widget = getWidget(object);
            if (widget == nullptr) return 0;
            // For a custom transformation the subtype takes the place of a database type and is
            // looked up with a database subtype of 0.
            const uint32_t subtype = widget->getObjectSubType();
            if (registry->isTargetDBType(subtype, 0)) return 1;
            TRepTemplate* pluginTemplate = nullptr;
            // The second chance for a custom transformation: a status of 0 from fetching the
            // template for its subtype is enough, even though the registry does not know that
            // subtype.
            if (target->fetchTemplate(subtype, pluginTemplate) == 0) return 1;
            hlpRefuseOnce(refused, widget);
            return 0;
        }
        case kHlpMapping:
        case kHlpMapplet: {
            TLoaderMapping* mapping = nullptr;
            if (object->getObjectType() == kHlpMapping) {
                mapping = getMapping(object);
            } else if (TMappletWidget* mapplet = getMapplet(object)) {
                mapping = mapplet->getMapping();
            }
            // A mapplet is checked through its inner mapping, so both types share the code below.
            // Without a mapping there is nothing to judge and the answer is 0.
            if (!QVASSERT(mapping != nullptr)) return 0;
            // Results are joined with a bitwise and, which does not cut short: when the sources
            // already fail, the targets and the nested mapplets are still examined and refused
            // ends up complete.
            int valid = 1;
            RWTValOrderedVector<TWidgetInstance*> instances(16);
            mapping->getInstancesOfType(instances, kHlpSource);
            valid &= hlpInstancesRegistered(instances, registry, refused);
            // One list serves all three kinds. It is emptied between the queries because the
            // helper reports any instance that is neither a source nor a target.
            instances.clear();
            mapping->getInstancesOfType(instances, kHlpTarget);
            valid &= hlpInstancesRegistered(instances, registry, refused);
            instances.clear();
            // Nested mapplets are opened one level deep and their sources are checked; mapplet
            // instances inside them are not followed.
            mapping->getInstancesOfType(instances, kHlpMapplet);
            for (size_t i = 0; i < instances.entries(); ++i) {
                TWidgetInstance* instance = instances[i];
                if (instance == nullptr || instance->isDeleted()) continue;
                auto* mappletInstance = dynamic_cast<TMappletInstance*>(instance);
                if (!QVASSERT(mappletInstance != nullptr)) continue;
                auto* inner = dynamic_cast<TMappletWidget*>(instance->getWidget());
                // A mapplet instance that cannot be opened is reported and skipped, leaving the
                // verdict to the remaining ones.
                if (!QVASSERT(inner != nullptr) || !QVASSERT(inner->getMapping() != nullptr)) continue;
                RWTValOrderedVector<TWidgetInstance*> innerSources(16);
                inner->getMapping()->getInstancesOfType(innerSources, kHlpSource);
                valid &= hlpInstancesRegistered(innerSources, registry, refused);
            }
            return valid;
        }
        default:
            return 1;
    }
}

// ---- invalidation of replaced objects ----

namespace {

// Types that form the outside of a mapplet. Instances of other types can come, go or be renamed
// without affecting the comparison of interfaces.
bool hlpIsMappletInterface(uint32_t widgetType) {
    return TRepObjectType::isDSQWidget(widgetType) || widgetType == 1 || widgetType == 12 ||
           widgetType == 4 || widgetType == 97;
}

// Differs from the mapplet set by two more types: targets (2) and nested mapplets (44).
bool hlpIsMappingInterface(uint32_t widgetType) {
    return TRepObjectType::isDSQWidget(widgetType) || widgetType == 1 || widgetType == 2 ||
           widgetType == 44 || widgetType == 12 || widgetType == 4 || widgetType == 97;
}

// Whether every interface instance of from has a partner of the same name (ignoring case) and
// widget type in to. The names are sorted once so that a large mapping costs n log n.
bool hlpInterfacesCovered(const TLoaderMapping* from, const TLoaderMapping* to,
                          bool (*isInterface)(uint32_t)) {
    using Key = std::pair<uint32_t, const QvUString*>;
    // Orders by type first and then by name without regard to case. The sort and the search below
    // must use this same rule, or the binary search could miss entries that are present.
    auto less = [](const Key& a, const Key& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->compareIgnoreCase(*b.second) < 0;
    };
    // The keys point at names held by the instances of to, so the list is valid only while that
    // mapping stays unchanged; it does not outlive this call.
    std::vector<Key> offered;
    for (size_t i = 0; i < to->m_widgetInstances.entries(); ++i) {
        const TWidgetInstance* instance = to->m_widgetInstances[i];
        if (instance != nullptr && isInterface(instance->getWidgetType()))
            offered.emplace_back(instance->getWidgetType(), &instance->getInstanceName());
    }
    std::sort(offered.begin(), offered.end(), less);
    for (size_t i = 0; i < from->m_widgetInstances.entries(); ++i) {
        const TWidgetInstance* instance = from->m_widgetInstances[i];
        if (instance == nullptr || !isInterface(instance->getWidgetType())) continue;
        const Key key(instance->getWidgetType(), &instance->getInstanceName());
        // The first instance without a partner settles the answer. This looks one way only: with A
        // and B in from and A, B and C in to the result is true, and callers swap the arguments to
        // notice C.
        if (!std::binary_search(offered.begin(), offered.end(), key, less)) return false;
    }
    return true;
}

}  // namespace

// Marks source, the object about to take the place of target, when that replacement can upset
// whatever uses target. Markers are set but never cleared, and target keeps its own unmarked.
void TCopyObjectHelper::setInvalidateFlags(TRepositObject* source, TRepositObject* target) {
    if (!QVASSERT(source != nullptr) || !QVASSERT(target != nullptr)) return;
    const uint32_t type = source->getObjectType();
    // A task instance reports its task's type but is no task: it has no markers of its own.
    auto* task = isTaskType(type) ? dynamic_cast<TRepTask*>(source) : nullptr;
    if (task != nullptr) {
        int comparable = 1;
        // Only the out flag decides: a task that differs from its source may still be comparable.
        (void)target->isIdentical(source, comparable);
        // For example, a task with another description than its predecessor is still comparable
        // and sets nothing, while one that is not comparable marks its dependents.
        if (!comparable) task->setInvalidatesDependents(1);
        return;
    }
    if (auto* table = dynamic_cast<TRepTable*>(source)) {
        auto* replaced = dynamic_cast<TRepTable*>(target);
        // A replacement of another class or type cannot be compared field by field, so it counts
        // as a break at once.
        if (replaced == nullptr || replaced->getObjectType() != table->getObjectType()) {
            table->setInvalidatesDependents(1);
            return;
        }
        int compatible = 1;
        if (auto* widget = dynamic_cast<TRepWidget*>(table)) {
            auto* replacedWidget = dynamic_cast<TRepWidget*>(replaced);
            // The argument order matters: each field of the replaced transformation must still
            // exist in the new one. Going from fields A and B to A, B and C sets nothing, while
            // going from A and B to A alone sets the marker. A change of reusability sets it too.
            compatible = replacedWidget != nullptr && widget->isReusable() == replacedWidget->isReusable() &&
                         areFieldsCompatible(replacedWidget, widget);
        } else if (dynamic_cast<TRepSourceTarget*>(table) != nullptr) {
            // Sources and targets use the stricter field comparison, which also looks at data
            // types and nested fields.
            compatible = areFieldsCompatible(replaced->getFirstField(), table);
        }
        if (!compatible) table->setInvalidatesDependents(1);
        // A mapplet has passed the field test above as a transformation and is now also compared
        // by its interface instances, so either test can set the marker.
        if (type == kHlpMapplet) {
            auto* mapplet = dynamic_cast<TMappletWidget*>(source);
            auto* old = dynamic_cast<TMappletWidget*>(target);
            if (!QVASSERT(mapplet != nullptr && old != nullptr) ||
                !QVASSERT(mapplet->getMapping() != nullptr) || !QVASSERT(old->getMapping() != nullptr))
                return;
            // The table keeps one marker that its readers act on; a missing partner either way sets it.
            if (!hlpInterfacesCovered(mapplet->getMapping(), old->getMapping(), hlpIsMappletInterface) ||
                !hlpInterfacesCovered(old->getMapping(), mapplet->getMapping(), hlpIsMappletInterface))
                table->setInvalidatesDependents(1);
        }
        return;
    }
    // Mappings use a marker of their own, the interface flag, and it is set when an interface
    // instance exists on one side only.
    if (auto* mapping = dynamic_cast<TLoaderMapping*>(source)) {
        auto* old = dynamic_cast<TLoaderMapping*>(target);
        // With no mapping to compare against, the flag stays as it was.
        if (old == nullptr) return;
        if (!hlpInterfacesCovered(mapping, old, hlpIsMappingInterface) ||
            !hlpInterfacesCovered(old, mapping, hlpIsMappingInterface))
            mapping->setInterfaceChanged(1);
    }
}

// One-sided: every field of first must be found in second by name, while extra fields in second
// are allowed. Data types are not compared in this form.
int TCopyObjectHelper::areFieldsCompatible(TRepWidget* first, TRepWidget* second) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    RWTValOrderedVector<TTableField*> fields(32);
    // A transformation without its port list is not taken for compatible.
    if (first->getAllFields(fields, 0) != 0) return 0;
    for (size_t i = 0; i < fields.entries(); ++i) {
        TTableField* field = fields[i];
        // A deleted field has no users left, so it needs no partner.
        if (field == nullptr || field->isDeleted()) continue;
        if (second->getField(field->m_name) == nullptr) return 0;
    }
    return 1;
}

// Walks a field and its siblings, looking each one up by name in sourceTarget. A null first field
// means that nothing is required and gives 1.
int TCopyObjectHelper::areFieldsCompatible(TTableField* first, TRepTable* sourceTarget) {
    if (!QVASSERT(sourceTarget != nullptr)) return 0;
    for (TTableField* field = first; field != nullptr; field = field->getSibling(nullptr)) {
        if (field->isDeleted()) continue;
        TTableField* partner = sourceTarget->getField(field->m_name);
        // A partner must be live and have the same data type; a field that kept its name but
        // changed its type breaks compatibility.
        if (partner == nullptr || partner->isDeleted() || partner->m_cDataType != field->m_cDataType)
            return 0;
        // Children are looked up in the whole table by name, not beneath their parent's partner,
        // so a nested field that moved under another parent still matches.
        if (field->getChild() != nullptr && !areFieldsCompatible(field->getChild(), sourceTarget)) return 0;
    }
    return 1;
}

// ---- identity comparisons ----

int TCopyObjectHelper::areAttributesIdentical(const TRepObjectAttr* first, const TRepObjectAttr* second) {
    // Siblings are walked in a loop and children by recursion, so a long attribute list does not
    // deepen the stack.
    while (first != second) {
        // The loop ends when both pointers are equal, which covers two null ends as well as one
        // shared tree. When just one side is null, the lists differ in length or depth.
        if (first == nullptr || second == nullptr) return 0;
        // Values are compared exactly, including case, and pairing goes by position: the same
        // attributes in another order count as different.
        if (first->getAttrValue() != second->getAttrValue()) return 0;
        if (!areAttributesIdentical(first->getChild(), second->getChild())) return 0;
        first = first->getNext();
        second = second->getNext();
    }
    return 1;
}

int TCopyObjectHelper::areValueDescriptionsIdentical(
    const RWTPtrSortedVector<TDescriptionValuePair>* first,
    const RWTPtrSortedVector<TDescriptionValuePair>* second) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    // Equal counts let the one-way search below suffice, without a second pass from second to
    // first.
    if (first->entries() != second->entries()) return 0;
    for (size_t i = 0; i < first->entries(); ++i) {
        const TDescriptionValuePair* pair = (*first)[i];
        // The partner is found by searching, with the vector's own ordering, and not by index.
        // Name and value are then compared again ignoring case.
        const TDescriptionValuePair* partner = second->find(pair);
        if (partner == nullptr) return 0;
        // A difference in order is reported but does not change the result.
        QVASSERT(partner->getOrder() == pair->getOrder());
        if (!pair->getName().equalsIgnoreCase(partner->getName()) ||
            !pair->getValue().equalsIgnoreCase(partner->getValue()))
            return 0;
    }
    return 1;
}

// Two answers: comparable becomes 0 when task type or reusability differ, and the result is 1 when
// name, description and attributes match as well. Two tasks that differ only in description give 0
// with comparable still 1.
int TCopyObjectHelper::areTasksIdentical(TRepTask* first, TRepTask* second, int& comparable) {
    comparable = 1;
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    // Does not return yet, but comparable is part of the final condition, so such tasks can never
    // be called identical.
    if (first->getTaskType() != second->getTaskType() || first->isReusable() != second->isReusable())
        comparable = 0;
    return first->getName().equalsIgnoreCase(second->getName()) &&
                   first->getDescription().equalsIgnoreCase(second->getDescription()) &&
                   areAttributesIdentical(first->getAttributeRoot(), second->getAttributeRoot()) && comparable
               ? 1
               : 0;
}

int TCopyObjectHelper::areCommandsIdentical(TCommandTask* first, TCommandTask* second, int& comparable) {
    comparable = 1;
    // The command lists are compared once the tasks themselves match. Comparable keeps the value
    // set by the task comparison, and differing commands do not lower it.
    if (!areTasksIdentical(first, second, comparable)) return 0;
    return areValueDescriptionsIdentical(&first->getCommands(), &second->getCommands());
}

int TCopyObjectHelper::areWorkletsIdentical(TWorkflow* first, TWorkflow* second, int& comparable) {
    comparable = 1;
    // Called for what it writes into comparable; its return value is dropped on purpose.
    areTasksIdentical(first, second, comparable);
    // A worklet's content is never judged the same: reusing one in place of another is the
    // user's choice, not the copy's.
    return 0;
}

int TCopyObjectHelper::areWorkflowsIdentical(TWorkflow* first, TWorkflow* second, int& comparable) {
    comparable = 1;
    // Workflows follow the same rule as worklets: comparable is worked out and the content is
    // never reported as identical.
    areTasksIdentical(first, second, comparable);
    return 0;
}

int TCopyObjectHelper::areSessCfgsIdentical(TSessionConfig* first, TSessionConfig* second, int& comparable) {
    // Stays 1 on every path, so for session configurations the return value carries the whole
    // answer.
    comparable = 1;
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    return first->getName().equalsIgnoreCase(second->getName()) &&
                   first->getDescription().equalsIgnoreCase(second->getDescription()) &&
                   areAttributesIdentical(first->getAttributeRoot(), second->getAttributeRoot())
               ? 1
               : 0;
}

int TCopyObjectHelper::areConnectionsIdentical(TRepConnection* first, TRepConnection* second,
                                               int& comparable) {
    comparable = 1;
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    // Name, type and subtype settle which logical connection is meant. A difference here makes the
    // two incomparable, while a difference in the settings below leaves comparable at 1.
    // areCnxRefsIdentical relies on this split.
    if (!first->getName().equalsIgnoreCase(second->getName()) ||
        first->getObjectType() != second->getObjectType() ||
        first->getObjectSubType() != second->getObjectSubType()) {
        comparable = 0;
        return 0;
    }
    // Unlike the name, these settings are compared with regard to case.
    return first->getUserName() == second->getUserName() && first->getPassword() == second->getPassword() &&
                   first->getConnectString() == second->getConnectString() &&
                   first->getCodePage() == second->getCodePage() &&
                   first->getAuxiliaryText() == second->getAuxiliaryText() &&
                   areAttributesIdentical(first->getAttributeRoot(0), second->getAttributeRoot(0))
               ? 1
               : 0;
}

int TCopyObjectHelper::areSchedulersIdentical(TRepScheduler* first, TRepScheduler* second, int& comparable) {
    comparable = 1;
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    // Reusability alone decides whether schedulers are comparable. Another name or schedule makes
    // them different but leaves comparable at 1.
    if (first->isReusable() != second->isReusable()) {
        comparable = 0;
        return 0;
    }
    // The number of logic entries is compared together with the plain values, because the loop
    // below uses one index for both lists.
    if (!first->getName().equalsIgnoreCase(second->getName()) ||
        first->m_startDateTime != second->m_startDateTime || first->m_endDateTime != second->m_endDateTime ||
        first->m_runOptions != second->m_runOptions || first->m_endOption != second->m_endOption ||
        first->m_runEveryInterval != second->m_runEveryInterval || first->m_runCount != second->m_runCount ||
        first->m_auxOption != second->m_auxOption || first->m_logics.entries() != second->m_logics.entries())
        return 0;
    for (size_t i = 0; i < first->m_logics.entries(); ++i) {
        const TRepSchedulerLogic* a = first->m_logics[i];
        const TRepSchedulerLogic* b = second->m_logics[i];
        // Equal pointers include two null entries, so the next test catches an entry that is
        // missing on one side.
        if (a == b) continue;
        if (a == nullptr || b == nullptr) return 0;
        if (a->m_doSkip != b->m_doSkip || a->m_logicType != b->m_logicType ||
            a->m_frequency != b->m_frequency || a->m_dailyInterval != b->m_dailyInterval ||
            a->m_weeklyFlags != b->m_weeklyFlags || a->m_monthlyFlags != b->m_monthlyFlags)
            return 0;
    }
    return 1;
}

int TCopyObjectHelper::areServersIdentical(TRepServerInfo* first, TRepServerInfo* second, int& comparable) {
    comparable = 1;
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    // A server that answers elsewhere is another server, whatever its variables say.
    if (!first->getServerName().equalsIgnoreCase(second->getServerName()) ||
        first->getProtocol() != second->getProtocol() || first->getTimeout() != second->getTimeout() ||
        first->getPortNo() != second->getPortNo() || first->getCodePageId() != second->getCodePageId() ||
        first->getHostInfo() != second->getHostInfo() || first->getHostname() != second->getHostname() ||
        first->getIPAddress() != second->getIPAddress()) {
        comparable = 0;
        return 0;
    }
    const RWTPtrOrderedVector<TRepServerLocaleVar>* a = first->getServerVariables();
    const RWTPtrOrderedVector<TRepServerLocaleVar>* b = second->getServerVariables();
    if (!QVASSERT(a != nullptr) || !QVASSERT(b != nullptr)) return 0;
    // Variables are compared by position after this, so equal variables in a different order count
    // as a difference. Such a difference does not affect comparable.
    if (a->entries() != b->entries()) return 0;
    for (size_t i = 0; i < a->entries(); ++i) {
        const TRepServerLocaleVar* x = (*a)[i];
        const TRepServerLocaleVar* y = (*b)[i];
        if (x == y) continue;
        if (x == nullptr || y == nullptr || x->getName() != y->getName() || x->getValue() != y->getValue())
            return 0;
    }
    return 1;
}

int TCopyObjectHelper::areCnxRefsIdentical(TRepCnxRef* first, TRepCnxRef* second) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    // A reference is first compared by what it holds itself: number, level, required flag,
    // variable and its own attributes. The connections behind it come last.
    if (first->getConnectionNumber() != second->getConnectionNumber() ||
        first->getReferenceLevel() != second->getReferenceLevel() ||
        first->getIsRequired() != second->getIsRequired() ||
        !first->getVariable().equalsIgnoreCase(second->getVariable()) ||
        !areAttributesIdentical(first->getOwnAttributeRoot(), second->getOwnAttributeRoot()))
        return 0;
    TRepConnection* a = first->getConnection();
    TRepConnection* b = second->getConnection();
    // The same connection object, or none on either side, needs no further comparison.
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    // Two references are the same when they name the same logical connection, whatever the
    // connections' own settings.
    int comparable = 0;
    // Uses the out flag and drops the return value: two connections with equal name, type and
    // subtype but different user names give comparable 1, and the references count as the same.
    areConnectionsIdentical(a, b, comparable);
    return comparable;
}

// ---- the parts of a session ----

namespace {

// Session transformation instances keyed by transformation type, name and second name (both
// ignoring case), sorted once so that pairing two large sessions costs n log n. Among equal keys
// the list order stays, so the first instance of the list is the partner.
class HlpSessInstanceIndex {
  public:
    // Copies pointers, not instances, so the index must not outlive the session list it was built
    // from. Null entries are left out because the comparison dereferences both sides.
    explicit HlpSessInstanceIndex(const RWTPtrSortedVector<TSessWidgetInstance>& instances) {
        m_sorted.reserve(instances.entries());
        for (size_t i = 0; i < instances.entries(); ++i)
            if (instances[i] != nullptr) m_sorted.push_back(instances[i]);
        // A plain sort would not keep equal keys in list order, and then the choice of partner
        // among them would no longer be fixed.
        std::stable_sort(m_sorted.begin(), m_sorted.end(), less);
    }
    const TSessWidgetInstance* partnerOf(const TSessWidgetInstance* instance) const {
        auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), instance, less);
        // The search stops at the first entry that is not less than the instance. If the instance
        // is less than that entry, the keys differ and there is no partner; otherwise neither is
        // less, which means equal.
        if (it == m_sorted.end() || less(instance, *it)) return nullptr;
        return *it;
    }

  private:
    // Type, instance name and mapplet instance name together form the key. The last one separates
    // instances of the same name that come from different mapplets. Sorting and searching share
    // this function and must keep doing so.
    static bool less(const TSessWidgetInstance* a, const TSessWidgetInstance* b) {
        if (a->getWidgetType() != b->getWidgetType()) return a->getWidgetType() < b->getWidgetType();
        const int byName = a->getInstanceName().compareIgnoreCase(b->getInstanceName());
        if (byName != 0) return byName < 0;
        return a->getMappletInstName().compareIgnoreCase(b->getMappletInstName()) < 0;
    }
    std::vector<const TSessWidgetInstance*> m_sorted;
};

// Each reference of first has a reference of the same connection number in second, and the two
// are identical; the lists are of one length.
[[nodiscard]] int hlpCnxRefListsIdentical(const RWTPtrOrderedVector<TRepCnxRef>* first,
                                          const RWTPtrOrderedVector<TRepCnxRef>* second) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    // Compared before the loop because the loop looks from first to second and would not notice
    // extra references in second.
    if (first->entries() != second->entries()) return 0;
    for (size_t i = 0; i < first->entries(); ++i) {
        TRepCnxRef* reference = (*first)[i];
        if (reference == nullptr) continue;
        // Pairs by connection number rather than position, so the order of the two lists does not
        // matter.
        TRepCnxRef* partner = TRepCnxRef::findCnxRefByCnxNumber(reference, second);
        if (partner == nullptr || !TCopyObjectHelper::areCnxRefsIdentical(reference, partner)) return 0;
    }
    return 1;
}

}  // namespace

int TCopyObjectHelper::areSessionsIdentical(TSessionTask* first, TSessionTask* second, int& comparable) {
    comparable = 1;
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    int identical = areTasksIdentical(first, second, comparable);
    // The instances are compared even when the tasks already differ, because this call also fills
    // comparable.
    if (!areSessWidgInstancesIdentical(&first->getSessWidgetInstances(), &second->getSessWidgetInstances(),
                                       comparable))
        identical = 0;
    // Sessions whose transformation instances cannot be paired stop here; the extension comparison
    // depends on finding a partner for each instance.
    if (!comparable) return 0;
    // All three parts are looked at, whatever the first one found.
    const int components = areSessComponentsIdentical(&first->getComponents(), &second->getComponents());
    const int extensions =
        areSessExtensionsIdentical(&first->getSessionExtensions(), &second->getSessionExtensions());
    return identical && components && extensions ? 1 : 0;
}

int TCopyObjectHelper::areSessWidgInstancesIdentical(const RWTPtrSortedVector<TSessWidgetInstance>* first,
                                                     const RWTPtrSortedVector<TSessWidgetInstance>* second,
                                                     int& comparable) {
    comparable = 1;
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    // A different number of instances means that the sessions do not cover the same
    // transformations, so they are not even comparable.
    if (first->entries() != second->entries()) {
        comparable = 0;
        return 0;
    }
    // Built once for the whole loop, so each partner is found by binary search instead of a pass
    // through the second list.
    const HlpSessInstanceIndex partners(*second);
    int identical = 1;
    for (size_t i = 0; i < first->entries(); ++i) {
        TSessWidgetInstance* instance = (*first)[i];
        if (instance == nullptr) continue;
        // The index hands out const pointers, while the comparisons below work on a non-const
        // instance; the cast bridges the two.
        auto* partner = const_cast<TSessWidgetInstance*>(partners.partnerOf(instance));
        // A missing partner ends the loop with both answers at 0. A partner with other contents
        // only clears identical and the loop goes on, because a later instance may still turn out
        // to have no partner.
        if (partner == nullptr) {
            comparable = 0;
            return 0;
        }
        // The instance's own comparison covers the partition type, the groups, the repartition
        // point and the partitioning flags, which it keeps to itself.
        int same = 0;
        // Both the return value and the flag must be positive. The lists that follow are compared
        // separately and are reached only if the instance's own comparison succeeds.
        if (!instance->isIdentical(partner, same) || !same ||
            !areHashKeysIdentical(instance->getHashKeyList(), partner->getHashKeyList()) ||
            !areAttributesIdentical(instance->getAttributeRoot(0), partner->getAttributeRoot(0)) ||
            !areWidgPartitionsIdentical(instance->getPartitions(), partner->getPartitions()))
            identical = 0;
    }
    return identical;
}

int TCopyObjectHelper::areWidgPartitionsIdentical(const RWTPtrSortedVector<TWidgetPartition>& first,
                                                  const RWTPtrSortedVector<TWidgetPartition>& second) {
    // Partitions pair by position, so the counts must agree before one index can be used for both
    // lists.
    if (first.entries() != second.entries()) return 0;
    for (size_t i = 0; i < first.entries(); ++i) {
        const TWidgetPartition* a = first[i];
        const TWidgetPartition* b = second[i];
        if (a == b) continue;
        if (a == nullptr || b == nullptr) return 0;
        if (!arePartitionKeyRangesIdentical(a->getKeyRangeList(), b->getKeyRangeList()) ||
            !areAttributesIdentical(a->getAttributeRoot(), b->getAttributeRoot()))
            return 0;
    }
    return 1;
}

int TCopyObjectHelper::arePartitionKeyRangesIdentical(const RWTPtrOrderedVector<TPartitionKeyRange>& first,
                                                      const RWTPtrOrderedVector<TPartitionKeyRange>& second) {
    if (first.entries() != second.entries()) return 0;
    for (size_t i = 0; i < first.entries(); ++i) {
        const TPartitionKeyRange* a = first[i];
        const TPartitionKeyRange* b = second[i];
        if (a == b) continue;
        if (a == nullptr || b == nullptr) return 0;
        // The name is compared ignoring case, but the start and end of the range must match
        // exactly.
        if (!a->getName().equalsIgnoreCase(b->getName()) || a->m_startRange != b->m_startRange ||
            a->m_endRange != b->m_endRange)
            return 0;
    }
    return 1;
}

int TCopyObjectHelper::areHashKeysIdentical(const RWTPtrOrderedVector<THashKey>& first,
                                            const RWTPtrOrderedVector<THashKey>& second) {
    // Hash keys are compared by name in list order: keys A, B against B, A are different.
    if (first.entries() != second.entries()) return 0;
    for (size_t i = 0; i < first.entries(); ++i) {
        const THashKey* a = first[i];
        const THashKey* b = second[i];
        if (a == b) continue;
        if (a == nullptr || b == nullptr || !a->getName().equalsIgnoreCase(b->getName())) return 0;
    }
    return 1;
}

int TCopyObjectHelper::areSessComponentsIdentical(const std::vector<TComponentInstance*>* first,
                                                  const std::vector<TComponentInstance*>* second) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    // Components pair by position, and a difference in their number is reported as well as
    // answered with 0.
    if (!QVASSERT(first->size() == second->size())) return 0;
    for (size_t i = 0; i < first->size(); ++i) {
        TComponentInstance* a = (*first)[i];
        TComponentInstance* b = (*second)[i];
        if (a == b) continue;
        if (a == nullptr || b == nullptr) return 0;
        // After this test both components have one type, so the branches below need to look at the
        // type of a alone.
        if (a->getObjectSubType() != b->getObjectSubType() || a->getObjectType() != b->getObjectType() ||
            !areAttributesIdentical(a->getAttributeRoot(0), b->getAttributeRoot(0)))
            return 0;
        // Type 72 holds a session configuration instead of a task, so it is compared through that
        // configuration and leaves the loop before the task casts, which would report it.
        if (a->getObjectType() == 72) {
            auto* configA = dynamic_cast<TConfigInstance*>(a);
            auto* configB = dynamic_cast<TConfigInstance*>(b);
            if (!QVASSERT(configA != nullptr && configB != nullptr) ||
                !QVASSERT(configA->getConfig() != nullptr && configB->getConfig() != nullptr))
                return 0;
            int comparable = 0;
            if (!areSessCfgsIdentical(configA->getConfig(), configB->getConfig(), comparable)) return 0;
            continue;
        }
        auto* taskA = dynamic_cast<TComponentTaskInstance*>(a);
        auto* taskB = dynamic_cast<TComponentTaskInstance*>(b);
        if (!QVASSERT(taskA != nullptr && taskB != nullptr)) return 0;
        TRepTask* x = taskA->getTask();
        TRepTask* y = taskB->getTask();
        if (x == y) continue;
        // Reached when the task pointers differ, so a null on either side means that one component
        // has no task.
        if (x == nullptr || y == nullptr || x->isReusable() != y->isReusable()) return 0;
        int comparable = 0;
        // Command components are compared by their commands as well; other tasks by name,
        // description and attributes. The comparable flag is not passed on from here.
        if (a->isCommand()) {
            auto* commandX = dynamic_cast<TCommandTask*>(x);
            auto* commandY = dynamic_cast<TCommandTask*>(y);
            if (!QVASSERT(commandX != nullptr && commandY != nullptr) ||
                !areCommandsIdentical(commandX, commandY, comparable))
                return 0;
            const auto* descsA = taskA->getValueDescs();
            const auto* descsB = taskB->getValueDescs();
            // Equal pointers are passed over first, so two components without value descriptions
            // match; areValueDescriptionsIdentical would report the null and return 0.
            if (descsA != descsB && !areValueDescriptionsIdentical(descsA, descsB)) return 0;
        } else if (!areTasksIdentical(x, y, comparable)) {
            return 0;
        }
    }
    return 1;
}

int TCopyObjectHelper::areSessExtensionsIdentical(const RWTPtrSortedVector<TRepSessionExtension>* first,
                                                  const RWTPtrSortedVector<TRepSessionExtension>* second) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    if (first->entries() != second->entries()) return 0;
    // Two empty lists match. The return also guards the next lines, which take the first element
    // to reach the session.
    if (first->isEmpty()) return 1;
    // The lists do not name their session, so it is taken from the first extension; a null first
    // entry therefore counts as a failure.
    TSessionTask* firstSession = (*first)[0] != nullptr ? (*first)[0]->getSession() : nullptr;
    TSessionTask* secondSession = (*second)[0] != nullptr ? (*second)[0]->getSession() : nullptr;
    if (!QVASSERT(firstSession != nullptr) || !QVASSERT(secondSession != nullptr)) return 0;
    // Instance ids of one session need not agree with those of the other, so extensions are
    // matched through their instances. If id 5 in the first session belongs to an instance whose
    // partner in the second has id 9, the extension is compared with those filed under 9.
    const HlpSessInstanceIndex partners(secondSession->getSessWidgetInstances());
    // The second list's extensions by the instance they belong to.
    std::vector<std::pair<uint32_t, TRepSessionExtension*>> byInstance;
    byInstance.reserve(second->entries());
    for (size_t i = 0; i < second->entries(); ++i)
        if ((*second)[i] != nullptr) byInstance.emplace_back((*second)[i]->getSessWidgInstId(), (*second)[i]);
    // Sorting by instance id places all extensions of one instance next to each other, which the
    // binary search and the inner loop below depend on.
    std::stable_sort(byInstance.begin(), byInstance.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < first->entries(); ++i) {
        TRepSessionExtension* extension = (*first)[i];
        if (extension == nullptr) continue;
        const TSessWidgetInstance* instance =
            firstSession->getSessWidgetInstance(extension->getSessWidgInstId());
        if (!QVASSERT(instance != nullptr)) return 0;
        const TSessWidgetInstance* partner = partners.partnerOf(instance);
        if (partner == nullptr) return 0;
        // Finds the first extension filed under the partner's id. If there is none, the loop below
        // does not run and the extension stays unmatched.
        auto it = std::lower_bound(byInstance.begin(), byInstance.end(), partner->getInstanceId(),
                                   [](const auto& entry, uint32_t id) { return entry.first < id; });
        bool matched = false;
        // An instance can have several extensions, so each one with the right id is tried until
        // one matches.
        for (; it != byInstance.end() && it->first == partner->getInstanceId() && !matched; ++it)
            matched = areSessExtnsIdentical(extension, it->second) != 0;
        if (!matched) return 0;
    }
    return 1;
}

int TCopyObjectHelper::areSessExtnsIdentical(TRepSessionExtension* first, TRepSessionExtension* second) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    if (first->getExtnType() != second->getExtnType() ||
        first->getExtnSubType() != second->getExtnSubType() ||
        !areAttributesIdentical(first->getAttributeRoot(0), second->getAttributeRoot(0)))
        return 0;
    // The connection references must match for the extension as a whole; each partition brings its
    // own list, which areExtnPartitionsIdentical compares.
    if (!hlpCnxRefListsIdentical(first->getCnxRefs(), second->getCnxRefs())) return 0;
    const RWTPtrOrderedVector<TExtnPartition>* partitions = first->getPartitions();
    const RWTPtrOrderedVector<TExtnPartition>* otherPartitions = second->getPartitions();
    // A missing partition list counts as an empty one, so null against an empty list is no
    // difference.
    const size_t count = partitions != nullptr ? partitions->entries() : 0;
    if (count != (otherPartitions != nullptr ? otherPartitions->entries() : 0)) return 0;
    for (size_t i = 0; i < count; ++i) {
        TExtnPartition* partition = (*partitions)[i];
        if (partition == nullptr) continue;
        // Partitions pair by partition id, so their order in the two lists has no influence.
        TExtnPartition* partner = second->getExtnPartition(partition->getPartitionId());
        if (partner == nullptr || !areExtnPartitionsIdentical(partition, partner)) return 0;
    }
    return 1;
}

int TCopyObjectHelper::areExtnPartitionsIdentical(TExtnPartition* first, TExtnPartition* second) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    if (!areAttributesIdentical(first->getAttributeRoot(0), second->getAttributeRoot(0))) return 0;
    return hlpCnxRefListsIdentical(first->getCnxRefs(), second->getCnxRefs());
}

// Judges a pair of repositories without looking at a particular shortcut, and says whether the
// shortcut must change kind on the way. Both out values are cleared first, so they are 0 on every
// refusal. Missing repositories give 0 here, unlike in the form that takes an object.
int TCopyObjectHelper::canCopyShortcut(TRepositoryBase* source, TRepositoryBase* target, int* convertToGlobal,
                                       int* convertToLocal) {
    setOut(convertToGlobal, 0);
    setOut(convertToLocal, 0);
    if (!source || !target) return 0;
    // Within one repository a shortcut keeps its kind. Projects are not compared, so copies
    // between projects of the same repository pass.
    if (sameConnection(source, target) && source->getRepName() == target->getRepName() &&
        source->getConnectInfo2() == target->getConnectInfo2() &&
        source->getRepositID() == target->getRepositID())
        return 1;
    // The source is the target's global repository: what was local there has to become a global
    // shortcut in the target.
    if (sameConnector(target->getGlobalRepository(), source)) {
        setOut(convertToGlobal, 1);
        return 1;
    }
    // The opposite direction: the target is the global repository of the source, so the shortcut
    // becomes local there.
    if (sameConnector(source->getGlobalRepository(), target)) {
        setOut(convertToLocal, 1);
        return 1;
    }
    // Two different repositories under one global repository can both reach it, so a shortcut is
    // copied without conversion.
    if (sameConnector(source->getGlobalRepository(), target->getGlobalRepository()) &&
        !sameConnection(source, target))
        return 1;
    return 0;
}

int TCopyObjectHelper::canCopyShortcut(TRepositoryBase* source, TRepositoryBase* target,
                                       TRepositObject* object, int* convertToGlobal, int* convertToLocal) {
    setOut(convertToGlobal, 0);
    setOut(convertToLocal, 0);
    // An object that is not a shortcut is not restricted here, and neither is a call with a
    // missing argument; these cases give 1 with both out values at 0.
    if (!source || !target || !object) return 1;
    const TRepShortCut* shortcut = object->getShortcutObject();
    if (!shortcut) return 1;
    // Both conditions are needed: the object's subject must be the target's project and the
    // shortcut must refer to that repository. An equal id in some other repository does not refuse
    // the copy.
    if (object->getSubjectId(1) == target->getProjId() && refersTo(shortcut, object, target)) return 0;
    if (sameConnector(target->getGlobalRepository(), source)) {
        setOut(convertToGlobal, 1);
        return 1;
    }
    if (sameConnector(source->getGlobalRepository(), target)) {
        // An id below the offset is refused when the target is the source's global repository. The
        // test precedes setOut, so a refused shortcut does not ask for a conversion.
        if (shortcut->getObjectId() < kGlobalIdOffset) return 0;
        setOut(convertToLocal, 1);
        return 1;
    }
    // Between two repositories under one global repository the id decides again: 2147483646 gives
    // 0 and 2147483647 gives 1, the same boundary as above.
    if (sameConnector(source->getGlobalRepository(), target->getGlobalRepository()) &&
        !sameConnection(source, target))
        return shortcut->getObjectId() > kGlobalIdOffset - 1 ? 1 : 0;
    // Pairs with no global relation pass in this form, while the form without an object answers 0
    // for them.
    return 1;
}

int TCopyObjectHelper::isLessComposite(const TRepositObject* a, const TRepositObject* b) {
    if (!QVASSERT(a) || !QVASSERT(b)) return 0;
    const size_t ra = compositeRank(a->getObjectType());
    const size_t rb = compositeRank(b->getObjectType());
    // Testing that a is listed keeps unlisted types from ranking before anything, and a listed
    // type ranks before an unlisted one. Type 25 against 21 compares 0 with 2 and gives 1; equal
    // ranks give 0 both ways, as a sort requires.
    return ra < std::size(kCompositeOrder) && ra < rb ? 1 : 0;
}

int TCopyObjectHelper::canCreateShortcut(TRepositoryBase* source, TRepositoryBase* target) {
    QVASSERT(source != nullptr);
    QVASSERT(target != nullptr);
    // A project that is not shared offers no shortcuts, whatever the relation between the
    // repositories.
    if (source == nullptr || target == nullptr || !source->isProjShared()) return 0;
    // Inside one repository the projects must differ, because a shortcut into its own project is
    // not created.
    if (sameConnection(source, target) && source->getRepName() == target->getRepName() &&
        source->getConnectInfo2() == target->getConnectInfo2() &&
        source->getRepositID() == target->getRepositID() && source->getProjId() != target->getProjId())
        return 1;
    TRepositoryBase* global = target->getGlobalRepository();
    // The remaining possibility is that the source is the target's global repository. The null
    // test comes first because sameConnection accepts null handles.
    return global != nullptr && sameConnection(global, source) ? 1 : 0;
}

// A location is a project within a repository, so two projects of one repository are different
// locations. Names and connect information are compared ignoring case, unlike in canCopyShortcut.
int TCopyObjectHelper::isSameLocation(const TRepositoryBase* a, const TRepositoryBase* b) {
    if (!a || !b) return 0;
    return a->getRepName().equalsIgnoreCase(b->getRepName()) &&
                   a->getConnectInfo2().equalsIgnoreCase(b->getConnectInfo2()) &&
                   a->getRepositID() == b->getRepositID() && a->getProjId() == b->getProjId()
               ? 1
               : 0;
}

int TCopyObjectHelper::isSameLocation(const TRepositoryBase* a, const TCacheManager* aCache,
                                      const TRepositoryBase* b, const TCacheManager* bCache) {
    if (!isSameLocation(a, b)) return 0;
    // The caches refine the answer only when both are given; with one missing, the comparison of
    // the repositories stands.
    return aCache == nullptr || bCache == nullptr || aCache->getSubjectId() == bCache->getSubjectId() ? 1 : 0;
}

int TCopyObjectHelper::isSameObject(const TRepositObject* a, const TRepositObject* b) {
    if (!a || !b) return 0;
    if (a == b) return 1;
    // Object ids are compared together with the location and the types, so equal ids in two
    // repositories or of two object types do not make one object.
    return isSameLocation(a->getRepository(), b->getRepository()) && a->getObjectId() == b->getObjectId() &&
                   a->getObjectType() == b->getObjectType() && a->getObjectSubType() == b->getObjectSubType()
               ? 1
               : 0;
}

// ---- attribute propagation ----

int TCopyObjectHelper::propagateAtts(TRepTable* definition, TWidgetInstance* instance, int force) {
    if (!QVASSERT(definition != nullptr) || !QVASSERT(instance != nullptr)) return 0;
    TRepObjectAttr* from = definition->getAttributes();
    TRepObjectAttr* to = instance->getAttributes();
    // Without attributes on either side there is nothing to copy, which is not treated as an
    // error.
    if (from == nullptr || to == nullptr) return 0;
    QVASSERT(definition->getObjectType() == instance->getWidgetType());
    // The lists borrow the nodes: deleting them leaves the trees alone.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> fromNodes(from->flattenTree());
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> toNodes(to->flattenTree());
    if (fromNodes == nullptr || toNodes == nullptr) return 0;
    // One index runs through both lists below, so trees of different size are rejected before any
    // value is written.
    if (!QVASSERT(fromNodes->entries() == toNodes->entries())) return 0;
    int copied = 0;
    for (size_t i = 0; i < toNodes->entries(); ++i) {
        TRepObjectAttr* source = (*fromNodes)[i];
        TRepObjectAttr* target = (*toNodes)[i];
        // Equal length does not prove equal structure, so each pair is also checked by attribute
        // id. A mismatch skips that pair and the others are still copied.
        if (!QVASSERT(source->getAttrId() == target->getAttrId())) continue;
        // A value changed on the instance is kept unless force is set.
        if (!force && target->isModified()) continue;
        // Force does not override this mark: a fixed attribute keeps its value in both modes.
        if (target->getCheckState(widgetrules::kMarkFixed) != 0) continue;
        target->setValue(source->getAttrValue());
        // Records that a value was written, even if it equals the old one. The result is 0 when
        // all attributes were skipped.
        copied = 1;
    }
    return copied;
}
