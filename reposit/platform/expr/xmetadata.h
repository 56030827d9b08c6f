#pragma once
// Metadata: how the expression parser and its caller describe a value to each other (data type,
// characters, scale, argument type and the reference to the caller's own object). The caller's
// adapters derive from XMetadataBase; the parser's own descriptions are XMetadata and its forms
// for ports, transformation calls, mapping variables and workflow variables.

#include <cstddef>
#include <vector>

#include "reposit/platform/expr/xtype.h"
#include "reposit/platform/utils/qvref.h"

// Class ids of the metadata family and the parser context. 14 is the id of the caller's
// table-field adapter.
enum EXClassId : int {
    XCLASS_METADATA_BASE = 1,
    XCLASS_METADATA = 2,
    XCLASS_METADATA_PORT = 3,
    XCLASS_METADATA_WIDGET = 4,
    XCLASS_METADATA_MAPVAR = 5,
    XCLASS_METADATA_WORKFLOWVAR = 6,
    XCLASS_PARSER_CONTEXT = 7,
    XCLASS_TABLE_FIELD_METADATA = 14,
};

// Argument type of a description that is not a port (port types are 1 input, 2 output, ...).
constexpr int XARGTYPE_NOT_A_PORT = 16;

// What a mapping variable is: a parameter, or a variable and the aggregation that keeps it.
enum EXMapVarType : int {
    XMAPVAR_PARAMETER = 0,
    XMAPVAR_VARIABLE = 1,
    XMAPVAR_COUNT = 2,
    XMAPVAR_MAX = 3,
    XMAPVAR_MIN = 4,
};

class XMetadataBase {
  public:
    XMetadataBase() = default;
    XMetadataBase(const XMetadataBase&) = default;
    XMetadataBase& operator=(const XMetadataBase&) = default;
    virtual ~XMetadataBase();

    virtual int getClassId() const { return XCLASS_METADATA_BASE; }
    // 1 when the object is of the class id or derives from it.
    virtual int isClass(int classId) const { return stc_isClass(classId); }
    static int stc_isClass(int classId) { return classId == XCLASS_METADATA_BASE ? 1 : 0; }

    // The description: C data type, characters of a string or binary value, scale, and the port
    // type (XARGTYPE_NOT_A_PORT when the value is no port).
    virtual int getCDataTypeV() const { return XTYPE_UNSET; }
    virtual int getLengthV() const { return 0; }
    virtual int getScaleV() const { return 0; }
    virtual int getArgTypeV() const { return XARGTYPE_NOT_A_PORT; }
    // Takes the description of another object: 0, or -1 when this object cannot take one.
    [[nodiscard]] virtual int copyFromV(const XMetadataBase* from);
};

class XMetadata : public XMetadataBase {
  public:
    // keepUpgradeInfo non-zero: the object also keeps the type and characters an older release
    // saw (the "60" setters); hasUgdInfo answers it.
    explicit XMetadata(int keepUpgradeInfo = 0) : m_hasUgdInfo(keepUpgradeInfo ? 1 : 0) {}
    XMetadata(const XMetadata&) = default;
    XMetadata& operator=(const XMetadata&) = default;
    ~XMetadata() override;

    int getClassId() const override { return XCLASS_METADATA; }
    int isClass(int classId) const override { return stc_isClass(classId); }
    static int stc_isClass(int classId) {
        return classId == XCLASS_METADATA ? 1 : XMetadataBase::stc_isClass(classId);
    }

    int getCDataTypeV() const override { return m_type.getCode(); }
    int getLengthV() const override { return m_numCharsMax; }
    int getScaleV() const override { return m_scale; }
    int getArgTypeV() const override { return m_argType; }
    // Copies the description; from another XMetadata the reference too. Marks this one set.
    [[nodiscard]] int copyFromV(const XMetadataBase* from) override;

    XType getDataType() const { return m_type; }
    XNonNegInt getArgType() const { return m_argType; }
    XNonNegInt getScale() const { return m_scale; }
    XNonNegInt getNumCharsMax() const { return m_numCharsMax; }
    // markSet non-zero marks the description as given (isSet).
    void setDataType(int code, int markSet) {
        m_type = XType(code);
        if (markSet) m_isSet = 1;
    }
    void setArgType(int argType) { m_argType = argType; }
    void setScale(int scale) { m_scale = scale; }
    void setNumCharsMax(int chars) { m_numCharsMax = chars; }
    void setDataType60(int code) { m_dataType60 = code; }
    void setNumCharsMax60(int chars) { m_numCharsMax60 = chars; }
    int getDataType60() const { return m_dataType60; }
    int getNumCharsMax60() const { return m_numCharsMax60; }
    int hasUgdInfo() const { return m_hasUgdInfo; }
    const QvRef& getRef() const { return m_ref; }
    void setRef(const QvRef& ref) { m_ref = ref; }
    // 1 once a description was given (setDataType with markSet, a copy, setPt).
    int isSet() const { return m_isSet; }
    void markSet() { m_isSet = 1; }

