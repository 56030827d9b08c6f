// The export manager: which records it admits, the batches it writes, and what it reports.

#include "reposit/export/expmgr.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expfeedback.h"
#include "reposit/object/template.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refcallback.h"
#include "tests/reposit/cache/foldcachetestkit.h"

namespace {

constexpr unsigned kMgrFolder = 7;

// A domain object that writes a one-line element of its own, or fails to when told.
template <class T>
class MgrShown : public Counted<T> {
  public:
    using Counted<T>::Counted;
    int exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode*) override {
        if (fails) return -1;
        TXMLNode node = parent->addChild(TElement(u"OBJ", nullptr));
        node.setAttribute(QvUString(u"LABEL"), QvUString(label.c_str()));
        return 0;
    }
    std::string label;
    int fails = 0;
};

template <class T>
MgrShown<T>* mgrMake(TRepositoryBase* repository, unsigned id, const std::string& label) {
    auto* object = fill(new MgrShown<T>(), repository, id, kMgrFolder, QvUString(label.c_str()));
    object->label = label;
    object->setVersionNumber(1, 1);
    return object;
}

// A repository that builds the graph from scripted edges and fetches objects from factories
// keyed by (type, id); the factory's object is new on every fetch.
class MgrRepository : public TRefRepository {
  public:
    explicit MgrRepository(const QvUChar* name = u"Rep") : TRefRepository(name) {
        m_codePage = QvLocaleManager::eUTF8;
        setDbTypeRegistry(&m_registry);
        setResult("buildDependencyGraph", 0);
        setResult("buildDependencyFromRepTables", 0);
    }
    ~MgrRepository() override { setDbTypeRegistry(nullptr); }
    std::map<std::pair<unsigned, unsigned>, std::function<TRepositObject*()>> make;
    std::vector<unsigned> listedVersions;
    // Adds what the build reaches in other repositories.
    std::function<void(TDepGraph*)> reachOut;

    // The build answers 0 and adds nothing, as a host that forgot the listed records would.
    bool addsNothing = false;

    int buildDependencyGraph(RWTPtrOrderedVector<TDependency>& list, TDepConfig* config, TDepGraph* graph,
                             RWTPtrOrderedVector<TDependencyMessage>* messages) override {
        for (TDependency* record : list) listedVersions.push_back(record->getVersionNumber());
        if (addsNothing) return 0;
        const int result = TRefRepository::buildDependencyGraph(list, config, graph, messages);
        if (reachOut) reachOut(graph);
        return result;
    }
    unsigned getSourceDBDId(unsigned sourceId) override { return sourceId + 1000; }
    int fetchDBD(unsigned id, unsigned, unsigned, TRepDBD*& out, eQVShortCutMode, unsigned) override {
        TRepositObject* source = build(1, id - 1000);
        if (source == nullptr) return -1;
        out = fill(new TRepDBD, this, id, kMgrFolder, u"D");
        out->setSource(static_cast<TRepSource*>(source));
        return 0;
    }
    int fetchMapping(unsigned id, unsigned, unsigned, TLoaderMapping*& out, eQVShortCutMode, TRepWidget*, int,
                     unsigned) override {
        out = static_cast<TLoaderMapping*>(build(21, id));
        return out != nullptr ? 0 : -1;
    }
    int fetchTask(unsigned, unsigned id, unsigned, unsigned, TRepositObject*& out, eQVShortCutMode) override {
        out = build(68, id);
        return out != nullptr ? 0 : -1;
    }
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping*) override {
        for (RMultiFetchReq* request : requests) {
            auto* reply = new RMultiFetchReply;
            reply->object = dynamic_cast<TRepTable*>(build(request->objectType, request->objectId));
            reply->status = reply->object != nullptr ? 0 : -1;
            replies.append(reply);
        }
        return 0;
    }

    // Template names by id; any other id is unknown to the repository.
    std::map<unsigned, std::string> templates;
    int fetchTemplate(unsigned templateId, TRepTemplate*& out) override {
        auto it = templates.find(templateId);
        if (it == templates.end()) return -1;
        out = new TRepTemplate;
        out->setTemplateName(QvUString(it->second.c_str()));
        return 0;
    }

  private:
    NRTS m_registry;
    TRepositObject* build(unsigned type, unsigned id) {
        auto it = make.find({type, id});
        return it == make.end() ? nullptr : it->second();
    }
};

struct MgrFeedback : TExportFeedBack {
    std::vector<std::pair<int, std::string>> events;
    std::vector<std::pair<int, std::string>> records;             // the code and the record's name
    std::vector<std::pair<std::string, std::string>> startTypes;  // the name and type text at code 8
    void updateProgress(int kind, TDependency* dependency, int, const QvUString& text) override {
        if (dependency != nullptr) records.push_back({kind, dependency->getObjectName().toUtf8()});
        if (dependency != nullptr && kind == 8)
            startTypes.push_back(
                {dependency->getObjectName().toUtf8(), dependency->getObjectTypeName().toUtf8()});
        std::string what = text.toUtf8();
        if (dependency != nullptr && what.empty()) what = dependency->getObjectName().toUtf8();
        events.push_back({kind, what});
    }
    std::vector<std::string> texts(int kind) const {
        std::vector<std::string> out;
        for (const auto& [k, t] : events)
            if (k == kind) out.push_back(t);
        return out;
    }
    bool has(int kind, const std::string& text) const {
        return std::find(events.begin(), events.end(), std::make_pair(kind, text)) != events.end();
    }
    // The user cancels once this many objects have begun to be written (never when negative).
    int cancelAfterStarts = -1;
    int hasUserCancelled() override {
        if (cancelAfterStarts < 0) return 0;
        const auto starts =
            std::count_if(events.begin(), events.end(), [](const auto& e) { return e.first == 8; });
        return starts >= cancelAfterStarts ? 1 : 0;
    }
};

