// Port editing of a transformation: new ports, insertion at a position among the live ports
// (with or without groups), deletion, moves, groups, port attribute definitions, and the port
// generation every kind can run. Every port keeps a position number; the numbers over the whole
// list (deleted ports included) stay 1, 2, 3 ... and the list stays sorted by them: a port whose
// number changes out of order is taken out and inserted again.

#include <memory>
#include <unordered_set>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/twinst.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgclassids.h"

namespace {

// qvGetMsg looks these numbers up and the texts serve as formats, so the argument has to fit:
// MSG_ATTR_ID_DEFINED is given an unsigned id, MSG_BAD_POSITION an int position, and the other
// three a name.
enum : int {
    MSG_ATTR_ID_DEFINED = 51399,
    MSG_ATTR_NAME_DEFINED = 51400,
    MSG_MOVE_REFUSED = 51412,
    MSG_NO_PLACE_IN_GROUPS = 51413,
    MSG_BAD_POSITION = 51421,
};

// Value types a port attribute definition may have: BOOLEAN, STRING, NUMERIC.
constexpr uint32_t kAttrValueTypes[] = {5, 14, 15};
// Stored in a new definition whatever its value type is; the value type itself goes into
// m_attrType.
constexpr uint32_t kAttrDatatypeString = 2;
constexpr size_t kAttrDefRoom = 10;
constexpr size_t kAddedPortRoom = 64;

// The message-id port.
constexpr const QvUChar* kMsgIdName = u"MsgId";
constexpr const QvUChar* kMsgIdDescription = u"MQ Series Message Identifier";
constexpr int kMsgIdPortType = 515;  // input, output and message id
constexpr int kMsgIdPrecision = 24;
constexpr int kMsgIdNativeType = -2;
constexpr int kMsgIdNameAttempts = 9999;

// This is a bit test and not a comparison with kMsgIdPortType, so a port that carries further type
// bits is recognised as well.
bool isMsgIdPort(const TWidgetField* port) {
    return (port->m_portType & TWidgetField::PORT_MQ_MESSAGE_ID) != 0;
}

// One non-zero id is enough to count as grouped. Grouped insertion asks for both ids, so a port
// with just one of them is refused by both insertion methods.
bool portHasGroups(const TTableField* port) {
    return port->m_groupId != 0 || port->m_outputGroupId != 0;
}

}  // namespace

// Compares addresses, not values, and gives the 0-based index in the whole list, deleted ports
// included. That differs from a place among the live ports: with A, a deleted B and C, the index
// of C is 2 although C is the second live port. The result is -1 for a null port, a missing list
// or a port that is not listed.
int TRepWidget::portIndex(const TWidgetField* port) const {
    if (m_ports == nullptr || port == nullptr) return -1;
    for (size_t i = 0; i < m_ports->entries(); ++i)
        if ((*m_ports)[i] == port) return static_cast<int>(i);
    return -1;
}

// The text behind the message number is the format, so it must take exactly one string.
void TRepWidget::setErrorFormatted(int message, const QvUString& argument) {
    setError(QvUString::format(qvGetMsg(message).c_str(), argument.c_str()));
}

// ---- new ports and insertion ----

int TRepWidget::iNewField(TTableField*& out) {
    out = nullptr;
    TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(CLASSID_TWidgetField);
    TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
    auto* port = dynamic_cast<TWidgetField*>(made);
    if (port == nullptr) {
        // The cast may fail on an object of another class, and made is then the only pointer left
        // to free it by. If nothing was created, deleting null does nothing.
        delete made;
        return -1;
    }
    port->setParentWidget(this);
    // The attributes get their ids last, once the field id and the table id of the port are set.
    // The port is not in m_ports yet, so the caller has to insert it or free it.
    port->m_fieldId = nextFieldId();
    port->m_tableId = m_objectId;
    port->assignFieldIdToAttrs();
    out = port;
    return 0;
}

