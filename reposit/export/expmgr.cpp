#include "reposit/export/expmgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/depblder.h"
#include "reposit/export/ecachmgr.h"
#include "reposit/export/exmlgen.h"
#include "reposit/export/expdspch.h"
#include "reposit/export/expfeedback.h"
#include "reposit/export/expoutfile.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/template.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"

std::atomic<int> TExportManager::s_traceOn{0};
std::atomic<zostream*> TExportManager::s_traceStream{nullptr};

ExportTraceParameters_t::ExportTraceParameters_t() {
    m_uints.reserve(64);
    m_strings.reserve(64);
    m_ints.reserve(64);
}

void ExportTraceParameters_t::addUInts(std::initializer_list<uint32_t> values) {
    m_uints.insert(m_uints.end(), values.begin(), values.end());
}

void ExportTraceParameters_t::addStrings(std::initializer_list<QvUString> values) {
    m_strings.insert(m_strings.end(), values.begin(), values.end());
}

void ExportTraceParameters_t::addInts(std::initializer_list<int> values) {
    m_ints.insert(m_ints.end(), values.begin(), values.end());
}

uint32_t ExportTraceParameters_t::nextUInt() {
    if (!QVASSERT(m_uintPos < m_uints.size())) return 0;
    return m_uints[m_uintPos++];
}

QvUString ExportTraceParameters_t::nextString() {
    if (!QVASSERT(m_stringPos < m_strings.size())) return QvUString();
    return m_strings[m_stringPos++];
}

int ExportTraceParameters_t::nextInt() {
    if (!QVASSERT(m_intPos < m_ints.size())) return 0;
    return m_ints[m_intPos++];
}

void TExportManager::setTraceOn(int on) {
    s_traceOn.store(on);
}

void TExportManager::setTraceStream(zostream* stream) {
    s_traceStream.store(stream);
}

int TExportManager::isTraceOn(const TRuntimeClass* recordClass) {
    if (recordClass == nullptr) return 0;
    if (recordClass != QV_RUNTIME_CLASS(TExportDep)) return 0;
    return s_traceOn.load();
}

void TExportManager::traceProcess(const QvUString& className, uint32_t stepIndex,
                                  const QvUString& functionName, const QvUString& status) {
    zostream* out = s_traceStream.load();
    if (out == nullptr) return;
    QvUString line;
    line.sprint(u"Class: %s,  Index: %d,  Function: %s\n", className.c_str(), static_cast<int>(stepIndex),
                functionName.c_str());
    *out << line;
    if (!status.isEmpty()) {
        QvUString statusLine;
        statusLine.sprint(u"Status: %s\n", status.c_str());
        *out << statusLine;
    }
    *out << endl;
}

// ---- the batch ----

namespace {

constexpr uint32_t kExpMgrSession = 68;
constexpr uint32_t kExpMgrScheduler = 69;
constexpr uint32_t kExpMgrWorklet = 70;
constexpr uint32_t kExpMgrWorkflow = 71;
constexpr uint32_t kExpMgrSessionConfig = 72;
constexpr uint32_t kExpMgrMapping = 21;
constexpr uint32_t kExpMgrMapplet = 44;
constexpr uint32_t kExpMgrTarget = 2;
constexpr uint32_t kExpMgrFolder = 29;

constexpr int kExpMgrMsgBuildFailed = 62000;
constexpr int kExpMgrMsgClientRefused = 62007;
constexpr int kExpMgrMsgFileOpen = 62008;
constexpr int kExpMgrMsgFolderRefused = 62009;
constexpr int kExpMgrMsgDeleted = 62011;
constexpr int kExpMgrMsgNRAlone = 62025;
constexpr int kExpMgrMsgCubeTarget = 62032;
constexpr int kExpMgrMsgTwice = 62033;
constexpr int kExpMgrMsgStatus = 62034;
// The library's own: an object asked for that the dependency build left out, or that could not be
// fetched (type name, object name, folder name, what the host's operation did).
constexpr int kExpMgrMsgNotBuilt = 62090;
// The library's own: the output failed (file name, or the caller's stream; the reason).
constexpr int kExpMgrMsgOutputFailed = 62092;
// The library's own: message 220 gave no client kind the export knows (the answer).
constexpr int kExpMgrMsgNoClientKind = 62093;
// The library's own: the code page has no name to write as the document's encoding (its number).
constexpr int kExpMgrMsgNoCodePageName = 62094;
// The library's own: mode 2's temporary folder cannot hold the staging files (folder, reason).
constexpr int kExpMgrMsgTempFolder = 62095;

// A listed record the graph must hold after the build: one of a folder, of a kind the builder
// admits. Repository-wide objects (connections) hang in no folder and stay out of the graph.
bool expMgrMustBeInGraph(const TDependency* record) {
    if (record == nullptr || record->getFolderId() == 0) return false;
    const uint32_t t = record->getObjectType();
    return t != kExpMgrFolder && (TDepConfig::isVandrelObject(t) || TDepConfig::isOstrelObject(t));
}

// The client tools' names that message 62007 gives for client kinds 1 and 2.
const char16_t* expMgrClientName(uint32_t kind) {
    return kind == 1 ? u"designing client" : u"workflow client";
}

const char16_t* expMgrArg(const QvUString& s) {
    return s.c_str();
}
const char16_t* expMgrArg(const char16_t* s) {
    return s;
}
unsigned expMgrArg(unsigned n) {
    return n;
}

// A custom transformation is announced by the name of the template it was made from; any other
// object, or a template the repository does not know, by no type text.
QvUString expMgrTemplateName(TRepositoryBase* repository, TRepositObject* object) {
    constexpr uint32_t kCustomTransformation = 97;
    if (repository == nullptr || object->getObjectType() != kCustomTransformation) return QvUString();
    const uint32_t templateId = object->getObjectSubType();
    if (templateId == 0) return QvUString();
    TRepTemplate* found = nullptr;
    const int result = repository->fetchTemplate(templateId, found);
    std::unique_ptr<TRepTemplate> owned(found);  // the fetch hands the template to its caller
    return result == 0 && owned != nullptr ? owned->getTemplateName() : QvUString();
}

// The host operation the export caches fetch an object of that type with.
const char16_t* expMgrFetchOperation(uint32_t type) {
    struct Row {
        uint32_t type;
        const char16_t* operation;
    };
    static constexpr Row kRows[] = {{1, u"TRepositoryBase::fetchDBD"},
                                    {2, u"TRepositoryBase::fetchTarget"},
                                    {kExpMgrMapping, u"TRepositoryBase::fetchMapping"},
                                    {kExpMgrMapplet, u"TRepositoryBase::fetchMappletFromWidgetId"},
                                    {kExpMgrScheduler, u"TRepositoryBase::fetchScheduler"},
                                    {kExpMgrSessionConfig, u"TRepositoryBase::fetchObjectOfType"}};
    for (const Row& row : kRows)
        if (row.type == type) return row.operation;
    return TDepConfig::isWidget(type) ? u"TRepositoryBase::fetchWidget" : u"TRepositoryBase::fetchTask";
}

}  // namespace