// One export run over a host whose 220 answer is the client kind.
struct MgrRun {
    RefCallbackScope callbacks;
    MgrRepository repository;
    TExportConfig config;
    MgrFeedback feedback;
    zostrstream out;
    std::unique_ptr<TExportManager> manager;

    // A negative kind: message 220 goes unanswered.
    explicit MgrRun(int clientKind, int repositoryType = 2) {
        repository.setRepositoryType(repositoryType);
        RefMessageRecorder::reset();
        if (clientKind >= 0) RefMessageRecorder::setClientKind(clientKind);
        qvSetMsgText(62003, u"62003 %s");
        qvSetMsgText(62007, u"62007 %s|%s|%s");
        qvSetMsgText(62009, u"62009 %s|%s|%s");
        qvSetMsgText(62011, u"62011 %s|%s|%s");
        qvSetMsgText(62025, u"62025 %s|%s|%s");
        qvSetMsgText(62032, u"62032 %s");
        qvSetMsgText(62033, u"62033 %s|%s|%u");
        qvSetMsgText(62034, u"62034 %s|%s|%s");
        qvSetMsgText(62090, u"62090 %s|%s|%s|%s");
        qvSetMsgText(62092, u"62092 %s|%s");
        qvSetMsgText(62093, u"62093 %d");
        qvSetMsgText(62094, u"62094 %d");
        qvSetMsgText(62095, u"62095 %s|%s");
        qvSetMsgText(62096, u"62096 %s|%s");
        config.setDefaultOptions();
        manager = std::make_unique<TExportManager>(&repository, &config, nullptr, &feedback);
        manager->setCreationClock([] { return QvUString(u"now"); });
        EXPECT_EQ(0, manager->initialize(1, QvUString(), QvUString(), &out));
    }
    ~MgrRun() { RefMessageRecorder::reset(); }

    void add(unsigned type, unsigned id, unsigned version, const char* name, uint32_t status = 0) {
        RWTPtrOrderedVector<TRepVersionProps> records(1);
        auto* props = new TRepFatVersionProps;
        props->setObjectType(type);
        props->setObjectId(id);
        props->setVersionNumber(version);
        props->setSubjectId(kMgrFolder);
        props->setObjectName(QvUString(name));
        props->setIsReusable(1);
        props->setVersionStatus(status);
        records.append(props);
        manager->addToExport(records);
        records.clearAndDestroy();
    }
    void edge(unsigned parentType, unsigned parentId, unsigned childType, unsigned childId,
              const char* name) {
        TRefRepository::GraphRow parent{kMgrFolder, parentType, parentId, 1, QvUString(), 1};
        TRefRepository::GraphRow child{kMgrFolder, childType, childId, 1, QvUString(name), 1};
        repository.addDependencyEdge(parent, child);
    }
    // The names of the REPOSITORY elements, in document order.
    std::vector<std::string> repositories() const {
        std::vector<std::string> names;
        const std::string doc = out.str().toUtf8();
        const std::string key = "<REPOSITORY NAME=\"";
        for (size_t at = doc.find(key); at != std::string::npos; at = doc.find(key, at + 1)) {
            const size_t start = at + key.size();
            names.push_back(doc.substr(start, doc.find('"', start) - start));
        }
        return names;
    }
    // The labels of the elements written, in document order.
    std::vector<std::string> written() const {
        std::vector<std::string> labels;
        const std::string doc = out.str().toUtf8();
        const std::string key = "LABEL =\"";
        for (size_t at = doc.find(key); at != std::string::npos; at = doc.find(key, at + 1)) {
            const size_t start = at + key.size();
            labels.push_back(doc.substr(start, doc.find('"', start) - start));
        }
        return labels;
    }
};

