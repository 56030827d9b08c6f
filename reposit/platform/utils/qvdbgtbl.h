#pragma once
// The per-table records of a debugger configuration: for each transformation instance of a
// debugged mapping that reads or writes data, the extension chosen for it, the extension's
// attribute values and connection references, and the extension subtypes it may choose from. The
// debugging client edits them; the library fills them and builds a transient session from them.
// Every record owns what its lists point to; copies are deep.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"

// One allowed value of a multi-valued attribute.
class QvRepMultivaluedAttr {
  public:
    QvRepMultivaluedAttr() = default;
    QvRepMultivaluedAttr(uint32_t number, const QvUString& value) : m_number(number), m_value(value) {}
    uint32_t getValueNumber() const { return m_number; }
    const QvUString& getValue() const { return m_value; }
    bool operator==(const QvRepMultivaluedAttr&) const = default;

  private:
    uint32_t m_number = 0;
    QvUString m_value;
};

// One attribute of an extension, with the words of the attribute node it came from. A password
// attribute's value is only ever held encoded.
class QvRepObjectAttr {
  public:
    // Positions in the twelve-word block.
    enum : int { kScope = 0, kOverrideScope = 1, kValid = 2, kModified = 3, kMaxValue = 11 };
    // Positions in the three-word block.
    enum : int { kRefLevel = 1 };
    static constexpr int kWordCount = 12;
    static constexpr int kTailCount = 3;

    QvRepObjectAttr() = default;
    QvRepObjectAttr(const QvRepObjectAttr&) = default;
    QvRepObjectAttr& operator=(const QvRepObjectAttr&) = default;
    ~QvRepObjectAttr() = default;

    uint32_t getGroupId() const { return m_groupId; }
    void setGroupId(uint32_t id) { m_groupId = id; }
    uint32_t getAttrId() const { return m_attrId; }
    void setAttrId(uint32_t id) { m_attrId = id; }
    int32_t getAttrType() const { return m_attrType; }
    void setAttrType(int32_t type) { m_attrType = type; }
    int32_t getDataType() const { return m_dataType; }
    void setDataType(int32_t type) { m_dataType = type; }
    const QvUString& getValue() const { return m_value; }
    void setValue(const QvUString& value) { m_value = value; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getComments() const { return m_comments; }
    void setComments(const QvUString& comments) { m_comments = comments; }
    int32_t getWord(int index) const { return index >= 0 && index < kWordCount ? m_words[index] : 0; }
    void setWord(int index, int32_t value) {
        if (index >= 0 && index < kWordCount) m_words[index] = value;
    }
    int32_t getTailWord(int index) const { return index >= 0 && index < kTailCount ? m_tail[index] : 0; }
    void setTailWord(int index, int32_t value) {
        if (index >= 0 && index < kTailCount) m_tail[index] = value;
    }
    int32_t getScope() const { return m_words[kScope]; }
    int32_t getModified() const { return m_words[kModified]; }
    void setModified(int32_t modified) { m_words[kModified] = modified; }
    int32_t getFlags() const { return m_flags; }
    void setFlags(int32_t flags) { m_flags = flags; }
    const QvUString& getVarPrefix() const { return m_varPrefix; }
    void setVarPrefix(const QvUString& prefix) { m_varPrefix = prefix; }
    std::vector<QvRepMultivaluedAttr>& getMultiValues() { return m_multiValues; }
    const std::vector<QvRepMultivaluedAttr>& getMultiValues() const { return m_multiValues; }

  private:
    uint32_t m_groupId = 0;
    uint32_t m_attrId = 0;
    int32_t m_attrType = 0;
    int32_t m_dataType = 0;
    QvUString m_value;
    QvUString m_name;
    QvUString m_comments;
    int32_t m_words[kWordCount] = {};
    int32_t m_tail[kTailCount] = {};
    int32_t m_flags = 0;
    QvUString m_varPrefix;
    std::vector<QvRepMultivaluedAttr> m_multiValues;
};

// A connection kind a reference accepts.
class QvTableCnxType {
  public:
    QvTableCnxType() = default;
    QvTableCnxType(uint32_t type, uint32_t subtype, uint32_t flags)
        : m_type(type), m_subtype(subtype), m_flags(flags) {}
    uint32_t getType() const { return m_type; }
    uint32_t getSubtype() const { return m_subtype; }
    uint32_t getFlags() const { return m_flags; }
    bool operator==(const QvTableCnxType&) const = default;

