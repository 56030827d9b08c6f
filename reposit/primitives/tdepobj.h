#pragma once
// Dependency records and the rules that decide dependencies.
//
// A record names one repository object without holding it (folder, type, id, instance, version,
// state flags, name, a few times). Every dependency analysis (XML export, revert, labels,
// deployment groups, object queries, task instances) builds its graphs and lists out of records,
// finds them again by identity and asks each record, with a rule set (TDepConfig), whether an
// object of a given type is one of its dependencies.
//
//   TDependency          the abstract interface every record answers
//     TDepObject         a plain identity record
//       TExportDep       + reference count, dependency flag, decoupled mark, non-reusable path
//       TRevertDep       + the object's last-saved time
//     TVerPropDep        a record built around the version properties of the version it names
//       TLabelDep        + the repository that holds the version
//       TDeployGroupDep
//       TQueryDep        wraps one row of an object query's result; never archived
//         TQueryMultiVerDep, TQuerySingleVerDep
//   TDependencyMessage   one message of a dependency analysis
//   TDepConfig           the rules and options of an analysis, and the type tests
//     TExportConfig, TLabelConfig (TQueryDepConfig), TDeploymentGroupConfig

#include <cstdint>
#include <memory>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;
template <class T>
struct QvFieldOps;
class zostream;
class TRepositObject;
class TRepositoryBase;
class TRepVersionProps;
class TRepFatVersionProps;
class TRepQueryResult;
class TDepConfig;

// The client an analysis runs for, as the host reports it: 1 the designing client, 2 the workflow
// client, 4, 6 and 7 all objects.
enum IDClientType : uint32_t {};

// ---- records ----

class TDependency : public TObject {
    QV_DECLARE_SERIAL(TDependency)

  public:
    // Bits of the state-flag word; the positions are a format (the word is archived whole).
    enum : uint32_t {
        DF_REUSABLE = 0x001,
        DF_SHORTCUT = 0x002,
        DF_MAPPLET_MAPPING = 0x004,
        DF_SUSPENSION_EMAIL = 0x008,
        DF_USE_REF_TIME = 0x010,
        DF_ORIGINAL_OBJECT = 0x020,
        DF_DELETED_IN_MEMORY = 0x040,
        DF_CHECKED_OUT = 0x080,
        DF_VISIBLE = 0x100,
        DF_NEW_VERSION = 0x200,
        DF_TARGET_IN_CUBE_OR_DIM = 0x400,
        DF_FETCHED = 0x800,
    };