// A folder of the test's own under TEST_TMPDIR, removed with what it holds.
struct MgrTempDir {
    std::string path;
    MgrTempDir() {
        const char* base = getenv("TEST_TMPDIR");
        const std::string root = base != nullptr && *base != '\0' ? base : "/tmp";
        std::error_code error;
        std::filesystem::create_directories(root, error);
        std::string pattern = root + "/expmgrXXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
        EXPECT_FALSE(path.empty()) << pattern;
    }
    ~MgrTempDir() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    MgrTempDir(const MgrTempDir&) = delete;
    MgrTempDir& operator=(const MgrTempDir&) = delete;
    // The names in the folder, sorted.
    std::vector<std::string> files() const { return filesIn(path); }
    static std::vector<std::string> filesIn(const std::string& path) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string mgrRead(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void mgrWrite(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

TEST(ExportManager, AnObjectAddedTwiceKeepsItsHighestVersionAndNamesTheOneDropped) {
    struct Case {
        unsigned first, second, kept, named;
    };
    for (const Case c : {Case{3, 5, 5, 3}, Case{5, 3, 5, 3}, Case{4, 4, 4, 4}}) {
        SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
        MgrRun run(4);
        run.add(21, 10, c.first, "m");
        run.add(21, 10, c.second, "m");
        run.repository.make[{21, 10}] = [&] { return mgrMake<TLoaderMapping>(&run.repository, 10, "m"); };
        // Which versions were listed and the warnings are checked, whatever the export answers.
        (void)run.manager->performExport();
        EXPECT_EQ(std::vector<unsigned>{c.kept}, run.repository.listedVersions);
        const std::vector<std::string> warnings = run.feedback.texts(11);
        ASSERT_EQ(1u, warnings.size());
        EXPECT_NE(std::string::npos, warnings[0].find("|m|" + std::to_string(c.named)));
    }
}

struct MgrAdmitCase {
    int clientKind;
    unsigned type;
    uint32_t status;
    const char* message;  // the refusal, or null when the record is listed
};

TEST(ExportManager, RecordsAreRefusedByStatusClientKindAndFolderKind) {
    const std::vector<MgrAdmitCase> cases = {
        {4, 21, 9, "62034"}, {4, 21, 10, "62034"}, {4, 21, 0, nullptr}, {1, 68, 0, "62007"},
        {2, 21, 0, "62007"}, {1, 29, 0, "62007"},  {2, 29, 0, "62007"}, {4, 29, 0, "62009"},
        {7, 29, 0, "62009"}, {6, 29, 0, nullptr},  {2, 71, 0, nullptr}, {1, 2, 0, nullptr},
    };
    for (const MgrAdmitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.clientKind) + "/" + std::to_string(c.type) + "/" +
                     std::to_string(c.status));
        MgrRun run(c.clientKind);
        run.add(c.type, 10, 1, "x", c.status);
        const int result = run.manager->performExport();
        const std::vector<std::string> plain = run.feedback.texts(12);
        if (c.message == nullptr) {
            EXPECT_EQ(1u, run.repository.listedVersions.size());
            EXPECT_TRUE(plain.empty());
        } else {
            EXPECT_TRUE(run.repository.listedVersions.empty());
            ASSERT_EQ(1u, plain.size());
            EXPECT_EQ(0u, plain[0].rfind(c.message, 0));
            // Nothing was listed: there is no document to write, and the export says so.
            EXPECT_EQ(-1, result);
            EXPECT_TRUE(run.out.str().isEmpty());
            EXPECT_EQ("62092 the caller's stream|there is nothing to export",
                      run.repository.getError().toUtf8());
        }
    }
}

TEST(ExportManager, ABatchWritesWhatIsUsedBeforeWhatUsesItAndEachObjectOnce) {
    MgrRun run(4);
    run.add(21, 10, 1, "m1");
    run.add(21, 11, 1, "m2");
    run.edge(21, 10, 1, 20, "src");
    run.edge(21, 10, 2, 30, "tgt");
    run.edge(21, 10, 23, 40, "w");
    run.edge(21, 11, 1, 20, "src");
    TRepositoryBase* rep = &run.repository;
    run.repository.make[{21, 10}] = [rep] { return mgrMake<TLoaderMapping>(rep, 10, "m1"); };
    run.repository.make[{21, 11}] = [rep] { return mgrMake<TLoaderMapping>(rep, 11, "m2"); };
    run.repository.make[{1, 20}] = [rep] { return mgrMake<TRepSource>(rep, 20, "src"); };
    run.repository.make[{2, 30}] = [rep] { return mgrMake<TRepTarget>(rep, 30, "tgt"); };
    run.repository.make[{23, 40}] = [rep] {
        auto* w = mgrMake<TRepWidget>(rep, 40, "w");
        w->m_objectType = 23;
        return w;
    };
    EXPECT_EQ(0, run.manager->performExport());
    const std::vector<std::string> expected = {"src", "tgt", "w", "m1", "m2"};
    EXPECT_EQ(expected, run.written());
}

TEST(ExportManager, ACustomTransformationIsAnnouncedByItsTemplatesName) {
    MgrRun run(4);
    run.repository.templates[5] = "Java_T";
    // (name, type, template id): known template, unknown template, none, another type with an id.
    const std::vector<std::tuple<const char*, uint32_t, uint32_t>> rows = {
        {"known", 97, 5}, {"unknown", 97, 6}, {"plain", 97, 0}, {"expr", 23, 5}};
    TRepositoryBase* rep = &run.repository;
    unsigned id = 40;
    for (const auto& row : rows) {
        const char* name = std::get<0>(row);
        const uint32_t type = std::get<1>(row), templateId = std::get<2>(row);
        run.add(type, id, 1, name);
        // The group fetch asks for every transformation under the one transformation type.
        run.repository.make[{23, id}] = [rep, id, name = std::string(name), type, templateId] {
            auto* w = mgrMake<TRepWidget>(rep, id, name);
            w->m_objectType = type;
            w->m_templateId = templateId;
            return w;
        };
        ++id;
    }
    EXPECT_EQ(0, run.manager->performExport());
    std::map<std::string, std::string> typeText(run.feedback.startTypes.begin(),
                                                run.feedback.startTypes.end());
    EXPECT_EQ(typeText.size(), 4u);
    EXPECT_EQ(typeText["known"], "Java_T");
    for (const char* silent : {"unknown", "plain", "expr"}) EXPECT_EQ(typeText[silent], "") << silent;
}

TEST(ExportManager, ADeletedSourceIsReportedTwiceAndTheNextIsWritten) {
    MgrRun run(4);
    run.add(1, 20, 1, "gone");
    run.add(1, 21, 1, "kept");
    TRepositoryBase* rep = &run.repository;
    run.repository.make[{1, 20}] = [rep] {
        auto* s = mgrMake<TRepSource>(rep, 20, "gone");
        s->setDeleted(1);
        return s;
    };
    run.repository.make[{1, 21}] = [rep] { return mgrMake<TRepSource>(rep, 21, "kept"); };
    EXPECT_EQ(0, run.manager->performExport());
    EXPECT_EQ(std::vector<std::string>{"kept"}, run.written());
    std::vector<int> codes;
    for (const auto& [kind, text] : run.feedback.events)
        if (text.rfind("62011", 0) == 0) codes.push_back(kind);
    EXPECT_EQ((std::vector<int>{11, 12}), codes);
}

// Outside targets and transformations the document goes on without an object whose element could
// not be built, and the export answers that it is partial, naming the object; a target or a
// transformation stops the export.
TEST(ExportManager, AnObjectNotWrittenMakesThePartialAnswerNamingItOutsideTargetsAndTransformations) {
    struct Case {
        unsigned type;
        int result;
        std::vector<std::string> written;
    };
    // Sessions and mappings go before sources, transformations before sources too.
    for (const Case& c : {Case{21, 1, {"good"}}, Case{68, 1, {"good"}}, Case{23, -1, {}}}) {
        SCOPED_TRACE(c.type);
        MgrRun run(4);
        qvSetMsgText(32279, u"32279 %s|%s");
        run.add(c.type, 10, 1, "bad");
        run.add(1, 21, 1, "good");
        TRepositoryBase* rep = &run.repository;
        const unsigned type = c.type;
        run.repository.make[{type, 10}] = [rep, type]() -> TRepositObject* {
            if (type == 21) {
                auto* m = mgrMake<TLoaderMapping>(rep, 10, "bad");
                m->fails = 1;
                return m;
            }
            if (type == 68) {
                auto* session = mgrMake<TSessionTask>(rep, 10, "bad");
                session->setFetched(1);
                session->fails = 1;
                return session;
            }
            auto* w = mgrMake<TRepWidget>(rep, 10, "bad");
            w->m_objectType = 23;
            w->fails = 1;
            return w;
        };
        run.repository.make[{1, 21}] = [rep] { return mgrMake<TRepSource>(rep, 21, "good"); };
        EXPECT_EQ(c.result, run.manager->performExport());
        EXPECT_EQ(c.written, run.written());
        // The object was reached and failed to build its element, rather than missed.
        const std::vector<std::string> errors = run.feedback.texts(10);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                [](const std::string& e) { return e.rfind("32279 bad|", 0) == 0; }));
        if (c.result == 1) {
            const std::string error = run.repository.getError().toUtf8();
            EXPECT_EQ(0u, error.rfind("62090 ", 0)) << error;
            EXPECT_NE(std::string::npos, error.find("|bad|")) << error;
            EXPECT_NE(std::string::npos, error.find("could not be built")) << error;
            EXPECT_TRUE(run.feedback.has(10, error));
        }
    }
}

