#include "reposit/import/importmgr.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <streambuf>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/cache/rcachmgr.h"
#include "reposit/copy/impcpyobj.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/rescflts.h"
#include "reposit/copy/tcopyhlp.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/export/revertscope.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/export/trevmgr.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/impfeedback.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/imphandler.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/qvdatadir.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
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

// The document an import reads, as its messages name it.
QvUString documentName(const QvUString& fileName) {
    return fileName.isEmpty() ? QvUString(u"read from the input stream") : fileName;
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

int TImportParser::setSAXHandler(TXMLSAXHandler* handler) {
    if (!QVASSERT(handler != nullptr)) return -1;
    if (m_domMode) {
        m_handler = handler;
        return 0;
    }
    if (addHandler(handler) != 0) return -1;
    m_handler = handler;
    return 0;
}

int TImportParser::removeSAXHandler(TXMLSAXHandler* handler) {
    if (!QVASSERT(handler != nullptr)) return -1;
    m_handler = nullptr;
    if (m_domMode) return 0;
    return removeHandler(handler);
}

int TImportParser::parseFile(const QvUString& fileName) {
    if (m_domMode) return 0;
    return parse(fileName);
}

int TImportParser::parseStream(std::istream& stream) {
    // Every pass reads the document from its start, whatever the one before left behind.
    stream.clear();
    stream.seekg(0);
    if (m_domMode) return 0;
    TXMLParse* model = parserState().model.get();
    if (!QVASSERT(model != nullptr)) return -1;
    // The manager that asked says once, in its log and to its host, that the document failed.
    return model->parse(stream) == 0 ? 0 : -1;
}

// ---- TImportManager ----

const unsigned TImportManager::s_passMasks[TImportManager::kPasses] = {0x393, 0x53, 0x8, 0x48, 0x4, 0xC64};

TImportManager::TImportManager() {
    reset();
}

TImportManager::TImportManager(const QvUString& importFileName, const QvUString& dtdPath)
    : m_importFileName(importFileName), m_dtdPath(dtdPath) {
    reset();
}

TImportManager::TImportManager(std::istream* stream, const QvUString& dtdPath)
    : m_dtdPath(dtdPath), m_inputStream(stream) {
    QVASSERT(stream != nullptr);
    reset();
}

void TImportManager::reset() {
    m_intermediateCache.reset();
    m_targetCacheMgr = nullptr;
    m_importCache.reset();
    m_targetRepository = nullptr;
    m_lookupFolders.reset();
    m_stream = nullptr;
    m_feedback = nullptr;
    m_importOptions = 0;
    m_error = 0;
    m_validDbTypes = nullptr;
    std::fill(std::begin(m_nodeCounts), std::end(m_nodeCounts), 0u);
    m_thresholdPercent = 90;
    m_checkInComments = QvUString();
    m_removedFolders.reset();
    m_label = nullptr;
    // The copy operations the manager makes answer every question themselves and cannot ask
    // anyone: a host that has someone to answer sets the interactive mode (2) and its own copies.
    setImportMode(TCopyObjects::RunUnattended);
    m_objectManager = std::make_unique<TImportObjectManager>(this);
}

struct TImportManager::StoreData {
    TXmlImpStoreDataMap general;
    TXmlImpStoreDataMap fields;
};

TXmlImpStoreDataMap& TImportManager::generalStoreData() {
    if (m_callersStoreData != nullptr) return m_callersStoreData->general;
    if (!m_ownStoreData) m_ownStoreData = std::make_unique<StoreData>();
    return m_ownStoreData->general;
}

TXmlImpStoreDataMap& TImportManager::fieldStoreData() {
    if (m_callersStoreData != nullptr) return m_callersStoreData->fields;
    if (!m_ownStoreData) m_ownStoreData = std::make_unique<StoreData>();
    return m_ownStoreData->fields;
}

void TImportManager::refuseObject(const TLookupObject* entry, const QvUString& message) {
    if (!QVASSERT(entry != nullptr) || !m_refusedEntries.insert(entry).second) return;
    // The refusal names its cause, which the log gave before it.
    QvUString text = message;
    const auto cause = m_firstErrors.find(entry);
    if (cause != m_firstErrors.end()) {
        text += u": ";
        text += cause->second;
        m_firstErrors.erase(cause);
    }
    m_refused.push_back(TRefusedObject{entry->getDispName(), entry->getObjectTypeName(), text});
    m_refusedBy.push_back(entry);
}

void TImportManager::noteObjectError(const TLookupObject* entry, const QvUString& text) {
    if (entry != nullptr && !text.isEmpty() && m_refusedEntries.count(entry) == 0)
        m_firstErrors.emplace(entry, text);
}

void TImportManager::refuseObject(const QvUString& name, const QvUString& kind, const QvUString& message) {
    m_refused.push_back(TRefusedObject{name, kind, message});
    m_refusedBy.push_back(nullptr);
}

// A stream that cannot be put back to its start (a pipe, a socket, a decoder) is read once: what
// the first pass takes from it is kept and every later pass reads that again. It keeps at most one
// byte past the import's byte bound, so that the count of an unsized document crosses the bound
// and the reading is refused, and it tells no size, so that it is counted as it is read. The bytes
// are kept in blocks of one size that never move: what it holds is what it was given, rounded up to
// one block, where one growing copy would at times hold twice that.
class TImportManager::ReplayBuf : public std::streambuf {
  public:
    ReplayBuf(std::streambuf* source, unsigned long long bound)
        : m_source(source),
          m_keep(bound < std::numeric_limits<size_t>::max() - 1 ? static_cast<size_t>(bound) + 1
                                                                : std::numeric_limits<size_t>::max()) {}
    bool overflowed() const { return m_overflowed; }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const size_t at = position();
        if (at >= m_size && !fill()) return traits_type::eof();
        show(at);
        return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        // Where the reader stands can be told; the end cannot, before the source has given it.
        if (dir != std::ios_base::cur || off != 0) return pos_type(off_type(-1));
        return seekpos(pos_type(static_cast<off_type>(position())), which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        if ((which & std::ios_base::in) == 0 || pos < pos_type(0) ||
            static_cast<unsigned long long>(static_cast<off_type>(pos)) > m_size)
            return pos_type(off_type(-1));
        show(static_cast<size_t>(static_cast<off_type>(pos)));
        return pos;
    }

  private:
    size_t position() const {
        return m_base + (eback() == nullptr ? 0 : static_cast<size_t>(gptr() - eback()));
    }
    // Shows the block that holds at (the end of the last block when at is the end of a full one).
    void show(size_t at) {
        if (m_blocks.empty()) {
            m_base = 0;
            setg(nullptr, nullptr, nullptr);
            return;
        }
        size_t block = at / kChunk;
        if (block == m_blocks.size()) --block;
        char* data = m_blocks[block].get();
        m_base = block * kChunk;
        setg(data, data + (at - m_base), data + std::min(kChunk, m_size - m_base));
    }
    // More of the source kept: false at its end or at the bound.
    bool fill() {
        if (m_ended) return false;
        if (m_size >= m_keep) {
            m_overflowed = true;
            return false;
        }
        if (m_size == m_blocks.size() * kChunk) m_blocks.emplace_back(new char[kChunk]);
        const size_t inBlock = m_size % kChunk;
        const size_t want = std::min(kChunk - inBlock, m_keep - m_size);
        const std::streamsize got =
            m_source->sgetn(m_blocks.back().get() + inBlock, static_cast<std::streamsize>(want));
        if (got <= 0) {
            m_ended = true;
            return false;
        }
        m_size += static_cast<size_t>(got);
        return true;
    }

    static constexpr size_t kChunk = size_t(1) << 16;
    std::streambuf* m_source;  // borrowed
    size_t m_keep;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_size = 0;  // bytes kept
    size_t m_base = 0;  // where the block shown starts
    bool m_ended = false;
    bool m_overflowed = false;
};

TImportManager::~TImportManager() {
    // The parked data hold addresses of the import's objects: they go before the objects do.
    m_ownStoreData.reset();
    m_objectManager.reset();
    RWTPtrOrderedVector<TRepositObject> handedBack(16);
    if (m_lookupFolders) {
        for (TLookupFolder* folder : *m_lookupFolders)
            if (folder != nullptr) folder->reset(handedBack);
    }
    deleteLookupFolders();
    destroyIntermediateCache();
    if (m_removedFolders) m_removedFolders->clearAndDestroy();
    m_removedFolders.reset();
    m_importCache.reset();
    handedBack.clearAndDestroy();
}

void TImportManager::deleteLookupFolders() {
    if (m_lookupFolders) m_lookupFolders->clearAndDestroy();
    m_lookupFolders.reset();
}

void TImportManager::setTargetReposit(TRepositoryBase* repository) {
    m_targetRepository = repository;
    // The caches of a run are bound to the repository it ran into (a nested import's cache shares
    // their hold on it): after a run they stay as they are, and a run into another one is refused.
    if (m_importCache && (m_ranInto == nullptr || m_ranInto == repository))
        m_importCache->setRepository(repository);
}

void TImportManager::setImportCacheMgr(TImportRepositCache* cache) {
    if (cache != m_importCache.get()) m_importCache.reset(cache);
}

int TImportManager::initParser(const QvUString& path) {
    if (!QVASSERT(!path.isEmpty())) return -1;
    // A directory stands for the document type file of that name in it, and for nothing else.
    QvUString dtdPath = path;
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::path(path.toUtf8()), error)) {
        dtdPath += u"/trelmoss.dtd";
        if (!std::filesystem::is_regular_file(std::filesystem::path(dtdPath.toUtf8()), error)) return -1;
    }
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

