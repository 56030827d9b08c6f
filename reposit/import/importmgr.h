#pragma once
// The XML import manager: the file to import, the document-type file it is checked against, the
// target repository and message stream, and the parser that reads the file. Only what plug-in
// definition imports need is here so far.
//
// The parser is one SAX model per thread: imports on different threads (each with its own
// repository) run at the same time; on one thread, one import parses at a time.

#include <cstddef>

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
    TImportParser(const TImportParser& other) : m_stream(other.m_stream) {}
    TImportParser& operator=(const TImportParser& other);
    virtual ~TImportParser();

    // Borrowed; may be null.
    void setMessageStream(zostream* stream) { m_stream = stream; }
    zostream* getMessageStream() const { return m_stream; }

    // Registers the handler (borrowed) with the thread's model and installs an error handler
    // writing to the message stream. 0, or -1 when the parser is not set up, the handler is null
    // or already registered.
    int addHandler(TXMLSAXHandler* handler);
    // 0 when the file was read to its end without error; -1 otherwise (also when the parser is
    // not set up).
    int parse(const QvUString& fileName);
    // Unregisters the handler and deletes the error handler. 0, or -1 when it was not registered.
    int removeHandler(TXMLSAXHandler* handler);

  private:
    zostream* m_stream = nullptr;                   // borrowed
    TRepXMLErrorHandler* m_errorHandler = nullptr;  // owned while a handler is registered
};

class TCacheManager;
class TImportObjects;
class TImportRepositCache;
class TLookupFeedback;
class TLookupFolder;

class TImportManager {
  public:
    // Element counters the first reading of the file keeps, for sizing the copies' id maps.
    static constexpr size_t kNodeCounters = 56;

    // Message types of import.
    enum eImportMsgType { eError = 1, eWarning = 2, eInfo = 256 };

    TImportManager(const QvUString& importFileName, const QvUString& dtdPath);
    TImportManager(const TImportManager&) = default;
    TImportManager& operator=(const TImportManager&) = default;
    virtual ~TImportManager();

    // Borrowed.
    void setTargetReposit(TRepositoryBase* repository) { m_targetRepository = repository; }
    TRepositoryBase* getTargetReposit() const { return m_targetRepository; }
    // Borrowed; may be null.
    void setMessageStream(zostream* stream) { m_stream = stream; }
    zostream* getMessageStream() const { return m_stream; }

    // Import option bits: set adds bits, reset removes them.
    unsigned getImportOptions() const { return m_importOptions; }
    void setImportOptions(unsigned bits) { m_importOptions |= bits; }
    void resetImportOptions(unsigned bits) { m_importOptions &= ~bits; }
    // The cache handed to the import contexts of the first reading (borrowed; may be null).
    TCacheManager* getImportCacheMgr() const { return m_importCache; }
    void setImportCacheMgr(TCacheManager* cache) { m_importCache = cache; }
    // Counts one element of the file in the counter its kind selects; other kinds count nowhere.
    void incrementNodeCount(unsigned elementId);
    unsigned getNodeCount(size_t index) const { return index < kNodeCounters ? m_nodeCounts[index] : 0; }

    const QvUString& getImportFileName() const { return m_importFileName; }
    const QvUString& getDTDPath() const { return m_dtdPath; }
    TImportParser& getParser() { return m_parser; }

    // Sets up the calling thread's parser to resolve document types from the file at dtdPath. A
    // call with the path already set up returns 0 at once; another path replaces the entity
    // handler, so an import never reads a document type from a file other than its own. -1
    // (nothing changed) when the path is empty or the file cannot be read.
    static int initParser(const QvUString& dtdPath);

    // ---- the import's passes (each reports and fails until built) ----
    // The lookup pass: 0, or the failure. On success the selection (may be null) gets the folders.
    virtual int doLookup(unsigned filter, const QvUString& codePageName, TImportObjects* selection,
                         TLookupFeedback* feedback);
    // The import pass with the selection: 0, or -1.
    virtual int doImport(TImportObjects* selection);
    // The import's intermediate cache, or null; create makes one (null when it cannot be made).
    virtual TImportRepositCache* getIntermediateCache();
    virtual TImportRepositCache* createIntermediateCache();
    // Imports the folders' entries into cache: 0 done.
    virtual int importObjects(RWTPtrOrderedVector<TLookupFolder>& folders, TImportRepositCache* cache,
                              int flag);
    // The lookup folder of the lookup pass with the folder id, or null.
    virtual TLookupFolder* getLkupFolder(unsigned folderId);

  protected:
    TImportParser m_parser;

  private:
    QvUString m_importFileName;
    QvUString m_dtdPath;
    TRepositoryBase* m_targetRepository = nullptr;  // borrowed
    zostream* m_stream = nullptr;                   // borrowed
    unsigned m_importOptions = 0;
    TCacheManager* m_importCache = nullptr;  // borrowed
    unsigned m_nodeCounts[kNodeCounters] = {};
};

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
