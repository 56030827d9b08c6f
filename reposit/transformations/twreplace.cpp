// Replacement and identity of transformations: an existing transformation takes over the
// contents of another while keeping its identity, and two transformations are compared before
// one is reused for the other. Ports and evaluation objects are matched through indexes, so that
// large transformations cost n log n, not a scan of one list per element of the other.

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"

namespace {

// Tested in replaceFields, where this type can leave the ports untouched.
constexpr uint32_t kTwreplaceWidgetNormalizer = 14;
constexpr size_t kTwreplaceAddedRoom = 64;
constexpr size_t kOutputRoom = 2;
// The largest size_t, which no list position can reach, so it can stand for "no match" beside
// index 0.
constexpr size_t kNone = static_cast<size_t>(-1);

// The entries of a work list under each key, in list order. Every entry sits under one key only
// and leaves through take, so the first entry still there is the one a scan from the front finds.
template <class Key, class Hash = std::hash<Key>, class Eq = std::equal_to<Key>>
class FirstMatch {
  public:
    // The order of the calls is the order in which take hands entries out, so callers add from the
    // front of their list.
    void add(const Key& key, size_t entry) { m_lists[key].entries.push_back(entry); }
    // Entries are not erased; a cursor moves past them. With entries 2 and 5 under a key, three
    // calls give 2, 5 and kNone, so duplicates pair off one to one and none is used twice.
    size_t take(const Key& key) {
        auto it = m_lists.find(key);
        if (it == m_lists.end() || it->second.next == it->second.entries.size()) return kNone;
        return it->second.entries[it->second.next++];
    }

  private:
    struct List {
        std::vector<size_t> entries;
        size_t next = 0;
    };
    std::unordered_map<Key, List, Hash, Eq> m_lists;
};

using ByName = FirstMatch<QvUString, QvUStringNoCaseHash, QvUStringNoCaseEqual>;

// Hash and comparison both ignore case and have to be changed together: names that compare equal
// must also hash alike.
template <class Value>
using TwreplaceNameMap = std::unordered_map<QvUString, Value, QvUStringNoCaseHash, QvUStringNoCaseEqual>;

// First live port by id and by name, as getField finds them.
struct LivePorts {
    // The maps borrow the ports and are filled once, in the constructor. A port renamed,
    // renumbered or deleted later is still found under its old key.
    std::unordered_map<uint32_t, TWidgetField*> byId;
    TwreplaceNameMap<TWidgetField*> byName;

    explicit LivePorts(const TWidgetFieldList* ports) {
        // A null list makes an empty index, so lookups give nullptr and callers need no test of
        // their own.
        if (ports == nullptr) return;
        byId.reserve(ports->entries());
        byName.reserve(ports->entries());
        for (TWidgetField* p : *ports) {
            if (p->isDeleted()) continue;
            // emplace does nothing when the key exists, which is what keeps the first of several
            // ports with the same id or name.
            byId.emplace(p->m_fieldId, p);
            byName.emplace(p->m_name, p);
        }
    }
    TWidgetField* id(uint32_t portId) const {
        auto it = byId.find(portId);
        return it != byId.end() ? it->second : nullptr;
    }
    TWidgetField* name(const QvUString& portName) const {
        auto it = byName.find(portName);
        return it != byName.end() ? it->second : nullptr;
    }
};

}  // namespace

// ---- replacement ----

