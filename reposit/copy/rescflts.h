#pragma once
// The conflict resolutions an import control file decides in advance: per label, per query, per
// object type, per named object of a folder, and a default. The whole record travels to the
// target repository when the import is applied, so every class here has an archive form.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

class TRepQuery;
class TRepositoryBase;
class TCopyConfig;
class TCopyObjects;
class TImportManager;
class TLookupFolder;
template <class T>
struct QvField;

enum : unsigned short {
    CLASSID_TQryResolution = 2150,
    CLASSID_TLabelResolution = 2151,
    CLASSID_TTypeResolution = 2152,
    CLASSID_TConflictsByFolder = 2153,
    CLASSID_TApplyConflicts = 2154,
    CLASSID_TConfigInfo = 2155,
    CLASSID_TResolution = 2156,
};

// One resolution: 8 replace, 32 reuse, 128 rename.
class TResolution : public TObject {
    QV_DECLARE_SERIAL(TResolution)

  public:
    explicit TResolution(uint32_t resolution = 0, uint32_t secondValue = 0)
        : m_resolution(resolution), m_secondValue(secondValue) {}
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getResolution() const { return m_resolution; }
    uint32_t getSecondValue() const { return m_secondValue; }
    uint32_t getFlags() const { return m_secondValue; }
    // 0 label, 1 query, 2 object type; every kind answers its own.
    virtual uint32_t getResolutionType() const;

  protected:
    TResolution(const TResolution&) = default;
    TResolution& operator=(const TResolution&) = default;

  private:
    uint32_t m_resolution;
    uint32_t m_secondValue;  // written and read as given; the control file passes 0
    static const QvField<TResolution> s_fields[];
};

// A resolution for the objects a query selects.
class TQryResolution : public TResolution {
    QV_DECLARE_SERIAL(TQryResolution)

  public:
    TQryResolution() = default;
    // Takes query (may be null).
    TQryResolution(uint32_t resolution, TRepQuery* query, uint32_t flags = 0);
    ~TQryResolution() override;
    TQryResolution(const TQryResolution&) = delete;
    TQryResolution& operator=(const TQryResolution&) = delete;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    TRepQuery* getQuery() const { return m_pQuery; }
    uint32_t getResolutionType() const override { return 1; }

  private:
    TRepQuery* m_pQuery = nullptr;  // owned, may be null
    static const QvField<TQryResolution> s_fields[];
};

// A resolution for the objects a label marks.
class TLabelResolution : public TResolution {
    QV_DECLARE_SERIAL(TLabelResolution)

  public:
    TLabelResolution() = default;
    TLabelResolution(uint32_t resolution, const QvUString& labelName, uint32_t flags = 0)
        : TResolution(resolution, flags), m_labelName(labelName) {}
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    const QvUString& getLabelName() const { return m_labelName; }
    uint32_t getResolutionType() const override { return 0; }

  private:
    QvUString m_labelName;
    static const QvField<TLabelResolution> s_fields[];
};

// A resolution for every object of one type.
class TTypeResolution : public TResolution {
    QV_DECLARE_SERIAL(TTypeResolution)

  public:
    TTypeResolution() = default;
    TTypeResolution(uint32_t resolution, uint32_t objectType, uint32_t flags = 0)
        : TResolution(resolution, flags), m_objectType(objectType) {}
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getObjectType() const { return m_objectType; }
    uint32_t getResolutionType() const override { return 2; }

  private:
    uint32_t m_objectType = 0;
    static const QvField<TTypeResolution> s_fields[];
};

// One named object of a folder and how its conflict is resolved.
class TConfigInfo : public TObject {
    QV_DECLARE_SERIAL(TConfigInfo)

  public:
    TConfigInfo() = default;
    TConfigInfo(const QvUString& objectName, const QvUChar* dbdName, uint32_t objectType,
                uint32_t objectSubtype, uint32_t resolution);
    TConfigInfo(const TConfigInfo& other);
    TConfigInfo& operator=(const TConfigInfo& other);
    ~TConfigInfo() override;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    const QvUString& getObjectName() const { return m_objectName; }
    // Null when the object names no database definition.
    const QvUChar* getDbdName() const { return m_pDbdName ? m_pDbdName->c_str() : nullptr; }
    uint32_t getObjectType() const { return m_objectType; }
    uint32_t getObjectSubtype() const { return m_objectSubtype; }
    // 0: the default resolution applies.
    uint32_t getResolution() const { return m_resolution; }
    void setResolution(uint32_t resolution) { m_resolution = resolution; }
    // By type, then subtype, then name (ignoring case, then as written), then database name.
    bool operator<(const TConfigInfo& other) const;
    // Names equal as written, same type and subtype.
    int operator==(const TConfigInfo& other) const;
    // A configuration for the copy, under the record's name, type, subtype and resolution; the
    // caller owns it.
    TCopyConfig* getCopyConfig() const;

  private:
    friend struct TConfigInfoFields;
    QvUString m_objectName;
    std::unique_ptr<QvUString> m_pDbdName;  // null when absent
    uint32_t m_objectType = 0;
    uint32_t m_objectSubtype = 0;
    uint32_t m_resolution = 0;
    static const QvField<TConfigInfo> s_fields[];
};