namespace {

constexpr unsigned kImpMsgProgress = 32005;
constexpr unsigned kImpMsgParseFailed = 32013;
constexpr unsigned kImpMsgParserSetUp = 32101;
constexpr unsigned kImpMsgPassFailed = 32109;
constexpr unsigned kImpMsgObjectFailed = 32110;
constexpr unsigned kImpMsgNoReferencedObject = 32289;
constexpr unsigned kImpMsgFolderConflicts = 32295;
constexpr unsigned kImpMsgLabelFailed = 32308;
constexpr unsigned kImpMsgMappingAttrs = 32335;
constexpr int kImpMsgErrorPrefix = 62027;

// The import running in this process (nested ones run inside it); null when none.
std::atomic<const TImportManager*> g_runningImport{nullptr};

// Claims the process's import for manager for as long as it lives; a manager already running
// may claim again (its own steps call each other).
class ImportRun {
  public:
    explicit ImportRun(const TImportManager* manager) : m_manager(manager) {
        const TImportManager* expected = nullptr;
        if (g_runningImport.compare_exchange_strong(expected, manager))
            m_owner = true;
        else
            m_claimed = expected == manager;
    }
    ~ImportRun() {
        if (m_owner) g_runningImport.store(nullptr);
    }
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;
    bool ok() const { return m_owner || m_claimed; }

  private:
    const TImportManager* m_manager;
    bool m_owner = false;
    bool m_claimed = false;
};

void flushStream(zostream* stream) {
    if (stream != nullptr) stream->flush();
}

constexpr unsigned kImpMsgFreeText = 51002;

// An import refused because another one holds the process: says so, not that the parser failed.
void reportOtherRepository(zostream* stream, TImportFeedBack* feedback, TRepositoryBase* repository) {
    QvUString text(
        u"The import is refused: this import manager already imported into another repository, "
        u"and its caches belong to that one; use a new manager for repository ");
    text += repository != nullptr ? repository->getRepName() : QvUString(u"(none)");
    TXMLImpHelper::outputMsg(stream, feedback, TImportManager::eError, kImpMsgFreeText, text.c_str());
}

void reportAnotherImportRuns(zostream* stream, TImportFeedBack* feedback) {
    TXMLImpHelper::outputMsg(stream, feedback, TImportManager::eError, kImpMsgFreeText,
                             u"The import is refused: another import is running in this process, and "
                             u"imports run one at a time");
}

}  // namespace

int TImportManager::doLookup(unsigned filter, const QvUString& codePageName, TImportObjects* selection,
                             TLookupFeedback* feedback) {
    m_dtdPath.strip();
    // No folder given: the document type file the package installed beside the library.
    if (m_dtdPath.isEmpty()) m_dtdPath = qvInstalledDataDir();
    if (m_dtdPath.isEmpty()) {
        TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgParserSetUp,
                                 u"(no document type folder given, and no installed package beside the "
                                 u"library to take trelmoss.dtd from)");
        return -1;
    }
    m_parser.setMessageStream(m_stream);
    if (m_ranInto != nullptr && m_ranInto != m_targetRepository) {
        reportOtherRepository(m_stream, m_feedback, m_targetRepository);
        return -1;
    }
    ImportRun run(this);
    if (!run.ok()) {
        reportAnotherImportRuns(m_stream, m_feedback);
        return -1;
    }
    // The passes build nothing from a document model: succeeding would import nothing silently.
    if (m_parser.isDOMParse()) {
        TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgParserSetUp, m_dtdPath.c_str());
        return -1;
    }
    if (initParser(m_dtdPath) != 0) {
        TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgParserSetUp, m_dtdPath.c_str());
        return -1;
    }
    RWTPtrOrderedVector<TRepositObject> handedBack(16);
    if (m_lookupFolders) {
        for (TLookupFolder* folder : *m_lookupFolders)
            if (folder != nullptr) folder->reset(handedBack);
    }
    deleteLookupFolders();
    handedBack.clearAndDestroy();
    if (m_ranInto != nullptr) renewImportCache();
    // A new lookup starts a new import: what an earlier one refused went with its folders.
    m_refused.clear();
    m_refusedBy.clear();
    m_refusedEntries.clear();
    m_firstErrors.clear();
    m_lookupFolders = std::make_unique<RWTPtrOrderedVector<TLookupFolder>>(2);

    auto handler = std::make_unique<TLookupHandler>(filter, m_lookupFolders.get(), m_validDbTypes);
    handler->setMessageStream(m_stream);
    handler->setRepository(m_targetRepository);
    handler->setImportManager(this);
    handler->setCodePage(codePageName);
    handler->setFeedback(feedback);
    int result = m_parser.setSAXHandler(handler.get());
    if (result == 0) {
        handler->setErrorHandler(m_parser.getErrorHandler());
        result = parseDocument();
        // Fails only for a handler the parser no longer holds: nothing is left pointing at it.
        (void)m_parser.removeSAXHandler(handler.get());
    }
    m_error = handler->getErrorFlags();
    m_passFailureReported = false;
    if ((m_error & eLookupFailed) != 0 || result != 0) {
        m_error |= eLookupFailed;
        result = -1;
    }
    flushStream(m_stream);
    if (result == 0 && selection != nullptr) {
        selection->initialize(*m_lookupFolders);
        selection->setGlobalRepositoryName(handler->getGlobalRepositoryName());
    }
    if (result != 0)
        TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgParseFailed,
                                 documentName(m_importFileName).c_str());
    return result;
}

namespace {

// Hands the parser a stream's bytes and counts them: a stream that cannot tell its size is
// measured as it is read.
class ImportCountingBuf : public std::streambuf {
  public:
    ImportCountingBuf(std::streambuf* source, unsigned long long& count)
        : m_source(source), m_count(count), m_buffer(std::make_unique<char[]>(kSize)) {}

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::streamsize got = m_source->sgetn(m_buffer.get(), kSize);
        if (got <= 0) return traits_type::eof();
        m_count += static_cast<unsigned long long>(got);
        setg(m_buffer.get(), m_buffer.get(), m_buffer.get() + got);
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        // The source stands past what is buffered and not yet taken.
        if (dir == std::ios_base::cur) off -= static_cast<off_type>(egptr() - gptr());
        setg(m_buffer.get(), m_buffer.get(), m_buffer.get());
        return m_source->pubseekoff(off, dir, which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        setg(m_buffer.get(), m_buffer.get(), m_buffer.get());
        return m_source->pubseekpos(pos, which);
    }

  private:
    std::streambuf* m_source;  // borrowed
    unsigned long long& m_count;
    static constexpr std::streamsize kSize = 1 << 16;
    std::unique_ptr<char[]> m_buffer;
};

}  // namespace

namespace {

// The parser of this thread holds the document to the import's byte bound while it reads, so that a
// document over it is refused by that bound (unread when its size is known) and never first as a
// document cut short at it; the refusal is said once, as the lookup says its own.
class ImportByteBound {
  public:
    explicit ImportByteBound(unsigned long long bound) : m_model(parserState().model.get()), m_bound(bound) {
        if (m_model != nullptr) m_model->setMaxDocumentBytes(bound);
    }
    ~ImportByteBound() {
        if (m_model != nullptr) m_model->setMaxDocumentBytes(0);
    }
    ImportByteBound(const ImportByteBound&) = delete;
    ImportByteBound& operator=(const ImportByteBound&) = delete;
    // True, with the refusal written, when the parse was refused for the bound.
    bool report(zostream* stream, const QvUString& fileName, unsigned long long read) const {
        unsigned long long size = 0;
        if (m_model == nullptr || !m_model->exceededDocumentBytes(&size)) return false;
        if (stream == nullptr) return true;
        QvUString line(u"Import refused: ");
        QvUString where = fileName;
        if (size != 0) {
            line += QvUString::format(u"the document has %llu bytes, more than the %llu one import may take",
                                      size, m_bound);
        } else {
            line +=
                QvUString::format(u"the document has more than the %llu bytes one import may take", m_bound);
            if (read != 0) where += QvUString::format(where.isEmpty() ? u"%llu read" : u", %llu read", read);
        }
        if (!where.isEmpty()) line += QvUString(u" (") + where + u")";
        *stream << line << endl;
        return true;
    }

  private:
    TXMLParse* m_model;
    unsigned long long m_bound;
};

}  // namespace

