#pragma once
// Attribute trees of configurable objects. A TRepObjectAttr node is at once the definition of one
// attribute (id, name, kind, data type, scope, flags, limits, allowed values) and its current
// value, kept as text. A node owns its next sibling, its first child and its list of plug-in
// allowed values; deleting the root deletes the whole tree.
//
// Also here: TRepMultivaluedAttr (one allowed value of a plug-in attribute), the catalogue of
// allowed values of built-in enumerated attributes, and the value records TAttrValue and
// TSessFlowAttrValue.

#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlelement.h"

template <class T>
struct QvField;

class TRepObjectAttr;
class zostream;

// One allowed value of a built-in enumerated attribute.
struct TAttributeValues {
    uint32_t objectType;
    uint32_t attrId;
    int32_t value;
    const char* displayText;
};

// Attribute kinds (the node's attribute type).
enum eRepAttrKind : int32_t {
    REP_ATTR_CONNECTION = 0,
    REP_ATTR_EXPRESSION = 2,
    REP_ATTR_SQL = 3,
    REP_ATTR_PROPERTY = 4,
    REP_ATTR_BOOLEAN = 5,
    REP_ATTR_MULTIVALUED = 6,
    REP_ATTR_PASSWORD = 7,
    REP_ATTR_CUSTOM = 8,
    REP_ATTR_FILENAME = 9,
    REP_ATTR_DATETIME_FORMAT = 12,
    REP_ATTR_CACHE_SIZE = 14,
    REP_ATTR_XML_ROOT = 15,
};

// Data types of a node.
enum eRepAttrDataType : int32_t { REP_ATTR_DT_NUMBER = 1, REP_ATTR_DT_TEXT = 2, REP_ATTR_DT_NUMBER64 = 4 };

// Scope bits.
enum : int32_t {
    REP_SCOPE_DEFINITION = 1,
    REP_SCOPE_INSTANCE = 2,
    REP_SCOPE_SESSION = 4,
    REP_SCOPE_PARTITION = 16,
};

// One allowed value that a plug-in declares for an attribute: its text and its place in the list.
class TRepMultivaluedAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TRepMultivaluedAttr)

  public:
    TRepMultivaluedAttr() = default;
    TRepMultivaluedAttr(const QvUString& value, uint32_t index) : m_value(value), m_index(index) {}
    TRepMultivaluedAttr(const TRepMultivaluedAttr&) = default;
    TRepMultivaluedAttr& operator=(const TRepMultivaluedAttr&) = default;
    ~TRepMultivaluedAttr() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same index / smaller index; the texts do not count.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    // Writes "MULTIVALUEATTRIBUTE" with the value as "NAME"; the index is implied by the order.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;

    // A new entry made through the class registry, equal to this one; owned by the caller.
    TRepMultivaluedAttr* copy() const;

    // Reads a "MULTIVALUEATTRIBUTE" element of a plug-in document: takes the repository and the
    // value ("NAME"). Under an attribute that already lists the same value (ignoring case) the
    // entry is rejected: error is set to 1, the rejection goes to log when there is one, and the
    // result is 0. Otherwise 1; numbering and appending are the parent attribute's business.
    // The plug-in import context hands its parts to this reader.
    [[nodiscard]] int readPluginElement(TRepositoryBase* repository, const TXMLAttributeList* attributes,
                                        TRepositObject* parent, zostream* log, int& error);
    // The same through the plug-in import context: 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;

    QvUString getValue() const { return m_value; }
    void setValue(const QvUString& value) { m_value = value; }
    uint32_t getIndex() const { return m_index; }
    void setIndex(uint32_t index) { m_index = index; }

  private:
    static const QvField<TRepMultivaluedAttr> s_fields[];
    QvUString m_value;
    uint32_t m_index = 0;
};

using TRepMultiValueList = RWTPtrOrderedVector<TRepMultivaluedAttr>;

class TRepObjectAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TRepObjectAttr)

  public:
    // Flag bits.
    enum : int32_t {
        FL_MAPPING_VAR = 0x1,
        FL_SESSION_VAR = 0x2,
        FL_SERVER_VAR = 0x4,
        FL_EXTENSION = 0x8,
        FL_VAR_PREFIX = 0x100,
        FL_VAR_FULL_NAME = 0x200,
        FL_NO_COMPARE = 0x1000,
        FL_MIN_VALIDATION = 0x2000,
        FL_MAX_VALIDATION = 0x4000,
        FL_REQUIRED = 0x8000,
        FL_APPLICABLE = 0x10000,
        FL_CONNECT_STRING = 0x20000,
        FL_HIDDEN_BY_DEFAULT = 0x40000,
    };
    // Value kinds of the checked setters and getters.
    enum : int { VK_NUMBER = 1, VK_TEXT = 2 };

    // Allowed values of the built-in enumerated attributes; ends with a row whose objectType is 0.
    static const TAttributeValues s_attributeValues[];

    TRepObjectAttr();
    // Copies deeply: the copy owns its own sibling chain, children and allowed-value list.
    TRepObjectAttr(const TRepObjectAttr& other);
    TRepObjectAttr& operator=(const TRepObjectAttr& other);
    ~TRepObjectAttr() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same attribute id, object type and subtype.
    int operator==(const TRepositObject& other) const override;
    // Smaller attribute id within the same object type and subtype.
    int operator<(const TRepositObject& other) const override;
    // Equal value texts (case-sensitive): identical is set to 1 and the result is 1, else 0.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    // Writes a "TABLEATTRIBUTE" element.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // The same under the given element name.
    [[nodiscard]] virtual int exportXMLNode(TXMLNode* parent, const QvUString& elementName,
                                            TXMLNode* newNode);
    // Reads such an element: "NAME" and "VALUE" are taken as they stand (a password stays in its
    // encoded form); turning a display text into a stored value is the importing owner's job.
    // Always 1.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Display text of the current value of an enumerated attribute: 0, or -1 when the kind is not
    // enumerated or the value has no allowed entry.
    [[nodiscard]] virtual int getMultivalAttr(QvUString& text);

    // ---- plug-in definition elements ----
    // Writes "ATTRIBUTE" with its allowed values and categories: 0, or -1.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads and checks "ATTRIBUTE": 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Takes "ATTRIBUTECATEGORY" and "MULTIVALUEATTRIBUTE" children.
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    // The checks once the allowed values are read; a multi-valued default becomes its index.
    void pluginOnPostCreate(TPluginImportContext* context) override;
    // "GROUPID": n in 1 to 16 gives the bit 1 << (n - 1). 1 with bit set, or 0.
    [[nodiscard]] static int setGroupIdInfo(const QvUString& text, uint32_t& bit);
    // "GROUPPOLICY": its policy bits; 0 for any other text.
    static uint32_t setGroupPolicyInfo(const QvUString& text);

    void reset();

    // ---- definition ----
    int32_t getObjectTypeOfAttr() const { return m_body->objectType; }
    uint32_t getObjectType() const override { return static_cast<uint32_t>(m_body->objectType); }
    uint32_t getObjectSubType() const override { return m_body->objectSubType; }
    uint32_t getAttrId() const { return m_body->attrId; }
    uint32_t getSiblingId() const { return m_body->siblingId; }
    uint32_t getChildId() const { return m_body->childId; }
    int32_t getAttrType() const { return m_body->attrType; }
    int32_t getAttrDataType() const { return m_body->dataType; }
    int32_t getAttrScope() const { return m_body->scope; }
    int32_t getOverrideScope() const { return m_overrideScope; }
    int32_t isValid() const { return m_valid; }
    int32_t isUsed() const { return m_used; }
    uint32_t getCategoryInfo() const { return m_body->categories; }
    int32_t getFlags() const { return m_flags; }
    uint32_t getVersion() const { return m_body->version; }
    int32_t getMinValue() const { return m_body->minValue; }
    int32_t getMaxValue() const { return m_body->maxValue; }
    // The maximum of the 64-bit range checks; not archived.
    int64_t getMaxValue64() const { return m_body->maxValue64; }
    uint32_t getAttrGroupId() const { return m_body->groupId; }
    uint32_t getRefLevel() const { return m_body->refLevel; }
    int32_t getAux() const { return m_body->aux; }
    uint32_t getGroupInfo() const { return m_body->groupInfo; }
    int32_t getCheckState(int i) const { return i >= 0 && i < 5 ? m_checkStates[i] : 0; }
    QvUString getAttrName() const { return m_body->name; }
    QvUString getAttrValue() const { return m_body->value; }
    QvUString getPrevValue() const { return m_body->prevValue; }
    QvUString getComments() const { return m_body->comments; }
    QvUString getVarPrefix() const { return m_body->varPrefix; }
    TRepObjectAttr* getNext() const { return m_next; }
    TRepObjectAttr* getChild() const { return m_child; }
    // The node's own list of plug-in allowed values, null when it has none.
    TRepMultiValueList* getMultiValues() const { return m_multiValues; }

    // The flag readers give the masked bit.
    int32_t isMappingVarAllowed() const { return m_flags & FL_MAPPING_VAR; }
    int32_t isSessionVarAllowed() const { return m_flags & FL_SESSION_VAR; }
    int32_t isServerVarAllowed() const { return m_flags & FL_SERVER_VAR; }
    int32_t isExtensionAttribute() const { return m_flags & FL_EXTENSION; }
    int32_t isVarPrefix() const { return m_flags & FL_VAR_PREFIX; }
    int32_t isVarFullName() const { return m_flags & FL_VAR_FULL_NAME; }
    int32_t isMinValidationRequired() const { return m_flags & FL_MIN_VALIDATION; }
    int32_t isMaxValidationRequired() const { return m_flags & FL_MAX_VALIDATION; }
    int32_t isRequired() const { return m_flags & FL_REQUIRED; }
    int32_t isApplicable() const { return m_flags & FL_APPLICABLE; }
    int32_t isConnectStringAttribute() const { return m_flags & FL_CONNECT_STRING; }
    int32_t isHiddenByDefault() const { return m_flags & FL_HIDDEN_BY_DEFAULT; }
    // The partition the node's value belongs to (0: none), and the mark the owner's validation
    // sets on attributes it does not show. Neither is archived.
    uint32_t getPartitionId() const { return m_partitionId; }
    void setPartitionId(uint32_t id) { m_partitionId = id; }
    int32_t isHidden() const { return m_hidden; }
    void setHidden(int32_t hidden) { m_hidden = hidden; }

    // Setters for whoever fills definitions (the host's fetch, plug-in readers, owners).
    void setObjectType(int32_t type) { put(&Body::objectType, type); }
    void setObjectSubType(uint32_t subType) { put(&Body::objectSubType, subType); }
    void setAttrId(uint32_t id) { put(&Body::attrId, id); }
    void setSiblingId(uint32_t id) { put(&Body::siblingId, id); }
    void setChildId(uint32_t id) { put(&Body::childId, id); }
    void setAttrType(int32_t kind) { put(&Body::attrType, kind); }
    void setAttrDataType(int32_t dataType) { put(&Body::dataType, dataType); }
    void setAttrName(const QvUString& name) { put(&Body::name, name); }
    void setValue(const QvUString& value) { put(&Body::value, value); }
    // The reference value: what the value was before the last checked change.
    void setPrevValue(const QvUString& value) { put(&Body::prevValue, value); }
    void setComments(const QvUString& comments) { put(&Body::comments, comments); }
    void setAttrScope(int32_t scope) { put(&Body::scope, scope); }
    void setOverrideScope(int32_t scope) { m_overrideScope = scope; }
    // Carries another node's status bits over whole, as a replace of a tree of the same shape does.
    void setStatusWord(uint32_t status) { m_status = status; }
    void setFlags(int32_t flags) { m_flags = flags; }
    void setVarPrefix(const QvUString& prefix) { put(&Body::varPrefix, prefix); }
    void setVersion(uint32_t version) { put(&Body::version, version); }
    void setCategoryInfo(uint32_t categories) { put(&Body::categories, categories); }
    void setMinValue(int32_t v) { put(&Body::minValue, v); }
    void setMaxValue(int32_t v) { put(&Body::maxValue, v); }
    void setMaxValue64(int64_t v) { put(&Body::maxValue64, v); }
    void setAttrGroupId(uint32_t id) { put(&Body::groupId, id); }
    void setRefLevel(uint32_t level) { put(&Body::refLevel, level); }
    void setAux(int32_t aux) { put(&Body::aux, aux); }
    void setGroupInfo(uint32_t info) { put(&Body::groupInfo, info); }
    void setValid(int32_t valid) { m_valid = valid; }
    void setUsed(int32_t used) { m_used = used; }
    void setCheckState(int i, int32_t state) {
        if (i >= 0 && i < 5) m_checkStates[i] = state;
    }
    // Replace the pointer without deleting what it pointed to; the node owns the new one.
    void setNext(TRepObjectAttr* next) { m_next = next; }
    void setChild(TRepObjectAttr* child) { m_child = child; }
    // Appends a plug-in allowed value (owned by the node), numbering it by its place in the list.
    void addMultiValue(TRepMultivaluedAttr* entry);
    // Replaces the list of allowed values (may be null), deleting the old one with its entries;
    // the node owns the new one. The entries keep their own indexes.
    void setMultiValues(TRepMultiValueList* list);

    // ---- tree operations ----
    // Searches this node's tree (pre-order) within this node's object type and subtype.
    TRepObjectAttr* find(uint32_t id, int usedOnly = 0);
    TRepObjectAttr* find(const QvUString& name, int usedOnly = 0);
    // The same for readers of a tree they may not write (one shared by several owners).
    const TRepObjectAttr* find(uint32_t id, int usedOnly = 0) const;
    const TRepObjectAttr* find(const QvUString& name, int usedOnly = 0) const;
    // Collects the nodes whose categories share a bit with mask (mask 0: nodes without category).
    // list is created (owned by the caller) when null, else emptied first.
    void find(uint32_t categoryMask, RWTPtrOrderedVector<TRepObjectAttr>*& list, int usedOnly);
    // All nodes in pre-order: a node, its child chain, then its next sibling. The caller owns the
    // vector, not the nodes.
    RWTPtrOrderedVector<TRepObjectAttr>* flattenTree();
    // The same for a reader of a tree it may not write.
    std::vector<const TRepObjectAttr*> flattenTree() const;
    // Deep copy of this node with its following siblings and all their sub-trees; caller owns it.
    TRepObjectAttr* copy() const;
    // The search behind find: 1 with result set, or 0.
    int traverse(uint32_t id, int32_t objectType, uint32_t subType, const QvUString& name,
                 TRepObjectAttr* start, TRepObjectAttr*& result, int usedOnly);
    static void changeAttrStatus(TRepObjectAttr* node);
    void clearStatusFlags();
    void clearValidFlags();
    void clearUsedFlag();
    void updateTreeWithOverrideScope(int32_t level);
    // 1 when both trees hold the same value texts (case-sensitive), node by node.
    [[nodiscard]] static int areAttributesIdentical(TRepObjectAttr* a, TRepObjectAttr* b);
    // 1 when both trees are alike in everything a copy carries (shape, definitions, values,
    // allowed values, status and every mark), so that either can stand for the other.
    [[nodiscard]] static int areTreesAlike(const TRepObjectAttr* a, const TRepObjectAttr* b);

    // ---- values ----
    // Unchecked: replace the value text of the node found (used or not); nothing when none.
    void setAttrValue(const QvUString& name, const QvUString& text);
    void setAttrValue(uint32_t id, const QvUString& text);
    // 1 with node set, or 0 with the message in error.
    int canFindAttribute(uint32_t id, const QvUString& name, int byName, TRepObjectAttr*& node,
                         QvUString& error);
    // Checked setting: valueKind 2 the display form, else the stored form. 0 with the node marked
    // modified, or -1 with error set and the value unchanged. The node cannot tell its owner:
    // IRepositAttrObject::iSetAttrValue also marks the owner, so that a save writes the value.
    [[nodiscard]] int iSetAttribute(int valueKind, int byName, const QvUString& text, QvUString& error);
    // Checked reading, the reverse of iSetAttribute; passwords come back deciphered.
    [[nodiscard]] int iGetAttribute(int valueKind, int byName, QvUString& text, QvUString& error);
    // Sets the value whose display text is text (ignoring case): 0; 1 when none has it.
    int setMultiValueAttribute(const QvUString& text, QvUString* display = nullptr);
    // Whether the node takes part in a validation pass of the given level: 1 or 0.
    int doValidate(int level) const;
    // 1, or 0 with the message in error.
    int doesDataTypeMatch(int valueKind, int byName, QvUString& error) const;

    // ---- the catalogue of allowed values ----
    // Appends the rows of this node's type and id (restricted to the indexes of its plug-in list
    // when it has one); the rows are static.
    void getAllowedValues(RWTValOrderedVector<const TAttributeValues*>& out) const;
    // The display text of value for this node's type and id; empty when there is none.
    QvUString getValueString(int32_t value) const;

  private:
    friend class TAttrTreeRef;
    static const QvField<TRepObjectAttr> s_fields[];
    // Agrees for trees alike; 0 for a tree that must not be shared (a node with a wrapper or a
    // watcher of its own).
    static uint64_t shareKey(const TRepObjectAttr* tree);
    void copyFields(const TRepObjectAttr& other);
    void destroyOwned();
    // A new node equal to source with no links; null when allocation fails.
    static TRepObjectAttr* copyNode(const TRepObjectAttr& source);
    // Copies source's sibling chain and sub-trees below target.
    static void copyLinks(const TRepObjectAttr& source, TRepObjectAttr& target);
    [[nodiscard]] int exportAttribute(TXMLNode* parent, const QvUString& elementName, TXMLNode* newNode);
    // Display text of value from the plug-in list or the catalogue: 1 when found.
    int displayTextOf(int32_t value, QvUString& text) const;
    int isAllowedStoredValue(const QvUString& text) const;

    // What copies of a node keep alike until one of them is written: the definition, its limits
    // and the value texts. A copied tree shares its source's bodies, so an object whose attributes keep
    // their type's defaults costs little beyond its nodes; a write gives the node a body of its
    // own first (edit). The marks that validation and export flip on every node stay per node.
    struct Body {
        int32_t objectType = 0;
        uint32_t attrId = 0;
        uint32_t siblingId = 0;
        uint32_t childId = 0;
        int32_t attrType = 0;
        int32_t dataType = 0;
        QvUString value;
        QvUString prevValue;
        QvUString name;
        QvUString comments;
        int32_t scope = 0;
        uint32_t objectSubType = 0;
        uint32_t groupId = 0;
        uint32_t refLevel = 0;
        int32_t aux = 0;
        QvUString varPrefix;
        uint32_t version = 162;
        uint32_t groupInfo = 0;
        uint32_t categories = 0;
        int32_t minValue = 0;
        int32_t maxValue = 0;
        int64_t maxValue64 = 0;
        bool operator==(const Body&) const = default;
    };
    // The archive field of a body member (written as a uint32 when asUInt).
    template <auto M, bool asUInt>
    struct BodyField;
    template <auto M, bool asUInt = false>
    static constexpr QvField<TRepObjectAttr> bodyField(short tag);
    // The body of a new node, shared by every node not yet written.
    static const std::shared_ptr<Body>& defaultBody();
    // This node's body, made its own first when another node shares it.
    Body& edit();
    // A write to a shared body makes a new one; nodes that shared one body and are written alike
    // (an import writes the same values into every object of a kind) take the body the first of
    // them made instead of one each. Each thread remembers the bodies it lately made from bodies
    // of other nodes, with the body each came from: both stay shared while remembered, so no node
    // writes them in place. A new node's first writes (an archive read) make its own body.
    template <class V, class X>
    void put(V Body::*member, const X& value) {
        if (m_body.get()->*member == value) return;
        if (m_body.use_count() == 1 || m_body == defaultBody()) {
            edit().*member = value;
            return;
        }
        const size_t field = fieldOf(member);
        if (const std::shared_ptr<Body>* made = madeFrom(field);
            made != nullptr && made->get()->*member == value) {
            m_body = *made;
            return;
        }
        auto own = std::make_shared<Body>(*m_body);
        own.get()->*member = value;
        noteMade(field, own);
        m_body = std::move(own);
    }
    // Where the member lies in a body: tells the fields apart.
    template <class V>
    static size_t fieldOf(V Body::*member) {
        const Body& probe = *defaultBody();
        return static_cast<size_t>(reinterpret_cast<const char*>(&(probe.*member)) -
                                   reinterpret_cast<const char*>(&probe));
    }
    struct MadeBody;
    // The calling thread's place for what a write of field made from the body from.
    static MadeBody& madeSlot(const Body* from, size_t field);
    // The body remembered as made from this node's body by a write of field; null when none.
    const std::shared_ptr<Body>* madeFrom(size_t field) const;
    // Remembers made as made from this node's body by a write of field.
    void noteMade(size_t field, const std::shared_ptr<Body>& made) const;
    // Keeps the value held as the previous one and stores text.
    void storeValue(const QvUString& text);

    // A tree holds a node for every attribute of every object: the members are ordered so that
    // none leaves a gap.
    std::shared_ptr<Body> m_body = defaultBody();  // never null
    TRepMultiValueList* m_multiValues = nullptr;   // owned with its entries
    TRepObjectAttr* m_next = nullptr;              // owned
    TRepObjectAttr* m_child = nullptr;             // owned
    int32_t m_overrideScope = 0;
    int32_t m_valid = 1;
    int32_t m_checkStates[5] = {0, 0, 0, 0, 0};
    int32_t m_used = 1;
    int32_t m_unwritten = 0;
    int32_t m_flags = FL_APPLICABLE;
    uint32_t m_partitionId = 0;
    int32_t m_hidden = 0;
};

