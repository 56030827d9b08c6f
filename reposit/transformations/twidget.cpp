/*
 * Holds the state of a transformation: its ports, evaluation objects, port attribute definitions,
 * field dependencies and initialization properties, with their look-up, copying, comparison and
 * archiving. The port and evaluation lists exist from construction on, while the others are made
 * when first needed. Ports can be marked deleted and stay listed, so look-ups by id or name and
 * the filtered port lists pass over them. One table of tagged fields drives both writing and
 * reading, and the nested Archive type supplies the list handling for it. After loading,
 * expression texts are joined from their pieces, and the ports must be present before expressions
 * are tied to their outputs.
 */
#include "reposit/transformations/twidget.h"

#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvarlists.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/widgclassids.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TRepWidget, TRepTable, CLASSID_TRepWidget)

namespace {

constexpr int kMsgPortResolved = 12622;
constexpr size_t kTwidgetListRoom = 64;

// Kinds that may be reusable; every other kind lives inside one mapping.
constexpr uint32_t kReusableKinds[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 26, 44, 50, 80, 92, 97};

bool mayBeReusable(uint32_t type) {
    for (uint32_t t : kReusableKinds)
        if (t == type) return true;
    return false;
}

// A null name matches nothing, not even an empty one. Case does not matter.
bool twidgetSameName(const QvUString& a, const QvUChar* b) {
    return b != nullptr && a.compareIgnoreCase(QvUString(b)) == 0;
}

// Import switches off the immediate error display of the transformations it creates, and finds
// their ports by id.
TXmlKindOps widgetOps() {
    TXmlKindOps ops;
    // The unchecked casts in both functions rely on the registration below, which ties them to the
    // runtime class of TRepWidget.
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        static_cast<TRepWidget*>(o)->enableErrorDisplay(enable);
    };
    ops.getField = [](const TRepositObject* o, unsigned fieldId) -> TRepositObject* {
        return static_cast<const TRepWidget*>(o)->getField(static_cast<uint32_t>(fieldId));
    };
    return ops;
}
const QvXmlKindOpsRegistration s_widgetOps(QV_RUNTIME_CLASS(TRepWidget), widgetOps());

}  // namespace

TRepWidget::TRepWidget() {
    // The reset comes first, so the values set after it are the ones a new object starts with. The
    // qualified call shows that a derived class's reset does not take part here.
    TRepWidget::reset();
    m_reusable = 1;
    m_objectType = 0;
    m_highestFieldId = 0;
    m_evalObjects = new TEvalObjectList(kTwidgetListRoom);
    m_ports = new TWidgetFieldList(kTwidgetListRoom);
}

TRepWidget::TRepWidget(const QvUChar* name, uint32_t objectId, uint32_t widgetType, uint32_t reusable)
    : TRepWidget() {
    // A null name leaves the name as the default constructor set it. The reusable flag is stored
    // unchecked; canBeReusable compares it with the kind later.
    if (name != nullptr) m_name = QvUString(name);
    m_objectId = objectId;
    m_objectType = static_cast<int>(widgetType);
    m_reusable = reusable;
}

TRepWidget::~TRepWidget() {
    // The added ports belong to m_ports, so only the list that refers to them is freed. The other
    // lists own their elements and destroy them before they go themselves.
    delete m_addedPorts;
    if (m_evalObjects) m_evalObjects->clearAndDestroy();
    delete m_evalObjects;
    if (m_ports) m_ports->clearAndDestroy();
    delete m_ports;
    if (m_fieldAttrDefs) m_fieldAttrDefs->clearAndDestroy();
    delete m_fieldAttrDefs;
    if (m_fieldDeps) m_fieldDeps->clearAndDestroy();
    delete m_fieldDeps;
    delete m_shortcut;
    m_shortcut = nullptr;
    delete m_initProps;
}