    TDependency() = default;
    TDependency(const TDependency&) = default;
    TDependency& operator=(const TDependency&) = default;
    ~TDependency() override = 0;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    virtual int operator==(const TDependency& other) const = 0;
    virtual uint32_t getObjectId() const = 0;
    virtual uint32_t getInstanceId() const = 0;
    virtual uint32_t getObjectType() const = 0;
    virtual uint32_t getFolderId() const = 0;
    virtual uint32_t getVersionNumber() const = 0;
    virtual uint32_t getUtcRefTime() const = 0;
    virtual uint32_t getUtcCheckinTime() const = 0;
    virtual uint32_t getRefCount() const = 0;
    virtual int getIsReusable() const = 0;
    virtual int getIsShortcut() const = 0;
    virtual int getIsMappletMapping() const = 0;
    virtual const QvUString& getObjectName() const = 0;
    // Empty here; a plain identity record answers its own type text.
    virtual QvUString getObjectTypeName() const;
    virtual int getIsSusEmail() const = 0;
    virtual int getUseRefTime() const = 0;
    virtual uint32_t getRepositId() const = 0;
    virtual const QvUChar* getNRPath() const = 0;
    virtual uint32_t getNRParentType() const = 0;
    virtual int getIsOriginalObject() const = 0;
    virtual int getIsDeletedInMemObject() const = 0;
    virtual uint32_t getSubtype() const = 0;
    virtual int getIsCheckout() const = 0;
    virtual int getIsVisible() const = 0;
    virtual int getIsNewVersion() const = 0;
    virtual int getIsTgtBelongCubeOrDim() const = 0;
    virtual int getIsFetched() const = 0;
    virtual uint32_t getParentVersion() const = 0;
    virtual void setObjectId(uint32_t id) = 0;
    virtual void setInstanceId(uint32_t id) = 0;
    virtual void setObjectType(uint32_t type) = 0;
    virtual void setFolderId(uint32_t id) = 0;
    virtual void setVersionNumber(uint32_t version) = 0;
    virtual void setUtcRefTime(uint32_t time) = 0;
    virtual void setUtcCheckinTime(uint32_t time) = 0;
    virtual void setIsShortcut(int on) = 0;
    virtual void setIsReusable(int on) = 0;
    virtual void setIsMappletMapping(int on) = 0;
    virtual void setObjectName(const QvUString& name) = 0;
    virtual void setUserId(uint32_t id) = 0;
    virtual void setUtcLastSaved(uint32_t time) = 0;
    virtual void setComments(const QvUString& text) = 0;
    virtual void setSavedFrom(const QvUString& host) = 0;
    virtual void setLastSavedTime(const QvUString& text) = 0;
    virtual void setSubjectName(const QvUString& name) = 0;
    virtual void setGroupName(const QvUString& name) = 0;
    virtual void setUserName(const QvUString& name) = 0;
    virtual void setIsSusEmail(int on) = 0;
    virtual void setUseRefTime(int on) = 0;
    virtual void setRepositId(uint32_t id) = 0;
    virtual void setNRPath(const QvUString& path) = 0;
    virtual void setNRParentType(uint32_t type) = 0;
    virtual void setIsOriginalObject(int on) = 0;
    virtual void setIsDeletedInMemObject(int on) = 0;
    virtual void setSubtype(uint32_t subtype) = 0;
    virtual void setIsCheckout(int on) = 0;
    virtual void setIsVisible(int on) = 0;
    virtual void setIsNewVersion(int on) = 0;
    virtual void setIsTgtBelongCubeOrDim(int on) = 0;
    virtual void setIsFetched(int on) = 0;
    // 1 identity record, 2 export record, 4 version-property record, 5 query record.
    virtual uint32_t getDependencyDataType() const = 0;
    // Whether the child is a dependency of this record under the rules.
    virtual int needDependency(TDependency* child, const TDepConfig* config) = 0;
    // Whether an object of childType is a dependency of this record (0: whether it has any).
    virtual int needDependency(uint32_t childType, const TDepConfig* config) = 0;
    // Whether this record is a dependency of an object of parentType.
    virtual int needReference(uint32_t parentType, const TDepConfig* config) = 0;
    virtual void copyObjectContents(const TDependency* other) = 0;
    // Sets this record's dependency flag from the parent through which it is reached.
    virtual void setDependencyFlag(const TDependency* parent) = 0;
    virtual void incrementRefCount() = 0;
    virtual void decrementRefCount() = 0;
    virtual void clearRefCount() = 0;
    // A text dump of the record, indent blanks deep; a null stream writes nothing.
    virtual void writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) = 0;

    // ---- statics ----
    // A new record of recordClass describing the object, owned by the caller; null (after a
    // report) when there is nothing to work on. asShortcut: the record names the object's
    // shortcut; zeroVersion: the record gets version 0.
    static TDependency* createDependencyFromObject(TRepositObject* object, const TRuntimeClass* recordClass,
                                                   int asShortcut, int zeroVersion);
    // The display name of an object type for messages and dumps; the group kinds of the rules are
    // named without the repository.
    static QvUString getObjectTypeName(uint32_t objectType, TRepositoryBase* repository);

    // 1 when the record is visible and uses its reference time.
    int isLatestForCheckoutUser() const;
};

class TDepObject : public TDependency {
    QV_DECLARE_SERIAL(TDepObject)

