#pragma once
// SAP metadata of a mapping: structures (named record types, field by field), functions with
// their import, export, changing and table parameters, the light (name, id) entries of a
// folder's functions, and the function instances that bind values to a function's parameters
// inside an ERP source qualifier's program flow.
//
// Ownership: a structure owns its fields, a function its parameters, an instance its bindings
// and a binding its field bindings. The pointers from a parameter to its structure, from an
// instance to its function and from a binding to its parameter definition are borrowed, except
// for an object an archive brought along with its referrer (held there until a caller takes it)
// and a function the instance's export had to fetch (held by the instance).

#include <cstdint>
#include <memory>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/xml/xmlelemhlp.h"

class NRTS;
class QvArchive;
class TXMLNode;
class TImportContext;

enum : unsigned short {
    CLASSID_TRepSAPStructureField = 287,
    CLASSID_TRepSAPStructure = 288,
    CLASSID_TRepSAPFuncParam = 289,
    CLASSID_TRepSAPTableParam = 290,
    CLASSID_TRepSAPFunction = 291,
    CLASSID_TRepSAPFuncName = 292,
    CLASSID_TRepSAPFuncInstanceParamFld = 293,
    CLASSID_TRepSAPFuncInstanceParam = 294,
    CLASSID_TRepSAPTableInstanceParam = 295,
    CLASSID_TRepSAPFunctionInstance = 296,
};

// Object types of the object-type catalogue.
enum : uint32_t { REP_OBJTYPE_SAP_STRUCTURE = 51, REP_OBJTYPE_SAP_FUNCTION = 52 };

// Parameter kinds (Sapr3ParameterType); each has its own list in a function.
enum : uint32_t {
    SAP_PARAM_NONE = 0,
    SAP_PARAM_IMPORT = 1,
    SAP_PARAM_EXPORT = 2,
    SAP_PARAM_TABLE = 3,
    SAP_PARAM_CHANGING = 4,
};
// What types a scalar parameter or a program variable.
enum : uint32_t {
    SAP_DATA_NONE = 0,
    SAP_DATA_STRUCTURE = 1,
    SAP_DATA_STRUCTURE_FIELD = 2,
    SAP_DATA_ABAP = 3,
};
// What a binding's value is.
enum : uint32_t {
    SAP_VALUE_NONE = 0,
    SAP_VALUE_CONSTANT = 1,
    SAP_VALUE_VARIABLE = 2,
    SAP_VALUE_SOURCEFIELD = 3,
    SAP_VALUE_DEFAULT = 4,
};

// The database type whose native datatypes type SAP fields, parameters and variables.
constexpr unsigned kSAPDatabaseType = 11;

// The words the XML form writes for the codes above; "NONE" for a code without a word.
QvUString sapParamKindText(uint32_t kind);
QvUString sapDataKindText(uint32_t dataKind);
QvUString sapValueKindText(uint32_t valueKind);

// The native datatype of the SAP database type with that name (ignoring case): 0 with id set,
// -1 with id unchanged. A null registry is reported and gives -1.
[[nodiscard]] int sapNativeTypeByName(NRTS* registry, const QvUString& name, uint32_t& id);
// The name of a visible native datatype: 0 with name set, -1 with name unchanged.
[[nodiscard]] int sapNativeTypeName(NRTS* registry, uint32_t id, QvUString& name);

// A pointer to an object that another owner keeps, or that this holder keeps: one an archive
// brought along with the referrer, or one fetched for it. A copy only borrows.
template <class T>
class TSAPObjectRef {
  public:
    TSAPObjectRef() = default;
    TSAPObjectRef(const TSAPObjectRef& other) : m_ptr(other.m_ptr) {}
    TSAPObjectRef& operator=(const TSAPObjectRef& other) {
        if (this != &other) set(other.m_ptr);
        return *this;
    }
    ~TSAPObjectRef() = default;

