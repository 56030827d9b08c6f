/*
 * Keeps the repository's registry of object types, each with a tree of attribute definitions, and
 * maps type numbers to the runtime classes that create their objects. Loading starts in
 * initObjectTree, which fetches types, categories and one flat pool of definitions, then lets each
 * type pull its own nodes out of the pool through makeTree. Each type owns its finished tree, and
 * whatever is left in the pool is destroyed. The runtime-class tables are static, built once at
 * library load, and lookups fall back to the class registry by name. The number-based
 * classification functions need neither the registry nor the tables.
 */
#include "reposit/object/tobjtype.h"

#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/tattrcat.h"
#include "reposit/object/tobjattr.h"
#include "reposit/repository/repbase.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TRepObjectType, TRepositObject, CLASSID_TRepObjectType)

TRuntimeClass** TRepObjectType::s_pWidgetRTClass = nullptr;
// All three pointers start as null through constant initialization, so they already have that
// value when the constructor of s_typeTables runs during load.
TRuntimeClass** TRepObjectType::s_pInstanceRTClass = nullptr;
const TObjConvert* TRepObjectType::s_pObjConvArray = nullptr;

namespace {

const char* const kFile = "tobjtype.cpp";

// s_fields pairs these tags with the members for both writing and reading, so each tag must stay
// unique and keep its number for archives already written.
enum : short {
    TAG_OBJECT_TYPE_ID = 0,
    TOBJTYPE_TAG_OBJECT_TYPE = 1,
    TOBJTYPE_TAG_NAME = 2,
    TAG_FIRST_ATTR_ID = 3,
    TAG_FIRST_ATTR = 4,
    TOBJTYPE_TAG_VERSION = 5,
};

// The classes of the definition and instance objects of each type that has them. The classes
// live in the subsystems of their kinds; they are found by name in the class registry so that
// this table does not depend on which of them are loaded, or in which order.
struct TypeClassNames {
    uint32_t type;
    const char* definition;
    const char* instance;  // null: none
};

// Each row fills slot type - 1 in the two class tables, so type numbers start at 1 and must not
// exceed kTypeSlots. Types may share a class: 70 and 71 both use TWorkflow, but only 70 has an
// instance class.
const TypeClassNames kTypeClasses[] = {
    {1, "TRepSource", "TSourceInstance"},
    {2, "TRepTarget", "TTargetInstance"},
    {3, "TDataSrcQualWidget", "TDataSrcQualInstance"},
    {4, "TDataDrivenWidget", "TDataDrivenInstance"},
    {5, "TExpressionWidget", "TExpressionInstance"},
    {6, "TSPWidget", "TSPInstance"},
    {7, "TSeqWidget", "TSeqInstance"},
    {8, "TExternalProcWidget", "TExternalProcInstance"},
    {9, "TAggregateWidget", "TAggregateInstance"},
    {10, "TFilterWidget", "TFilterInstance"},
    {11, "TLookupWidget", "TLookupInstance"},
    {12, "TJoinerWidget", "TJoinerInstance"},
    {14, "TNormalWidget", "TNormalInstance"},
    {15, "TRouterWidget", "TRouterInstance"},
    {26, "TRankWidget", "TRankInstance"},
    {41, "TRepServerInfo", nullptr},
    {44, "TMappletWidget", "TMappletInstance"},
    {45, "TERPDSQWidget", "TERPDSQInstance"},
    {46, "TInputWidget", "TInputInstance"},
    {47, "TOutputWidget", "TOutputInstance"},
    {50, "TActiveExternalProcWidget", "TActiveExternalProcInstance"},
    {55, "TXMLDSQWidget", "TXMLDSQInstance"},
    {56, "TMQDSQWidget", "TMQDSQInstance"},
    {58, "TCommandTask", "TCommandInstance"},
    {59, "TDecisionTask", "TDecisionInstance"},
    {60, "TEventWaitTask", "TEventWaitInstance"},
    {61, "TEventRaiseTask", "TEventRaiseInstance"},
    {62, "TStartWorkflowTask", "TStartWorkflowInstance"},
    {63, "TAbortWorkflowTask", "TAbortWorkflowInstance"},
    {64, "TStopWorkflowTask", "TStopWorkflowInstance"},
    {65, "TEmailTask", "TEmailInstance"},
    {66, "TTimerTask", "TTimerInstance"},
    {67, "TAssignmentTask", "TAssignmentInstance"},
    {68, "TSessionTask", "TSessionInstance"},
    {70, "TWorkflow", "TWorkletInstance"},
    {71, "TWorkflow", nullptr},
    {80, "TSorterWidget", "TSorterInstance"},
    {84, "TSDKDSQWidget", "TSDKDSQInstance"},
    {91, "TControlWorkflowTask", "TControlWorkflowInstance"},
    {92, "TTransControlWidget", "TTransControlInstance"},
    {97, "TMGExternalProcWidget", "TMGExternalProcInstance"},
    {102, "TRepWSHubInfo", nullptr},
};

// A linear search is enough here, since lookUp asks only when its table slot is empty.
const TypeClassNames* classNamesOf(uint32_t type) {
    for (const TypeClassNames& row : kTypeClasses)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace

// Builds the runtime-class tables when the library loads and frees them when it unloads.
struct TRepObjectTypeTables {
    // The static object below ties the tables to the life of the library. Classes not yet
    // registered at this moment leave null slots, which lookUp resolves later by name.
    TRepObjectTypeTables() { TRepObjectType::setupRTClassVectors(); }
    ~TRepObjectTypeTables() { TRepObjectType::cleanUpRTClassVectors(); }
};

namespace {
TRepObjectTypeTables s_typeTables;
}

// ---- life cycle ----

TRepObjectType::TRepObjectType() {
    // The constructor leaves the rest to reset(), which deletes m_firstAttr, so that pointer must
    // already be null when the call is made.
    m_curObjVersion = 1;
    reset();
}

// Copies the attribute tree instead of the pointer. Both objects delete their m_firstAttr, so a
// shared tree would be freed twice.
TRepObjectType::TRepObjectType(const TRepObjectType& other)
    : TRepositObject(other),
      m_objectTypeId(other.m_objectTypeId),
      m_objectType(other.m_objectType),
      m_name(other.m_name),
      m_firstAttrId(other.m_firstAttrId),
      m_version(other.m_version),
      m_firstAttr(other.copy()) {}

TRepObjectType& TRepObjectType::operator=(const TRepObjectType& other) {
    if (this == &other) return *this;
    // The new tree is made before the old one is deleted, so if the copy throws, this object still
    // has its former tree.
    TRepObjectAttr* tree = other.copy();
    delete m_firstAttr;
    TRepositObject::operator=(other);
    m_objectTypeId = other.m_objectTypeId;
    m_objectType = other.m_objectType;
    m_name = other.m_name;
    m_firstAttrId = other.m_firstAttrId;
    m_version = other.m_version;
    m_firstAttr = tree;
    return *this;
}

TRepObjectType::~TRepObjectType() {
    delete m_firstAttr;
}

// Returns the entry to its empty state and frees the tree it owns. Pointers into that tree are
// invalid afterwards.
void TRepObjectType::reset() {
    m_objectTypeId = m_objectType = m_firstAttrId = 0;
    m_name.clear();
    delete m_firstAttr;
    m_firstAttr = nullptr;
    m_version = kRepositoryVersion;
}

// Reports no conversions: the count is 0 and the table pointer is the static one, which starts as
// null. Callers have to go by the count.
int TRepObjectType::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = s_pObjConvArray;
    count = 0;
    return 0;
}

// ---- comparison ----

int TRepObjectType::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(QV_RUNTIME_CLASS(TRepObjectType))) return 0;
    const auto& o = static_cast<const TRepObjectType&>(other);
    // Equality rests on type number and name alone. Two entries with different attribute trees,
    // versions or m_objectTypeId still compare equal.
    return m_objectType == o.m_objectType && m_name == o.m_name ? 1 : 0;
}

