#pragma once
// The XML import manager, its parser and the glue to the copy operations of its folders.
//
// The parser is one SAX model per thread. The import's own state (its object stack, the parked
// data of its objects) is process-wide, so one import runs per process at a time: a second one
// is refused while another is running.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class zostream;
class TRepositoryBase;
class TXMLSAXHandler;
class TRepXMLErrorHandler;

// The parser of an import: hands the calling thread's SAX model the import's handler, an error
// handler writing to the import's message stream, and the file to read. Its calls are made on
// the thread that set the parser up.
class TImportParser {
  public:
    TImportParser() = default;
    // A copy writes to the same stream but has no handler of its own registered.
    TImportParser(const TImportParser& other) : m_domMode(other.m_domMode), m_stream(other.m_stream) {}
    TImportParser& operator=(const TImportParser& other);
    virtual ~TImportParser();

    // Borrowed; may be null.
    void setMessageStream(zostream* stream) { m_stream = stream; }
    zostream* getMessageStream() const { return m_stream; }

    // Registers the handler (borrowed) with the thread's model and installs an error handler
    // writing to the message stream. 0, or -1 when the parser is not set up, the handler is null
    // or already registered.
    [[nodiscard]] int addHandler(TXMLSAXHandler* handler);
    // 0 when the file was read to its end without error; -1 otherwise (also when the parser is
    // not set up).
    [[nodiscard]] int parse(const QvUString& fileName);
    // Unregisters the handler and deletes the error handler. 0, or -1 when it was not registered.
    [[nodiscard]] int removeHandler(TXMLSAXHandler* handler);

    // The import's forms of the three above. In DOM mode nothing is registered or read and a
    // parse gives 0. parseStream reads the stream from its start, whatever was read before; like
    // parseFile it writes no message of its own when the parse fails (the manager's import does).
    [[nodiscard]] int setSAXHandler(TXMLSAXHandler* handler);
    [[nodiscard]] int removeSAXHandler(TXMLSAXHandler* handler);
    [[nodiscard]] int parseFile(const QvUString& fileName);
    [[nodiscard]] int parseStream(std::istream& stream);
    // The error handler installed with the current handler (kept by the parser), or null.
    TRepXMLErrorHandler* getErrorHandler() const { return m_errorHandler; }
    TXMLSAXHandler* getSAXHandler() const { return m_handler; }
    // Switched on once, never off.
    void setDOMParse() { m_domMode = 1; }
    int isDOMParse() const { return m_domMode; }

  private:
    int m_domMode = 0;
    TXMLSAXHandler* m_handler = nullptr;            // borrowed
    zostream* m_stream = nullptr;                   // borrowed
    TRepXMLErrorHandler* m_errorHandler = nullptr;  // owned while a handler is registered
};

class TCacheManager;
class TCopyObjects;
class TImportFeedBack;
class TImportHandler;
class TImportObjectManager;
class TImportObjects;
class TImportRepositCache;
class TImportFolderCache;
class TLookupFeedback;
class TLookupFolder;
class TLookupObject;
class TRepLabel;
class TRepositObject;
class TXmlImpStoreDataMap;

// Drives the import of an export document into the target repository: the lookup pass that lists
// the document's objects by folder, the selection and conflict decisions, then six passes over the
// document that build the objects kind by kind, copy them into their target folders and save them.
// One import runs per process at a time; a nested import (importObjects) runs inside it.
class TImportManager {
  public:
    // Element counters the lookup pass keeps, for sizing the copies' id maps.
    static constexpr size_t kNodeCounters = 56;
    // Object counters per lookup folder, one per pass index.
    static constexpr size_t kPassCounters = 16;
    // The kinds each import pass builds, in pass order.
    static constexpr size_t kPasses = 6;
    static const unsigned s_passMasks[kPasses];