TEST(ExportManager, ACancelBetweenObjectsStopsTheExportAndLeavesNoStagingFile) {
    struct Case {
        unsigned mode;
        int cancelAfter;
        size_t written;  // elements in the document stream
    };
    for (const Case c : {Case{1, 1, 1}, Case{1, 2, 2}, Case{2, 1, 0}, Case{2, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", cancel after " << c.cancelAfter);
        MgrRun run(4);
        char pattern[] = "/tmp/expmgrXXXXXX";
        const std::string dir = mkdtemp(pattern);
        ASSERT_EQ(0, run.manager->initialize(c.mode, QvUString(), QvUString(dir.c_str()), &run.out));
        TRepositoryBase* rep = &run.repository;
        for (unsigned id : {21u, 22u, 23u}) {
            const std::string name = "s" + std::to_string(id);
            run.add(1, id, 1, name.c_str());
            run.repository.make[{1, id}] = [rep, id, name] { return mgrMake<TRepSource>(rep, id, name); };
        }
        run.feedback.cancelAfterStarts = c.cancelAfter;
        EXPECT_EQ(-1, run.manager->performExport());
        EXPECT_EQ(c.written, run.written().size());
        DIR* d = opendir(dir.c_str());
        ASSERT_NE(nullptr, d);
        std::vector<std::string> left;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') left.push_back(e->d_name);
        closedir(d);
        EXPECT_TRUE(left.empty()) << left.front();
        for (const std::string& f : left) ::unlink((dir + "/" + f).c_str());
        ::rmdir(dir.c_str());
    }
}

TEST(ExportManager, ANonReusableObjectChosenAloneIsSkipped) {
    MgrRun run(4);
    RWTPtrOrderedVector<TRepVersionProps> records(1);
    auto* props = new TRepFatVersionProps;
    props->setObjectType(23);
    props->setObjectId(10);
    props->setVersionNumber(1);
    props->setSubjectId(kMgrFolder);
    props->setObjectName(QvUString(u"nr"));
    props->setIsReusable(0);
    records.append(props);
    run.manager->addToExport(records);
    records.clearAndDestroy();
    // Skipped, it leaves nothing to write.
    EXPECT_EQ(-1, run.manager->performExport());
    EXPECT_TRUE(run.written().empty());
    const std::vector<std::string> warnings = run.feedback.texts(11);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ(0u, warnings[0].rfind("62025 nr|", 0));
}

// A mapping of the given repository, in its own graph, fetched from that repository.
void mgrReach(MgrRepository& from, TDepGraph* graph, unsigned id, const std::string& label) {
    auto* record = new TExportDep(kMgrFolder, 21, id, 1);
    record->setIsReusable(1);
    record->setObjectName(QvUString(label.c_str()));
    if (graph->addObject(record, nullptr) != 0) delete record;
    TRepositoryBase* rep = &from;
    from.make[{21, id}] = [rep, id, label] { return mgrMake<TLoaderMapping>(rep, id, label); };
}

TEST(ExportManager, ALocalRepositoryUsingGlobalObjectsWritesTheGlobalOneSecond) {
    MgrRun run(4);
    MgrRepository global(u"Glob");
    NRTS globalRegistry;
    run.repository.setGlobalRepository(&global);
    run.add(21, 10, 1, "m");
    TRepositoryBase* rep = &run.repository;
    run.repository.make[{21, 10}] = [rep] { return mgrMake<TLoaderMapping>(rep, 10, "m"); };
    run.repository.reachOut = [&](TDepGraph* graph) { mgrReach(global, graph->findGDRGraph(1), 90, "g"); };
    EXPECT_EQ(0, run.manager->performExport());
    EXPECT_EQ((std::vector<std::string>{"Rep", "Glob"}), run.repositories());
    EXPECT_EQ((std::vector<std::string>{"m", "g"}), run.written());
    EXPECT_EQ(2u, run.manager->getNumberOfObjectsToExport());
    run.repository.setGlobalRepository(nullptr);
}

TEST(ExportManager, AGlobalRepositoryWritesEachLocalOneReachedAndSkipsTheOthers) {
    struct Case {
        int failedConnect;  // which local repository cannot connect: 0 none, 1 the first
        int result;
        std::vector<std::string> repositories;
    };
    for (const Case& c : {Case{0, 0, {"Rep", "L1", "L2"}}, Case{1, 1, {"Rep", "L2"}}}) {
        SCOPED_TRACE(c.failedConnect);
        MgrRun run(4, 1);
        MgrRepository l1(u"L1"), l2(u"L2"), l3(u"L3");
        l1.setRepositoryId(51);
        l2.setRepositoryId(52);
        l3.setRepositoryId(53);
        l1.setCodePage(QvLocaleManager::eLatin1);
        if (c.failedConnect == 1) l1.setResult("Connect", -1);
        RWTPtrOrderedVector<TRepositoryBase> locals(3);
        for (TRepositoryBase* local : {static_cast<TRepositoryBase*>(&l1), static_cast<TRepositoryBase*>(&l2),
                                       static_cast<TRepositoryBase*>(&l3)}) {
            local->setDbTypeRegistry(nullptr);
            locals.append(local);
        }
        run.repository.setChildRepositories(&locals);
        run.add(21, 10, 1, "m");
        TRepositoryBase* rep = &run.repository;
        run.repository.make[{21, 10}] = [rep] { return mgrMake<TLoaderMapping>(rep, 10, "m"); };
        run.repository.reachOut = [&](TDepGraph* graph) {
            mgrReach(l1, graph->findLDRGraph(51, 3, 1), 91, "x1");
            mgrReach(l2, graph->findLDRGraph(52, 3, 1), 92, "x2");
            graph->findLDRGraph(53, 3, 1);  // made, but nothing reached there
        };
        EXPECT_EQ(c.result, run.manager->performExport());
        EXPECT_EQ(c.repositories, run.repositories());
        EXPECT_EQ(0, l3.callCount("Connect"));
        EXPECT_EQ(c.failedConnect == 1, run.feedback.has(11, "62003 L1"));
        // What the local repositories lent for the export is theirs again.
        EXPECT_EQ(nullptr, l1.getDbTypeRegistry());
        EXPECT_EQ(QvLocaleManager::eLatin1, l1.getCodePage());
        run.repository.setChildRepositories(nullptr);
    }
}

TEST(ExportManager, ACubeTargetIsWarnedAboutWhenHandedOutAndPassedOverAsADependent) {
    MgrRun run(4);
    run.add(2, 30, 1, "t30");
    run.add(21, 10, 1, "m");
    run.edge(21, 10, 2, 31, "t31");
    TRepositoryBase* rep = &run.repository;
    run.repository.make[{21, 10}] = [rep] { return mgrMake<TLoaderMapping>(rep, 10, "m"); };
    run.repository.make[{2, 30}] = [rep] { return mgrMake<TRepTarget>(rep, 30, "t30"); };
    run.repository.make[{2, 31}] = [rep] { return mgrMake<TRepTarget>(rep, 31, "t31"); };
    run.repository.reachOut = [](TDepGraph* graph) {
        for (unsigned id : {30u, 31u}) {
            TExportDep probe(kMgrFolder, 2, id, 0);
            if (TDependency* held = graph->findObject(&probe)) held->setIsTgtBelongCubeOrDim(1);
        }
    };
    qvSetMsgText(62032, u"62032 %s");
    EXPECT_EQ(0, run.manager->performExport());
    EXPECT_EQ(std::vector<std::string>{"m"}, run.written());
    EXPECT_EQ(std::vector<std::string>{"62032 t30"}, run.feedback.texts(11));
}

// The run's error is message 62090 (the type, the object, its folder, then what the host's
// operation did) for the object named, and was reported too.
void mgrExpectNotExported(const MgrRun& run, const std::string& name, const std::string& says) {
    const std::string error = run.repository.getError().toUtf8();
    EXPECT_EQ(0u, error.find("62090 ")) << error;
    EXPECT_NE(std::string::npos, error.find("|" + name + "|")) << error;
    EXPECT_NE(std::string::npos, error.find("|" + says)) << error;
    EXPECT_TRUE(run.feedback.has(10, error));
}

// An object the host could not fetch would be missing from the document: the export fails,
// naming it and the host's operation, and leaves no file.
TEST(ExportManager, AnObjectTheHostCouldNotFetchFailsTheExportNamingItAndTheHostOperation) {
    struct Case {
        unsigned type;
        const char* says;
    };
    for (const Case c : {Case{2, "TRepositoryBase::multiObjFetchOnly gave no object for it"},
                         Case{21, "TRepositoryBase::fetchMapping gave no object for it"}}) {
        SCOPED_TRACE(c.type);
        MgrTempDir dir;
        const std::string file = dir.path + "/out.xml";
        MgrRun run(4);
        ASSERT_EQ(0, run.manager->initialize(1, QvUString(file.c_str()), QvUString(), nullptr));
        run.repository.storeFolderName(kMgrFolder, QvUString(u"Sales"));
        run.add(c.type, 30, 1, "lost");
        run.add(2, 31, 1, "found");
        TRepositoryBase* rep = &run.repository;
        run.repository.make[{2, 31}] = [rep] { return mgrMake<TRepTarget>(rep, 31, "found"); };
        EXPECT_EQ(-1, run.manager->performExport());
        mgrExpectNotExported(run, "lost", c.says);
        // The folder is named as the host names it.
        EXPECT_NE(std::string::npos, run.repository.getError().toUtf8().find("|lost|Sales|"))
            << run.repository.getError().toUtf8();
        const auto& records = run.feedback.records;
        EXPECT_NE(records.end(),
                  std::find(records.begin(), records.end(), std::make_pair(7, std::string("lost"))));
        EXPECT_EQ(std::vector<std::string>{}, dir.files());
    }
}

TEST(ExportManager, ABuildThatLeavesOutAnObjectAskedForFailsTheExportNamingItAndTheHostOperation) {
    struct Case {
        int hostAnswer;
        bool addsNothing;
        const char* says;
    };
    for (const Case c : {Case{-1, false, "TRepositoryBase::buildDependencyGraph failed"},
                         Case{0, true, "TRepositoryBase::buildDependencyGraph added no record for it"}}) {
        SCOPED_TRACE(c.says);
        MgrRun run(4);
        qvSetMsgText(62090, u"62090 %s|%s|%s|%s");
        char pattern[] = "/tmp/expmgrXXXXXX";
        const std::string dir = mkdtemp(pattern);
        const std::string file = dir + "/out.xml";
        ASSERT_EQ(0, run.manager->initialize(1, QvUString(file.c_str()), QvUString(), nullptr));
        run.repository.setResult("buildDependencyGraph", c.hostAnswer);
        run.repository.addsNothing = c.addsNothing;
        run.add(21, 10, 1, "m");
        EXPECT_EQ(-1, run.manager->performExport());
        mgrExpectNotExported(run, "m", c.says);
        EXPECT_NE(0, ::access(file.c_str(), F_OK));
        ::unlink(file.c_str());
        ::rmdir(dir.c_str());
    }
}

TEST(ExportManager, TheOutputFileItOpenedIsRemovedWhenTheExportFails) {
    struct Case {
        int fails;
        bool kept;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.fails);
        MgrRun run(4);
        char pattern[] = "/tmp/expmgrXXXXXX";
        const std::string dir = mkdtemp(pattern);
        const std::string file = dir + "/out.xml";
        ASSERT_EQ(0, run.manager->initialize(1, QvUString(file.c_str()), QvUString(), nullptr));
        run.add(23, 40, 1, "w");
        TRepositoryBase* rep = &run.repository;
        const int fails = c.fails;
        run.repository.make[{23, 40}] = [rep, fails] {
            auto* w = mgrMake<TRepWidget>(rep, 40, "w");
            w->m_objectType = 23;
            w->fails = fails;
            return w;
        };
        EXPECT_EQ(c.fails ? -1 : 0, run.manager->performExport());
        EXPECT_EQ(c.kept, ::access(file.c_str(), F_OK) == 0);
        ::unlink(file.c_str());
        ::rmdir(dir.c_str());
    }
}