namespace {

// A new file beside path, made by this call alone (created exclusively; the umask applies): the
// document is written there and renamed to path once whole. Empty, with errno set, when none
// could be made.
std::string expMgrNewFileBeside(const std::string& path) {
    static std::atomic<unsigned> made{0};
    // Names differ between processes and between calls; the exclusive create settles the rest.
    static const auto seed =
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::filesystem::path target(path);
    const std::string longStem = (target.parent_path() / ("." + target.filename().string())).string();
    // A name near the file system's limit leaves no room for the numbers: the staging file then
    // goes without the name, in the same folder, so that the rename stays on one file system.
    const std::string shortStem = (target.parent_path() / ".export").string();
    bool tooLong = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = (tooLong ? shortStem : longStem) + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(seed) + "-" + std::to_string(made.fetch_add(1)) + ".part";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno == ENAMETOOLONG && !tooLong) {
            tooLong = true;
            continue;
        }
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

}  // namespace

ExportObjects_t::ExportObjects_t() : m_lists(kGroups, RWTValOrderedVector<TExportNode*>(5)) {}

int ExportObjects_t::groupOf(const TDependency* record) {
    if (record == nullptr) return -1;
    const uint32_t t = record->getObjectType();
    if (t == kExpMgrSession) return 9;
    if (t == kExpMgrScheduler) return 7;
    if (t == kExpMgrWorklet) return 10;
    if (t == kExpMgrWorkflow) return 11;
    if (t == kExpMgrSessionConfig) return 6;
    if (record->getIsShortcut()) return 5;
    if (t == kExpMgrMapping) return 4;
    if (TDepConfig::isTask(t)) return 8;
    if (TDepConfig::isSource(t)) return 0;
    if (TDepConfig::isTarget(t)) return 1;
    if (TDepConfig::isWidget(t)) return 2;
    if (t == kExpMgrMapplet) return 3;
    return -1;
}

void ExportObjects_t::addObject(TExportNode* node) {
    if (!QVASSERT(node != nullptr) || node->isSkipped()) return;
    const TDependency* record = node->getObject();
    if (!QVASSERT(record != nullptr)) return;
    const int group = groupOf(record);
    if (!QVASSERT(group >= 0)) return;
    if (m_placed.insert(node).second) m_lists[static_cast<size_t>(group)].append(node);
}

RWTValOrderedVector<TExportNode*>* ExportObjects_t::getNextList() {
    if (!QVASSERT(m_index < kGroups)) return nullptr;
    return &m_lists[m_index++];
}

size_t ExportObjects_t::getNumberOfObjects() const {
    size_t n = 0;
    for (const auto& list : m_lists) n += list.entries();
    return n;
}

void ExportObjects_t::reset() {
    m_index = 0;
    for (auto& list : m_lists) list.clear();
    m_placed.clear();
}

// ---- the manager ----

size_t TExportManager::ListedKeyHash::operator()(const ListedKey& k) const {
    uint64_t h = (uint64_t(k.folder) * 0x9E3779B97F4A7C15ull) ^ k.type;
    h = (h * 0x9E3779B97F4A7C15ull) ^ k.id;
    h = (h * 0x9E3779B97F4A7C15ull) ^ k.instance;
    return static_cast<size_t>(h ^ (h >> 29));
}

TExportManager::TExportManager(TRepositoryBase* repository, TExportConfig* config,
                               TRepositCacheManager* clientCacheManager, TExportFeedBack* feedback)
    : m_repository(repository), m_clientCacheManager(clientCacheManager), m_config(config), m_feedback(feedback) {
    QVASSERT(m_repository != nullptr);
    QVASSERT(m_config != nullptr);
    makeRunParts();
    setClientMode();
}

