#pragma once
// Data-profiling objects. A profiling ruleset (type 99) belongs to a folder and a mapping and
// lists, in order, the sources it profiles and the global resources it uses. A global profile
// resource (type 101) is a secured object; its resource type 1 is a profile domain. Server replies
// that list rulesets or resources carry the two list elements at the end.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/object/tsecobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/repository/robjects.h"

template <class T>
struct QvField;
template <class T>
struct QvFieldOps;

class TCacheManager;
class TPermField;
class zostream;

enum eProfClassId : unsigned short {
    CLASSID_TProfilingRuleset = 6065,
    CLASSID_TProfilingSourceRef = 6066,
    CLASSID_TGlobalProfResource = 6067,
    CLASSID_TProfilingResourceRef = 6069,
    CLASSID_TProfileListElmtObject = 6081,
    CLASSID_TProfGlobalResListElmtObject = 6082,
};

// One source of a ruleset, at its place in the ruleset's list.
class TProfilingSourceRef : public TObject {
    QV_DECLARE_SERIAL(TProfilingSourceRef)

  public:
    // The kinds of profiled source are the host's; the library carries the number.
    enum eProfilingSourceType : int32_t {};

    TProfilingSourceRef() = default;
    TProfilingSourceRef(uint32_t rulesetId, uint32_t sourceIndex, eProfilingSourceType sourceType,
                        uint32_t sourceId)
        : m_rulesetId(rulesetId),
          m_sourceIndex(sourceIndex),
          m_sourceType(sourceType),
          m_sourceId(sourceId) {}
    TProfilingSourceRef(const TProfilingSourceRef&) = default;
    TProfilingSourceRef& operator=(const TProfilingSourceRef&) = default;
    ~TProfilingSourceRef() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // All four members.
    virtual int operator==(const TProfilingSourceRef& other) const;
    // By ruleset id, source type (signed), source id, then index.
    virtual int operator<(const TProfilingSourceRef& other) const;

    uint32_t getRulesetId() const { return m_rulesetId; }
    uint32_t getSourceIndex() const { return m_sourceIndex; }
    void setSourceIndex(uint32_t index) { m_sourceIndex = index; }
    eProfilingSourceType getSourceType() const { return m_sourceType; }
    uint32_t getSourceId() const { return m_sourceId; }

  private:
    uint32_t m_rulesetId = 0;
    uint32_t m_sourceIndex = 0;
    eProfilingSourceType m_sourceType{};
    uint32_t m_sourceId = 0;

    static const QvFieldOps<TProfilingSourceRef> s_sourceTypeOps;
    static const QvField<TProfilingSourceRef> s_fields[];
};

// One global resource that a ruleset uses, at its place in the ruleset's list.
class TProfilingResourceRef : public TObject {
    QV_DECLARE_SERIAL(TProfilingResourceRef)

  public:
    TProfilingResourceRef() = default;
    TProfilingResourceRef(uint32_t rulesetId, uint32_t resourceIndex, uint32_t resourceId)
        : m_rulesetId(rulesetId), m_resourceIndex(resourceIndex), m_resourceId(resourceId) {}
    TProfilingResourceRef(const TProfilingResourceRef&) = default;
    TProfilingResourceRef& operator=(const TProfilingResourceRef&) = default;
    ~TProfilingResourceRef() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Ruleset and resource; the index does not count.
    virtual int operator==(const TProfilingResourceRef& other) const;
    // By ruleset id, then resource id.
    virtual int operator<(const TProfilingResourceRef& other) const;

    uint32_t getRulesetId() const { return m_rulesetId; }
    uint32_t getResourceIndex() const { return m_resourceIndex; }
    void setResourceIndex(uint32_t index) { m_resourceIndex = index; }
    uint32_t getResourceId() const { return m_resourceId; }

  private:
    uint32_t m_rulesetId = 0;
    uint32_t m_resourceIndex = 0;
    uint32_t m_resourceId = 0;