// The argument before is the number of live ports that stay ahead of the new one, so 0 means the
// front. A refused call changes no number; after success the list holds the port.
int TRepWidget::iInsertFieldInWidget(TWidgetField* port, int before) {
    if (!QVASSERT(m_ports != nullptr) || !QVASSERT(port != nullptr) ||
        !QVASSERT(before >= 0 && static_cast<size_t>(before) <= m_ports->entries()))
        return -1;
    // Renumbering in list order keeps the list sorted; only the new port goes in afterwards.
    uint32_t counter = 1;
    size_t deleted = 0;
    bool numbered = false;
    for (size_t i = 0; i < m_ports->entries(); ++i) {
        TWidgetField* p = (*m_ports)[i];
        if (p->isDeleted()) {
            p->m_portOrder = counter++;
            ++deleted;
            continue;
        }
        // The difference i - deleted is the number of live ports ahead of entry i. With A, a
        // deleted D, B and before = 1, A gets 1 and D gets 2; at B the difference is 2 - 1 = 1, so
        // the new port gets 3 and B gets 4.
        if (i - deleted == static_cast<size_t>(before)) {
            port->m_portOrder = counter++;
            numbered = true;
        }
        p->m_portOrder = counter++;
    }
    // Reached when before is not below the number of live ports. The counter has then passed the
    // whole list, so the port goes behind the last entry, deleted or not.
    if (!numbered) port->m_portOrder = counter;
    m_ports->insert(port);
    return 0;
}

// The position is 1-based, and -1 means append. The port must have no group at all; one with
// groups has to go through iInsertGroupedTableField, which checks their order.
int TRepWidget::iInsertNonGroupedTableField(TTableField* field, int position) {
    auto* port = dynamic_cast<TWidgetField*>(field);
    if (!QVASSERT(port != nullptr) || !QVASSERT(!portHasGroups(port)) || !QVASSERT(m_ports != nullptr)) return -1;
    const size_t entries = m_ports->entries();
    // The numbers 1 to entries are taken, deleted ports included, so entries + 1 is the next free
    // one and nothing needs renumbering. In an empty list the given position is not looked at.
    if (entries == 0 || position == -1) {
        port->m_portOrder = static_cast<uint32_t>(entries + 1);
        m_ports->insert(port);
        return 0;
    }
    if (position < 1 || static_cast<size_t>(position) > entries + 1) {
        setError(QvUString::format(qvGetMsg(MSG_BAD_POSITION).c_str(), position));
        return -1;
    }
    // Turns the 1-based position into a count of ports ahead: position 3 means two live ports come
    // first.
    return iInsertFieldInWidget(port, position - 1) != 0 ? -1 : 0;
}

// Looks for a place at which the new port extends its input group and its output group together,
// and returns it in before, counted as iInsertFieldInWidget expects. Live ports of both groups are
// collected in list order, so the last entry of each collection closes that group. On failure the
// result is -1 and before must not be used.
int TRepWidget::appendPositionFor(TWidgetField* port, int& before) {
    RWTValOrderedVector<TWidgetField*> inGroup, outGroup;  // P and Q
    for (TWidgetField* p : *m_ports) {
        if (p->isDeleted()) continue;
        if (p->m_groupId == port->m_groupId) inGroup.append(p);
        if (p->m_outputGroupId == port->m_outputGroupId) outGroup.append(p);
    }
    // A failed order query gives -1. Taking one off in the cases below makes it -2 at most, so the
    // single test for a negative value at the end catches it in either form.
    auto orderOf = [](TWidgetField* p) {
        unsigned order = 0;
        return p->iGetOrder(order) == 0 ? static_cast<int>(order) : -1;
    };
    auto noPlace = [&] {
        setErrorFormatted(MSG_NO_PLACE_IN_GROUPS, port->m_name);
        return -1;
    };
    // An empty group goes behind the field that closes the group before it.
    auto behindPreviousGroup = [&](uint32_t groupId, bool checkOutput, bool reportFind) {
        TTableField* closing = nullptr;
        if (iFindToField(getGroup(groupId), closing, 1) != 0) return reportFind ? noPlace() : -1;
        unsigned order = 0;
        if (closing != nullptr && closing->iGetOrder(order) != 0) return noPlace();
        before = closing != nullptr ? static_cast<int>(order) : 0;
        // The place was derived from one of the two groups, so it is the order of the other group
        // that still has to be checked.
        const int ok = checkOutput ? iIsIndexValidForOutputGroupOrder(port, before)
                                   : iIsIndexValidForInputGroupOrder(port, before);
        return ok ? 0 : noPlace();
    };
    // The input group is tested first, so it decides the place when both groups are still empty.
    if (inGroup.isEmpty()) return behindPreviousGroup(port->m_groupId, true, false);
    if (outGroup.isEmpty()) return behindPreviousGroup(port->m_outputGroupId, false, true);

    TWidgetField* lastP = inGroup.last();
    TWidgetField* lastQ = outGroup.last();
    // If the port that closes one group also belongs to the other, the place right behind it suits
    // both. With input group A, B, output group B, C and orders 1, 2, 3, before becomes 2: the new
    // port lands between B and C, and both groups stay in one piece.
    if (outGroup.contains(lastP)) {
        before = orderOf(lastP);
    } else if (inGroup.contains(lastQ)) {
        before = orderOf(lastQ);
    } else if (portIndex(outGroup.first()) == portIndex(lastP) + 1) {
        before = orderOf(lastQ) - 1;
    } else if (portIndex(inGroup.first()) == portIndex(lastQ) + 1) {
        before = orderOf(inGroup.first()) - 1;
    } else {
        return noPlace();
    }
    return before >= 0 ? 0 : noPlace();
}