  public:
    TDepObject() = default;
    TDepObject(uint32_t folderId, uint32_t objectType, uint32_t objectId, uint32_t versionNumber);
    TDepObject(const TDepObject&) = default;
    TDepObject& operator=(const TDepObject&) = default;
    ~TDepObject() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same folder, type, id and instance; the version too unless the argument's is 0 (a probe of
    // version 0 finds every version, a stored version 0 is found only by such a probe).
    int operator==(const TDependency& other) const override;
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getInstanceId() const override { return m_instanceId; }
    uint32_t getObjectType() const override { return m_objectType; }
    uint32_t getFolderId() const override { return m_folderId; }
    uint32_t getVersionNumber() const override { return m_versionNumber; }
    uint32_t getUtcRefTime() const override { return m_utcRefTime; }
    uint32_t getUtcCheckinTime() const override { return 0; }
    uint32_t getRefCount() const override { return 1; }
    int getIsReusable() const override { return flag(DF_REUSABLE); }
    int getIsShortcut() const override { return flag(DF_SHORTCUT); }
    int getIsMappletMapping() const override { return flag(DF_MAPPLET_MAPPING); }
    const QvUString& getObjectName() const override { return m_objectName; }
    using TDependency::getObjectTypeName;
    QvUString getObjectTypeName() const override { return m_objectTypeText; }
    int getIsSusEmail() const override { return flag(DF_SUSPENSION_EMAIL); }
    int getUseRefTime() const override { return flag(DF_USE_REF_TIME); }
    uint32_t getRepositId() const override { return 0; }
    const QvUChar* getNRPath() const override { return nullptr; }
    uint32_t getNRParentType() const override { return 0; }
    int getIsOriginalObject() const override { return flag(DF_ORIGINAL_OBJECT); }
    int getIsDeletedInMemObject() const override { return flag(DF_DELETED_IN_MEMORY); }
    uint32_t getSubtype() const override { return 0; }
    int getIsCheckout() const override { return flag(DF_CHECKED_OUT); }
    int getIsVisible() const override { return flag(DF_VISIBLE); }
    int getIsNewVersion() const override { return flag(DF_NEW_VERSION); }
    int getIsTgtBelongCubeOrDim() const override { return flag(DF_TARGET_IN_CUBE_OR_DIM); }
    int getIsFetched() const override { return flag(DF_FETCHED); }
    uint32_t getParentVersion() const override { return 0; }
    void setObjectId(uint32_t id) override { m_objectId = id; }
    void setInstanceId(uint32_t id) override { m_instanceId = id; }
    void setObjectType(uint32_t type) override { m_objectType = type; }
    void setFolderId(uint32_t id) override { m_folderId = id; }
    void setVersionNumber(uint32_t version) override { m_versionNumber = version; }
    void setUtcRefTime(uint32_t time) override { m_utcRefTime = time; }
    void setUtcCheckinTime(uint32_t) override {}
    void setIsShortcut(int on) override { setFlag(DF_SHORTCUT, on); }
    void setIsReusable(int on) override { setFlag(DF_REUSABLE, on); }
    void setIsMappletMapping(int on) override { setFlag(DF_MAPPLET_MAPPING, on); }
    void setObjectName(const QvUString& name) override { m_objectName = name; }
    void setUserId(uint32_t) override {}
    void setUtcLastSaved(uint32_t) override {}
    void setComments(const QvUString&) override {}
    void setSavedFrom(const QvUString&) override {}
    void setLastSavedTime(const QvUString&) override {}
    void setSubjectName(const QvUString&) override {}
    void setGroupName(const QvUString&) override {}
    void setUserName(const QvUString&) override {}
    void setIsSusEmail(int on) override { setFlag(DF_SUSPENSION_EMAIL, on); }
    void setUseRefTime(int on) override { setFlag(DF_USE_REF_TIME, on); }
    void setRepositId(uint32_t) override {}
    void setNRPath(const QvUString&) override {}
    void setNRParentType(uint32_t) override {}
    void setIsOriginalObject(int on) override { setFlag(DF_ORIGINAL_OBJECT, on); }
    void setIsDeletedInMemObject(int on) override { setFlag(DF_DELETED_IN_MEMORY, on); }
    void setSubtype(uint32_t) override {}
    void setIsCheckout(int on) override { setFlag(DF_CHECKED_OUT, on); }
    void setIsVisible(int on) override { setFlag(DF_VISIBLE, on); }
    void setIsNewVersion(int on) override { setFlag(DF_NEW_VERSION, on); }
    void setIsTgtBelongCubeOrDim(int on) override { setFlag(DF_TARGET_IN_CUBE_OR_DIM, on); }
    void setIsFetched(int on) override { setFlag(DF_FETCHED, on); }
    uint32_t getDependencyDataType() const override { return 1; }
    int needDependency(TDependency* child, const TDepConfig* config) override;
    int needDependency(uint32_t childType, const TDepConfig* config) override;
    int needReference(uint32_t parentType, const TDepConfig* config) override;
    void copyObjectContents(const TDependency* other) override;
    void setDependencyFlag(const TDependency*) override {}
    void incrementRefCount() override {}
    void decrementRefCount() override {}
    void clearRefCount() override {}
    void writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) override;

    // The object's last-saved time; a plain record has none and answers 1.
    virtual uint32_t getUTCLastSaved() const { return 1; }

    uint32_t getStateFlags() const { return m_flags; }
    // The type text a feedback shows for the record (an object's own kind name, where the type
    // number alone would name the family).
    void setObjectTypeText(const QvUString& text) { m_objectTypeText = text; }

  protected:
    int flag(uint32_t bit) const { return (m_flags & bit) ? 1 : 0; }
    void setFlag(uint32_t bit, int on) {
        if (on)
            m_flags |= bit;
        else
            m_flags &= ~bit;
    }

    uint32_t m_folderId = 0;
    uint32_t m_objectId = 0;
    uint32_t m_instanceId = 0;
    uint32_t m_objectType = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_utcRefTime = 0;
    uint32_t m_flags = 0;
    QvUString m_objectName;
    QvUString m_objectTypeText;  // copied, not archived

  private:
    friend struct TDepObjectFields;
};

class TExportDep : public TDepObject {
    QV_DECLARE_SERIAL(TExportDep)