// The caches let go of every object the export fetched when it returns, not when the manager goes.
TEST(ExportManager, WhatTheExportFetchedIsReleasedWhenItReturns) {
    MgrRun run(4);
    run.add(21, 10, 1, "m1");
    run.edge(21, 10, 2, 30, "tgt");
    int deletions = 0;
    TRepositoryBase* rep = &run.repository;
    run.repository.make[{21, 10}] = [rep, &deletions] {
        auto* mapping = mgrMake<TLoaderMapping>(rep, 10, "m1");
        mapping->m_deletions = &deletions;
        return mapping;
    };
    run.repository.make[{2, 30}] = [rep, &deletions] {
        auto* target = mgrMake<TRepTarget>(rep, 30, "tgt");
        target->m_deletions = &deletions;
        return target;
    };
    EXPECT_EQ(0, run.manager->performExport());
    const std::vector<std::string> expected = {"tgt", "m1"};
    EXPECT_EQ(expected, run.written());
    EXPECT_EQ(deletions, 2);
}

// ---- what a failing export leaves ----

// Exports n sources to file (the manager reports to no feedback), in mode 1 or, with a temporary
// folder, in mode 2: the result, and the repository's error in error.
int mgrExportSources(const std::string& file, unsigned n, std::string& error,
                     const std::string& tempDirectory = std::string()) {
    MgrRun run(4);
    run.manager->setExportFeedback(nullptr);
    if (run.manager->initialize(tempDirectory.empty() ? 1 : 2, QvUString(file.c_str()),
                                QvUString(tempDirectory.c_str()), nullptr) != 0) {
        error = run.repository.getError().toUtf8();
        return -2;
    }
    TRepositoryBase* rep = &run.repository;
    for (unsigned id = 100; id < 100 + n; ++id) {
        const std::string name = "source_number_" + std::to_string(id);
        run.add(1, id, 1, name.c_str());
        run.repository.make[{1, id}] = [rep, id, name] { return mgrMake<TRepSource>(rep, id, name); };
    }
    const int result = run.manager->performExport();
    error = run.repository.getError().toUtf8();
    return result;
}