    // Copies from into to; nothing happens when either is null.
    static void copyMetadata(const XMetadataBase* from, XMetadata* to);

  private:
    XType m_type;
    XNonNegInt m_argType = XARGTYPE_NOT_A_PORT;
    XNonNegInt m_scale;
    XNonNegInt m_numCharsMax;
    int m_dataType60 = XTYPE_UNSET;
    XNonNegInt m_numCharsMax60;
    int m_hasUgdInfo = 0;
    int m_isSet = 0;
    QvRef m_ref;
};

// A port named in an expression.
class XMetadataPort : public XMetadata {
  public:
    using XMetadata::XMetadata;
    int getClassId() const override { return XCLASS_METADATA_PORT; }
    int isClass(int classId) const override { return stc_isClass(classId); }
    static int stc_isClass(int classId) {
        return classId == XCLASS_METADATA_PORT ? 1 : XMetadata::stc_isClass(classId);
    }

    // Takes the adapter's values (not the adapter: no pointer to it is kept), the port id and the
    // reference to the caller's port. markSet non-zero marks the description as given.
    void setPt(const XMetadataBase* adapter, int portId, const QvRef& ref, int markSet);
    int getPortId() const { return m_portId; }

  private:
    int m_portId = 0;
};

// A call of a transformation: one description per argument, and the return port.
class XMetadataWidget : public XMetadata {
  public:
    explicit XMetadataWidget(int numArgs = 0) : m_args(numArgs > 0 ? numArgs : 0) {}
    int getClassId() const override { return XCLASS_METADATA_WIDGET; }
    int isClass(int classId) const override { return stc_isClass(classId); }
    static int stc_isClass(int classId) {
        return classId == XCLASS_METADATA_WIDGET ? 1 : XMetadata::stc_isClass(classId);
    }

    int getNumArgs() const { return static_cast<int>(m_args.size()); }
    // Argument i's slot (not set until someone fills it), or null out of range.
    XMetadata* getArgMetadata(int i) {
        return (i >= 0 && i < getNumArgs()) ? &m_args[static_cast<size_t>(i)] : nullptr;
    }
    const XMetadata* getArgMetadata(int i) const {
        return (i >= 0 && i < getNumArgs()) ? &m_args[static_cast<size_t>(i)] : nullptr;
    }
    XMetadataPort* getRetPortMetadata() { return &m_retPort; }
    const XMetadataPort* getRetPortMetadata() const { return &m_retPort; }
    // The call's value takes the return port's type only once this is called.
    void markRetPortMetadataSet() { m_retPortSet = 1; }
    int isRetPortMetadataSet() const { return m_retPortSet; }

  private:
    std::vector<XMetadata> m_args;
    XMetadataPort m_retPort;
    int m_retPortSet = 0;
};

class XMetadataMapVar : public XMetadata {
  public:
    using XMetadata::XMetadata;
    int getClassId() const override { return XCLASS_METADATA_MAPVAR; }
    int isClass(int classId) const override { return stc_isClass(classId); }
    static int stc_isClass(int classId) {
        return classId == XCLASS_METADATA_MAPVAR ? 1 : XMetadata::stc_isClass(classId);
    }

    void setMapVarType(EXMapVarType type) { m_mapVarType = type; }
    EXMapVarType getMapVarType() const { return m_mapVarType; }
    // Non-zero when the variable is used where rows are aggregated.
    void setIsAggContext(int isAggContext) { m_isAggContext = isAggContext ? 1 : 0; }
    int getIsAggContext() const { return m_isAggContext; }

  private:
    EXMapVarType m_mapVarType = XMAPVAR_PARAMETER;
    int m_isAggContext = 0;
};

class XMetadataWorkflowVar : public XMetadata {
  public:
    using XMetadata::XMetadata;
    int getClassId() const override { return XCLASS_METADATA_WORKFLOWVAR; }
    int isClass(int classId) const override { return stc_isClass(classId); }
    static int stc_isClass(int classId) {
        return classId == XCLASS_METADATA_WORKFLOWVAR ? 1 : XMetadata::stc_isClass(classId);
    }
};
