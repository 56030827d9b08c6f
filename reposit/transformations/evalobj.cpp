/*
 * Holds a transformation's expression with the ports its result feeds, and two smaller records,
 * and defines how they are compared, copied and archived. Ports and parent are only referred to,
 * so an expression frees its list but not what the list points at. In a copy, the parent must be
 * set first, because copyObject finds the new ports by looking up the source's field ids among
 * that parent's ports. Archiving runs the base class first and then a block driven by the type's
 * field table, which writing and reading share.
 */
#include "reposit/transformations/evalobj.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgclassids.h"
#include "reposit/transformations/widgfld.h"

QV_IMPLEMENT_SERIAL(TEvalObject, TRepositObject, CLASSID_TEvalObject)
QV_IMPLEMENT_SERIAL(TExprObject, TObject, CLASSID_TExprObject)
QV_IMPLEMENT_SERIAL(TWidgetFieldDep, TRepositObject, CLASSID_TWidgetFieldDep)

namespace {

// Starting capacity only; the list grows beyond it.
constexpr size_t kOutputPortRoom = 2;

// Fails the archive: no value is announced inside an object's own block here, so the read
// refuses. Used where the bytes hold something the reader must not accept.
void evalobjRefuseRead(QvArchive& ar) {
    (void)ar.readUInt();
}

}  // namespace

// The row with -1 and a null word closes the table, so a new type belongs above it.
const TEvalObject::ExprTypeWord TEvalObject::s_exprTypeWords[] = {
    {0, u""},
    {EXPR_GENERAL, u"GENERAL"},
    {EXPR_DSQ, u"DSQ"},
    {EXPR_SOURCEFILTER, u"SOURCEFILTER"},
    {EXPR_USERJOINS, u"USERJOINS"},
    {EXPR_DATADRIVEN, u"DATADRIVEN"},
    {EXPR_JOINORDERBY, u"JOINORDERBY"},
    {EXPR_EQUIJOIN, u"EQUIJOIN"},
    {EXPR_OUTERJOIN, u"OUTERJOIN"},
    {EXPR_AGGREGATE, u"AGGREGATE"},
    {EXPR_GROUPBY, u"GROUPBY"},
    {EXPR_LOOKUPTABLE, u"LOOKUPTABLE"},
    {EXPR_LOOKUPCONDITION, u"LOOKUPCONDITION"},
    {EXPR_RANKPORT, u"RANKPORT"},
    {EXPR_RANKINDEX, u"RANKINDEX"},
    {-1, nullptr},
};

// ---- TEvalObject ----

TEvalObject::TEvalObject() : m_outputPorts(new (std::nothrow) RWTValOrderedVector<TWidgetField*>(kOutputPortRoom)) {}

TEvalObject::TEvalObject(uint32_t expressionId, const QvUChar* text) : TEvalObject() {
    m_expressionId = expressionId;
    // A null text leaves the expression as its default constructor made it.
    if (text != nullptr) m_expression = QvUString(text);
}

TEvalObject::~TEvalObject() {
    delete m_outputPorts;
}

// The expression id alone decides: two expressions with the same id are equal even if their text
// or parent differs. The less-than operator uses the same key, so the two agree. An object of
// another type gives 0 in both.
int TEvalObject::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TEvalObject*>(&other);
    return o != nullptr && other.IsKindOf(QV_RUNTIME_CLASS(TEvalObject)) && o->m_expressionId == m_expressionId ? 1 : 0;
}

int TEvalObject::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TEvalObject*>(&other);
    return o != nullptr && other.IsKindOf(QV_RUNTIME_CLASS(TEvalObject)) && m_expressionId < o->m_expressionId ? 1 : 0;
}

void TEvalObject::setParent(TRepWidget* parent) {
    m_parent = parent;
    // Clearing the parent keeps the last id: after a parent with id 12, a null parent still leaves
    // m_widgetId at 12.
    if (parent != nullptr) m_widgetId = parent->getObjectId();
}

