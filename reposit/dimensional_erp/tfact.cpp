/*
 * Implements the facts of a cube and their fields: archive form, comparison, deep copy, in-place
 * replacement, id assignment and target fetching. Copy and replace run the base class step first,
 * then bring the field list into line with the source, then deal with the target. New fields made
 * on either path are pointed at this fact and at the matching field of this fact's own cube, so
 * the cube should be set beforehand. Copy and replace return 1 for success and 0 for failure,
 * whereas assignIds returns 0 and -1.
 */
#include "reposit/dimensional_erp/tfact.h"

#include "reposit/dimensional_erp/tcube.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/ttarget.h"

QV_IMPLEMENT_SERIAL(TRepFactProperty, TRepositObject, CLASSID_TRepFactProperty)
QV_IMPLEMENT_SERIAL(TRepFact, TRepositObject, CLASSID_TRepFact)

namespace {

// Without an archive context the object keeps the repository it already had.
void tfactTakeRepository(QvArchive& ar, TRepositObject& object) {
    if (QvArchContext* context = ar.getContext()) object.changeReposit(context->getRepBase());
}

// Duplicates are found by address, not by operator==, so two equal but distinct objects both go
// in. Null is ignored.
void tfactGatherOnce(RWTValOrderedVector<TObject*>& list, TObject* object) {
    if (object == nullptr) return;
    for (TObject* o : list)
        if (o == object) return;
    list.append(object);
}

}  // namespace

// ---- fact fields ----

const QvField<TRepFactProperty> TRepFactProperty::s_fields[] = {
    qvRef<&TRepFactProperty::m_cubeField>(0, qvIfNotEmpty),
    qvRef<&TRepFactProperty::m_fact>(1, qvIfNotEmpty),
    {2, &TRepFactProperty::m_cubeId},
    {3, &TRepFactProperty::m_factId},
    {4, &TRepFactProperty::m_fieldId},
    {5, &TRepFactProperty::m_order},
};

TRepFactProperty::~TRepFactProperty() = default;

void TRepFactProperty::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Reads in the order serialize wrote: base part, then field block. The parent argument is unused;
// the owning fact comes from the block.
void TRepFactProperty::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    tfactTakeRepository(ar, *this);
    qvReadBlock(ar, *this, s_fields);
}

int TRepFactProperty::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& field = static_cast<const TRepFactProperty&>(other);
    return m_fieldId == field.m_fieldId && m_factId == field.m_factId && m_cubeId == field.m_cubeId ? 1 : 0;
}

// Equal orders are less in neither direction: 2 against 5 gives 1, while 5 against 5 gives 0 both
// ways.
int TRepFactProperty::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& field = static_cast<const TRepFactProperty&>(other);
    QVASSERT(field.m_cubeField != nullptr);
    return m_order < field.m_order ? 1 : 0;
}

int TRepFactProperty::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return TRepositObject::copyObject(source, flags, copyEngine);
}

int TRepFactProperty::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // A field replaced in place stays the field of its fact and of its cube field.
    TRepFact* fact = m_fact;
    // Both pointers are saved up front because this class's bitwiseCopy assigns every member, the
    // two pointers included.
    TRepCubeProperty* cubeField = m_cubeField;
    const int result = TRepositObject::replaceObject(source, flags, copyEngine);
    m_fact = fact;
    m_cubeField = cubeField;
    return result;
}

// The whole-object assignment also takes the source's fact and cube field pointers. A caller that
// wants the field under another fact must set both afterwards, as copyFactProperty does.
void TRepFactProperty::bitwiseCopy(const TRepositObject* source) {
    const auto* field = dynamic_cast<const TRepFactProperty*>(source);
    if (!QVASSERT(field != nullptr && field != this)) return;
    *this = *field;
}

// ---- facts ----