// An object's attribute tree that objects whose trees are alike (instances holding their
// definition's defaults, copies of one instance) share until one of them writes it: the shared
// tree is never written; a writer takes a copy of its own first (edit), which stays its own.
class TAttrTreeRef {
  public:
    TAttrTreeRef() = default;
    TAttrTreeRef(const TAttrTreeRef&) = delete;
    TAttrTreeRef& operator=(const TAttrTreeRef&) = delete;
    ~TAttrTreeRef() = default;

    bool isNull() const { return !m_own && !m_shared; }
    bool isShared() const { return m_shared != nullptr; }
    // For reading only: the tree may be another object's too. Null when there is none.
    const TRepObjectAttr* get() const { return m_own ? m_own.get() : m_shared.get(); }
    // The tree to write, this object's own: a shared tree is copied first. Null when there is
    // none or the copy cannot be made. For a writer that lets go of the pointer before the owner
    // may share the tree again.
    TRepObjectAttr* edit();
    // The same for a caller that may keep the pointer: the tree stays this object's own for good.
    TRepObjectAttr* lend();
    // Takes tree (may be null) as this object's own, freeing the tree held before; the caller
    // may keep pointers into it, so it is never shared.
    void reset(TRepObjectAttr* tree = nullptr);
    // The same for a tree nobody else points into, which may be shared.
    void take(TRepObjectAttr* tree);
    // Hands the own tree over to be shared with every alike tree; from now on it is only read.
    // Nothing once the tree was lent.
    void share();
    // Shares source's tree: a shared one as it is, an own one by a copy offered for sharing.
    void shareFrom(const TAttrTreeRef& source);
    // Runs write (taking a TRepObjectAttr*) on the tree: the own one in place, a shared one in a
    // copy that is then offered for sharing again, so that objects written alike stay shared.
    // The writer must not keep a pointer into the tree. 0 (also without a tree), or -1 when the
    // copy cannot be made.
    template <class Write>
    [[nodiscard]] int rewrite(Write write) {
        if (isNull()) return 0;
        const bool wasShared = isShared();
        TRepObjectAttr* tree = edit();
        if (tree == nullptr) return -1;
        write(tree);
        if (wasShared) share();
        return 0;
    }

