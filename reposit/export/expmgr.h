#pragma once
// The export run's manager: from the objects a client names to the finished XML document. It
// builds the dependency graph, asks the dispatcher for batches in dependency order, fetches each
// batch through the export caches and hands it to the document writer; objects reached in a
// global or local repository follow in the same document. It also holds the developer's trace.

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/primitives/tdepobj.h"

struct TRuntimeClass;
class zostream;

// The values of one trace step, read back in the order they were added: numbers from the
// unsigned list, texts from the string list, flags and pointers-as-tests from the int list.
struct ExportTraceParameters_t {
    ExportTraceParameters_t();

    void addUInts(std::initializer_list<uint32_t> values);
    void addStrings(std::initializer_list<QvUString> values);
    void addInts(std::initializer_list<int> values);
    // Each answers the value at its list's read position and moves on; past the end it reports
    // and answers 0 or an empty text.
    uint32_t nextUInt();
    QvUString nextString();
    int nextInt();

  private:
    std::vector<uint32_t> m_uints;
    std::vector<QvUString> m_strings;
    std::vector<int> m_ints;
    size_t m_uintPos = 0;
    size_t m_stringPos = 0;
    size_t m_intPos = 0;
};

class TRepositoryBase;
class TRepositCacheManager;
class TRepositObject;
class TRepVersionProps;
class TExportConfig;
class TExportFeedBack;
class TDependency;
class TDependencyMessage;
class TExportDep;
class TDepGraph;
class TExportNode;
class TDependencyBuilder;
class TExpCacheManager;
class TExportDispatcher;
class TExpXMLGenerator;
class TExportOutputFile;

// The batch one round of an export writes: its nodes in twelve object-kind groups (0 sources,
// 1 targets, 2 transformations, 3 mapplets, 4 mappings, 5 shortcuts, 6 session configurations,
// 7 schedulers, 8 tasks, 9 sessions, 10 worklets, 11 workflows), each node once. The nodes are
// the graph's.
class ExportObjects_t {
  public:
    static constexpr unsigned kGroups = 12;

    ExportObjects_t();
    ExportObjects_t(const ExportObjects_t&) = delete;
    ExportObjects_t& operator=(const ExportObjects_t&) = delete;
    ~ExportObjects_t() = default;

    // A skipped node, or one of a kind no group holds, is not placed.
    void addObject(TExportNode* node);
    // The group at the read position, which then moves on.
    RWTValOrderedVector<TExportNode*>* getNextList();
    unsigned getCurrentIndex() const { return m_index; }
    size_t getNumberOfObjects() const;
    void reset();

    // The group a node of that record goes to, or -1.
    [[nodiscard]] static int groupOf(const TDependency* record);

  private:
    std::vector<RWTValOrderedVector<TExportNode*>> m_lists;
    // Membership of the groups, so that placing twice stays constant time.
    std::unordered_set<const TExportNode*> m_placed;
    unsigned m_index = 0;
};

class TExportManager {
  public:
    using MessageList = RWTPtrOrderedVector<TDependencyMessage>;

    // repository and config are required; all four are borrowed (feedback may be null).
    TExportManager(TRepositoryBase* repository, TExportConfig* config,
                   TRepositCacheManager* clientCacheManager, TExportFeedBack* feedback);
    // It owns its graph and parts: not copied.
    TExportManager(const TExportManager&) = delete;
    TExportManager& operator=(const TExportManager&) = delete;
    ~TExportManager();