    // Message types of import.
    enum eImportMsgType { eError = 1, eWarning = 2, eInfo = 256 };
    // Import options.
    enum : unsigned {
        eNoCRCCheck = 0x1,
        eResolveThroughHandler = 0x2,
        eNoReferencedTables = 0x4,
        eNoFinishObjects = 0x100,
        eCheckIn = 0x400,
        eSaveEachBatch = 0x1000,
        eExpandMappingsInMemory = 0x2000,
        eStreamingCopy = 0x4000,
        eCopyOption1000000 = 0x8000,
        eSharedAcrossRepositories = 0x10000,
        ePrefixLogLines = 0x20000,
        eCopyOption4000 = 0x40000,
        eCopyOption8000000 = 0x80000,
    };
    // Error bits.
    enum : unsigned {
        ePassFailed = 0x400,
        eSaveFailed = 0x800,
        eEndCopyFailed = 0x1000,
        eUserCancelled = 0x2000,
        eLookupFailed = 0x8000,
        eLabelWarnings = 0x20000,
        // The import ran to its end but did not bring in every selected object.
        eObjectsRefused = 0x40000,
    };
    // doImport's answer when the import ran to its end but refused some of its objects (error bit
    // eObjectsRefused): neither a success nor a failure. getRefusedObjects lists them, those the
    // lookup pass refused for their checksums among them.
    static constexpr int kSomeNotImported = 1;
    // An object the import did not bring in, with the message that said why.
    struct TRefusedObject {
        QvUString name;
        QvUString kind;
        QvUString message;
    };

    TImportManager();
    TImportManager(const QvUString& importFileName, const QvUString& dtdPath);
    // The stream is borrowed; every pass reads it again from its start.
    TImportManager(std::istream* stream, const QvUString& dtdPath);
    // The manager owns its caches, folders and copy operations: it is never copied.
    TImportManager(const TImportManager&) = delete;
    TImportManager& operator=(const TImportManager&) = delete;
    virtual ~TImportManager();

    // Borrowed. The import cache, when there is one, follows until an import has run; a manager
    // that has imported into one repository refuses (with a message) to look up or import for
    // another.
    void setTargetReposit(TRepositoryBase* repository);
    TRepositoryBase* getTargetReposit() const { return m_targetRepository; }
    // Borrowed; may be null.
    void setMessageStream(zostream* stream) { m_stream = stream; }
    zostream* getMessageStream() const { return m_stream; }
    void setProgressHandler(TImportFeedBack* feedback) { m_feedback = feedback; }
    TImportFeedBack* getProgressHandler() const { return m_feedback; }

    // Import option bits: set adds bits, reset removes them.
    unsigned getImportOptions() const { return m_importOptions; }
    void setImportOptions(const unsigned& bits) { m_importOptions |= bits; }
    void resetImportOptions(const unsigned& bits) { m_importOptions &= ~bits; }
    // The run mode every folder's copy operation gets: unattended (4) until a host sets another.
    void setImportMode(unsigned mode) { m_importMode = mode; }
    unsigned getImportMode() const { return m_importMode; }
    // Error bits: set adds bits.
    void setError(unsigned bits) { m_error |= bits; }
    // The copy of a folder's objects into the repository failed (a host call it made was refused):
    // the log says so with the repository's reason, which its getError() keeps, and that the
    // import failed.
    void reportCopyFailure(const QvUString& folderName);
    unsigned getError() const { return m_error; }
    // The repository-level import cache; the manager takes the one given (deleting its own).
    TImportRepositCache* getImportCacheMgr() const { return m_importCache.get(); }
    void setImportCacheMgr(TImportRepositCache* cache);
    // The target folder's ordinary cache when the host has one open (borrowed).
    TCacheManager* getTargetCacheMgr() const { return m_targetCacheMgr; }
    void setTargetCacheMgr(TCacheManager* cache) { m_targetCacheMgr = cache; }
    // Borrowed; may be null.
    void setValidDBTypeList(const RWTValOrderedVector<unsigned>* types) { m_validDbTypes = types; }
    const QvUString& getImportFilename() const { return m_importFileName; }
    void setImportFilename(const QvUString& name) { m_importFileName = name; }
    void setDTDFilename(const QvUString& name) { m_dtdPath = name; }
    RWTPtrOrderedVector<TLookupFolder>* getLkupFldrList() const { return m_lookupFolders.get(); }
    unsigned getThresholdPercent() const { return m_thresholdPercent; }
    const QvUString& getCheckInComments() const { return m_checkInComments; }
    TRepLabel* getLabel() const { return m_label; }
    TImportObjectManager* getObjectManager() const { return m_objectManager.get(); }
    // From now on passes read nothing and the import's steps fail with a message.
    void setDOMParse() { m_parser.setDOMParse(); }
    // Counts one element of the file in the counter its kind selects; other kinds count nowhere.
    void incrementNodeCount(unsigned elementId);
    unsigned getNodeCount(size_t index) const { return index < kNodeCounters ? m_nodeCounts[index] : 0; }

