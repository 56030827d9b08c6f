#pragma once
// General objects: the repository-level connection objects that are not relational connections
// (FTP, external loaders, message queues). Each is a name, a type, an owner and group, and a tree
// of typed attributes whose shape the object-type registry gives for its type. They belong to no
// folder, have no versions and no shortcuts.
//
// Also here: TRepMQCnxInstance, a keyed record with an optional payload that the host fills.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

template <class T>
struct QvField;

class TRepObjectAttr;
class TRepUser;
class zostream;

enum eGenObjClassId : unsigned short {
    CLASSID_TRepGeneralObject = 126,
    CLASSID_TRepFTPObject = 127,
    CLASSID_TRepExtLoaderObject = 128,
    CLASSID_TRepMQCnxObject = 129,
    CLASSID_TRepMQCnxInstance = 130,
};

class TRepGeneralObject : public TRepositObject {
    QV_DECLARE_SERIAL(TRepGeneralObject)

  public:
    // Object types of general objects.
    enum : uint32_t {
        kGeneralObject = 35,
        kFTPObject = 36,
        kOracleLoader = 37,
        kInformixLoader = 38,
        kSybaseIQLoader = 39,
        kTeradataLoader = 53,
        kSybaseIQ12Loader = 54,
        kMQConnection = 57,
    };
    // The loader executable attribute of a Teradata external loader.
    static constexpr uint32_t kLoaderExecutableAttr = 12;