const QvField<TRepFact> TRepFact::s_fields[] = {
    {0, &TRepFact::m_subjectId},
    {2, &TRepFact::m_factId},
    {3, &TRepFact::m_name},
    {4, &TRepFact::m_comments},
    {5, &TRepFact::m_targetId},
    {6, &TRepFact::m_aggregateType},
    {7, &TRepFact::m_valid},
    qvRef<&TRepFact::m_cube>(8, qvIfNotEmpty),
    qvDimHeld<&TRepFact::m_target>(9),
    qvDimOwnedList<&TRepFact::m_fields>(10),
    qvDimHeld<&TRepFact::m_unowned>(11),
    qvDimAttached<&TRepFact::m_attached>(12),
};

// The target and the unowned object are not deleted here; their holders settle that by whether
// they are held or borrowed.
TRepFact::~TRepFact() {
    m_fields.clearAndDestroy();
    m_dropped.clearAndDestroy();
    delete m_attached;
}

// Fields in m_dropped are not in the field table, so a replaced fact travels without them.
void TRepFact::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepFact::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    tfactTakeRepository(ar, *this);
    qvReadBlock(ar, *this, s_fields);
}

int TRepFact::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& fact = static_cast<const TRepFact&>(other);
    // A fact id counts only within its cube: fact 3 of cube 7 differs from fact 3 of cube 8.
    // Without a cube on both sides there is no match.
    if (!QVASSERT(fact.m_cube != nullptr) || m_cube == nullptr) return 0;
    return m_cube->m_cubeId == fact.m_cube->m_cubeId && m_factId == fact.m_factId ? 1 : 0;
}

QvUString TRepFact::getObjectTypeName() const {
    return u"fact";
}

