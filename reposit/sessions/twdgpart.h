#pragma once
// Partitions of a session transformation instance, the key ranges a key-range partition reads,
// and the partition-type codes an instance may take.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/qvfields.h"

class TRepObjectAttr;
class TRepSource;
class TSessWidgetInstance;
class TTableField;
class zostream;

// One partition type an instance may take; m_bDefault marks the one offered first.
class TPartitionType {
  public:
    enum : uint32_t {
        kNone = 0,
        kPassThrough = 1,
        kHashAutoKeys = 2,
        kRoundRobin = 3,
        kKeyRange = 4,
        kHashUserKeys = 5,
        kDatabase = 6,
    };
    TPartitionType() = default;
    TPartitionType(uint32_t type, int isDefault) : m_type(type), m_bDefault(isDefault) {}
    // Lists of valid types are searched by code alone.
    bool operator==(const TPartitionType& o) const { return m_type == o.m_type; }
    // The catalogue's display name of a code; an unknown code is reported and gives "".
    static QvUString getDisplayName(uint32_t type);

    uint32_t m_type = 0;
    int m_bDefault = 0;
};

// A range of key values one partition reads.
class TPartitionKeyRange : public TRepositObject {
    QV_DECLARE_SERIAL(TPartitionKeyRange)

  public:
    TPartitionKeyRange() = default;
    // name is the port the range is on.
    explicit TPartitionKeyRange(const QvUString& name, uint32_t groupId = 0)
        : m_keyName(name), m_groupId(groupId) {}
    // Owns nothing: the port and source pointers are borrowed.
    TPartitionKeyRange(const TPartitionKeyRange&) = default;
    TPartitionKeyRange& operator=(const TPartitionKeyRange&) = default;
    ~TPartitionKeyRange() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same port (exact name) of the same source instance.
    bool operator==(const TPartitionKeyRange& o) const {
        return m_keyName == o.m_keyName && m_srcInstanceId == o.m_srcInstanceId;
    }
    bool operator<(const TPartitionKeyRange& o) const { return m_keyIndex < o.m_keyIndex; }

    QvUString getDispName() const override { return m_keyName; }
    const QvUString& getName() const { return m_keyName; }
    // Key names equal ignoring case, start and end values exactly.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    void bitwiseCopy(const TRepositObject* source) override;
    // KEYRANGE under parent, whose context parent object is the partition: 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads KEYRANGE for the partition that is the context's current object: 1, or 0 refused.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // A row named after the key with the start and end values: 0.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int flag) override;

    QvUString m_keyName;
    QvUString m_startRange;
    QvUString m_endRange;
    uint32_t m_srcInstanceId = 0;
    uint32_t m_keyIndex = 0;
    uint32_t m_groupId = 0;
    TTableField* m_pKeyField = nullptr;  // not owned
    QvUString m_srcInstanceName;         // as read from a document, until resolved

  private:
    static const QvField<TPartitionKeyRange> s_fields[];
};