int TImportManager::parseDocument() {
    const ImportByteBound bound(m_maxImportBytes);
    if (m_inputStream == nullptr) {
        const int result = m_parser.parseFile(m_importFileName);
        if (result != 0) (void)bound.report(m_stream, m_importFileName, 0);
        return result;
    }
    m_bytesRead = 0;
    std::streambuf* source = m_inputStream->rdbuf();
    if (source == nullptr) return m_parser.parseStream(*m_inputStream);
    using Pos = std::streambuf::pos_type;
    if (!m_replay && source->pubseekoff(0, std::ios_base::cur, std::ios_base::in) == Pos(-1) &&
        source->pubseekpos(0, std::ios_base::in) == Pos(-1)) {
        m_replay = std::make_unique<ReplayBuf>(source, m_maxImportBytes);
        m_replayStream = std::make_unique<std::istream>(m_replay.get());
    }
    if (m_replay) source = m_replay.get();
    ImportCountingBuf counted(source, m_bytesRead);
    std::istream in(&counted);
    const int result = m_parser.parseStream(in);
    if (result != 0 && !bound.report(m_stream, m_importFileName, m_bytesRead) && m_replay &&
        m_replay->overflowed() && m_stream != nullptr)
        *m_stream << QvUString::format(
                         u"Import refused: the document has more than the %llu bytes one import may take",
                         m_maxImportBytes)
                  << endl;
    return result;
}

namespace {

// What the destination folders' caches held before the import placed anything in them, and which
// of those objects were waiting to be saved already (the host's own changes, left alone). An
// import that fails as a whole takes back what it did there, so that the host's next save of those
// caches writes nothing of it: the new objects it placed there are marked deleted (the save passes
// over them), and each stored object it changed is read again from the repository, which still
// holds it as it was since the import saved nothing, and takes that content back in place, so
// that what refers to it keeps doing so. Objects are known by kind and id: the import frees
// objects and makes others, which may take a freed one's address; only an object without an id
// yet is known by its address.
class PendingObjects {
    struct Before;

  public:
    void take(const TImportRepositCache* cache) {
        if (cache == nullptr || cache->getFolderCacheList() == nullptr) return;
        for (TImportFolderCache* folder : *cache->getFolderCacheList()) {
            TCacheManager* target = folder != nullptr ? folder->getTargetCacheMgr() : nullptr;
            if (target == nullptr || !m_seen.insert(target).second) continue;
            RWTValOrderedVector<TRepositObject*> held(64);
            target->getAllObjects(held, 0);
            Before before{target, {}};
            before.held.reserve(held.entries());
            for (TRepositObject* object : held)
                if (object != nullptr) before.held.emplace(keyOf(object), isPending(object));
            m_before.push_back(std::move(before));
        }
    }
    // A changed stored object that cannot be read again is named in the log: it still holds what
    // the import gave it.
    void undo(zostream* stream) {
        for (Before& before : m_before) {
            TRevertManager reverter(before.target);
            // Reading a mapping back points the sessions that run it at its stored form, which
            // changes them in turn: a second round reads those back as well.
            for (int round = 0; round < 2; ++round) {
                const std::vector<TRepositObject*> changed = collect(before, round == 0);
                if (changed.empty()) break;
                // They stand for stored objects: a read-back puts their stored form in.
                for (TRepositObject* object : changed) {
                    object->setDeleted(0);
                    object->setNew(0);
                    object->setModified(1);
                }
                for (TRepositObject* object : changed) {
                    // A transformation of a mapping or mapplet goes back with it.
                    if (dynamic_cast<TRepWidget*>(object) != nullptr && object->isReusable() == 0) continue;
                    reverter.resetDepGraph();
                    (void)readBack(object, reverter);
                }
            }
            if (stream == nullptr) continue;
            for (TRepositObject* object : collect(before, false))
                *stream << QvUString::format(
                               u"The failed import could not take back its change to %s %s: the "
                               u"folder cache still holds it changed",
                               object->getObjectTypeName().c_str(), object->getDispName().c_str())
                        << endl;
        }
    }

  private:
    // The stored objects of the cache that the import changed; with dropNew, the new objects it
    // placed there are marked deleted on the way.
    static std::vector<TRepositObject*> collect(const Before& before, bool dropNew) {
        RWTValOrderedVector<TRepositObject*> held(64);
        before.target->getAllObjects(held, 0);
        std::vector<TRepositObject*> changed;
        for (TRepositObject* object : held) {
            if (object == nullptr) continue;
            const auto known = before.held.find(keyOf(object));
            if (known != before.held.end() && known->second) continue;  // the host's own change
            if (known != before.held.end()) {
                // A replace may leave a stored object marked new, to be written whole.
                if (isPending(object)) changed.push_back(object);
            } else if (object->isNew()) {
                if (!dropNew || object->isDeleted()) continue;
                object->setDeleted(1);
                // A source is saved with its definition: neither is written.
                if (auto* source = dynamic_cast<TRepSource*>(object);
                    source != nullptr && source->getDBD() != nullptr)
                    source->getDBD()->setDeleted(1);
            } else if (object->isModified() || object->isDeleted()) {
                // Fetched while the import ran, then changed by it.
                changed.push_back(object);
            }
        }
        return changed;
    }
    // Neither asked to confirm nor reported as gone; with the graph, what it lists is what the
    // repository stores (the read-back does not ask the host again whether the object exists).
    static constexpr uint32_t kRevertQuietly = 0x1 | 0x8;
    static constexpr uint32_t kRevertFollowGraph = 0x2;
    static constexpr uint32_t kReplaceById = TRepTable::REPLACE_BY_ID | TRepTable::REPLACE_SHORTCUT_OBJECT;

    static TDependency* recordOf(TRepositObject* object) {
        return TDependency::createDependencyFromObject(object, QV_RUNTIME_CLASS(TRevertDep), 0, 0);
    }
    // Adds record (taken) below parent; the record the graph holds for it, or null.
    static const TDependency* keep(TDepGraph& graph, TDependency* record, const TDependency* parent) {
        if (record == nullptr) return nullptr;
        const int added = graph.addObject(record, parent);
        TGraphNode* node = graph.findNode(record);
        const auto* held = node != nullptr ? dynamic_cast<const TDependency*>(node->getObject()) : nullptr;
        if (held != record) delete record;
        return added == 0 ? held : nullptr;
    }
    // Reads the stored form of object back into it: 0, or -1 (it stays as it is).
    static int readBack(TRepositObject* object, TRevertManager& reverter) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(object);
        auto* mapplet = dynamic_cast<TMappletWidget*>(object);
        if ((mapping == nullptr && mapplet == nullptr) || object->getShortcutObject() != nullptr)
            return object->revert(&reverter, kRevertQuietly) == 0 ? 0 : -1;
        // A mapping and a mapplet go back with the transformations they hold, as the stored form
        // lists them: their read-back follows a graph of that form, made here from the stored
        // object itself, so that it needs no dependency analysis from the host.
        TRepositoryBase* repository = object->getRepository();
        TCacheManager* cache = reverter.getCacheManager();
        if (repository == nullptr || cache == nullptr) return -1;
        std::unique_ptr<TRepositObject> stored;
        TLoaderMapping* storedMapping = nullptr;
        int fetched = -1;
        {
            StoredFetchScope scope(repository, cache);
            if (mapping != nullptr) {
                TLoaderMapping* out = nullptr;
                fetched = repository->fetchMapping(mapping->getObjectId(), 0, 0, out, 1, nullptr, 0, 0);
                stored.reset(out);
                storedMapping = out;
            } else {
                TMappletWidget* out = nullptr;
                fetched =
                    repository->fetchMappletFromWidgetId(mapplet->getObjectId(), 0, 0, out, 1, nullptr, 0);
                stored.reset(out);
                storedMapping = out != nullptr ? out->getMapping() : nullptr;
            }
        }
        if (fetched != 0 || stored == nullptr || storedMapping == nullptr) return -1;
        TDepGraph* graph = reverter.getDepGraph();
        if (graph == nullptr) return -1;
        const TDependency* top = keep(*graph, recordOf(stored.get()), nullptr);
        if (top == nullptr) return -1;
        for (TRepTable* definition : storedMapping->m_usedObjects)
            if (definition != nullptr && keep(*graph, recordOf(definition), top) == nullptr) return -1;
        // The expanded form was made from what the import changed: it goes (once nothing points
        // into it any more) and the sessions that run the mapping are pointed at the stored form.
        struct StaleExpansion {
            TLoaderMapping* form = nullptr;
            ~StaleExpansion() {
                if (form == nullptr) return;
                TFolderCacheManager::clearChildren(form);
                delete form;
            }
        } stale;
        if (mapping != nullptr) {
            if (auto* folderCache = dynamic_cast<TFolderCacheManager*>(cache))
                stale.form = folderCache->takeExpandedMapping(mapping);
        }
        if (object->revert(&reverter, kRevertQuietly | kRevertFollowGraph) != 0) return -1;
        if (mapping != nullptr && reverter.propagateMappingChangeToSessions(nullptr, mapping, 0) != 0)
            return -1;
        // Its own transformations take their stored form as well, matched by kind and id.
        TLoaderMapping* own = mapping != nullptr ? mapping : mapplet->getMapping();
        if (own == nullptr) return -1;
        std::unordered_map<uint64_t, TRepTable*> storedOwn;
        for (TRepTable* definition : storedMapping->m_usedObjects)
            if (definition != nullptr && definition->isReusable() == 0)
                storedOwn.emplace((uint64_t{definition->getObjectType()} << 32) | definition->getObjectId(),
                                  definition);
        int result = 0;
        for (TRepTable* definition : own->m_usedObjects) {
            if (definition == nullptr || definition->isReusable() != 0 ||
                (!definition->isNew() && !definition->isModified()))
                continue;
            const auto found =
                storedOwn.find((uint64_t{definition->getObjectType()} << 32) | definition->getObjectId());
            if (found == storedOwn.end() ||
                TDeepCopy::replaceObject(found->second, definition, kReplaceById, nullptr, 0) == 0) {
                result = -1;
                continue;
            }
            definition->clearStatus();
            definition->setModified(0);
        }
        if (mapplet != nullptr && result == 0) {
            // Its ports are made from its input and output transformations.
            own->setModified(1);
            (void)own->updateMappletWidget(1);
            own->clearStatus();
            own->setModified(0);
            mapplet->clearStatus();
            mapplet->setModified(0);
        }
        return result;
    }

