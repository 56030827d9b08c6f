#pragma once
// The receiver of an import's progress and messages, supplied by the host.

#include "reposit/platform/i18n/qvustring.h"

class TImportFeedBack {
  public:
    TImportFeedBack() = default;
    TImportFeedBack(const TImportFeedBack&) = default;
    TImportFeedBack& operator=(const TImportFeedBack&) = default;
    virtual ~TImportFeedBack() = default;

    // Progress of an object the import has announced.
    virtual void progress(const QvUString& text) = 0;
    virtual void information(const QvUString& text) = 0;
    virtual void error(const QvUString& text) = 0;
    virtual void warning(const QvUString& text) = 0;
};
