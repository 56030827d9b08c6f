#pragma once
// What every object's export reaches of the running export: the feedback that receives progress
// and message texts, and the caches of the objects being exported.

#include <cstdint>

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

// The caches holding the objects of one export.
class TExpCacheManager {
  public:
    TExpCacheManager() = default;
    TExpCacheManager(const TExpCacheManager&) = default;
    TExpCacheManager& operator=(const TExpCacheManager&) = default;
    virtual ~TExpCacheManager() = default;

    // The object held for that identity (kept by the caches), or null; null also when folder, id
    // or type is 0. The export subsystem's caches supply it; this base reports each call.
    virtual TRepositObject* getObject(uint32_t /*folderId*/, uint32_t /*objectId*/, uint32_t /*objectType*/,
                                      uint32_t /*versionNumber*/, uint32_t /*a*/, int /*b*/, int /*c*/,
                                      int /*d*/, uint32_t /*e*/) {
        REPOSIT_BASE_DEFAULT();
        return nullptr;
    }
};