int TRepWidget::iInsertGroupedTableField(TTableField* field, int position) {
    auto* port = dynamic_cast<TWidgetField*>(field);
    // The port needs an input and an output group, and both must already exist in this
    // transformation, because the search for a place starts from them.
    if (!QVASSERT(m_ports != nullptr) || !QVASSERT(port != nullptr) ||
        !QVASSERT(port->m_groupId != 0 && port->m_outputGroupId != 0) ||
        !QVASSERT(getGroup(port->m_groupId) != nullptr && getGroup(port->m_outputGroupId) != nullptr))
        return -1;
    int before = 0;
    if (position != -1) {
        before = position - 1;
        if (!iIsIndexValidForOutputGroupOrder(port, before) && !iIsIndexValidForInputGroupOrder(port, before)) {
            setError(QvUString::format(qvGetMsg(MSG_BAD_POSITION).c_str(), position));
            return -1;
        }
    } else if (appendPositionFor(port, before) != 0) {
        return -1;
    }
    // A place the checks let through but that lies beyond the list is still refused.
    if (before < 0 || static_cast<size_t>(before) > m_ports->entries()) {
        setError(QvUString::format(qvGetMsg(MSG_BAD_POSITION).c_str(), position));
        return -1;
    }
    return iInsertFieldInWidget(port, before) != 0 ? -1 : 0;
}

// ---- deletion and moves ----

int TRepWidget::iDeleteField(TTableField*& field) {
    auto* port = dynamic_cast<TWidgetField*>(field);
    if (port == nullptr || portIndex(port) < 0) return -1;
    // The port is only marked and stays in the list, which still owns it and keeps its number. The
    // caller's pointer is cleared because the field counts as gone.
    port->setDeleted(1);
    field = nullptr;
    return 0;
}

int TRepWidget::iMoveField(TTableField* field, int index) {
    auto* port = dynamic_cast<TWidgetField*>(field);
    if (!QVASSERT(port != nullptr) || !QVASSERT(m_ports != nullptr)) return -1;
    if (index == -1) index = static_cast<int>(m_ports->entries());
    return iMoveFieldInWidget(port, index);
}

// A transformation places the port behind the reference port, where the table model's own
// form places a field in front of the one given.
int TRepWidget::iMoveField(TTableField* field, TTableField* reference) {
    auto* port = dynamic_cast<TWidgetField*>(field);
    auto* ref = dynamic_cast<TWidgetField*>(reference);
    if (!QVASSERT(port != nullptr && ref != nullptr) || !QVASSERT(m_ports != nullptr)) return -1;
    const int at = portIndex(ref);
    if (!QVASSERT(at >= 0 && static_cast<size_t>(at) + 1 < m_ports->entries())) return -1;
    return iMoveFieldInWidget(port, at + 1);
}

// The index is 0-based and counts deleted ports too, as portIndex does. The port must already be
// listed. Its number is taken from the entry at the target, and only the ports between the two
// places are renumbered.
int TRepWidget::iMoveFieldInWidget(TWidgetField* port, int index) {
    if (!QVASSERT(m_ports != nullptr) || !QVASSERT(index >= 0 && static_cast<size_t>(index) < m_ports->entries()) ||
        !QVASSERT(port != nullptr))
        return -1;
    const int current = portIndex(port);
    if (!QVASSERT(current >= 0)) return -1;
    // Staying in place succeeds before the groups are checked, so such a call cannot be refused on
    // their account.
    if (current == index) return 0;
    if (portHasGroups(port) && !(iIsIndexValidForOutputGroupOrder(port, index + 1) &&
                             iIsIndexValidForInputGroupOrder(port, index + 1))) {
        setErrorFormatted(MSG_MOVE_REFUSED, port->m_name);
        return -1;
    }
    const auto a = static_cast<size_t>(index), c = static_cast<size_t>(current);
    port->m_portOrder = (*m_ports)[a]->m_portOrder;
    m_ports->removeAt(c);
    // With A1 B2 C3 D4, moving A to index 2 gives it number 3; after its removal B and C drop to 1
    // and 2, and the insertion yields B1 C2 A3 D4. Moving D to index 1 gives it 2, raises B and C
    // to 3 and 4, and yields A1 D2 B3 C4.
    if (c < a) {
        // The ports between its old and new place move up by one.
        for (size_t i = c; i < a; ++i) --(*m_ports)[i]->m_portOrder;
    } else {
        for (size_t i = a; i < c; ++i) ++(*m_ports)[i]->m_portOrder;
    }
    m_ports->insert(port);
    return 0;
}

