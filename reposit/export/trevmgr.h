#pragma once
// The revert manager: receives the warnings objects raise while a revert decides what to do.
// Its own body ignores them; a host's subclass shows or records them.

#include "reposit/platform/i18n/qvustring.h"

class TRevertManager {
  public:
    // Warning codes objects report.
    enum : unsigned { WARN_NEW_OBJECT = 137, WARN_UNCHANGED_OBJECT = 138 };

    TRevertManager() = default;
    virtual ~TRevertManager() = default;

    virtual void reportWarning(unsigned code, const QvUString& objectName);
};