    const QvUString& getImportFileName() const { return m_importFileName; }
    const QvUString& getDTDPath() const { return m_dtdPath; }
    TImportParser& getParser() { return m_parser; }
    // The stream the passes read, when the manager reads one (borrowed), else null.
    std::istream* getInputStream() const { return m_inputStream; }

    // Bounds on one import, refused by the lookup pass before anything is built: the most
    // top-level objects the document may hold, its most elements, its largest size in bytes, and
    // the most heap the import may take at its height, as estimated from the elements and
    // top-level objects met so far. Every element costs about the same (a field or a port about
    // what a small object's own element does), and every top-level object adds its entries, copy
    // and cache records on top: so neither count alone bounds the memory of both a folder of many
    // small objects and one of a few large ones, and the heap bound weighs both. The byte bound
    // holds long texts, and is counted as the document is read where a stream cannot tell its
    // size. The defaults keep a whole import within the memory budget the host guide states; a
    // host that imports larger folders sets its own.
    static constexpr unsigned long long kDefaultMaxImportObjects = 1000000;
    static constexpr unsigned long long kDefaultMaxImportElements = 400000;
    static constexpr unsigned long long kDefaultMaxImportBytes = 256ULL << 20;
    static constexpr unsigned long long kDefaultMaxImportHeap = 2000ULL << 20;
    // The estimate's weights: the heap at the import's height for each element and, above that,
    // for each top-level object, as measured (bench/importmem_bench.cpp) with some room.
    static constexpr unsigned long long kImportHeapPerElement = 2000;
    static constexpr unsigned long long kImportHeapPerObject = 20000;
    static constexpr unsigned long long estimateImportHeap(unsigned long long elements,
                                                           unsigned long long objects) {
        return elements * kImportHeapPerElement + objects * kImportHeapPerObject;
    }
    void setImportLimits(unsigned long long objects, unsigned long long bytes) {
        m_maxImportObjects = objects;
        m_maxImportBytes = bytes;
    }
    void setMaxImportElements(unsigned long long elements) { m_maxImportElements = elements; }
    void setMaxImportHeap(unsigned long long bytes) { m_maxImportHeap = bytes; }
    unsigned long long getMaxImportObjects() const { return m_maxImportObjects; }
    unsigned long long getMaxImportElements() const { return m_maxImportElements; }
    unsigned long long getMaxImportBytes() const { return m_maxImportBytes; }
    unsigned long long getMaxImportHeap() const { return m_maxImportHeap; }
    // The bytes the running pass has read of a document read from a stream.
    unsigned long long getBytesRead() const { return m_bytesRead; }

    // Sets up the calling thread's parser to resolve document types from the file at dtdPath (a
    // directory stands for its "trelmoss.dtd"). A call with the path already set up returns 0 at
    // once; another path replaces the entity handler, so an import never reads a document type
    // from a file other than its own. -1 (nothing changed) when the path is empty or the file
    // cannot be read.
    [[nodiscard]] static int initParser(const QvUString& dtdPath);