// The named objects of one folder. Configurations added while a control file is read stay
// here only: they are not written.
class TConflictsByFolder : public TObject {
    QV_DECLARE_SERIAL(TConflictsByFolder)

  public:
    explicit TConflictsByFolder(uint32_t folderId = 0) : m_folderId(folderId) {}
    ~TConflictsByFolder() override;
    TConflictsByFolder(const TConflictsByFolder&) = delete;
    TConflictsByFolder& operator=(const TConflictsByFolder&) = delete;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getFolderId() const { return m_folderId; }
    // The written configurations; null until there is a list.
    const RWTPtrOrderedVector<TConfigInfo>* getConfigs() const { return m_pConfigs.get(); }
    // Takes config into the written list, making the list when there is none.
    void appendConfig(TConfigInfo* config);
    // Takes config into the list that is not written; the written list is made (empty) if
    // there is none, so the folder still writes its array.
    void appendReadConfig(TConfigInfo* config);
    const RWTPtrOrderedVector<TConfigInfo>& getReadConfigs() const { return m_readConfigs; }
    // A record for one named object, among the records that are not written (kept in order).
    void addConfig(uint32_t resolution, const QvUString& name, uint32_t type, uint32_t subType,
                   const QvUChar* extraName);
    // Takes the records of every object of a folder, in order, into the written list.
    void appendObjectRecords(std::vector<std::unique_ptr<TConfigInfo>>& records);
    // Every record becomes a configuration of copy (object records first, a record without a
    // resolution taking defaultResolution when there is one). 0.
    int applyConflicts(TCopyObjects* copy, uint32_t defaultResolution);

  private:
    uint32_t m_folderId;
    std::unique_ptr<RWTPtrOrderedVector<TConfigInfo>> m_pConfigs;  // owned with its elements
    RWTPtrOrderedVector<TConfigInfo> m_readConfigs;                // owned elements; not written
    static const QvField<TConflictsByFolder> s_fields[];
};

// Every resolution of one import.
class TApplyConflicts : public TObject {
    QV_DECLARE_SERIAL(TApplyConflicts)

  public:
    explicit TApplyConflicts(uint32_t defaultResolution = 0) : m_defaultResolution(defaultResolution) {}
    ~TApplyConflicts() override;
    TApplyConflicts(const TApplyConflicts&) = delete;
    TApplyConflicts& operator=(const TApplyConflicts&) = delete;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Each takes what it is given, making its list when there is none.
    void appendResolution(TResolution* resolution);
    void appendFolderConflicts(TConflictsByFolder* conflicts);
    const RWTPtrOrderedVector<TResolution>* getResolutions() const { return m_pResolutions.get(); }
    const RWTPtrOrderedVector<TConflictsByFolder>* getFolderConflicts() const {
        return m_pFolderConflicts.get();
    }
    uint32_t getDefaultResolution() const { return m_defaultResolution; }
    void setDefaultResolution(uint32_t resolution) { m_defaultResolution = resolution; }

    // ---- the rules ----
    void applyLabelConflict(const QvUString& labelName, uint32_t resolution, uint32_t flags);
    // Takes query.
    void applyQueryConflict(TRepQuery* query, uint32_t resolution, uint32_t flags);
    // Type 82 stands for every task type, 23 for every transformation type.
    void applyObjectTypeFilterConflict(uint32_t type, uint32_t resolution, uint32_t flags);
    void applyDefaultConflict(uint32_t resolution) { m_defaultResolution = resolution; }
    void applySpecificObjectConflict(uint32_t resolution, uint32_t folderId, const QvUString& name,
                                     uint32_t type, uint32_t subType, const QvUChar* extraName, int create);
    // A record per object of the folder, once, when a label, query, type or default rule exists.
    void addObjsToRetrieveConflicts(TLookupFolder* folder);
    // The conflict step: the host resolves the label, query and type rules, then every folder's
    // records reach its copy. 0, or the host's error unchanged.
    [[nodiscard]] int applyConflicts(TImportManager& manager);
    // The same with the target repository and the lookup folder of each folder id given.
    [[nodiscard]] int applyConflicts(TRepositoryBase* repository,
                                     const std::function<TLookupFolder*(uint32_t)>& folderOf);
    TConflictsByFolder* getFolderConflicts(uint32_t folderId) const;
    // No label, query or type rule.
    int isEmpty() const;
    unsigned getLabelsCount() const { return countOfType(0); }
    unsigned getQueryCount() const { return countOfType(1); }
    unsigned getTypeFilterCount() const { return countOfType(2); }
    void clearAllConflictResolutions();
    void reset();

  private:
    unsigned countOfType(uint32_t type) const;
    // The position of the first folder record whose id is not below folderId.
    size_t folderPosition(uint32_t folderId) const;
    TConflictsByFolder* makeFolderConflicts(uint32_t folderId);

    std::unique_ptr<RWTPtrOrderedVector<TResolution>> m_pResolutions;             // owned with elements
    std::unique_ptr<RWTPtrOrderedVector<TConflictsByFolder>> m_pFolderConflicts;  // owned with elements
    uint32_t m_defaultResolution;
    static const QvField<TApplyConflicts> s_fields[];
};