  private:
    uint32_t m_type = 0;
    uint32_t m_subtype = 0;
    uint32_t m_flags = 0;
};

// One connection reference of an extension and the connection chosen for it.
class QvTableCnxRef {
  public:
    uint32_t getCnxNumber() const { return m_cnxNumber; }
    void setCnxNumber(uint32_t number) { m_cnxNumber = number; }
    const QvUString& getRefName() const { return m_refName; }
    void setRefName(const QvUString& name) { m_refName = name; }
    int32_t isRequired() const { return m_required; }
    void setRequired(int32_t required) { m_required = required; }
    const QvUString& getSecondText() const { return m_secondText; }
    void setSecondText(const QvUString& text) { m_secondText = text; }
    uint32_t getCnxId() const { return m_cnxId; }
    void setCnxId(uint32_t id) { m_cnxId = id; }
    const QvUString& getVariable() const { return m_variable; }
    void setVariable(const QvUString& text) { m_variable = text; }
    uint32_t getCnxType() const { return m_cnxType; }
    void setCnxType(uint32_t type) { m_cnxType = type; }
    uint32_t getCnxSubtype() const { return m_cnxSubtype; }
    void setCnxSubtype(uint32_t subtype) { m_cnxSubtype = subtype; }
    uint32_t getRefLevel() const { return m_refLevel; }
    void setRefLevel(uint32_t level) { m_refLevel = level; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    const QvUString& getCnxName() const { return m_cnxName; }
    void setCnxName(const QvUString& name) { m_cnxName = name; }
    std::vector<QvTableCnxType>& getCnxTypes() { return m_cnxTypes; }
    const std::vector<QvTableCnxType>& getCnxTypes() const { return m_cnxTypes; }

  private:
    uint32_t m_cnxNumber = 0;
    QvUString m_refName;
    int32_t m_required = 0;
    QvUString m_secondText;
    uint32_t m_cnxId = 0;
    QvUString m_variable;
    uint32_t m_cnxType = 0;
    uint32_t m_cnxSubtype = 0;
    uint32_t m_refLevel = 0;
    uint32_t m_flags = 0;
    QvUString m_cnxName;
    std::vector<QvTableCnxType> m_cnxTypes;
};

// An extension subtype a table may choose.
class QvTableExtnType {
  public:
    QvTableExtnType() = default;
    QvTableExtnType(uint32_t type, uint32_t subtype, const QvUString& name, uint32_t linkValue)
        : m_type(type), m_subtype(subtype), m_name(name), m_linkValue(linkValue) {}
    uint32_t getType() const { return m_type; }
    uint32_t getSubtype() const { return m_subtype; }
    const QvUString& getName() const { return m_name; }
    uint32_t getLinkValue() const { return m_linkValue; }
    // Same type and subtype.
    bool operator==(const QvTableExtnType& o) const { return m_type == o.m_type && m_subtype == o.m_subtype; }

  private:
    uint32_t m_type = 0;
    uint32_t m_subtype = 0;
    QvUString m_name;
    uint32_t m_linkValue = 0;
};

// The extension a table runs with: its kind, its id in the run, and its values.
class QvTableExtn {
  public:
    QvTableExtn() = default;
    QvTableExtn(const QvTableExtn& other);
    QvTableExtn& operator=(const QvTableExtn& other);
    ~QvTableExtn() = default;

    // Same type and name (the client picks extensions by name).
    bool operator==(const QvTableExtn& o) const { return m_type == o.m_type && m_name == o.m_name; }
    // Takes other's kind, names, id and values; the owning table key stays this one's.
    void deepExtnCopy(const QvTableExtn& other);
    void cleanAttrList() { m_attrs.clear(); }
    void cleanCnxRefList() { m_cnxRefs.clear(); }

