#pragma once
// Whether a mapping can hang at run time: a transformation that blocks one input (an unsorted
// joiner, a custom transformation whose inputs block) can wait for rows that only another of its
// own inputs would bring. The check works on the reduced graph of targets and virtual sources,
// strips every link that cannot take part in such a wait, and answers "can hang" when links
// remain.

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tflatindex.h"

class TGraph;
class TNode;
class TWidgetInstance;
class zostream;

class THangDetection {
  public:
    THangDetection() = default;
    THangDetection(const THangDetection&) = default;
    THangDetection& operator=(const THangDetection&) = default;
    ~THangDetection() = default;

    // 1 when the mapping can hang, else 0. The graph's edges are consumed; the caller still owns
    // and deletes it. Message 1817 naming the stuck sinks goes to log when one is given.
    int canMappingHang(TGraph* graph, zostream* log);
    // Takes the graph over and deletes it. Fills list with the instances that must be treated as
    // not blocking for every hang link to disappear.
    void retrieveBlockingWidgets(TGraph* graph, RWTValOrderedVector<TWidgetInstance*>& list, int flag);

    void removeNonHangLinks(RWTValOrderedVector<TNode*>& nodes, int flag);
    void removeNonBlockedWidgetLinks(RWTValOrderedVector<TNode*>& nodes, int flag);
    int linksCanBeRemoved(TNode* node);
    void removeLinks(TNode* node);
    // Appends each neighbour once per edge removed.
    void removePhysicalLinks(TNode* node, RWTValOrderedVector<TNode*>& list);
    int getWidgetsWithLinks(const RWTValOrderedVector<TNode*>& nodes) const;
    // The node and everything upstream of it, each once, in first-reached order.
    void getAllInputJoinerNodes(TNode* node, RWTValOrderedVector<TNode*>& list);
    // Marks the node and everything upstream; a marked node is not descended from again, so a
    // graph whose flow loops back is walked once.
    void markAllInputWidgetsAsVisited(TNode* node);
    int isBlocking(TNode* node);
    int canBeNonBlockingWidget(TNode* node);

  private:
    // A joiner's join algorithm, read from its instance's attribute tree once per check: the
    // passes ask again for every joiner that keeps its links. The check changes only the graph's
    // edges and calls nothing that could change an attribute, so the answer holds for the
    // check; each check starts with an empty cache, so an attribute changed between checks
    // counts.
    int joinAlgorithm(TNode* node);
    void beginCheck(TGraph* graph, int retrieveMode);
    void endCheck();
    rpflat::FlatIndex<const TNode*, int> m_joinAlgorithms;
    bool m_checking = false;

    TGraph* m_graph = nullptr;  // not owned outside retrieveBlockingWidgets
    int m_retrieveMode = 0;
    RWTValOrderedVector<TWidgetInstance*>* m_nonBlocking = nullptr;  // the caller's
};