int TRepObjectType::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(QV_RUNTIME_CLASS(TRepObjectType))) return 0;
    const auto& o = static_cast<const TRepObjectType&>(other);
    // Orders by type number first and by name only between equal numbers, which agrees with
    // operator== on the members compared. An object of another class gives 0, so it is neither
    // equal to nor less than this one.
    if (m_objectType == o.m_objectType) return m_name.compare(o.m_name) < 0 ? 1 : 0;
    return m_objectType < o.m_objectType ? 1 : 0;
}

// ---- tree building ----

int TRepObjectType::getFirstObjectAttr(RWTPtrOrderedVector<TRepObjectAttr>* pool, TRepObjectAttr*& root) {
    // Finds the root by this entry's m_objectTypeId and m_firstAttrId and removes it from the
    // pool, so the caller becomes its owner. Without a match the root stays null, the pool is
    // unchanged and the result is -1.
    root = nullptr;
    if (!QVASSERT(pool != nullptr)) return -1;
    for (size_t i = 0; i < pool->entries(); ++i) {
        TRepObjectAttr* node = (*pool)[i];
        if (!QVASSERT(node != nullptr)) continue;
        if (node->getObjectType() == m_objectTypeId && node->getAttrId() == m_firstAttrId) {
            root = pool->removeAt(i);
            return 0;
        }
    }
    return -1;
}