// One partition of a session transformation instance.
class TWidgetPartition : public TRepositObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TWidgetPartition)

  public:
    TWidgetPartition() = default;
    TWidgetPartition(uint32_t partitionId, const QvUString& name)
        : m_partitionId(partitionId), m_partitionName(name) {}
    // Owns its key ranges and tree: no public member-wise copy.
    TWidgetPartition(const TWidgetPartition&) = delete;
    TWidgetPartition& operator=(const TWidgetPartition&) = delete;
    ~TWidgetPartition() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    QvUString getObjectTypeName() const override { return QvUString(u"Partition"); }
    QvUString getDispName() const override { return m_partitionName; }
    QvUString getObjectName() const { return m_partitionName; }
    // Messages of the key-range checks (log form, error-text form).
    enum : int {
        MSG_HEADER = 51306,
        MSG_NO_KEY_PORT = 32534,
        MSG_NO_KEY_PORT_TEXT = 32535,
        MSG_BAD_KEY_PORT = 32536,
        MSG_BAD_KEY_PORT_TEXT = 32537,
        MSG_NO_RANGE_VALUES = 32542,
        MSG_NO_RANGE_VALUES_TEXT = 32543,
        MSG_NO_KEY_RANGE = 32550,
        MSG_NO_KEY_RANGE_TEXT = 32551,
        MSG_NO_GROUP_KEY_RANGE = 32705,
        MSG_NO_GROUP_KEY_RANGE_TEXT = 32706,
        MSG_GROUP_NOT_KEY_RANGE = 32707,
        MSG_GROUP_NOT_KEY_RANGE_TEXT = 32708,
        MSG_NO_GROUP_RANGE_VALUES = 61003,
        MSG_NO_GROUP_RANGE_VALUES_TEXT = 61004,
    };

    // ---- the attribute interface: the partition's own tree, whatever partition is asked ----
    TRepObjectAttr* getAttributeRoot(uint32_t) override { return m_attributeRoot; }
    uint32_t getNumberOfPartitions() override { return 0; }
    // The owner's check of this partition's tree with scope 1 (attr, scope and extra are not
    // used): 1 valid or without an owner, else 0.
    [[nodiscard]] int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                   const QvUChar* prefix, uint32_t scope, const QvUChar* extra) override;
    // Handed to the owner after the tree's valid flags are cleared; 0 without an owner.
    [[nodiscard]] int changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t attributeId,
                                      TRepObjectAttr* root) override;
    // A copy of the owner's tree whose per-partition nodes carry this partition's id.
    void setAttributes() override;
    QvUString getObjectName() override { return m_partitionName; }
    const QvUString& getPartitionNameText() const { return m_partitionName; }
    void setPartitionName(const QvUString& name) { m_partitionName = name; }
    TRepositObject* getRepositObject() override { return this; }
    // As a value set through the owning instance.
    void attributeSet(TRepObjectAttr* node, uint32_t partitionId) override;
    // 1 without an owner or when the owner marks the tree's applicable attributes, else 0.
    int validateAttsWithoutMapping(TRepObjectAttr* attr);
    // The key-range checks: 0 valid, 1 not.
    virtual int validateObj(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* prefix,
                            int flag);
    int validateKeyRanges(zostream* log, QvUString* error, const QvUChar* prefix);

    // ---- XML ----
    // PARTITION with its KEYRANGE children under parent: 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads PARTITION: 1, or 0 refused.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Takes a KEYRANGE child: the key range (now the partition's), or null when refused.
    TRepositObject* handleElement(TImportContext* context) override;
    // Resolves a qualifier's key ranges to the sources they name.
    void onPostCreate(int phase, TImportContext* context) override;

    // ---- copy and comparison ----
    // Fills a fresh partition from source: its own copies of the tree and key ranges. 1, or 0.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes source's values into its own tree and new copies of source's key ranges. 1, or 0.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // A row named after the partition: its description and its key ranges. 0.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int flag) override;
    using IRepositAttrObject::getPartitionId;
    uint32_t getPartitionId() const { return m_partitionId; }
    void setPartitionId(uint32_t id) { m_partitionId = id; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    // Names the partition by the catalogue prefix and its place among the owner's partitions,
    // or its id when it has no owner or is not among them.
    void makeName();

    // Identical key ranges by position and identical attribute trees.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    static int arePartitionKeyRangesIdentical(const RWTPtrOrderedVector<TPartitionKeyRange>& ranges,
                                              const RWTPtrOrderedVector<TPartitionKeyRange>& otherRanges);
    // Takes every member of source but the owned ones, which it copies, so the two never share.
    void bitwiseCopy(const TRepositObject* source) override;

    // The partition's own attribute tree, or null.
    TRepObjectAttr* getAttributeRoot() const { return m_attributeRoot; }
    // Takes root, freeing the tree held before.
    void setAttributeRoot(TRepObjectAttr* root);
    // The key ranges, owned by the partition, kept in key-index order.
    RWTPtrOrderedVector<TPartitionKeyRange>& getKeyRangeList() { return m_keyRanges; }
    const RWTPtrOrderedVector<TPartitionKeyRange>& getKeyRangeList() const { return m_keyRanges; }
    // Takes range and places it by its key index.
    void insertKeyRange(TPartitionKeyRange* range);
    // Deletes the key ranges of the group, or all of them for 0.
    void deleteKeyRanges(uint32_t groupId);
    // Appends the partition's key ranges (still the partition's), each resolved to its port on
    // the source definition it names; bit 1 of flags marks a port that is missing.
    void getSourceKeyRange(RWTValOrderedVector<TPartitionKeyRange*>& out, uint32_t& flags);
    // The same on the owner's target definition; empty for any other kind of instance.
    void getTargetKeyRange(RWTValOrderedVector<TPartitionKeyRange*>& out, uint32_t& flags);

    // Borrowed: the instance owns the partition.
    TSessWidgetInstance* getOwner() const { return m_pSessWidgInst; }
    void setOwner(TSessWidgetInstance* owner) { m_pSessWidgInst = owner; }

  private:
    static const QvField<TWidgetPartition> s_fields[];
    // The source definition of the owner's session instance with the id; null when none.
    TRepSource* getSource(uint32_t srcInstanceId) const;
    // Takes every member of o but the owned parts and the owner.
    void assignPlainMembers(const TWidgetPartition& o);

    uint32_t m_partitionId = 0;
    QvUString m_partitionName;
    QvUString m_description;
    uint32_t m_reserved4 = 0;  // carried only
    RWTPtrOrderedVector<TPartitionKeyRange> m_keyRanges{4};
    TRepObjectAttr* m_attributeRoot = nullptr;       // owned
    TSessWidgetInstance* m_pSessWidgInst = nullptr;  // not owned
};