// While it lives, no file of this process grows past limit bytes: a write past it fails with
// EFBIG instead of raising SIGXFSZ.
struct MgrFileSizeLimit {
    rlimit before{};
    void (*handler)(int) = SIG_DFL;
    explicit MgrFileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &before);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit now = before;
        now.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~MgrFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
    }
    MgrFileSizeLimit(const MgrFileSizeLimit&) = delete;
    MgrFileSizeLimit& operator=(const MgrFileSizeLimit&) = delete;
};

// The output fails at each stage of the document (its first lines, the first object, the middle,
// the closing tags, the last bytes of the final flush): the export fails with the file and the
// system's reason, and the file of that name, reached directly or through a link, is as it was.
TEST(ExportManager, AnOutputThatFailsAtAnyStageFailsTheExportAndKeepsTheEarlierFile) {
    MgrTempDir dir;
    const std::string whole = dir.path + "/whole.xml";
    std::string error;
    ASSERT_EQ(0, mgrExportSources(whole, 300, error)) << error;
    const std::string doc = mgrRead(whole);
    ASSERT_GT(doc.size(), 10000u);  // more than the stream buffers at once
    const size_t firstObject = doc.find("source_number_100");
    const size_t closing = doc.rfind("</FOLDER>");
    ASSERT_NE(std::string::npos, firstObject);
    ASSERT_NE(std::string::npos, closing);
    struct Stage {
        const char* name;
        size_t limit;
    };
    const std::vector<Stage> stages = {{"first lines", doc.find("<QUARVELIN") + 4},
                                       {"first object", firstObject + 4},
                                       {"middle", doc.size() / 2},
                                       {"closing tags", closing + 5},
                                       {"last byte", doc.size() - 1}};
    const std::string earlier = "an earlier document\n";
    const std::string file = dir.path + "/out.xml";
    const std::string link = dir.path + "/link.xml";
    ASSERT_EQ(0, ::symlink("out.xml", link.c_str()));
    for (const std::string& target : {file, link}) {
        for (const Stage& stage : stages) {
            SCOPED_TRACE(target + " at " + stage.name);
            mgrWrite(file, earlier);
            int result = 0;
            {
                MgrFileSizeLimit limit(stage.limit);
                result = mgrExportSources(target, 300, error);
            }
            EXPECT_EQ(-1, result);
            EXPECT_EQ(0u, error.find("62092 " + target + "|")) << error;
            EXPECT_NE(std::string::npos, error.find(std::strerror(EFBIG))) << error;
            EXPECT_EQ(earlier, mgrRead(file));
            EXPECT_EQ((std::vector<std::string>{"link.xml", "out.xml", "whole.xml"}), dir.files());
        }
    }
    // Whole, the document replaces the file the link names, and the link stays a link.
    ASSERT_EQ(0, mgrExportSources(link, 300, error)) << error;
    EXPECT_EQ(doc, mgrRead(file));
    struct stat st {};
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A device that fails every write, reached through a link in the test's folder: the export
// fails with the reason, and neither the link nor the device is removed.
TEST(ExportManager, AnExportToAFullDeviceFailsAndRemovesNeitherTheLinkNorTheDevice) {
    struct stat device {};
    if (::stat("/dev/full", &device) != 0 || !S_ISCHR(device.st_mode)) GTEST_SKIP() << "no /dev/full";
    MgrTempDir dir;
    const std::string link = dir.path + "/full.xml";
    ASSERT_EQ(0, ::symlink("/dev/full", link.c_str()));
    std::string error;
    EXPECT_EQ(-1, mgrExportSources(link, 3, error));
    EXPECT_EQ(0u, error.find("62092 " + link + "|")) << error;
    EXPECT_NE(std::string::npos, error.find(std::strerror(ENOSPC))) << error;
    struct stat st {};
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, ::stat("/dev/full", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ((std::vector<std::string>{"full.xml"}), dir.files());
}

// A file that cannot be opened (its folder does not exist) fails initialize with the file and
// the system's reason in the repository's error, for a host without a feedback too.
TEST(ExportManager, AnOutputInAMissingFolderIsRefusedWithItsReason) {
    MgrTempDir dir;
    const std::string file = dir.path + "/missing/out.xml";
    std::string error;
    EXPECT_EQ(-2, mgrExportSources(file, 1, error));
    EXPECT_EQ("62092 " + file + "|it cannot be opened: " + std::strerror(ENOENT), error);
    EXPECT_EQ(std::vector<std::string>{}, dir.files());
}

// A file name as long as the file system takes leaves no room for the staging name's numbers:
// the document is staged under a shorter name in the same folder and still replaces the file.
TEST(ExportManager, AFileNameNearTheSystemsLimitIsWrittenAndReplaced) {
    MgrTempDir dir;
    const std::string file = dir.path + "/" + std::string(236, 'n') + ".xml";
    mgrWrite(file, "an earlier document\n");
    std::string error;
    ASSERT_EQ(0, mgrExportSources(file, 3, error)) << error;
    const std::string doc = mgrRead(file);
    EXPECT_NE(std::string::npos, doc.find("source_number_102")) << doc;
    EXPECT_EQ(std::vector<std::string>{std::string(236, 'n') + ".xml"}, dir.files());
}

// Mode 2 stages in the temporary folder: one that does not exist, or is a file, is refused by
// initialize with the folder and the system's reason, and no file is made.
TEST(ExportManager, ATemporaryFolderThatCannotHoldFilesIsRefusedByInitialize) {
    MgrTempDir dir;
    const std::string plainFile = dir.path + "/plain";
    mgrWrite(plainFile, "x");
    struct Case {
        std::string folder;
        int error;
    };
    for (const Case& c : {Case{dir.path + "/missing", ENOENT}, Case{plainFile, ENOTDIR}}) {
        SCOPED_TRACE(c.folder);
        const std::string file = dir.path + "/out.xml";
        std::string error;
        EXPECT_EQ(-2, mgrExportSources(file, 2, error, c.folder));
        EXPECT_EQ("62095 " + c.folder + "|" + std::strerror(c.error), error);
        EXPECT_EQ(std::vector<std::string>{"plain"}, dir.files());
    }
}

// In mode 2 a staging file that cannot take what is written fails the export with the staging
// file and the system's reason, and the staging folder is left empty.
TEST(ExportManager, AStagingFileThatFailsIsNamedWithTheSystemsReason) {
    MgrTempDir dir;
    const std::string staging = dir.path + "/staging";
    ASSERT_EQ(0, ::mkdir(staging.c_str(), 0700));
    const std::string whole = dir.path + "/whole.xml";
    std::string error;
    ASSERT_EQ(0, mgrExportSources(whole, 300, error, staging)) << error;
    const size_t size = mgrRead(whole).size();
    ASSERT_GT(size, 10000u);
    const std::string file = dir.path + "/out.xml";
    int result = 0;
    {
        // The document's first lines fit; the staging file of the sources, nearly the whole
        // document, does not.
        MgrFileSizeLimit limit(size / 2);
        result = mgrExportSources(file, 300, error, staging);
    }
    EXPECT_EQ(-1, result);
    EXPECT_EQ(0u, error.find("62096 " + staging + "/")) << error;
    EXPECT_NE(std::string::npos, error.find(std::strerror(EFBIG))) << error;
    EXPECT_EQ(std::vector<std::string>{}, MgrTempDir::filesIn(staging));
    EXPECT_EQ((std::vector<std::string>{"staging", "whole.xml"}), dir.files());
}

// Message 220 unanswered, or answered with a kind that has no order: no object would be
// written; the export fails naming the answer, and leaves no file.
TEST(ExportManager, WithoutAClientKindTheExportFailsNamingTheAnswer) {
    for (const int kind : {-1, 0, 5}) {
        SCOPED_TRACE(kind);
        MgrTempDir dir;
        const std::string file = dir.path + "/out.xml";
        MgrRun run(kind);
        ASSERT_EQ(0, run.manager->initialize(1, QvUString(file.c_str()), QvUString(), nullptr));
        TRepositoryBase* rep = &run.repository;
        for (unsigned id = 20; id < 32; ++id) {
            const std::string name = "s" + std::to_string(id);
            run.add(1, id, 1, name.c_str());
            run.repository.make[{1, id}] = [rep, id, name] { return mgrMake<TRepSource>(rep, id, name); };
        }
        EXPECT_EQ(-1, run.manager->performExport());
        const std::string error = run.repository.getError().toUtf8();
        EXPECT_EQ("62093 " + std::to_string(kind < 0 ? 0 : kind), error);
        EXPECT_TRUE(run.feedback.has(10, error));
        EXPECT_EQ(std::vector<std::string>{}, dir.files());
    }
}

// A folder that holds nothing, or no object added at all: no document, and the export says so
// rather than leave a file that imports as nothing.
TEST(ExportManager, NothingToExportFailsAndLeavesNoFile) {
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder);
        MgrTempDir dir;
        const std::string file = dir.path + "/out.xml";
        MgrRun run(6);
        ASSERT_EQ(0, run.manager->initialize(1, QvUString(file.c_str()), QvUString(), nullptr));
        if (folder) run.add(29, kMgrFolder, 1, "Empty");
        EXPECT_EQ(-1, run.manager->performExport());
        const std::string error = run.repository.getError().toUtf8();
        EXPECT_EQ("62092 " + file + "|there is nothing to export", error);
        EXPECT_TRUE(run.feedback.has(10, error));
        EXPECT_EQ(std::vector<std::string>{}, dir.files());
    }
}