int TRepWidget::init() {
    // Makes only what is missing, so lists that already hold something survive a second call. The
    // nothrow form turns a lack of memory into the result -1 instead of an exception.
    if (m_evalObjects == nullptr) m_evalObjects = new (std::nothrow) TEvalObjectList(kTwidgetListRoom);
    if (m_ports == nullptr) m_ports = new (std::nothrow) TWidgetFieldList(kTwidgetListRoom);
    return m_evalObjects != nullptr && m_ports != nullptr ? 0 : -1;
}

void TRepWidget::reset() {
    TRepTable::reset();
    m_preSaveMarker = 0;
}

// Equality means the same id and type, not the same content. The other object must be of this
// object's own runtime class or derived from it, so comparing a derived kind with a plain
// TRepWidget can give a different answer when the sides are swapped.
int TRepWidget::operator==(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    return other.getObjectId() == getObjectId() && other.getObjectType() == getObjectType() ? 1 : 0;
}

// Sorts by type first and by id within a type: type 4 with id 90 comes before type 5 with id 3. An
// object of an unrelated class gives 0.
int TRepWidget::operator<(const TRepositObject& other) const {
    if (!other.IsKindOf(GetRuntimeClass())) return 0;
    if (getObjectType() != other.getObjectType()) return getObjectType() < other.getObjectType() ? 1 : 0;
    return getObjectId() < other.getObjectId() ? 1 : 0;
}

QvUString TRepWidget::getObjectTypeName() const {
    return QvUString(getObjectType() == WIDGET_MAPPLET ? u"mapplet" : u"transformation");
}

int TRepWidget::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    // The archive form of a transformation has no conversions.
    table = nullptr;
    count = 0;
    return 0;
}

// Only plain values are copied. The lists, the shortcut and the initialization properties are
// owned through pointers, and copying those would make two objects free the same memory.
void TRepWidget::assignOwnMembers(const TRepWidget& o) {
    m_preSaveMarker = o.m_preSaveMarker;
    m_reusable = o.m_reusable;
    m_parentMappingId = o.m_parentMappingId;
    m_parentMappingVersion = o.m_parentMappingVersion;
    m_assocSourceId = o.m_assocSourceId;
    m_mqSourceQualifierId = o.m_mqSourceQualifierId;
    m_templateId = o.m_templateId;
    m_highestFieldId = o.m_highestFieldId;
}

void TRepWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TRepWidget*>(source);
    // Copying from itself or from an object of another class is refused before the base part is
    // touched, so a refused call changes nothing.
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepTable::bitwiseCopy(source);
    assignOwnMembers(*o);
}

int TRepWidget::setDefaultMetaExtVal(int filter) {
    // Without a shortcut the transformation counts as not global.
    const int global = m_shortcut != nullptr && m_shortcut->isGlobal() ? 1 : 0;
    return setDefaultMetaExt(-1, m_templateId, filter, global);
}

int TRepWidget::isShiftSensitiveWithoutShiftData() const {
    TRepFileDesc* desc = getFlatFileObject();
    // A transformation without a flat file description answers 0.
    return desc != nullptr ? desc->isShiftSensitive() : 0;
}

// ---- archive ----

// The lists the table cannot hold as plain members. Read elements are added to what a list
// holds; a list that is missing is made with room for the count read.
struct TRepWidget::Archive {
    // Owned elements of class E, each claimed, then handed to add.
    template <class E, class List, class Add>
    static void readOwned(QvArchive& ar, List*& list, Add add) {
        // The archive never reports more elements than its bytes can hold.
        const unsigned int n = ar.readArrayCount();
        // The count only sets the starting room. A list that is already there keeps its elements,
        // and the read ones are added to them.
        if (list == nullptr) list = new List(n);
        // A null element is left out, so the list may gain fewer than n elements. A failing
        // archive ends the loop, and what was read up to then stays in the list and is freed with
        // it.
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (E* e = ar.readOwnedObject<E>(E::staticRuntimeClass())) add(*list, e);
    }