int TRepObjectType::makeTree(RWTPtrOrderedVector<TRepObjectAttr>* pool, TRepObjectAttr*& root) {
    // The root must come in as null, since an earlier pointer would be overwritten. These two
    // conditions are the only cause of a -1 result.
    if (!QVASSERT(pool != nullptr) || !QVASSERT(root == nullptr)) return -1;
    // A type without a root definition is not an error: it returns 0 and keeps its present tree.
    // The root also has to leave the pool before the positions are recorded below, because
    // removing it shifts the later indexes.
    if (getFirstObjectAttr(pool, root) != 0) return 0;

    // Where each id of this type sits in the pool, front to back. A search takes the last one
    // still there, as a scan from the back would.
    std::unordered_map<uint32_t, std::vector<size_t>> positions;
    // Runs parallel to the pool. The pool keeps its size and order until the walk ends, so the
    // recorded positions stay valid; a slot marked here may point to a node that was already
    // deleted and must not be followed.
    std::vector<bool> taken(pool->entries(), false);
    for (size_t i = 0; i < pool->entries(); ++i) {
        TRepObjectAttr* node = (*pool)[i];
        if (node == nullptr || node->getObjectType() != m_objectTypeId) continue;
        if (!QVASSERT(node->getAttrId() != 0)) continue;
        positions[node->getAttrId()].push_back(i);
    }
    // Hands out each node at most once, since its position is popped. This also ends the walk on
    // ids that form a circle: the second request for the same node finds nothing.
    auto take = [&](uint32_t id) -> TRepObjectAttr* {
        auto it = positions.find(id);
        if (it == positions.end() || it->second.empty()) return nullptr;
        const size_t i = it->second.back();
        it->second.pop_back();
        taken[i] = true;
        return (*pool)[i];
    };

    // Each node links its sibling chain first, then its child chain, depth first; an explicit
    // stack keeps long chains off the call stack.
    struct Frame {
        // A frame is one node with its progress. The phase is advanced before another frame is
        // pushed, so the node resumes at the right step when it is on top again.
        TRepObjectAttr* node;
        int phase;  // 0 sibling next, 1 child next, 2 done
    };
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
        // This reference into the vector becomes invalid when push_back reallocates, so each
        // branch that pushes goes straight on to the next round without touching the frame again.
        Frame& frame = stack.back();
        TRepObjectAttr* node = frame.node;
        if (frame.phase == 0) {
            frame.phase = 1;
            TRepObjectAttr* sibling = nullptr;
            while (node->getSiblingId() != 0) {
                TRepObjectAttr* found = take(node->getSiblingId());
                if (found == nullptr) {
                    // Clears an id that leads nowhere, so that the stored sibling id and the
                    // linked pointer agree.
                    node->setSiblingId(0);
                    break;
                }
                if (found->getVersion() <= kRepositoryVersion) {
                    sibling = found;
                    break;
                }
                // Too new for this release: close the chain over it.
                node->setSiblingId(found->getSiblingId());
                delete found;
            }
            node->setNext(sibling);
            if (sibling) stack.push_back({sibling, 0});
            continue;
        }
        if (frame.phase == 1) {
            frame.phase = 2;
            TRepObjectAttr* child = nullptr;
            // Unlike a sibling, a child that is too new is not bridged. Its own siblings and
            // children are never requested through it, so they stay in the pool.
            if (node->getChildId() != 0) {
                child = take(node->getChildId());
                if (child && child->getVersion() > kRepositoryVersion) {
                    // A first child that is too new drops the whole child chain.
                    delete child;
                    child = nullptr;
                }
                // Covers both a child that was not found and one dropped for its version, so no id
                // remains without a node.
                if (child == nullptr) node->setChildId(0);
            }
            node->setChild(child);
            if (child) stack.push_back({child, 0});
            continue;
        }
        stack.pop_back();
    }

    // Keep the untaken nodes, in order.
    std::vector<TRepObjectAttr*> rest;
    rest.reserve(pool->entries());
    for (size_t i = 0; i < pool->entries(); ++i)
        if (!taken[i]) rest.push_back((*pool)[i]);
    // Only the pointer list is emptied here, not the nodes: the taken ones now belong to the tree,
    // and the others are put back for the types that follow.
    pool->clear();
    for (TRepObjectAttr* node : rest) pool->append(node);

    // The finished tree replaces any earlier one. The caller gets the same pointer in root, but
    // this entry owns it, so the caller must not delete it.
    if (m_firstAttr != root) delete m_firstAttr;
    m_firstAttr = root;
    return 0;
}

