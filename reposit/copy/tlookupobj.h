#pragma once
// The import's stand-in for an object of the import file. The first reading of the file records
// every object it defines or names as one of these, before any repository object exists; the
// import then binds each entry to the object made or found for it. The copy graph recognises it
// by its runtime class and takes its children from its getDependents.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TLookupFolder;
class TRepShortCut;
class TImportContext;
class zostream;

// Where a non-reusable object of the file lives: its parent's name and kind, and what the copy
// finds for the parent in the destination.
class TLookupParentInfo {
  public:
    QvUString m_parentName;
    uint32_t m_parentType = 0;  // 21 mapping, 44 mapplet, 70 worklet, 71 workflow
    uint32_t m_parentIdInTarget = 0;
    TRepositObject* m_parentInTarget = nullptr;    // borrowed; filled by the import copy
    TRepositObject* m_existingInTarget = nullptr;  // borrowed; filled by the import copy
};

class TLookupObject : public TRepositObject {
    QV_DECLARE_SERIAL(TLookupObject)

  public:
    enum eLkupOption : uint32_t {
        eLkupKeepShortcut = 0x1,
        eLkupDependent = 0x2,
        eLkupReferenceOnly = 0x4,
        eLkupBuilt = 0x8,
        eLkupProcessed = 0x100,
        eLkupRemoved = 0x200,
        eLkupInstance = 0x400,
        eLkupReusable = 0x800,
        eLkupGlobalShortcut = 0x1000,
        eLkupExisting = 0x2000,
        eLkupSelected = 0x4000,
        eLkupFailed = 0x8000,
        eLkupHasSAPProgram = 0x10000,
        eLkupConvertShortcut = 0x20000,
    };

    // Import bits of the top-level element kinds, and the masks of the six import passes.
    static constexpr uint32_t kPassMasks[6] = {915, 83, 8, 72, 4, 3172};
    // The first provisional id is one below this.
    static constexpr uint32_t kFirstLookupIdBase = 2147483646u;

    TLookupObject();
    explicit TLookupObject(const QvUString& name);
    TLookupObject(const QvUString& name, const QvUString& dbdName, const QvUString& typeName);
    // An entry is owned by exactly one folder and linked to others by address: it is never copied.
    TLookupObject(const TLookupObject&) = delete;
    TLookupObject& operator=(const TLookupObject&) = delete;
    ~TLookupObject() override;

    // Takes over the other entry's keys, options, object id and shortcut record (the other is
    // left without one). 1.
    int shallowCopy(TLookupObject* other);

    // ---- reading from the import file ----
    // An object element: 1, or 0 after reporting through the context.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // A SHORTCUT element; the outs receive REFOBJECTNAME, FOLDERNAME, REFERENCEDDBD and
    // REPOSITORYNAME. 1, or 0 after reporting through the context.
    int constructShortcut(TImportContext* context, QvUString& refObjectName, QvUString& folderName,
                          QvUString& refDbdName, QvUString& repositoryName);

    // ---- identity ----
    static uint32_t getImportBitMask(uint32_t elementId);
    static int hasChildren(uint32_t elementId);
    static int hasConnections(uint32_t elementId);
    static uint32_t hashString(const QvUString& text);
    static uint32_t hashNumber(unsigned long number);
    // Same folder, type, subtype and reusability; element name, name and database name equal
    // ignoring case. Anything but a lookup entry is not equal.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;