int TRepWidget::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TRepWidget*>(source);
    // Returns 1 on success and 0 on failure. A source that is this object is refused, since the
    // steps below empty their own lists while reading the source's.
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (from->m_shortcut != nullptr) {
        if (!QVASSERT(m_shortcut != nullptr)) return 0;
        if (m_shortcut->replaceObject(from->m_shortcut, flags, copyEngine) == 0) return 0;
        m_name = from->m_name;
        m_description = from->m_description;
        // Status bits of the source are added to those already here; none is cleared.
        m_status |= from->getStatus();
    }
    // A shortcut's target keeps its contents unless it is to be replaced too.
    if (m_shortcut != nullptr && (flags & REPLACE_SHORTCUT_OBJECT) == 0) return 1;

    // Both values are read now because the base class call may overwrite them. When the two sides
    // are both generated, this object gets its own associated source back.
    const bool generated = isGeneratedDSQ() != 0;
    const uint32_t assocSourceId = m_assocSourceId;
    // The member-wise part leaves the owned lists and the repository with this object.
    if (TRepTable::replaceObject(source, flags, copyEngine) == 0) return 0;
    if (generated && from->isGeneratedDSQ()) m_assocSourceId = assocSourceId;

    // Owned parts made here are this object's alone: the engine is not told of them.
    setInitProps(nullptr);
    if (from->m_initProps != nullptr) {
        TRepositObject* made = from->m_initProps->createDeepCopy(flags, nullptr);
        auto* props = dynamic_cast<TRepInitProps*>(made);
        // A copy of the wrong type is deleted here, as nothing else holds it yet. m_initProps is
        // already null at that point, so no stale pointer remains.
        if (!QVASSERT(props != nullptr)) {
            delete made;
            return 0;
        }
        m_initProps = props;
    }
    if (!QVASSERT(m_ports != nullptr && m_evalObjects != nullptr && from->m_ports != nullptr &&
                  from->m_evalObjects != nullptr && m_ports != from->m_ports && m_evalObjects != from->m_evalObjects))
        return 0;
    // Ports go before evaluation objects: replaceEvals looks up output ports in m_ports by id and
    // name, and new ports have their ids once replaceFields is through.
    if (replaceFields(source, flags, copyEngine) == 0) return 0;
    if (replaceEvals(source, flags, copyEngine) == 0) return 0;

    // clearAndDestroy frees the definitions, delete frees the list. The pointer is then nulled, so
    // a source without definitions leaves none here. The dependencies below are handled the same
    // way.
    if (m_fieldAttrDefs != nullptr) m_fieldAttrDefs->clearAndDestroy();
    delete m_fieldAttrDefs;
    m_fieldAttrDefs = nullptr;
    if (from->m_fieldAttrDefs != nullptr && copyWidgetFieldAttrDef(from, flags, nullptr) == 0) return 0;

    if (m_fieldDeps != nullptr) m_fieldDeps->clearAndDestroy();
    delete m_fieldDeps;
    m_fieldDeps = nullptr;
    if (from->m_fieldDeps != nullptr && !from->m_fieldDeps->isEmpty()) copyWidgetFieldDependencies(from->m_fieldDeps);

    // assignEvalIds reports success as 0, this method as 1, hence the reversal. It runs last
    // because objects copied by name arrive with expression id 0.
    return assignEvalIds(nullptr) == 0 ? 1 : 0;
}