    static const QvField<TProfilingResourceRef> s_fields[];
};

class TProfilingRuleset : public TRepositObject {
    QV_DECLARE_SERIAL(TProfilingRuleset)

  public:
    enum : uint32_t { kObjectType = 99 };

    TProfilingRuleset();
    // The i-th given reference becomes a new reference of this ruleset with index i; the given
    // vectors (either may be null) and their entries stay the caller's.
    TProfilingRuleset(uint32_t rulesetId, const QvUString& name, uint32_t subjectId, uint32_t mappingId,
                      const QvUString& lastSaved, uint32_t summaryInt, const QvUString& summaryString,
                      const RWTPtrOrderedVector<TProfilingSourceRef>* sources,
                      const RWTPtrOrderedVector<TProfilingResourceRef>* resources);
    // A copy owns copies of the other's references.
    TProfilingRuleset(const TProfilingRuleset& other);
    TProfilingRuleset& operator=(const TProfilingRuleset& other);
    ~TProfilingRuleset() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getObjectType() const override { return kObjectType; }
    uint32_t getObjectId() const override { return m_rulesetId; }
    QvUString getObjectTypeName() const override { return u"ProfilingRuleset"; }
    QvUString getDispName() const override { return m_rulesetName; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    // Takes the other ruleset's members and copies of its references; this object keeps its own
    // interface wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    // Draws one id of the ruleset sequence when the ruleset has none: 0, or -1 (id left 0).
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    static uint32_t sGetClassVersion() { return 1; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    // ---- added operations, in slot order ----
    using TRepositObject::operator==;
    using TRepositObject::operator<;
    // Ruleset ids.
    virtual int operator==(const TProfilingRuleset& other) const;
    virtual int operator<(const TProfilingRuleset& other) const;
    // Appends a reference with the next index and returns that index.
    virtual uint32_t addSource(TProfilingSourceRef::eProfilingSourceType sourceType, uint32_t sourceId);
    // Removes and deletes the reference at index and renumbers those behind it; an index out of
    // range is reported and changes nothing.
    virtual void deleteSource(uint32_t index);
    virtual uint32_t addResource(uint32_t resourceId);
    virtual void deleteResource(uint32_t index);

    uint32_t getRulesetId() const { return m_rulesetId; }
    void setRulesetId(uint32_t id) { m_rulesetId = id; }
    uint32_t getMappingId() const { return m_mappingId; }
    int32_t getCreateInfo() const { return m_createInfo; }
    const QvUString& getRulesetLastSaved() const { return m_lastSaved; }
    uint32_t getSummaryInt() const { return m_summaryInt; }
    const QvUString& getSummaryString() const { return m_summaryString; }
    // The ruleset's own lists (null only after a failed allocation).
    const RWTPtrOrderedVector<TProfilingSourceRef>* getSources() const { return m_sources; }
    const RWTPtrOrderedVector<TProfilingResourceRef>* getResources() const { return m_resources; }

  private:
    static constexpr size_t kListCapacity = 64;

    uint32_t m_rulesetId = 0;
    QvUString m_rulesetName;
    uint32_t m_subjectId = 0;
    uint32_t m_mappingId = 0;
    int32_t m_createInfo = 0;
    QvUString m_lastSaved;
    RWTPtrOrderedVector<TProfilingSourceRef>* m_sources = nullptr;      // owned, with its entries
    RWTPtrOrderedVector<TProfilingResourceRef>* m_resources = nullptr;  // owned, with its entries
    uint32_t m_summaryInt = 0;
    QvUString m_summaryString;

    void copyRulesetMembers(const TProfilingRuleset& other);
    void destroyLists();

    static const QvFieldOps<TProfilingRuleset> s_sourceListOps;
    static const QvFieldOps<TProfilingRuleset> s_resourceListOps;
    static const QvField<TProfilingRuleset> s_fields[];
};

class TGlobalProfResource : public TRepSecuredObject {
    QV_DECLARE_SERIAL(TGlobalProfResource)

  public:
    enum : uint32_t { kObjectType = 101, kProfileDomain = 1 };

    TGlobalProfResource();
    TGlobalProfResource(uint32_t resourceId, const QvUString& name, uint32_t resourceType,
                        uint32_t resourceSubtype, const QvUString& lastSaved, uint32_t summaryInt,
                        const QvUString& summaryString);
    TGlobalProfResource(const TGlobalProfResource&) = default;
    TGlobalProfResource& operator=(const TGlobalProfResource&) = default;
    ~TGlobalProfResource() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getObjectType() const override { return kObjectType; }
    using TRepSecuredObject::getObjectId;
    uint32_t getObjectId() const override { return m_resourceId; }
    // The resource type.
    uint32_t getObjectSubType() const override { return m_resourceType; }
    // "Profile Domain" for resource type 1, "Global Profile Resource" for any other.
    static QvUString getObjectTypeName(uint32_t resourceType);
    QvUString getObjectTypeName() const override { return getObjectTypeName(m_resourceType); }
    QvUString getDispName() const override { return m_resourceName; }
    void bitwiseCopy(const TRepositObject* source) override;
    // Draws one id of the resource sequence when the resource has none: 0, or -1 (id left 0).
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    static uint32_t sGetClassVersion() { return 1; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    // Hands the entries to the repository for its current user; with a log, writes message 51419
    // (stored) or 51420 (not stored) with the resource's name. Gives the repository's answer.
    [[nodiscard]] int updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) override;

    // ---- added operations ----
    using TRepositObject::operator==;
    using TRepositObject::operator<;
    // Resource ids.
    virtual int operator==(const TGlobalProfResource& other) const;
    virtual int operator<(const TGlobalProfResource& other) const;

    uint32_t getResourceId() const { return m_resourceId; }
    void setResourceId(uint32_t id) { m_resourceId = id; }
    const QvUString& getResourceName() const { return m_resourceName; }
    uint32_t getResourceSubtype() const { return m_resourceSubtype; }
    const QvUString& getResourceLastSaved() const { return m_lastSaved; }
    uint32_t getResourceCreateInfo() const { return m_createInfo; }
    uint32_t getSummaryInt() const { return m_summaryInt; }
    const QvUString& getSummaryString() const { return m_summaryString; }

  private:
    uint32_t m_resourceId = 0;
    QvUString m_resourceName;
    uint32_t m_resourceType = 0;
    uint32_t m_resourceSubtype = 0;
    QvUString m_lastSaved;
    uint32_t m_createInfo = 0;
    uint32_t m_summaryInt = 0;
    QvUString m_summaryString;

    static const QvField<TGlobalProfResource> s_fields[];
};

// List items of server replies that list rulesets or resources.
class TProfileListElmtObject : public TGenericObject {
    QV_DECLARE_SERIAL(TProfileListElmtObject)

  public:
    TProfileListElmtObject() = default;
    TProfileListElmtObject(const TProfileListElmtObject&) = default;
    TProfileListElmtObject& operator=(const TProfileListElmtObject&) = default;
    ~TProfileListElmtObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t m_extraNumber = 0;
    QvUString m_extraText;

  private:
    static const QvField<TProfileListElmtObject> s_fields[];
};

class TProfGlobalResListElmtObject : public TGenericObject {
    QV_DECLARE_SERIAL(TProfGlobalResListElmtObject)

  public:
    TProfGlobalResListElmtObject() = default;
    TProfGlobalResListElmtObject(const TProfGlobalResListElmtObject&) = default;
    TProfGlobalResListElmtObject& operator=(const TProfGlobalResListElmtObject&) = default;
    ~TProfGlobalResListElmtObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t m_extraNumber = 0;
    QvUString m_extraText;

  private:
    static const QvField<TProfGlobalResListElmtObject> s_fields[];
};