// Copies the parent pointer as it is but leaves the port list alone, since those entries point at
// the ports of the source's transformation; copyObject maps them instead.
void TEvalObject::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TEvalObject*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_expressionId = o->m_expressionId;
    m_expression = o->m_expression;
    m_exprType = o->m_exprType;
    m_widgetId = o->m_widgetId;
    m_outputFieldId = o->m_outputFieldId;
    m_exprDescription = o->m_exprDescription;
    m_parent = o->m_parent;
}

TRepositObject* TEvalObject::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    // Creating through the runtime class gives a derived object its own type.
    TObject* made = GetRuntimeClass()->CreateObject();
    auto* copy = dynamic_cast<TEvalObject*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    // Has to come before copyObject, which looks up the ports in this parent and makes no port
    // list without one.
    copy->setParent(m_parent);
    if (copy->copyObject(this, flags, copyEngine) == 1) return copy;
    delete copy;
    return nullptr;
}

int TEvalObject::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return copyObject(dynamic_cast<TEvalObject*>(source), flags, copyEngine, nullptr);
}

int TEvalObject::copyObject(TEvalObject* from, uint32_t flags, TDeepCopy* copyEngine,
                            const std::unordered_map<uint32_t, TWidgetField*>* parentPortsById) {
    TRepositObject* source = from;
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    // The parent is saved before the base copy and put back after it, so the copy stays with the
    // transformation it was given.
    TRepWidget* parent = m_parent;
    if (TRepositObject::copyObject(source, flags, copyEngine) != 1) return 0;
    m_parent = parent;
    // Without a parent the copy still counts as successful, but has no ports mapped.
    if (!QVASSERT(m_parent != nullptr)) return 1;
    if (m_outputPorts == nullptr) m_outputPorts = new (std::nothrow) RWTValOrderedVector<TWidgetField*>(kOutputPortRoom);
    if (from->m_outputPorts == nullptr || !QVASSERT(m_outputPorts != nullptr)) return 1;
    const TWidgetFieldList* ports = m_parent->getPorts();
    for (const TWidgetField* theirs : *from->m_outputPorts) {
        if (!QVASSERT(theirs != nullptr)) continue;
        TWidgetField* mine = nullptr;
        // A map from the caller replaces the scan of the parent's ports, and a miss in it is
        // final. If the source feeds field ids 3 and 7 and the parent has only 3, one port is
        // appended.
        if (parentPortsById != nullptr) {
            auto hit = parentPortsById->find(theirs->m_fieldId);
            if (hit != parentPortsById->end()) mine = hit->second;
        } else if (ports != nullptr) {
            for (TWidgetField* p : *ports)
                if (p->m_fieldId == theirs->m_fieldId) {
                    mine = p;
                    break;
                }
        }
        // A port without counterpart in the new parent is left out.
        if (QVASSERT(mine != nullptr)) m_outputPorts->append(mine);
    }
    return 1;
}

int TEvalObject::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TEvalObject*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    // The target keeps its identity: an expression with id 5 replaced from one with id 9 is still
    // 5, with its own output field and parent. The repository pointer does not come over from the
    // source.
    const uint32_t expressionId = m_expressionId, outputFieldId = m_outputFieldId;
    TRepWidget* parent = m_parent;
    if (TRepositObject::replaceObject(source, flags, copyEngine) != 1) return 0;
    m_expressionId = expressionId;
    m_outputFieldId = outputFieldId;
    m_parent = parent;
    m_repository = nullptr;
    return 1;
}