  public:
    // The dependency flag of an object whose own dependencies are followed.
    static constexpr uint32_t kFollowDependencies = 3;

    TExportDep() = default;
    TExportDep(uint32_t folderId, uint32_t objectType, uint32_t objectId, uint32_t versionNumber);
    explicit TExportDep(const TRepVersionProps& props);
    TExportDep(const TExportDep& other);
    TExportDep& operator=(const TExportDep& other);
    ~TExportDep() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getRefCount() const override { return m_refCount; }
    const QvUChar* getNRPath() const override { return m_nrPath ? m_nrPath->c_str() : nullptr; }
    uint32_t getNRParentType() const override { return m_nrParentType; }
    void setNRPath(const QvUString& path) override;
    void setNRParentType(uint32_t type) override { m_nrParentType = type; }
    uint32_t getDependencyDataType() const override { return 2; }
    int needDependency(TDependency* child, const TDepConfig* config) override;
    int needDependency(uint32_t childType, const TDepConfig* config) override;
    int needReference(uint32_t, const TDepConfig*) override { return 0; }
    void copyObjectContents(const TDependency* other) override;
    void setDependencyFlag(const TDependency* parent) override;
    void incrementRefCount() override { ++m_refCount; }
    void decrementRefCount() override {
        if (m_refCount > 0) --m_refCount;
    }
    void clearRefCount() override { m_refCount = 0; }
    void writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) override;

    int isMappingDecoupled() const { return (m_exportFlags & kDecoupled) ? 1 : 0; }
    void setMappingDecoupled(int on) {
        if (on)
            m_exportFlags |= kDecoupled;
        else
            m_exportFlags &= ~kDecoupled;
    }
    uint32_t getDependencyFlag() const { return m_dependencyFlag; }
    void setDependencyFlag(uint32_t value) { m_dependencyFlag = value; }
    uint32_t getExportValue() const { return m_exportValue; }
    void setExportValue(uint32_t value) { m_exportValue = value; }

  private:
    friend struct TExportDepFields;
    static constexpr uint32_t kDecoupled = 0x1;

    uint32_t m_exportValue = 0;
    uint32_t m_refCount = 0;
    uint32_t m_dependencyFlag = kFollowDependencies;
    uint32_t m_exportFlags = 0;
    std::unique_ptr<QvUString> m_nrPath;  // null when no path was recorded
    uint32_t m_nrParentType = 0;
};

class TRevertDep : public TDepObject {
    QV_DECLARE_SERIAL(TRevertDep)

  public:
    TRevertDep() = default;
    TRevertDep(uint32_t folderId, uint32_t objectType, uint32_t objectId, uint32_t versionNumber);
    TRevertDep(const TRevertDep&) = default;
    TRevertDep& operator=(const TRevertDep&) = default;
    ~TRevertDep() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void setUtcLastSaved(uint32_t time) override { m_utcLastSaved = time; }
    void copyObjectContents(const TDependency* other) override;
    void writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) override;
    uint32_t getUTCLastSaved() const override { return m_utcLastSaved; }

    // Revert marks a record whose top object was deleted with the use-reference-time flag.
    int isTopObjectDeleted() const { return getUseRefTime(); }

  private:
    friend struct TRevertDepFields;
    uint32_t m_utcLastSaved = 0;
};

// A record around the version properties of the version it names: identity, name, times and
// parent data live in the properties; the analysis state stays in the record.
class TVerPropDep : public TDependency {
    QV_DECLARE_SERIAL(TVerPropDep)

