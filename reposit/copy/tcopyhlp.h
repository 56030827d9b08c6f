#pragma once
// Helpers of the object copy: object-type sets, checked casts, the order composite kinds are
// finished in, whether two handles denote the same object or place, whether shortcuts and
// database types survive the move to the target, and the identity comparisons a client may ask
// for per object kind.

#include <cstdint>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"

class TCacheManager;
class TRepositoryBase;
class TRepositObject;
class TRepTable;
class TRepSource;
class TRepTarget;
class TRepWidget;
class TLoaderMapping;
class TMappletWidget;
class TRepTask;
class TRepScheduler;
class TSessionConfig;
class TWorkflow;
class TRepConnection;
class TCommandTask;
class TSessionTask;
class TRepServerInfo;
class TRepCnxRef;
class TRepObjectAttr;
class TTableField;
class TWidgetInstance;
class TDescriptionValuePair;
class QvUString;
class TSessWidgetInstance;
class TWidgetPartition;
class TPartitionKeyRange;
class THashKey;
class TComponentInstance;
class TRepSessionExtension;
class TExtnPartition;

class TCopyObjectHelper {
  public:
    // ---- object-type sets ----
    static int isTaskType(uint32_t objectType);
    static int isWidgetType(uint32_t objectType);
    static int isConnectionType(uint32_t objectType);
    // The type a shortcut record stores for an object of that type.
    static uint32_t getShortcutObjectType(uint32_t objectType);

    // ---- checked casts: each reports an object that is null or not of the class, and gives null ----
    static TRepTable* getTable(TRepositObject* object);
    static TRepSource* getSource(TRepositObject* object);
    static TRepTarget* getTarget(TRepositObject* object);
    static TRepWidget* getWidget(TRepositObject* object);
    static TLoaderMapping* getMapping(TRepositObject* object);
    static TMappletWidget* getMapplet(TRepositObject* object);
    static TRepTask* getTask(TRepositObject* object);
    static TRepScheduler* getScheduler(TRepositObject* object);
    static TSessionConfig* getSessionConfig(TRepositObject* object);
    static TWorkflow* getWorkflow(TRepositObject* object);
    static TWorkflow* getWorklet(TRepositObject* object);
    static TRepConnection* getConnection(TRepositObject* object);
    static TCommandTask* getCommandTask(TRepositObject* object);
    static TSessionTask* getSessionTask(TRepositObject* object);
    static TRepServerInfo* getServer(TRepositObject* object);

    // ---- shortcuts ----
    // Whether shortcuts can stay shortcuts when copying from source to target; the outs (either may
    // be null) say whether they are re-pointed as global or as local shortcuts.
    static int canCopyShortcut(TRepositoryBase* source, TRepositoryBase* target, int* convertToGlobal,
                               int* convertToLocal);
    // The same for the shortcut through which object is held.
    static int canCopyShortcut(TRepositoryBase* source, TRepositoryBase* target, TRepositObject* object,
                               int* convertToGlobal, int* convertToLocal);

    // Whether a shortcut to an object of the source's current folder may be made in the target:
    // between two folders of one repository (the source folder shared), or from a global
    // repository into one of its local repositories.
    static int canCreateShortcut(TRepositoryBase* source, TRepositoryBase* target);

    // ---- order, place and identity of handles ----
    // 1 when a's type comes before b's in the order composites are finished.
    static int isLessComposite(const TRepositObject* a, const TRepositObject* b);
    [[nodiscard]] static int isSameLocation(const TRepositoryBase* a, const TRepositoryBase* b);
    // The same, and the same folder where both caches are given: one handle serves several
    // folders through their caches, and its current folder is not the copy's.
    [[nodiscard]] static int isSameLocation(const TRepositoryBase* a, const TCacheManager* aCache,
                                            const TRepositoryBase* b, const TCacheManager* bCache);
    static int isSameObject(const TRepositObject* a, const TRepositObject* b);
    // Composites are never leaves; anything else is one when it is reusable.
    static int isLeafObject(const TRepositObject* object);
    // What an append works on: a mapplet's mapping, else the object itself.
    static TRepositObject* getObjectToAppend(TRepositObject* object);
    static int getSAPProgramInfo(TRepositObject* mapping);
    static uint32_t getDbType(TRepositObject* object);
    static uint32_t getDbSubType(TRepositObject* object);