// One manager used again: each run (initialize, addToExport, performExport) writes the whole
// document again, to a file in both modes and to the caller's stream, also after a run that
// failed; a run without its own initialize has no output and says so.
TEST(ExportManager, AManagerUsedAgainWritesTheWholeDocumentEachTime) {
    for (const unsigned mode : {1u, 2u}) {
        for (const bool toFile : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (toFile ? ", file" : ", stream"));
            MgrTempDir dir;
            const std::string staging = dir.path + "/staging";
            ASSERT_EQ(0, ::mkdir(staging.c_str(), 0700));
            const std::string file = dir.path + "/out.xml";
            MgrRun run(4);
            TRepositoryBase* rep = &run.repository;
            int widgetFails = 0;
            run.repository.make[{21, 10}] = [rep] { return mgrMake<TLoaderMapping>(rep, 10, "m1"); };
            run.repository.make[{1, 20}] = [rep] { return mgrMake<TRepSource>(rep, 20, "src"); };
            run.repository.make[{2, 30}] = [rep] { return mgrMake<TRepTarget>(rep, 30, "tgt"); };
            run.repository.make[{23, 40}] = [rep, &widgetFails] {
                auto* w = mgrMake<TRepWidget>(rep, 40, "w");
                w->m_objectType = 23;
                w->fails = widgetFails;
                return w;
            };
            run.edge(21, 10, 1, 20, "src");
            run.edge(21, 10, 2, 30, "tgt");
            run.edge(21, 10, 23, 40, "w");
            auto once = [&](int expected) {
                zostrstream stream;
                const QvUString name(toFile ? file.c_str() : "");
                EXPECT_EQ(0, run.manager->initialize(mode, name, QvUString(staging.c_str()),
                                                     toFile ? nullptr : &stream));
                run.add(21, 10, 1, "m1");
                EXPECT_EQ(expected, run.manager->performExport()) << run.repository.getError().toUtf8();
                EXPECT_EQ(std::vector<std::string>{}, MgrTempDir::filesIn(staging));
                return toFile ? mgrRead(file) : stream.str().toUtf8();
            };
            const std::string first = once(0);
            EXPECT_NE(std::string::npos, first.find("LABEL =\"m1\"")) << first;
            EXPECT_NE(std::string::npos, first.find("LABEL =\"src\"")) << first;
            EXPECT_EQ(first, once(0));
            widgetFails = 1;
            once(-1);
            widgetFails = 0;
            EXPECT_EQ(first, once(0));
            // Without its own initialize a run has no output: nothing is written, and it says so.
            run.add(21, 10, 1, "m1");
            EXPECT_EQ(-1, run.manager->performExport());
            EXPECT_NE(std::string::npos, run.repository.getError().toUtf8().find("no output is open"))
                << run.repository.getError().toUtf8();
            if (toFile) {
                EXPECT_EQ(first, mgrRead(file));
            }
        }
    }
}

// A code page the locale manager cannot name would write an empty encoding: initialize refuses
// it before any file is made.
TEST(ExportManager, ACodePageWithoutANameIsRefusedByInitialize) {
    MgrTempDir dir;
    const std::string file = dir.path + "/out.xml";
    MgrRun run(4);
    run.repository.setCodePage(65000);
    EXPECT_EQ(-1, run.manager->initialize(1, QvUString(file.c_str()), QvUString(), nullptr));
    const std::string error = run.repository.getError().toUtf8();
    EXPECT_EQ("62094 65000", error);
    EXPECT_TRUE(run.feedback.has(10, error));
    EXPECT_EQ(std::vector<std::string>{}, dir.files());
}

}  // namespace