void TExportManager::makeRunParts() {
    // The writer and dispatcher point into the graph and caches: they go first.
    m_writer.reset();
    m_dispatcher.reset();
    m_otherBuilder.reset();
    m_otherCacheManager.reset();
    m_ownBuilder.reset();
    m_ownCacheManager.reset();
    m_ownGraph = std::make_unique<TDepGraph>(0);
    m_graph = m_ownGraph.get();
    if (m_repository != nullptr) {
        m_graph->setRepositId(m_repository->getRepositID());
        m_graph->setRepositType(static_cast<uint32_t>(m_repository->getRepositoryType()));
    }
    m_ownBuilder = std::make_unique<TDependencyBuilder>(
        m_repository, m_graph, m_config, QV_RUNTIME_CLASS(TExportDep), m_clientCacheManager, &m_messages);
    m_builder = m_ownBuilder.get();
    m_dispatcher = std::make_unique<TExportDispatcher>(m_graph);
    m_ownCacheManager = std::make_unique<TExpCacheManager>(m_repository, m_graph, m_clientCacheManager);
    m_cacheManager = m_ownCacheManager.get();
    m_writer = std::make_unique<TExpXMLGenerator>(m_repository, m_cacheManager, m_graph);
    if (m_clock) m_writer->setClock(m_clock);
}

void TExportManager::startNewRunIfDone() {
    if (!m_runDone) return;
    m_runDone = 0;
    // Records listed for the run that ended and never read by it are not the next run's.
    for (TExportDep* record : m_exportList) delete record;
    m_exportList.clear();
    m_listed.clear();
    m_messages.clearAndDestroy();
    makeRunParts();
    m_dispatcher->setClientMode(static_cast<IDClientType>(m_clientKind));
}

TExportManager::~TExportManager() {
    m_repository = nullptr;
    m_messages.clearAndDestroy();
    m_writer.reset();
    m_dispatcher.reset();
    m_otherBuilder.reset();
    m_ownBuilder.reset();
    m_otherCacheManager.reset();
    m_ownCacheManager.reset();
    m_ownGraph.reset();
    // Records never handed to the graph (the export was not run) are still the manager's.
    for (TExportDep* record : m_exportList) delete record;
    m_exportList.clear();
    // An output never finished leaves no new file behind.
    discardOutput();
}

void TExportManager::setClientMode() {
    int kind = m_clientKind;
    SendRepMessage(eRepMsgCreateInfo, reinterpret_cast<long>(&kind), 0,
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
    m_clientKind = kind;
    m_dispatcher->setClientMode(static_cast<IDClientType>(m_clientKind));
    if (m_config != nullptr) m_config->setClientMode(static_cast<IDClientType>(m_clientKind));
}

void TExportManager::setCreationClock(std::function<QvUString()> clock) {
    m_clock = std::move(clock);
    m_writer->setClock(m_clock);
}

void TExportManager::report(int code, const QvUString& text) {
    if (m_feedback != nullptr) m_feedback->updateProgress(code, static_cast<TDependency*>(nullptr), 0, text);
}

template <class... Args>
void TExportManager::reportMessage(int code, int number, Args... args) {
    if (m_feedback == nullptr) return;
    QvUString text;
    if constexpr (sizeof...(Args) == 0)
        text = qvGetMsg(number);
    else
        text.sprint(qvGetMsg(number).c_str(), expMgrArg(args)...);
    report(code, text);
}

void TExportManager::updateProgress(int code, TDependency* dependency) {
    if (m_feedback != nullptr) m_feedback->updateProgress(code, dependency, 0, QvUString());
}

int TExportManager::canContinue() const {
    return m_feedback != nullptr && m_feedback->hasUserCancelled() != 0 ? 0 : 1;
}

QvUString TExportManager::typeName(uint32_t objectType) const {
    return TDependency::getObjectTypeName(objectType, m_repository);
}

QvUString TExportManager::folderName(uint32_t folderId) const {
    return m_builder != nullptr ? m_builder->getFolderName(folderId)
                                : TDependencyBuilder::unnamedFolder(folderId);
}

int TExportManager::initialize(unsigned mode, const QvUString& fileName, const QvUString& tempDirectory,
                               zostream* stream) {
    startNewRunIfDone();
    m_tempDirectory = tempDirectory;
    m_outputFileName = fileName;
    discardOutput();
    m_stream = nullptr;
    // A document whose encoding cannot be named is one no parser reads: refused before any file.
    if (m_writer->getEncodingName().isEmpty()) {
        QvUString text;
        text.sprint(qvGetMsg(kExpMgrMsgNoCodePageName).c_str(), m_writer->getCodePage());
        setFailure(text);
        return -1;
    }
    // Mode 2 stages every object in the temporary folder: one that cannot hold files would fail
    // the export only once objects were written, with less to say why.
    if (mode == 2 && !tempDirectory.isEmpty()) {
        const std::string folder = tempDirectory.toUtf8();
        struct stat st {};
        int error = 0;
        if (::stat(folder.c_str(), &st) != 0)
            error = errno;
        else if (!S_ISDIR(st.st_mode))
            error = ENOTDIR;
        else if (::access(folder.c_str(), W_OK | X_OK) != 0)
            error = errno;
        if (error != 0) {
            QvUString text;
            text.sprint(qvGetMsg(kExpMgrMsgTempFolder).c_str(), tempDirectory.c_str(),
                        QvUString(std::strerror(error)).c_str());
            setFailure(text);
            return -1;
        }
    }
    if (fileName.isEmpty()) {
        m_stream = stream;
    } else if (openOutput(fileName) != 0) {
        return -1;
    }
    m_outputMode = mode;
    m_writer->initialize(mode, m_stream, m_tempDirectory, m_config->needNonReusableDependency() == 0 ? 1 : 0,
                         m_feedback);
    return 0;
}

void TExportManager::setFailure(const QvUString& text) {
    if (m_repository != nullptr) m_repository->setError(text);
    report(10, text);
}

void TExportManager::outputFailed(const char16_t* step, int error) {
    QvUString reason(step);
    if (error != 0) {
        reason += u": ";
        reason += QvUString(std::strerror(error));
    }
    QvUString text;
    text.sprint(qvGetMsg(kExpMgrMsgOutputFailed).c_str(),
                m_outputFileName.isEmpty() ? u"the caller's stream" : m_outputFileName.c_str(),
                reason.c_str());
    setFailure(text);
}

int TExportManager::openOutput(const QvUString& fileName) {
    const std::string path = fileName.toUtf8();
    auto cannotOpen = [&](int error) {
        QvUString text;
        text.sprint(qvGetMsg(kExpMgrMsgFileOpen).c_str(), fileName.c_str());
        report(10, text);
        outputFailed(u"it cannot be opened", error);
        return -1;
    };
    // A regular file (through a link too: the link stays, the file it names is replaced) or no
    // file yet is written beside and renamed over when whole; anything else (a device, a pipe,
    // a link to nothing) is written in place, as no rename may replace it.
    bool staged = true;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        staged = S_ISREG(st.st_mode);
        m_finalPath = path;
        if (staged) {
            std::error_code error;
            const std::filesystem::path real = std::filesystem::canonical(path, error);
            if (error) return cannotOpen(error.value());
            m_finalPath = real.string();
        }
    } else {
        const int error = errno;
        struct stat entry {};
        if (error != ENOENT) return cannotOpen(error);
        if (::lstat(path.c_str(), &entry) == 0) staged = false;
        m_finalPath = path;
    }
    std::string writeTo = path;
    if (staged) {
        m_stagedPath = expMgrNewFileBeside(m_finalPath);
        if (m_stagedPath.empty()) {
            const int error = errno;
            m_finalPath.clear();
            return cannotOpen(error);
        }
        // A file replaced keeps its permissions.
        if (st.st_mode != 0) ::chmod(m_stagedPath.c_str(), st.st_mode & 07777);
        writeTo = m_stagedPath;
    } else {
        m_finalPath.clear();
    }
    errno = 0;
    auto file = std::make_unique<TExportOutputFile>(QvUString(writeTo.c_str()), zios::out);
    if (!file->is_open()) {
        const int error = errno;
        discardOutput();
        return cannotOpen(error);
    }
    m_ownStream = std::move(file);
    m_stream = m_ownStream.get();
    return 0;
}