// Returns a new tree that the caller has to own, or null if the entry has none.
TRepObjectAttr* TRepObjectType::copy() const {
    return m_firstAttr ? m_firstAttr->copy() : nullptr;
}

// ---- classification ----

int TRepObjectType::isConnection(uint32_t type) {
    return type >= 73 && type <= 77 ? 1 : 0;
}

// 91 lies outside the run from 58 to 67 but belongs to the same group, so it is tested separately.
int TRepObjectType::isSimpleTask(uint32_t type) {
    return (type >= 58 && type <= 67) || type == 91 ? 1 : 0;
}

// Adds 68, 70 and 71 to the simple tasks; 69 is not among them.
int TRepObjectType::isTask(uint32_t type) {
    return isSimpleTask(type) || type == 68 || type == 70 || type == 71 ? 1 : 0;
}

// The range from 3 to 17 also covers 13, 16 and 17, which have no row in kTypeClasses. A positive
// answer therefore does not promise that createWidgetObject can make such an object.
int TRepObjectType::isWidget(uint32_t type) {
    if (type >= 3 && type <= 17) return 1;
    if (type >= 44 && type <= 47) return 1;
    switch (type) {
        case 26:
        case 50:
        case 55:
        case 56:
        case 80:
        case 84:
        case 92:
        case 97:
            return 1;
        default:
            return 0;
    }
}

// Each number listed here also passes isWidget, so a new one has to be added in both places to
// keep that true.
int TRepObjectType::isDSQWidget(uint32_t type) {
    return type == 3 || type == 14 || type == 45 || type == 55 || type == 56 || type == 84 ? 1 : 0;
}

int TRepObjectType::isExtensionObject(uint32_t type) {
    return type == 78 || type == 79 || type == 100 || type == 103 ? 1 : 0;
}

// The numbers listed are those that neither isWidget nor isTask covers; a new widget or task type
// becomes versioned through the default branch without a change here.
int TRepObjectType::isVersionedObject(uint32_t type) {
    switch (type) {
        case 1:
        case 2:
        case 21:
        case 23:
        case 24:
        case 25:
        case 30:
        case 31:
            return 1;
        default:
            return isWidget(type) || isTask(type) ? 1 : 0;
    }
}

int TRepObjectType::isCompositeObject(uint32_t type) {
    return type == 21 || type == 31 || type == 44 || type == 68 || type == 70 || type == 71 ? 1 : 0;
}

// The types accepted here are the ones for which getShortcutType gives a nonzero result. That
// function also accepts 23, 24 and 25, the shortcut types themselves, which this one rejects.
int TRepObjectType::objectTypeSupportShortcut(uint32_t type) {
    return type == 1 || type == 2 || type == 21 || type == 44 || isWidget(type) ? 1 : 0;
}

