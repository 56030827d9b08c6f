#pragma once
// Links between task instances. A link is held as two halves, one on each instance it joins; the
// halves name each other as twins and share one condition, which the half destroyed last frees.

#include <cstdint>

#include "reposit/object/reposobj.h"

template <class T>
struct QvField;
class TTaskInstance;

// The condition under which a link passes control on; the text may be empty.
class TWorkflowExpr : public TRepositObject {
    QV_DECLARE_SERIAL(TWorkflowExpr)

  public:
    TWorkflowExpr() = default;
    explicit TWorkflowExpr(const QvUString& text) : m_conditionText(text) {}
    TWorkflowExpr(const TWorkflowExpr&) = default;
    TWorkflowExpr& operator=(const TWorkflowExpr&) = default;
    ~TWorkflowExpr() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Conditions are one when their ids are.
    int operator==(const TWorkflowExpr& other) const { return m_conditionId == other.m_conditionId ? 1 : 0; }
    int operator==(const TRepositObject& other) const override;
    // Text and id; this condition keeps its own object wrapper.
    void bitwiseCopy(const TRepositObject* source) override;

    const QvUString& getConditionText() const { return m_conditionText; }
    void setConditionText(const QvUString& text) { m_conditionText = text; }
    uint32_t getConditionId() const { return m_conditionId; }
    void setConditionId(uint32_t id) { m_conditionId = id; }

    QvUString m_conditionText;
    uint32_t m_conditionId = 0;

  private:
    static const QvField<TWorkflowExpr> s_fields[];
};

// One half of a link.
class TTaskDependency : public TRepositObject {
    QV_DECLARE_SERIAL(TTaskDependency)

  public:
    TTaskDependency() = default;
    TTaskDependency(uint32_t fromInstanceId, uint32_t toInstanceId, TTaskInstance* parent);
    // The ids only: a copy is tied to no parent, twin, condition or copy peer.
    TTaskDependency(const TTaskDependency& other);
    // Member-wise assignment would leave two halves freeing one condition.
    TTaskDependency& operator=(const TTaskDependency&) = delete;
    // Unhooks the twin and the copy peer; frees the condition when no twin shares it.
    ~TTaskDependency() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and the same from and to ids; the parent does not count.
    int operator==(const TRepositObject& other) const override;
    // The ids; this half keeps its own parent, twin, condition, copy peer and object wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    // The ids and the parent.
    void copy(const TTaskDependency& other);

    uint32_t getFromInstanceId() const { return m_fromInstanceId; }
    uint32_t getToInstanceId() const { return m_toInstanceId; }
    // The end of the link whose instance id is instanceId: the parent or the twin's parent; null
    // when neither is.
    TTaskInstance* getDependentInstance(uint32_t instanceId) const;

    // The link's condition, or null; shared with the twin.
    TWorkflowExpr* getCondition() const { return m_condition; }
    // Gives both halves condition (may be null), freeing the one they held.
    void setCondition(TWorkflowExpr* condition);
    // Joins this half and other (not null, holding no other twin) as the two halves of one link;
    // the condition of this half becomes the link's, and other's own one is freed.
    void pairWith(TTaskDependency* other);

    void setParent(TTaskInstance* parent) { m_parent = parent; }
    TTaskInstance* getParent() const { return m_parent; }
    TTaskDependency* getTwin() const { return m_twin; }
    // Set and cleared by link copying, both ways.
    void setCopyPeer(TTaskDependency* peer) { m_copyPeer = peer; }
    TTaskDependency* getCopyPeer() const { return m_copyPeer; }

    // Adds a WORKFLOWLINK element naming both ends to parent (copied to newNode when given); writes
    // nothing when either end is not among the workflow's instances. 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;

    // One row named after the end the side flag picks (the to-instance when non-zero, else the
    // from-instance), holding the condition texts of this link and of other (null for a one-sided
    // link). 0.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int side) override;

    uint32_t m_fromInstanceId = 0;
    uint32_t m_toInstanceId = 0;

  private:
    static const QvField<TTaskDependency> s_fields[];
    static const QvField<TTaskDependency> s_readFields[];
    // Reads the condition field: a condition first met here is this half's; one met before must
    // be the twin's, which the end of the pair's blocks checks.
    [[nodiscard]] bool readCondition(QvArchive& ar, short tag);
    // At the end of this half's block: the twin must name this half back, and the two share one
    // condition that exactly one of them read first. false after undoing a one-sided pairing.
    bool pairOnRead();

    TWorkflowExpr* m_condition = nullptr;   // owned by whichever half goes last
    TTaskInstance* m_parent = nullptr;      // not owned
    TTaskDependency* m_twin = nullptr;      // not owned
    TTaskDependency* m_copyPeer = nullptr;  // not owned
    // While a root is read: the half that named this one its twin before this block was read.
    TTaskDependency* m_twinNamedBy = nullptr;
    bool m_blockRead = false;
    // Set while the condition is one a read met first elsewhere: this half never frees it.
    bool m_conditionBorrowed = false;
};