    struct Key {
        uint32_t type;
        uint32_t id;
        const TRepositObject* address;  // only for an object without an id
        bool operator==(const Key& other) const {
            return type == other.type && id == other.id && address == other.address;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return std::hash<uint64_t>()((uint64_t{key.type} << 32) ^ key.id) ^
                   std::hash<const void*>()(key.address);
        }
    };
    static Key keyOf(const TRepositObject* object) {
        const uint32_t id = object->getObjectId();
        return Key{object->getObjectType(), id, id == 0 ? object : nullptr};
    }
    static bool isPending(const TRepositObject* object) {
        return object->isNew() || object->isModified() || object->isDeleted();
    }
    struct Before {
        TCacheManager* target;
        std::unordered_map<Key, bool, KeyHash> held;  // whether it was waiting to be saved
    };
    std::vector<Before> m_before;
    std::unordered_set<const TCacheManager*> m_seen;
};

}  // namespace

int TImportManager::doImport(TImportObjects* selection) {
    if (!m_lookupFolders || m_lookupFolders->isEmpty()) return 0;
    if (m_ranInto != nullptr && m_ranInto != m_targetRepository) {
        reportOtherRepository(m_stream, m_feedback, m_targetRepository);
        return -1;
    }
    ImportRun run(this);
    if (!run.ok()) {
        reportAnotherImportRuns(m_stream, m_feedback);
        return -1;
    }
    if (m_parser.isDOMParse()) {
        TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgParserSetUp, m_dtdPath.c_str());
        return -1;
    }
    m_ranInto = m_targetRepository;
    if (prepareToImport(selection) != 0) return -1;
    PendingObjects pending;
    pending.take(m_importCache.get());
    if (resolveConflicts() != 0) {
        writeUnlockObjects();
        pending.undo(m_stream);
        return -1;
    }
    const int result = performImport(selection);
    if (result != 0 || (m_error & ePassFailed) != 0) {
        pending.undo(m_stream);
        return -1;
    }
    // An object whose checksum the lookup pass refused was taken out before the passes, and is
    // listed: the import is partial as well.
    if (m_refused.empty() && (m_error & TLookupHandler::eCRCMismatch) == 0) return 0;
    setError(eObjectsRefused);
    return kSomeNotImported;
}

void TImportManager::renewImportCache() {
    // What a run built stays in its import folder caches under the names it took: a new run would
    // meet it there in place of its own objects. The new run starts with empty caches; the folders
    // the host connected to its own folder caches stay connected to them.
    destroyIntermediateCache();
    if (!m_importCache || m_targetRepository == nullptr) return;
    auto fresh = std::make_unique<TImportRepositCache>();
    fresh->setRepository(m_targetRepository);
    TRepositCacheManagerImpl* own = m_importCache->getTargetRepositCacheMgr();
    if (const auto* folders = m_importCache->getFolderCacheList()) {
        for (TImportFolderCache* folder : *folders) {
            TCacheManager* target = folder != nullptr ? folder->getTargetCacheMgr() : nullptr;
            // A folder cache the old cache made for itself goes with it.
            if (target == nullptr ||
                (own != nullptr && own->getFolderCache(folder->getSubjectId(), 0, nullptr) == target))
                continue;
            fresh->setTargetCacheMgr(folder->getFolderName(), folder->getSubjectId(), target);
        }
    }
    m_importCache = std::move(fresh);
}

TImportRepositCache* TImportManager::createImportCache(TRepositoryBase* repository) {
    if (!QVASSERT(repository != nullptr)) return nullptr;
    auto cache = std::make_unique<TImportRepositCache>();
    cache->setRepository(repository);
    m_importCache = std::move(cache);
    return m_importCache.get();
}

int TImportManager::prepareToImport(TImportObjects* selection) {
    if (!m_importCache) createImportCache(m_targetRepository);
    QVASSERT(m_objectManager != nullptr);
    if (!m_lookupFolders) return 0;
    if (selection != nullptr) {
        // A destination the target cannot take (a folder it lacks, one the user may not change)
        // fails the import here, before anything is copied or written; the message names it.
        if (selection->applySelectedObjects(*m_lookupFolders, m_targetRepository, m_stream) != 0) return -1;
        if (selection->getImportOptions() != 0) setImportOptions(selection->getImportOptions());
        m_checkInComments = selection->getCheckInComments();
        m_label = selection->getLabelOnImport();
    }
    if (registerForImport(m_lookupFolders.get()) != 0) return -1;
    for (unsigned mask : s_passMasks) {
        for (TLookupFolder* folder : *m_lookupFolders) {
            if (folder == nullptr || !folder->needToRegister()) continue;
            TAutoSetResetSubjectId current(m_targetRepository, folder->getSubjectId());
            // A shortcut dropped for want of its original is an object not imported.
            std::vector<std::pair<TLookupObject*, QvUString>> refused;
            folder->updateShortcutInfo(mask, m_stream, &refused);
            for (const auto& [entry, why] : refused)
                refuseObject(entry->getDispName(), entry->getObjectTypeName(),
                             QvUString::format(qvGetMsg(kImpMsgNoReferencedObject).c_str(), why.c_str()));
        }
    }
    if (selection != nullptr && QVASSERT(selection->getApplyConflicts() != nullptr) &&
        selection->getApplyConflicts()->applyConflicts(*this) != 0) {
        // Without the control file's resolutions the objects would be imported under the default
        // ones: the import stops before anything is copied.
        QvUString text(
            u"The import is refused: the conflict resolutions could not be applied in repository ");
        text += m_targetRepository != nullptr ? m_targetRepository->getRepName() : QvUString(u"(none)");
        TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgFreeText, text.c_str());
        return -1;
    }
    return 0;
}

TCopyObjects* TImportManager::createCopyObjects() {
    return new TImportCopyObjects();
}

int TImportManager::registerForImport(RWTPtrOrderedVector<TLookupFolder>* folders) {
    if (!QVASSERT(folders != nullptr)) return -1;
    for (TLookupFolder* folder : *folders) {
        if (!QVASSERT(folder != nullptr) || !QVASSERT(m_objectManager != nullptr)) continue;
        if (folder->needToRegister()) {
            TCopyObjects* copy = createCopyObjects();
            if (!QVASSERT(copy != nullptr)) continue;
            copy->setImportMode();
            if (m_importOptions & eStreamingCopy) copy->setStreamingCopy(1);
            QvUString folderName = folder->getDestFolderName();
            QvUString repositoryName = folder->getDestRepositoryName();
            if (folderName.isEmpty()) {
                folderName = folder->getName();
                repositoryName = folder->getRepositoryName();
            }
            TRepositoryBase* repository = m_targetRepository;
            TRepositoryBase* global = repository != nullptr ? repository->getGlobalRepository() : nullptr;
            if (repository != nullptr && global != nullptr &&
                !repositoryName.equalsIgnoreCase(repository->getRepName())) {
                if (global->isConnected() ||
                    global->connectRepository(global->getRepName(), nullptr, 0, 0, 0, 0, 1, 1) == 0)
                    repository = global;
            }
            folder->setDestFolderName(folderName, repository, nullptr);
            folder->setDestRepositoryName(repositoryName);
            m_objectManager->registerFolder(folder, copy, nullptr);
            // A folder that did not take the copy (it had no entries, or one already) leaves it here.
            if (folder->getCopyObjects() != copy) delete copy;
        } else if (folder->getSubjectId() != 0) {
            TImportFolderCache* cache = getFolderCache(folder, nullptr, 1);
            QVASSERT(cache != nullptr && cache->getTargetCacheMgr() != nullptr);
        }
    }
    return 0;
}

int TImportManager::registerForImport(TLookupFolder* folder, TCopyObjects* copy) {
    if (!QVASSERT(folder != nullptr)) return -1;
    if (!m_lookupFolders) m_lookupFolders = std::make_unique<RWTPtrOrderedVector<TLookupFolder>>(5);
    for (TLookupFolder* known : *m_lookupFolders)
        if (known == folder) return 0;
    m_lookupFolders->append(folder);
    if (QVASSERT(m_objectManager != nullptr)) m_objectManager->registerFolder(folder, copy, nullptr);
    return 0;
}

