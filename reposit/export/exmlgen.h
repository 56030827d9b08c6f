#pragma once
// The XML export document writer: the frame of the document (declaration, document type, root,
// one REPOSITORY per repository, one FOLDER per folder) with every object's own element placed
// in the FOLDER of its folder. Mode 1 writes straight to the document's stream in call order;
// mode 2 stages each folder's elements in files per object-kind group and merges them at the end
// of the folder and of the repository, so that a folder's objects come out grouped by kind.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;
class TRepositObject;
class TExpCacheManager;
class TDepGraph;
class TExportFeedBack;
class TXMLExportContext;
class TXMLGenerate;
class TCRCWriter;
class TXMLNode;
class QvLocale;
class zostream;
class TExportOutputFile;

// The one document every object of an export is built in, emptied for each object.
class XMLDOMGenerateProxy_t {
  public:
    XMLDOMGenerateProxy_t();
    XMLDOMGenerateProxy_t(const XMLDOMGenerateProxy_t&) = delete;
    XMLDOMGenerateProxy_t& operator=(const XMLDOMGenerateProxy_t&) = delete;
    ~XMLDOMGenerateProxy_t();

    // Starts a new empty document (feedback borrowed, may be null): 0, or -1 after error 58086.
    [[nodiscard]] int prepare(TExportFeedBack* feedback);
    TXMLNode addRootNode(const QvUChar* name);
    [[nodiscard]] int outputXMLFile(zostream& stream, const TXMLNode& element);
    TXMLNode getFirstChild(const TXMLNode& node) const;

  private:
    std::unique_ptr<TXMLGenerate> m_generator;
    TExportFeedBack* m_feedback = nullptr;  // borrowed
};

class TExpXMLFolderGenerator {
  public:
    // The number of staging files of a folder: one per object-kind group, then the folder file.
    static constexpr unsigned kFolderFileIndex = 12;

    // repository, graph and proxy are required; all are borrowed.
    TExpXMLFolderGenerator(uint32_t folderId, TRepositoryBase* repository, TExpCacheManager* cacheManager,
                           TDepGraph* graph, XMLDOMGenerateProxy_t* proxy);
    // It owns its checksum writer and its staging files: not copied.
    TExpXMLFolderGenerator(const TExpXMLFolderGenerator&) = delete;
    TExpXMLFolderGenerator& operator=(const TExpXMLFolderGenerator&) = delete;
    virtual ~TExpXMLFolderGenerator();
    virtual int operator==(const TExpXMLFolderGenerator& other) const {
        return m_folderId == other.m_folderId;
    }

    // locale and context are required; everything is borrowed. In mode 2 the folder file is
    // created here.
    void initialize(unsigned mode, zostream* stream, const QvLocale* locale, TXMLExportContext* context,
                    const QvUString& tempDirectory, TExportFeedBack* feedback);
    // 0, or -1 when the object's element could not be built or written.
    [[nodiscard]] int outputXMLfile(unsigned group, TRepositObject* object);
    int ouputFolderNode();
    [[nodiscard]] int ouputFolderEndTag();
    [[nodiscard]] int mergeXMLFilesWithinFolder();
    int isFolderNodeExported() const { return m_folderStartWritten; }
    uint32_t getFolderId() const { return m_folderId; }
    // Mode 2: the folder file's name (empty when it could not be created).
    const QvUString& getFolderFile() const;
    // Deletes every staging file still named.
    void cleanUpTempFiles();
    // Hands the names of the staging files still on disk to out and forgets them.
    void takeTempFileNames(std::vector<QvUString>& out);
    // The stream for an index 0 to 12 (the caller releases it with clearOutputStream), or null.
    // In mode 2 a file stays open from its first write until the folder ends or is merged, as
    // opening a file per object costs more than writing the object.
    zostream* getOutputStream(unsigned index);
    void clearOutputStream(zostream* stream);
    // Mode 2: flushes and closes the open staging files; -1 when some text did not reach its
    // file (the folder's merge then fails too).
    [[nodiscard]] int closeOutputStreams();

    static QvUString getFileTypeName(unsigned index);

  private:
    // The document writer names a folder's failed staging file when it merges the folder.
    friend class TExpXMLGenerator;

    const QvUString& getOutputFileName(unsigned index);
    void report(int code, int message, const QvUString& argument = QvUString());
    // Error 62096 for a staging file: its name, the step and the system's reason (none for 0).
    void stagingFailed(const QvUString& file, const char16_t* step, int error);
    // Mode 2: the name of the staging file stream writes, or empty.
    QvUString stagingNameOf(const zostream* stream) const;

