// The lookup transformation: calls from expressions, its return port, its attribute accessors and
// flat-file source, its condition records and the ports a dynamic cache needs.

#include <memory>
#include <unordered_map>

#include "reposit/instances/allinst1.h"
#include "reposit/platform/expr/xmetadata.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvconvert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"

namespace {

// The numbers select catalogue texts. Those fetched with qvGetMsg and used as format strings must
// keep placeholders that match the arguments passed at their use.
enum : int {
    MSG_ARGUMENT_NOT_CONVERTIBLE = 12639,
    MSG_FUNCTION_RESOLVED = 12640,
    MSG_ARGUMENT_COUNT = 12641,
    MSG_PORT_REMOVED = 32938,
    MSG_NEW_ROW_NAME = 51388,
    MSG_NEW_ROW_DESCRIPTION = 51389,
};

// The row-state port: an integer of precision 10.
constexpr int kNewRowNativeType = 4;
// A starting value: updatePortsAndLinks replaces it when the data type reports a fixed precision
// together with a fixed scale.
constexpr int kNewRowPrecision = 10;
// The highest numeric suffix that updatePortsAndLinks may append while it looks for a free port
// name.
constexpr int kMaxNameAttempts = 9999;

// Tokens of one condition text, freed with the holder.
struct Allwidg1lkpConditionTokens {
    // getExprTokens fills this list with pointers that become the holder's to free. Copying is
    // deleted because two holders would free the same strings.
    RWTPtrOrderedVector<QvUString> list;
    Allwidg1lkpConditionTokens() = default;
    Allwidg1lkpConditionTokens(const Allwidg1lkpConditionTokens&) = delete;
    Allwidg1lkpConditionTokens& operator=(const Allwidg1lkpConditionTokens&) = delete;
    ~Allwidg1lkpConditionTokens() { list.clearAndDestroy(); }
    size_t size() const { return list.entries(); }
    const QvUString& operator[](size_t i) const { return *list(i); }
};

// Owns the condition records that getConditions allocates, so each return path of a caller frees
// them. It cannot be copied, for otherwise the records would be destroyed twice.
struct ConditionList {
    RWTPtrOrderedVector<TLUCondition> list;
    ConditionList() = default;
    ConditionList(const ConditionList&) = delete;
    ConditionList& operator=(const ConditionList&) = delete;
    ~ConditionList() { list.clearAndDestroy(); }
};

// A deleted port stays in the port list with a mark, so scans of m_ports have to filter with this
// test.
bool allwidg1lkpIsLive(const TWidgetField* port) {
    return !port->isDeleted();
}

}  // namespace

// ---- expressions ----

void TLookupWidget::functionLookup(const QvUChar* qualifier, const QvUChar* name, void** args,
                                   TRepWidget** out) {
    // The result is cleared before any check, so each refusal below leaves the caller with null.
    // The widget itself is handed out at the very end.
    if (out == nullptr) return;
    *out = nullptr;
    // A null or empty qualifier is accepted, as is either prefix in any letter case. Another
    // qualifier belongs to some other function, so it is turned away without a log line.
    if (qualifier != nullptr && *qualifier != 0 && qvUStricmp(qualifier, u":LOOKUP") != 0 &&
        qvUStricmp(qualifier, u":LKP") != 0)
        return;
    RWTValOrderedVector<TWidgetField*> inputs;
    if (getInputList(&inputs) != 0) return;
    size_t count = 0;
    // The argument array carries no length; a null entry ends it. A null array counts as zero
    // arguments, which suits a lookup without input ports.
    if (args != nullptr)
        while (args[count] != nullptr) ++count;
    zostream* log = getTraceLog();
    const QvUChar* function = name != nullptr ? name : u"";
    // The counts must agree before the loop below may index inputs by argument position. With
    // three input ports and two arguments, the log gets 2 and 3 and nothing is resolved.
    if (count != inputs.entries()) {
        if (log != nullptr)
            *log << QvUString::format(qvGetMsg(MSG_ARGUMENT_COUNT).c_str(), function, static_cast<int>(count),
                                      static_cast<int>(inputs.entries()));
        return;
    }
    // Arguments pair with input ports by position, and the first one that cannot be converted ends
    // the check. The logged position counts from one, so i = 0 is reported as argument 1.
    for (size_t i = 0; i < count; ++i) {
        const auto* argument = static_cast<const XMetadataBase*>(args[i]);
        if (QvConverterFactory::isConvertible(argument->getCDataTypeV(),
                                              static_cast<int>(inputs[i]->m_cDataType)))
            continue;
        if (log != nullptr)
            *log << QvUString::format(qvGetMsg(MSG_ARGUMENT_NOT_CONVERTIBLE).c_str(), function,
                                      static_cast<int>(i + 1));
        return;
    }
    if (log != nullptr) *log << QvUString::format(qvGetMsg(MSG_FUNCTION_RESOLVED).c_str(), function);
    *out = this;
}