  public:
    // copy: the record makes its own properties (and copies props into them when given); 0: it
    // uses props themselves, which must be fat. owns: the record frees its properties with itself.
    TVerPropDep(TRepVersionProps* props, int copy, int owns);
    TVerPropDep() : TVerPropDep(nullptr, 1, 1) {}
    // The copy of a record that owns its properties owns a copy of them; a borrowing record's
    // copy borrows the same ones.
    TVerPropDep(const TVerPropDep& other);
    TVerPropDep& operator=(const TVerPropDep& other);
    ~TVerPropDep() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const TDependency& other) const override;
    uint32_t getObjectId() const override;
    uint32_t getInstanceId() const override { return m_instanceId; }
    uint32_t getObjectType() const override;
    uint32_t getFolderId() const override;
    uint32_t getVersionNumber() const override;
    uint32_t getUtcRefTime() const override { return m_utcRefTime; }
    uint32_t getUtcCheckinTime() const override;
    uint32_t getRefCount() const override { return m_refCount; }
    int getIsReusable() const override { return flag(DF_REUSABLE); }
    int getIsShortcut() const override;
    int getIsMappletMapping() const override { return flag(DF_MAPPLET_MAPPING); }
    const QvUString& getObjectName() const override;
    int getIsSusEmail() const override { return flag(DF_SUSPENSION_EMAIL); }
    int getUseRefTime() const override { return flag(DF_USE_REF_TIME); }
    uint32_t getRepositId() const override;
    const QvUChar* getNRPath() const override { return nullptr; }
    uint32_t getNRParentType() const override { return 0; }
    int getIsOriginalObject() const override { return flag(DF_ORIGINAL_OBJECT); }
    int getIsDeletedInMemObject() const override { return flag(DF_DELETED_IN_MEMORY); }
    uint32_t getSubtype() const override;
    int getIsCheckout() const override { return flag(DF_CHECKED_OUT); }
    int getIsVisible() const override { return flag(DF_VISIBLE); }
    int getIsNewVersion() const override { return flag(DF_NEW_VERSION); }
    int getIsTgtBelongCubeOrDim() const override { return flag(DF_TARGET_IN_CUBE_OR_DIM); }
    int getIsFetched() const override { return flag(DF_FETCHED); }
    uint32_t getParentVersion() const override;
    void setObjectId(uint32_t id) override;
    void setInstanceId(uint32_t id) override { m_instanceId = id; }
    void setObjectType(uint32_t type) override;
    void setFolderId(uint32_t id) override;
    void setVersionNumber(uint32_t version) override;
    void setUtcRefTime(uint32_t time) override { m_utcRefTime = time; }
    void setUtcCheckinTime(uint32_t time) override;
    void setIsShortcut(int on) override;
    void setIsReusable(int on) override;
    void setIsMappletMapping(int on) override { setFlag(DF_MAPPLET_MAPPING, on); }
    void setObjectName(const QvUString& name) override;
    void setUserId(uint32_t id) override;
    void setUtcLastSaved(uint32_t time) override;
    void setComments(const QvUString& text) override;
    void setSavedFrom(const QvUString& host) override;
    void setLastSavedTime(const QvUString& text) override;
    void setSubjectName(const QvUString& name) override;
    void setGroupName(const QvUString& name) override;
    void setUserName(const QvUString& name) override;
    void setIsSusEmail(int on) override { setFlag(DF_SUSPENSION_EMAIL, on); }
    void setUseRefTime(int on) override { setFlag(DF_USE_REF_TIME, on); }
    void setRepositId(uint32_t id) override;
    void setNRPath(const QvUString& path) override;
    void setNRParentType(uint32_t) override {}
    void setIsOriginalObject(int on) override { setFlag(DF_ORIGINAL_OBJECT, on); }
    void setIsDeletedInMemObject(int on) override { setFlag(DF_DELETED_IN_MEMORY, on); }
    void setSubtype(uint32_t subtype) override;
    void setIsCheckout(int on) override { setFlag(DF_CHECKED_OUT, on); }
    void setIsVisible(int on) override { setFlag(DF_VISIBLE, on); }
    void setIsNewVersion(int on) override { setFlag(DF_NEW_VERSION, on); }
    void setIsTgtBelongCubeOrDim(int on) override { setFlag(DF_TARGET_IN_CUBE_OR_DIM, on); }
    void setIsFetched(int on) override { setFlag(DF_FETCHED, on); }
    uint32_t getDependencyDataType() const override { return 4; }
    int needDependency(TDependency* child, const TDepConfig* config) override;
    int needDependency(uint32_t childType, const TDepConfig* config) override;
    int needReference(uint32_t parentType, const TDepConfig* config) override;
    void copyObjectContents(const TDependency* other) override;
    void setDependencyFlag(const TDependency*) override {}
    void incrementRefCount() override { ++m_refCount; }
    void decrementRefCount() override {
        if (m_refCount > 0) --m_refCount;
    }
    void clearRefCount() override { m_refCount = 0; }
    void writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) override;

    // ---- further virtual operations, in slot order ----
    // Repository, folder, type, id, version, instance; equal records answer 1 both ways.
    virtual int operator<(const TDependency& other) const;
    virtual uint32_t getVersionStatus() const;
    virtual uint32_t getVisible() const;
    virtual uint32_t getParentId() const;
    virtual uint32_t getParentType() const;
    virtual QvUString getParentName();
    virtual void setVersionStatus(uint32_t status);
    virtual void setVisible(uint32_t visible);
    virtual void setParentId(uint32_t id);
    virtual void setParentType(uint32_t type);
    virtual void setParentName(const QvUString& name);
    virtual void setParentVersion(uint32_t version);

    // The properties, when the record owns them: it stops owning them and the caller frees them.
    // Null for a record that borrows its properties.
    TRepVersionProps* disownVerProp();
    uint32_t getCOStatus() const;
    void setCOStatus(uint32_t status);
    int ownsVerProps() const { return m_ownsVerProps; }
    uint32_t getStateFlags() const { return m_flags; }

  protected:
    int flag(uint32_t bit) const { return (m_flags & bit) ? 1 : 0; }
    void setFlag(uint32_t bit, int on) {
        if (on)
            m_flags |= bit;
        else
            m_flags &= ~bit;
    }
    // The properties, after a report when there are none.
    TRepFatVersionProps* props() const;
    // The state this record keeps besides its properties.
    void copyAnalysisState(const TVerPropDep& other, int withRefCount);
    // Copies the other's properties into this record's own.
    void copyPropsFrom(const TVerPropDep& other);
    void writeVerPropLines(zostream* out, TRepositoryBase* repository, uint32_t indent);

    TRepFatVersionProps* m_verProps = nullptr;  // owned when m_ownsVerProps
    uint32_t m_utcRefTime = 0;
    uint32_t m_flags = 0;
    uint32_t m_refCount = 0;
    uint32_t m_instanceId = 0;
    int m_ownsVerProps = 0;

  private:
    friend struct TVerPropDepFields;
};

