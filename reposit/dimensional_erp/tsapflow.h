#pragma once
// The program flow of an ERP source qualifier: its ordered steps (each reads a connected source,
// calls an SAP function through a function instance or runs a code block), with the program
// variables, the output ports that expose them, and a cache of the folder's function names.
// Step ids are handed out per step type by the flow itself.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class QvArchive;
class TERPDSQInstance;
class TSourceInstance;
class TRepSource;
class TRepSAPCodeBlock;
class TRepSAPFunctionInstance;
class TRepSAPVariable;
class TRepSAPOutputPort;
class TRepSAPFuncName;
class TRepSAPFunction;
class TRepSAPStructure;

enum : unsigned short {
    CLASSID_TRepSAPProgramFlowObject = 300,
    CLASSID_TERPDSQProgramFlowInfo = 301,
};

// Widget type of a source instance.
constexpr uint32_t kSourceWidgetType = 1;
// The database subtype whose sources cannot be followed by other steps on their own.
constexpr uint32_t kSAPOnlySourceSubtype = 5;

class TRepSAPProgramFlowObject : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPProgramFlowObject)

  public:
    enum ProgramFlowObjectType : uint32_t { NONE = 0, SOURCE = 1, FUNCTION = 2, CODEBLOCK = 3 };

    TRepSAPProgramFlowObject() = default;
    // A SOURCE step reading the source instance's source.
    TRepSAPProgramFlowObject(TERPDSQInstance* dsq, TSourceInstance* sourceInstance);
    // A CODEBLOCK step with the code block's id.
    TRepSAPProgramFlowObject(TERPDSQInstance* dsq, TRepSAPCodeBlock* codeBlock);
    // A FUNCTION step; its id comes when it is inserted.
    TRepSAPProgramFlowObject(TERPDSQInstance* dsq, TRepSAPFunctionInstance* functionInstance);
    // Member-wise: the object is borrowed by both.
    TRepSAPProgramFlowObject(const TRepSAPProgramFlowObject&) = default;
    TRepSAPProgramFlowObject& operator=(const TRepSAPProgramFlowObject&) = default;
    ~TRepSAPProgramFlowObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class, id and type.
    int operator==(const TRepositObject& other) const override;
    // A smaller order runs first.
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;

    void reset();
    // Ids, type, bitmap, order and the new, modified and deleted marks; not the object.
    void copy(TRepSAPProgramFlowObject* target) const;
    // Borrowed: the mapping keeps sources, the flow its function instances and code blocks.
    TRepositObject* getObject() const { return m_object; }
    void setObject(TRepositObject* object) { m_object = object; }

    uint32_t m_id = 0;
    uint32_t m_type = NONE;
    uint32_t m_joinBitMap = 0;
    uint32_t m_order = 0;
    uint32_t m_dsqInstanceId = 0;
    TRepositObject* m_object = nullptr;  // not owned

  private:
    static const QvField<TRepSAPProgramFlowObject> s_fields[];
};

class TERPDSQProgramFlowInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TERPDSQProgramFlowInfo)

  public:
    TERPDSQProgramFlowInfo() : TERPDSQProgramFlowInfo(nullptr) {}
    explicit TERPDSQProgramFlowInfo(TERPDSQInstance* dsq);
    // A member-wise copy would share the elements of the lists; copy() and update() copy.
    TERPDSQProgramFlowInfo(const TERPDSQProgramFlowInfo&) = delete;
    TERPDSQProgramFlowInfo& operator=(const TERPDSQProgramFlowInfo&) = delete;
    ~TERPDSQProgramFlowInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and owners with the same instance id.
    virtual int operator==(const TERPDSQProgramFlowInfo& other) const;
    using TRepositObject::operator==;

    TERPDSQInstance* getERPDSQInstance() const { return m_dsqInstance; }
    void setERPDSQInstance(TERPDSQInstance* dsq) { m_dsqInstance = dsq; }

    // ---- steps ----
    // The first live step of that id and type, or null.
    TRepSAPProgramFlowObject* getProgramFlowObject(uint32_t id, uint32_t type) const;
    // What a step of that id and type stands for, or null (kept by its owner).
    TRepositObject* getSubObject(uint32_t id, uint32_t type) const;
    // Takes entry. -1 (nothing changed, entry still the caller's) when no id is free.
    [[nodiscard]] int insertProgramFlowObject(TRepSAPProgramFlowObject* entry, int isNew);
    // Deletes entry with what it owns here; -1 for null.
    [[nodiscard]] int deleteProgramFlowObject(TRepSAPProgramFlowObject* entry);
    [[nodiscard]] int deleteProgramFlowObject(uint32_t id, uint32_t type);
    // 0 when every id of the type is taken.
    uint32_t getUniqueProgramFlowId(uint32_t type) const;
    int isValid() const;
    int isCorrupted() const;
    void syncSources(const RWTValOrderedVector<TRepSource*>& sources, int& changed);
    void setJoinBitMap(uint32_t& bits, uint32_t count) const;

    // ---- variables and ports ----
    TRepSAPVariable* getVariable(const QvUString& name) const;
    int isVariableUsedInICTParams(const QvUString& name) const;
    int isVariableUsedInFuncParams(const QvUString& name) const;
    TRepSAPOutputPort* getSAPOutputPort(uint32_t fieldId) const;
    void syncOutputPorts();
    void setStructureVarSQPort(const QvUString& variableName, const QvUString& structureFieldName, int set);

    // ---- functions ----
    [[nodiscard]] int updateFunctionNames();
    [[nodiscard]] int syncFunctions();
    // Kept by the mapping's SAP information; null when there is none.
    TRepSAPFunction* getFunction(uint32_t functionId);
    TRepSAPStructure* getStructure(const QvUString& name);

    // ---- copies ----
    void copy(TERPDSQProgramFlowInfo* target) const;
    void update(const TERPDSQProgramFlowInfo* source);
    // Deletes the elements of every list.
    void clearAll();

    // Owned, each of them.
    RWTPtrOrderedVector<TRepSAPProgramFlowObject> m_flowObjects;
    RWTPtrOrderedVector<TRepSAPFunctionInstance> m_functionInstances;
    RWTPtrOrderedVector<TRepSAPCodeBlock> m_codeBlocks;
    RWTPtrOrderedVector<TRepSAPVariable> m_variables;
    RWTPtrOrderedVector<TRepSAPOutputPort> m_variablePorts;
    RWTPtrOrderedVector<TRepSAPFuncName> m_functionNames;
    RWTPtrOrderedVector<TRepSAPOutputPort> m_structFieldPorts;

  private:
    static const QvField<TERPDSQProgramFlowInfo> s_fields[];
    TERPDSQInstance* m_dsqInstance = nullptr;  // the owner; not owned
};