// Finds the port whose value a call returns, in two passes: an explicitly marked return port wins,
// otherwise a single output port may stand in for it. On -1 the port is null.
short TLookupWidget::getReturnParam(TWidgetField*& port) const {
    port = nullptr;
    if (m_ports == nullptr) return -1;
    // These masks are compared for equality, not tested bit by bit, so a port with one further bit
    // set matches none of them.
    const int lookupReturn = kPortLookup | kPortOutput | kPortReturn;
    const int inputReturn = kPortInput | kPortOutput | kPortReturn;
    const int lookupOutput = kPortLookup | kPortOutput;
    const int inputOutput = kPortInput | kPortOutput;
    for (TWidgetField* p : *m_ports)
        if (allwidg1lkpIsLive(p) && (p->m_portType == lookupReturn || p->m_portType == inputReturn)) {
            port = p;
            return 0;
        }
    TWidgetField* firstLookup = nullptr;
    TWidgetField* firstInput = nullptr;
    int candidates = 0;
    // No port is marked, so output ports of both kinds are counted together. One lookup/output
    // port plus one input/output port makes candidates 2, which is ambiguous and gives -1.
    for (TWidgetField* p : *m_ports) {
        if (!allwidg1lkpIsLive(p)) continue;
        if (p->m_portType == lookupOutput) {
            ++candidates;
            if (firstLookup == nullptr) firstLookup = p;
        } else if (p->m_portType == inputOutput) {
            ++candidates;
            if (firstInput == nullptr) firstInput = p;
        }
    }
    if (candidates > 1) return -1;
    // At most one of the two pointers is set here, because more than one candidate has already
    // returned.
    port = firstLookup != nullptr ? firstLookup : firstInput;
    return port != nullptr ? 0 : -1;
}

// An instance named "prices" gives ":LKP.prices". The name must not be empty, or the result would
// end in the dot.
QvUString TLookupWidget::getQualifiedName() const {
    QVASSERT(!getInstanceName().isEmpty());
    return QvUString(u":LKP.") + getInstanceName();
}

// The string is a function-local static shared by all callers. They receive a pointer to it and
// must not free it.
const QvUString* TLookupWidget::getQualifier() const {
    static const QvUString qualifier(u":LKP");
    return &qualifier;
}

// ---- attributes ----

int TLookupWidget::intAttribute(uint32_t number) const {
    using namespace widgetrules;
    // A missing node reads as 0, so the accessors built on this cannot tell an absent attribute
    // from one that is switched off.
    TRepObjectAttr* node = attrOf(treeOf(*this, nullptr), number);
    return node != nullptr ? intValue(node) : 0;
}

int TLookupWidget::getTracingLevel() const {
    using namespace widgetrules;
    return tracingLevel(*this, kTracingLevel);
}

int TLookupWidget::isDynLookupCache() const {
    return intAttribute(kDynamicCache);
}

int TLookupWidget::isInsertElseUpdate() const {
    return intAttribute(kInsertElseUpdate);
}

int TLookupWidget::isUpdateElseInsert() const {
    return intAttribute(kUpdateElseInsert);
}

// Source type 2 stands for a flat file. The result is exactly 1 or 0, which the assertion in
// initializeFlatFileObject depends on.
int TLookupWidget::usesFlatFile() const {
    return intAttribute(kSourceType) == 2 ? 1 : 0;
}