class TLabelDep : public TVerPropDep {
    QV_DECLARE_SERIAL(TLabelDep)

  public:
    explicit TLabelDep(TRepVersionProps* props = nullptr) : TVerPropDep(props, 1, 1) {}
    TLabelDep(const TLabelDep&) = default;
    TLabelDep& operator=(const TLabelDep&) = default;
    ~TLabelDep() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same repository (id and type), folder, type, id, exact version and instance.
    int operator==(const TDependency& other) const override;
    uint32_t getSubtype() const override { return m_subtype; }
    void setSubtype(uint32_t subtype) override { m_subtype = subtype; }
    void setRepositId(uint32_t id) override { m_repositId = id; }
    void copyObjectContents(const TDependency* other) override;
    void writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) override;
    // Repository type, repository id, folder, type, id, version, instance; equal records answer 1
    // both ways.
    int operator<(const TDependency& other) const override;

    TRepFatVersionProps* getVersionProps() { return m_verProps; }
    // Forgets the properties without freeing them: the caller now holds them.
    void releaseVersionProps() { m_verProps = nullptr; }
    uint32_t getLabelRepositId() const { return m_repositId; }
    uint32_t getRepositType() const { return m_repositType; }
    void setRepositType(uint32_t type) { m_repositType = type; }

  private:
    friend struct TLabelDepFields;
    uint32_t m_repositId = 0;
    uint32_t m_repositType = 0;  // 1 global, 2 local, 3 registered local
    uint32_t m_subtype = 0;
};

class TDeployGroupDep : public TVerPropDep {
    QV_DECLARE_SERIAL(TDeployGroupDep)

  public:
    explicit TDeployGroupDep(TRepVersionProps* props = nullptr) : TVerPropDep(props, 1, 1) {}
    TDeployGroupDep(const TDeployGroupDep&) = default;
    TDeployGroupDep& operator=(const TDeployGroupDep&) = default;
    ~TDeployGroupDep() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const TDependency& other) const override;
    int needDependency(TDependency* child, const TDepConfig* config) override;
    using TVerPropDep::needDependency;
    void copyObjectContents(const TDependency* other) override;
};

// A record around one row of an object query's result. Query records are never archived: writing
// one is reported and writes nothing, and an archive that names one fails to read.
class TQueryDep : public TVerPropDep {
    QV_DECLARE_SERIAL(TQueryDep)

  public:
    // With a result the record borrows it; without, it makes and owns an empty one.
    explicit TQueryDep(TRepQueryResult* result = nullptr);
    TQueryDep(const TQueryDep&) = default;
    TQueryDep& operator=(const TQueryDep&) = default;
    ~TQueryDep() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const TDependency& other) const override;
    int operator<(const TDependency& other) const override;
    uint32_t getDependencyDataType() const override { return 5; }
    void copyObjectContents(const TDependency* other) override;

    void setBizName(const QvUString& name);
    void setObjComments(const QvUString& text);
    void setValid(int valid);
    void setInvalidated(int invalidated);

  private:
    TRepQueryResult* result() const;
};

// One record per version of an object.
class TQueryMultiVerDep : public TQueryDep {
    QV_DECLARE_SERIAL(TQueryMultiVerDep)

  public:
    explicit TQueryMultiVerDep(TRepQueryResult* result = nullptr) : TQueryDep(result) {}
    int operator==(const TDependency& other) const override;
};

// One record per object, whatever its version.
class TQuerySingleVerDep : public TQueryDep {
    QV_DECLARE_SERIAL(TQuerySingleVerDep)

