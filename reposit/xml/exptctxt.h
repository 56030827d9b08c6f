#pragma once
// The context handed to every object's XML export: the repository, the export caches and
// dependency graph of the running export, the feedback that receives messages, and the settings
// a parent passes down to its children. It owns nothing it points to.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositoryBase;
class TRepositObject;
class TExpCacheManager;
class TDepGraph;
class TDependency;
class TExportFeedBack;

class TXMLExportContext {
  public:
    // repository must not be null (reported); the others may be. All are borrowed.
    TXMLExportContext(TRepositoryBase* repository, TExpCacheManager* exportCache, TDepGraph* graph,
                      TExportFeedBack* feedback);
    // A copy points at the same repository, caches, graph and feedback.
    TXMLExportContext(const TXMLExportContext&) = default;
    TXMLExportContext& operator=(const TXMLExportContext&) = default;
    virtual ~TXMLExportContext();

    TRepositoryBase* getReposit() const { return m_repository; }
    void setReposit(TRepositoryBase* repository) { m_repository = repository; }
    TExpCacheManager* getExportCache() const { return m_exportCache; }
    void setExportCache(TExpCacheManager* cache) { m_exportCache = cache; }
    TDepGraph* getGraph() const { return m_graph; }
    void setGraph(TDepGraph* graph) { m_graph = graph; }
    TRepositObject* getParentObject() const { return m_parentObject; }
    void setParentObject(TRepositObject* object) { m_parentObject = object; }
    // Bits a parent sets for its children's exports; their meaning lies with those exports.
    unsigned getObjectScope() const { return m_objectScope; }
    void setObjectScope(unsigned scope) { m_objectScope = scope; }

    int isSkipNonReusables() const { return (m_flags & kSkipNonReusables) ? 1 : 0; }
    void setSkipNonReusable(int skip);

    // Plain text (kind 12) to the feedback; nothing without one.
    TXMLExportContext& operator<<(const QvUString& text);
    // Text of the given kind to the feedback; nothing without one.
    void outputMsg(const QvUString& text, unsigned kind);

    // The mapping-decoupled mark of a session (object type 68) in the graph.
    int isMappingDecoupled(unsigned folderId, unsigned sessionId, unsigned version);
    // The non-reusable path the graph records for the object (kept by the graph), or null when the
    // graph does not hold it.
    const QvUChar* getNRPath(TRepositObject* object);
    // The type of the object holding the non-reusable object; 0 when the graph does not hold it.
    unsigned getNRParentType(TRepositObject* object);
    // Appends the dependency of each child node of the dependency's node, in the node's order.
    void getDirectNRDeps(TDependency* dependency, RWTValOrderedVector<TDependency*>& out);
    // The names of the field a foreign-key field of table refers to: from the objects of the
    // export when it has caches, otherwise from the repository. 0 when found; otherwise the
    // repository's non-zero answer. The database definition name is set only for sources (type 1
    // or 25).
    [[nodiscard]] int fetchRefFieldInfo(TRepositObject* table, unsigned refFieldId, QvUString& fieldName,
                                        QvUString& tableName, QvUString& dbdName);

  private:
    static constexpr unsigned kSkipNonReusables = 0x1;

    TRepositoryBase* m_repository;             // borrowed
    TExpCacheManager* m_exportCache;           // borrowed
    TDepGraph* m_graph;                        // borrowed
    TExportFeedBack* m_feedback;               // borrowed
    TRepositObject* m_parentObject = nullptr;  // borrowed
    unsigned m_objectScope = 0;
    unsigned m_flags = 0;
};
