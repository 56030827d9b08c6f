#pragma once
// The SAP part of a mapping: a cache of the SAP structures and functions its function instances
// use, the mapping-wide save and fetch of every ERP source qualifier's program flow (five lists
// handed to and gathered from the qualifiers), and its share of a deep copy (structures and
// functions matched by name in the target, function instances rebound to the copies).

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class QvArchive;
class TLoaderMapping;
class TRepSAPStructure;
class TRepSAPFunction;
class TRepSAPFuncName;
class TRepSAPFunctionInstance;
class TRepSAPCodeBlock;
class TRepSAPVariable;
class TRepSAPOutputPort;
class TRepSAPProgramFlowObject;

enum : unsigned short { CLASSID_TRepSAPInfo = 302 };

// Deep-copy id kinds of the SAP sequences.
enum : uint32_t { SAP_IDKIND_FUNCTION = 40, SAP_IDKIND_STRUCTURE = 41 };

// The program-flow rows of a mapping, one list per kind, in the order they are saved and fetched
// through the host. Elements are owned by whoever holds the lists (see each use).
struct TSAPFlowRows {
    TSAPFlowRows();
    TSAPFlowRows(const TSAPFlowRows&) = delete;
    TSAPFlowRows& operator=(const TSAPFlowRows&) = delete;
    // Frees nothing: call destroyAll where the rows are owned.
    ~TSAPFlowRows() = default;
    void destroyAll();
    void clearAll();

    RWTPtrOrderedVector<TRepSAPFunctionInstance> functionInstances;
    RWTPtrOrderedVector<TRepSAPCodeBlock> codeBlocks;
    RWTPtrOrderedVector<TRepSAPVariable> variables;
    RWTPtrOrderedVector<TRepSAPOutputPort> outputPorts;
    RWTPtrOrderedVector<TRepSAPProgramFlowObject> flowObjects;
};

// The host operations that carry each kind of row, in one place: 0 on success. A fetch appends
// new objects (the caller's; on failure the caller frees what came); a row of another class than
// the list's fails the fetch. A save borrows the list.
namespace sapflowrows {
[[nodiscard]] int fetchFunctionInstances(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                         uint32_t version, RWTPtrOrderedVector<TRepSAPFunctionInstance>& out);
[[nodiscard]] int fetchVariables(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                 uint32_t version, RWTPtrOrderedVector<TRepSAPVariable>& out);
[[nodiscard]] int fetchOutputPorts(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                   uint32_t version, RWTPtrOrderedVector<TRepSAPOutputPort>& out);
[[nodiscard]] int fetchCodeBlocks(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                  uint32_t version, RWTPtrOrderedVector<TRepSAPCodeBlock>& out);
[[nodiscard]] int fetchFlowObjects(TRepositoryBase* repository, uint32_t folderId, uint32_t mappingId,
                                   uint32_t version, RWTPtrOrderedVector<TRepSAPProgramFlowObject>& out);
[[nodiscard]] int saveVariables(TRepositoryBase* repository, RWTPtrOrderedVector<TRepSAPVariable>& rows,
                                uint32_t folderId, uint32_t mappingId, uint32_t version);
[[nodiscard]] int saveOutputPorts(TRepositoryBase* repository, RWTPtrOrderedVector<TRepSAPOutputPort>& rows,
                                  uint32_t folderId, uint32_t mappingId, uint32_t version);
[[nodiscard]] int saveCodeBlocks(TRepositoryBase* repository, RWTPtrOrderedVector<TRepSAPCodeBlock>& rows,
                                 uint32_t folderId, uint32_t mappingId, uint32_t version);
[[nodiscard]] int saveFlowObjects(TRepositoryBase* repository,
                                  RWTPtrOrderedVector<TRepSAPProgramFlowObject>& rows, uint32_t folderId,
                                  uint32_t mappingId, uint32_t version);
}  // namespace sapflowrows

class TRepSAPInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSAPInfo)

  public:
    TRepSAPInfo();
    explicit TRepSAPInfo(TLoaderMapping* mapping);
    // A member-wise copy would share the cached and pending objects, which each info deletes.
    TRepSAPInfo(const TRepSAPInfo&) = delete;
    TRepSAPInfo& operator=(const TRepSAPInfo&) = delete;
    ~TRepSAPInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Not supported: reported, 0.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the numbers and mapping of another info; the caches and pending rows stay its own.
    void bitwiseCopy(const TRepositObject* source) override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;

    // ---- fetch and save of the program flows ----
    [[nodiscard]] int fetchInfoOnly(uint32_t folderId, uint32_t mappingId, uint32_t version);
    [[nodiscard]] int fetch();
    [[nodiscard]] int save();
    int isEmpty() const { return 0; }
    // Hands the pending rows to the qualifiers; -1 when they were not fetched.
    [[nodiscard]] int moveInfoToERPDSQLevel();
    static int isThereSAPInfoInMapping(TLoaderMapping* mapping);
    // The rows fetched and not yet handed out, each list null when absent; kept by the info.
    RWTPtrOrderedVector<TRepSAPFunctionInstance>* pendingFunctionInstances() const {
        return m_pendingFunctionInstances;
    }
    RWTPtrOrderedVector<TRepSAPCodeBlock>* pendingCodeBlocks() const { return m_pendingCodeBlocks; }
    RWTPtrOrderedVector<TRepSAPVariable>* pendingVariables() const { return m_pendingVariables; }
    RWTPtrOrderedVector<TRepSAPOutputPort>* pendingOutputPorts() const { return m_pendingOutputPorts; }
    RWTPtrOrderedVector<TRepSAPProgramFlowObject>* pendingFlowObjects() const { return m_pendingFlowObjects; }

    // ---- structures and functions ----
    // Replaces target's cached structures and functions with copies of these.
    void copy(TRepSAPInfo* target) const;
    [[nodiscard]] int getFunctionNames(RWTPtrOrderedVector<TRepSAPFuncName>* out) const;
    // Cached, or fetched into the cache; null when the repository has none.
    TRepSAPFunction* getFunction(uint32_t functionId);
    TRepSAPStructure* getStructure(uint32_t structureId);
    TRepSAPStructure* getStructure(const QvUString& name);
    [[nodiscard]] int fetchUsedSAPFunctionsAndStuctures(
        const RWTPtrOrderedVector<TRepSAPFunctionInstance>& instances);

    // ---- id matching driven by the host ----
    [[nodiscard]] int countIds(RWTValOrderedVector<uint32_t>& oldStructureIds,
                               RWTValOrderedVector<uint32_t>& newStructureIds,
                               RWTValOrderedVector<uint32_t>& oldFunctionIds,
                               RWTValOrderedVector<uint32_t>& newFunctionIds);
    [[nodiscard]] int fixIds(RWTValOrderedVector<uint32_t>& oldStructureIds,
                             RWTValOrderedVector<uint32_t>& newStructureIds,
                             RWTValOrderedVector<uint32_t>& oldFunctionIds,
                             RWTValOrderedVector<uint32_t>& newFunctionIds, int skipSave);

    uint32_t getFolderId() const { return m_folderId; }
    uint32_t getMappingId() const { return m_mappingId; }
    TLoaderMapping* getMapping() const { return m_mapping; }
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }

    // Owned caches.
    RWTPtrOrderedVector<TRepSAPStructure> m_structures;
    RWTPtrOrderedVector<TRepSAPFunction> m_functions;

  protected:
    [[nodiscard]] int moveInfoToERPDSQLevel(TSAPFlowRows& rows);
    void moveInfoFromERPDSQLevel(TSAPFlowRows& rows);
    int setStructurePointers(TRepSAPFunction* function);
    int updateFuncIdsInFuncInstances(TDeepCopy* copyEngine);
    [[nodiscard]] int saveNewFunctionsAndStructures();

  private:
    static const QvField<TRepSAPInfo> s_fields[];
    [[nodiscard]] int fetchRows(uint32_t folderId, uint32_t mappingId, uint32_t version, TSAPFlowRows& rows);
    int isShortcutMapping() const;
    void refreshFromMapping();

    uint32_t m_folderId = 0;
    uint32_t m_mappingId = 0;
    TLoaderMapping* m_mapping = nullptr;  // the owner; not owned
    int32_t m_reserved = 0;
    // Rows fetched and not yet handed out; owned with their elements, null when absent.
    RWTPtrOrderedVector<TRepSAPFunctionInstance>* m_pendingFunctionInstances = nullptr;
    RWTPtrOrderedVector<TRepSAPCodeBlock>* m_pendingCodeBlocks = nullptr;
    RWTPtrOrderedVector<TRepSAPVariable>* m_pendingVariables = nullptr;
    RWTPtrOrderedVector<TRepSAPOutputPort>* m_pendingOutputPorts = nullptr;
    RWTPtrOrderedVector<TRepSAPProgramFlowObject>* m_pendingFlowObjects = nullptr;
    void deletePending();
};