    T* get() const { return m_ptr; }
    int isHeld() const { return m_held != nullptr ? 1 : 0; }
    // Borrows object; what was held before is freed unless it is object itself.
    void set(T* object) {
        if (m_held.get() != object) m_held.reset();
        m_ptr = object;
    }
    // Keeps object from now on.
    void hold(T* object) {
        if (m_held.get() != object) m_held.reset(object);
        m_ptr = object;
    }
    // Gives up the object: a held one becomes the caller's. Afterwards the holder is empty.
    T* release() {
        m_held.release();
        T* object = m_ptr;
        m_ptr = nullptr;
        return object;
    }

  private:
    T* m_ptr = nullptr;
    std::unique_ptr<T> m_held;
};

// ---- structures ----

class TRepSAPStructureField : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPStructureField)

  public:
    TRepSAPStructureField() { reset(); }
    TRepSAPStructureField(const TRepSAPStructureField&) = default;
    TRepSAPStructureField& operator=(const TRepSAPStructureField&) = default;
    ~TRepSAPStructureField() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and the same name (case-sensitive).
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    void reset();
    void copy(TRepSAPStructureField* target) const;

    QvUString m_name;
    uint32_t m_datatype = 0;  // native datatype of the SAP database type; 0 = none
    uint32_t m_precision = 0;
    uint32_t m_scale = 0;
    uint32_t m_order = 0;

  private:
    static const QvField<TRepSAPStructureField> s_fields[];
};

class TRepSAPStructure : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPStructure)

  public:
    TRepSAPStructure();
    TRepSAPStructure(uint32_t subjectId, uint32_t structureId, const QvUString& name);
    // A member-wise copy would share the fields, which each structure deletes; copy() copies.
    TRepSAPStructure(const TRepSAPStructure&) = delete;
    TRepSAPStructure& operator=(const TRepSAPStructure&) = delete;
    ~TRepSAPStructure() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // Same runtime class and the same structure id.
    int operator==(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return REP_OBJTYPE_SAP_STRUCTURE; }
    uint32_t getObjectId() const override { return m_structureId; }
    QvUString getObjectTypeName() const override;
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int flag) override;
    // The four ids come from id (object id, folder id, object id, folder id); userId is unused.
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;

    // ---- members ----
    // Sets target's ids and name and appends copies of these fields after target's own.
    void copy(TRepSAPStructure* target) const;
    // The first field of exactly that name (case-sensitive), or null; kept by the structure.
    TRepSAPStructureField* getField(const QvUString& name) const;

    uint32_t getStructureId() const { return m_structureId; }
    void setStructureId(uint32_t id) { m_structureId = id; }
    void setSubjectId(uint32_t id) { m_subjectId = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getSecondText() const { return m_secondText; }
    void setSecondText(const QvUString& text) { m_secondText = text; }

    // In the order the fields were added; owned.
    RWTPtrOrderedVector<TRepSAPStructureField> m_fields;

  private:
    static const QvField<TRepSAPStructure> s_fields[];
    uint32_t m_subjectId = 0;
    QvUString m_name;
    uint32_t m_structureId = 0;
    QvUString m_secondText;  // carried and archived only
};

// ---- functions ----

class TRepSAPFuncParam : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPFuncParam)

  public:
    TRepSAPFuncParam() { reset(); }
    // A copy borrows the structure.
    TRepSAPFuncParam(const TRepSAPFuncParam&) = default;
    TRepSAPFuncParam& operator=(const TRepSAPFuncParam&) = default;
    ~TRepSAPFuncParam() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and the same definition (case-sensitive); names play no part.
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    void reset();
    // Every member but the structure; target's structure becomes null.
    void copy(TRepSAPFuncParam* target) const;
    TRepSAPStructure* getStructure() const { return m_structure.get(); }
    void setStructure(TRepSAPStructure* structure) { m_structure.set(structure); }

    QvUString m_name;
    uint32_t m_kind = 0;
    int m_isReference = 0;
    uint32_t m_dataKind = 0;
    QvUString m_definition;  // name of the structure that types the parameter
    uint32_t m_datatype = 0;
    uint32_t m_precision = 0;
    uint32_t m_scale = 0;
    int m_isOptional = 0;
    QvUString m_defaultValue;
    uint32_t m_order = 0;
    TSAPObjectRef<TRepSAPStructure> m_structure;

  private:
    static const QvField<TRepSAPFuncParam> s_fields[];
};

