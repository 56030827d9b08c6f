/*
 * Keeps a process-wide table of manager factories by library name, and gives the base behaviour of
 * the managers they make. create checks the name, looks up its factory and calls it. A manager
 * only borrows its mapping and workflow; workflow lookups go to one resolver shared by the whole
 * process, and without it they fail.
 */
#include "reposit/platform/vars/svarparam.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

struct FactoryTable {
    std::mutex lock;
    std::unordered_map<QvUString, SVarParamManager::Factory, QvUStringHash> factories;
};

// Function-local, so that registrations at load run in any order.
FactoryTable& table() {
    // Never deleted, so code that runs during static destruction can still use the table.
    static FactoryTable* t = new FactoryTable;  // lives to the end of the process
    return *t;
}

}  // namespace

SVarParamManager::~SVarParamManager() = default;

int SVarParamManager::isBareLibraryName(const QvUString& libraryName) {
    // Two dots are refused anywhere in the name, so "a..b" fails as well as "../a".
    if (libraryName.isEmpty() || libraryName == QvUString(u".") || libraryName.contains(QvUString(u"..")))
        return 0;
    for (size_t i = 0; i < libraryName.length(); ++i) {
        const QvUChar c = libraryName[i];
        if (c == u'/' || c == u'\\' || c == u':' || c == 0) return 0;
    }
    return 1;
}

SVarParamManager::Factory SVarParamManager::registerFactory(const QvUString& libraryName, Factory factory) {
    FactoryTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    Factory previous = nullptr;
    auto it = t.factories.find(libraryName);
    if (it != t.factories.end()) {
        previous = it->second;
        // Erased first because emplace leaves an existing entry as it is.
        t.factories.erase(it);
    }
    if (factory != nullptr) t.factories.emplace(libraryName, factory);
    return previous;
}

SVarParamManager* SVarParamManager::create(const QvUString& libraryName, QvUString& error) {
    error.clear();
    if (!isBareLibraryName(libraryName)) {
        error = QvUString(u"not a bare library name: ") + libraryName;
        return nullptr;
    }
    Factory factory = nullptr;
    {
        FactoryTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.factories.find(libraryName);
        if (it != t.factories.end()) factory = it->second;
    }
    if (factory == nullptr) {
        error = QvUString(u"no variable library of that name: ") + libraryName;
        return nullptr;
    }
    // Called after the lock is released: the mutex is not recursive, so a factory that registers
    // or creates another library would otherwise deadlock.
    SVarParamManager* manager = factory();
    if (manager == nullptr) error = QvUString(u"the variable library made no manager: ") + libraryName;
    return manager;
}

int SVarParamManager::setMapping(TLoaderMapping* mapping) {
    m_mapping = mapping;
    return 0;
}

// The base answers "not found" even when a mapping is bound; a derived manager overrides this to
// serve real variables.
int SVarParamManager::mappingVariableLookup(const QvUString&, TObject*, int& flag, TObject*& out) {
    flag = 0;
    out = nullptr;
    return -1;
}

int SVarParamManager::setWorkflow(TObject* workflow) {
    m_workflow = workflow;
    return 0;
}

namespace {

std::atomic<SVarParamManager::WorkflowResolver> s_workflowResolver{nullptr};

}  // namespace

SVarParamManager::WorkflowResolver SVarParamManager::setWorkflowResolver(WorkflowResolver resolver) {
    return s_workflowResolver.exchange(resolver);
}

int SVarParamManager::workflowVariableLookup(const QvUString& name, TObject* workflow, TObject*,
                                             TObject*& out) {
    // Cleared before any exit, so a lookup that fails here never leaves the caller an old pointer.
    out = nullptr;
    // A workflow passed in wins over the bound one, which serves only as the default.
    TObject* scope = workflow != nullptr ? workflow : m_workflow;
    WorkflowResolver resolver = s_workflowResolver.load();
    if (scope == nullptr || resolver == nullptr) return -1;
    return resolver(name, scope, out);
}