int TRepWidget::replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy*) {
    auto* from = dynamic_cast<TRepWidget*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (!QVASSERT(m_ports != nullptr && from->m_ports != nullptr && m_ports != from->m_ports)) return 0;
    const bool byId = (flags & REPLACE_BY_ID) != 0;
    // A normalizer on no VSAM source (it has no associated source) makes its ports itself.
    if (!byId && from->getObjectType() == kTwreplaceWidgetNormalizer &&
        dynamic_cast<TNormalWidget*>(from) != nullptr && from->m_assocSourceId == 0)
        return 1;

    // work keeps the old ports while m_ports is rebuilt, and taken marks those that have found
    // their place. Between the clear and the end of the method, a port that is in neither m_ports
    // nor a marked entry of work would be lost.
    std::vector<TWidgetField*> work(m_ports->begin(), m_ports->end());
    std::vector<char> taken(work.size(), 0);
    m_ports->clear();
    if (m_addedPorts != nullptr) m_addedPorts->clear();
    FirstMatch<uint32_t> workById;
    ByName workByName;
    // Deleted ports are indexed as well, so a port deleted earlier can be matched again instead of
    // a second one being made beside it.
    for (size_t i = 0; i < work.size(); ++i) {
        if (byId)
            workById.add(work[i]->m_fieldId, i);
        else
            workByName.add(work[i]->m_name, i);
    }
    std::unordered_set<const TWidgetField*> added;
    if (from->m_addedPorts != nullptr) added.insert(from->m_addedPorts->begin(), from->m_addedPorts->end());

    // Counts on from 1 through matched, new and deleted ports. With B and X here and A, B, C in
    // the source, matching by name gives a new A 1, B 2, a new C 3 and the deleted X 4.
    uint32_t order = 1;
    auto place = [&](TWidgetField* port) {
        port->m_tableId = m_objectId;
        port->m_portOrder = order++;
        port->setParentWidget(this);
        m_ports->insert(port);
    };
    // A failed step keeps every port: those not placed yet follow, as they were.
    auto giveBack = [&]() {
        // Returns 0 so that a failing step can restore and leave in one statement. Ports placed
        // before the failure keep the contents they were given; this rescues the pointers, it does
        // not undo the replacement.
        for (size_t i = 0; i < work.size(); ++i)
            if (!taken[i]) place(work[i]);
        return 0;
    };

    for (TWidgetField* theirs : *from->m_ports) {
        if (!QVASSERT(theirs != nullptr)) return giveBack();
        if (theirs->isDeleted()) continue;
        // A source port must have an id and belong to the source's table; one that does not stops
        // the whole replacement.
        if (!QVASSERT(theirs->m_fieldId != 0 && theirs->m_tableId != 0 && theirs->m_tableId == from->getObjectId()))
            return giveBack();
        // take uses up the match. If the source has a name twice and this object once, the first
        // source port reuses the port here and the second gets a copy.
        const size_t hit = byId ? workById.take(theirs->m_fieldId) : workByName.take(theirs->m_name);
        TWidgetField* port = nullptr;
        if (hit == kNone) {
            TRepositObject* made = theirs->createDeepCopy(flags, nullptr);
            port = dynamic_cast<TWidgetField*>(made);
            if (!QVASSERT(port != nullptr)) {
                delete made;
                return giveBack();
            }
            // By name a new port is numbered after the highest id below.
            if (!byId) port->m_fieldId = 0;
        } else {
            port = work[hit];
            // The port is marked as taken after its replacement succeeds. Marked earlier, it would
            // be skipped by giveBack on failure and be in no list at all.
            if (port->replaceObject(theirs, flags, nullptr) == 0) return giveBack();
            taken[hit] = 1;
        }
        port->changeReposit(nullptr);
        place(port);
        // Whether a port counts as added follows the source, but the list must hold this object's
        // port, not the source's. The list is created when the first such port turns up.
        if (added.count(theirs) != 0) {
            if (m_addedPorts == nullptr) m_addedPorts = new TWidgetFieldRefList(kTwreplaceAddedRoom);
            m_addedPorts->append(port);
        }
    }
    // Ports only this object had stay after the others, deleted.
    for (size_t i = 0; i < work.size(); ++i) {
        if (taken[i]) continue;
        taken[i] = 1;
        // Unmatched ports are flagged and kept in the list, so code that walks m_ports has to test
        // isDeleted.
        work[i]->setDeleted(1);
        place(work[i]);
    }
    // The highest id has to be known before numbering starts, or the ports set to id 0 above could
    // be given an id already in use.
    setHighestFieldId();
    assignWidgetFieldIds(nullptr);
    return 1;
}