TImportFolderCache* TImportManager::getFolderCache(TLookupFolder* folder, TCacheManager* targetCache,
                                                   int create) {
    if (!QVASSERT(folder != nullptr) || !QVASSERT(m_importCache != nullptr) ||
        !QVASSERT(m_importCache->getRepository() != nullptr))
        return nullptr;
    TImportRepositCache* repositCache = m_importCache.get();
    TRepositoryBase* global = repositCache->getRepository()->getGlobalRepository();
    if (global != nullptr && global->isConnected() &&
        folder->getDestRepositoryName().equalsIgnoreCase(global->getRepName()))
        repositCache = repositCache->getGDRCache();
    if (!QVASSERT(repositCache != nullptr)) return nullptr;
    TImportFolderCache* cache = repositCache->getFolderCache(folder->getDestFolderName());
    if (cache != nullptr) {
        // A cache the host made ahead (with its own target cache) serves this import too: the
        // copy finds the import through it.
        if (cache->getImportManager() == nullptr) cache->setImportManager(this);
        folder->setFolderCache(cache);
        return cache;
    }
    if (!create) return nullptr;
    cache = repositCache->createFolderCache(folder->getDestFolderName(), folder->getSubjectId(), targetCache);
    if (!QVASSERT(cache != nullptr) || !QVASSERT(cache->getTargetCacheMgr() != nullptr)) return cache;
    cache->setImportManager(this);
    folder->setFolderCache(cache);
    if (m_importOptions & eExpandMappingsInMemory) {
        if (auto* target = dynamic_cast<TFolderCacheManager*>(cache->getTargetCacheMgr()))
            target->setExpandMappingsInMemory(1);
    }
    return cache;
}

int TImportManager::resolveConflicts() {
    if (!QVASSERT(m_lookupFolders != nullptr)) return -1;
    for (TLookupFolder* folder : *m_lookupFolders) {
        if (folder == nullptr) continue;
        if (resolveConflictsByFolder(folder->getDestRepositoryName(), folder->getDestFolderName(), 0) != 0) {
            TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgFolderConflicts,
                                     folder->getDestFolderName().c_str(), folder->getDestRepositoryName().c_str());
            return -1;
        }
    }
    return 0;
}

int TImportManager::resolveConflictsByFolder(const QvUString& repository, const QvUString& folderName,
                                             int interactive) {
    TLookupFolder* folder = getLkupFolder(repository, folderName);
    if (folder == nullptr) return -1;
    RWTPtrOrderedVector<TRepositObject> objects(64);
    folder->getObjects(objects);
    if (objects.isEmpty()) return 0;
    TCopyObjects* copy = folder->getCopyObjects();
    if (!QVASSERT(copy != nullptr)) return -1;
    copy->setOutputStream(m_stream);
    copy->setImportManager(this);
    TAutoSetResetSubjectId current(m_targetRepository, folder->getSubjectId());
    if (interactive) copy->setRunMode(18);
    RWTPtrOrderedVector<TLookupObject> entries(objects.entries());
    for (TRepositObject* object : objects)
        if (auto* entry = dynamic_cast<TLookupObject*>(object)) entries.append(entry);
    return copy->startCopyObjects(entries) == 0 ? 0 : -1;
}

int TImportManager::doesConflictExistInFolder(const QvUString& repository, const QvUString& folderName) {
    TLookupFolder* folder = getLkupFolder(repository, folderName);
    if (folder == nullptr) return 1;
    RWTPtrOrderedVector<TRepositObject> objects(64);
    folder->getObjects(objects);
    if (!objects.isEmpty() && folder->getCopyObjects() != nullptr &&
        (folder->getCopyObjects()->isImportReleased() ||
         folder->getCopyObjects()->canCopyAfterCompareConflicts() != 0))
        return 0;
    return 1;
}

namespace importmgr_run {

// Lists the import's own objects (selected or needed, not merely referenced) that failed on the
// way without a message of the handler's: a refusal in the lookup or the copy says why itself.
void listFailedEntries(TImportManager& manager, const RWTPtrOrderedVector<TLookupFolder>& folders) {
    for (TLookupFolder* folder : folders) {
        if (folder == nullptr) continue;
        TLkupIterator next(*folder);
        while (TLookupObject* entry = next.next()) {
            if (entry->isOptionset(TLookupObject::eLkupReferenceOnly) ||
                !entry->isOptionset(TLookupObject::eLkupFailed))
                continue;
            if (!entry->isOptionset(TLookupObject::eLkupDependent) &&
                !entry->isOptionset(TLookupObject::eLkupSelected))
                continue;
            QvUString text;
            text.sprint(qvGetMsg(static_cast<int>(kImpMsgObjectFailed)).c_str(),
                        entry->getDispName().c_str());
            manager.refuseObject(entry, text);
        }
    }
}

// Whether the import had objects of its own to bring in (not only dependencies of other folders'
// objects, nor references) and brought in none: each one failed or was never built, and none was
// left out or reused by a copy decision. Objects refused before any entry stood for them (refused
// set) count as wanted.
bool nothingImported(const RWTPtrOrderedVector<TLookupFolder>& folders, bool refused) {
    size_t wanted = 0;
    for (TLookupFolder* folder : folders) {
        if (folder == nullptr || folder->isDependentFolder()) continue;
        TLkupIterator next(*folder);
        while (TLookupObject* entry = next.next()) {
            if (entry->isOptionset(TLookupObject::eLkupReferenceOnly)) continue;
            if (!entry->isOptionset(TLookupObject::eLkupDependent) &&
                !entry->isOptionset(TLookupObject::eLkupSelected))
                continue;
            ++wanted;
            if (entry->isOptionset(TLookupObject::eLkupFailed)) continue;
            if (entry->isBuilt() || entry->isProcessed()) return false;
            if (hasCopyNode(entry) && (isNodeSkipped(entry) || isNodeReused(entry))) return false;
        }
    }
    return wanted != 0 || refused;
}

}  // namespace importmgr_run

int TImportManager::performImport(TImportObjects* selection) {
    if (!QVASSERT(m_lookupFolders != nullptr)) return -1;
    RWTPtrOrderedVector<TRepositObject> handedBack(10);
    // Emptied folders leave the list in one pass at the end: taken out one by one, each would
    // move the rest of 100,000 folders.
    std::unordered_set<const TLookupFolder*> emptied;
    for (size_t i = m_lookupFolders->entries(); i-- > 0;) {
        TLookupFolder* folder = (*m_lookupFolders)[i];
        if (folder == nullptr) continue;
        folder->shrink(handedBack);
        if (folder->size() == 0) {
            if (selection != nullptr) selection->removeFolderInfo(folder->getRepositoryName(), folder->getName());
            emptied.insert(folder);
            if (!m_removedFolders) m_removedFolders = std::make_unique<RWTPtrOrderedVector<TLookupFolder>>(2);
            m_removedFolders->append(folder);
        } else if (folder->getCopyObjects() != nullptr && folder->getCopyObjects()->getDeepCopy() != nullptr) {
            folder->getCopyObjects()->getDeepCopy()->setIDHashSize(m_nodeCounts);
        }
    }
    if (!emptied.empty()) {
        RWTPtrOrderedVector<TLookupFolder> kept(m_lookupFolders->entries() - emptied.size());
        for (TLookupFolder* folder : *m_lookupFolders)
            if (emptied.count(folder) == 0) kept.append(folder);
        *m_lookupFolders = std::move(kept);
    }
    handedBack.clearAndDestroy();
    updateTotalCountForProgress();

    int result = 0;
    for (TLookupFolder* folder : *m_lookupFolders) {
        if (folder == nullptr) continue;
        RWTPtrOrderedVector<TLookupObject> entries(16);
        folder->getObjectsToProcess(entries);
        if (addToCache(entries, this) != 0) {
            result = -1;
            break;
        }
        if (!folder->isDependentFolder() && m_objectManager->copyFolderObjects(entries, 1) != 0) {
            result = -1;
            break;
        }
    }
    if (result == 0) result = importFromFile(m_objectManager.get(), 0, 0);
    if (result == 0) importmgr_run::listFailedEntries(*this, *m_lookupFolders);
    if (result == 0 && importmgr_run::nothingImported(*m_lookupFolders, !m_refused.empty())) {
        // Each object was refused on the way (its message says why); ending as a success would
        // tell the host that the objects are in the repository.
        setError(ePassFailed);
        reportPassFailure();
        result = -1;
    }
    if (result != 0) {
        if (m_feedback != nullptr) {
            m_feedback->updateStatus(TImportFeedBack::eFailed, nullptr);
            m_feedback->updateStatus(TImportFeedBack::eEnded, nullptr);
        }
        return -1;
    }
    flushStream(m_stream);
    m_objectManager->finishImport();
    flushStream(m_stream);
    if (m_feedback != nullptr) m_feedback->updateStatus(TImportFeedBack::eEnded, nullptr);
    return 0;
}

int TImportManager::addToCache(RWTPtrOrderedVector<TLookupObject>& entries, TImportManager* manager) {
    if (!QVASSERT(manager != nullptr) || !QVASSERT(manager->getImportCacheMgr() != nullptr)) return -1;
    for (TLookupObject* entry : entries) {
        if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getFolder() != nullptr)) continue;
        TImportFolderCache* cache = manager->getFolderCache(entry->getFolder(), nullptr, 0);
        if (!QVASSERT(cache != nullptr)) return -1;
        if (cache->addObject(entry) != 0) return -1;
    }
    return 0;
}

