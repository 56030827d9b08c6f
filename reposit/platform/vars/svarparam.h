#pragma once
// The variable-parameter manager: answers the expression parser's questions about mapping
// variables and parameters and workflow variables. A manager is made for a mapping by create,
// from the factory registered under the library's name. Library names are bare file names
// resolved among the libraries registered in this process; nothing is loaded from disk, so a
// name with a directory part is refused rather than searched for.

#include "reposit/platform/i18n/qvustring.h"

class TObject;
class TLoaderMapping;

class SVarParamManager {
  public:
    // Makes a manager; null when it cannot.
    using Factory = SVarParamManager* (*)();

    SVarParamManager() = default;
    SVarParamManager(const SVarParamManager&) = delete;
    SVarParamManager& operator=(const SVarParamManager&) = delete;
    virtual ~SVarParamManager();

    // A new manager (the caller's) from the factory of that library, or null with the reason in
    // error. A name with a separator, "..", a drive or an absolute path is refused.
    static SVarParamManager* create(const QvUString& libraryName, QvUString& error);
    // Registers factory under a bare library name (a later registration replaces it; null
    // removes it). Returns the factory it replaced, or null.
    static Factory registerFactory(const QvUString& libraryName, Factory factory);
    // 1 when the name is a bare file name that may be looked up.
    static int isBareLibraryName(const QvUString& libraryName);

    // Binds the manager to the workflow whose variables it serves (borrowed; null unbinds). 0.
    virtual int setWorkflow(TObject* workflow);
    TObject* getWorkflow() const { return m_workflow; }
    // Binds the manager to the mapping whose variables it serves (borrowed; null unbinds). 0.
    virtual int setMapping(TLoaderMapping* mapping);
    TLoaderMapping* getMapping() const { return m_mapping; }
    // A mapping variable or parameter of that name as seen from instance: 0 with the variable
    // (kept by the mapping) in out, or -1. flag is set to 0.
    [[nodiscard]] virtual int mappingVariableLookup(const QvUString& name, TObject* instance, int& flag,
                                                    TObject*& out);
    // The workflow variable a token names ("$$name", "$instance.name") in workflow, or in the
    // bound workflow when that is null: 0 with the variable (kept by the workflow) in out, or -1.
    virtual int workflowVariableLookup(const QvUString& name, TObject* workflow, TObject* taskInstance,
                                       TObject*& out);

    // How a workflow answers for its variables; installed by the workflow classes at load, since
    // this layer knows no workflow. Returns the resolver it replaced.
    using WorkflowResolver = int (*)(const QvUString& name, TObject* workflow, TObject*& out);
    static WorkflowResolver setWorkflowResolver(WorkflowResolver resolver);

  protected:
    TLoaderMapping* m_mapping = nullptr;  // not owned
    TObject* m_workflow = nullptr;        // not owned
};