int TRepWidget::replaceEvals(TRepositObject* source, uint32_t flags, TDeepCopy*) {
    auto* from = dynamic_cast<TRepWidget*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (!QVASSERT(m_evalObjects != nullptr && from->m_evalObjects != nullptr && m_evalObjects != from->m_evalObjects))
        return 0;
    const bool byId = (flags & REPLACE_BY_ID) != 0;

    std::vector<TEvalObject*> work(m_evalObjects->begin(), m_evalObjects->end());
    std::vector<char> taken(work.size(), 0);
    m_evalObjects->clear();
    // By output port id; those computing every output (port id 0) by expression type.
    FirstMatch<uint32_t> workByPort;
    // Kept apart from the port index because expression types and port ids are both plain numbers,
    // and a type could otherwise match a port with the same value.
    FirstMatch<int> workAllOutputs;
    for (size_t i = 0; i < work.size(); ++i) {
        if (work[i]->m_outputFieldId == 0)
            workAllOutputs.add(work[i]->m_exprType, i);
        else
            workByPort.add(work[i]->m_outputFieldId, i);
    }
    const LivePorts theirPorts(from->m_ports);
    const LivePorts ownPorts(m_ports);
    // Unlike LivePorts, this index takes deleted ports too, so it yields the first port of an id
    // in list order, whether live or not.
    std::unordered_map<uint32_t, TWidgetField*> firstOwnById;
    if (m_ports != nullptr)
        for (TWidgetField* p : *m_ports) firstOwnById.emplace(p->m_fieldId, p);

    auto giveBack = [&]() {
        for (size_t i = 0; i < work.size(); ++i)
            if (!taken[i]) m_evalObjects->append(work[i]);
        return 0;
    };

    for (TEvalObject* theirs : *from->m_evalObjects) {
        if (!QVASSERT(theirs != nullptr)) return giveBack();
        if (theirs->isDeleted()) continue;
        if (!QVASSERT(theirs->m_widgetId != 0 && theirs->m_parent != nullptr && theirs->m_outputPorts != nullptr))
            return giveBack();
        TWidgetField* counterpart = nullptr;
        size_t hit = kNone;
        if (theirs->m_outputFieldId == 0) {
            hit = workAllOutputs.take(theirs->m_exprType);
        } else {
            // The output port is found in the source first and then translated. By name, source
            // port 7 called Total meets port 3 called TOTAL here, and the old evaluation object is
            // looked up under 3. By id, the number is the same on both sides.
            if (TWidgetField* port = theirPorts.id(theirs->m_outputFieldId))
                counterpart = byId ? ownPorts.id(port->m_fieldId) : ownPorts.name(port->m_name);
            // Nothing here computes into the port it feeds: it cannot be placed.
            if (counterpart == nullptr) continue;
            hit = workByPort.take(byId ? theirs->m_outputFieldId : counterpart->m_fieldId);
        }
        TEvalObject* e = nullptr;
        if (hit == kNone) {
            TRepositObject* made = theirs->createDeepCopy(flags, nullptr);
            e = dynamic_cast<TEvalObject*>(made);
            if (!QVASSERT(e != nullptr)) {
                delete made;
                return giveBack();
            }
            // The copied id belongs to the source's numbering. replaceObject has ids assigned once
            // all objects are in place.
            if (!byId) e->m_expressionId = 0;
        } else {
            e = work[hit];
            if (e->replaceObject(theirs, flags, nullptr) == 0) return giveBack();
            taken[hit] = 1;
        }
        // Set after the copy or replacement, so that owner, output id and output ports refer to
        // this transformation whatever was taken over from the source.
        e->m_parent = this;
        e->m_outputFieldId = counterpart != nullptr ? counterpart->m_fieldId : 0;
        if (e->m_outputPorts == nullptr) e->m_outputPorts = new RWTValOrderedVector<TWidgetField*>(kOutputRoom);
        e->m_outputPorts->clear();
        if (counterpart != nullptr) {
            auto first = firstOwnById.find(counterpart->m_fieldId);
            if (first != firstOwnById.end()) e->m_outputPorts->append(first->second);
        } else {
            // The list is at hand: its absence is the only failure.
            (void)getOutputList(e->m_outputPorts);
        }
        m_evalObjects->append(e);
    }
    for (size_t i = 0; i < work.size(); ++i) {
        if (taken[i]) continue;
        taken[i] = 1;
        // What found no partner stays in the list as deleted, just as the ports do.
        work[i]->setDeleted(1);
        m_evalObjects->append(work[i]);
    }
    return 1;
}

int TRepWidget::replaceFieldDefaultValues(const TWidgetFieldList* ports) {
    if (!QVASSERT(m_ports != nullptr && ports != nullptr)) return 1;
    // Live ports are paired by position, not by name, and next moves forwards alone. With A, B, C
    // here and X, a deleted port and Y given, A takes X's default, B takes Y's and C keeps its
    // own.
    size_t next = 0;
    for (TWidgetField* port : *m_ports) {
        if (port->isDeleted()) continue;
        while (next < ports->entries() && ((*ports)[next] == nullptr || (*ports)[next]->isDeleted())) ++next;
        if (next == ports->entries()) break;
        const TWidgetField* given = (*ports)[next++];
        port->m_defaultValue = given->m_defaultValue;
        // The kind flags are copied when both ports of the pair are generated keys; otherwise this
        // port keeps its flags.
        if ((port->m_portType & TWidgetField::PORT_GENERATED_KEY) != 0 &&
            (given->m_portType & TWidgetField::PORT_GENERATED_KEY) != 0)
            port->m_kindFlags = given->m_kindFlags;
    }
    return 1;
}

// ---- identity ----