// ---- groups and port attribute definitions ----

int TRepWidget::iCreateGroup(const QvUString& name, uint32_t order, TTableGroup*& out) {
    // The base makes the group; a success that delivers no group is treated as a failure, since
    // the flag below needs one.
    if (TRepTable::iCreateGroup(name, order, out) != 0 || out == nullptr) return -1;
    out->setTypeFlags(TTableGroup::GROUP_INPUT);
    return 0;
}

int TRepWidget::iCreateAttrDef(uint32_t attrId, const QvUString& name, uint32_t valueType,
                               const QvUString& defaultValue) {
    // Both look-ups also find definitions marked deleted, so their ids and names stay taken. Names
    // are compared without regard to case.
    if (getFieldAttrDefn(attrId) != nullptr) {
        setError(QvUString::format(qvGetMsg(MSG_ATTR_ID_DEFINED).c_str(), static_cast<unsigned>(attrId)));
        return -1;
    }
    if (getFieldAttrDefnByName(name) != nullptr) {
        setErrorFormatted(MSG_ATTR_NAME_DEFINED, name);
        return -1;
    }
    TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(CLASSID_TWidgetFieldAttrDef);
    TObject* made = rc != nullptr ? rc->CreateObject() : nullptr;
    auto* def = dynamic_cast<TWidgetFieldAttrDef*>(made);
    if (!QVASSERT(def != nullptr)) {
        delete made;
        return -1;
    }
    bool knownType = false;
    for (uint32_t t : kAttrValueTypes) knownType = knownType || t == valueType;
    QVASSERT(knownType);
    def->m_attrType = valueType;
    def->m_attrDatatype = kAttrDatatypeString;
    def->m_name = name;
    def->m_defaultValue = defaultValue;
    if (m_fieldAttrDefs == nullptr) m_fieldAttrDefs = new TWidgetFieldAttrDefList(kAttrDefRoom);
    def->m_attrId = attrId;
    // Taken before the append, so the order is 0-based: the first definition gets 0, the second 1.
    def->m_order = static_cast<uint32_t>(m_fieldAttrDefs->entries());
    m_fieldAttrDefs->append(def);
    setModified(1);
    def->setNew(1);
    return 0;
}

// Adds _1, _2 and so on until no live definition has a name that contains the candidate. If the
// list holds Rate and Rate_1, a definition named Rate becomes Rate_2. Containment is stricter than
// equality: a listed Rate_10 rules out Rate_1 as well.
int TRepWidget::makeFldAttrNameUnique(TWidgetFieldAttrDef* def) {
    if (!QVASSERT(def != nullptr) || m_fieldAttrDefs == nullptr) return -1;
    QvUString candidate = def->m_name;
    auto taken = [&] {
        for (const TWidgetFieldAttrDef* d : *m_fieldAttrDefs)
            if (!d->isDeleted() && d->m_name.contains(candidate)) return true;
        return false;
    };
    // Each candidate is new, and only names that contain it keep the loop going, so it ends
    // within the total length of the listed names.
    for (int counter = 1; taken(); ++counter)
        candidate = QvUString::format(u"%s_%d", def->m_name.c_str(), counter);
    // An unchanged candidate means the name was free from the start. That also gives -1, so the
    // result tells whether a new name was set.
    if (candidate.compareIgnoreCase(def->m_name) == 0) return -1;
    def->m_name = candidate;
    return 0;
}

// ---- generated ports ----

int TRepWidget::findMsgIdPorts(TWidgetFieldRefList* list) const {
    // Matches are added to what the list already holds, and the result is 1 in either case, so a
    // caller has to look at the list.
    if (!QVASSERT(m_ports != nullptr) || !QVASSERT(list != nullptr)) return 1;
    for (TWidgetField* port : *m_ports)
        if (!port->isDeleted() && isMsgIdPort(port)) list->append(port);
    return 1;
}