void TImportManager::updateTotalCountForProgress() {
    if (m_feedback == nullptr || !m_lookupFolders) return;
    int count = 0;
    for (size_t i = m_lookupFolders->entries(); i-- > 0;) {
        TLookupFolder* folder = (*m_lookupFolders)[i];
        if (folder == nullptr) continue;
        TLkupIterator next(*folder);
        while (TLookupObject* entry = next.next()) {
            if (entry->isOptionset(TLookupObject::eLkupDependent) || entry->isOptionset(TLookupObject::eLkupSelected))
                ++count;
        }
    }
    m_feedback->setTotalCount(count);
}

int TImportManager::handleAbortImport() {
    writeUnlockObjects();
    return 0;
}

void TImportManager::writeUnlockObjects() {
    if (!m_lookupFolders) return;
    for (TLookupFolder* folder : *m_lookupFolders)
        if (folder != nullptr && folder->getCopyObjects() != nullptr) folder->getCopyObjects()->writeUnlockObjects();
}

TLookupFolder* TImportManager::getLkupFolder(const QvUString& repository, const QvUString& folderName) const {
    if (!m_lookupFolders) return nullptr;
    for (TLookupFolder* folder : *m_lookupFolders) {
        if (folder != nullptr && folder->getDestRepositoryName().equalsIgnoreCase(repository) &&
            folder->getDestFolderName().equalsIgnoreCase(folderName))
            return folder;
    }
    return nullptr;
}

TLookupFolder* TImportManager::getLkupFolder(unsigned folderId) {
    if (!m_lookupFolders) return nullptr;
    for (TLookupFolder* folder : *m_lookupFolders)
        if (folder != nullptr && folder->getSubjectId() == folderId) return folder;
    return nullptr;
}

void TImportManager::announceImport(TLookupObject* entry) {
    if (!QVASSERT(entry != nullptr)) return;
    QvUString text;
    text.sprint(qvGetMsg(kImpMsgProgress).c_str(), entry->getObjectTypeName().c_str(), entry->getDispName().c_str());
    QvDate now;
    now.SetToNow();
    QvUString line;
    now.Get(line);
    line += u" **** ";
    line += text;
    if (m_feedback != nullptr)
        m_feedback->showMessage(line);
    else if (m_stream != nullptr)
        *m_stream << line << endl;
}

// ---- the passes over the document ----

int TImportManager::importFromFile(TImportObjectManager* objectManager, int nested, int flag) {
    QVASSERT(m_importCache != nullptr);
    unsigned counts[kPassCounters] = {};
    if (m_lookupFolders) {
        for (TLookupFolder* folder : *m_lookupFolders) {
            if (!QVASSERT(folder != nullptr)) continue;
            for (size_t i = 0; i < kPassCounters; ++i) counts[i] += folder->getObjectCount(i);
        }
    }
    int result = 0;
    bool parseFailed = false;
    for (size_t pass = 0; pass < kPasses && result == 0; ++pass) {
        if (counts[pass] == 0) continue;
        zostream* passStream = (flag == 0 || pass == 0) ? m_stream : nullptr;
        auto handler = std::make_unique<TImportHandler>(m_lookupFolders.get(), s_passMasks[pass],
                                                        counts[pass], passStream, this);
        handler->setImportObjectManager(objectManager);
        if (m_parser.setSAXHandler(handler.get()) != 0) {
            setError(ePassFailed);
            result = -1;
            break;
        }
        handler->setErrorHandler(m_parser.getErrorHandler());
        const int parsed = parseDocument();
        // Fails only for a handler the parser no longer holds: nothing is left pointing at it.
        (void)m_parser.removeSAXHandler(handler.get());
        bool failed = handler->getErrorCode() != 0;
        // A repair that failed only its own object refused that object (it is listed, also by the
        // import that ran a nested one, which answers that some were not imported): the rest goes
        // on, as after an object refused while the pass read it.
        if (!failed && pass == 0 && handler->fixPKFKRelations(nested) != 0)
            failed = !handler->repairsRefusedOnly();
        if (!failed && pass == kPasses - 1 && nested == 0 && handler->fixForwardReferences() != 0)
            failed = !handler->repairsRefusedOnly();
        if (failed) {
            setError(ePassFailed);
            result = -1;
        } else if (parsed != 0) {
            // A handler that failed stops the parse: only a parse that stopped on its own failed
            // on the document.
            parseFailed = true;
            result = parsed;
        }
    }
    // A cancelled pass stops its parse too: that is not a document that failed to parse.
    if (parseFailed && (m_error & eUserCancelled) == 0) {
        TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgParseFailed,
                                 documentName(m_importFileName).c_str());
        flushStream(m_stream);
    }
    if (m_error & ePassFailed) {
        // A nested import leaves the saying to the import that ran it, whose host hears it.
        if (nested == 0) reportPassFailure();
        // A pass failed here or in a nested import this one ran: the import has failed, whatever
        // the last parse answered.
        result = -1;
    }
    return result;
}

void TImportManager::reportCopyFailure(const QvUString& folderName) {
    TRepositoryBase* into = m_targetRepository;
    QvUString reason = into != nullptr ? into->getError() : QvUString();
    if (reason.isEmpty() && into != nullptr) reason = into->getAppErrorStr();
    QvUString line =
        QvUString::format(u"The objects of folder %s could not be copied into repository %s",
                          folderName.c_str(), into != nullptr ? into->getRepName().c_str() : u"");
    line += reason.isEmpty() ? QvUString(u": the repository refused a step of the copy and gave no reason")
                             : QvUString(u": ") + reason;
    TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgFreeText, line.c_str());
    if (into != nullptr && into->getError().isEmpty()) into->setError(line);
    reportPassFailure();
}

void TImportManager::reportPassFailure() {
    if (m_passFailureReported) return;
    m_passFailureReported = true;
    TXMLImpHelper::outputMsg(m_stream, m_feedback, eError, kImpMsgPassFailed,
                             documentName(m_importFileName).c_str());
    flushStream(m_stream);
}

// ---- the nested import ----

TImportRepositCache* TImportManager::createIntermediateCache() {
    if (!QVASSERT(m_intermediateCache == nullptr)) return m_intermediateCache.get();
    if (!QVASSERT(m_importCache != nullptr)) return nullptr;
    auto cache = std::make_unique<TIntermediateRepositCache>();
    // The manager and the global cache stay the import cache's to delete.
    cache->shareFrom(*m_importCache);
    if (const auto* folders = m_importCache->getFolderCacheList()) {
        for (TImportFolderCache* folder : *folders) {
            if (folder == nullptr) continue;
            cache->setTargetCacheMgr(folder->getFolderName(), folder->getSubjectId(), folder->getTargetCacheMgr());
            TImportFolderCache* made = cache->getFolderCache(folder->getFolderName());
            if (QVASSERT(made != nullptr)) made->setImportManager(this);
        }
    }
    m_intermediateCache = std::move(cache);
    return m_intermediateCache.get();
}

void TImportManager::destroyIntermediateCache() {
    if (!m_intermediateCache) return;
    RWTPtrOrderedVector<TRepositObject> collected(16);
    // The folder each collected object came from, by name.
    std::unordered_map<const TRepositObject*, QvUString> folderOf;
    if (const auto* folders = m_intermediateCache->getFolderCacheList()) {
        for (TImportFolderCache* folder : *folders) {
            if (folder == nullptr) continue;
            const size_t first = collected.entries();
            folder->getAllObjectsToDelete(collected);
            for (size_t i = first; i < collected.entries(); ++i)
                folderOf.emplace(collected[i], folder->getFolderName());
        }
    }
    RWTPtrOrderedVector<TRepositObject> doomed(collected.entries() + 1);
    std::unordered_set<const TRepositObject*> seen;
    for (size_t i = collected.entries(); i-- > 0;) {
        TRepositObject* object = collected[i];
        if (object == nullptr || !seen.insert(object).second) continue;
        if (TCopyObjectHelper::isLeafObject(object) != 1 || object->isDeleted()) {
            TFolderCacheManager::clearChildren(object);
            doomed.append(object);
            continue;
        }
        // A leaf object may have been taken over by the import (its entry keeps it, the import
        // cache holds it): it must outlive this cache, yet go when the import cache goes. The
        // import cache's folder of the same name lists it once, whether it holds it or not.
        TImportFolderCache* heir = nullptr;
        if (m_importCache) {
            auto found = folderOf.find(object);
            if (found != folderOf.end()) heir = m_importCache->getFolderCache(found->second);
        }
        if (heir != nullptr)
            heir->addObjectToDelete(object);
        else
            doomed.append(object);
    }
    doomed.clearAndDestroy();
    m_intermediateCache.reset();
}