    // ---- the import ----
    // The lookup pass: 0, or -1. filter selects kinds (all bits: everything); on success the
    // selection (may be null) gets the folders.
    [[nodiscard]] virtual int doLookup(unsigned filter, const QvUString& codePageName,
                                       TImportObjects* selection, TLookupFeedback* feedback);
    // Preparation, conflicts and the passes with the selection (may be null): 0, or -1.
    [[nodiscard]] virtual int doImport(TImportObjects* selection);
    [[nodiscard]] int prepareToImport(TImportObjects* selection);
    [[nodiscard]] int resolveConflicts();
    [[nodiscard]] int performImport(TImportObjects* selection);
    // Releases the write locks of every folder's copy operation; 0.
    int handleAbortImport();
    // 0 when the folder's copy operation may copy after comparing, else 1 (also for no folder).
    int doesConflictExistInFolder(const QvUString& repository, const QvUString& folder);
    [[nodiscard]] int resolveConflictsByFolder(const QvUString& repository, const QvUString& folder,
                                               int interactive);
    // Give folders their copy operation and import folder cache. The list's folders stay the
    // caller's; a single folder joins this manager's list (which then owns it unless taken out).
    [[nodiscard]] int registerForImport(RWTPtrOrderedVector<TLookupFolder>* folders);
    [[nodiscard]] int registerForImport(TLookupFolder* folder, TCopyObjects* copy);
    // The import cache of a nested import, or null; create makes one (kept by this manager).
    virtual TImportRepositCache* getIntermediateCache() { return m_intermediateCache.get(); }
    virtual TImportRepositCache* createIntermediateCache();
    void destroyIntermediateCache();
    // Builds the folders' entries (the caller's) into cache (the caller's) with a nested manager
    // over the same document: no copying, no saving, no forward-reference repair. 0, or -1.
    [[nodiscard]] virtual int importObjects(RWTPtrOrderedVector<TLookupFolder>& folders,
                                            TImportRepositCache* cache, int flag);
    // The lookup folder whose destination names equal these ignoring case, or with that folder
    // id; null when none.
    TLookupFolder* getLkupFolder(const QvUString& repository, const QvUString& folder) const;
    virtual TLookupFolder* getLkupFolder(unsigned folderId);
    // The folder's import folder cache, made (with targetCache, may be null) when create is set.
    TImportFolderCache* getFolderCache(TLookupFolder* folder, TCacheManager* targetCache, int create);
    void writeUnlockObjects();
    // Tells the host (or the stream) that the entry's object is being imported.
    void announceImport(TLookupObject* entry);
    [[nodiscard]] static int addToCache(RWTPtrOrderedVector<TLookupObject>& entries, TImportManager* manager);
    // The maps in which this import's contexts park data between elements and passes: the
    // general one is emptied after every top-level object, the field one lives as long as the
    // import. A nested manager works on its caller's; no other manager ever touches them.
    TXmlImpStoreDataMap& generalStoreData();
    TXmlImpStoreDataMap& fieldStoreData();
    // Records that the entry's object was not imported, with the message that said why followed
    // by the first error noted for the entry; an entry is listed once, with its first message.
    void refuseObject(const TLookupObject* entry, const QvUString& message);
    // An error reported while the entry's object was read: the first one names the cause when
    // the object is refused.
    void noteObjectError(const TLookupObject* entry, const QvUString& text);
    // The same for an object that was refused before any entry stood for it.
    void refuseObject(const QvUString& name, const QvUString& kind, const QvUString& message);
    // The objects this manager's import did not bring in, in the order they were refused.
    const std::vector<TRefusedObject>& getRefusedObjects() const { return m_refused; }

  protected:
    // A new copy operation for a folder; the folder takes it.
    virtual TCopyObjects* createCopyObjects();
    void updateTotalCountForProgress();

    TImportParser m_parser;

  private:
    void reset();
    [[nodiscard]] int importFromFile(TImportObjectManager* objectManager, int nested, int flag);
    [[nodiscard]] int parseDocument();
    // Says once a run that a pass failed, whether this import's pass or a nested one it ran.
    void reportPassFailure();
    TImportRepositCache* createImportCache(TRepositoryBase* repository);
    // Before the lookup of a later run: import folder caches without what the earlier run built.
    void renewImportCache();
    void deleteLookupFolders();

    std::unique_ptr<TImportRepositCache> m_intermediateCache;
    TCacheManager* m_targetCacheMgr = nullptr;  // borrowed
    std::unique_ptr<TImportRepositCache> m_importCache;
    TRepositoryBase* m_targetRepository = nullptr;                  // borrowed
    TRepositoryBase* m_ranInto = nullptr;  // borrowed, compared only: the repository a run went into
    std::unique_ptr<RWTPtrOrderedVector<TLookupFolder>> m_lookupFolders;  // owned with its folders
    QvUString m_importFileName;
    QvUString m_dtdPath;
    std::istream* m_inputStream = nullptr;  // borrowed
    // What the passes read of an input stream that cannot be put back to its start.
    class ReplayBuf;
    std::unique_ptr<ReplayBuf> m_replay;
    std::unique_ptr<std::istream> m_replayStream;  // over m_replay, for a nested import
    zostream* m_stream = nullptr;                  // borrowed
    TImportFeedBack* m_feedback = nullptr;         // borrowed
    unsigned m_importOptions = 0;
    unsigned m_error = 0;
    unsigned m_importMode = 4;                                      // unattended; see reset()
    const RWTValOrderedVector<unsigned>* m_validDbTypes = nullptr;  // borrowed
    std::unique_ptr<TImportObjectManager> m_objectManager;
    unsigned m_nodeCounts[kNodeCounters] = {};
    unsigned m_thresholdPercent = 90;
    QvUString m_checkInComments;
    std::unique_ptr<RWTPtrOrderedVector<TLookupFolder>> m_removedFolders;  // owned with its folders
    TRepLabel* m_label = nullptr;                                         // borrowed
    struct StoreData;
    std::unique_ptr<StoreData> m_ownStoreData;  // made on first use
    StoreData* m_callersStoreData = nullptr;    // borrowed: a nested manager's caller's
    std::vector<TRefusedObject> m_refused;
    std::vector<const TLookupObject*> m_refusedBy;              // m_refused's entries (or null), borrowed
    std::unordered_set<const TLookupObject*> m_refusedEntries;  // borrowed, compared only
    // The first error noted for each entry not refused yet (borrowed keys, compared only).
    std::unordered_map<const TLookupObject*, QvUString> m_firstErrors;
    unsigned long long m_maxImportObjects = kDefaultMaxImportObjects;
    unsigned long long m_maxImportElements = kDefaultMaxImportElements;
    unsigned long long m_maxImportBytes = kDefaultMaxImportBytes;
    unsigned long long m_maxImportHeap = kDefaultMaxImportHeap;
    unsigned long long m_bytesRead = 0;
    bool m_passFailureReported = false;
};