int TExportManager::finishOutput() {
    if (m_stream == nullptr) {
        outputFailed(u"no output is open", 0);
        return -1;
    }
    m_stream->flush();
    if (!m_ownStream) {
        if (m_stream->good()) return 0;
        outputFailed(u"a write failed", 0);
        return -1;
    }
    if (!m_ownStream->good()) {
        outputFailed(u"a write failed", m_ownStream->lastError());
        return -1;
    }
    if (!m_ownStream->closeFile()) {
        outputFailed(u"closing it failed", m_ownStream->lastError());
        return -1;
    }
    m_ownStream.reset();
    m_stream = nullptr;
    if (m_stagedPath.empty()) return 0;
    if (std::rename(m_stagedPath.c_str(), m_finalPath.c_str()) != 0) {
        outputFailed(u"the written document could not take its name", errno);
        return -1;
    }
    m_stagedPath.clear();
    m_finalPath.clear();
    return 0;
}

void TExportManager::discardOutput() {
    if (m_ownStream) {
        m_ownStream->closeFile();
        m_ownStream.reset();
        m_stream = nullptr;
    }
    // Only the file this manager made goes.
    if (!m_stagedPath.empty()) ::unlink(m_stagedPath.c_str());
    m_stagedPath.clear();
    m_finalPath.clear();
}

void TExportManager::addToExport(RWTPtrOrderedVector<TRepVersionProps>& records) {
    startNewRunIfDone();
    for (TRepVersionProps* props : records) {
        if (!QVASSERT(props != nullptr)) continue;
        const uint32_t status = props->getVersionStatus();
        if (status == 9 || status == 10) {
            reportMessage(12, kExpMgrMsgStatus, typeName(props->getObjectType()), props->getObjectName(),
                          folderName(props->getSubjectId()));
            continue;
        }
        if (!QVASSERT(dynamic_cast<TRepFatVersionProps*>(props) != nullptr)) continue;
        auto* record = new TExportDep(*props);
        if (m_repository->getRepositoryType() == 1 &&
            props->getRepositoryId() != m_repository->getRepositID() && props->getObjectId() > 2147483647u) {
            TDepGraph* local = m_graph->findLDRGraph(props->getRepositoryId(), 3, 1);
            if (!QVASSERT(local != nullptr) || local->addObject(record, nullptr) != 0 ||
                local->findObject(record) != record)
                delete record;
            continue;
        }
        addToExport(record);
    }
}

