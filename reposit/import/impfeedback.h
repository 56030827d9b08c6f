#pragma once
// The receiver of an import's progress and messages, supplied by the host.

#include "reposit/platform/i18n/qvustring.h"

class TLookupObject;
class zostream;

class TImportFeedBack {
  public:
    // What updateStatus reports: an object is being imported, its folder is being saved, an
    // object (or, with no object, the import) failed, the import ended.
    enum eImportStatus { eImporting = 1, eSaving = 2, eFailed = 6, eEnded = 7 };

    TImportFeedBack() = default;
    TImportFeedBack(const TImportFeedBack&) = default;
    TImportFeedBack& operator=(const TImportFeedBack&) = default;
    virtual ~TImportFeedBack() = default;

    virtual void setTotalCount(int count) = 0;
    virtual void incrementProgress(int step) = 0;
    // object is borrowed for the call; null for the import as a whole.
    virtual void updateStatus(int status, TLookupObject* object) = 0;
    virtual void showMessage(QvUString text) = 0;
    virtual void showError(QvUString text) = 0;
    virtual void showWarning(QvUString text) = 0;
    // Non-zero stops the import.
    virtual int hasUserCancelled() = 0;
};

// A base for hosts that log to a stream: never cancels; the rest is the host's.
class TStreamImportFeedBack : public TImportFeedBack {
  public:
    // The stream is borrowed and may be null.
    explicit TStreamImportFeedBack(zostream* stream) : m_stream(stream) {}
    TStreamImportFeedBack(const TStreamImportFeedBack&) = default;
    TStreamImportFeedBack& operator=(const TStreamImportFeedBack&) = default;

    int hasUserCancelled() override { return 0; }
    void updateProgress(int, const QvUChar*) {}
    zostream* getStream() const { return m_stream; }

  private:
    zostream* m_stream = nullptr;  // borrowed
};