int TLookupWidget::hasDynamicLookupCache() const {
    using namespace widgetrules;
    // Asked by the port writers of every transformation: a lookup without its tree has no cache.
    TRepObjectAttr* tree = getAttributes();
    TRepObjectAttr* node = tree != nullptr ? tree->find(kDynamicCache) : nullptr;
    return node != nullptr && intValue(node) != 0 ? 1 : 0;
}

// Collects the live ports with the lookup bit, in list order. The list receives the widget's own
// port pointers, so its user must not delete them. A widget without ports gives an empty list and
// 0; only a null list is an error.
short TLookupWidget::getLookupFieldList(RWTValOrderedVector<TWidgetField*>* list) const {
    if (list == nullptr) return -1;
    list->clear();
    if (m_ports == nullptr) return 0;
    for (TWidgetField* p : *m_ports)
        if (allwidg1lkpIsLive(p) && (p->m_portType & kPortLookup) != 0) list->append(p);
    return 0;
}

void TLookupWidget::makeFlatFileWidget() {
    using namespace widgetrules;
    TRepObjectAttr* node = attrOf(treeOf(*this, nullptr), kSourceType);
    if (node == nullptr) return;
    // The type has to be stored first, because initializeFlatFileObject asserts that
    // usesFlatFile() already answers 1.
    node->setValue(QvUString::format(u"%d", 2));
    initializeFlatFileObject(0);
}

void TLookupWidget::initializeFlatFileObject(int force) {
    QVASSERT(usesFlatFile() == 1);
    // An existing description is kept unless force is non-zero, so repeated calls do not discard
    // what it holds.
    if (getFlatFileObject() != nullptr && force == 0) return;
    setFlatFileObject(new TRepFileDesc);
}

void TLookupWidget::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TLookupWidget*>(source);
    // A source of another class, or the object itself, is refused before the base class copies
    // anything.
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepWidget::bitwiseCopy(source);
}

// ---- conditions ----

void TLookupWidget::getConditions(RWTPtrOrderedVector<TLUCondition>& out, TLookupInstance* instance) const {
    QVASSERT(getAttributes() != nullptr);
    // The vector owns its records, so earlier ones are destroyed rather than just dropped. Doing
    // it before the returns below means that a missing or empty condition yields an empty list.
    out.clearAndDestroy();
    // With an instance, its own tree is read and the widget's tree is not used as a fallback.
    TRepObjectAttr* tree = instance != nullptr ? instance->getAttributes() : getAttributes();
    TRepObjectAttr* node = tree != nullptr ? tree->find(kCondition) : nullptr;
    if (!QVASSERT(node != nullptr)) return;
    const QvUString value = node->getAttrValue();
    if (value.isEmpty()) return;
    Allwidg1lkpConditionTokens tokens;
    (void)getExprTokens(value, tokens.list);
    if (tokens.size() == 0) return;
    // A condition needs a lookup port, an operator and an input port.
    if (!QVASSERT(tokens.size() >= 3)) return;

    TTableField* lookup = nullptr;
    TTableField* input = nullptr;
    QvUString op;
    int position = 1;
    // Tokens come in groups of four: lookup port, operator, input port, connector. For "A = B AND
    // C = D" the seven tokens take positions 1, 2, 3, 4, 1, 2, 3, so records are made at the third
    // and seventh token.
    for (size_t i = 0; i < tokens.size(); ++i) {
        const QvUString& token = tokens[i];
        switch (position) {
            case 1:
                if (TTableField* port = getField(token)) lookup = port;
                break;
            case 2:
                op = token;
                break;
            case 3:
                // A third token that names no port (a constant) makes no condition.
                if (TTableField* port = getField(token)) {
                    input = port;
                    QVASSERT(lookup != nullptr);
                    QVASSERT(!op.isEmpty());
                    // The record is allocated here and passes to the caller through out;
                    // ConditionList is the holder that frees it. Note the argument order: input
                    // first, then lookup, the reverse of the text.
                    out.append(new TLUCondition(input, lookup, op));
                    lookup = nullptr;
                    input = nullptr;
                    op.clear();
                }
                break;
            default:
                break;
        }
        position = position == 4 ? 1 : position + 1;
    }
}