void TExportManager::addToExport(RWTValOrderedVector<TRepositObject*>& objects) {
    startNewRunIfDone();
    for (TRepositObject* object : objects) {
        if (!QVASSERT(object != nullptr)) continue;
        TDependency* made = TDependency::createDependencyFromObject(
            object, QV_RUNTIME_CLASS(TExportDep), object->getShortcutObject() != nullptr ? 1 : 0, 0);
        auto* record = dynamic_cast<TExportDep*>(made);
        if (!QVASSERT(record != nullptr)) {
            delete made;
            continue;
        }
        addToExport(record);
    }
}

void TExportManager::addToExport(TExportDep* record) {
    if (!QVASSERT(record != nullptr)) return;
    const uint32_t t = record->getObjectType();
    const uint32_t k = m_config->getClientMode();
    const bool designing = TDepConfig::isVandrelObject(t) != 0;
    const bool workflowSide = TDepConfig::isOstrelObject(t) != 0;
    if ((k == 1 && !designing) || (k == 2 && !workflowSide)) {
        reportMessage(12, kExpMgrMsgClientRefused, record->getObjectName(), typeName(t), expMgrClientName(k));
        delete record;
        return;
    }
    if (!designing && !workflowSide && k != 6 && t == kExpMgrFolder) {
        reportMessage(12, kExpMgrMsgFolderRefused, u"Export", typeName(t), record->getObjectName());
        delete record;
        return;
    }
    record->setIsOriginalObject(1);
    const uint32_t version = record->getVersionNumber();
    // Any version of the same object is the same entry.
    const ListedKey key{record->getFolderId(), t, record->getObjectId(), record->getInstanceId()};
    auto [it, added] = m_listed.emplace(key, record);
    if (added) {
        m_exportList.append(record);
        return;
    }
    TExportDep* found = it->second;
    uint32_t dropped = version;
    if (found->getVersionNumber() < version) {
        dropped = found->getVersionNumber();
        found->setVersionNumber(version);
    }
    reportMessage(11, kExpMgrMsgTwice, typeName(t), record->getObjectName(), dropped);
    delete record;
}

void TExportManager::passOnMessages() {
    for (TDependencyMessage* message : m_messages)
        if (m_feedback != nullptr && QVASSERT(message != nullptr))
            m_feedback->updateDependencyMessage(message);
    m_messages.clearAndDestroy();
}

unsigned TExportManager::getNumberOfObjectsToExport() const {
    if (!QVASSERT(m_graph != nullptr)) return 0;
    const uint32_t kind = static_cast<uint32_t>(m_clientKind);
    unsigned n = m_graph->getNumberOfIndependentObjectsInThisGraph(kind);
    if (const TDepGraph* global = m_graph->getGDRGraph())
        n += global->getNumberOfIndependentObjectsInThisGraph(kind);
    if (const auto* locals = m_graph->getLDRGraphs())
        for (const TDepGraph* local : *locals)
            if (QVASSERT(local != nullptr)) n += local->getNumberOfIndependentObjectsInThisGraph(kind);
    return n;
}

int TExportManager::performExport() {
    // What the export fetched is let go when it ends, whichever way it ends: the caches would
    // otherwise keep every exported object until the manager goes.
    struct ReleaseFetched {
        TExpCacheManager*& caches;
        ~ReleaseFetched() {
            if (caches != nullptr) caches->releaseObjects();
        }
    } releaseFetched{m_cacheManager};
    // Whichever way this run ends, the next one starts afresh and opens its own output.
    struct EndRun {
        TExportManager& manager;
        ~EndRun() {
            manager.m_runDone = 1;
            manager.m_stream = nullptr;
        }
    } endRun{*this};
    // The error a failure leaves is this export's own.
    m_repository->setError(QvUString());
    const int result = writeDocument();
    if (result < 0) return failExport();
    if (finishOutput() != 0) {
        // finishOutput said why.
        discardOutput();
        return -1;
    }
    updateProgress(15, nullptr);
    return result;
}

int TExportManager::failExport() {
    m_writer->cleanUpTempFiles();
    // A write that did not reach the output is the reason, whatever step met it.
    if (m_ownStream && !m_ownStream->good())
        outputFailed(u"a write failed", m_ownStream->lastError());
    else if (m_stream != nullptr && !m_stream->good())
        outputFailed(u"a write failed", 0);
    else if (m_repository->getError().isEmpty())
        outputFailed(canContinue() ? u"the export stopped" : u"the user cancelled it", 0);
    // A document that is not whole is not left behind; what the name held before stays.
    discardOutput();
    return -1;
}