  public:
    explicit TQuerySingleVerDep(TRepQueryResult* result = nullptr) : TQueryDep(result) {}
    int operator==(const TDependency& other) const override;
};

// One message of a dependency analysis: a kind, a catalogue number and its argument text.
class TDependencyMessage : public TObject {
    QV_DECLARE_SERIAL(TDependencyMessage)

  public:
    TDependencyMessage() = default;
    TDependencyMessage(uint32_t kind, uint32_t code, const QvUChar* text);
    TDependencyMessage(const TDependencyMessage&) = default;
    TDependencyMessage& operator=(const TDependencyMessage&) = default;
    ~TDependencyMessage() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getMessageCode() const { return m_code; }
    uint32_t getMessageKind() const { return m_kind; }
    const QvUString& getMessageText() const { return m_text; }

  private:
    friend struct TDependencyMessageFields;
    uint32_t m_kind = 0;
    uint32_t m_code = 0;
    QvUString m_text;
};

// ---- rules ----

class TDepConfig : public TObject {
    QV_DECLARE_SERIAL(TDepConfig)

  public:
    // Bits of the option word; the positions are a format (the word is archived whole).
    enum : uint32_t {
        OPT_REMOVE_INPUT_OBJECTS = 0x001,
        OPT_IGNORE_CHECKOUT = 0x002,
        OPT_REMOVE_SESSION_INSTANCE = 0x004,
        OPT_GO_ACROSS_REPO = 0x008,
        OPT_INCLUDE_PK = 0x010,
        OPT_INCLUDE_SHORTCUTS = 0x020,
        OPT_INCLUDE_NON_REUSABLE = 0x040,
        OPT_INCLUDE_REUSABLE = 0x080,
        OPT_IN_MEMORY_ONLY = 0x100,
        OPT_BUILD_CUBE_AND_DIM = 0x200,
        OPT_KEEP_MULTI_VERSIONS = 0x400,
    };

    // dependencyType: 0 follows what an object uses, 1 what uses it.
    explicit TDepConfig(uint32_t repositoryType = 0, uint32_t dependencyType = 0);
    // The copy holds its own copy of the object type list.
    TDepConfig(const TDepConfig& other);
    TDepConfig& operator=(const TDepConfig& other);
    ~TDepConfig() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // Whether an object of childType is a dependency of one of parentType.
    virtual int needDependency(uint32_t parentType, uint32_t childType) const;
    [[nodiscard]] virtual int buildDependencyForRepository(uint32_t, uint32_t) const { return 1; }
    virtual uint32_t getClientMode() const { return m_clientMode; }
    virtual void setClientMode(IDClientType mode) { m_clientMode = static_cast<uint32_t>(mode); }
    virtual int getRemoveInputObjectsFlag() const { return option(OPT_REMOVE_INPUT_OBJECTS); }
    virtual int getIgnoreCheckout() const { return option(OPT_IGNORE_CHECKOUT); }
    virtual int getRemoveSessionInstanceFlag() const { return option(OPT_REMOVE_SESSION_INSTANCE); }
    virtual int getBuildCubeAndDim() const { return option(OPT_BUILD_CUBE_AND_DIM); }
    virtual int getKeepMultiVersions() const { return option(OPT_KEEP_MULTI_VERSIONS); }
    // Clears every option, then includes instances' removal, primary keys, shortcuts and both
    // reusable and non-reusable objects, and goes across repositories.
    virtual void setDefaultOptions();
    virtual void setRemoveInputObjectsFlag(int on) { setOption(OPT_REMOVE_INPUT_OBJECTS, on); }
    virtual void setIgnoreCheckout(int on) { setOption(OPT_IGNORE_CHECKOUT, on); }
    virtual void setRemoveSessionInstanceFlag(int on) { setOption(OPT_REMOVE_SESSION_INSTANCE, on); }
    virtual void setBuildCubeAndDim(int on) { setOption(OPT_BUILD_CUBE_AND_DIM, on); }
    virtual void setKeepMultiVersions(int on) { setOption(OPT_KEEP_MULTI_VERSIONS, on); }
    virtual void setGoAcrossRepo(int on) { setOption(OPT_GO_ACROSS_REPO, on); }
    virtual void setIncludePk(int on) { setOption(OPT_INCLUDE_PK, on); }
    virtual void setincludeSC(int on) { setOption(OPT_INCLUDE_SHORTCUTS, on); }
    virtual void setincludeNR(int on) { setOption(OPT_INCLUDE_NON_REUSABLE, on); }
    virtual void setincludeRU(int on) { setOption(OPT_INCLUDE_REUSABLE, on); }
    virtual void setDepInMemOnly(int on) { setOption(OPT_IN_MEMORY_ONLY, on); }
    virtual int getGoAcrossRepo() const { return option(OPT_GO_ACROSS_REPO); }
    virtual int needPrimaryKeyDependency() const { return option(OPT_INCLUDE_PK); }
    virtual int needShortcutDependency() const { return option(OPT_INCLUDE_SHORTCUTS); }
    virtual int needNonReusableDependency() const { return option(OPT_INCLUDE_NON_REUSABLE); }
    virtual int needReusableDependency() const { return option(OPT_INCLUDE_REUSABLE); }
    virtual int isDepInMemOnly() const { return option(OPT_IN_MEMORY_ONLY); }

