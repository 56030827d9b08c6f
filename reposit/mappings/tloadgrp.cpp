/*
 * Derives the targets of a load-order group from its qualifiers by asking the mapping, and
 * compares groups by the load orders those targets carry. The target list is a cache that
 * getTargets rebuilds from scratch; getMinTargetOrder and setTargetOrder call it first, and both
 * comparisons go through getMinTargetOrder, so even comparing two groups rewrites m_targets in
 * each. The orders live in the target instances, not in the group.
 */
#include "reposit/mappings/tloadgrp.h"

#include <memory>
#include <unordered_set>

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"

// The group's archive form is written with the mapping's (loadmaparch.cpp).
QV_IMPLEMENT_SERIAL(TLoadGroup, TRepositObject, 278)

TLoadGroup::TLoadGroup(TLoaderMapping* mapping) : m_mapping(mapping) {
    QVASSERT(mapping != nullptr);
}

// Equal means the same smallest order, not the same members: two groups without an ordered target
// both answer kUnordered and compare equal. The casts drop const because getMinTargetOrder refills
// m_targets.
int TLoadGroup::operator==(const TRepositObject& other) const {
    auto* o = dynamic_cast<const TLoadGroup*>(&other);
    if (o == nullptr) return 0;
    return const_cast<TLoadGroup*>(this)->getMinTargetOrder() == const_cast<TLoadGroup*>(o)->getMinTargetOrder();
}

int TLoadGroup::operator<(const TRepositObject& other) const {
    auto* o = dynamic_cast<const TLoadGroup*>(&other);
    if (o == nullptr) return 0;
    return static_cast<int32_t>(const_cast<TLoadGroup*>(this)->getMinTargetOrder()) <
                   static_cast<int32_t>(const_cast<TLoadGroup*>(o)->getMinTargetOrder())
               ? 1
               : 0;
}

uint32_t TLoadGroup::getMinTargetOrder() {
    getTargets();
    uint32_t least = 0;
    for (TWidgetInstance* t : m_targets) {
        auto* target = dynamic_cast<TTargetInstance*>(t);
        if (!QVASSERT(target != nullptr)) continue;
        const uint32_t order = target->getTargetLoadOrder();
        // Order 0 marks a target that has no order yet and is passed over: orders 0, 7, 3 give 3.
        if (order != 0 && (least == 0 || order < least)) least = order;
    }
    return least == 0 ? kUnordered : least;
}

void TLoadGroup::getName(QvUString& out) const {
    out.clear();
    for (size_t i = 0; i < m_qualifiers.entries(); ++i) {
        // The comma depends on position alone, so a null entry leaves an empty name: A, null, B
        // gives "A,,B".
        if (i > 0) out += QvUString(u",");
        if (m_qualifiers[i] != nullptr) out += m_qualifiers[i]->getInstanceName();
    }
}

int TLoadGroup::contains(const TWidgetInstance* instance) const {
    for (TWidgetInstance* q : m_qualifiers)
        if (q == instance) return 1;
    return 0;
}

int TLoadGroup::remove(TWidgetInstance* instance) {
    for (size_t i = 0; i < m_qualifiers.entries(); ++i)
        if (m_qualifiers[i] == instance) {
            // One call takes out one entry; a qualifier inserted twice is still held afterwards.
            m_qualifiers.removeAt(i);
            return 1;
        }
    return 0;
}

void TLoadGroup::getTargets() {
    m_targets.clear();
    if (!QVASSERT(m_mapping != nullptr)) return;
    std::unordered_set<const TWidgetInstance*> held;
    RWTValOrderedVector<TWidgetInstance*> found;
    for (TWidgetInstance* q : m_qualifiers) {
        m_mapping->getTargetsFromDSQ(q, found);
        // A target reached from several qualifiers is listed once, at its first place. This also
        // makes the result independent of whether the mapping replaces or extends what found held
        // from the qualifier before.
        for (TWidgetInstance* t : found)
            if (QVASSERT(t != nullptr) && held.insert(t).second) m_targets.append(t);
    }
}

void TLoadGroup::setTargetOrder(uint32_t order) {
    getTargets();
    for (TWidgetInstance* t : m_targets) {
        auto* target = dynamic_cast<TTargetInstance*>(t);
        if (!QVASSERT(target != nullptr)) continue;
        // A target reached from two groups is numbered twice: reported, and the later number holds.
        QVASSERT(target->getTargetLoadOrder() == 0);
        target->setTargetLoadOrder(order);
    }
}

void TLoadGroup::append(const TLoadGroup* other) {
    if (!QVASSERT(other != nullptr)) return;
    std::unordered_set<const TWidgetInstance*> held(m_qualifiers.begin(), m_qualifiers.end());
    // Accepted qualifiers join held at once, so one listed twice in other is taken once, and
    // appending a group to itself changes nothing.
    for (TWidgetInstance* q : other->m_qualifiers)
        if (held.insert(q).second) m_qualifiers.append(q);
}