int TRepWidget::isIdentical(TRepositObject* other, int& compatible) {
    auto* o = dynamic_cast<TRepWidget*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    if (o == this) return 1;
    // The base class gives the first verdict on both questions. From here on, result and
    // compatible can be lowered to 0 but are not raised again.
    int result = TRepTable::isIdentical(other, compatible);
    if (result == 0 && compatible == 0) return 0;
    // A difference in reusability rules out both identity and compatibility. Different evaluation
    // objects, attributes or initialization properties cost identity alone.
    if (isReusable() != o->isReusable()) {
        result = 0;
        compatible = 0;
    } else if (!areEvalsIdentical(o) || !TRepObjectAttr::areAttributesIdentical(m_attributes, o->m_attributes) ||
               !TRepInitProps::areInitPropsIdentical(m_initProps, o->m_initProps)) {
        result = 0;
    }
    if (result != 0 && !areFieldsIdentical(o, hasFormat())) result = 0;
    // Names are compared just when identity has failed and compatibility is still open; for
    // identical transformations the base class's answer stands.
    if (result == 0 && compatible != 0 && !areFieldsCompatible(o)) compatible = 0;
    return result;
}

int TRepWidget::areFieldsIdentical(const TRepWidget* other, int compareFormat) const {
    if (!QVASSERT(other != nullptr && m_ports != nullptr && other->m_ports != nullptr)) return 0;
    // From the last port towards the first, live ports pairwise.
    size_t a = m_ports->entries(), b = other->m_ports->entries();
    for (;;) {
        while (a > 0 && (*m_ports)[a - 1]->isDeleted()) --a;
        while (b > 0 && (*other->m_ports)[b - 1]->isDeleted()) --b;
        // Identical needs both sides to run out together. With three live ports against two, the
        // last two pairs may agree, but one port is then left over and the answer is 0.
        if (a == 0 || b == 0) return a == 0 && b == 0 ? 1 : 0;
        if (!(*m_ports)[--a]->isIdenticalTo((*other->m_ports)[--b], compareFormat)) return 0;
    }
}

int TRepWidget::areFieldsCompatible(const TRepWidget* other) const {
    if (!QVASSERT(other != nullptr)) return 0;
    if (m_ports == nullptr) return 1;
    const LivePorts theirs(other->m_ports);
    // The check runs one way: live ports here need a namesake there, while extra ports on the
    // other side do no harm. Types and sizes are not looked at.
    for (const TWidgetField* port : *m_ports)
        if (!port->isDeleted() && theirs.name(port->m_name) == nullptr) return 0;
    return 1;
}

int TRepWidget::areEvalsIdentical(const TRepWidget* other) const {
    if (!QVASSERT(other != nullptr)) return 0;
    // Two missing lists are equal, a missing list and an empty one are not.
    if ((m_evalObjects == nullptr) != (other->m_evalObjects == nullptr)) return 0;
    if (m_evalObjects == nullptr) return 1;
    // The other's live objects: those with an output port by the port's name, those computing
    // every output by their expression. One that names a port it lacks matches nothing.
    const LivePorts ownPorts(m_ports), theirPorts(other->m_ports);
    const TEvalObjectList& theirs = *other->m_evalObjects;
    ByName byPortName, byExpression;
    // The index stores positions in the full list, deleted objects included, so a hit can be used
    // directly as a subscript of theirs.
    for (size_t i = 0; i < theirs.entries(); ++i) {
        const TEvalObject* e = theirs[i];
        if (e->isDeleted()) continue;
        if (e->m_outputFieldId == 0)
            byExpression.add(e->m_expression, i);
        else if (const TWidgetField* port = theirPorts.id(e->m_outputFieldId))
            byPortName.add(port->m_name, i);
    }
    for (const TEvalObject* e : *m_evalObjects) {
        if (e->isDeleted()) continue;
        size_t hit = kNone;
        if (e->m_outputFieldId == 0) {
            // The expression is the key here, so the description is what remains to be compared.
            // With an output port it is the other way about: the port's name is the key and the
            // expression is compared.
            hit = byExpression.take(e->m_expression);
            if (hit == kNone || !e->m_exprDescription.equalsIgnoreCase(theirs[hit]->m_exprDescription)) return 0;
        } else {
            const TWidgetField* port = ownPorts.id(e->m_outputFieldId);
            if (port != nullptr) hit = byPortName.take(port->m_name);
            // One candidate is taken and no second is tried. If the other side has two expressions
            // for a port, they must come in the same order as here. The test for kNone comes first
            // because it is no valid subscript.
            if (hit == kNone || !e->m_expression.equalsIgnoreCase(theirs[hit]->m_expression)) return 0;
        }
    }
    return 1;
}