int TExportManager::writeDocument() {
    if (m_clientKind != 1 && m_clientKind != 2 && m_clientKind != 4 && m_clientKind != 6 &&
        m_clientKind != 7) {
        // Without its kind the export knows no order to write in: a host that has not answered
        // message 220 would get an empty document.
        QvUString text;
        text.sprint(qvGetMsg(kExpMgrMsgNoClientKind).c_str(), m_clientKind);
        setFailure(text);
        return -1;
    }
    if (m_stream == nullptr) {
        outputFailed(u"no output is open", 0);
        return -1;
    }
    updateProgress(1, nullptr);
    m_partial = 0;
    // The builder takes the listed records into the graph (or deletes them): the list keeps none.
    TDependencyBuilder::RecordList list(m_exportList.entries() + 1);
    // What was asked for, kept apart: the builder frees the records the graph does not take, and a
    // host whose build gave nothing for an object must not yield a document without it.
    std::vector<TExportDep> asked;
    asked.reserve(m_exportList.entries());
    for (TExportDep* record : m_exportList) {
        list.append(record);
        if (expMgrMustBeInGraph(record)) asked.push_back(*record);
    }
    m_exportList.clear();
    m_listed.clear();
    const int built = m_builder->buildDependency(list);
    if (built != 0) {
        reportMessage(10, kExpMgrMsgBuildFailed);
        m_partial = 1;
    }
    // Records the graph did not take (a failed build's, or a repository-wide object's such as a
    // connection, which hangs in no folder) stay with the caller.
    for (TDependency* record : list)
        if (m_graph->findObject(record) != record) delete record;
    passOnMessages();
    int lost = 0;
    for (const TExportDep& record : asked) {
        if (m_graph->findObjectDespiteVersion(&record) != nullptr) continue;
        const QvUString text =
            notExported(record, built != 0 ? u"TRepositoryBase::buildDependencyGraph failed"
                                           : u"TRepositoryBase::buildDependencyGraph added no record for it");
        // Kept on the repository too, for a host that runs the export without a feedback.
        if (!lost) m_repository->setError(text);
        report(10, text);
        lost = 1;
    }
    // A document without an object asked for is not the export asked for: nothing is written.
    if (lost) return -1;
    if (!canContinue()) return -1;
    m_graph->removeSessionInstances();
    RWTPtrOrderedVector<TDependency> independent(8);
    m_graph->getIndependentNRObjects(&independent);
    for (size_t i = independent.entries(); i-- > 0;) {
        TDependency* record = independent[i];
        auto* node = dynamic_cast<TExportNode*>(m_graph->findNode(record));
        if (QVASSERT(node != nullptr)) node->setSkipped();
        reportMessage(11, kExpMgrMsgNRAlone, record->getObjectName(), typeName(record->getObjectType()),
                      folderName(record->getFolderId()));
    }
    // The records are the graph's.
    independent.clear();
    passOnMessages();
    if (!canContinue()) return -1;
    // The dispatcher numbered the graph when it was made, empty; it ranks by the built graph's
    // numbers.
    m_dispatcher->resetGraph(m_graph);
    if (doExport() != 0) return -1;
    if (!canContinue()) return -1;
    if (doGDRExport() != 0 || doLDRExport() != 0) return -1;
    if (!canContinue()) return -1;
    // A file without a document frame imports as nothing at all: an export that wrote no object
    // fails rather than leave one.
    if (!m_writer->isDocumentStarted()) {
        outputFailed(u"there is nothing to export", 0);
        return -1;
    }
    if (m_writer->endOuputTrelmossFile() != 0) return -1;
    m_writer->cleanUpTempFiles();
    return m_partial ? 1 : 0;
}

int TExportManager::doExport() {
    if (!QVASSERT(m_graph != nullptr)) return -1;
    if (m_graph->isEmpty()) return 0;
    if (m_feedback != nullptr) {
        m_feedback->beginExportRep(m_graph);
        updateProgress(3, nullptr);
    }
    RWTValOrderedVector<TExportNode*> batchNodes(5);
    RWTValOrderedVector<TExportNode*> dependents(5);
    ExportObjects_t batch;
    uint32_t current = 0;
    for (;;) {
        if (!canContinue()) return -1;
        if (m_dispatcher->getNextExportObjects(&batchNodes) != 0) return -1;
        if (batchNodes.isEmpty()) {
            if (current != 0 && (m_writer->mergeXMLFilesWithinFolder(current) != 0 ||
                                 m_writer->ouputFolderEndTag(current) != 0))
                return -1;
            if (m_writer->mergeXMLFilesWithinRepository() != 0 || m_writer->ouputRepoEndTag() != 0) return -1;
            return 0;
        }
        const uint32_t folder = m_dispatcher->getCurrentFolderId();
        if (folder != current) {
            report(5, folderName(folder));
            if (current != 0 && m_writer->isFolderNodeExported(current) &&
                (m_writer->mergeXMLFilesWithinFolder(current) != 0 ||
                 m_writer->ouputFolderEndTag(current) != 0))
                return -1;
            current = folder;
        }
        // Dependents already gathered for earlier nodes of the batch are not gathered again.
        std::unordered_set<const TExportNode*> gathered;
        for (TExportNode* node : batchNodes) {
            if (!QVASSERT(node != nullptr) || !QVASSERT(!node->isExported())) continue;
            TDependency* record = node->getObject();
            if (!QVASSERT(record != nullptr)) continue;
            const uint32_t t = record->getObjectType();
            if (m_clientKind == 2 && TDepConfig::isVandrelObject(t)) continue;
            if (t == kExpMgrTarget && record->getIsTgtBelongCubeOrDim()) {
                reportMessage(11, kExpMgrMsgCubeTarget, record->getObjectName());
            } else {
                batch.addObject(node);
            }
            if (!QVASSERT(node->getGraph() != nullptr)) continue;
            node->getGraph()->clearVisitedNodes();
            const size_t before = dependents.entries();
            node->getChildNodesByType(&dependents, 0, 0, 1, 0);
            for (size_t i = before; i < dependents.entries(); ++i) {
                TExportNode* dep = dependents[i];
                if (!QVASSERT(dep != nullptr) || !gathered.insert(dep).second) continue;
                TDependency* depRecord = dep->getObject();
                if (!QVASSERT(depRecord != nullptr)) continue;
                const uint32_t dt = depRecord->getObjectType();
                if (m_clientKind == 2 && TDepConfig::isVandrelObject(dt)) continue;
                QVASSERT(depRecord->getFolderId() == folder);
                if (dt == kExpMgrTarget && depRecord->getIsTgtBelongCubeOrDim()) continue;
                batch.addObject(dep);
            }
        }
        if (exportObjectsIn(&batch) != 0) return -1;
        m_dispatcher->markObjectsExported(&dependents);
        m_dispatcher->markObjectsExported(&batchNodes);
        batchNodes.clear();
        dependents.clear();
        batch.reset();
    }
}