void TLookupWidget::getConditionPorts(RWTValOrderedVector<TTableField*>& out,
                                      TLookupInstance* instance) const {
    TRepObjectAttr* tree = instance != nullptr ? instance->getAttributes() : getAttributes();
    // The list is emptied here too, so the caller does not go on with ports from an earlier call.
    if (!QVASSERT(tree != nullptr)) {
        out.clear();
        return;
    }
    getConditionPorts(out, tree);
}

// The status is dropped, so the caller cannot tell a malformed condition from a complete one and
// may get the ports found before the fault. Use fetchConditionPorts where that matters.
void TLookupWidget::getConditionPorts(RWTValOrderedVector<TTableField*>& out, TRepObjectAttr* tree) const {
    (void)fetchConditionPorts(out, tree);
}

// Returns 0 for a well-formed or empty condition and -1 for a missing tree or node, an incomplete
// group or a name that matches no port. Unlike getConditions, it does not accept a constant as the
// third token.
int TLookupWidget::fetchConditionPorts(RWTValOrderedVector<TTableField*>& out, TRepObjectAttr* tree) const {
    out.clear();
    if (!QVASSERT(tree != nullptr)) return -1;
    TRepObjectAttr* node = tree->find(kCondition);
    if (node == nullptr) return -1;
    const QvUString value = node->getAttrValue();
    if (value.isEmpty()) return 0;
    Allwidg1lkpConditionTokens tokens;
    (void)getExprTokens(value, tokens.list);
    if (tokens.size() == 0) return 0;
    if (tokens.size() < 3) return -1;
    // Each group starts four tokens after the last. Seven tokens are read at i = 0 and i = 4; with
    // six, i = 4 would need token 6, which does not exist, so the result is -1.
    for (size_t i = 0; i < tokens.size(); i += 4) {
        // A group cut short before its input port is malformed.
        if (i + 2 >= tokens.size()) return -1;
        TTableField* lookup = getField(tokens[i]);
        if (lookup == nullptr) return -1;
        // Ports are appended in pairs, lookup port then input port, and a port used in two
        // conditions appears twice.
        out.append(lookup);
        TTableField* input = getField(tokens[i + 2]);
        if (input == nullptr) return -1;
        out.append(input);
    }
    return 0;
}

// Parses the condition text anew on each call. In a loop over ports, fetch the list once and use
// the overload that takes it, as validateObj does.
int TLookupWidget::isConditionPort(const TTableField* port, TLookupInstance* instance) const {
    RWTValOrderedVector<TTableField*> ports(64);
    getConditionPorts(ports, instance);
    return isConditionPort(port, ports);
}

int TLookupWidget::isConditionPort(const TTableField* port, const RWTValOrderedVector<TTableField*>& ports) {
    if (!QVASSERT(port != nullptr)) return 0;
    // The list holds both sides of the conditions, but only the lookup side counts here: an input
    // port used in a condition still gives 0.
    if ((port->m_portType & kPortLookup) == 0) return 0;
    // Ports are matched by name without regard to case, not by address.
    for (const TTableField* p : ports)
        if (p != nullptr && p->m_name.equalsIgnoreCase(port->m_name)) return 1;
    return 0;
}

// ---- dynamic-cache ports ----

int TLookupWidget::getNewLookupRowField(TWidgetField*& port) const {
    port = nullptr;
    if (m_ports == nullptr) return -1;
    // The first live port with the row-state bit is taken, whatever other bits it has.
    for (TWidgetField* p : *m_ports)
        if (allwidg1lkpIsLive(p) && (p->m_portType & kPortNewRow) != 0) {
            port = p;
            return 0;
        }
    return -1;
}

int TLookupWidget::getAssociatedUpdatePort(const TTableField* port, int& noAssociation,
                                           TWidgetField*& out) const {
    // Three outcomes: no association (0, noAssociation 1, out null), a live port found (0, out
    // set), or an id that matches no live port (-1, out null).
    noAssociation = 0;
    out = nullptr;
    if (!QVASSERT(port != nullptr)) return -1;
    // For a lookup port m_kindFlags holds the field id of its associated port, and 0 means none.
    // The id is compared as a whole, not as bits.
    const uint32_t associated = port->m_kindFlags;
    if (associated == 0) {
        noAssociation = 1;
        return 0;
    }
    if (m_ports == nullptr) return -1;
    for (TWidgetField* p : *m_ports)
        if (allwidg1lkpIsLive(p) && p->m_fieldId == associated) {
            out = p;
            return 0;
        }
    return -1;
}