  private:
    std::unique_ptr<TRepObjectAttr> m_own;
    std::shared_ptr<const TRepObjectAttr> m_shared;
    bool m_lent = false;  // somebody may write into m_own through a pointer kept
};

// A row of an object's attribute values as carried inside other records.
class TAttrValue : public TRepositObject {
    QV_DECLARE_SERIAL(TAttrValue)

  public:
    static constexpr int kNumbers = 14;  // tags 1-7 and 10-16
    static constexpr int kTexts = 2;     // tags 8 and 9

    TAttrValue() = default;
    TAttrValue(const TAttrValue&) = default;
    TAttrValue& operator=(const TAttrValue&) = default;
    ~TAttrValue() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Compare the ordering keys (the sixth number) only.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;

    // Numbers by archive tag (1-7, 10-16) and texts by tag (8, 9); other tags read 0 / empty.
    uint32_t getNumber(int tag) const;
    void setNumber(int tag, uint32_t value);
    QvUString getText(int tag) const;
    void setText(int tag, const QvUString& text);
    uint32_t getOrderKey() const { return m_numbers[5]; }

  private:
    static const QvField<TAttrValue> s_fields[];
    static int numberSlot(int tag);
    uint32_t m_numbers[kNumbers] = {};
    QvUString m_texts[kTexts];
};