    // The types a label or query analysis is limited to; null when there is no list. The list
    // stays the configuration's.
    const RWTValOrderedVector<uint32_t>* getObjectTypeList() const { return m_objectTypeList; }
    uint32_t getDependencyType() const { return m_dependencyType; }
    uint32_t getRepositoryType() const { return m_repositoryType; }
    uint32_t getOptionFlags() const { return m_optionFlags; }

    // ---- type tests ----
    static int isSource(uint32_t type);
    static int isTarget(uint32_t type);
    static int isWidget(uint32_t type);
    static int isShortcut(uint32_t type);
    static int isTask(uint32_t type);
    static int isOstrelObject(uint32_t type);
    static int isVandrelObject(uint32_t type);
    static int isValidParentChildObjectType(uint32_t parentType, uint32_t childType);

  protected:
    int option(uint32_t bit) const { return (m_optionFlags & bit) ? 1 : 0; }
    void setOption(uint32_t bit, int on) {
        if (on)
            m_optionFlags |= bit;
        else
            m_optionFlags &= ~bit;
    }
    // Replaces the list with a copy of list (none for null).
    void setObjectTypeList(const RWTValOrderedVector<uint32_t>* list);

    uint32_t m_dependencyType = 0;
    uint32_t m_repositoryType = 0;
    uint32_t m_optionFlags = 0;
    uint32_t m_clientMode = 4;
    RWTValOrderedVector<uint32_t>* m_objectTypeList = nullptr;  // owned

  private:
    friend struct TDepConfigFields;
};

class TExportConfig : public TDepConfig {
    QV_DECLARE_SERIAL(TExportConfig)

  public:
    explicit TExportConfig(uint32_t repositoryType = 0) : TDepConfig(repositoryType, 0) {}
    TExportConfig(const TExportConfig&) = default;
    TExportConfig& operator=(const TExportConfig&) = default;
    ~TExportConfig() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The base rules, for the pairs the client mode lets through.
    int needDependency(uint32_t parentType, uint32_t childType) const override;
};

class TLabelConfig : public TDepConfig {
    QV_DECLARE_SERIAL(TLabelConfig)

  public:
    // types: the types the analysis is limited to (copied; may be null).
    explicit TLabelConfig(uint32_t repositoryType = 0, uint32_t dependencyType = 0,
                          const RWTValOrderedVector<uint32_t>* types = nullptr);
    TLabelConfig(const TLabelConfig&) = default;
    TLabelConfig& operator=(const TLabelConfig&) = default;
    ~TLabelConfig() override = default;

    int needDependency(uint32_t parentType, uint32_t childType) const override;
    [[nodiscard]] int buildDependencyForRepository(uint32_t, uint32_t) const override {
        return getGoAcrossRepo();
    }

  private:
    int needReferenceByList(uint32_t parentType, uint32_t childType) const;
    int needDependencyByList(uint32_t parentType) const;
    int listHasAny(const uint32_t* types, size_t count) const;
};

// The rules of an object query. It has no class record of its own: it is archived and read back
// as a TLabelConfig.
class TQueryDepConfig : public TLabelConfig {
  public:
    explicit TQueryDepConfig(uint32_t repositoryType = 0, uint32_t dependencyType = 0,
                             const RWTValOrderedVector<uint32_t>* types = nullptr);
    TQueryDepConfig(const TQueryDepConfig&) = default;
    TQueryDepConfig& operator=(const TQueryDepConfig&) = default;
    ~TQueryDepConfig() override = default;

    [[nodiscard]] int buildDependencyForRepository(uint32_t, uint32_t) const override { return 0; }
};

class TDeploymentGroupConfig : public TDepConfig {
    QV_DECLARE_SERIAL(TDeploymentGroupConfig)

  public:
    explicit TDeploymentGroupConfig(uint32_t repositoryType = 0, uint32_t dependencyType = 0);
    TDeploymentGroupConfig(const TDeploymentGroupConfig&) = default;
    TDeploymentGroupConfig& operator=(const TDeploymentGroupConfig&) = default;
    ~TDeploymentGroupConfig() override = default;

    [[nodiscard]] int buildDependencyForRepository(uint32_t, uint32_t) const override { return 0; }
};