class TRepSAPTableParam : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPTableParam)

  public:
    TRepSAPTableParam() = default;
    TRepSAPTableParam(const TRepSAPTableParam&) = default;
    TRepSAPTableParam& operator=(const TRepSAPTableParam&) = default;
    ~TRepSAPTableParam() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    void copy(TRepSAPTableParam* target) const;
    TRepSAPStructure* getStructure() const { return m_structure.get(); }
    void setStructure(TRepSAPStructure* structure) { m_structure.set(structure); }

    QvUString m_name;
    uint32_t m_kind = 0;
    QvUString m_definition;
    int m_isOptional = 0;
    uint32_t m_order = 0;
    TSAPObjectRef<TRepSAPStructure> m_structure;

  private:
    static const QvField<TRepSAPTableParam> s_fields[];
};

class TRepSAPFunction : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPFunction)

  public:
    TRepSAPFunction();
    TRepSAPFunction(const QvUString& name, const QvUString& description);
    // A member-wise copy would share the parameters, which each function deletes.
    TRepSAPFunction(const TRepSAPFunction&) = delete;
    TRepSAPFunction& operator=(const TRepSAPFunction&) = delete;
    ~TRepSAPFunction() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // Same runtime class and the same function id.
    int operator==(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return REP_OBJTYPE_SAP_FUNCTION; }
    uint32_t getObjectId() const override { return m_functionId; }
    QvUString getObjectTypeName() const override;
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int flag) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;

    // ---- members ----
    // Sets target's ids, name and description and appends copies of these parameters (without
    // structures) after target's own.
    void copy(TRepSAPFunction* target) const;
    // Appends every distinct structure the parameters refer to (compared by address) and clears
    // every parameter's structure. The structures an archive brought with this function become
    // the caller's; the others stay with their owner.
    void gatherAllDefinitions(RWTValOrderedVector<TRepSAPStructure*>* list);
    // The scalar parameter of that kind (1, 2 or 4) and exact name, or null; kind 3 is reported.
    TRepSAPFuncParam* getParameter(const QvUString& name, uint32_t kind) const;
    TRepSAPTableParam* getTableParameter(const QvUString& name) const;
    // The list of a scalar kind, or null for any other kind.
    RWTPtrOrderedVector<TRepSAPFuncParam>* getParamList(uint32_t kind);

    uint32_t getFunctionId() const { return m_functionId; }
    void setFunctionId(uint32_t id) { m_functionId = id; }
    void setSubjectId(uint32_t id) { m_subjectId = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    const QvUString& getThirdText() const { return m_thirdText; }
    void setThirdText(const QvUString& text) { m_thirdText = text; }

    // Owned.
    RWTPtrOrderedVector<TRepSAPFuncParam> m_importParams;
    RWTPtrOrderedVector<TRepSAPFuncParam> m_exportParams;
    RWTPtrOrderedVector<TRepSAPFuncParam> m_changingParams;
    RWTPtrOrderedVector<TRepSAPTableParam> m_tableParams;

  private:
    static const QvField<TRepSAPFunction> s_fields[];
    uint32_t m_subjectId = 0;
    uint32_t m_functionId = 0;
    QvUString m_name;
    QvUString m_description;
    QvUString m_thirdText;  // carried and archived only
};

class TRepSAPFuncName : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPFuncName)

  public:
    TRepSAPFuncName() = default;
    TRepSAPFuncName(const TRepSAPFuncName&) = default;
    TRepSAPFuncName& operator=(const TRepSAPFuncName&) = default;
    ~TRepSAPFuncName() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and the same function id.
    int operator==(const TRepositObject& other) const override;

    void copy(TRepSAPFuncName* target) const;

    QvUString m_name;
    uint32_t m_functionId = 0;

  private:
    static const QvField<TRepSAPFuncName> s_fields[];
};

