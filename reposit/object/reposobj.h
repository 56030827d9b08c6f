#pragma once
// TRepositObject: the root of every repository object. It carries what every kind shares (the
// status word, the locks held, the last-saved text, a change counter, the class version of its
// data and its repository) and fixes the virtual protocol through which the rest of the library
// reaches an object of any kind. The base bodies are silent defaults; each kind overrides what
// applies to it.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;

class zostream;
class IObject;
class RObjectID;
class TRepositoryBase;
class TRepUser;
class TRepShortCut;
class TRepVersionProps;
class TRepFatVersionProps;
class TInvalidateRef;
class TXMLNode;
class TXMLExportContext;
class TImportContext;
class TPluginImportContext;
class TDeepCopy;
class TDiffNODE;
class TCacheManager;
class TDepedencycollector;
class TRevertManager;
class TRepositObject;

// One row of a kind's class-version conversion table. Each function takes the object and the
// target class version and returns 0 or -1.
struct TObjConvert {
    uint32_t m_fromVersion;
    uint32_t m_toVersion;
    int (*m_upgrade)(TRepositObject* object, uint32_t targetVersion);
    int (*m_downgrade)(TRepositObject* object, uint32_t targetVersion);

    // Applies this step to the object when the step lies between its current class version and
    // the target: -1 when it does not (or has no function for that direction), 0 when the two
    // versions are equal, else the step's result.
    [[nodiscard]] int doConvert(TRepositObject* object, uint32_t targetVersion) const;
};

// Lock types handed to the repository.
enum eRepLockType : int {
    REP_LOCK_READ = 1,
    REP_LOCK_WRITE = 2,
    REP_LOCK_EXECUTE = 4,
    REP_LOCK_FETCH = 5,  // read + execute
    REP_LOCK_SAVE = 6,   // write + execute
};

// Version visibility and version status values.
enum eRepVisibility : uint32_t { REP_VIS_NOT_VERSIONED = 0, REP_VIS_LATEST = 1, REP_VIS_CHECKED_OUT = 2 };
enum eRepVersionStatus : uint32_t { REP_VSTAT_DELETED_OLD = 9, REP_VSTAT_DELETED = 10 };

// Hears of an object's status word or write lock changing, of its name changing, and of its end.
// A folder cache listens to what it holds, so that a save looks at the objects that changed
// instead of at every object, and its look-ups by name follow renames without walking its lists.
class TObjectChangeWatcher {
  public:
    virtual void objectChanged(TRepositObject* object) = 0;
    // The object's name or business name changed in memory.
    virtual void objectRenamed(TRepositObject* object) = 0;
    // Called from the object's destructor: the object must not be used any more.
    virtual void objectGone(TRepositObject* object) = 0;

  protected:
    ~TObjectChangeWatcher() = default;
};

class TRepositObject : public TObject {
    QV_DECLARE_SERIAL(TRepositObject)

  public:
    // Bits of the status word.
    enum : uint32_t {
        ST_NEW = 0x001,
        ST_DELETED = 0x002,
        ST_MODIFIED = 0x004,
        ST_SAVED = 0x008,
        ST_FORCE_SAVE = 0x010,
        ST_TEMPORARY = 0x020,
        ST_FAKE_LOCK = 0x040,
        ST_NEW_VERSION = 0x080,
        ST_DELAYED_MODIFY = 0x100,
        ST_PARENT_LOCKED = 0x200,
    };
    // Bits of the lock word.
    enum : uint32_t { LK_READ = 0x1, LK_WRITE = 0x2, LK_EXECUTE = 0x4 };

    // Row and column: bit number of a lock type (1, 2, 4, 8, 16); 1 where both may be held.
    static const int32_t s_lockCompatibility[5][5];