// A session-flow attribute value; no class record of its own.
class TSessFlowAttrValue : public TRepositObject {
  public:
    static constexpr int kLeadNumbers = 12;

    TSessFlowAttrValue() = default;
    TSessFlowAttrValue(const TSessFlowAttrValue&) = default;
    TSessFlowAttrValue& operator=(const TSessFlowAttrValue&) = default;
    ~TSessFlowAttrValue() override = default;

    // Every field equal (the text case-sensitively).
    int operator==(const TRepositObject& other) const override;
    // The twelfth number smaller and every other field equal.
    int operator<(const TRepositObject& other) const override;

    uint32_t getNumber(int i) const { return i >= 0 && i < kLeadNumbers ? m_numbers[i] : 0; }
    void setNumber(int i, uint32_t v) {
        if (i >= 0 && i < kLeadNumbers) m_numbers[i] = v;
    }
    QvUString getValue() const { return m_value; }
    void setValue(const QvUString& value) { m_value = value; }
    uint32_t getLastNumber() const { return m_last; }
    void setLastNumber(uint32_t v) { m_last = v; }

  private:
    int sameExceptKey(const TSessFlowAttrValue& other) const;
    uint32_t m_numbers[kLeadNumbers] = {};
    QvUString m_value;
    uint32_t m_last = 0;
};