    // One manager runs one export per performExport and may run again: after a performExport,
    // whatever it answered, the next initialize or addToExport starts a new run with an empty
    // list and a fresh graph, caches and writer, so that the next document is as whole as the
    // first. Each run needs its own initialize; a performExport without one answers -1 (no
    // output is open).
    //
    // mode 1 writes straight to the output, 2 stages per folder and kind in tempDirectory. With
    // a file name the manager writes a new file beside it, which replaces the named file only
    // when the document is whole (a device or pipe is written in place and never removed);
    // otherwise stream is the caller's. 0, or -1 (the reason in the repository's getError) when
    // the file cannot be opened or the repository's code page has no name.
    [[nodiscard]] int initialize(unsigned mode, const QvUString& fileName, const QvUString& tempDirectory,
                                 zostream* stream);
    void setControlFile(const QvUString& name) { m_controlFile = name; }
    const QvUString& getControlFile() const { return m_controlFile; }
    void setExportFeedback(TExportFeedBack* feedback) { m_feedback = feedback; }
    // The records are the caller's; the manager makes its own from them.
    void addToExport(RWTPtrOrderedVector<TRepVersionProps>& records);
    void addToExport(RWTValOrderedVector<TRepositObject*>& objects);
    // 0 for a complete document; 1 when it is written but a part could not be (a failed
    // dependency build, a global or local repository not exported, an object whose element
    // could not be built: the first such object is named in the repository's getError and each
    // in the feedback with code 10); -1 on failure or cancel,
    // with the reason in the repository's getError and no new file left under the name. Nothing
    // to write (no object, or none that writes an element) is a failure too.
    [[nodiscard]] int performExport();
    unsigned getNumberOfObjectsToExport() const;
    IDClientType getClientMode() const { return static_cast<IDClientType>(m_clientKind); }
    // The text CREATION_DATE takes (tests fix it; the default renders the current time).
    void setCreationClock(std::function<QvUString()> clock);

    // The switch and the stream are set before an export starts and read while it runs, from
    // whichever thread runs it. The stream is borrowed (null: nothing is written).
    static void setTraceOn(int on);
    static void setTraceStream(zostream* stream);
    // 0 for a null class; the switch for the export's dependency record class; 0 for any other
    // class, so that only the dependency analysis of an export writes.
    [[nodiscard]] static int isTraceOn(const TRuntimeClass* recordClass);
    // Writes one step record when a stream is set; the switch is the caller's to ask.
    static void traceProcess(const QvUString& className, uint32_t stepIndex, const QvUString& functionName,
                             const QvUString& status);

  private:
    // The parts an export works with; switched while another repository's objects are written.
    struct Parts {
        TRepositoryBase* repository;
        TDepGraph* graph;
        TDependencyBuilder* builder;
        TExpCacheManager* cacheManager;
    };

    void addToExport(TExportDep* record);
    // Once a run has ended: drops what it left (graph, caches, writer, unread records) for new
    // parts, so that nothing of it counts as written in the next one.
    void startNewRunIfDone();
    void makeRunParts();
    [[nodiscard]] int doExport();
    // The objects reached in the global repository, then those reached in each local one, each
    // into a REPOSITORY element of its own. A failure is a warning; the result is always 0.
    [[nodiscard]] int doGDRExport();
    [[nodiscard]] int doLDRExport();
    int needToExportGDRObjects() const;
    int needToExportLDRObjects() const;
    // Hands the four parts out into saved and aims the export at the global repository and its
    // graph: 0, or -1 when the repository has none.
    [[nodiscard]] int setForGDRExport(Parts& saved);
    // Hands the four parts out into saved before the local repositories are exported one by one.
    void backupForLDRExport(Parts& saved) const;
    // Aims the export at the local repository of global whose id is graph's (the last such entry),
    // and at graph: 0, or -1 when global has none.
    [[nodiscard]] int setForLDRExport(TRepositoryBase* global, TDepGraph* graph);
    // Aims the builder, caches, dispatcher and writer at repository and graph; builder and caches
    // are made anew for it.
    void aimAt(TRepositoryBase* repository, TDepGraph* graph);
    void restoreOriginalExport(const Parts& saved);
    [[nodiscard]] int exportObjectsIn(ExportObjects_t* batch);
    // Message 62090 for record: its type, name and folder, and what stopped it (what).
    QvUString notExported(const TDependency& record, const char16_t* what) const;
    // The object's element could not be built and the document goes on without it: the export
    // is partial, and the repository's error names the first object so left out.
    void leftOut(const TDependency& record);
    // A requested object could not be fetched: progress 7 and the failure for it. -1.
    [[nodiscard]] int fetchFailed(TDependency* record, uint32_t folder, const char16_t* what);
    void passOnMessages();
    void updateProgress(int code, TDependency* dependency);
    void report(int code, const QvUString& text);
    template <class... Args>
    void reportMessage(int code, int number, Args... args);
    int canContinue() const;
    QvUString typeName(uint32_t objectType) const;
    QvUString folderName(uint32_t folderId) const;
    void setClientMode();
    // The export's steps up to the end of the document: 0, 1, or -1.
    [[nodiscard]] int writeDocument();
    // The manager's failure path: the staging files and the unfinished output go, and the
    // repository's error says why when no step has said so. -1.
    [[nodiscard]] int failExport();
    // Keeps text as the repository's error and reports it with code 10.
    void setFailure(const QvUString& text);
    // Message 62092 for the output with the reason; what the reason says comes after.
    void outputFailed(const char16_t* step, int error);
    // Opens the own output for fileName: 0, or -1 after outputFailed.
    int openOutput(const QvUString& fileName);
    // The document is whole: the own output is flushed, closed and put under its name, a
    // caller's stream flushed. 0, or -1 after outputFailed.
    [[nodiscard]] int finishOutput();
    // Closes the own output and removes the new file it wrote; what the name held stays.
    void discardOutput();

