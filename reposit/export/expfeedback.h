#pragma once
// What every object's export reaches of the running export: the feedback that receives progress
// and message texts, and the caches of the objects being exported.

#include <cstdint>

#include "reposit/export/ecachmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/i18n/qvustring.h"

class TDependency;
class TDependencyMessage;
class TDepGraph;
class TRepositObject;
class TRepositoryBase;
class zostream;

// Receiver of the progress and message texts of an export. Codes: 1 export starts, 3 a
// repository's export starts, 5 a folder is entered, 6 an object is about to be fetched, 7 it
// could not be fetched, 8 an object is about to be written, 9 it was written, 10 error, 11
// warning, 12 to 14 plain text, 15 the export finished.
class TExportFeedBack {
  public:
    TExportFeedBack() = default;
    TExportFeedBack(const TExportFeedBack&) = default;
    TExportFeedBack& operator=(const TExportFeedBack&) = default;
    virtual ~TExportFeedBack() = default;

    // Non-zero when the export is to stop. A feedback that cannot be told to stop answers 0.
    virtual int hasUserCancelled() { return 0; }
    // The repository exported now (borrowed). A feedback that shows no names keeps none.
    virtual void setRepository(TRepositoryBase*) {}
    virtual TRepositoryBase* getRepository() const { return nullptr; }
    // Reports the object (not null) through the record form, as a record of the object's folder,
    // type, id, version and display name; typeText (may be null) becomes the record's type text.
    // Not virtual: every feedback overrides the record form, which would hide this one.
    void updateProgress(int kind, TRepositObject* object, QvUString* typeText);
    // dependency may be null.
    virtual void updateProgress(int kind, TDependency* dependency, int value, const QvUString& text) = 0;
    // A repository's export starts with its built graph (borrowed).
    virtual void beginExportRep(TDepGraph*) {}

    // A message of the dependency analysis: severity 1 goes out as code 12, 2 as code 11.
    void updateDependencyMessage(const TDependencyMessage* message);
};

// Writes one line of text per event to a message stream and counts the objects written, the
// errors and the warnings. Without a stream it only counts.
class TExportStreamFeedBack : public TExportFeedBack {
  public:
    // Both borrowed; either may be null.
    TExportStreamFeedBack(TRepositoryBase* repository, zostream* messages);
    TExportStreamFeedBack(const TExportStreamFeedBack&) = default;
    TExportStreamFeedBack& operator=(const TExportStreamFeedBack&) = default;
    // Leaves the stream open: it is the caller's.
    ~TExportStreamFeedBack() override = default;

    int hasUserCancelled() override { return 0; }
    void setRepository(TRepositoryBase* repository) override { m_repository = repository; }
    TRepositoryBase* getRepository() const override { return m_repository; }
    using TExportFeedBack::updateProgress;
    void updateProgress(int kind, TDependency* dependency, int value, const QvUString& text) override;
    void beginExportRep(TDepGraph*) override {}

    zostream* getMessageStream() const { return m_messages; }
    unsigned getObjectsExported() const { return m_exported; }
    unsigned getErrors() const { return m_errors; }
    unsigned getWarnings() const { return m_warnings; }

  private:
    zostream* m_messages;  // borrowed
    unsigned m_exported = 0;
    unsigned m_errors = 0;
    unsigned m_warnings = 0;
    TRepositoryBase* m_repository;  // borrowed
};

