#include "reposit/import/importmgr.h"

#include <memory>
#include <unordered_map>

#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// The model and the document-type path its entity handler serves; the model owns the handler.
// Each thread has its own, so an import on one thread never shares handlers, parse state or
// document type with an import on another. Made by the thread's first set-up, freed when the
// thread ends.
struct ImportParserState {
    std::unique_ptr<TXMLParse> model;
    QvUString dtdPath;
};

ImportParserState& parserState() {
    thread_local ImportParserState state;
    return state;
}

}  // namespace

// ---- TImportParser ----

TImportParser& TImportParser::operator=(const TImportParser& other) {
    if (this != &other) m_stream = other.m_stream;
    return *this;
}

TImportParser::~TImportParser() {
    delete m_errorHandler;
}

int TImportParser::addHandler(TXMLSAXHandler* handler) {
    TXMLParse* model = parserState().model.get();
    if (!QVASSERT(model != nullptr) || handler == nullptr) return -1;
    if (model->addSAXHandler(handler) != 0) return -1;
    delete m_errorHandler;
    m_errorHandler = new TRepXMLErrorHandler(m_stream);
    model->setErrorHandler(m_errorHandler);
    model->setMessageStream(m_stream);
    return 0;
}

int TImportParser::parse(const QvUString& fileName) {
    TXMLParse* model = parserState().model.get();
    if (!QVASSERT(model != nullptr)) return -1;
    return model->parse(fileName) == 0 ? 0 : -1;
}

int TImportParser::removeHandler(TXMLSAXHandler* handler) {
    TXMLParse* model = parserState().model.get();
    if (model == nullptr) return -1;
    const int result = model->removeSAXHandler(handler);
    if (m_errorHandler != nullptr && model->getErrorHandler() == m_errorHandler)
        model->setErrorHandler(nullptr);
    delete m_errorHandler;
    m_errorHandler = nullptr;
    return result == 0 ? 0 : -1;
}

// ---- TImportManager ----

TImportManager::TImportManager(const QvUString& importFileName, const QvUString& dtdPath)
    : m_importFileName(importFileName), m_dtdPath(dtdPath) {}

TImportManager::~TImportManager() = default;

int TImportManager::initParser(const QvUString& dtdPath) {
    if (!QVASSERT(!dtdPath.isEmpty())) return -1;
    ImportParserState& state = parserState();
    if (state.model && state.dtdPath == dtdPath) return 0;
    auto handler = std::make_unique<TRepXMLEntityHandler>(dtdPath);
    if (handler->existsFile() != 0) return -1;
    if (!state.model) state.model = std::make_unique<TXMLParse>();
    delete state.model->getEntityHandler();
    state.model->setEntityHandler(handler.release());
    state.dtdPath = dtdPath;
    return 0;
}

namespace {

// Element name and the node counter it selects.
struct NodeCounter {
    const QvUChar* element;
    unsigned counter;
};
constexpr NodeCounter kNodeCounterTable[] = {
    {u"CONFIG", 45},          {u"DBD", 11},        {u"FLATFILE", 49},     {u"FOLDER", 6},
    {u"FOLDERVERSION", 7},    {u"KEYWORD", 20},    {u"MAPPING", 12},      {u"SAPFUNCTION", 40},
    {u"SAPSTRUCTURE", 41},    {u"SCHEDULER", 47},  {u"SEBLSRCINFO", 3},   {u"SOURCE", 1},
    {u"SOURCEFIELD", 2},      {u"TARGET", 4},      {u"TARGETFIELD", 5},   {u"TARGETINDEX", 8},
    {u"TARGETINDEXFIELD", 9}, {u"TASK", 42},       {u"TASKINSTANCE", 43}, {u"TRANSFORMATION", 28},
    {u"WORKFLOWEVENT", 46},   {u"CONNECTION", 44},
};

}  // namespace

void TImportManager::incrementNodeCount(unsigned elementId) {
    static const std::unordered_map<unsigned, unsigned> counters = [] {
        std::unordered_map<unsigned, unsigned> map;
        for (const NodeCounter& row : kNodeCounterTable)
            map.emplace(static_cast<unsigned>(getElementIdByName(QvUString(row.element))), row.counter);
        return map;
    }();
    auto it = counters.find(elementId);
    if (it != counters.end()) ++m_nodeCounts[it->second];
}

// ---- lookup entries and the copy graph ----

namespace {

// The graph of the copy operation that imports the entry's folder, after the checks both
// operations make; null (reported) when any link is missing.
TCopyGraph* impEntryGraph(TLookupObject* entry) {
    if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getObject() != nullptr) ||
        !QVASSERT(entry->getFolder() != nullptr))
        return nullptr;
    TCopyObjects* copy = entry->getFolder()->getCopyObjects();
    if (!QVASSERT(copy != nullptr) || !QVASSERT(copy->getCopyGraph() != nullptr)) return nullptr;
    return copy->getCopyGraph();
}

}  // namespace

void addLookupToCopyGraph(TLookupObject* entry) {
    TCopyGraph* graph = impEntryGraph(entry);
    if (graph == nullptr) return;
    TCopyGraphNode* node = graph->findNodeByHash(entry, TCopyGraph::FindFirst);
    if (!QVASSERT(node != nullptr)) return;
    TRepositObject* object = entry->getObject();
    node->setObjectCopy(object, 0);
    graph->addToHash(node, object, object);
}

void removeLookupFromCopyGraph(TLookupObject* entry, RWTPtrOrderedVector<TRepositObject>& objects) {
    TCopyGraph* graph = impEntryGraph(entry);
    if (graph == nullptr) return;
    TDepedencycollector collector;
    entry->getDependents(&collector);
    for (size_t i = 0; i < collector.getNoChildren(); ++i) {
        auto* child = dynamic_cast<TLookupObject*>(collector.getChildAt(i));
        if (child == nullptr) continue;
        const bool instance = child->isOptionset(TLookupObject::eLkupInstance) != 0;
        if (child->isReusable() && !instance) continue;
        // The child's object goes with the entry's: the graph must not name it afterwards.
        if (child->getObject() != nullptr)
            graph->removeFromHash(child->getObject(), TCopyGraph::FindObjectCopy);
        if (child->getObject() != nullptr && !instance) objects.append(child->getObject());
    }
    graph->removeFromHash(entry->getObject(), TCopyGraph::FindObjectCopy);
}

// ---- the import's passes ----

int TImportManager::doLookup(unsigned, const QvUString&, TImportObjects*, TLookupFeedback*) {
    REPOSIT_AWAITS("TImportManager::doLookup");
    return -1;
}

int TImportManager::doImport(TImportObjects*) {
    REPOSIT_AWAITS("TImportManager::doImport");
    return -1;
}

TImportRepositCache* TImportManager::getIntermediateCache() {
    REPOSIT_AWAITS("TImportManager::getIntermediateCache");
    return nullptr;
}

TImportRepositCache* TImportManager::createIntermediateCache() {
    REPOSIT_AWAITS("TImportManager::createIntermediateCache");
    return nullptr;
}

int TImportManager::importObjects(RWTPtrOrderedVector<TLookupFolder>&, TImportRepositCache*, int) {
    REPOSIT_AWAITS("TImportManager::importObjects");
    return -1;
}

TLookupFolder* TImportManager::getLkupFolder(unsigned) {
    REPOSIT_AWAITS("TImportManager::getLkupFolder");
    return nullptr;
}