// The two fields the table cannot hold as plain members.
struct TEvalObject::Archive {
    // Tag 0: the ports the result feeds; they are the transformation's, so only referred to.
    static void writePorts(QvArchive& ar, const TEvalObject& obj, short tag) {
        // Needs a list that is not null, which noPorts ensures by marking a null one as empty. The
        // handle ties the end of the array to its beginning.
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(obj.m_outputPorts->entries()));
        for (const TWidgetField* port : *obj.m_outputPorts) ar.writeArrayElement(port);
        ar.writeArrayEnd(handle);
    }
    static void readPorts(QvArchive& ar, TEvalObject& obj) {
        // The archive never reports more elements than its bytes can hold.
        const unsigned int n = ar.readArrayCount();
        // Created even for a count of 0, so an empty list comes back empty and not null.
        if (obj.m_outputPorts == nullptr) obj.m_outputPorts = new RWTValOrderedVector<TWidgetField*>(n);
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
            TObject* o = ar.readSharedObject(TWidgetField::staticRuntimeClass());
            // An element that is null or not a port is skipped.
            if (auto* port = dynamic_cast<TWidgetField*>(o)) obj.m_outputPorts->append(port);
        }
    }
    static bool noPorts(const TEvalObject& obj) { return obj.m_outputPorts == nullptr; }

    // Tag 7: the owning transformation, referred to; a null there is refused.
    static void writeParent(QvArchive& ar, const TEvalObject& obj, short tag) { ar.writeObject(tag, obj.m_parent); }
    static void readParent(QvArchive& ar, TEvalObject& obj) {
        TObject* o = ar.readSharedObject(TRepWidget::staticRuntimeClass());
        obj.m_parent = dynamic_cast<TRepWidget*>(o);
        // A null parent is left out when writing, so a tag 7 that is present has to yield a
        // transformation.
        if (obj.m_parent == nullptr) evalobjRefuseRead(ar);
    }
    static bool noParent(const TEvalObject& obj) { return obj.m_parent == nullptr; }

    static constexpr QvFieldOps<TEvalObject> ports{&writePorts, &readPorts, &noPorts};
    static constexpr QvFieldOps<TEvalObject> parent{&writeParent, &readParent, &noParent};
};

// The tag ties stored bytes to a member, so a member has to keep its tag for objects already
// written to stay readable.
const QvField<TEvalObject> TEvalObject::s_fields[] = {
    {0, &TEvalObject::Archive::ports, qvIfNotEmpty},
    {1, &TEvalObject::m_expressionId},
    {2, &TEvalObject::m_expression},
    {3, &TEvalObject::m_exprType},
    {4, &TEvalObject::m_widgetId},
    {5, &TEvalObject::m_outputFieldId},
    {6, &TEvalObject::m_exprDescription},
    {7, &TEvalObject::Archive::parent, qvIfNotEmpty},
};

void TEvalObject::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TEvalObject::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // An empty list is always written (tag 0 with no element); one that is empty here is the
    // constructor's, and stays only when the bytes carry the list.
    if (m_outputPorts != nullptr && m_outputPorts->isEmpty()) {
        // Afterwards an archive without tag 0 leaves the list null, while one with an empty array
        // makes readPorts create a new list.
        delete m_outputPorts;
        m_outputPorts = nullptr;
    }
    qvReadBlock(ar, *this, s_fields);
}

// ---- TExprObject ----

const QvField<TExprObject> TExprObject::s_fields[] = {
    {0, &TExprObject::m_text},
    {1, &TExprObject::m_expressionId},
};

void TExprObject::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    // The base part goes first here and in deserialize; the two must keep the same order.
    qvWriteBlock(ar, *this, s_fields);
}

void TExprObject::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// ---- TWidgetFieldDep ----

const QvField<TWidgetFieldDep> TWidgetFieldDep::s_fields[] = {
    {1, &TWidgetFieldDep::m_outputFieldId},
    {2, &TWidgetFieldDep::m_inputFieldId},
};

void TWidgetFieldDep::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWidgetFieldDep::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TWidgetFieldDep::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TWidgetFieldDep*>(&other);
    if (o == nullptr || !other.IsKindOf(QV_RUNTIME_CLASS(TWidgetFieldDep))) return 0;
    // Both ids have to match, so swapping output and input gives a different dependency.
    return o->m_outputFieldId == m_outputFieldId && o->m_inputFieldId == m_inputFieldId ? 1 : 0;
}

int TWidgetFieldDep::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TWidgetFieldDep*>(&other);
    if (o == nullptr || !other.IsKindOf(QV_RUNTIME_CLASS(TWidgetFieldDep))) return 0;
    // Orders by output field first and by input field only on a tie: (3, 9) comes before (4, 1),
    // and (3, 2) before (3, 9). Equal pairs give 0 both ways, in step with the equality operator.
    if (m_outputFieldId != o->m_outputFieldId) return m_outputFieldId < o->m_outputFieldId ? 1 : 0;
    return m_inputFieldId < o->m_inputFieldId ? 1 : 0;
}