QvUString TExportManager::notExported(const TDependency& record, const char16_t* what) const {
    QvUString text;
    text.sprint(qvGetMsg(kExpMgrMsgNotBuilt).c_str(), typeName(record.getObjectType()).c_str(),
                record.getObjectName().c_str(), folderName(record.getFolderId()).c_str(), what);
    return text;
}

void TExportManager::leftOut(const TDependency& record) {
    // The document goes on without the object; the answer says it is not whole, and which.
    const QvUString text = notExported(record, u"its element could not be built");
    if (!m_partial) m_repository->setError(text);
    m_partial = 1;
    report(10, text);
}

int TExportManager::fetchFailed(TDependency* record, uint32_t folder, const char16_t* what) {
    if (!QVASSERT(record != nullptr)) return -1;
    if (m_feedback != nullptr) m_feedback->updateProgress(7, record, 0, folderName(folder));
    setFailure(notExported(*record, what));
    return -1;
}

int TExportManager::exportObjectsIn(ExportObjects_t* batch) {
    if (!QVASSERT(batch != nullptr)) return -1;
    if (batch->getNumberOfObjects() == 0) return 0;
    const uint32_t folder = m_dispatcher->getCurrentFolderId();
    TExportCache* cache = m_cacheManager->getFolderCache(folder);
    if (!QVASSERT(cache != nullptr)) return -1;
    auto clientFolderName = [this](uint32_t folderId) {
        TExportCache* c = m_cacheManager->getFolderCache(folderId);
        TCacheManager* client = c != nullptr ? c->getClientCache() : nullptr;
        return client != nullptr && !client->getFolderName().isEmpty() ? client->getFolderName()
                                                                       : folderName(folderId);
    };
    auto reportDeleted = [&](const QvUString& type, const QvUString& name, uint32_t folderId) {
        const QvUString where = clientFolderName(folderId);
        reportMessage(11, kExpMgrMsgDeleted, type, name, where);
        reportMessage(12, kExpMgrMsgDeleted, type, name, where);
    };
    while (batch->getCurrentIndex() < ExportObjects_t::kGroups) {
        const unsigned group = batch->getCurrentIndex();
        RWTValOrderedVector<TExportNode*>* nodes = batch->getNextList();
        if (!QVASSERT(nodes != nullptr) || nodes->isEmpty()) continue;
        if (group == 1 || group == 2) {
            RWTPtrOrderedVector<TDependency> records(nodes->entries());
            for (TExportNode* node : *nodes) {
                if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) continue;
                QVASSERT(node->getObject()->getFolderId() == folder);
                records.append(node->getObject());
            }
            RWTValOrderedVector<TDependency*> missed(4);
            std::unique_ptr<RWTValOrderedVector<TRepositObject*>> fetched(
                cache->getObjects(&records, &missed));
            // An object the request could not fetch would be missing from the document.
            if (!fetched) {
                TDependency* first = records.isEmpty() ? nullptr : records[0];
                records.clear();
                return fetchFailed(first, folder, u"TRepositoryBase::multiObjFetchOnly failed");
            }
            records.clear();
            if (!missed.isEmpty()) {
                // What was fetched is the cache's already.
                return fetchFailed(missed[0], folder,
                                   u"TRepositoryBase::multiObjFetchOnly gave no object for it");
            }
            for (TRepositObject* object : *fetched) {
                if (!QVASSERT(object != nullptr)) continue;
                if (object->isDeleted()) {
                    reportDeleted(typeName(object->getObjectType()), object->getDispName(),
                                  object->getSubjectId(0));
                    continue;
                }
                QvUString typeText = expMgrTemplateName(m_repository, object);
                if (m_feedback != nullptr) m_feedback->updateProgress(8, object, &typeText);
                if (m_writer->outputXMLfile(group, object) != 0) return -1;
                if (!canContinue()) return -1;
                if (m_feedback != nullptr) m_feedback->updateProgress(9, object, &typeText);
            }
            continue;
        }
        for (TExportNode* node : *nodes) {
            if (!QVASSERT(node != nullptr)) continue;
            TDependency* record = node->getObject();
            if (!QVASSERT(record != nullptr)) continue;
            QVASSERT(record->getFolderId() == folder);
            unsigned flags = 2;
            if (record->getObjectType() == kExpMgrSession) flags += 1;
            if (record->getIsShortcut()) flags += 4;
            if (record->getIsVisible()) flags += 8;
            updateProgress(6, record);
            TRepositObject* object = cache->getObject(record->getObjectId(), record->getObjectType(),
                                                      record->getVersionNumber(), 0, 0, 1, 1, flags);
            if (object == nullptr) {
                QvUString what(expMgrFetchOperation(record->getObjectType()));
                what += u" gave no object for it";
                return fetchFailed(record, folder, what.c_str());
            }
            if (object->isDeleted()) {
                reportDeleted(typeName(record->getObjectType()), record->getObjectName(),
                              record->getFolderId());
                continue;
            }
            if (record->getObjectType() == kExpMgrSession && !object->isFetched())
                return fetchFailed(record, folder, u"TRepositoryBase::fetchTask gave the session incomplete");
            if (!canContinue()) return -1;
            updateProgress(8, record);
            const int written = m_writer->outputXMLfile(group, object);
            if (written == -1) return -1;
            if (written != 0) leftOut(*record);
            if (!canContinue()) return -1;
            if (written == 0) updateProgress(9, record);
        }
    }
    return 0;
}

