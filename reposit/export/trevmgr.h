#pragma once
// The revert manager: receives the warnings objects raise while a revert decides what to do.
// Its own body ignores them; a host's subclass shows or records them.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class TRepositObject;
class TCacheManager;
class TDepGraph;

class TRevertManager {
  public:
    // Warning codes objects report.
    enum : unsigned { WARN_NEW_OBJECT = 137, WARN_UNCHANGED_OBJECT = 138 };
    // Error codes objects report.
    enum : unsigned {
        ERR_REPLACE_FAILED = 103,
        ERR_OBJECT_GONE = 104,
        ERR_FETCH_FAILED = 105,
        ERR_NAME_IN_USE = 106,
        ERR_NOW_NEW = 131,
        ERR_NOW_NEW_TEMPORARY = 141,
    };

    TRevertManager() = default;
    virtual ~TRevertManager() = default;

    virtual void reportWarning(unsigned code, const QvUString& objectName);
    // Errors, the objects reverted in this run, and the confirmation: the host's subclass
    // supplies them; these bodies do nothing, answer 0, or go on (confirmRevert answers 1).
    virtual void reportError(unsigned code, const QvUString& objectName);
    virtual void setRevertedObject(TRepositObject* object);
    virtual int isRevertedObject(TRepositObject* object);
    virtual int confirmRevert(uint32_t objectType, const QvUString& objectName);
    // Whether the last failure reported must drop the object from what is being reverted (0 here),
    // and the code that says so; a revert that goes on past such a failure resets it to 0.
    virtual int isFatalError();
    virtual void setErrorCode(unsigned code);
    // Borrowed; null when the host gives none.
    virtual TCacheManager* getCacheManager();
    virtual TDepGraph* getDepGraph();
    virtual void fixUIAfterRevert(TRepositObject* oldObject, TRepositObject* revertedObject);
};
