/*
 * Keeps links between workflow tasks, each held as two halves: every half stores both instance ids
 * and its own parent, and reaches the far task through its twin. A joined pair shares one
 * condition object, and the members that set, join, read or destroy halves work together so that
 * it is deleted once. During a read, a half may point at a condition or twin still tied up with
 * another half, so borrowed flags and back pointers track this until both blocks are in.
 * Comparison and XML export then use the ids to find the task names.
 */
#include "reposit/workflows/taskdep.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfclassids.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TWorkflowExpr, TRepositObject, CLASSID_TWorkflowExpr)
QV_IMPLEMENT_SERIAL(TTaskDependency, TRepositObject, CLASSID_TTaskDependency)

namespace {

enum : int { kElemWorkflowLink = 121 };
enum : int { kAttrCondition = 17, kAttrFromTask = 91, kAttrToTask = 334 };

}  // namespace

// ---- conditions ----

const QvField<TWorkflowExpr> TWorkflowExpr::s_fields[] = {
    {1, &TWorkflowExpr::m_conditionText},
    {2, &TWorkflowExpr::m_conditionId},
};

void TWorkflowExpr::serialize(QvArchive& ar) const {
    // The base part comes before the block here and in deserialize; both must keep this order or
    // the stream is read out of step.
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWorkflowExpr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TWorkflowExpr::operator==(const TRepositObject& other) const {
    const auto* condition = dynamic_cast<const TWorkflowExpr*>(&other);
    return condition != nullptr && other.IsInstanceOf(GetRuntimeClass()) ? *this == *condition : 0;
}

void TWorkflowExpr::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TWorkflowExpr*>(source);
    // A source of another class, or this object itself, leaves the target unchanged.
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_conditionText = other->m_conditionText;
    m_conditionId = other->m_conditionId;
}

// ---- halves ----

TTaskDependency::TTaskDependency(uint32_t fromInstanceId, uint32_t toInstanceId, TTaskInstance* parent)
    : m_fromInstanceId(fromInstanceId), m_toInstanceId(toInstanceId), m_parent(parent) {}

// Only the ids are taken from the other half. Sharing its condition or twin would give the same
// condition a further owner and leave the twin pointing back at a different half.
TTaskDependency::TTaskDependency(const TTaskDependency& other)
    : TRepositObject(other), m_fromInstanceId(other.m_fromInstanceId), m_toInstanceId(other.m_toInstanceId) {}

// Destroying a half unhooks it from every half that still points back at it, then decides who
// frees the condition. In a joined pair the first half to go leaves the condition to its twin,
// whose own m_twin is now null, so the second one deletes it.
TTaskDependency::~TTaskDependency() {
    if (m_copyPeer != nullptr && m_copyPeer->m_copyPeer == this) m_copyPeer->m_copyPeer = nullptr;
    // The condition passes to a twin that shares it; otherwise it goes with this half.
    bool handedOver = false;
    if (m_twin != nullptr) {
        // The twin is changed only if it points back, since a one-sided link gives this half no
        // claim on it.
        if (m_twin->m_twin == this) {
            m_twin->m_twin = nullptr;
            handedOver = m_twin->m_condition == m_condition;
        }
        if (m_twin->m_twinNamedBy == this) m_twin->m_twinNamedBy = nullptr;
    }
    if (TTaskDependency* namer = m_twinNamedBy) {
        // A read that failed half-way: the half that named this one keeps nothing of it.
        if (namer->m_twin == this) namer->m_twin = nullptr;
        // The namer only borrowed this pointer, and the delete below may free the object, so it
        // must let go first.
        if (namer->m_condition == m_condition && namer->m_conditionBorrowed) {
            namer->m_condition = nullptr;
            namer->m_conditionBorrowed = false;
        }
    }
    // A borrowed condition belongs to the half that read it first, so it is left alone here.
    if (!handedOver && !m_conditionBorrowed) delete m_condition;
}

int TTaskDependency::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* half = dynamic_cast<const TTaskDependency*>(&other);
    return half != nullptr && half->m_fromInstanceId == m_fromInstanceId &&
                   half->m_toInstanceId == m_toInstanceId
               ? 1
               : 0;
}

// Copies the ids but not the parent, twin or condition, so the target stays in its own pair. In
// contrast, copy also takes over the parent.
void TTaskDependency::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TTaskDependency*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_fromInstanceId = other->m_fromInstanceId;
    m_toInstanceId = other->m_toInstanceId;
}

void TTaskDependency::copy(const TTaskDependency& other) {
    m_fromInstanceId = other.m_fromInstanceId;
    m_toInstanceId = other.m_toInstanceId;
    m_parent = other.m_parent;
}