// The glue between the import and each folder's copy operation: configures the copy, hands it the
// built objects (one by one or a folder's batch), saves the folder and finishes the copies.
class TImportObjectManager {
  public:
    // manager is borrowed: it owns this object.
    explicit TImportObjectManager(TImportManager* manager) : m_importManager(manager) {}
    TImportObjectManager(const TImportObjectManager&) = delete;
    TImportObjectManager& operator=(const TImportObjectManager&) = delete;
    virtual ~TImportObjectManager() = default;

    // Gives the folder its copy operation (copy, or a new one when null; the folder takes it),
    // deep copy and caches (targetCache may be null). Nothing for a folder without entries or one
    // that has its copy already.
    void registerFolder(TLookupFolder* folder, TCopyObjects* copy, TCacheManager* targetCache);
    // One folder's batch (entries borrowed); with endCopy the copy of the batch is ended. 0 or -1.
    [[nodiscard]] int copyFolderObjects(RWTPtrOrderedVector<TLookupObject>& entries, int endCopy);
    [[nodiscard]] int copyObject(TLookupObject* entry, int endCopy);
    [[nodiscard]] int saveFolder(TImportFolderCache* folderCache);
    void finishImport();
    TImportManager* getImportManager() const { return m_importManager; }

  private:
    void prepareNodeForCopy(TLookupObject* entry);

    TImportManager* m_importManager;  // borrowed
};

class TCopyGraphNode;
class TCopyObjects;

// Keeping lookup entries and their copy-graph nodes in step. An entry's node is the one its
// folder's copy operation's graph finds for it.
void registerInCopyGraph(TLookupObject* entry, TCopyObjects* copy);
int hasCopyNode(TLookupObject* entry);
TCopyGraphNode* getCopyNode(TLookupObject* entry);
int isNodeCopied(TLookupObject* entry);
int isNodeReused(TLookupObject* entry);
int isNodeSkipped(TLookupObject* entry);
int isNodeReplaced(TLookupObject* entry);
// The node's object copy and option (0 without a node).
TRepositObject* getNodeObjectCopy(TLookupObject* entry);
unsigned getNodeCopyOption(TLookupObject* entry);
// Adds node and what it brings along (not reusable children) to list, once each.
void collectNodesToCopy(TCopyGraphNode* node, RWTValOrderedVector<TCopyGraphNode*>& list);
void markNodeReused(TLookupObject* entry);
void forgetCopiedIds(TLookupObject* entry);
void setNodeCopyOption(TLookupObject* entry, unsigned option);
// Releases the target object's write-intent lock that the entry's node holds.
void releaseWriteIntent(TLookupObject* entry);

class TLookupObject;
class TRepositObject;

// Keeps a lookup entry's copy-graph node in step with its object when the import folder cache
// releases the object and reads it back. Both report an entry without object, folder, copy
// operation or graph.
// The object read back is the saved copy: the entry's node takes it as its copy and the graph
// finds the node under it.
void addLookupToCopyGraph(TLookupObject* entry);
// The graph forgets the entry's object and the objects of its non-reusable children before they
// are freed; objects receives the children's objects that the folder cache lists as non-reusable.
void removeLookupFromCopyGraph(TLookupObject* entry, RWTPtrOrderedVector<TRepositObject>& objects);
