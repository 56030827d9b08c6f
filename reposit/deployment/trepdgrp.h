#pragma once
// Deployment groups: a named, secured collection of object versions that deployment copies to
// another repository as a whole, the group as deployed into a target, a group's reference to one
// object version, and the records of deployment runs. The library names, checks, copies and
// archives them; storing, fetching and deploying are the host's.

#include <cstdint>

#include "reposit/object/tsecobj.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/serial/qvfields.h"

class TRepDeploymentGroup : public TRepSecuredObject {
    QV_DECLARE_SERIAL(TRepDeploymentGroup)

  public:
    enum : uint32_t { kObjectType = 94 };

    TRepDeploymentGroup();
    TRepDeploymentGroup(const TRepDeploymentGroup&) = default;
    TRepDeploymentGroup& operator=(const TRepDeploymentGroup&) = default;
    ~TRepDeploymentGroup() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    uint32_t getObjectType() const override { return kObjectType; }
    QvUString getObjectTypeName() const override;
    // The text the host runs to read the stored last-saved time; the user id plays no part.
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    void bitwiseCopy(const TRepositObject* source) override;
    // Draws one id of DGROUPSEQ for a group that has none: through the cache manager when given,
    // else the repository. -1 (the id left 0) when none could be drawn.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    uint32_t getClassVersion() const override { return sGetClassVersion(); }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    static uint32_t sGetClassVersion() { return 1; }

    [[nodiscard]] int updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) override;
    // The stored group's id, 0 when none has the name or the lookup failed (which the duplicate
    // check then reports as a failure, not as a free name).
    using TRepSecuredObject::getObjectId;
    uint32_t getObjectId(const QvUString& name, TCacheManager* cacheManager) override;
    int checkReservedWord(const QvUString& name) override;

    virtual int operator==(const TRepDeploymentGroup& other) const {
        return getObjectId() == other.getObjectId();
    }
    virtual int operator<(const TRepDeploymentGroup& other) const {
        return getObjectId() < other.getObjectId();
    }
    virtual int canChangeObjectName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager);
    virtual int checkObjectName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager);
    // reason takes the first general rule the name breaks; the object's error is left alone.
    int checkGeneralName(const QvUString& name, QvUString& reason) const;

    uint32_t getGroupType() const { return m_groupType; }
    void setGroupType(uint32_t type) { m_groupType = type; }
    uint32_t getQueryId() const { return m_queryId; }
    void setQueryId(uint32_t id) { m_queryId = id; }
    const QvUString& getGroupText1() const { return m_groupText1; }
    void setGroupText1(const QvUString& text) { m_groupText1 = text; }
    const QvUString& getGroupText2() const { return m_groupText2; }
    void setGroupText2(const QvUString& text) { m_groupText2 = text; }

  private:
    uint32_t m_groupType = 0;
    uint32_t m_queryId = 0;
    QvUString m_groupText1;
    QvUString m_groupText2;
    int m_lookupFailed = 0;  // the last by-name lookup could not be answered

    static const QvField<TRepDeploymentGroup> s_fields[];
};

// A group as it was deployed into a target repository.
class TRepDeployedDepGroup : public TRepDeploymentGroup {
    QV_DECLARE_SERIAL(TRepDeployedDepGroup)

  public:
    enum : uint32_t { kObjectType = 96 };

    TRepDeployedDepGroup() = default;
    TRepDeployedDepGroup(const TRepDeployedDepGroup&) = default;
    TRepDeployedDepGroup& operator=(const TRepDeployedDepGroup&) = default;
    ~TRepDeployedDepGroup() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    uint32_t getObjectType() const override { return kObjectType; }
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t getDeployedValue() const { return m_deployedValue; }
    void setDeployedValue(uint32_t value) { m_deployedValue = value; }
    const QvUString& getDeployedText1() const { return m_deployedText1; }
    void setDeployedText1(const QvUString& text) { m_deployedText1 = text; }
    const QvUString& getDeployedText2() const { return m_deployedText2; }
    void setDeployedText2(const QvUString& text) { m_deployedText2 = text; }

  private:
    uint32_t m_deployedValue = 0;
    QvUString m_deployedText1;
    QvUString m_deployedText2;

    static const QvField<TRepDeployedDepGroup> s_fields[];
};

// A group's reference to one object version.
class TRepDeploymentGroupRef : public TRepVersionProps {
    QV_DECLARE_SERIAL(TRepDeploymentGroupRef)

  public:
    TRepDeploymentGroupRef() = default;
    TRepDeploymentGroupRef(const TRepDeploymentGroupRef& other) = default;
    ~TRepDeploymentGroupRef() override = default;
    TRepDeploymentGroupRef& operator=(const TRepDeploymentGroupRef& other);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    using TRepVersionProps::operator<;
    // By group, then object type, object id, folder and version.
    virtual int operator<(const TRepDeploymentGroupRef& other) const;

    uint32_t getDepGroupId() const { return m_depGroupId; }
    void setDepGroupId(uint32_t id) { m_depGroupId = id; }

  private:
    uint32_t m_depGroupId = 0;

    static const QvField<TRepDeploymentGroupRef> s_fields[];
};

// One deployment run of a group. The library only carries its values; the host gives them meaning.
class TRepDepGroupHistory : public TObject {
    QV_DECLARE_SERIAL(TRepDepGroupHistory)

  public:
    TRepDepGroupHistory() = default;
    TRepDepGroupHistory(const TRepDepGroupHistory&) = default;
    TRepDepGroupHistory& operator=(const TRepDepGroupHistory&) = default;
    ~TRepDepGroupHistory() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Two records of one run (the same key) are equal.
    virtual int operator==(const TRepDepGroupHistory& other) const { return m_key == other.m_key; }

    // Values in declaration order: numbers 1, 3 (the key), 4, 9, 10, 11 and texts 2, 5-8, 12
    // carry their archive tags in their names.
    uint32_t m_value1 = 0;
    uint32_t m_key = 0;
    uint32_t m_value4 = 0;
    QvUString m_text2;
    QvUString m_text10;
    QvUString m_text5;
    QvUString m_text6;
    QvUString m_text7;
    uint32_t m_value8 = 0;
    uint32_t m_value9 = 0;
    uint32_t m_value11 = 0;
    QvUString m_text12;

  private:
    static const QvField<TRepDepGroupHistory> s_fields[];
};

// One object of a deployment run.
class TRepDepGroupHistDetail : public TObject {
    QV_DECLARE_SERIAL(TRepDepGroupHistDetail)

  public:
    TRepDepGroupHistDetail() = default;
    TRepDepGroupHistDetail(const TRepDepGroupHistDetail&) = default;
    TRepDepGroupHistDetail& operator=(const TRepDepGroupHistDetail&) = default;
    ~TRepDepGroupHistDetail() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Records of a run have no key of their own: only a record is equal to itself.
    virtual int operator==(const TRepDepGroupHistDetail& other) const { return this == &other; }

    // Members in declaration order, named by their archive tags.
    uint32_t m_value1 = 0;
    uint32_t m_value2 = 0;
    QvUString m_text3;
    uint32_t m_value4 = 0;
    uint32_t m_value5 = 0;
    uint32_t m_value6 = 0;
    QvUString m_text7;
    QvUString m_text8;
    int32_t m_signed9 = 0;

  private:
    static const QvField<TRepDepGroupHistDetail> s_fields[];
};
