#pragma once
// The conflict resolutions an import control file decides in advance: per label, per query, per
// object type, per named object of a folder, and a default. The whole record travels to the
// target repository when the import is applied, so every class here has an archive form.

#include <cstdint>
#include <memory>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

class TRepQuery;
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
    TQryResolution(uint32_t resolution, TRepQuery* query);
    ~TQryResolution() override;
    TQryResolution(const TQryResolution&) = delete;
    TQryResolution& operator=(const TQryResolution&) = delete;
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    TRepQuery* getQuery() const { return m_pQuery; }

  private:
    TRepQuery* m_pQuery = nullptr;  // owned, may be null
    static const QvField<TQryResolution> s_fields[];
};

// A resolution for the objects a label marks.
class TLabelResolution : public TResolution {
    QV_DECLARE_SERIAL(TLabelResolution)

  public:
    TLabelResolution() = default;
    TLabelResolution(uint32_t resolution, const QvUString& labelName)
        : TResolution(resolution), m_labelName(labelName) {}
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    const QvUString& getLabelName() const { return m_labelName; }

  private:
    QvUString m_labelName;
    static const QvField<TLabelResolution> s_fields[];
};

// A resolution for every object of one type.
class TTypeResolution : public TResolution {
    QV_DECLARE_SERIAL(TTypeResolution)

  public:
    TTypeResolution() = default;
    TTypeResolution(uint32_t resolution, uint32_t objectType)
        : TResolution(resolution), m_objectType(objectType) {}
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getObjectType() const { return m_objectType; }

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

  private:
    std::unique_ptr<RWTPtrOrderedVector<TResolution>> m_pResolutions;             // owned with elements
    std::unique_ptr<RWTPtrOrderedVector<TConflictsByFolder>> m_pFolderConflicts;  // owned with elements
    uint32_t m_defaultResolution;
    static const QvField<TApplyConflicts> s_fields[];
};
