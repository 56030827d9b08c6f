#pragma once
// Answering the deployment's questions from a control file: TDeployOperations writes an answer
// into one question record and lists the record's items to the report stream as a person reads
// them. TDeployFileStream is the report file of such a deployment: the error and warning markers
// of report lines become blanks, and the text is written in the code page of its locale.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "reposit/copy/depcntl.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/zostream.h"

class OBJMGR_NOTIFY;
class TRepositoryBase;

// Works on one question record, which it borrows. The date, base name and counter of generated
// folder names are process-wide: names generated on one day for one base count up across
// deployments, one deployment at a time.
class TDeployOperations {
  public:
    // Today's date as "MM/DD/YYYY": 0 with the text, or -1 when there is none.
    using DateSource = int (*)(QvUString& date);

    explicit TDeployOperations(OBJMGR_NOTIFY* notify);
    TDeployOperations(const TDeployOperations&) = default;
    TDeployOperations& operator=(const TDeployOperations&) = default;

    // Answers with 1.
    void setAdvanceMode();
    // Each answers with the value given.
    void copyFolderAsReadOnly(int value) { answer(value); }
    void copyProgramInfo(int value) { answer(value); }
    void retainGeneratedVal(int value) { answer(value); }
    void retainMapVarPerVals(int value) { answer(value); }
    void copyMapVarPerVals(int value) { answer(value); }
    void retainWfVarPerVals(int value) { answer(value); }
    void copyWfVarPerVals(int value) { answer(value); }
    void retainWfSessLogs(int value) { answer(value); }
    void copyWfSessLogs(int value) { answer(value); }
    void copyDependency(int value) { answer(value); }
    void setManuallyModified(int value) { answer(value); }
    void setLatestVersionOnly(int value) { answer(value); }
    void setClearSrcDepGrp(int value) { answer(value); }
    void retainServerNetVals(int value) { answer(value); }

    // Names the new folder: newName when no existing folder (the items after the first) has it,
    // else one generated from it, or from the first item's name when newName is empty; the
    // first item's name becomes the choice.
    void setNewName(const QvUString& newName, zostream* log);
    // The first item gets the source label's id and move flag, the second the target's, when
    // there are two items.
    void setLabels(const QvUString& srcLabelName, uint32_t targLabelId, int srcMoveLabel, int targMoveLabel,
                   TRepositoryBase* repository, zostream* log);
    // Lists the servers and answers with the id of the last item whose newName is serverName.
    void listAndSetServer(const QvUString& serverName, zostream* log, int listSource);
    // Lists the existing folders and answers with the id of the last item after the first named
    // folderName; 0 for none or an empty name.
    void listAndSetReplacedFolder(const QvUString& folderName, zostream* log);
    void selectSharedFolder(TDeployOverrideList* overrides, int all);
    void selectOverrideFolder(TDeployOverrideList* overrides, int all);
    void getOverrideOptions(TDeployOverrideList* overrides);
    // Hands log (borrowed) to the record for the comparison's output.
    void compareFolders(zostream* log);
    void copyInProgress(zostream* log);

    void listDBConnections(zostream* log);
    void listFTPConnections(zostream* log);
    void listExternalLoaders(zostream* log);
    void listMQConnections(zostream* log);
    void listAppConnections(zostream* log);
    void listLocalSharedFolders(zostream* log);
    void listGlobalSharedFolders(zostream* log);
    void listOutdatedSharedFolders(zostream* log);
    void listPlugins(zostream* log);

    // The date source of generated names (null: the local date); returns the previous one.
    static DateSource setDateSource(DateSource source);

  private:
    void answer(int value);
    void listConnections(const QvUChar* header, zostream* log);
    void listFolders(const QvUChar* header, zostream* log);
    QvUString generateName(const QvUString& base);

    OBJMGR_NOTIFY* m_pNotify;  // borrowed

    static QvUString m_currentDate;
    static QvUString m_currentSubjName;
    static unsigned m_counter;
    static DateSource s_dateSource;
};

// The buffer of a report file: 16-bit text waits in the put area until a sync writes it,
// markers replaced, in the code page of the locale.
class TDeployFileBuf {
  public:
    explicit TDeployFileBuf(const QvLocale* locale = nullptr);
    ~TDeployFileBuf();
    TDeployFileBuf(const TDeployFileBuf&) = delete;
    TDeployFileBuf& operator=(const TDeployFileBuf&) = delete;

    // Opens for output (appending with zios::app): 1, or 0.
    int open(const QvUString& fileName, int mode, const QvLocale* locale);
    // Writes to an open file the caller keeps and closes: 1, or 0 for none.
    int attach(FILE* file, const QvLocale* locale);
    int is_open() const { return m_file != nullptr ? 1 : 0; }
    // Syncs, then closes what open opened: 0, or -1 when something could not be written.
    [[nodiscard]] int close();

    // Writes what waits: -1 without a file or when writing fails, else 0.
    [[nodiscard]] int sync();
    // Takes c into the put area, syncing first when it is full: 1, or -1 when the sync fails.
    // A high surrogate is held until its pair arrives.
    [[nodiscard]] int overflow(QvUChar c);
    // Takes text as overflow does, character by character.
    [[nodiscard]] int putText(std::u16string_view text);

    static constexpr size_t kBufferSize = 4096;

  private:
    // Writes the put area; with keepTail, a tail that may be the start of a marker or of a
    // surrogate pair waits for what follows it.
    [[nodiscard]] int drain(bool keepTail);
    [[nodiscard]] int write(std::u16string_view text);

    FILE* m_file = nullptr;
    bool m_ownsFile = false;
    QvLocale m_locale;
    std::u16string m_put;
    std::string m_bytes;  // conversion buffer
};

// The report file stream of a control-file deployment.
class TDeployFileStream : public zostream {
  public:
    explicit TDeployFileStream(const QvLocale* locale = nullptr);
    ~TDeployFileStream() override;

    // Opens for output only: an input bit (1) is reported and dropped. A stream already open, or
    // a file that cannot be opened, leaves the stream not good.
    void open(const QvUString& fileName, const QvLocale* locale, int mode = zios::out, int protection = 0);
    // Writes to a C file the caller keeps open and closes.
    void attach(FILE* file, const QvLocale* locale);
    int is_open() const { return m_buf.is_open(); }
    TDeployFileBuf* rdbuf() { return &m_buf; }
    zostream& flush() override;

  protected:
    [[nodiscard]] bool put(std::u16string_view text) override;

  private:
    TDeployFileBuf m_buf;
};