    TRepositoryBase* m_repository;  // borrowed
    TDepGraph* m_graph;             // borrowed
    std::unique_ptr<TCRCWriter> m_crcWriter;
    XMLDOMGenerateProxy_t* m_proxy;                               // borrowed
    const QvLocale* m_locale = nullptr;                           // borrowed
    TXMLExportContext* m_context = nullptr;                       // borrowed
    TExpCacheManager* m_cacheManager;                             // borrowed
    TExportFeedBack* m_feedback = nullptr;                        // borrowed
    std::unique_ptr<std::vector<QvUString>> m_fileNames;          // mode 2 only
    std::vector<std::unique_ptr<TExportOutputFile>> m_openFiles;  // mode 2: by index, open ones only
    int m_lostOutput = 0;                                         // a staging file failed on closing
    // The first staging file that failed on closing, and the system's reason.
    QvUString m_lostFile;
    int m_lostError = 0;
    int m_noFolderFileError = 0;  // why the folder file could not be made
    unsigned m_mode = 0;
    uint32_t m_folderId;
    zostream* m_stream = nullptr;  // borrowed
    QvUString m_tempDirectory;
    int m_folderStartWritten = 0;
};

class TExpXMLGenerator {
  public:
    // Text of CREATION_DATE; the default renders the current time.
    using Clock = std::function<QvUString()>;

    // All three are required and borrowed.
    TExpXMLGenerator(TRepositoryBase* repository, TExpCacheManager* cacheManager, TDepGraph* graph);
    // It owns the document, the context and the folder writers: not copied.
    TExpXMLGenerator(const TExpXMLGenerator&) = delete;
    TExpXMLGenerator& operator=(const TExpXMLGenerator&) = delete;
    // Deletes no file: the caller cleans up first.
    ~TExpXMLGenerator();

    // stream and feedback are borrowed (feedback may be null). Called once, before any output.
    void initialize(unsigned mode, zostream* stream, const QvUString& tempDirectory, int skipNonReusable,
                    TExportFeedBack* feedback);
    // Aims at a further repository: its REPOSITORY element starts with its first folder. The
    // staging files of the folders written so far stay named for cleanUpTempFiles.
    void reset(TRepositoryBase* repository, TExpCacheManager* cacheManager, TDepGraph* graph);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // 0 written, -2 not written with the output still usable, -1 the output failed.
    [[nodiscard]] int outputXMLfile(unsigned group, TRepositObject* object);
    [[nodiscard]] int ouputFolderNode(uint32_t folderId);
    int ouputFolderEndTag(uint32_t folderId);
    int mergeXMLFilesWithinFolder(uint32_t folderId);
    int isFolderNodeExported(uint32_t folderId);
    [[nodiscard]] int mergeXMLFilesWithinRepository();
    [[nodiscard]] int ouputRepoEndTag();
    [[nodiscard]] int endOuputTrelmossFile();
    void cleanUpTempFiles();
    // 1 once the document's first lines are written, that is once an object was.
    int isDocumentStarted() const { return m_rootStartWritten; }
    // The code page the document is written in, and its name (empty when it has none).
    int getCodePage() const;
    QvUString getEncodingName() const;

    // Removes the file when it exists; warning 32275 when it cannot be removed.
    static void deleteFileByName(const QvUString& fileName, TExportFeedBack* feedback);
    // Copies the UTF-8 lines of in (of any length) to out, each ended by a new line. 0, or -1
    // after error 32277 when reading failed.
    [[nodiscard]] static int mergeFiles(zostream& out, std::istream& in, TExportFeedBack* feedback);

    TXMLExportContext* getExportContext() const { return m_context.get(); }

  private:
    [[nodiscard]] int ouputRepoNode();
    [[nodiscard]] int ouputQuarvelinNode();
    // Keeps text as the repository's error and reports it with code 10: -1.
    [[nodiscard]] int fail(const QvUString& text);
    [[nodiscard]] int noCodePageName();
    TExpXMLFolderGenerator* getExpXMLFolderGenerator(uint32_t folderId);
    TExpXMLFolderGenerator* useWriter(TExpXMLFolderGenerator* writer);

    TRepositoryBase* m_repository;     // borrowed
    TExpCacheManager* m_cacheManager;  // borrowed
    TDepGraph* m_graph;                // borrowed
    std::unique_ptr<XMLDOMGenerateProxy_t> m_proxy;
    const QvLocale* m_locale = nullptr;  // borrowed
    std::unique_ptr<TXMLExportContext> m_context;
    TExportFeedBack* m_feedback = nullptr;  // borrowed
    std::vector<std::unique_ptr<TExpXMLFolderGenerator>> m_folderWriters;
    unsigned m_mode = 0;
    zostream* m_stream = nullptr;  // borrowed
    QvUString m_tempDirectory;
    int m_repoStartWritten = 0;
    int m_rootStartWritten = 0;
    // Staging files of repositories written before the last reset, still on disk.
    std::vector<QvUString> m_leftoverFiles;
    Clock m_clock;
    // The folder writer written to last: its staging files are closed when another one is used,
    // so that an export holds one folder's files open at a time.
    TExpXMLFolderGenerator* m_lastWriter = nullptr;
};