int TImportManager::importObjects(RWTPtrOrderedVector<TLookupFolder>& folders, TImportRepositCache* cache,
                                  int flag) {
    std::unique_ptr<TImportManager> nested;
    if (!m_importFileName.isEmpty())
        nested = std::make_unique<TImportManager>(m_importFileName, m_dtdPath);
    else if (QVASSERT(m_inputStream != nullptr))
        nested = std::make_unique<TImportManager>(m_replayStream ? m_replayStream.get() : m_inputStream,
                                                  m_dtdPath);
    else
        return -1;
    nested->setTargetReposit(m_targetRepository);
    nested->setMessageStream(m_stream);
    nested->m_parser.setMessageStream(m_stream);
    nested->setImportMode(2);
    nested->setImportOptions(m_importOptions & ~(eSaveEachBatch | eResolveThroughHandler));
    nested->m_checkInComments = m_checkInComments;
    // What the caller's contexts parked stays visible to the objects the nested passes build.
    generalStoreData();
    nested->m_callersStoreData = m_callersStoreData != nullptr ? m_callersStoreData : m_ownStoreData.get();
    if (!QVASSERT(cache != nullptr)) return -1;
    // The cache stays the caller's: released before the nested manager goes.
    nested->m_importCache.reset(cache);
    for (TLookupFolder* folder : folders)
        // Refused only for a null folder, which is asserted here already.
        if (QVASSERT(folder != nullptr)) (void)nested->registerForImport(folder, nullptr);
    const int result = nested->importFromFile(nullptr, 1, flag);
    // The callers may go on without the nested objects; the import they serve still failed.
    setError(nested->getError());
    if ((nested->getError() & ePassFailed) != 0) reportPassFailure();
    // The entries are the caller's: what the nested passes refused, this import did not bring in.
    for (size_t i = 0; i < nested->m_refused.size(); ++i) {
        const TLookupObject* entry = nested->m_refusedBy[i];
        if (entry != nullptr && !m_refusedEntries.insert(entry).second) continue;
        m_refused.push_back(nested->m_refused[i]);
        m_refusedBy.push_back(nested->m_refusedBy[i]);
    }
    if (nested->m_lookupFolders) nested->m_lookupFolders->clear();
    (void)nested->m_importCache.release();
    nested->m_objectManager.reset();
    return result;
}

// ---- the import object manager ----

namespace {

constexpr uint32_t kImpVisited = 1;
constexpr uint32_t kImpWriteIntent = 256;
constexpr uint32_t kImpPrepared = 4096;

TCopyObjects* impEntryCopy(TLookupObject* entry) {
    if (entry == nullptr || entry->getFolder() == nullptr) return nullptr;
    return entry->getFolder()->getCopyObjects();
}

// Sets the target repository's current folder for as long as it lives, when there is one.
class ImpCurrentFolder {
  public:
    ImpCurrentFolder(TRepositoryBase* repository, unsigned folderId) {
        if (repository != nullptr) m_guard.emplace(repository, folderId);
    }

  private:
    std::optional<TAutoSetResetSubjectId> m_guard;
};

}  // namespace

void TImportObjectManager::registerFolder(TLookupFolder* folder, TCopyObjects* copy, TCacheManager* targetCache) {
    if (!QVASSERT(folder != nullptr)) return;
    if (folder->size() == 0 || folder->getCopyObjects() != nullptr) return;
    TImportManager* manager = m_importManager;
    std::unique_ptr<TCopyObjects> made;
    if (copy == nullptr) {
        made = std::make_unique<TImportCopyObjects>();
        made->setImportMode();
        copy = made.get();
    }
    TRepositoryBase* target = manager->getTargetReposit();
    QVASSERT(target != nullptr);
    copy->setSourceRepository(target);
    copy->setTargetRepository(target);
    const unsigned options = manager->getImportOptions();
    if (!folder->getRepositoryName().equalsIgnoreCase(folder->getDestRepositoryName())) {
        copy->resetGlobalCopyOptions(0x2000000);
        if (options & TImportManager::eSharedAcrossRepositories) copy->setGlobalCopyOptions(0x2000000);
    } else {
        copy->setGlobalCopyOptions(0x2000000);
    }
    if (options & TImportManager::eCopyOption1000000) copy->setGlobalCopyOptions(0x1000000);
    if (options & TImportManager::eCopyOption4000) copy->setGlobalCopyOptions(0x4000);
    if (options & TImportManager::eCopyOption8000000) copy->setGlobalCopyOptions(0x8000000);
    if (targetCache == nullptr && manager->getTargetCacheMgr() != nullptr &&
        manager->getTargetCacheMgr()->getSubjectId() == folder->getSubjectId())
        targetCache = manager->getTargetCacheMgr();
    TImportFolderCache* cache = manager->getFolderCache(folder, targetCache, 1);
    if (!QVASSERT(cache != nullptr) || !QVASSERT(cache->getTargetCacheMgr() != nullptr)) return;
    QVASSERT(manager->getImportCacheMgr() != nullptr);
    copy->setSourceCopyCacheMgr(cache);
    copy->setTargetCopyCacheMgr(cache->getTargetCacheMgr());
    copy->setOutputStream(manager->getMessageStream());
    copy->setRunMode(manager->getImportMode());
    auto* engine = new TImportDeepCopy();
    engine->setGlobalCopyOptions(copy->getGlobalCopyOptions());
    delete copy->getDeepCopy();
    copy->setDeepCopy(engine);
    made.release();
    folder->setCopyObjects(copy);
}

int TImportObjectManager::copyFolderObjects(RWTPtrOrderedVector<TLookupObject>& entries, int endCopy) {
    if (entries.isEmpty()) return 0;
    TImportManager* manager = m_importManager;
    TImportFeedBack* feedback = manager->getProgressHandler();
    RWTPtrOrderedVector<TLookupObject> batch(entries.entries());
    for (TLookupObject* entry : entries) {
        if (!QVASSERT(entry != nullptr)) continue;
        if (hasCopyNode(entry) && isNodeSkipped(entry)) continue;
        if (feedback != nullptr) feedback->updateStatus(TImportFeedBack::eImporting, entry);
        if (copyObject(entry, 0) != 0) return -1;
        batch.append(entry);
    }
    TLookupFolder* folder = entries[0] != nullptr ? entries[0]->getFolder() : nullptr;
    if (!QVASSERT(folder != nullptr)) return -1;
    if (endCopy) {
        TCopyObjects* copy = folder->getCopyObjects();
        if (!QVASSERT(copy != nullptr)) return -1;
        ImpCurrentFolder current(manager->getTargetReposit(), folder->getSubjectId());
        copy->setOutputStream(manager->getMessageStream());
        if (copy->endCopyObjects(batch) != 0) {
            manager->setError(TImportManager::eEndCopyFailed);
            manager->reportCopyFailure(folder->getDestFolderName());
            RWTPtrOrderedVector<TRepositObject> collected(8);
            if (folder->getFolderCache() != nullptr)
                folder->getFolderCache()->getAllObjectsToDelete(collected);
            // An object that a nested import's folder cache also lists is that cache's to free.
            RWTPtrOrderedVector<TRepositObject> doomed(collected.entries() + 1);
            TImportRepositCache* nested = manager->getIntermediateCache();
            for (TRepositObject* object : collected) {
                bool heldThere = false;
                if (nested != nullptr && nested->getFolderCacheList() != nullptr)
                    for (TImportFolderCache* other : *nested->getFolderCacheList())
                        if (other != nullptr && other != folder->getFolderCache() &&
                            other->listsObject(object))
                            heldThere = true;
                if (!heldThere) doomed.append(object);
            }
            collected.clear();
            doomed.clearAndDestroy();
            return -1;
        }
    }
    if (manager->getImportOptions() & TImportManager::eSaveEachBatch) {
        if (saveFolder(folder->getFolderCache()) != 0) {
            manager->setError(TImportManager::eSaveFailed);
            return -1;
        }
    }
    return 0;
}

int TImportObjectManager::copyObject(TLookupObject* entry, int endCopy) {
    if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getObject() != nullptr) ||
        !QVASSERT(entry->getFolder() != nullptr) || !QVASSERT(entry->getFolder()->getCopyObjects() != nullptr))
        return -1;
    TLookupFolder* folder = entry->getFolder();
    TCopyObjects* copy = folder->getCopyObjects();
    registerInCopyGraph(entry, copy);
    prepareNodeForCopy(entry);
    TImportManager* manager = m_importManager;
    TImportFeedBack* feedback = manager->getProgressHandler();
    if (feedback != nullptr && feedback->hasUserCancelled()) {
        manager->setError(TImportManager::eUserCancelled);
        return -1;
    }
    if (feedback != nullptr) feedback->incrementProgress(1);
    if (endCopy) {
        ImpCurrentFolder current(manager->getTargetReposit(), folder->getSubjectId());
        copy->setOutputStream(manager->getMessageStream());
        RWTPtrOrderedVector<TLookupObject> one(1);
        one.append(entry);
        if (copy->endCopyObjects(one) != 0) {
            manager->setError(TImportManager::eEndCopyFailed);
            manager->reportCopyFailure(folder->getDestFolderName());
            RWTPtrOrderedVector<TRepositObject> doomed(8);
            if (folder->getFolderCache() != nullptr) folder->getFolderCache()->getAllObjectsToDelete(doomed);
            doomed.clearAndDestroy();
            return -1;
        }
    } else if (feedback != nullptr) {
        feedback->updateStatus(TImportFeedBack::eImporting, entry);
    }
    return 0;
}