    TRepositoryBase* m_repository;  // borrowed
    std::unique_ptr<TDepGraph> m_ownGraph;
    TDepGraph* m_graph;  // the graph exported now: the own graph or a subgraph of it
    std::unique_ptr<TDependencyBuilder> m_ownBuilder;
    TDependencyBuilder* m_builder;
    std::unique_ptr<TExpCacheManager> m_ownCacheManager;
    TExpCacheManager* m_cacheManager;
    // The builder and caches made for another repository while its objects are written.
    std::unique_ptr<TDependencyBuilder> m_otherBuilder;
    std::unique_ptr<TExpCacheManager> m_otherCacheManager;
    std::unique_ptr<TExportDispatcher> m_dispatcher;
    std::unique_ptr<TExpXMLGenerator> m_writer;
    TRepositCacheManager* m_clientCacheManager;         // borrowed, may be null
    std::function<QvUString()> m_clock;                 // the writer's, kept for the next run
    int m_runDone = 0;                                  // performExport ran since the parts were made
    TExportConfig* m_config;                            // borrowed
    TExportFeedBack* m_feedback;                        // borrowed
    MessageList m_messages{10};                         // owned with its messages
    RWTValOrderedVector<TExportDep*> m_exportList{64};  // the records go to the graph
    // The listed record of each object (folder, type, id, instance), so that a record added again
    // is found in constant time.
    struct ListedKey {
        uint32_t folder, type, id, instance;
        bool operator==(const ListedKey&) const = default;
    };
    struct ListedKeyHash {
        size_t operator()(const ListedKey& k) const;
    };
    std::unordered_map<ListedKey, TExportDep*, ListedKeyHash> m_listed;
    int m_clientKind = 0;
    unsigned m_outputMode = 0;
    QvUString m_outputFileName;
    QvUString m_tempDirectory;
    QvUString m_controlFile;
    zostream* m_stream = nullptr;  // m_ownStream, or the caller's
    std::unique_ptr<TExportOutputFile> m_ownStream;
    // The new file the own output writes, renamed to m_finalPath when the document is whole;
    // both empty when the named file is written in place.
    std::string m_stagedPath;
    std::string m_finalPath;
    // A part of the document could not be written; the result is then 1.
    int m_partial = 0;

    static std::atomic<int> s_traceOn;
    static std::atomic<zostream*> s_traceStream;
};
