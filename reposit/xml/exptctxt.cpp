/*
 * Answers what an object's XML export asks about the running export: marks and paths kept in the
 * dependency graph, child dependencies, and the names behind a foreign key. For an object or
 * session, a temporary record of folder, type, id and version serves as the key, and the answer is
 * read from the record or node the graph finds for it. Four of the look-ups cannot answer without
 * a graph; the foreign-key one falls back on the repository. Messages go straight to the feedback.
 */
#include "reposit/xml/exptctxt.h"

#include "reposit/export/expfeedback.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/repository/repbase.h"
#include "reposit/xml/xmlkinds.h"

namespace {

constexpr uint32_t kSessionType = 68;
constexpr uint32_t kExptctxtSourceType = 1;
constexpr uint32_t kExptctxtSourceShortcutType = 25;

// The identity under which the export graph knows an object.
TExportDep graphIdentity(const TRepositObject& object) {
    // Folder, type, id, version: the same order in which isMappingDecoupled fills its record from
    // bare ids.
    return TExportDep(object.getSubjectId(1), object.getObjectType(), object.getObjectId(),
                      object.getVersionNumber(1));
}

}  // namespace

// A null repository is reported but construction goes on, so fetchRefFieldInfo checks the pointer
// again before it uses it.
TXMLExportContext::TXMLExportContext(TRepositoryBase* repository, TExpCacheManager* exportCache,
                                     TDepGraph* graph, TExportFeedBack* feedback)
    : m_repository(repository), m_exportCache(exportCache), m_graph(graph), m_feedback(feedback) {
    QVASSERT(repository != nullptr);
}

// Clears pointers and deletes nothing, because copies of the context may still use the same
// objects.
TXMLExportContext::~TXMLExportContext() {
    m_repository = nullptr;
    m_graph = nullptr;
    m_parentObject = nullptr;
    m_feedback = nullptr;
}

void TXMLExportContext::setSkipNonReusable(int skip) {
    if (skip)
        m_flags |= kSkipNonReusables;
    else
        m_flags &= ~kSkipNonReusables;
}

TXMLExportContext& TXMLExportContext::operator<<(const QvUString& text) {
    if (m_feedback != nullptr) m_feedback->updateProgress(12, nullptr, 0, text);
    return *this;
}

void TXMLExportContext::outputMsg(const QvUString& text, unsigned kind) {
    if (m_feedback != nullptr) m_feedback->updateProgress(static_cast<int>(kind), nullptr, 0, text);
}

// 0 is also the answer when there is no graph, no node for the session or no export node; those
// cases are reported, a plain "not decoupled" is not.
int TXMLExportContext::isMappingDecoupled(unsigned folderId, unsigned sessionId, unsigned version) {
    if (!QVASSERT(m_graph != nullptr)) return 0;
    TExportDep identity(folderId, kSessionType, sessionId, version);
    TGraphNode* node = m_graph->findNode(&identity);
    if (!QVASSERT(node != nullptr)) return 0;
    // Records of an export graph get export nodes; a graph of plain records has none to ask.
    auto* exportNode = dynamic_cast<TExportNode*>(node);
    if (!QVASSERT(exportNode != nullptr)) return 0;
    return exportNode->isMappingDecoupled();
}

const QvUChar* TXMLExportContext::getNRPath(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_graph != nullptr)) return nullptr;
    const TExportDep identity = graphIdentity(*object);
    TDependency* found = m_graph->findObject(&identity);
    // Objects of an export graph are export records.
    return found == nullptr ? nullptr : static_cast<TExportDep*>(found)->getNRPath();
}

// An object the graph does not hold gives 0 without a report, while a null object or a missing
// graph is reported.
unsigned TXMLExportContext::getNRParentType(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_graph != nullptr)) return 0;
    const TExportDep identity = graphIdentity(*object);
    TDependency* found = m_graph->findObject(&identity);
    return found == nullptr ? 0 : static_cast<TExportDep*>(found)->getNRParentType();
}

// Entries already in out stay, and the appended pointers are those the child nodes hand out, not
// copies.
void TXMLExportContext::getDirectNRDeps(TDependency* dependency, RWTValOrderedVector<TDependency*>& out) {
    if (!QVASSERT(dependency != nullptr) || !QVASSERT(m_graph != nullptr)) return;
    TGraphNode* node = m_graph->findNode(dependency);
    if (!QVASSERT(node != nullptr)) return;
    RWTValOrderedVector<TGraphNode*> children(10);
    node->getChildren(children);
    for (TGraphNode* child : children) {
        if (!QVASSERT(child != nullptr)) continue;
        TDependency* childObject = child->getObject();
        if (!QVASSERT(childObject != nullptr)) continue;
        out.append(childObject);
    }
}

// Tries the children of the table's graph node first and the repository last. The three names are
// written together with a match, so a search that finds nothing leaves them untouched for the
// repository call.
int TXMLExportContext::fetchRefFieldInfo(TRepositObject* table, unsigned refFieldId, QvUString& fieldName,
                                         QvUString& tableName, QvUString& dbdName) {
    if (!QVASSERT(table != nullptr)) return -1;
    const TExportDep identity = graphIdentity(*table);
    const uint32_t type = table->getObjectType();
    // Type 1 or 25 gives 1, so dbdName is filled; type 68, for example, gives 0 and dbdName stays
    // as the caller passed it.
    const int sourceLike = (type == kExptctxtSourceType || type == kExptctxtSourceShortcutType) ? 1 : 0;

    // The cache is tested first, so a context with neither cache nor graph goes to the repository
    // without a report.
    if (m_exportCache != nullptr && QVASSERT(m_graph != nullptr)) {
        TGraphNode* node = m_graph->findNode(&identity);
        if (QVASSERT(node != nullptr)) {
            RWTValOrderedVector<TGraphNode*> children(10);
            node->getChildren(children);
            for (TGraphNode* child : children) {
                TDependency* dep = child != nullptr ? child->getObject() : nullptr;
                if (dep == nullptr) continue;
                TRepositObject* referenced =
                    m_exportCache->getObject(dep->getFolderId(), dep->getObjectId(), dep->getObjectType(),
                                             dep->getVersionNumber(), 0, 1, 1, 1, 0);
                if (referenced == nullptr) continue;
                const TXmlKindOps* ops = findXmlKindOps(referenced);
                TRepositObject* field = (ops != nullptr && ops->getField != nullptr)
                                            ? ops->getField(referenced, refFieldId)
                                            : nullptr;
                // The first child with a field of this id ends the search; children without one
                // are passed over silently.
                if (field == nullptr) continue;
                fieldName = field->getDispName();
                tableName = referenced->getDispName();
                if (sourceLike) dbdName = referenced->getExtraName();
                return 0;
            }
        }
    }
    // Reached without a cache, without a node for the table, or when no child had the field.
    if (!QVASSERT(m_repository != nullptr)) return -1;
    return m_repository->fetchRefFieldInfo(sourceLike, refFieldId, table->getVersionNumber(1),
                                           table->getUTCRefTime(1), fieldName, tableName, dbdName);
}