// Maps a type to the type of its shortcut: 1 gives 25, 2 gives 24 and an ordinary widget such as 9
// gives 23. The types 21 and 44 stay what they are, as do the shortcut types. Since 44 is also a
// widget, it needs its own case ahead of the default. The result 0 means there is no shortcut, as
// for 68.
uint32_t TRepObjectType::getShortcutType(uint32_t type) {
    switch (type) {
        case 1:
            return 25;
        case 2:
            return 24;
        case 21:
        case 23:
        case 24:
        case 25:
        case 44:
            return type;
        default:
            return isWidget(type) ? 23 : 0;
    }
}

// ---- runtime-class tables ----

void TRepObjectType::setupRTClassVectors() {
    // A second call finds the tables in place and leaves them alone, so slots that were null at
    // load are not filled by calling this again.
    if (s_pWidgetRTClass != nullptr) {
        QVASSERT(s_pInstanceRTClass != nullptr);
        return;
    }
    QVASSERT(s_pInstanceRTClass == nullptr);
    // The trailing parentheses set each slot to null. lookUp depends on that to tell a missing
    // class from a present one.
    s_pWidgetRTClass = new (std::nothrow) TRuntimeClass*[kTypeSlots]();
    s_pInstanceRTClass = new (std::nothrow) TRuntimeClass*[kTypeSlots]();
    // If only one allocation succeeds, the cleanup frees it, so the tables exist either both or
    // not at all.
    if (!QVASSERT(s_pWidgetRTClass != nullptr && s_pInstanceRTClass != nullptr)) {
        cleanUpRTClassVectors();
        return;
    }
    for (const TypeClassNames& row : kTypeClasses) {
        s_pWidgetRTClass[row.type - 1] = QvRuntimeClassManager::getRuntimeClass(row.definition);
        if (row.instance)
            s_pInstanceRTClass[row.type - 1] = QvRuntimeClassManager::getRuntimeClass(row.instance);
    }
}

// May be called again or after a failed setup, since deleting null does nothing and both pointers
// are reset. The runtime classes themselves are not freed, only the arrays that point to them.
void TRepObjectType::cleanUpRTClassVectors() {
    if (s_pWidgetRTClass == nullptr && s_pInstanceRTClass != nullptr) qvassert(kFile, __LINE__);
    delete[] s_pWidgetRTClass;
    delete[] s_pInstanceRTClass;
    s_pWidgetRTClass = nullptr;
    s_pInstanceRTClass = nullptr;
}

TRuntimeClass* TRepObjectType::lookUp(TRuntimeClass** table, uint32_t type, int instance) {
    // Type 0 has to be turned away before the index is formed, because type - 1 would wrap around
    // to the largest unsigned value.
    if (type == 0 || type >= kTypeSlots) return nullptr;
    if (!QVASSERT(table != nullptr)) return nullptr;
    if (TRuntimeClass* rtClass = table[type - 1]) return rtClass;
    // A class registered after the tables were built (another module loaded later) is found by
    // name; the table itself is only written at load.
    const TypeClassNames* names = classNamesOf(type);
    if (names == nullptr) return nullptr;
    const char* name = instance ? names->instance : names->definition;
    return name ? QvRuntimeClassManager::getRuntimeClass(name) : nullptr;
}

TRuntimeClass* TRepObjectType::getWidgetRTClass(uint32_t type) {
    return lookUp(s_pWidgetRTClass, type, 0);
}

TRuntimeClass* TRepObjectType::getWidgetInstRTClass(uint32_t type) {
    return lookUp(s_pInstanceRTClass, type, 1);
}

// Gives null for a type without a class, which is an ordinary outcome; only a class that fails to
// create its object raises the assertion.
TObject* TRepObjectType::createWidgetObject(uint32_t type) {
    TRuntimeClass* rtClass = getWidgetRTClass(type);
    if (rtClass == nullptr) return nullptr;
    TObject* object = rtClass->CreateObject();
    QVASSERT(object != nullptr);
    return object;
}

TObject* TRepObjectType::createWidgetInstObject(uint32_t type) {
    TRuntimeClass* rtClass = getWidgetInstRTClass(type);
    if (rtClass == nullptr) return nullptr;
    TObject* object = rtClass->CreateObject();
    QVASSERT(object != nullptr);
    return object;
}

// ---- archive ----