void TRepFact::bitwiseCopy(const TRepositObject* source) {
    const auto* fact = dynamic_cast<const TRepFact*>(source);
    if (!QVASSERT(fact != nullptr && fact != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_subjectId = fact->m_subjectId;
    m_factId = fact->m_factId;
    m_name = fact->m_name;
    m_comments = fact->m_comments;
    // The target id moves over although the target object does not; copyObject and replaceObject
    // handle the object itself.
    m_targetId = fact->m_targetId;
    m_aggregateType = fact->m_aggregateType;
    m_valid = fact->m_valid;
}

// A failure returns 0 without undoing the steps already taken.
int TRepFact::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* fact = dynamic_cast<TRepFact*>(source);
    if (!QVASSERT(fact != nullptr && fact != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    if (copyFactProperty(fact) == 0) return 0;
    if (TRepTarget* theirs = fact->getTarget()) {
        auto* copy = dynamic_cast<TRepTarget*>(TDeepCopy::deepCopy(theirs, 0));
        QVASSERT(copy != nullptr);
        // The copy belongs to this fact, so it is held rather than set, which would only borrow
        // it.
        m_target.hold(copy);
    } else {
        m_target.reset();
    }
    return 1;
}

int TRepFact::copyFactProperty(TRepFact* other) {
    // The old fields go before other is looked at, so a null other leaves an empty list. Never
    // pass this fact itself.
    m_fields.clearAndDestroy();
    if (!QVASSERT(other != nullptr)) return 1;
    for (TRepFactProperty* field : other->m_fields) {
        if (!field) continue;
        auto* copy = dynamic_cast<TRepFactProperty*>(field->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        copy->m_fact = this;
        // A source field without its cube field is looked up by its own field id.
        const uint32_t fieldId = field->m_cubeField ? field->m_cubeField->m_fieldId : field->m_fieldId;
        // Looked up in this fact's cube, not the source's: a source field standing for cube field
        // 12 yields a copy that points at field 12 here. Without a cube the pointer stays null.
        copy->m_cubeField = m_cube ? m_cube->getCubeProperty(fieldId) : nullptr;
        m_fields.append(copy);
    }
    return 1;
}

int TRepFact::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* fact = dynamic_cast<TRepFact*>(source);
    if (!QVASSERT(fact != nullptr && fact != this)) return 0;
    if (TRepositObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    if (replaceFactProperty(fact) == 0) return 0;
    TRepTarget* mine = m_target.get();
    // Unlike copyObject, this keeps its own target object and replaces its contents, so pointers
    // to it stay valid. Nothing is done when both facts share one target or this fact has none.
    if (mine != nullptr && mine != fact->getTarget()) {
        if (!QVASSERT(fact->getTarget() != nullptr) ||
            mine->replaceObject(fact->getTarget(), 0, nullptr) == 0)
            return 0;
    }
    return 1;
}

int TRepFact::replaceFactProperty(TRepFact* other) {
    if (!QVASSERT(other != nullptr)) return 1;
    // The field id is the key for matching the two lists. The callbacks supply a copy for a field
    // to be added and take over one that is dropped.
    return dimdetail::replaceChildList(
        m_fields, other->m_fields, [](const TRepFactProperty* f) { return f->m_fieldId; },
        [this](TRepFactProperty* s) {
            auto* copy = dynamic_cast<TRepFactProperty*>(s->createDeepCopy(0, nullptr));
            if (!QVASSERT(copy != nullptr)) return copy;
            copy->m_fact = this;
            const uint32_t fieldId = s->m_cubeField ? s->m_cubeField->m_fieldId : s->m_fieldId;
            copy->m_cubeField = m_cube ? m_cube->getCubeProperty(fieldId) : nullptr;
            return copy;
        },
        [](TRepFactProperty*) {},
        [this](TRepFactProperty* f) {
            // Marked deleted and out of the list; kept, so that no pointer into it dangles.
            f->setDeleted(1);
            m_dropped.append(f);
        });
}

int TRepFact::assignIds(TCacheManager*) {
    if (!QVASSERT(m_cube != nullptr)) return -1;
    // Zero means not yet numbered. A fact that has an id keeps it, so a repeated call uses up no
    // further number.
    if (m_factId == 0) m_factId = m_cube->nextFactId();
    TRepositoryBase* repository = m_cube->getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    m_subjectId = repository->getProjId();
    return 0;
}

int TRepFact::fetchTarget(uint32_t targetId, uint32_t version, uint32_t refTime, TRepTarget*& out) {
    out = nullptr;
    if (!QVASSERT(m_repository != nullptr)) return 0;
    // The repository reports success as 0; this turns it into 1. On a missing repository, out is
    // already null.
    return m_repository->fetchTarget(targetId, version, refTime, out, 1, 0) == 0 ? 1 : 0;
}

int TRepFact::fixTarget(uint32_t targetId, uint32_t version, uint32_t refTime, TRepTarget*& out) {
    return fetchTarget(targetId, version, refTime, out);
}

void TRepFact::gatherAllObjects(RWTValOrderedVector<TObject*>& list) {
    // Borrowed objects are handed over as well as held ones. If target and unowned object are the
    // same, the list receives it once, yet both references are cleared.
    if (m_target.get() != nullptr) tfactGatherOnce(list, m_target.release());
    if (m_unowned.get() != nullptr) tfactGatherOnce(list, m_unowned.release());
}

// Leaves m_targetId alone, as holdTarget does; the caller keeps id and object in step.
void TRepFact::setTarget(TRepTarget* target) {
    m_target.set(target);
}

void TRepFact::holdTarget(TRepTarget* target) {
    m_target.hold(target);
}

void TRepFact::setAttachedObject(TObject* object) {
    // Setting the same object again must not delete it, or the member would dangle. Null just
    // drops the old one.
    if (object != m_attached) delete m_attached;
    m_attached = object;
}

// Only the owner pointer is set; ids, order and cube field are the caller's to fill. Add a field
// once only, since the list destroys its entries.
void TRepFact::addField(TRepFactProperty* field) {
    if (!QVASSERT(field != nullptr)) return;
    field->m_fact = this;
    m_fields.append(field);
}