    // ---- what the target accepts ----
    // 1 when every database type object depends on is registered in the target; the objects that
    // fail go into refused once each. flag, message and log are kept for callers and not used.
    static int isDBTypeValidInDestination(TRepositObject* object, TRepositoryBase* source,
                                          TRepositoryBase* target,
                                          RWTValOrderedVector<TRepositObject*>& refused, int flag,
                                          QvUString* message, void* log);
    // Marks what depends on target for invalidation when source's replacement is not compatible.
    static void setInvalidateFlags(TRepositObject* source, TRepositObject* target);
    // 1 when every live field of first has a field of the same name in second; 0 also when first
    // has no port list.
    [[nodiscard]] static int areFieldsCompatible(TRepWidget* first, TRepWidget* second);
    // 1 when the chain of fields from first (children included) is matched by name and key
    // property in the source or target.
    [[nodiscard]] static int areFieldsCompatible(TTableField* first, TRepTable* sourceTarget);

    // ---- attribute propagation ----
    // Carries the definition's attribute values onto its instance, node by node; without force an
    // attribute the user modified keeps its value, and a fixed one is never touched. 1 when at
    // least one value was copied; 0 when either has no attribute tree or the trees differ.
    static int propagateAtts(TRepTable* definition, TWidgetInstance* instance, int force);

    // ---- identity comparisons offered to clients: 1 identical, else 0; comparable (where
    // given) tells whether the two may stand for each other at all ----
    [[nodiscard]] static int areAttributesIdentical(const TRepObjectAttr* first,
                                                    const TRepObjectAttr* second);
    static int areValueDescriptionsIdentical(const RWTPtrSortedVector<TDescriptionValuePair>* first,
                                             const RWTPtrSortedVector<TDescriptionValuePair>* second);
    static int areTasksIdentical(TRepTask* first, TRepTask* second, int& comparable);
    [[nodiscard]] static int areCommandsIdentical(TCommandTask* first, TCommandTask* second, int& comparable);
    static int areWorkletsIdentical(TWorkflow* first, TWorkflow* second, int& comparable);
    static int areWorkflowsIdentical(TWorkflow* first, TWorkflow* second, int& comparable);
    static int areSessCfgsIdentical(TSessionConfig* first, TSessionConfig* second, int& comparable);
    static int areConnectionsIdentical(TRepConnection* first, TRepConnection* second, int& comparable);
    static int areSchedulersIdentical(TRepScheduler* first, TRepScheduler* second, int& comparable);
    static int areServersIdentical(TRepServerInfo* first, TRepServerInfo* second, int& comparable);
    [[nodiscard]] static int areCnxRefsIdentical(TRepCnxRef* first, TRepCnxRef* second);

    // ---- the parts of a session ----
    static int areSessionsIdentical(TSessionTask* first, TSessionTask* second, int& comparable);
    // Instances pair by transformation type, name and second name; an instance without a partner
    // makes the lists not comparable.
    static int areSessWidgInstancesIdentical(const RWTPtrSortedVector<TSessWidgetInstance>* first,
                                             const RWTPtrSortedVector<TSessWidgetInstance>* second,
                                             int& comparable);
    [[nodiscard]] static int areWidgPartitionsIdentical(const RWTPtrSortedVector<TWidgetPartition>& first,
                                                        const RWTPtrSortedVector<TWidgetPartition>& second);
    static int arePartitionKeyRangesIdentical(const RWTPtrOrderedVector<TPartitionKeyRange>& first,
                                              const RWTPtrOrderedVector<TPartitionKeyRange>& second);
    static int areHashKeysIdentical(const RWTPtrOrderedVector<THashKey>& first,
                                    const RWTPtrOrderedVector<THashKey>& second);
    [[nodiscard]] static int areSessComponentsIdentical(const std::vector<TComponentInstance*>* first,
                                                        const std::vector<TComponentInstance*>* second);
    // Extensions pair through the instances they belong to, matched as for the instances.
    static int areSessExtensionsIdentical(const RWTPtrSortedVector<TRepSessionExtension>* first,
                                          const RWTPtrSortedVector<TRepSessionExtension>* second);
    [[nodiscard]] static int areSessExtnsIdentical(TRepSessionExtension* first, TRepSessionExtension* second);
    [[nodiscard]] static int areExtnPartitionsIdentical(TExtnPartition* first, TExtnPartition* second);
};