// Derives associations from the condition: a lookup port compared by "=" gets the field id of the
// input port on the other side. Returns 1 if any id changed; lookup ports without such a condition
// keep their association.
int TLookupWidget::updateAssociatePorts(TLookupInstance* instance) {
    ConditionList conditions;
    getConditions(conditions.list, instance);
    if (conditions.list.isEmpty() || m_ports == nullptr) return 0;
    int changed = 0;
    for (TWidgetField* port : *m_ports) {
        if (!allwidg1lkpIsLive(port) || (port->m_portType & kPortLookup) == 0) continue;
        for (const TLUCondition* c : conditions.list) {
            // Only equality tells which input value the cache row takes.
            if (c->getOperator() != u"=") continue;
            const TTableField* lookup = c->getLookupField();
            if (lookup == nullptr || lookup->m_fieldId != port->m_fieldId) continue;
            const TTableField* input = c->getInputField();
            if (!QVASSERT(input != nullptr)) break;
            // Writing only on a difference lets the caller mark the object modified just when
            // something really changed.
            if (port->m_kindFlags != input->m_fieldId) {
                port->m_kindFlags = input->m_fieldId;
                changed = 1;
            }
            // The first equality condition for a port decides; later ones on the same port are not
            // consulted.
            break;
        }
    }
    return changed;
}

void TLookupWidget::resetReturnPorts() {
    if (m_ports == nullptr) return;
    // Only the return bit is cleared, so a lookup/output/return port goes on as a lookup/output
    // port.
    for (TWidgetField* p : *m_ports)
        if (allwidg1lkpIsLive(p)) p->m_portType &= ~kPortReturn;
}

void TLookupWidget::resetAssociatePorts() {
    if (m_ports == nullptr) return;
    for (TWidgetField* p : *m_ports) {
        // Restricted to lookup ports, since they are the ones that carry an association and an
        // ignore-null setting for the dynamic cache.
        if (!allwidg1lkpIsLive(p) || (p->m_portType & kPortLookup) == 0) continue;
        p->m_kindFlags = 0;
        p->setIgnoreNull(0);
    }
}