    // Type 35, everything else empty, no attribute tree.
    TRepGeneralObject();
    // A copy owns its own attribute tree.
    TRepGeneralObject(const TRepGeneralObject& other);
    TRepGeneralObject& operator=(const TRepGeneralObject& other);
    ~TRepGeneralObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same runtime class, object id, type and subtype.
    int operator==(const TRepositObject& other) const override;
    // Within one runtime class: by type, then subtype, then id. Never less than another class.
    int operator<(const TRepositObject& other) const override;
    // The repository decides; an object that is not secure is always allowed there.
    [[nodiscard]] int checkPermissions(TRepUser* user, uint16_t permission) override;
    uint32_t getObjectType() const override { return m_objectType; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getObjectSubType() const override { return m_objectSubType; }
    void setGroupId(uint32_t id) override { m_groupId = id; }
    void setOwnerId(uint32_t id) override { m_ownerId = id; }
    uint32_t getGroupId() const override { return m_groupId; }
    uint32_t getOwnerId() const override { return m_ownerId; }
    // 1 for FTP objects and the Oracle, Sybase IQ, Teradata and Sybase IQ 12 loaders; the plain
    // general object, the Informix loader and the MQ connection carry no access entries.
    int isSecureObject() const override;
    QvUString getObjectTypeName() const override { return u"object"; }
    QvUString getDispName() const override { return m_name; }
    uint32_t getSubjectId(int) const override { return 0; }
    uint32_t getVersionId(int) const override { return 0; }
    // The locks on this object and on the repository, with the last-saved times: 0, or -1
    // (query left empty) without a repository.
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int flag) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    TRepShortCut* getShortcutObject() const override { return nullptr; }
    static uint32_t sGetClassVersion() { return 1; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    // ---- added operations, in slot order ----
    // The attribute tree becomes a fresh copy of the default tree of the object's type.
    virtual void setAttributes();
    // Sets the value text of node, or of the tree's attribute attrId when node is null: 0, or -1
    // when that attribute does not exist. The last argument is not used.
    [[nodiscard]] virtual int changeAttribute(const QvUChar* value, TRepObjectAttr* node, uint32_t attrId,
                                              TRepObjectAttr* unused);
    // General objects accept every attribute value: always 1.
    [[nodiscard]] virtual int validateAtts(TRepObjectAttr* node, zostream* log, QvUString& error, int a,
                                           int b, int c);

    // 1 when this is a Teradata external loader whose loader executable is the TPump utility.
    int loaderNameContainsTpumpString() const;

    // ---- members the host fills ----
    void setObjectId(uint32_t id) { m_objectId = id; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    void setObjectSubType(uint32_t subType) { m_objectSubType = subType; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getComments() const { return m_comments; }
    void setComments(const QvUString& comments) { m_comments = comments; }
    uint32_t getAuxValue1() const { return m_auxValue1; }
    uint32_t getAuxValue2() const { return m_auxValue2; }
    void setAuxValues(uint32_t value1, uint32_t value2) {
        m_auxValue1 = value1;
        m_auxValue2 = value2;
    }
    // The object's own tree, null when it has none.
    TRepObjectAttr* getAttributes() const { return m_attributes; }
    // The object takes tree over and deletes the one it held.
    void setAttributeTree(TRepObjectAttr* tree);

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    // No conversion steps exist.
    static const TObjConvert* const s_pObjConvArray;

    uint32_t m_auxValue1 = 0;
    uint32_t m_auxValue2 = 0;
    uint32_t m_objectId = 0;
    uint32_t m_objectType = kGeneralObject;
    QvUString m_name;
    QvUString m_comments;
    uint32_t m_ownerId = 0;
    uint32_t m_groupId = 0;
    uint32_t m_objectSubType = 0;
    TRepObjectAttr* m_attributes = nullptr;  // owned

    void copyGeneralMembers(const TRepGeneralObject& other);

    static const QvField<TRepGeneralObject> s_fields[];
};

// The three kinds below add no data: each writes an empty group of its own after the general
// object's, which a reader skips whole.
class TRepFTPObject : public TRepGeneralObject {
    QV_DECLARE_SERIAL(TRepFTPObject)

  public:
    TRepFTPObject() = default;
    TRepFTPObject(const TRepFTPObject&) = default;
    TRepFTPObject& operator=(const TRepFTPObject&) = default;
    ~TRepFTPObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
};

class TRepExtLoaderObject : public TRepGeneralObject {
    QV_DECLARE_SERIAL(TRepExtLoaderObject)

  public:
    TRepExtLoaderObject() = default;
    TRepExtLoaderObject(const TRepExtLoaderObject&) = default;
    TRepExtLoaderObject& operator=(const TRepExtLoaderObject&) = default;
    ~TRepExtLoaderObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
};

class TRepMQCnxObject : public TRepGeneralObject {
    QV_DECLARE_SERIAL(TRepMQCnxObject)

  public:
    // Type 57.
    TRepMQCnxObject();
    TRepMQCnxObject(const TRepMQCnxObject&) = default;
    TRepMQCnxObject& operator=(const TRepMQCnxObject&) = default;
    ~TRepMQCnxObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
};

// A record of four keys and an optional payload of any serialisable class. The keys' meaning is
// the host's; the library stores, compares and archives them.
class TRepMQCnxInstance : public TObject {
    QV_DECLARE_SERIAL(TRepMQCnxInstance)

  public:
    TRepMQCnxInstance() = default;
    // A copy owns its own payload, made through the archive so that any class copies whole.
    TRepMQCnxInstance(const TRepMQCnxInstance& other);
    TRepMQCnxInstance& operator=(const TRepMQCnxInstance& other);
    ~TRepMQCnxInstance() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The four keys; the payload does not count.
    int operator==(const TRepMQCnxInstance& other) const;

    uint32_t getKey1() const { return m_key1; }
    uint32_t getKey2() const { return m_key2; }
    uint32_t getKey3() const { return m_key3; }
    uint32_t getKey4() const { return m_key4; }
    void setKeys(uint32_t key1, uint32_t key2, uint32_t key3, uint32_t key4);
    // The instance's own payload, null when it has none.
    TObject* getPayload() const { return m_payload; }
    // The instance takes payload over and deletes the one it held.
    void setPayload(TObject* payload);

  private:
    uint32_t m_key1 = 0;
    uint32_t m_key2 = 0;
    uint32_t m_key3 = 0;
    uint32_t m_key4 = 0;
    TObject* m_payload = nullptr;  // owned

    static const QvField<TRepMQCnxInstance> s_fields[];
};