    static void writeEvals(QvArchive& ar, const TRepWidget& w, short tag) {
        qvWriteArray(ar, tag, *w.m_evalObjects);
    }
    static void readEvals(QvArchive& ar, TRepWidget& w) {
        readOwned<TEvalObject>(ar, w.m_evalObjects, [](TEvalObjectList& l, TEvalObject* e) { l.append(e); });
    }
    // Tests for a missing list, not for one without elements. A new transformation already has
    // this list, so it is written even when it holds nothing.
    static bool noEvals(const TRepWidget& w) { return w.m_evalObjects == nullptr; }

    static void writePorts(QvArchive& ar, const TRepWidget& w, short tag) {
        qvWriteArray(ar, tag, *w.m_ports);
    }
    // The port list is sorted, so insert places a port by its position number. That number must
    // already have been read, which is why the whole port is read before it goes in.
    static void readPorts(QvArchive& ar, TRepWidget& w) {
        readOwned<TWidgetField>(ar, w.m_ports, [](TWidgetFieldList& l, TWidgetField* p) { l.insert(p); });
    }
    static bool noPorts(const TRepWidget& w) { return w.m_ports == nullptr; }

    // Tag 4: a second list replaces (and frees) the first; a null is refused.
    static void writeInitProps(QvArchive& ar, const TRepWidget& w, short tag) { ar.writeObject(tag, w.m_initProps); }
    static void readInitProps(QvArchive& ar, TRepWidget& w) {
        auto* props = ar.readOwnedObject<TRepInitProps>(TRepInitProps::staticRuntimeClass());
        if (props == nullptr) {
            // No value is announced any more: this read fails the archive.
            (void)ar.readUInt();
            return;
        }
        // The archive may hand back the very object that is already held. Freeing it then would
        // leave m_initProps pointing at released memory.
        if (props != w.m_initProps) delete w.m_initProps;
        w.m_initProps = props;
    }
    static bool noInitProps(const TRepWidget& w) { return w.m_initProps == nullptr; }

    // Tag 6: the added ports are listed ports, so only referred to.
    static void writeAdded(QvArchive& ar, const TRepWidget& w, short tag) {
        qvWriteArray(ar, tag, *w.m_addedPorts);
    }
    // The elements stay the property of m_ports, so they are read as shared objects and not
    // claimed. Anything that is not a TWidgetField is passed over.
    static void readAdded(QvArchive& ar, TRepWidget& w) {
        const unsigned int n = ar.readArrayCount();
        if (w.m_addedPorts == nullptr) w.m_addedPorts = new TWidgetFieldRefList(n);
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (auto* port = dynamic_cast<TWidgetField*>(ar.readSharedObject(TWidgetField::staticRuntimeClass())))
                w.m_addedPorts->append(port);
    }
    static bool noAdded(const TRepWidget& w) { return w.m_addedPorts == nullptr; }

    static void writeDefs(QvArchive& ar, const TRepWidget& w, short tag) {
        qvWriteArray(ar, tag, *w.m_fieldAttrDefs);
    }
    static void readDefs(QvArchive& ar, TRepWidget& w) {
        // Definitions are appended in the order read, since this list is not sorted.
        readOwned<TWidgetFieldAttrDef>(ar, w.m_fieldAttrDefs,
                                       [](TWidgetFieldAttrDefList& l, TWidgetFieldAttrDef* d) { l.append(d); });
    }
    static bool noDefs(const TRepWidget& w) { return w.m_fieldAttrDefs == nullptr; }

    // Tag 9: a dependency equal to a listed one is dropped, so the list never holds two.
    static void writeDeps(QvArchive& ar, const TRepWidget& w, short tag) {
        qvWriteArray(ar, tag, *w.m_fieldDeps);
    }
    static void readDeps(QvArchive& ar, TRepWidget& w) {
        // The dependency was claimed when it was read, so one that is dropped has to be freed
        // here; no list would do it later.
        readOwned<TWidgetFieldDep>(ar, w.m_fieldDeps, [](TWidgetFieldDepList& l, TWidgetFieldDep* d) {
            if (l.contains(d))
                delete d;
            else
                l.insert(d);
        });
    }
    static bool noDeps(const TRepWidget& w) { return w.m_fieldDeps == nullptr; }