// Brings the ports into line with the dynamic-cache setting: adds the row-state port when the
// cache is dynamic and removes it when it is not. Returns 1 when that port was added or removed,
// otherwise 0.
int TLookupWidget::updatePortsAndLinks(TWidgetInstance* instance) {
    using namespace widgetrules;
    if (!QVASSERT(m_ports != nullptr)) return 0;
    TWidgetField* row = nullptr;
    // No row-state port yet leaves row null, which the steps below handle.
    (void)getNewLookupRowField(row);

    TLookupInstance* lookupInstance = nullptr;
    int dynamic = 0;
    // An instance may set the dynamic cache differently from the widget, so its own answer is used
    // when one is given.
    if (instance != nullptr) {
        lookupInstance = dynamic_cast<TLookupInstance*>(instance);
        if (!QVASSERT(lookupInstance != nullptr)) return 0;
        dynamic = lookupInstance->isDynLookupCache(0);
    } else {
        dynamic = isDynLookupCache();
    }

    if (dynamic == 0) {
        if (row == nullptr) return 0;
        // The port is marked deleted but stays in m_ports, so its display name can still be read
        // for the message below.
        row->setDeleted(1);
        resetAssociatePorts();
        m_attrsChanged = 1;
        setInvalidateReason(message(MSG_PORT_REMOVED, row->getDispName(), getObjectTypeName(), getDispName()),
                            nullptr, 0);
        setModified(1);
        return 1;
    }

    // A dynamic lookup may not have a return port; validateObj rejects one. The bits are therefore
    // cleared even when the row-state port already exists.
    resetReturnPorts();
    if (row != nullptr) return 0;
    if (updateAssociatePorts(lookupInstance) != 0) setModified(1);

    // The unique_ptr owns the port until release() hands it to the port list, so leaving early
    // would not leak it.
    auto port = std::make_unique<TWidgetField>();
    port->setParentWidget(this);
    port->m_tableId = m_objectId;
    port->m_fieldId = nextFieldId();
    port->m_description = qvGetMsg(MSG_NEW_ROW_DESCRIPTION);
    port->m_portType = kPortNewRow | kPortOutput;
    int dataType = 0;
    QVASSERT(PRTSGetWidgetDataType(kNewRowNativeType, dataType) == 0);
    port->m_dataType = dataType;
    port->m_precision = kNewRowPrecision;
    port->m_scale = 0;
    port->m_cDataType = CRTSGetCDatatype(dataType, 0, kNewRowPrecision, 0, 1);
    // Types with a fixed scale dictate their own scale and, if that is fixed as well, their
    // precision. Other types keep the defaults set above.
    if (PRTSIsFlagSet(dataType, PRTS_FIXED_SCALE)) {
        int scale = 0;
        if (PRTSGetScale(dataType, scale) == 0) port->m_scale = scale;
        int precision = 0;
        if (PRTSIsFlagSet(dataType, PRTS_FIXED_PRECISION) && PRTSGetPrecision(dataType, precision) == 0)
            port->m_precision = precision;
    }

    const QvUString base = qvGetMsg(MSG_NEW_ROW_NAME);
    QvUString name = base;
    // Tries the plain name first, then the name with 1, 2 and so on. If the base name and its "1"
    // form are taken, the port gets the "2" form.
    for (int counter = 1; getField(name) != nullptr; ++counter) {
        if (!QVASSERT(counter <= kMaxNameAttempts)) break;
        name = QvUString::format(u"%s%d", base.c_str(), counter);
    }
    port->m_name = name;

    // The row-state port goes first; the others keep their order behind it.
    uint32_t order = 2;
    // Every port in the list is renumbered, deleted ones included: three existing ports become 2,
    // 3 and 4, which leaves 1 free for the new one.
    for (TWidgetField* p : *m_ports) p->m_portOrder = order++;
    port->m_portOrder = 1;
    m_ports->insert(port.release());
    setModified(1);
    return 1;
}

// The base class copies the ports; this then repairs the associations. A 0 from the base is passed
// on, while later exits return 1 because the ports have already been replaced.
int TLookupWidget::replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (TRepWidget::replaceFields(source, flags, copyEngine) == 0) return 0;
    auto* from = dynamic_cast<TLookupWidget*>(source);
    if (!QVASSERT(from != nullptr)) return 1;
    // Associations serve only a dynamic cache, so a source without one leaves nothing to map.
    if (from->isDynLookupCache() == 0 || m_ports == nullptr) return 1;
    // The associations still hold the source's port ids: map them onto this object's ports.
    const bool byId = (flags & REPLACE_BY_ID) != 0;
    // Live ports only, so an association is not mapped onto a deleted port. emplace keeps the
    // first entry when an id or name occurs twice.
    std::unordered_map<uint32_t, uint32_t> ownById;
    std::unordered_map<QvUString, uint32_t> ownByName;
    for (const TWidgetField* p : *m_ports) {
        if (!allwidg1lkpIsLive(p)) continue;
        ownById.emplace(p->m_fieldId, p->m_fieldId);
        ownByName.emplace(p->m_name, p->m_fieldId);
    }
    for (TWidgetField* p : *m_ports) {
        if (!allwidg1lkpIsLive(p) || p->m_kindFlags == 0) continue;
        // The id is resolved in the source, where it was assigned. If it names no port there, the
        // association is left unchanged.
        const TTableField* original = from->getField(p->m_kindFlags);
        if (original == nullptr) continue;
        if (byId) {
            auto it = ownById.find(original->m_fieldId);
            if (it != ownById.end()) p->m_kindFlags = it->second;
        } else {
            // Field ids may differ between the objects, so the name links them: if the source's
            // port 7 is "KEY" and this object's "KEY" has id 12, the association changes from 7 to
            // 12.
            auto it = ownByName.find(original->m_name);
            if (it != ownByName.end()) p->m_kindFlags = it->second;
        }
    }
    return 1;
}