// Brings the ports in line with m_mqSourceQualifierId: one live message-id port when it is set,
// none when it is 0. The three lists only refer to ports and may be null. The result is 1 on all
// paths and says nothing about a change.
int TRepWidget::generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                              TWidgetFieldRefList* generated) {
    if (!QVASSERT(m_ports != nullptr)) return 1;
    TWidgetField* msgPort = nullptr;
    // Deleted ports are looked at too, so that an earlier message-id port can be revived instead
    // of made again. The first one found is kept and gets its base name back, which lets the
    // numbering of names below start afresh; further ones are marked deleted.
    for (TWidgetField* port : *m_ports) {
        if (!isMsgIdPort(port)) continue;
        if (msgPort == nullptr) {
            msgPort = port;
            msgPort->m_name = QvUString(kMsgIdName);
        } else {
            port->setDeleted(1);
        }
    }

    if (m_mqSourceQualifierId == 0) {
        if (msgPort != nullptr) {
            msgPort->setDeleted(1);
            if (removed != nullptr) removed->append(msgPort);
            setModified(1);
        }
        return 1;
    }

    bool isNew = false;
    std::unique_ptr<TWidgetField> made;
    if (msgPort == nullptr) {
        // The unique_ptr owns the port until the list has it, so an exception on the way does not
        // leak it.
        made = std::make_unique<TWidgetField>();
        made->m_fieldId = nextFieldId();
        made->m_name = QvUString(kMsgIdName);
        made->m_description = QvUString(kMsgIdDescription);
        made->m_portType = kMsgIdPortType;
        made->setParentWidget(this);
        made->m_tableId = m_objectId;
        made->m_scale = 0;
        made->m_precision = kMsgIdPrecision;
        int dataType = 0;
        QVASSERT(PRTSGetWidgetDataType(kMsgIdNativeType, dataType) == 0);
        made->m_dataType = dataType;
        made->m_cDataType = CRTSGetCDatatype(dataType, 0, kMsgIdPrecision, 0, 1);
        QVASSERT(m_repository != nullptr && m_repository->getDbTypeRegistry() != nullptr);
        msgPort = made.get();
        isNew = true;
    } else if (msgPort->isDeleted()) {
        // A revived port moves to the front like a new one. It has to leave the sorted list before
        // its number changes.
        m_ports->removeAt(static_cast<size_t>(portIndex(msgPort)));
        msgPort->setDeleted(0);
        isNew = true;
    }

    // The names of the other live ports, folded once, so that each attempt is a look-up.
    std::unordered_set<QvUString, QvUStringNoCaseHash, QvUStringNoCaseEqual> names;
    for (const TWidgetField* port : *m_ports)
        if (port != msgPort && !port->isDeleted()) names.insert(port->m_name);
    // With live ports MSGID and MsgId1, the first attempt gives MsgId1, which is taken, and the
    // second gives MsgId2.
    for (int attempt = 1; names.count(msgPort->m_name) != 0; ++attempt) {
        if (!QVASSERT(attempt <= kMsgIdNameAttempts)) break;
        msgPort->m_name = QvUString::format(u"%s%d", kMsgIdName, attempt);
    }

    if (isNew) {
        // The port takes the front: entries at index 0, 1, 2 get the numbers 2, 3, 4 and keep
        // their order, so the sorted insertion puts number 1 ahead of them.
        msgPort->m_portOrder = 1;
        for (size_t i = 0; i < m_ports->entries(); ++i) (*m_ports)[i]->m_portOrder = static_cast<uint32_t>(i + 2);
        m_ports->insert(msgPort);
        made.release();  // now the list's
        if (added != nullptr) added->append(msgPort);
        setModified(1);
    }
    // Reported whether the port was new, revived or already live, whereas added gets it only in
    // the first two cases.
    if (generated != nullptr) generated->append(msgPort);
    return 1;
}

// A non-zero force skips only the question whether the instance needs regenerating; the
// transformation must still be a generated one with an associated source. The result 1 means the
// generation ran, not that a port was added.
int TRepWidget::updatePortsIfNeeded(TWidgetInstance* instance, int force) {
    if (!QVASSERT(instance != nullptr)) return 0;
    if (!isGeneratedDSQ()) return 0;
    TRepTable* source = getAssociatedSource();
    if (!QVASSERT(source != nullptr)) return 0;
    if (instance->isRegenerateNeeded(dynamic_cast<TRepSource*>(source)) == 0 && force == 0) return 0;
    // The list is kept between calls and refers to ports that m_ports owns, so it must not free
    // them.
    if (m_addedPorts == nullptr) m_addedPorts = new TWidgetFieldRefList(kAddedPortRoom);
    (void)generatePorts(m_addedPorts, nullptr, nullptr);
    return 1;
}