    static constexpr QvFieldOps<TRepWidget> evals{&writeEvals, &readEvals, &noEvals};
    static constexpr QvFieldOps<TRepWidget> ports{&writePorts, &readPorts, &noPorts};
    static constexpr QvFieldOps<TRepWidget> initProps{&writeInitProps, &readInitProps, &noInitProps};
    static constexpr QvFieldOps<TRepWidget> added{&writeAdded, &readAdded, &noAdded};
    static constexpr QvFieldOps<TRepWidget> defs{&writeDefs, &readDefs, &noDefs};
    static constexpr QvFieldOps<TRepWidget> deps{&writeDeps, &readDeps, &noDeps};
};

// The list fields are written only when their list exists.
const QvField<TRepWidget> TRepWidget::s_fields[] = {
    {0, &TRepWidget::m_reusable},
    {1, &TRepWidget::m_assocSourceId},
    {2, &TRepWidget::Archive::evals, qvIfNotEmpty},
    {3, &TRepWidget::Archive::ports, qvIfNotEmpty},
    {4, &TRepWidget::Archive::initProps, qvIfNotEmpty},
    {5, &TRepWidget::m_mqSourceQualifierId},
    {6, &TRepWidget::Archive::added, qvIfNotEmpty},
    {7, &TRepWidget::m_highestFieldId},
    {8, &TRepWidget::Archive::defs, qvIfNotEmpty},
    {9, &TRepWidget::Archive::deps, qvIfNotEmpty},
    {10, &TRepWidget::m_templateId},
};