void TImportObjectManager::prepareNodeForCopy(TLookupObject* entry) {
    TCopyObjects* copy = impEntryCopy(entry);
    if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getObject() != nullptr) || !QVASSERT(copy != nullptr) ||
        !QVASSERT(copy->getCopyGraph() != nullptr) || !QVASSERT(copy->getDeepCopy() != nullptr))
        return;
    TCopyGraph* graph = copy->getCopyGraph();
    graph->clearGraphNodes(kImpVisited);
    if (copy->getDeepCopy()->hasbeenProcessed(entry) || !isNodeCopied(entry) || !entry->canSkipProcess()) return;
    RWTValOrderedVector<TCopyGraphNode*> nodes(10);
    collectNodesToCopy(getCopyNode(entry), nodes);
    for (TCopyGraphNode* node : nodes) {
        if (node == nullptr || node->getCopyOption() != TCopyGraphNode::Copied ||
            node->hasTraverseOption(kImpPrepared))
            continue;
        node->setTraverseOption(kImpPrepared);
        graph->addToHash(node);
    }
}

int TImportObjectManager::saveFolder(TImportFolderCache* cache) {
    if (!QVASSERT(cache != nullptr)) return -1;
    TImportManager* manager = m_importManager;
    ImpCurrentFolder current(manager->getTargetReposit(), cache->getSubjectId());
    const bool checkIn = (manager->getImportOptions() & TImportManager::eCheckIn) != 0;
    const unsigned flags = checkIn ? 3u : 2u;
    RWTValOrderedVector<TRepositObject*> modified(4);
    cache->getAllModifiedObjects(modified);
    RWTPtrOrderedVector<TRepositObject> modifiedList(modified.entries() + 1);
    RWTPtrOrderedVector<TRepositObject> withChildren(modified.entries() + 1);
    std::unordered_set<const TRepositObject*> listed;
    for (TRepositObject* object : modified) {
        if (object == nullptr || !listed.insert(object).second) continue;
        modifiedList.append(object);
        withChildren.append(object);
        TXMLImpHelper::addAllModifiedNRChildObjects(object, withChildren);
    }
    if (checkIn) {
        for (TRepositObject* object : withChildren) {
            TRepVersionProps* props = object != nullptr ? object->getVersionProps(0) : nullptr;
            if (QVASSERT(props != nullptr)) props->setComments(manager->getCheckInComments());
        }
    }
    if (cache->saveModifiedData(manager->getMessageStream(), flags) != 0) return -1;
    if (manager->getLabel() != nullptr) {
        int warnings = 0;
        if (TXMLImpHelper::applyLabelOnObjectList(manager->getLabel(), manager->getCheckInComments(), modifiedList,
                                                  withChildren, manager->getTargetReposit(), warnings,
                                                  manager->getMessageStream(), manager->getProgressHandler()) != 0) {
            QvUString labelText;
            labelText.sprint(qvGetMsg(kImpMsgLabelFailed).c_str(), manager->getLabel()->getDispName().c_str());
            QvUString text(u"    ");
            text += qvGetMsg(kImpMsgErrorPrefix);
            text += labelText;
            if (manager->getProgressHandler() != nullptr)
                manager->getProgressHandler()->showError(text);
            else if (manager->getMessageStream() != nullptr)
                *manager->getMessageStream() << text << endl;
            return -1;
        }
        if (warnings) {
            manager->setError(TImportManager::eLabelWarnings);
            if (manager->getProgressHandler() != nullptr)
                manager->getProgressHandler()->updateStatus(TImportFeedBack::eFailed, nullptr);
        }
    }
    return 0;
}

void TImportObjectManager::finishImport() {
    TImportManager* manager = m_importManager;
    if (manager->getImportOptions() & TImportManager::eNoFinishObjects) return;
    RWTPtrOrderedVector<TLookupFolder>* folders = manager->getLkupFldrList();
    if (!QVASSERT(folders != nullptr)) return;
    for (TLookupFolder* folder : *folders) {
        if (!QVASSERT(folder != nullptr) || folder->isDependentFolder()) continue;
        if (QVASSERT(folder->getCopyObjects() != nullptr)) folder->getCopyObjects()->finishObjects();
    }
    // Every object is in its target cache now: what the copies recorded to get there is not read
    // again, and would otherwise stay through the host's save.
    for (TLookupFolder* folder : *folders)
        if (folder != nullptr && folder->getCopyObjects() != nullptr)
            folder->getCopyObjects()->releaseFinishedImport();
}

// ---- entries and their copy nodes ----

TCopyGraphNode* getCopyNode(TLookupObject* entry) {
    TCopyObjects* copy = impEntryCopy(entry);
    if (copy == nullptr || copy->getCopyGraph() == nullptr) return nullptr;
    return copy->getCopyGraph()->findNodeByHash(entry, TCopyGraph::FindSourceObject);
}

int hasCopyNode(TLookupObject* entry) {
    return getCopyNode(entry) != nullptr ? 1 : 0;
}

unsigned getNodeCopyOption(TLookupObject* entry) {
    TCopyGraphNode* node = getCopyNode(entry);
    return node != nullptr ? static_cast<unsigned>(node->getCopyOption()) : 0u;
}

int isNodeCopied(TLookupObject* entry) {
    return (getNodeCopyOption(entry) & TCopyGraphNode::Copied) ? 1 : 0;
}
int isNodeReused(TLookupObject* entry) {
    return (getNodeCopyOption(entry) & TCopyGraphNode::Reused) ? 1 : 0;
}
int isNodeSkipped(TLookupObject* entry) {
    return (getNodeCopyOption(entry) & TCopyGraphNode::Skipped) ? 1 : 0;
}
int isNodeReplaced(TLookupObject* entry) {
    return (getNodeCopyOption(entry) & TCopyGraphNode::Replaced) ? 1 : 0;
}

TRepositObject* getNodeObjectCopy(TLookupObject* entry) {
    TCopyGraphNode* node = getCopyNode(entry);
    return node != nullptr ? node->getObjectCopy() : nullptr;
}

void registerInCopyGraph(TLookupObject* entry, TCopyObjects* copy) {
    if (!QVASSERT(entry != nullptr) || !QVASSERT(copy != nullptr)) return;
    TCopyGraph* graph = copy->getCopyGraph();
    if (graph == nullptr || entry->getObject() == nullptr) return;
    TCopyGraphNode* node = graph->findNodeByHash(entry, TCopyGraph::FindSourceObject);
    if (!QVASSERT(node != nullptr)) return;
    if (node->getCopyOption() == TCopyGraphNode::Copied) {
        node->setObjectCopy(entry->getObject(), 0);
        graph->addToHash(node);
    }
    graph->addToHash(node, entry->getObject(), node->getObjectCopy());
}

void collectNodesToCopy(TCopyGraphNode* node, RWTValOrderedVector<TCopyGraphNode*>& list) {
    if (node == nullptr || node->hasTraverseOption(kImpVisited)) return;
    node->setTraverseOption(kImpVisited);
    TCopyGraphNode* toCopy = node->getNodeToCopy();
    if (!QVASSERT(toCopy != nullptr)) return;
    for (TCopyGraphNode* listed : list)
        if (listed == toCopy) return;
    list.append(toCopy);
    for (TCopyGraphNode* child : node->getChildren()) {
        if (!QVASSERT(child != nullptr)) continue;
        if (child->getObject() == nullptr || !child->getObject()->isReusable()) collectNodesToCopy(child, list);
    }
}

void markNodeReused(TLookupObject* entry) {
    setNodeCopyOption(entry, TCopyGraphNode::Reused);
}

void setNodeCopyOption(TLookupObject* entry, unsigned option) {
    TCopyObjects* copy = impEntryCopy(entry);
    if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getFolder() != nullptr) || !QVASSERT(copy != nullptr)) return;
    if (copy->getCopyGraph() == nullptr) return;
    TCopyGraphNode* node = getCopyNode(entry);
    if (QVASSERT(node != nullptr)) node->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(option));
}

void forgetCopiedIds(TLookupObject* entry) {
    TCopyObjects* copy = impEntryCopy(entry);
    if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getObject() != nullptr) || !QVASSERT(copy != nullptr) ||
        !QVASSERT(copy->getDeepCopy() != nullptr))
        return;
    TCopyGraphNode* node = getCopyNode(entry);
    if (!QVASSERT(node != nullptr)) return;
    TDeepCopy* engine = copy->getDeepCopy();
    engine->forgetObject(entry);
    engine->forgetObject(entry->getObject());
    if (node->getObjectCopy() != nullptr) engine->forgetObject(node->getObjectCopy());
}

void releaseWriteIntent(TLookupObject* entry) {
    if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getFolder() != nullptr)) return;
    TCopyGraphNode* node = getCopyNode(entry);
    if (node == nullptr) return;
    TCopyObjects* copy = impEntryCopy(entry);
    if (!QVASSERT(copy != nullptr) || !QVASSERT(copy->getCopyGraph() != nullptr)) return;
    if (node->hasTraverseOption(kImpWriteIntent)) copy->writeUnlockNode(node);
}