// Finds the task at either end of the link by id, trying this half's parent before the twin's. The
// twin is needed only when the own parent does not match, so an unpaired half can still resolve
// its own end. The result is null if neither parent has the id.
TTaskInstance* TTaskDependency::getDependentInstance(uint32_t instanceId) const {
    if (!QVASSERT(m_parent != nullptr)) return nullptr;
    if (m_parent->getObjectId() == instanceId) return m_parent;
    if (!QVASSERT(m_twin != nullptr && m_twin->m_parent != nullptr)) return nullptr;
    return m_twin->m_parent->getObjectId() == instanceId ? m_twin->m_parent : nullptr;
}

// Takes ownership of the condition, which may be null, and replaces it in both halves of a joined
// pair.
void TTaskDependency::setCondition(TWorkflowExpr* condition) {
    // Without this return, setting the same pointer again would delete the condition still in use.
    if (condition == m_condition) return;
    TWorkflowExpr* old = m_condition;
    m_condition = condition;
    // The twin must switch before the old condition is deleted, or it would keep a dangling
    // pointer. A twin holding a different condition is left as it is.
    if (m_twin != nullptr && m_twin->m_twin == this && m_twin->m_condition == old)
        m_twin->m_condition = condition;
    if (!m_conditionBorrowed) delete old;
    m_conditionBorrowed = false;
}

// Joins two halves that have no twin yet. This half's condition wins, even when it is null, and
// the other's own condition is deleted unless it is the same object or borrowed.
void TTaskDependency::pairWith(TTaskDependency* other) {
    if (!QVASSERT(other != nullptr && other != this && m_twin == nullptr && other->m_twin == nullptr)) return;
    if (other->m_condition != m_condition && !other->m_conditionBorrowed) delete other->m_condition;
    other->m_condition = m_condition;
    other->m_conditionBorrowed = false;
    m_twin = other;
    other->m_twin = this;
}

// ---- archive ----

const QvField<TTaskDependency> TTaskDependency::s_fields[] = {
    qvRef<&TTaskDependency::m_condition>(1, qvIfNotEmpty),
    {2, &TTaskDependency::m_fromInstanceId},
    {3, &TTaskDependency::m_toInstanceId},
    qvRef<&TTaskDependency::m_twin>(5, qvIfNotEmpty),
};

// The condition is read by readCondition.
const QvField<TTaskDependency> TTaskDependency::s_readFields[] = {
    {2, &TTaskDependency::m_fromInstanceId},
    {3, &TTaskDependency::m_toInstanceId},
    qvRef<&TTaskDependency::m_twin>(5),
};

void TTaskDependency::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TTaskDependency::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    // The read table has no entry for tag 1, so the callback takes the condition, where it can
    // also note whether the object was met before.
    qvReadBlock(ar, *this, s_readFields, [&](short tag) { return readCondition(ar, tag); });
    const bool paired = pairOnRead();
    // Set even when pairing failed, so that a half read later that names this one is refused in
    // pairOnRead.
    m_blockRead = true;
    if (!paired) qvFailRead(ar);
}

// Returns true once tag 1 is dealt with, even if its content was bad; the failure itself is
// reported through qvFailRead. Any other tag gives false.
bool TTaskDependency::readCondition(QvArchive& ar, short tag) {
    if (tag != 1) return false;
    if (m_condition != nullptr) {  // a repeated field
        qvFailRead(ar);
        return true;
    }
    TObject* object = ar.readObject();
    const bool met = ar.wasBackReference() != 0;
    auto* condition = dynamic_cast<TWorkflowExpr*>(object);
    if (object != nullptr && condition == nullptr) {
        // An object of the wrong class is deleted only if this call created it; a back reference
        // still belongs to whoever read it first.
        if (!met) delete object;
        qvFailRead(ar);
        return true;
    }
    m_condition = condition;
    // A back reference means another reader already holds this condition, so this half must not
    // delete it until pairOnRead has settled ownership.
    m_conditionBorrowed = met && condition != nullptr;
    return true;
}