// ---- global and local repositories ----

namespace {
constexpr int kExpMgrMsgGlobalFailed = 62001;
constexpr int kExpMgrMsgLocalFailed = 62002;
constexpr int kExpMgrMsgNoConnect = 62003;
}  // namespace

int TExportManager::needToExportGDRObjects() const {
    if (!QVASSERT(m_graph != nullptr)) return 0;
    const TDepGraph* global = m_graph->getGDRGraph();
    return global != nullptr && global->isEmpty() != 1 ? 1 : 0;
}

int TExportManager::needToExportLDRObjects() const {
    if (!QVASSERT(m_graph != nullptr)) return 0;
    return m_repository->getRepositoryType() == 1 && m_graph->getLDRGraphs() != nullptr ? 1 : 0;
}

void TExportManager::aimAt(TRepositoryBase* repository, TDepGraph* graph) {
    m_repository = repository;
    m_graph = graph;
    // Made for messages only: the graph is built already, and this repository has no client.
    auto builder = std::make_unique<TDependencyBuilder>(repository, graph, m_config,
                                                        QV_RUNTIME_CLASS(TExportDep), nullptr, nullptr);
    auto caches = std::make_unique<TExpCacheManager>(repository, graph, nullptr);
    m_builder = builder.get();
    m_cacheManager = caches.get();
    m_dispatcher->resetGraph(graph);
    m_writer->reset(repository, m_cacheManager, graph);
    // The previous repository's parts go only once nothing points at them.
    m_otherBuilder = std::move(builder);
    m_otherCacheManager = std::move(caches);
    if (m_feedback != nullptr) m_feedback->setRepository(repository);
}

void TExportManager::restoreOriginalExport(const Parts& saved) {
    m_repository = saved.repository;
    m_graph = saved.graph;
    m_builder = saved.builder;
    m_cacheManager = saved.cacheManager;
    m_dispatcher->resetGraph(m_graph);
    m_writer->reset(m_repository, m_cacheManager, m_graph);
    m_otherBuilder.reset();
    m_otherCacheManager.reset();
}

void TExportManager::backupForLDRExport(Parts& saved) const {
    saved = Parts{m_repository, m_graph, m_builder, m_cacheManager};
}

int TExportManager::setForGDRExport(Parts& saved) {
    backupForLDRExport(saved);
    TRepositoryBase* global = m_repository->getGlobalRepository();
    if (!QVASSERT(global != nullptr)) return -1;
    aimAt(global, saved.graph->getGDRGraph());
    return 0;
}

int TExportManager::setForLDRExport(TRepositoryBase* global, TDepGraph* graph) {
    RWTPtrOrderedVector<TRepositoryBase>* repositories = global->getChildRepositories();
    // The last entry of the graph's id is the one exported.
    TRepositoryBase* local = nullptr;
    if (QVASSERT(repositories != nullptr))
        for (TRepositoryBase* candidate : *repositories)
            if (QVASSERT(candidate != nullptr) && candidate->getRepositID() == graph->getRepositId())
                local = candidate;
    if (!QVASSERT(local != nullptr)) return -1;
    aimAt(local, graph);
    return 0;
}

int TExportManager::doGDRExport() {
    if (!needToExportGDRObjects()) return 0;
    updateProgress(13, nullptr);
    Parts saved{};
    if (setForGDRExport(saved) != 0) {
        m_partial = 1;
        return 0;
    }
    if (doExport() != 0) {
        reportMessage(11, kExpMgrMsgGlobalFailed);
        m_partial = 1;
    }
    restoreOriginalExport(saved);
    return 0;
}

int TExportManager::doLDRExport() {
    if (!needToExportLDRObjects()) return 0;
    updateProgress(14, nullptr);
    Parts saved{};
    backupForLDRExport(saved);
    const RWTValOrderedVector<TDepGraph*>* locals = saved.graph->getLDRGraphs();
    for (TDepGraph* localGraph : *locals) {
        if (!QVASSERT(localGraph != nullptr) || localGraph->isEmpty()) continue;
        if (setForLDRExport(saved.repository, localGraph) != 0) {
            m_partial = 1;
            continue;
        }
        TRepositoryBase* local = m_repository;
        if (local->Connect(local->getRepName(), nullptr, 0, 0, 0, 1, 1, 0) != 0) {
            reportMessage(11, kExpMgrMsgNoConnect, local->getRepName());
            m_partial = 1;
            continue;
        }
        // The local repository writes with the global one's type registry and code page for
        // this export only; what it had is given back afterwards.
        NRTS* ownRegistry = local->getDbTypeRegistry();
        const int ownCodePage = local->getCodePage();
        QVASSERT(saved.repository->getDbTypeRegistry() != nullptr);
        local->setDbTypeRegistry(saved.repository->getDbTypeRegistry());
        local->setCodePage(saved.repository->getCodePage());
        if (doExport() != 0) {
            reportMessage(11, kExpMgrMsgLocalFailed, local->getRepName());
            m_partial = 1;
        }
        local->setDbTypeRegistry(ownRegistry);
        local->setCodePage(ownCodePage);
    }
    restoreOriginalExport(saved);
    return 0;
}