// The table's part comes first and the tagged block second. deserialize must keep the same order,
// or it would read one part as the other.
void TRepWidget::serialize(QvArchive& ar) const {
    TRepTable::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepWidget::deserialize(QvArchive& ar, TObject*) {
    TRepTable::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // An archive without a context leaves the repository as the table's part left it.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// ---- expressions ----

int TRepWidget::setupExpressions(const TExprObjectList* pieces) {
    // Joins texts that arrive in pieces, where pieces of one expression must be adjacent and in
    // order. With (7, "A+"), (7, "B"), (9, "C"), (7, "D"), expression 7 becomes "A+B" and the last
    // piece is ignored. An object without a piece keeps its text.
    if (!QVASSERT(pieces != nullptr) || m_evalObjects == nullptr) return 0;
    for (TEvalObject* e : *m_evalObjects) {
        size_t i = 0;
        while (i < pieces->entries() && (*pieces)[i]->m_expressionId != e->m_expressionId) ++i;
        if (i == pieces->entries()) continue;
        e->m_expression = (*pieces)[i]->m_text;
        // Only the run that follows the first piece belongs to the text.
        for (++i; i < pieces->entries() && (*pieces)[i]->m_expressionId == e->m_expressionId; ++i)
            e->m_expression += (*pieces)[i]->m_text;
    }
    return 0;
}

// Fills the output ports of the evaluation objects from their stored field id. The ports must be
// loaded before this runs: an object whose port cannot be found is destroyed, so an empty port
// list would cost all objects that name a port.
void TRepWidget::setExpressionOutputs() {
    if (m_evalObjects == nullptr) return;
    // Runs from the end because entries may be removed; those still to be visited keep their
    // index.
    for (size_t i = m_evalObjects->entries(); i-- > 0;) {
        TEvalObject* e = (*m_evalObjects)[i];
        if (e->m_outputPorts == nullptr) e->m_outputPorts = new RWTValOrderedVector<TWidgetField*>(2);
        // Field id 0 means the expression serves all live output ports. getOutputList clears the
        // vector before it fills it.
        if (e->m_outputFieldId == 0) {
            // The list is at hand: its absence is the only failure.
            (void)getOutputList(e->m_outputPorts);
        } else if (auto* port = dynamic_cast<TWidgetField*>(getField(e->m_outputFieldId))) {
            e->m_outputPorts->append(port);
        } else {
            // getField passes over deleted ports, so an expression also goes when its port is only
            // marked deleted.
            delete m_evalObjects->removeAt(i);
        }
    }
}

// ---- base answers that the kinds give ----

int TRepWidget::getTracingLevel() const {
    REPOSIT_BASE_DEFAULT();
    return -1;
}

int TRepWidget::forwardRejectedRows() const {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

void TRepWidget::makeName() {
    // The base has no name to give; a kind that needs one overrides this, and arriving here raises
    // an assertion.
    qvassert(__FILE__, __LINE__);
}

// This does more than answer: a reusable flag on a kind that may not have one is cleared, so the
// call can change the object.
int TRepWidget::canBeReusable() {
    const uint32_t type = getObjectType();
    if (m_reusable != 0 && !mayBeReusable(type)) {
        m_reusable = 0;
        return 0;
    }
    if (m_reusable == 0 && type == WIDGET_MAPPLET) return 0;
    return 1;
}

// ---- ports ----

TTableField* TRepWidget::getField(uint32_t fieldId) const {
    // A deleted port is passed over even if its id matches, so a null result can also mean that
    // the port was deleted.
    if (m_ports == nullptr) return nullptr;
    for (TWidgetField* port : *m_ports)
        if (!port->isDeleted() && port->m_fieldId == fieldId) return port;
    return nullptr;
}

// Case does not matter. If two live ports share a name, the one with the lower position is found.
TTableField* TRepWidget::getField(const QvUString& name) const {
    if (m_ports == nullptr) return nullptr;
    for (TWidgetField* port : *m_ports)
        if (!port->isDeleted() && port->m_name.compareIgnoreCase(name) == 0) return port;
    return nullptr;
}

uint32_t TRepWidget::getFieldId(const QvUString& name) const {
    const TTableField* port = getField(name);
    // An id of 0 stands for no such port, so callers must test for it before using the result.
    return port ? port->m_fieldId : 0;
}

// Steps through the live ports; the caller starts with index 0 and passes the same variable again.
// With A, a deleted B and C, the first call gives A and leaves 1, the second gives C and leaves 3,
// and the third gives null. Adding or removing ports in between would shift what the index means.
TWidgetField* TRepWidget::getNext(unsigned& index) const {
    if (m_ports == nullptr) {
        index = 0;
        return nullptr;
    }
    while (index < m_ports->entries()) {
        TWidgetField* port = (*m_ports)[index++];
        if (!port->isDeleted()) return port;
    }
    index = static_cast<unsigned>(m_ports->entries());
    return nullptr;
}

// The whole type value must match. A port that is both input and output is not counted when only
// output is asked for, unlike in getOutputList, which tests the bit.
int TRepWidget::howManyPorts(int portType) const {
    int n = 0;
    if (m_ports)
        for (const TWidgetField* port : *m_ports)
            if (!port->isDeleted() && port->m_portType == portType) ++n;
    return n;
}

int TRepWidget::portCount() const {
    int n = 0;
    if (m_ports)
        for (const TWidgetField* port : *m_ports)
            if (!port->isDeleted()) ++n;
    return n;
}

TTableField* TRepWidget::getFirstField() const {
    if (!QVASSERT(m_ports != nullptr) || m_ports->isEmpty()) return nullptr;
    // This is the first entry by position even if it is marked deleted; getNext with index 0 gives
    // the first live one.
    return m_ports->first();
}

void TRepWidget::setFirstField(TTableField* field) {
    auto* port = dynamic_cast<TWidgetField*>(field);
    if (!QVASSERT(port != nullptr) || !QVASSERT(m_ports != nullptr)) return;
    // The place in the list follows from the port's position number and not from this call, so the
    // number has to be set beforehand.
    if (!m_ports->contains(port)) m_ports->insert(port);
}

// Fields are added to what out already holds. With includeDeleted set, the ports marked deleted
// come along in their places.
int TRepWidget::getAllFields(RWTValOrderedVector<TTableField*>& out, int includeDeleted) const {
    if (!QVASSERT(m_ports != nullptr)) return -1;
    for (TWidgetField* port : *m_ports)
        if (includeDeleted || !port->isDeleted()) out.append(port);
    return 0;
}

namespace {

// The shared filter behind the three list getters. The target is cleared first, so it can be
// reused, and it only refers to ports that m_ports owns. A null target is the one failure; a
// missing port list yields an empty result and 0.
template <class Pred>
[[nodiscard]] int collectPorts(const TWidgetFieldList* ports, RWTValOrderedVector<TWidgetField*>* list,
                               Pred pred) {
    if (list == nullptr) return -1;
    list->clear();
    if (ports)
        for (TWidgetField* port : *ports)
            if (!port->isDeleted() && pred(port->m_portType)) list->append(port);
    return 0;
}

}  // namespace

int TRepWidget::getOutputList(RWTValOrderedVector<TWidgetField*>* list) const {
    return collectPorts(m_ports, list, [](int type) { return (type & TTableField::PORT_OUTPUT) != 0; });
}

int TRepWidget::getInputList(RWTValOrderedVector<TWidgetField*>* list) const {
    return collectPorts(m_ports, list, [](int type) { return (type & TTableField::PORT_INPUT) != 0; });
}

// Compares the whole type, so a port with one more flag than asked for is left out.
int TRepWidget::getPortList(RWTValOrderedVector<TWidgetField*>* list, int portType) const {
    return collectPorts(m_ports, list, [portType](int type) { return type == portType; });
}

// The result 1 means the list has taken the port over, and 0 that nothing was added. The port's
// position number must be set before, because the list sorts by it.
int TRepWidget::addField(TWidgetField* port) {
    if (!QVASSERT(m_ports != nullptr) || !QVASSERT(port != nullptr)) return 0;
    if (m_ports->contains(port)) return 0;
    m_ports->insert(port);
    return 1;
}

// Unlike iDeleteField, this takes the port out of the list and frees it, so no pointer to it may
// be used afterwards.
int TRepWidget::removeField(TWidgetField* port) {
    if (!QVASSERT(m_ports != nullptr) || port == nullptr) return 0;
    TWidgetField* held = m_ports->remove(port);
    if (held == nullptr) return 0;
    // m_addedPorts may refer to the same port and has to let go of it before it is freed.
    if (m_addedPorts) m_addedPorts->removeAll(held);
    delete held;
    return 1;
}

// Deleted ports count too, since they are still listed with their ids. Ids 3, 7 (deleted) and 5
// give 7; without ports the result is 0.
void TRepWidget::setHighestFieldId() {
    uint32_t highest = 0;
    if (m_ports)
        for (const TWidgetField* port : *m_ports)
            if (port->m_fieldId > highest) highest = port->m_fieldId;
    m_highestFieldId = highest;
}

// The type must be exactly output plus return, with no further flag. The result is 0 even when
// nothing is found, so the caller has to test the port for null.
short TRepWidget::getReturnParam(TWidgetField*& port) const {
    port = nullptr;
    if (m_ports)
        for (TWidgetField* p : *m_ports)
            if (!p->isDeleted() && p->m_portType == (static_cast<int>(TTableField::PORT_OUTPUT) |
                                                     static_cast<int>(TWidgetField::PORT_RETURN))) {
                port = p;
                break;
            }
    return 0;
}

// Gives an array with one list per group, in the order of getGroups, whose entry count is also the
// array's length. The caller frees it with delete[]; the ports still belong to the transformation.
// A null result means there are no groups.
void TRepWidget::getWidgFieldsByGroup(RWTValOrderedVector<TWidgetField*>*& out) const {
    out = nullptr;
    const RWTPtrOrderedVector<TTableGroup>* groups = getGroups();
    if (!QVASSERT(groups != nullptr) || groups->isEmpty()) return;
    auto* lists = new RWTValOrderedVector<TWidgetField*>[groups->entries()];
    for (size_t g = 0; g < groups->entries(); ++g) {
        lists[g] = RWTValOrderedVector<TWidgetField*>(kTwidgetListRoom);
        const uint32_t id = (*groups)[g]->getId();
        if (m_ports)
            for (TWidgetField* port : *m_ports)
                if (!port->isDeleted() && (port->m_groupId == id || port->m_outputGroupId == id))
                    lists[g].append(port);
    }
    out = lists;
}

// ---- evaluation objects ----

int TRepWidget::addEval(TEvalObject* object) {
    if (!QVASSERT(m_evalObjects != nullptr) || !QVASSERT(object != nullptr)) return 0;
    // Expression ids stay unique in the list. When this gives 0 the object was not taken over, and
    // an object marked deleted still blocks its id.
    if (getEvalObject(object->m_expressionId) != nullptr) return 0;
    m_evalObjects->append(object);
    return 1;
}

// Finds the entry by expression id, so the object freed is the listed one, which need not be the
// one passed. If they are the same, the caller's pointer is invalid after a result of 1.
int TRepWidget::removeEval(TEvalObject* object) {
    if (!QVASSERT(m_evalObjects != nullptr) || object == nullptr) return 0;
    const uint32_t id = object->m_expressionId;
    for (size_t i = 0; i < m_evalObjects->entries(); ++i)
        if ((*m_evalObjects)[i]->m_expressionId == id) {
            delete m_evalObjects->removeAt(i);
            return 1;
        }
    return 0;
}

TEvalObject* TRepWidget::getEvalObject(uint32_t expressionId) const {
    if (m_evalObjects)
        for (TEvalObject* e : *m_evalObjects)
            if (e->m_expressionId == expressionId) return e;
    return nullptr;
}

int TRepWidget::howManyExpressions() const {
    return m_evalObjects ? static_cast<int>(m_evalObjects->entries()) : 0;
}

// The caller owns the returned vector. Without evaluation objects the result is null and not an
// empty vector; ids of objects marked deleted are included.
RWTValOrderedVector<uint32_t>* TRepWidget::getAllExprIds() const {
    if (m_evalObjects == nullptr || m_evalObjects->isEmpty()) return nullptr;
    auto* ids = new RWTValOrderedVector<uint32_t>(m_evalObjects->entries());
    for (const TEvalObject* e : *m_evalObjects) ids->append(e->m_expressionId);
    return ids;
}

// Port id 0 asks for the first object in the list, whichever port it serves and even if it is
// marked deleted. For another id the first live object of that port answers, and an empty string
// means there is none.
QvUString TRepWidget::getExpression(uint32_t portId) const {
    if (m_evalObjects == nullptr || m_evalObjects->isEmpty()) return QvUString();
    if (portId == 0) return m_evalObjects->first()->m_expression;
    for (const TEvalObject* e : *m_evalObjects)
        if (!e->isDeleted() && e->m_outputFieldId == portId) return e->m_expression;
    return QvUString();
}

// Only the first live object of the port counts. If a port has another expression listed ahead of
// its group-by one, isInGroupBy answers 0.
int TRepWidget::firstLiveExprType(uint32_t portId) const {
    if (portId == 0 || m_evalObjects == nullptr) return -1;
    for (const TEvalObject* e : *m_evalObjects)
        if (!e->isDeleted() && e->m_outputFieldId == portId) return e->m_exprType;
    return -1;
}

int TRepWidget::isInGroupBy(uint32_t portId) const {
    return firstLiveExprType(portId) == TEvalObject::EXPR_GROUPBY ? 1 : 0;
}

int TRepWidget::isRankIndex(uint32_t portId) const {
    return firstLiveExprType(portId) == TEvalObject::EXPR_RANKINDEX ? 1 : 0;
}

// ---- port attribute definitions ----

TWidgetFieldAttrDef* TRepWidget::getFieldAttrDefn(uint32_t attrId) const {
    // Definitions marked deleted are found as well, so callers that want a live one have to test
    // for that themselves.
    if (m_fieldAttrDefs)
        for (TWidgetFieldAttrDef* def : *m_fieldAttrDefs)
            if (def->m_attrId == attrId) return def;
    return nullptr;
}

TWidgetFieldAttrDef* TRepWidget::getFieldAttrDefnByName(const QvUString& name) const {
    if (m_fieldAttrDefs)
        for (TWidgetFieldAttrDef* def : *m_fieldAttrDefs)
            if (def->m_name.compareIgnoreCase(name) == 0) return def;
    return nullptr;
}

void TRepWidget::addFieldAttrDef(TWidgetFieldAttrDef* def) {
    if (!QVASSERT(def != nullptr)) return;
    if (m_fieldAttrDefs == nullptr) m_fieldAttrDefs = new TWidgetFieldAttrDefList(10);
    // The list takes the definition over. Unlike iCreateAttrDef, this checks neither id nor name
    // and sets no order, so the caller has to see to that.
    m_fieldAttrDefs->append(def);
}

void TRepWidget::setInitProps(TRepInitProps* props) {
    // Passing the held object again must do nothing, because the next line would free it and then
    // store a dangling pointer. Otherwise ownership moves here, and null simply drops the old
    // properties.
    if (props == m_initProps) return;
    delete m_initProps;
    m_initProps = props;
}

// ---- expression-parser support ----

QvUString TRepWidget::getQualifiedName() const {
    // The name is that of the instance, so it has to be set before an expression is qualified with
    // it.
    QVASSERT(!getInstanceName().isEmpty());
    return getInstanceName();
}

// Finds a live port by name for the parser. A qualifier must equal this transformation's name,
// apart from case, while a null or empty one is ignored. If port or name is null, the call returns
// without touching the outputs.
void TRepWidget::fieldLookup(const QvUChar* qualifier, const QvUChar* name, TTableField** port, void** extra1,
                             void** extra2) {
    if (port == nullptr || name == nullptr) return;
    *port = nullptr;
    // The outputs are cleared before the search, so a failed look-up leaves null and no value from
    // an earlier call.
    if (extra1) *extra1 = nullptr;
    if (extra2) *extra2 = nullptr;
    TTableField* found = nullptr;
    if (qualifier != nullptr && *qualifier != 0) {
        if (twidgetSameName(m_name, qualifier)) found = getField(QvUString(name));
    } else {
        found = getField(QvUString(name));
    }
    if (found == nullptr) return;
    *port = found;
    if (zostream* log = getTraceLog())
        *log << QvUString::format(qvGetMsg(kMsgPortResolved).c_str(), found->m_name.c_str());
}

// Moves the ids of the transformation and its expressions above kShortcutIdBase and passes the new
// object id on to what refers to it. Object id 12 becomes kShortcutIdBase + 12. An object already
// above the base is left alone, so a repeated call does not add the base twice.
void TRepWidget::setShortSkirtsIds() {
    if (m_objectId > kShortcutIdBase) return;
    // Id 0 stays 0, so an object without an id does not appear to have one afterwards.
    if (m_objectId != 0) m_objectId += kShortcutIdBase;
    if (m_shortcut != nullptr) m_shortcut->m_objectId = m_objectId;
    if (m_ports)
        for (TWidgetField* port : *m_ports) {
            QVASSERT(port->getParentWidget() == this);
            port->m_tableId = m_objectId;
            // The attributes are updated after the port has its new table id, in the same order as
            // in iNewField.
            port->assignFieldIdToAttrs();
        }
    if (m_evalObjects)
        for (TEvalObject* e : *m_evalObjects) {
            e->m_widgetId = m_objectId;
            // Has its own test because the one at the top does not stop a repeated call for an
            // object whose id is 0; without it the base would be added again.
            if (e->m_expressionId < kShortcutIdBase) e->m_expressionId += kShortcutIdBase;
        }
}