// Checks that two halves name each other, whichever block ends first. Say A reads its condition
// and then, nested in its twin field, B: B meets the condition as a back reference, so it borrows,
// and names A. B ends first and sets A's m_twinNamedBy to B. When A ends, its twin is B, B's block
// is read and only B borrows, so the pair is accepted. A false result makes deserialize fail the
// read.
bool TTaskDependency::pairOnRead() {
    bool sound = true;
    TTaskDependency* twin = m_twin;
    if (twin == this) {
        m_twin = twin = nullptr;
        sound = false;
    }
    if (TTaskDependency* namer = m_twinNamedBy) {
        m_twinNamedBy = nullptr;
        // Another half named this one, but this one names a different twin or none, so the namer's
        // link is cut.
        if (twin != namer) {
            if (namer->m_twin == this) namer->m_twin = nullptr;
            sound = false;
        }
    } else if (twin != nullptr && (twin->m_blockRead || twin->m_twinNamedBy != nullptr)) {
        // Its block is read without naming this one, or another half named it first.
        m_twin = twin = nullptr;
        sound = false;
    } else if (twin != nullptr) {
        twin->m_twinNamedBy = this;  // its block, read later, must name this one back
    }
    if (twin != nullptr && twin->m_blockRead && sound) {
        // The second of the pair to end: one condition, first met by exactly one of them.
        const bool one = twin->m_condition == m_condition &&
                         (m_condition == nullptr || m_conditionBorrowed != twin->m_conditionBorrowed);
        if (one) {
            // From here both halves share the condition equally, and the destructor's hand-over
            // ensures a single delete.
            m_conditionBorrowed = twin->m_conditionBorrowed = false;
            return true;
        }
        sound = false;
    }
    if (twin == nullptr && m_conditionBorrowed) sound = false;  // another link's condition
    if (!sound) {
        if (twin != nullptr && twin->m_twin == this) twin->m_twin = nullptr;
        if (twin != nullptr && twin->m_twinNamedBy == this) twin->m_twinNamedBy = nullptr;
        m_twin = nullptr;
        // A borrowed pointer is dropped, not deleted, because its first reader still owns the
        // object. A half that owns its condition keeps it.
        if (m_conditionBorrowed) {
            m_condition = nullptr;
            m_conditionBorrowed = false;
        }
        if (twin != nullptr && twin->m_conditionBorrowed) {
            twin->m_condition = nullptr;
            twin->m_conditionBorrowed = false;
        }
    }
    return sound;
}

// ---- comparison ----

int TTaskDependency::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                 unsigned char kind, int side) {
    const TTaskDependency* link = nullptr;
    if (other != nullptr) {
        link = dynamic_cast<const TTaskDependency*>(other);
        if (!QVASSERT(link != nullptr)) return 0;
    }
    // A nonzero side picks the task at the "to" end, zero the one at the "from" end. If it cannot
    // be found, nothing is added to the results.
    const TTaskInstance* mine = getDependentInstance(side != 0 ? m_toInstanceId : m_fromInstanceId);
    if (!QVASSERT(mine != nullptr)) return 0;
    auto* node = new TDiffNODE(mine->getObjectName(), kind);
    results.append(node);
    const QvUString text = m_condition != nullptr ? m_condition->m_conditionText : QvUString();
    // With nothing to compare against, the node carries just this link's condition text, marked
    // with the caller's kind.
    if (link == nullptr) {
        node->setValues(text, kind);
        return 0;
    }
    const TTaskInstance* theirs =
        link->getDependentInstance(side != 0 ? link->m_toInstanceId : link->m_fromInstanceId);
    if (QVASSERT(theirs != nullptr)) {
        const QvUString& name = theirs->getObjectName();
        if (!name.isEmpty() && qvUStricmp(name.c_str(), mine->getObjectName().c_str()) != 0) {
            // When the task names differ, the label shows both, this side first: "Check" against
            // "Approve" gives "Check/Approve".
            node->setLabel(mine->getObjectName() + QvUString(u"/") + name);
            node->setDifferent();
        }
    }
    node->setValues(text, link->m_condition != nullptr ? link->m_condition->m_conditionText : QvUString(),
                    TDiffNODE::BOTH);
    return 0;
}

// ---- XML ----

int TTaskDependency::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr && m_parent != nullptr && m_parent->getWorkflow() != nullptr)) return 0;
    const TTaskInstance* from = nullptr;
    const TTaskInstance* to = nullptr;
    // Both ends are looked up by id in one pass over the workflow, so the twin is not needed. Null
    // entries are skipped, and the first instance with a matching id is used.
    for (const TTaskInstance* instance : m_parent->getWorkflow()->getTaskInstances()) {
        if (instance == nullptr) continue;
        if (from == nullptr && instance->getObjectId() == m_fromInstanceId) from = instance;
        if (to == nullptr && instance->getObjectId() == m_toInstanceId) to = instance;
        if (from != nullptr && to != nullptr) break;
    }
    // The link is written only if both ends exist, so a missing task leaves the parent without a
    // new child and newNode untouched.
    if (from == nullptr || to == nullptr) return 0;
    TXMLNode child = parent->addChild(TElement(*getElementName(kElemWorkflowLink), nullptr));
    if (newNode != nullptr) *newNode = child;
    child.setAttribute(*getAttributeName(kAttrFromTask), from->getObjectName());
    child.setAttribute(*getAttributeName(kAttrToTask), to->getObjectName());
    // A link without a condition gets no condition attribute, while one whose text is empty still
    // reaches this call.
    if (m_condition != nullptr)
        child.setAttribute(*getAttributeName(kAttrCondition), m_condition->m_conditionText);
    return 0;
}