    // ---- keys and kinds ----
    const QvUString& getName() const { return m_name; }
    const QvUString& getDbdName() const { return m_dbdName; }
    const QvUString& getComments() const { return m_comments; }
    const QvUString& getElementName() const { return m_elementName; }
    const QvUString& getTypeName() const { return m_typeName; }
    uint32_t getElementId() const { return m_elementId; }
    uint32_t getRefElementId() const { return m_refElementId; }
    uint32_t getPosition() const { return m_position; }
    void setPosition(uint32_t position) { m_position = position; }
    TLookupFolder* getFolder() const { return m_folder; }
    void setFolder(TLookupFolder* folder) { m_folder = folder; }
    TLookupParentInfo* getParentInfo() const { return m_parentInfo.get(); }
    // The parent a non-reusable entry lives in, as the file names it.
    void setParentInfo(uint32_t parentType, const QvUString& parentName) {
        graphChanging();
        if (!m_parentInfo) m_parentInfo = std::make_unique<TLookupParentInfo>();
        m_parentInfo->m_parentType = parentType;
        m_parentInfo->m_parentName = parentName;
    }
    // Used by the entries made from references.
    void setElement(const QvUString& elementName, uint32_t elementId) {
        m_elementName = elementName;
        m_elementId = elementId;
    }
    void setRefElementId(uint32_t elementId) { m_refElementId = elementId; }
    void setObjectType(uint32_t objectType) { m_objectType = objectType; }
    void setObjectSubType(uint32_t subType) { m_objectSubType = subType; }
    void setTypeName(const QvUString& typeName) { m_typeName = typeName; }
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }
    void setObjectId(uint32_t id) { m_objectId = id; }

    int isSource() const { return isKind(kSourceElement); }
    int isTarget() const { return isKind(kTargetElement); }
    int isMapping() const { return isKind(kMappingElement); }
    int isMapplet() const { return isKind(kMappletElement); }
    int isTransformation() const { return isKind(kTransformationElement); }
    int isShortcut() const { return m_elementId == kShortcutElement ? 1 : 0; }
    int isSession() const { return m_elementId == kSessionElement ? 1 : 0; }
    int isWorkflow() const { return m_elementId == kWorkflowElement ? 1 : 0; }
    int isWorklet() const { return m_elementId == kWorkletElement ? 1 : 0; }

    // ---- dependencies and referrers ----
    void addDependency(uint32_t kind, TLookupObject* entry);
    void removeDependency(uint32_t kind, TLookupObject* entry);
    TLookupObject* findDependency(uint32_t kind, const QvUString& name, const QvUString& dbdName,
                                  const QvUString& typeName) const;
    // The first dependency of the kind, or null.
    TLookupObject* firstDependency(uint32_t kind) const;
    int hasDependencies() const;
    int getDependents(TDepedencycollector* collector) override;
    // What getDependents gives a collector of the default filter whose display name equals name
    // ignoring case (borrowed), in the order it gives them. Made once and kept until an entry of
    // the process changes its dependencies, its display name or its instance mark, so that an
    // entry of many children is not walked for each one looked up.
    const std::vector<TRepositObject*>& getDependentsNamed(const QvUString& name);
    // Adds the reusable entries this one needs, directly or not. The list's size.
    size_t getImportDependents(RWTPtrSortedVector<TLookupObject>& list);
    void getNonReusableChildren(RWTPtrOrderedVector<TRepositObject>& list);
    // Hands this entry's reach within its folder to the list and consumes the dependency map.
    void appendLookupSet(RWTPtrOrderedVector<TRepositObject>& list);
    // The same two for a caller that appends many entries' reach to one list: listed holds what
    // the list holds, and is kept up to date.
    void getNonReusableChildren(RWTPtrOrderedVector<TRepositObject>& list,
                                std::unordered_set<const TRepositObject*>& listed);
    void appendLookupSet(RWTPtrOrderedVector<TRepositObject>& list,
                         std::unordered_set<const TRepositObject*>& listed);
    // Unlinks this entry from what it depends on; appends the reusable, bound entries left with
    // no referrer.
    void unlinkDependencies(RWTPtrOrderedVector<TLookupObject>& list);
    static size_t findFKDependencies(TLookupObject* entry, RWTPtrOrderedVector<TRepositObject>& list,
                                     int transitive);
    void addReference(TLookupObject* referrer);
    // The number of referrers left.
    size_t removeReference(TLookupObject* referrer);
    size_t getReferrerCount() const { return m_referrers.size(); }
    // The entries that refer to this one, in the order they were added.
    const std::vector<TLookupObject*>& getReferrers() const { return m_referrers; }
    uint32_t getNearestRefLocation() const;

    // ---- binding and state ----
    void setObject(TRepositObject* object, int existing, int clearBuilt);
    TRepositObject* getObject() const { return m_object; }
    void setOptions(uint32_t option) {
        if ((option & eLkupInstance) != 0) graphChanging();
        m_options |= option;
    }
    void resetOptions(uint32_t option) {
        if ((option & eLkupInstance) != 0) graphChanging();
        m_options &= ~option;
    }
    int isOptionset(uint32_t option) const { return (m_options & option) != 0 ? 1 : 0; }
    uint32_t getOptions() const { return m_options; }
    int isRequestedForImport() const;
    int isBuilt() const { return isOptionset(eLkupBuilt); }
    int isProcessed() const { return isOptionset(eLkupProcessed); }
    int isRemoved() const { return isOptionset(eLkupRemoved); }
    int canSkipProcess() const { return isOptionset(eLkupConvertShortcut) ? 0 : 1; }
    void setReusable(int reusable);
    // Takes the next provisional id, stores it and returns it.
    uint32_t assignLookupId();
    uint32_t getDbType() const { return m_dbType; }
    uint32_t getDbSubType() const { return 0; }
    void copyLockInfo(TRepositObject*) {}

    // ---- non-reusable parents ----
    uint32_t nruGetParentType() const;
    QvUString nruGetParentName() const;
    uint32_t nruGetParentIdInTarget() const;

    // ---- shortcut resolution ----
    int canCreateShortcut() const;
    // Why this shortcut cannot be made to referenced in its destination folder: the shortcut's
    // name, then the original and that folder.
    QvUString missingOriginalText(const TLookupObject& referenced) const;
    // 1 when the shortcut, selected or needed, is dropped for want of its original (said in the
    // log, and in why when given), else 0.
    int updateShortcutInfo(zostream* log, QvUString* why = nullptr);
    void convertShortcutToObject(TLookupObject* referenced, RWTPtrOrderedVector<TLookupObject>& list);

    // ---- the object model, mostly forwarded to the bound object ----
    void setModified(int modified) override;
    uint32_t getObjectType() const override;
    uint32_t getObjectId() const override;
    uint32_t getObjectSubType() const override { return m_objectSubType; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override;
    QvUString getExtraName() const override { return m_dbdName; }
    uint32_t getSubjectId(int flag) const override;
    TRepShortCut* getShortcutObject() const override { return m_shortcut.get(); }
    int isReusable() const override { return isOptionset(eLkupReusable); }
    void onPostCreate(int elementId, TImportContext* context) override;
    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int fixDependencies(TDeepCopy* copyEngine) override;
    void changeStatus() override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    [[nodiscard]] int fixShortcut(TDeepCopy* copyEngine, int flag) override;

    static constexpr uint32_t kSourceElement = 95;
    static constexpr uint32_t kTargetElement = 102;
    static constexpr uint32_t kMappingElement = 39;
    static constexpr uint32_t kMappletElement = 41;
    static constexpr uint32_t kTransformationElement = 113;
    static constexpr uint32_t kSessionElement = 88;
    static constexpr uint32_t kShortcutElement = 94;
    static constexpr uint32_t kTaskElement = 108;
    static constexpr uint32_t kSchedulerElement = 82;
    static constexpr uint32_t kConfigElement = 5;
    static constexpr uint32_t kWorkletElement = 118;
    static constexpr uint32_t kWorkflowElement = 119;
    static constexpr uint32_t kTaskInstanceElement = 109;

  private:
    // One dependency kind's entries in the order they were added, with an index by address and
    // one by key, so that adding and finding stay constant-time on entries with many children.
    struct DepList {
        uint32_t kind = 0;
        std::vector<TLookupObject*> entries;  // borrowed
        // Each entry's folder when it was added: whether an entry is this folder's is decided
        // without reaching it, since an entry of another folder may be gone already.
        std::vector<const TLookupFolder*> folders;
        std::unordered_set<TLookupObject*> members;
        std::unordered_map<QvUString, TLookupObject*> byKey;  // upper-case key to first entry
    };

    // Every change of what getDependents gives, or of a display name, comes here first: the
    // kept answers of getDependentsNamed are made anew after it.
    static void graphChanging() { s_graphChanges.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<uint64_t> s_graphChanges{0};
    struct NamedDependents {
        uint64_t graphChanges = 0;
        std::unordered_map<std::u16string, std::vector<TRepositObject*>> byName;  // borrowed
    };
    std::unique_ptr<NamedDependents> m_namedDependents;

    int isKind(uint32_t elementId) const {
        return m_elementId == elementId || (m_elementId == kShortcutElement && m_refElementId == elementId)
                   ? 1
                   : 0;
    }
    void reset();
    DepList* findList(uint32_t kind) const;
    // The kinds in the map's order: by bucket (hashNumber of the kind modulo 64), then as added.
    std::vector<DepList*> orderedLists() const;
    void addDependents(TDepedencycollector* collector, const DepList& list);
    // Whether this entry and other, placed in folder, would be equal.
    int equalsIn(const TLookupObject& other, const TLookupFolder* folder) const;
    // The bound object is required by the forwarding operations.
    int needObject() const;

    QvUString m_name;
    QvUString m_dbdName;
    QvUString m_comments;
    QvUString m_elementName;
    QvUString m_typeName;
    uint32_t m_elementId = 0;
    uint32_t m_refElementId = 0;
    uint32_t m_objectType = 0;
    uint32_t m_objectSubType = 0;
    uint32_t m_position = 0;
    std::unique_ptr<TLookupParentInfo> m_parentInfo;
    uint32_t m_objectId = 0;
    TLookupFolder* m_folder = nullptr;        // borrowed
    std::vector<TLookupObject*> m_referrers;  // borrowed, in the order they were added
    std::unordered_set<TLookupObject*> m_referrerSet;
    std::vector<std::unique_ptr<DepList>> m_dependencies;  // null map once consumed
    bool m_hasMap = true;
    TRepositObject* m_object = nullptr;  // borrowed
    uint32_t m_options = eLkupSelected;
    std::unique_ptr<TRepShortCut> m_shortcut;
    uint32_t m_dbType = 0;
};
