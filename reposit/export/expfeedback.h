#pragma once
// What every object's export reaches of the running export: the feedback that receives progress
// and message texts, and the caches of the objects being exported.

#include <cstdint>

#include "reposit/export/ecachmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/i18n/qvustring.h"

class TDependency;
class TRepositObject;

// Receiver of the progress and message texts of an export. Kinds: 10 error, 11 warning, 12 to 14
// plain text.
class TExportFeedBack {
  public:
    TExportFeedBack() = default;
    TExportFeedBack(const TExportFeedBack&) = default;
    TExportFeedBack& operator=(const TExportFeedBack&) = default;
    virtual ~TExportFeedBack() = default;

    // dependency may be null.
    virtual void updateProgress(int kind, TDependency* dependency, int value, const QvUString& text) = 0;
};

