#pragma once
// The context of one revert: the cache that holds the objects being reverted, a graph of revert
// dependencies the reverting kinds fill and consult, an error code, and the hooks through which
// the objects report, ask for confirmation and let the user interface follow. This class's hooks
// are neutral (they ignore reports and go ahead); a client's subclass shows messages, asks the
// user and refreshes its views.

#include <cstdint>
#include <memory>

#include "reposit/platform/i18n/qvustring.h"

class TRepositObject;
class TCacheManager;
class TDepGraph;
class TLoaderMapping;
class TSessionTask;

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

    // cache is borrowed and may be null (a subclass may then supply its own); the graph starts
    // empty.
    explicit TRevertManager(TCacheManager* cache = nullptr);
    // The graph is owned: a copy would free it twice.
    TRevertManager(const TRevertManager&) = delete;
    TRevertManager& operator=(const TRevertManager&) = delete;
    virtual ~TRevertManager();

    // Reports and questions from the reverting objects; here they are ignored and the answer is
    // to go ahead (confirmRevert 1) and that nothing was reverted yet (isRevertedObject 0).
    virtual void reportError(unsigned code, const QvUString& objectName);
    virtual void reportWarning(unsigned code, const QvUString& objectName);
    virtual void setRevertedObject(TRepositObject* object);
    virtual int isRevertedObject(TRepositObject* object);
    virtual int confirmRevert(uint32_t objectType, const QvUString& objectName);
    // Whether the last failure reported must drop the object from what is being reverted (0 here);
    // a revert that goes on past such a failure resets the error code to 0.
    virtual int isFatalError();
    // Borrowed; may be null.
    virtual TCacheManager* getCacheManager();
    // Kept by the manager; never null here.
    virtual TDepGraph* getDepGraph();
    // Replaces the graph by a new, empty one; what the old one recorded is forgotten.
    virtual void resetDepGraph();
    // Hooks around the replacement of an object; both objects must be given.
    virtual void fixUIAfterRevert(TRepositObject* oldObject, TRepositObject* revertedObject);
    virtual void fixUIBeforeRevert(TRepositObject* object);

    unsigned getErrorCode() const { return m_errorCode; }
    void setErrorCode(unsigned code) { m_errorCode = code; }

    // After mapping was reverted or fetched again: every other session of the cache that uses it
    // is pointed at it and rebuilt against it, without being marked modified. Each such session
    // ends invalid when invalidate is non-zero and keeps its valid flag otherwise, also when its
    // rebuild failed. except (may be null) is left alone. 0, or -1 when a rebuild failed; 0 for a
    // null mapping or when no session uses it.
    [[nodiscard]] int propagateMappingChangeToSessions(TSessionTask* except, TLoaderMapping* mapping,
                                                       int invalidate);

  private:
    TCacheManager* m_cache;  // borrowed
    std::unique_ptr<TDepGraph> m_graph;
    unsigned m_errorCode = 0;
};