// ---- function instances ----

class TRepSAPFuncInstanceParamFld : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPFuncInstanceParamFld)

  public:
    TRepSAPFuncInstanceParamFld() = default;
    TRepSAPFuncInstanceParamFld(const TRepSAPFuncInstanceParamFld&) = default;
    TRepSAPFuncInstanceParamFld& operator=(const TRepSAPFuncInstanceParamFld&) = default;
    ~TRepSAPFuncInstanceParamFld() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    int operator==(const TRepositObject& other) const override;
    // A field binding without a name writes nothing.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    void copy(TRepSAPFuncInstanceParamFld* target) const;

    QvUString m_name;
    QvUString m_value;
    uint32_t m_valueKind = 0;

  private:
    static const QvField<TRepSAPFuncInstanceParamFld> s_fields[];
};

class TRepSAPFuncInstanceParam : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPFuncInstanceParam)

  public:
    TRepSAPFuncInstanceParam() : m_fields(64) {}
    // A member-wise copy would share the field bindings.
    TRepSAPFuncInstanceParam(const TRepSAPFuncInstanceParam&) = delete;
    TRepSAPFuncInstanceParam& operator=(const TRepSAPFuncInstanceParam&) = delete;
    ~TRepSAPFuncInstanceParam() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;

    // Name, value, value kind, kind and definition; then field copies appended after target's.
    void copy(TRepSAPFuncInstanceParam* target) const;
    TRepSAPFuncInstanceParamFld* getParamField(const QvUString& name) const;
    TRepSAPFuncParam* getParameter() const { return m_parameter.get(); }
    void setParameter(TRepSAPFuncParam* parameter) { m_parameter.set(parameter); }

    QvUString m_name;
    TSAPObjectRef<TRepSAPFuncParam> m_parameter;
    uint32_t m_kind = 0;
    QvUString m_value;
    uint32_t m_valueKind = 0;
    RWTPtrOrderedVector<TRepSAPFuncInstanceParamFld> m_fields;  // owned

  private:
    static const QvField<TRepSAPFuncInstanceParam> s_fields[];
};

class TRepSAPTableInstanceParam : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPTableInstanceParam)

  public:
    TRepSAPTableInstanceParam() : m_fields(64) {}
    TRepSAPTableInstanceParam(const TRepSAPTableInstanceParam&) = delete;
    TRepSAPTableInstanceParam& operator=(const TRepSAPTableInstanceParam&) = delete;
    ~TRepSAPTableInstanceParam() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;

    // Name, value, value kind and definition (kind and number stay); then field copies.
    void copy(TRepSAPTableInstanceParam* target) const;
    TRepSAPFuncInstanceParamFld* getParamField(const QvUString& name) const;
    TRepSAPTableParam* getParameter() const { return m_parameter.get(); }
    void setParameter(TRepSAPTableParam* parameter) { m_parameter.set(parameter); }

    QvUString m_name;
    TSAPObjectRef<TRepSAPTableParam> m_parameter;
    uint32_t m_kind = SAP_PARAM_TABLE;
    QvUString m_value;
    uint32_t m_valueKind = SAP_VALUE_VARIABLE;
    uint32_t m_number = 0;                                      // carried and archived only
    RWTPtrOrderedVector<TRepSAPFuncInstanceParamFld> m_fields;  // owned

  private:
    static const QvField<TRepSAPTableInstanceParam> s_fields[];
};