    uint32_t getType() const { return m_type; }
    void setType(uint32_t type) { m_type = type; }
    uint32_t getSubtype() const { return m_subtype; }
    void setSubtype(uint32_t subtype) { m_subtype = subtype; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    uint32_t getExtnId() const { return m_extnId; }
    void setExtnId(uint32_t id) { m_extnId = id; }
    // For the copies a source table holds: the key of the source-qualifier table it belongs to.
    uint32_t getOwnerKey() const { return m_ownerKey; }
    void setOwnerKey(uint32_t key) { m_ownerKey = key; }
    std::vector<std::unique_ptr<QvRepObjectAttr>>& getAttrs() { return m_attrs; }
    const std::vector<std::unique_ptr<QvRepObjectAttr>>& getAttrs() const { return m_attrs; }
    std::vector<std::unique_ptr<QvTableCnxRef>>& getCnxRefs() { return m_cnxRefs; }
    const std::vector<std::unique_ptr<QvTableCnxRef>>& getCnxRefs() const { return m_cnxRefs; }

  private:
    uint32_t m_type = 0;
    uint32_t m_subtype = 0;
    QvUString m_name;
    QvUString m_description;
    uint32_t m_extnId = 0;
    uint32_t m_ownerKey = 0;
    std::vector<std::unique_ptr<QvRepObjectAttr>> m_attrs;
    std::vector<std::unique_ptr<QvTableCnxRef>> m_cnxRefs;
};

// One table of the run: a transformation instance that reads or writes data.
class QvTableInfo {
  public:
    // Table parameters the library sets.
    enum : int { kDefinitionName = 3, kInstanceName = 4, kGroupCount = 6 };

    // The key is (mapplet instance id << 16) | (instance id & 0xFFFF); (key, 0) makes a probe.
    explicit QvTableInfo(uint32_t key = 0, int unused = 0);
    QvTableInfo(const QvTableInfo& other);
    QvTableInfo& operator=(const QvTableInfo& other);
    ~QvTableInfo() = default;

    static uint32_t makeKey(uint32_t mappletInstanceId, uint32_t instanceId) {
        return (mappletInstanceId << 16) | (instanceId & 0xFFFFu);
    }
    // Same key.
    bool operator==(const QvTableInfo& o) const { return m_key == o.m_key; }
    // A new record equal to this one; the caller owns it.
    QvTableInfo* deepCopy() const { return new QvTableInfo(*this); }
    // The extension with the id, or null.
    QvTableExtn* getTableExtn(uint32_t extnId) const;

    uint32_t getKey() const { return m_key; }
    uint32_t getTableDefId() const { return m_tableDefId; }
    void setTableDefId(uint32_t id) { m_tableDefId = id; }
    uint32_t getWidgetType() const { return m_widgetType; }
    void setWidgetType(uint32_t type) { m_widgetType = type; }
    uint32_t getExtnType() const { return m_extnType; }
    uint32_t getExtnSubtype() const { return m_extnSubtype; }
    const QvUString& getSubtypeName() const { return m_subtypeName; }
    void setExtension(uint32_t type, uint32_t subtype, const QvUString& name) {
        m_extnType = type;
        m_extnSubtype = subtype;
        m_subtypeName = name;
    }
    void setExtnSubtype(uint32_t subtype) { m_extnSubtype = subtype; }
    void setSubtypeName(const QvUString& name) { m_subtypeName = name; }
    std::vector<int>& getDbTypes() { return m_dbTypes; }
    const std::vector<int>& getDbTypes() const { return m_dbTypes; }
    std::vector<std::unique_ptr<QvTableExtn>>& getExtensions() { return m_extensions; }
    const std::vector<std::unique_ptr<QvTableExtn>>& getExtensions() const { return m_extensions; }
    std::vector<QvTableExtnType>& getExtnTypes() { return m_extnTypes; }
    const std::vector<QvTableExtnType>& getExtnTypes() const { return m_extnTypes; }
    std::vector<uint32_t>& getSourceKeys() { return m_sourceKeys; }
    const std::vector<uint32_t>& getSourceKeys() const { return m_sourceKeys; }
    void setParam(int number, const QvUString& value) { m_params[number] = value; }
    // Empty when unset.
    QvUString getParamValue(int number) const;

  private:
    uint32_t m_key = 0;
    uint32_t m_tableDefId = 0;
    uint32_t m_widgetType = 0;
    uint32_t m_extnType = 0;
    uint32_t m_extnSubtype = 0;
    QvUString m_subtypeName;
    std::vector<int> m_dbTypes;
    std::vector<std::unique_ptr<QvTableExtn>> m_extensions;
    std::vector<QvTableExtnType> m_extnTypes;
    std::vector<uint32_t> m_sourceKeys;
    std::map<int, QvUString> m_params;
};