const QvField<TRepObjectType> TRepObjectType::s_fields[] = {
    {TAG_OBJECT_TYPE_ID, &TRepObjectType::m_objectTypeId},
    {TOBJTYPE_TAG_OBJECT_TYPE, &TRepObjectType::m_objectType},
    {TOBJTYPE_TAG_NAME, &TRepObjectType::m_name},
    {TAG_FIRST_ATTR_ID, &TRepObjectType::m_firstAttrId},
    // The entry owns its tree.
    qvField<&TRepObjectType::m_firstAttr>(TAG_FIRST_ATTR, qvIfNotEmpty),
    {TOBJTYPE_TAG_VERSION, &TRepObjectType::m_version},
};

// The base class writes its part first, and deserialize reads in the same order. Both use
// s_fields, so a member added to that table is saved and restored alike.
void TRepObjectType::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepObjectType::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- the repository's registry of object types ----

void TRepositoryBase::clearObjectTree() {
    // The vectors hold plain pointers, so the entries must be destroyed before the vector is
    // deleted. Resetting the members to null lets this run again without harm and makes
    // hasObjectTree answer 0.
    if (m_objectTypes) m_objectTypes->clearAndDestroy();
    delete m_objectTypes;
    m_objectTypes = nullptr;
    if (m_attrCategories) m_attrCategories->clearAndDestroy();
    delete m_attrCategories;
    m_attrCategories = nullptr;
}

int TRepositoryBase::initObjectTree() {
    // Starting from an empty state makes a reload possible, but it invalidates each object type
    // pointer handed out earlier.
    clearObjectTree();
    m_objectTypes = new (std::nothrow) RWTPtrOrderedVector<TRepObjectType>;
    m_attrCategories = new (std::nothrow) RWTPtrOrderedVector<TRepAttrCategory>;
    if (!QVASSERT(m_objectTypes != nullptr && m_attrCategories != nullptr)) {
        clearObjectTree();
        return -1;
    }
    // Owns nothing by itself, as it is a vector of plain pointers: each way out once the fetches
    // begin has to call clearAndDestroy, or the remaining definitions would leak.
    RWTPtrOrderedVector<TRepObjectAttr> pool;
    // The three attribute fetches fill the same pool, and all of them must be done before the
    // first makeTree, since a tree may need nodes from any of them. The first failure skips the
    // remaining fetches.
    if (fetchObjectTypes(*m_objectTypes) != 0 || fetchAttrCategories(*m_attrCategories) != 0 ||
        fetchObjectAttrs(pool) != 0 || fetchObjectAttrsPart2(pool) != 0 || fetchObjectAttrsPart3(pool) != 0) {
        m_objectTypes->clearAndDestroy();
        pool.clearAndDestroy();
        return -1;
    }
    for (TRepObjectType* entry : *m_objectTypes) {
        if (entry == nullptr) continue;
        TRepObjectAttr* root = nullptr;
        // A type without a root definition returns 0 and does not stop the load; only -1 does.
        if (entry->makeTree(&pool, root) == -1) {
            m_objectTypes->clearAndDestroy();
            pool.clearAndDestroy();
            return -1;
        }
    }
    // Definitions that no tree took belong to nobody else.
    pool.clearAndDestroy();
    return 0;
}

int TRepositoryBase::hasObjectTree() const {
    return m_objectTypes != nullptr ? 1 : 0;
}

// Needs the registry to exist and asserts otherwise, so check hasObjectTree first where that is
// uncertain. The entry returned stays owned by the registry and must not be deleted.
TRepObjectType* TRepositoryBase::getObjectType(unsigned typeId) const {
    if (!QVASSERT(m_objectTypes != nullptr)) return nullptr;
    for (TRepObjectType* entry : *m_objectTypes)
        if (entry && entry->getObjectType() == typeId) return entry;
    return nullptr;
}

// The name is compared without regard to case, and the first match in registry order is returned.
TRepObjectType* TRepositoryBase::getObjectType(const QvUString& typeName) const {
    if (!QVASSERT(m_objectTypes != nullptr)) return nullptr;
    for (TRepObjectType* entry : *m_objectTypes)
        if (entry && entry->getObjectName().equalsIgnoreCase(typeName)) return entry;
    return nullptr;
}
