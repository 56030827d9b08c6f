// The table's editing interface: fields and groups created, deleted and moved by index, and the
// two positional rules they rest on (a group's block of fields moved behind another group, and
// group order kept when a field is placed at an index).

#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsrctarg.h"

namespace {

// Three of these messages take a number and go through withNumber; MSG_GROUP_NOT_MOVED is handed
// to setError as it is.
enum : int {
    MSG_FIELD_INDEX = 51268,
    MSG_GROUP_INDEX = 51270,
    MSG_GROUP_NOT_MOVED = 51271,
    MSG_BAD_GROUP_ORDER = 51441,
};

// The message text itself serves as the format string, so a message passed here has to take
// exactly one int.
QvUString withNumber(int message, int number) {
    return QvUString::format(qvGetMsg(message).c_str(), number);
}

// Deleted fields stay linked in the sibling chain and must be skipped, because the indexes given
// to isFieldIndexValid and iMoveField count live fields only.
int liveFieldCount(const TRepTable& table) {
    int n = 0;
    for (TTableField* f = table.getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        if (!f->isDeleted()) ++n;
    return n;
}

// Matches by pointer, not by id or order number; -1 says the group is not in the list.
int indexIn(const TTableGroupSortedVector& sorted, const TTableGroup* group) {
    for (size_t i = 0; i < sorted.entries(); ++i)
        if (sorted[i] == group) return static_cast<int>(i);
    return -1;
}

}  // namespace

// ---- fields ----

void TRepTable::unlinkField(TTableField* field) {
    // The head has no predecessor to patch, so it is handled first by moving the table's first
    // pointer. A field that is not in the chain leaves the chain unchanged. The field's own link
    // is cleared in every case, and freeing it is left to the caller.
    TTableField* first = getFirstField();
    if (first == field) {
        setFirstField(field->getSibling(nullptr));
    } else if (TTableField* prev = findPreviousField(first, nullptr, field)) {
        prev->setSibling(field->getSibling(nullptr));
    }
    field->setSibling(nullptr);
}

int TRepTable::iCreateFieldAt(const QvUString& name, const QvUString& dataType, unsigned precision, int scale,
                              int position, TTableField*& out) {
    out = nullptr;
    TTableField* field = nullptr;
    if (!canNotHaveGroups() || iNewField(field) != 0 || !QVASSERT(field != nullptr)) return -1;
    field->m_groupId = field->m_outputGroupId = 0;
    // The insert comes last, so a field refused for its name or data type was never linked and can
    // simply be deleted.
    if (field->iSetName(name) != 0 ||
        field->iSetDataType(dataType, precision, static_cast<int>(scale)) != 0 ||
        iInsertNonGroupedTableField(field, position) != 0) {
        delete field;
        return -1;
    }
    // A field whose ids cannot be set would be saved without them: it goes again.
    if (field->initIDs() != 0) {
        // The field is in the chain by now; deleting it without unlinking would leave its
        // predecessor, or the table's first pointer, aimed at freed memory.
        unlinkField(field);
        delete field;
        return -1;
    }
    out = field;
    setModified(1);
    return 0;
}

int TRepTable::iCreateFieldAt(const QvUString& name, const QvUString& dataType, unsigned precision, int scale,
                              TTableGroup* group, int position, TTableField*& out) {
    out = nullptr;
    if (!canHaveGroups() || !isGroupValid(group)) return -1;
    TTableField* field = nullptr;
    if (iNewField(field) != 0 || !QVASSERT(field != nullptr)) return -1;
    // The insert below receives only the field and a position, so the group has to be recorded in
    // the field beforehand. A group that is both input and output sets both port bits.
    field->m_groupId = field->m_outputGroupId = group->getId();
    if (group->isInputGroup()) field->m_portType |= TTableField::PORT_INPUT;
    if (group->isOutputGroup()) field->m_portType |= TTableField::PORT_OUTPUT;
    if (field->iSetName(name) != 0 || field->iSetDataType(dataType, precision, scale) != 0 ||
        iInsertGroupedTableField(field, position) != 0) {
        delete field;
        return -1;
    }
    if (field->initIDs() != 0) {
        unlinkField(field);
        delete field;
        return -1;
    }
    out = field;
    setModified(1);
    return 0;
}

int TRepTable::iDeleteField(TTableField*& field) {
    if (!isFieldValid(field) || field->getParentTable() != this) return -1;
    // The field is only marked: it keeps its memory and its place in the chain, and walks such as
    // liveFieldCount pass over it.
    field->setDeleted(1);
    field = nullptr;
    setModified(1);
    return 0;
}

// Accepts -1, which iMoveField turns into a move with no target field, and 0 up to the live count
// less one: with three live fields, 0 to 2. Anything else sets the error text.
int TRepTable::isFieldIndexValid(int index) {
    if (index == -1) return 1;
    QVASSERT(getFirstField() != nullptr);
    if (index >= 0 && index < liveFieldCount(*this)) return 1;
    setError(withNumber(MSG_FIELD_INDEX, index));
    return 0;
}

int TRepTable::iMoveField(TTableField* field, int index) {
    if (!isFieldValid(field) || !isFieldIndexValid(index)) return -1;
    if (index == -1) return iMoveField(field, static_cast<TTableField*>(nullptr));
    // The walk stops at the target, so own stays -1 when the field lies further on, and that is
    // how the direction is known. With live fields A B C D, moving D to 1 leaves own at -1 and the
    // target at B. Moving A to 2 gives own 0 and target C, which is then advanced to D, so that A
    // ends up behind C.
    int own = -1, count = 0;
    TTableField* target = nullptr;
    for (TTableField* f = getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        if (f->isDeleted()) continue;
        if (f == field) own = count;
        if (count == index) {
            target = f;
            break;
        }
        ++count;
    }
    if (own == index) return 0;
    // Towards the end the field goes behind the field now at the index.
    if (own >= 0 && target != nullptr) target = target->getSibling(nullptr);
    return iMoveField(field, target);
}

// Null has two meanings: the field is the start itself, or it is not in the chain. Callers that
// must tell them apart compare with the head first, as unlinkField does.
TTableField* TRepTable::findPreviousField(TTableField* start, unsigned* cookie, TTableField* field) const {
    if (start == nullptr || field == nullptr || start == field) return nullptr;
    for (TTableField* f = start; f != nullptr; f = f->getSibling(cookie))
        if (f->getSibling(cookie) == field) return f;
    return nullptr;
}

int TRepTable::iGetFieldList(TTableGroup* group, RWTValOrderedVector<TTableField*>& out) {
    if (!isGroupValid(group)) return -1;
    return group->getGroupFields(&out, 1) == 0 ? 0 : -1;
}

// The result may still hold deleted fields; isIndexValidForGroupOrder makes the same call and
// tests each entry it uses.
int TRepTable::iGetFieldList(RWTValOrderedVector<TTableField*>& out) {
    return getAllFields(out, 0);
}

// ---- groups ----

int TRepTable::isGroupIndexValid(int index) {
    // -1 stands for the last place, as iMoveGroup reads it. Other indexes count groups in sorted
    // order, not by id.
    if (index == -1) return 1;
    TTableGroupSortedVector sorted;
    if (!sortGroups(sorted)) return 0;
    if (index >= 0 && static_cast<size_t>(index) < sorted.entries()) return 1;
    setError(withNumber(MSG_GROUP_INDEX, index));
    return 0;
}

// Creates a group at the given order number, or with its own id as order number when order is 0.
// Until the group is handed to the table the unique_ptr owns it, so each refusal frees it.
int TRepTable::iCreateGroup(const QvUString& name, uint32_t order, TTableGroup*& out) {
    out = nullptr;
    if (!canHaveGroups()) return -1;
    std::unique_ptr<TTableGroup> group(
        dynamic_cast<TTableGroup*>(TTableGroup::staticRuntimeClass()->CreateObject()));
    if (!group) return -1;
    iSetGroupType(group.get());
    const uint32_t highestBefore = m_highestGroupId;
    // A refused group hands out no id: the next create takes the same one.
    auto refuse = [&] {
        m_highestGroupId = highestBefore;
        return -1;
    };
    const uint32_t id = nextGroupId();
    group->setId(id);
    group->setOrder(id);
    group->setTable(this);
    group->changeReposit(m_repository);
    TTableGroupSortedVector sorted;
    if (order != 0) {
        if (!sortGroups(sorted)) return refuse();
        // A kind may refuse with -1 as well as 0.
        if (iValidateOrderForGroup(sorted, order) != 1) {
            setError(withNumber(MSG_BAD_GROUP_ORDER, static_cast<int>(order)));
            return refuse();
        }
    }
    // The name is checked before any other group is renumbered, so a refusal changes nothing.
    if (group->iSetName(name) != 0) return refuse();
    if (order != 0) {
        // The existing groups are numbered afresh from 1, leaving a gap at the requested number.
        // With three groups and order 2 they become 1, 3 and 4, and the new group takes 2. It is
        // not in the sorted list yet, so the loop cannot touch it.
        uint32_t counter = 1;
        for (TTableGroup* g : sorted) {
            if (counter == order) ++counter;
            g->setOrder(counter++);
        }
        group->setOrder(order);
    }
    out = group.get();
    addGroup(group.release());
    return 0;
}

int TRepTable::iDeleteGroup(TTableGroup*& group) {
    if (!isGroupValid(group)) return -1;
    RWTValOrderedVector<TTableField*> fields;
    // The fields are collected while the group still exists, but marked only after deleteGroup
    // succeeds, so a refused deletion leaves them live.
    if (group->getGroupFields(&fields, 0) != 0) return -1;
    if (!deleteGroup(group)) return -1;
    for (TTableField* f : fields) f->setDeleted(1);
    group = nullptr;
    return 0;
}

int TRepTable::iGetGroup(int index, TTableGroup*& out) {
    out = nullptr;
    // Unlike the move functions, this one does not take -1 for the last group.
    if (index < 0 || index >= getGroupCount()) return -1;
    TTableGroupSortedVector sorted;
    if (!sortGroups(sorted)) return -1;
    if (!QVASSERT(static_cast<size_t>(index) < sorted.entries())) return -1;
    out = sorted[static_cast<size_t>(index)];
    QVASSERT(out != nullptr);
    return out != nullptr ? 0 : -1;
}

int TRepTable::iMoveGroup(TTableGroup* group, int index) {
    if (!isGroupValid(group) || !isGroupIndexValid(index)) return -1;
    TTableGroupSortedVector sorted;
    if (!sortGroups(sorted) || sorted.entries() == 0) {
        setError(MSG_GROUP_NOT_MOVED);
        return -1;
    }
    const size_t n = sorted.entries();
    // Starts as success, so a group already in the right place returns 0 without any change.
    int moved = 1;
    if (index == -1) {
        if (sorted[n - 1] != group) moved = moveGroup(group, sorted[n - 1]);
    } else if (index == 0) {
        // moveGroup can only place a group behind another, so reaching the front takes two moves.
        // With A B C, moving C to 0 first gives A C B, then A goes behind C: C A B.
        TTableGroup* first = sorted[0];
        if (first != group) moved = moveGroup(group, first) && moveGroup(first, group);
    } else {
        const int current = indexIn(sorted, group);
        if (current != index) {
            if (!QVASSERT(index > 0 && static_cast<size_t>(index) < n)) return -1;
            // The group to follow depends on the direction, since leaving its old place shifts the
            // groups after it. With A B C D, A to 2 goes behind C (B C A D), while D to 1 goes
            // behind A (A D B C).
            moved = current < index ? moveGroup(group, sorted[static_cast<size_t>(index)])
                                    : moveGroup(group, sorted[static_cast<size_t>(index) - 1]);
        }
    }
    if (!moved) {
        setError(MSG_GROUP_NOT_MOVED);
        return -1;
    }
    return 0;
}

// Cuts the group's fields out of the chain as one block, links them in behind the fields of the
// other group, then adjusts the order numbers. The block must be contiguous in the chain, because
// only its two ends are relinked. The two groups must differ; iMoveGroup sees to that. A group
// without fields changes only its order number.
int TRepTable::moveGroup(TTableGroup* group, TTableGroup* after) {
    if (!QVASSERT(group != nullptr && after != nullptr)) return 0;
    TTableGroupSortedVector sorted;
    if (!sortGroups(sorted)) return 0;
    RWTValOrderedVector<TTableField*> fields;
    if (group->getGroupFields(&fields, 0) != 0) return 0;
    TTableField* to = nullptr;
    if (fields.entries() != 0) {
        TTableField* first = fields[0];
        TTableField* last = fields[fields.entries() - 1];
        TTableField* prev = findPreviousField(getFirstField(), nullptr, first);
        TTableField* next = last->getSibling(nullptr);
        if (prev != nullptr)
            prev->setSibling(next);
        else
            // Also when the block was the whole chain: the chain is then empty, never circular.
            setFirstField(next);
        if (!findToField(group, after, sorted, to, 1)) return 0;
        if (to != nullptr) {
            // The tail has to take over the successor before the target is redirected, or the rest
            // of the chain would be lost. For A1 A2 B1 C1 with A moved behind B, A2 is linked to
            // C1 first, then B1 to A1: B1 A1 A2 C1.
            last->setSibling(to->getSibling(nullptr));
            to->setSibling(first);
        } else {
            last->setSibling(getFirstField());
            setFirstField(first);
        }
    }
    updateGroupOrder(group, after, sorted);
    fixOffsets();
    return 1;
}

// Finds the field behind which the group's block belongs. Returning 1 with a null out is a valid
// answer: no earlier group has fields, so the block goes to the head of the chain. 0 reports
// failure.
int TRepTable::findToField(TTableGroup* group, TTableGroup* after, const TTableGroupSortedVector& sorted,
                           TTableField*& out, int liveOnly) {
    out = nullptr;
    if (!QVASSERT(group != nullptr && after != nullptr)) return 0;
    RWTValOrderedVector<TTableField*> fields;
    if (after->getGroupFields(&fields, liveOnly) != 0) return 0;
    if (fields.entries() != 0) {
        out = fields[fields.entries() - 1];
        return 1;
    }
    const int at = indexIn(sorted, after);
    if (!QVASSERT(at >= 0)) return 1;
    // The group to follow is empty, so the nearest earlier group with fields decides. The group
    // being placed is passed over, as its own fields cannot be the anchor. With A, C and an empty
    // B in that order, C moved behind B lands after A's last field.
    for (int i = at - 1; i >= 0; --i) {
        TTableGroup* g = sorted[static_cast<size_t>(i)];
        if (g == group) continue;
        if (g->getGroupFields(&fields, liveOnly) != 0) return 0;
        if (fields.entries() != 0) {
            out = fields[fields.entries() - 1];
            break;
        }
    }
    return 1;
}

int TRepTable::updateGroupOrder(TTableGroup* group, TTableGroup* after,
                                const TTableGroupSortedVector& sorted) {
    // Both numbers are read up front because the first loop also lowers the number of the group to
    // follow. With orders 1 2 3 4, moving 1 behind 3 turns 2 and 3 into 1 and 2 and gives the
    // group 3; moving 4 behind 1 turns 2 and 3 into 3 and 4 and gives it 2. The bounds exclude the
    // moving group itself.
    const uint32_t own = group->getOrder(), target = after->getOrder();
    if (own < target) {
        for (TTableGroup* g : sorted)
            if (g->getOrder() > own && g->getOrder() <= target) g->setOrder(g->getOrder() - 1);
        group->setOrder(target);
    } else if (own > target) {
        for (TTableGroup* g : sorted)
            if (g->getOrder() > target && g->getOrder() < own) g->setOrder(g->getOrder() + 1);
        group->setOrder(target + 1);
    }
    return 1;
}

int TRepTable::iFindToField(TTableGroup* group, TTableField*& out, int liveOnly) {
    out = nullptr;
    TTableGroupSortedVector sorted;
    if (!sortGroups(sorted)) return -1;
    const int at = indexIn(sorted, group);
    if (at < 0) return -1;
    // The first group has nothing before it: success with a null field, meaning the head of the
    // chain.
    if (at == 0) return 0;
    return findToField(group, sorted[static_cast<size_t>(at) - 1], sorted, out, liveOnly) ? 0 : -1;
}

// Checks a position against the nearest live field on either side: the field's group may not sort
// before the left neighbour's group or after the right one's. For a1 a2 b1 with A ordered before
// B, position 1 accepts only A's fields, while position 2 accepts those of A and B.
int TRepTable::isIndexValidForGroupOrder(TTableField* field, int position, int output) {
    if (!QVASSERT(field != nullptr)) return 0;
    RWTValOrderedVector<TTableField*> all;
    // A source's, target's or transformation's field list answers no failure (the base's is a misuse report).
    (void)getAllFields(all, 0);
    // A position equal to the number of entries is allowed and means behind the last field.
    if (position < 0 || static_cast<size_t>(position) > all.entries()) return 0;
    // The output flag selects which of a field's two group ids is compared; the two wrappers below
    // differ only in this.
    auto groupOf = [&](const TTableField* f) { return getGroup(output ? f->m_outputGroupId : f->m_groupId); };
    TTableField* before = nullptr;
    for (int i = position - 1; i >= 0 && before == nullptr; --i)
        if (!all[static_cast<size_t>(i)]->isDeleted()) before = all[static_cast<size_t>(i)];
    TTableField* atOrAfter = nullptr;
    for (size_t i = static_cast<size_t>(position); i < all.entries() && atOrAfter == nullptr; ++i)
        if (!all[i]->isDeleted()) atOrAfter = all[i];
    const TTableGroup* own = groupOf(field);
    if (!QVASSERT(own != nullptr)) return 0;
    const TTableGroup* beforeGroup = before ? groupOf(before) : nullptr;
    const TTableGroup* afterGroup = atOrAfter ? groupOf(atOrAfter) : nullptr;
    if (before != nullptr) {
        if (!QVASSERT(beforeGroup != nullptr)) return 0;
        if (own->getOrder() < beforeGroup->getOrder()) return 0;
    }
    if (atOrAfter != nullptr) {
        if (!QVASSERT(afterGroup != nullptr)) return 0;
        if (afterGroup->getOrder() < own->getOrder()) return 0;
    }
    // Between two fields of one group only that group's own fields may stand.
    if (beforeGroup != nullptr && beforeGroup == afterGroup && beforeGroup != own) return 0;
    return 1;
}

int TRepTable::iIsIndexValidForInputGroupOrder(TTableField* field, int position) {
    return isIndexValidForGroupOrder(field, position, 0);
}

int TRepTable::iIsIndexValidForOutputGroupOrder(TTableField* field, int position) {
    return isIndexValidForGroupOrder(field, position, 1);
}