    TRepositObject() = default;
    // Copies every member, the repository included, except the SDK wrapper: a copy starts
    // without one, an assigned object keeps its own.
    TRepositObject(const TRepositObject& other);
    TRepositObject& operator=(const TRepositObject& other);
    ~TRepositObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    virtual int operator==(const TRepositObject& other) const;
    virtual int operator<(const TRepositObject& other) const;
    [[nodiscard]] virtual int fetchRep();
    [[nodiscard]] virtual int insertRep(zostream* log);
    [[nodiscard]] virtual int updateRep(zostream* log);
    [[nodiscard]] virtual int deleteRep(zostream* log);
    virtual void setFetched(int fetched);
    virtual void setNew(int isNew);
    virtual void setDeleted(int deleted);
    virtual void setModified(int modified);
    virtual void setSaved(int saved);
    virtual void setTemporary(int temporary);
    virtual void setForceSave(int forceSave);
    virtual void setFakeLock(int fakeLock);
    virtual void setNewVersion(int newVersion);
    virtual void setDelayedModify(int delayed);
    virtual void setParentLocked(int locked);
    virtual void clearStatus();
    // isFetched and isLocked give 1 or 0; the other predicates give the masked bit.
    virtual int isFetched() const;
    virtual int isNew() const;
    virtual int isDeleted() const;
    virtual int isModified() const;
    virtual int isSaved() const;
    virtual int isTemporary() const;
    virtual int isForceSave() const;
    virtual int isFakeLock() const;
    virtual int isNewVersion() const;
    virtual int isDelayedModify() const;
    virtual int isParentLocked() const;
    [[nodiscard]] virtual int doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved);
    [[nodiscard]] virtual int revert(TRevertManager* manager, uint32_t flags);
    [[nodiscard]] virtual int lock();
    [[nodiscard]] virtual int unlock();
    virtual int isLocked() const;
    [[nodiscard]] virtual int readlock();
    [[nodiscard]] virtual int readunlock();
    [[nodiscard]] virtual int execlock();
    [[nodiscard]] virtual int execunlock();
    [[nodiscard]] virtual int fetchlock();
    [[nodiscard]] virtual int fetchunlock();
    [[nodiscard]] virtual int savelock();
    [[nodiscard]] virtual int saveunlock();
    virtual int isObjectCachable() const;
    [[nodiscard]] virtual int hasChanged(int a, int b);
    [[nodiscard]] virtual int checkPermissions(TRepUser* user, uint16_t permission);
    virtual uint32_t getObjectType() const;
    virtual uint32_t getObjectId() const;
    virtual uint32_t getObjectSubType() const;
    virtual void setGroupId(uint32_t id);
    virtual void setOwnerId(uint32_t id);
    virtual uint32_t getGroupId() const;
    virtual uint32_t getOwnerId() const;
    virtual int isSecureObject() const;
    virtual QvUString getObjectTypeName() const;
    virtual QvUString getDispName() const;
    virtual QvUString getExtraName() const;
    virtual uint32_t getSubjectId(int flag) const;
    virtual uint32_t getVersionId(int flag) const;
    [[nodiscard]] virtual int getLockValidateQuery(QvUString& query, int flag);
    [[nodiscard]] virtual int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId);
    virtual TRepShortCut* getShortcutObject() const;
    virtual int isReusable() const;
    [[nodiscard]] virtual int isIdentical(TRepositObject* other, int& identical);
    // newNode, when given, is assigned the element the object added (a handle into parent's
    // tree), so that a caller can add to it.
    [[nodiscard]] virtual int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode);
    [[nodiscard]] virtual int constructUsing(TImportContext* context);
    virtual TRepositObject* handleElement(TImportContext* context);
    virtual void onPostCreate(int phase, TImportContext* context);
    // newNode as for exportXMLNode.
    [[nodiscard]] virtual int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                                  TXMLExportContext* context);
    [[nodiscard]] virtual int pluginConstructUsing(TPluginImportContext* context);
    virtual TRepositObject* pluginHandleElement(TPluginImportContext* context);
    virtual void pluginOnPostCreate(TPluginImportContext* context);
    // A new object of the same runtime class, owned by the caller; null when the copy failed.
    virtual TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] virtual int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] virtual int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] virtual int appendObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine);
    virtual void bitwiseCopy(const TRepositObject* source);
    virtual void changeReposit(TRepositoryBase* repository);
    [[nodiscard]] virtual int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c);
    [[nodiscard]] virtual int setIds(TDeepCopy* copyEngine, uint32_t flags);
    [[nodiscard]] virtual int fixDependencies(TDeepCopy* copyEngine);
    virtual void changeStatus();
    [[nodiscard]] virtual int assignIds(TCacheManager* cacheManager);
    [[nodiscard]] virtual int fixShortcut(TDeepCopy* copyEngine, int flag);
    virtual int getDependents(TDepedencycollector* collector);
    virtual void setVersionNumber(uint32_t version, int flag);
    virtual uint32_t getVersionNumber(int flag) const;
    virtual uint32_t getIsVisible(int flag) const;
    virtual void setIsVisible(uint32_t visibility, int flag);
    virtual uint32_t getVersionStatus(int flag) const;
    virtual void setVersionStatus(uint32_t status, int flag);
    virtual int isCheckedOutVersion() const;
    virtual void setUTCLastSavedTime(uint32_t time, int flag);
    virtual uint32_t getUTCLastSavedTime(int flag) const;
    // The object's own version properties (not owned by the caller); null when not versioned.
    virtual TRepVersionProps* getVersionProps(int flag) const;
    virtual void setUTCRefTime(uint32_t time, int flag);
    virtual uint32_t getUTCRefTime(int flag) const;
    virtual int isObjectVersioned() const;
    virtual uint32_t getParentRefTime() const;
    virtual void setParentRefTime(uint32_t time);
    virtual void fixVersionProps();
    // What the object still lacks before it can take ids, fields or a save, as the text of the
    // failure (its repository, or the repository's user); empty when nothing is missing.
    QvUString missingSetUp() const;
    // New fat version properties owned by the caller.
    virtual TRepFatVersionProps* getFatVersionProps(int flag, int b);
    virtual void setLastSaved(const QvUString& lastSaved);
    virtual int validateObject(zostream* log, QvUString& message, int flag);
    // The object's own sorted list of invalidation references; null when the kind keeps none.
    virtual RWTPtrSortedVector<TInvalidateRef>* getInvalidateRefs() const;
    virtual int getIsInvalidated(int flag) const;
    virtual void setInvalidated(int invalidated);
    virtual uint32_t getClassVersion() const;
    virtual uint32_t getLowestDowngradeVersion() const;
    [[nodiscard]] virtual int compObjVersion(uint32_t targetVersion);
    virtual int convertVersionTo(uint32_t targetVersion);
    // The archive form written to a file: 0, or -1 when the file cannot be opened, written or
    // closed.
    [[nodiscard]] virtual int dumpToFile(const QvUString& fileName, int flag, int b);
    [[nodiscard]] virtual int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                          unsigned char kind, int flag);

    // ---- non-virtual members ----
    QvUString getLastSaved() const { return m_lastSaved; }
    uint32_t getCurObjVersion() const { return m_curObjVersion; }
    void setCurObjVersion(uint32_t version) { m_curObjVersion = version; }
    int isObjBCmptReadOnly() const { return m_objBCmptReadOnly; }
    void setObjBCmptReadOnly(int readOnly) { m_objBCmptReadOnly = readOnly; }
    TRepositoryBase* getRepository() const { return m_repository; }
    int32_t getAuxValue() const { return m_auxValue; }
    void setAuxValue(int32_t value) { m_auxValue = value; }
    uint32_t getChangeCount() const { return m_changeCount; }
    uint32_t getStatus() const { return m_status; }
    uint32_t getLockFlags() const { return m_lockFlags; }
    // An object taking another's place in a cache takes its lock state with it.
    void setLockFlags(uint32_t flags);
    // The one watcher told of this object's status and write-lock changes (not owned; null for
    // none). A copy starts without one; an assigned object keeps its own.
    TObjectChangeWatcher* getChangeWatcher() const { return m_changeWatcher; }
    void setChangeWatcher(TObjectChangeWatcher* watcher) { m_changeWatcher = watcher; }
    // Whether this object's own id was drawn here, for an object that had none, and the object
    // has not been stored since: not marked new, it would look fetched and a save would pass it
    // by. Never written, compared or copied; marking the object new or inserting it clears it.
    int hasUnstoredOwnId() const { return m_unstoredOwnId ? 1 : 0; }
    void setUnstoredOwnId(int unstored);

    int canConvertTo(uint32_t version) const;
    // Whether two lock types may be held at once; a type above 16 is reported and gives 0.
    static int isLockCompatible(uint32_t typeA, uint32_t typeB);
    // Dispatch by lock type: 1 read, 2 write, 4 execute; any other type gives -1.
    [[nodiscard]] int lock(int lockType);
    [[nodiscard]] int unlock(int lockType);
    int isLatestVersion() const;
    uint32_t getPersistentVersionNumber(int flag) const;
    int canCheckoutObject() const;
    void setInvalidateReason(const QvUString& reason, TRepositObject* source, int flag);
    void setNewInvReasonUtc(uint32_t time);
    void updateVNForInvRefs(uint32_t version);
    void updateUsingGivenVersionProps(TRepFatVersionProps* props, int flag);
    // The object's SDK interface, through a wrapper made on first use from the class registered
    // under the wrapper's class id; the wrapper stays the object's. Null when that class offers
    // no interface.
    IObject* getIObject();

  protected:
    // The folder cache locks and unlocks objects not yet in the repository by their bits alone.
    friend class TCacheManager;

    // The kind's conversion table (not owned by the caller); the base has none and gives -1.
    [[nodiscard]] virtual int getObjConvArray(const TObjConvert*& table, uint32_t& count) const;

    uint32_t m_status = 0;
    uint32_t m_lockFlags = 0;
    QvUString m_lastSaved;
    int32_t m_auxValue = 0;
    uint32_t m_changeCount = 0;
    uint32_t m_curObjVersion = 0;
    int32_t m_objBCmptReadOnly = 0;
    TRepositoryBase* m_repository = nullptr;          // not owned
    TObject* m_sdkObject = nullptr;                   // owned
    TObjectChangeWatcher* m_changeWatcher = nullptr;  // not owned
    bool m_unstoredOwnId = false;
    // The wrapper unhooks itself from its object when it goes.
    friend class SDKRoot;

    // Every setter of a name or business name calls this after the change.
    void tellRenamed() {
        if (m_changeWatcher != nullptr) m_changeWatcher->objectRenamed(this);
    }

    // Tells the watcher, on leaving a scope, when the status word or the write lock changed in it.
    class TChangeNotice {
      public:
        explicit TChangeNotice(TRepositObject* object)
            : m_object(object), m_status(object->m_status), m_write(object->m_lockFlags & LK_WRITE) {}
        ~TChangeNotice() {
            if (m_object->m_changeWatcher != nullptr &&
                (m_object->m_status != m_status || (m_object->m_lockFlags & LK_WRITE) != m_write))
                m_object->m_changeWatcher->objectChanged(m_object);
        }
        TChangeNotice(const TChangeNotice&) = delete;
        TChangeNotice& operator=(const TChangeNotice&) = delete;

      private:
        TRepositObject* m_object;
        uint32_t m_status;
        uint32_t m_write;
    };

  private:
    static const QvField<TRepositObject> s_fields[];
    void copyMembers(const TRepositObject& other);
    void checkOutOnChange();
    // Shared body of the read, execute, fetch and save locks: bits held as a group.
    [[nodiscard]] int lockBits(uint32_t bits, int lockType);
    [[nodiscard]] int unlockBits(uint32_t bits, int lockType);
};