class TRepSAPFunctionInstance : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPFunctionInstance)

  public:
    TRepSAPFunctionInstance();
    // A member-wise copy would share the bindings; copy() copies them.
    TRepSAPFunctionInstance(const TRepSAPFunctionInstance&) = delete;
    TRepSAPFunctionInstance& operator=(const TRepSAPFunctionInstance&) = delete;
    ~TRepSAPFunctionInstance() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and the same function instance id.
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;

    // Sets target's ids and function and replaces target's bindings with copies of these.
    void copy(TRepSAPFunctionInstance* target) const;
    // The first binding of exactly that name in the list, or null.
    TRepSAPFuncInstanceParam* getImportParam(const QvUString& name) const;
    TRepSAPFuncInstanceParam* getExportParam(const QvUString& name) const;
    TRepSAPFuncInstanceParam* getChangingParam(const QvUString& name) const;
    TRepSAPTableInstanceParam* getTableParam(const QvUString& name) const;

    TRepSAPFunction* getFunction() const { return m_function.get(); }
    void setFunction(TRepSAPFunction* function) { m_function.set(function); }

    uint32_t m_functionId = 0;
    TSAPObjectRef<TRepSAPFunction> m_function;
    uint32_t m_functionInstanceId = 0;
    uint32_t m_dsqInstanceId = 0;
    // Owned.
    RWTPtrOrderedVector<TRepSAPFuncInstanceParam> m_importParams;
    RWTPtrOrderedVector<TRepSAPFuncInstanceParam> m_exportParams;
    RWTPtrOrderedVector<TRepSAPFuncInstanceParam> m_changingParams;
    RWTPtrOrderedVector<TRepSAPTableInstanceParam> m_tableParams;

  private:
    static const QvField<TRepSAPFunctionInstance> s_fields[];
};

// What the SAP element readers and writers share (element and attribute ids of the vocabulary,
// messages, and the steps every reader takes on a failure).
namespace sapxml {

enum ElementId : int {
    XE_SAPCODEBLOCK = 66,
    XE_SAPFUNCINSTANCEPARAM = 67,
    XE_SAPFUNCINSTANCEPARAMFLD = 68,
    XE_SAPFUNCPARAM = 69,
    XE_SAPFUNCTION = 70,
    XE_SAPFUNCTIONINSTANCE = 71,
    XE_SAPOUTPUTPORT = 72,
    XE_SAPSTRUCTURE = 75,
    XE_SAPSTRUCTUREFIELD = 76,
    XE_SAPTABLEINSTANCEPARAM = 77,
    XE_SAPTABLEPARAM = 78,
    XE_SAPVARIABLE = 79,
};

enum AttributeId : int {
    XA_CODEBLOCK = 14,
    XA_DATATYPE = 34,
    XA_DEFAULTVALUE = 40,
    XA_DESCRIPTION = 45,
    XA_DSQINSTNAME = 54,
    XA_FIELDNAME = 73,
    XA_FUNCTIONNAME = 96,
    XA_ISOPTIONAL = 123,
    XA_ISOUTPUTPORT = 124,
    XA_ISREFERENCE = 127,
    XA_NAME = 165,
    XA_ORDER = 181,
    XA_DEF = 190,
    XA_PRECISION = 211,
    XA_PORTNAME = 251,
    XA_SCALE = 253,
    XA_SUBTYPE = 300,
    XA_TYPE = 344,
    XA_VALUE = 351,
    XA_VALUETYPE = 352,
    XA_VARDEF = 353,
    XA_VARNAME = 355,
};

enum : int {
    MSG_UNKNOWN_DSQ_INSTANCE = 32158,
    // An attribute's value does not fit its element: (value, attribute, element, object).
    MSG_BAD_ATTRIBUTE_VALUE = 32174,
};

using xmlhlp::addElement;
using xmlhlp::attrName;
using xmlhlp::failImport;
using xmlhlp::msgText;
// Marks the import failed after a fault already reported; 0.
int failWithoutReport(TImportContext* context);
// Refuses the element being imported where a document put it out of place (a document may nest
// any element in any other): an import error naming the element and where it stood, e.g.
// "inside SAPSTRUCTURE" or "outside a MAPPING"; 0.
int refuseOutOfPlace(TImportContext* context, const QvUString& where);

}  // namespace sapxml
