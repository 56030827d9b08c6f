/*
 * Resolves the names met in expression text to ports, functions and variables, and turns resolved
 * ports and workflow variables back into text. Each lookup gets its instance or task as an untyped
 * context, clears its output slots and then searches. Inside a mapping or workflow, the answer
 * comes from that object's own lookup; without a mapping, accepted names get placeholder objects
 * handed to the global TRepParserAccess. A port found in another instance is mirrored as a new
 * input port on the asking instance, unless a recorded link already supplies one. Ports of targets
 * are instead copied per instance under a qualified name, which nameLookup later writes back.
 */
#include "reposit/instances/cmnlkp.h"

#include <memory>

#include "reposit/instances/tparser.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"

namespace {

const QvUString kCmnlkpTargetQualifier(u":TD");
const QvUChar* const kFunctionQualifiers[] = {u":LKP", u":SP", u":EXT"};

constexpr int kWidgetTarget = 2;
constexpr int kCmnlkpWidgetAggregator = 9;
constexpr int kCmnlkpWidgetRank = 26;
constexpr int kPortOutputOnly = TTableField::PORT_OUTPUT;
constexpr int kPortVariable = 0x20;
constexpr int kPortJoinSize = 0x40;
// Placeholders describe what they stand for as strings, of this mapping-variable data type.
constexpr uint32_t kPlaceholderStringCType = 1003;
constexpr uint32_t kPlaceholderVarDataType = 4;

// Two records are the same implicit link when both name the same from instance and from port.
bool sameLink(const InstFld& a, const InstFld& b) {
    // Null members never match, so the records prepareLocalField makes, which have no from side,
    // are not taken for a link, not even with each other.
    return a.m_fromInstance != nullptr && a.m_fromField != nullptr && a.m_fromInstance == b.m_fromInstance &&
           a.m_fromField == b.m_fromField;
}

// The expression objects of the port's transformation, or null (asserted) when the port has no
// transformation with expression objects.
TEvalObjectList* portExpressions(TTableField* port) {
    // QVASSERT yields the truth of its condition, so these checks also steer control: callers get
    // null and answer 0 instead of going on with a bad port.
    if (!QVASSERT(port != nullptr)) return nullptr;
    TRepTable* table = port->getParentTable();
    if (!QVASSERT(table != nullptr)) return nullptr;
    auto* widget = dynamic_cast<TRepWidget*>(table);
    if (!QVASSERT(widget != nullptr)) return nullptr;
    TEvalObjectList* evals = widget->getEvalObjects();
    QVASSERT(evals != nullptr);
    return evals;
}

// 1 when an expression object of the port's id is of that kind.
int hasExpressionKind(TTableField* port, int kind) {
    // Going past entries of another kind matters, because one port id may have several expression
    // objects. isRankIndexPort differs: the first entry with the port's id settles its answer.
    TEvalObjectList* evals = portExpressions(port);
    if (evals == nullptr) return 0;
    for (TEvalObject* e : *evals) {
        if (!QVASSERT(e != nullptr)) continue;
        if (e->m_outputFieldId == port->m_fieldId && e->m_exprType == kind) return 1;
    }
    return 0;
}

}  // namespace

// ---- qualifiers ----

void TRepCommonLkup::getQualifiers(const QvUChar* const* qualifiers, QvUString& q0, QvUString& q1) {
    // Fills q0 and q1 from the array and leaves both empty when there is nothing to read. The
    // second slot is read only if the first is not null, so {null, ":TD"} gives two empty strings,
    // while an array with a first entry must have a second slot, null or not.
    q0.clear();
    q1.clear();
    if (qualifiers == nullptr || qualifiers[0] == nullptr) return;
    q0 = QvUString(qualifiers[0]);
    if (qualifiers[1] != nullptr) q1 = QvUString(qualifiers[1]);
}

int TRepCommonLkup::acceptFieldQualifier(const QvUString& qualifier) {
    // The test is ==, whereas instance names are compared without regard to case in fieldLookup.
    return qualifier == kCmnlkpTargetQualifier ? 1 : 0;
}

int TRepCommonLkup::acceptFunctionQualifier(const QvUString& qualifier) {
    for (const QvUChar* word : kFunctionQualifiers)
        if (qualifier == QvUString(word)) return 1;
    return 0;
}

int TRepCommonLkup::isTargetType(const QvUString& qualifier, TWidgetInstance* instance) {
    return acceptFieldQualifier(qualifier) && instance != nullptr &&
                   static_cast<int>(instance->getWidgetType()) == kWidgetTarget
               ? 1
               : 0;
}

int TRepCommonLkup::doGlobalSearch(TWidgetInstance* instance, const QvUString& q1) {
    // A search beyond the instance needs a mapping. Given one, the target qualifier is enough by
    // itself; other names also need a parse context, which prepareField stores in the link records
    // it makes.
    if (instance->getMapping() == nullptr) return 0;
    if (acceptFieldQualifier(q1)) return 1;
    return instance->getParseContext() != nullptr ? 1 : 0;
}

// ---- ports ----

void TRepCommonLkup::fieldLookup(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                                 TTableField** port, void** buffer1, short** buffer2, void** buffer3) {
    // The cast from void* is unchecked, so the caller must pass a pointer that was a
    // TWidgetInstance* when it was converted.
    auto* instance = static_cast<TWidgetInstance*>(context);
    if (!QVASSERT(instance != nullptr && port != nullptr)) return;
    *port = nullptr;
    if (buffer1 != nullptr) *buffer1 = nullptr;
    if (buffer2 != nullptr) *buffer2 = nullptr;
    if (buffer3 != nullptr) *buffer3 = nullptr;
    TRepTable* transformation = instance->getWidget();
    // From here on a null *port is the answer "not resolved"; the return value is void, so callers
    // have only that to go by.
    if (!QVASSERT(transformation != nullptr) || name == nullptr) return;
    QvUString q0, q1;
    getQualifiers(qualifiers, q0, q1);
    // Set on every lookup, to null when host messages are off, so that a stream from an earlier
    // lookup does not stay attached to the transformation.
    transformation->setTraceLog(instance->getHostMessageFlag() ? instance->getTraceStream() : nullptr);

    // An unqualified name, or one qualified by this instance's own name, is tried on the
    // instance's own transformation first, so a local port wins over a port of the same name
    // elsewhere in the mapping.
    if (q0.isEmpty() || q0.equalsIgnoreCase(instance->getInstanceName())) {
        if (auto* widget = dynamic_cast<TRepWidget*>(transformation)) {
            TTableField* found = nullptr;
            void* extra1 = nullptr;
            void* extra2 = nullptr;
            widget->fieldLookup(nullptr, name, &found, &extra1, &extra2);
            // A port that is found but refused, such as a pure output port, does not end the
            // lookup: control falls through to the mapping-wide search below.
            if (found != nullptr && prepareLocalField(instance, found)) {
                *port = found;
                return;
            }
        }
    }
    // Qualifiers arrive innermost first: for :TD.T1.AMT, q0 is "T1" and q1 is ":TD". That is why
    // the target test looks at q1 here, while functionLookup tests q0.
    if (doGlobalSearch(instance, q1)) {
        // The mapping reads exactly two qualifier slots.
        const QvUChar* pair[2] = {q0.isEmpty() ? nullptr : q0.c_str(), q1.isEmpty() ? nullptr : q1.c_str()};
        RWTValOrderedVector<TTableField*> candidates(4);
        RWTValOrderedVector<TWidgetInstance*> candidateInstances(4);
        instance->getMapping()->fieldLookup(pair, QvUString(name), instance, &candidates,
                                            &candidateInstances);
        // The port found, or null, is its answer.
        if (!candidates.isEmpty()) (void)prepareField(port, instance, candidates, candidateInstances);
        return;
    }
    if (instance->getMapping() == nullptr && acceptFieldQualifier(q1)) {
        if (!QVASSERT(!q0.isEmpty())) return;
        auto placeholder = std::make_unique<TWidgetField>();
        placeholder->m_name = q1 + u"." + q0 + u"." + QvUString(name);
        placeholder->m_cDataType = kPlaceholderStringCType;
        *port = TRepParserAccess::getGlobalParserAccess()->keepPlaceholderPort(placeholder.release());
    }
}

int TRepCommonLkup::prepareLocalField(TWidgetInstance* instance, TTableField* port) {
    // The output test is an equality, not a bit test: a port that has further bits besides
    // PORT_OUTPUT is still accepted.
    if (isRankIndexPort(port) || port->m_portType == kPortOutputOnly) return 0;
    RWTPtrOrderedVector<InstFld>* added = instance->getNewParseList();
    if (QVASSERT(added != nullptr))
        added->append(new InstFld{nullptr, nullptr, instance, port, instance->getParseContext()});
    return 1;
}

// Turns the mapping's candidates into the port the expression shall use. The return value is 1 on
// every path, so it says nothing about success; the outcome is in *port, null when nothing usable
// was found. The order is: refuse missing, ambiguous or variable ports, then handle targets, then
// reuse a link from this parse, then a stored dependency, and only then create a port.
int TRepCommonLkup::prepareField(TTableField** port, TWidgetInstance* instance,
                                 const RWTValOrderedVector<TTableField*>& candidates,
                                 const RWTValOrderedVector<TWidgetInstance*>& candidateInstances) {
    *port = nullptr;
    if (candidates.isEmpty()) return 1;
    if (!QVASSERT(candidates.entries() == candidateInstances.entries())) return 1;
    TTableField* candidate = candidates[0];
    if (!QVASSERT(candidate != nullptr)) return 1;
    // Choosing one of several ports of that name would bind the expression to an arbitrary one.
    if (candidates.entries() > 1) return 1;
    // A variable port of another instance is not offered as the origin of a link, so the name
    // stays unresolved.
    if (candidate->m_portType & kPortVariable) return 1;
    TWidgetInstance* candidateInstance = candidateInstances[0];
    if (!QVASSERT(candidateInstance != nullptr)) return 1;
    TRepTable* candidateTable = candidateInstance->getWidget();
    if (!QVASSERT(candidateTable != nullptr)) return 1;
    if (auto* definition = dynamic_cast<TRepSourceTarget*>(candidateTable)) {
        QVASSERT(dynamic_cast<TRepTarget*>(definition) != nullptr);
        // The definition holds a single instance link, so each reference overwrites the one
        // before. nameLookup reads it only for ports without an m_lookupName of their own.
        definition->m_instanceLink = candidateInstance;
    }
    // Targets leave here, before any link record is made: a reference to a target column adds no
    // input port to the asking instance.
    if (static_cast<int>(candidateInstance->getWidgetType()) == kWidgetTarget) {
        *port = targetPortOfInstance(candidateInstance, candidate);
        return 1;
    }
    // A :TD qualifier lets the search start without a parse context. A candidate that is not a
    // target then stops here with *port null.
    void* context = instance->getParseContext();
    if (!QVASSERT(context != nullptr)) return 1;
    // The to port is still null, as none is chosen yet; sameLink compares only the from side, so
    // the record can already serve as a search key.
    const InstFld record{candidateInstance, candidate, instance, nullptr, context};
    if (RWTPtrOrderedVector<InstFld>* links = instance->getParseFieldList()) {
        // A second use of the same foreign port in the parse gets the mirror made for the first.
        // Without this, an expression such as AMT + AMT would create two input ports and two
        // links.
        for (InstFld* held : *links) {
            if (held == nullptr || !sameLink(*held, record)) continue;
            QVASSERT(held->m_toField != nullptr);
            *port = held->m_toField;
            return 1;
        }
    }
    // The link may also exist as a dependency of the mapping, outside the parse lists; its to port
    // is then reused and no record is added to either list.
    if (TTableField* same = findFieldWithSameOrigin(candidateInstance, candidate, instance)) {
        *port = same;
        return 1;
    }
    auto* source = dynamic_cast<TWidgetField*>(candidate);
    RWTPtrOrderedVector<InstFld>* links = instance->getParseFieldList();
    RWTPtrOrderedVector<InstFld>* added = instance->getNewParseList();
    // Checked before anything is allocated or any name is claimed, so a failure here leaves the
    // instance as it was.
    if (!QVASSERT(source != nullptr && links != nullptr && added != nullptr)) return 1;
    auto mirror = std::make_unique<TWidgetField>();
    // The copy must come before prepareField, which replaces the id, port type, name and parent
    // taken over from the source port. The other way round, the copy would overwrite them again.
    mirror->bitwiseCopy(source);
    // On failure the unique_ptr still owns the mirror and deletes it; it is released only once a
    // record is there to hold it.
    if (!prepareField(instance, mirror.get())) return 1;
    // The instance's link list keeps the record of the implicit link, and the record its port;
    // the new-link list keeps a record of its own, so that each list owns what it holds.
    auto* kept = new InstFld(record);
    // Has to precede the copy made for the new-link list, or that second record would have a null
    // to port.
    kept->m_toField = mirror.release();
    links->append(kept);
    added->append(new InstFld(*kept));
    *port = kept->m_toField;
    return 1;
}

// Makes a copied port an input port of this instance's transformation. The id is fetched first,
// since 0 means failure and must be noticed before the port or the name list has changed.
int TRepCommonLkup::prepareField(TWidgetInstance* instance, TTableField* port) {
    auto* widget = dynamic_cast<TRepWidget*>(instance->getWidget());
    if (!QVASSERT(widget != nullptr)) return 0;
    const uint32_t id = widget->nextFieldId();
    if (!QVASSERT(id != 0)) return 0;
    port->m_fieldId = id;
    // Replaces the copied type outright: what is an output at the origin is an input on this side
    // of the link.
    port->m_portType = TTableField::PORT_INPUT;
    giveUniqueName(instance, port);
    port->setParentTable(widget);
    port->m_marker = instance->getParseContext();
    return 1;
}

TTableField* TRepCommonLkup::targetPortOfInstance(TWidgetInstance* instance, TTableField* port) {
    auto* column = dynamic_cast<TTargetField*>(port);
    // A port that is not a TTargetField cannot be copied as one, so it is returned unchanged,
    // without a qualified name.
    if (!QVASSERT(column != nullptr)) return port;
    const QvUString lookupName =
        kCmnlkpTargetQualifier + u"." + instance->getInstanceName() + u"." + port->m_name;
    TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
    // The qualified name is the key. The first reference to AMT of instance T1 stores a copy under
    // ":TD.T1.AMT", later ones get that same copy, and instance T2 of the same definition gets a
    // separate one.
    if (TTableField* held = access->findPlaceholderPort(lookupName)) return held;
    // A copy per target instance, since the definition's port is shared by all its instances.
    auto copy = std::make_unique<TTargetField>();
    copy->bitwiseCopy(column);
    copy->setParentTable(column->getParentTable());
    copy->m_lookupName = lookupName;
    return access->keepPlaceholderPort(copy.release());
}

// Looks through the candidate instance's dependencies for one that runs from this port to the
// asking instance, and returns the port it ends at. All three ids must agree, because the same
// output may also feed other instances.
TTableField* TRepCommonLkup::findFieldWithSameOrigin(TWidgetInstance* candidateInstance,
                                                     TTableField* candidatePort, TWidgetInstance* instance) {
    if (!QVASSERT(candidateInstance != nullptr && candidatePort != nullptr && instance != nullptr))
        return nullptr;
    RWTPtrOrderedVector<TWidgetDependency>* links = candidateInstance->getDependencies();
    TRepTable* own = instance->getWidget();
    if (links == nullptr || own == nullptr) return nullptr;
    for (TWidgetDependency* link : *links) {
        if (link == nullptr) continue;
        if (link->m_fromInstanceId != candidateInstance->getObjectId() ||
            link->m_fromFieldId != candidatePort->m_fieldId ||
            link->m_toInstanceId != instance->getObjectId())
            continue;
        // A link whose to field cannot be found in the transformation is passed over, so a later
        // matching link can still answer.
        if (TTableField* port = own->getField(link->m_toFieldId)) return port;
    }
    return nullptr;
}

int TRepCommonLkup::findName(const RWTValOrderedVector<QvUString>& names, const QvUString& name) {
    // Ignoring case makes "amt" collide with "AMT", so giveUniqueName never hands out two names
    // that differ only in case.
    for (const QvUString& held : names)
        if (held.equalsIgnoreCase(name)) return 1;
    return 0;
}

// Renames the port if its name is taken, and records the result. With AMT and AMT1 in the list, a
// port named AMT is tried as AMT, AMT1 and AMT2 and keeps AMT2. The number is added to the
// original name each time, which is why m_name is assigned only after the loop.
int TRepCommonLkup::giveUniqueName(TWidgetInstance* instance, TTableField* port) {
    // The instance keeps the list for the lookups to extend; only a const view is offered.
    auto& names = const_cast<RWTValOrderedVector<QvUString>&>(instance->getFieldNameList());
    QvUString candidate = port->m_name;
    for (unsigned counter = 1; findName(names, candidate); ++counter)
        candidate = port->m_name + QvUString::format(u"%u", counter);
    port->m_name = candidate;
    // Without this, the next port prepared for the instance could be given the same name.
    names.append(candidate);
    return 1;
}

void TRepCommonLkup::getFieldNames(TRepTable* widget, RWTValOrderedVector<QvUString>& names) {
    auto* transformation = dynamic_cast<TRepWidget*>(widget);
    if (!QVASSERT(transformation != nullptr)) return;
    // The list is replaced, not extended. It stays empty for a transformation without ports, and
    // is left untouched if the table is not a transformation. Deleted ports are skipped, which
    // frees their names for reuse.
    names.clear();
    if (transformation->getPorts() == nullptr) return;
    for (TWidgetField* port : *transformation->getPorts())
        if (port != nullptr && !port->isDeleted()) names.append(port->m_name);
}

// ---- calls ----

TRepWidget* TRepCommonLkup::createDummyWidget() {
    auto* widget = new TRepWidget;
    QVASSERT(widget != nullptr);
    return widget;
}

// Resolves a called name to a transformation. A mapping decides by itself, and its answer stands
// even when null. Without one, an unqualified name or one under an accepted qualifier gets a
// placeholder that carries the full call text, such as ":LKP.RATES"; other qualifiers leave
// *widget null.
void TRepCommonLkup::functionLookup(void* context, const QvUChar* const* qualifiers, const QvUChar* name,
                                    XMetadataBase** args, TRepWidget** widget, void** buffer) {
    auto* instance = static_cast<TWidgetInstance*>(context);
    if (!QVASSERT(instance != nullptr && widget != nullptr && args != nullptr)) return;
    *widget = nullptr;
    if (buffer != nullptr) *buffer = nullptr;
    const QvUString called(name);
    QvUString q0, q1;
    getQualifiers(qualifiers, q0, q1);
    if (TLoaderMapping* mapping = instance->getMapping()) {
        // The pointers borrow the text of q0 and q1, which therefore must outlive the call. An
        // empty qualifier is passed as null, the form in which getQualifiers receives a missing
        // one.
        const QvUChar* pair[2] = {q0.isEmpty() ? nullptr : q0.c_str(), q1.isEmpty() ? nullptr : q1.c_str()};
        TWidgetInstance* found = nullptr;
        TRepWidget* definition = nullptr;
        mapping->functionLookup(pair, called, reinterpret_cast<void**>(args), instance, found, definition);
        *widget = definition;
        return;
    }
    if (!q0.isEmpty() && !acceptFunctionQualifier(q0)) return;
    TRepWidget* placeholder = createDummyWidget();
    placeholder->m_callName = q0.isEmpty() ? called : q0 + u"." + called;
    *widget = TRepParserAccess::getGlobalParserAccess()->keepPlaceholderWidget(placeholder);
}

// Resolves nothing: the buffer is cleared and the answer is 0 for any input.
int TRepCommonLkup::lookup35FunctionLookup(void*, XMetadataBase**, void** buffer) {
    if (buffer != nullptr) *buffer = nullptr;
    return 0;
}

void TRepCommonLkup::widgetParmBufferInit(void*, void*, void*, void** buffer1, void** buffer2) {
    if (buffer1 != nullptr) *buffer1 = nullptr;
    if (buffer2 != nullptr) *buffer2 = nullptr;
}

// ---- variables ----

void TRepCommonLkup::paramLookup(void* context, const QvUChar* name, const TMapVariable** variable,
                                 int* aggContext, void** buffer1, void** buffer2, void** buffer3,
                                 void** buffer4, XMutex** mutex) {
    auto* instance = static_cast<TWidgetInstance*>(context);
    if (!QVASSERT(instance != nullptr)) return;
    if (variable != nullptr) *variable = nullptr;
    for (void** buffer : {buffer1, buffer2, buffer3, buffer4})
        if (buffer != nullptr) *buffer = nullptr;
    if (mutex != nullptr) *mutex = nullptr;
    const int type = static_cast<int>(instance->getWidgetType());
    // Written before the name is looked at, so a caller can pass a null variable or name and still
    // learn whether aggregation applies. It is 1 for widget types 9 and 26.
    if (aggContext != nullptr)
        *aggContext = (type == kCmnlkpWidgetAggregator || type == kCmnlkpWidgetRank) ? 1 : 0;
    if (variable == nullptr || name == nullptr) return;
    const QvUString wanted(name);
    if (TLoaderMapping* mapping = instance->getMapping()) {
        SVarParamManager* manager = mapping->getVarParamManager();
        if (!QVASSERT(manager != nullptr)) return;
        int flag = 0;
        TObject* found = nullptr;
        // Zero means found here, unlike the 1-for-yes helpers above. The cast leaves *variable
        // null if the object is of another class.
        if (manager->mappingVariableLookup(wanted, instance, flag, found) == 0)
            *variable = dynamic_cast<TMapVariable*>(found);
        return;
    }
    // With no mapping to confirm that the variable exists, the spelling is the only test; a name
    // that fails it stays unresolved.
    if (!TMapVariable::isValidTokenSyntax(wanted)) return;
    auto placeholder = std::make_unique<TMapVariable>();
    placeholder->m_name = wanted;
    placeholder->m_aggregation = TMapVariable::AGG_NONE;
    placeholder->m_dataType = kPlaceholderVarDataType;
    // The C type is derived from the data type just set, together with the precision and scale the
    // new object was constructed with, so m_dataType and m_cDataType belong together and should
    // change together.
    placeholder->m_cDataType = CRTSGetCDatatype(static_cast<int>(kPlaceholderVarDataType), 0,
                                                static_cast<int>(placeholder->m_precision),
                                                static_cast<int>(placeholder->m_scale), 1);
    *variable = TRepParserAccess::getGlobalParserAccess()->keepPlaceholderMapVar(placeholder.release());
}

void TRepCommonLkup::wkflwVarParamLkup(void* context, const QvUChar* name, const TWorkflowVariable** variable,
                                       void** buffer1, void** buffer2) {
    if (!QVASSERT(context != nullptr)) return;
    // The void pointer must have been a TObject* when it was converted, not a TTaskInstance*;
    // dynamic_cast then finds the task, or gives null for another kind of object.
    auto* task = dynamic_cast<TTaskInstance*>(static_cast<TObject*>(context));
    if (!QVASSERT(task != nullptr)) return;
    TWorkflow* workflow = task->getWorkflow();
    if (!QVASSERT(workflow != nullptr)) return;
    SVarParamManager* manager = workflow->getVarParamManager();
    if (!QVASSERT(manager != nullptr)) return;
    if (variable != nullptr) *variable = nullptr;
    if (buffer1 != nullptr) *buffer1 = nullptr;
    if (buffer2 != nullptr) *buffer2 = nullptr;
    if (variable == nullptr || name == nullptr) return;
    TObject* found = nullptr;
    // The task is passed along with the workflow, and as with mapping variables a result of 0
    // means found.
    if (manager->workflowVariableLookup(QvUString(name), workflow, task, found) == 0)
        *variable = dynamic_cast<TWorkflowVariable*>(found);
}

// ---- names written back ----

void TRepCommonLkup::nameLookup(TTableField* port, QvUString& text) {
    if (!QVASSERT(port != nullptr)) return;
    QvUString made;
    if (!port->m_lookupName.isEmpty()) {
        made = port->m_lookupName;
    } else if (auto* definition = dynamic_cast<TRepSourceTarget*>(port->getParentTable())) {
        QVASSERT(dynamic_cast<TRepTarget*>(definition) != nullptr);
        if (QVASSERT(definition->m_instanceLink != nullptr))
            made = kCmnlkpTargetQualifier + u"." + definition->m_instanceLink->getInstanceName() + u"." +
                   port->m_name;
        else
            made = port->m_name;
    } else {
        made = port->m_name;
    }
    TRepParserAccess::getGlobalParserAccess()->keepNameString(made);
    text = made;
}

void TRepCommonLkup::wkflwNameLookup(const TWorkflowVariable* variable, QvUString& text) {
    if (!QVASSERT(variable != nullptr)) return;
    // The stored lookup name has priority, as for ports; the display name serves only when it is
    // empty.
    const QvUString made =
        variable->m_lookupName.isEmpty() ? variable->getDispName() : variable->m_lookupName;
    TRepParserAccess::getGlobalParserAccess()->keepNameString(made);
    text = made;
}

// ---- expressions and port classification ----

const QvUChar* TRepCommonLkup::getExpression(TRepWidget* widget, uint32_t portId) {
    // Returns the text inside the expression object, not a copy, so the pointer is good only while
    // that object and its string stay unchanged.
    if (!QVASSERT(widget != nullptr)) return nullptr;
    TEvalObjectList* evals = widget->getEvalObjects();
    if (evals == nullptr) return nullptr;
    for (TEvalObject* e : *evals) {
        if (e == nullptr) continue;
        // Port id 0 asks for the first expression there is, and the deleted check is not applied
        // to it. For any other id, deleted entries are skipped and the port must be among the
        // entry's output fields.
        if (portId == 0 || (!e->isDeleted() && e->hasOutField(portId))) return e->m_expression.c_str();
    }
    return nullptr;
}

int TRepCommonLkup::isRankIndexPort(TTableField* port) {
    TEvalObjectList* evals = portExpressions(port);
    if (evals == nullptr) return 0;
    for (TEvalObject* e : *evals) {
        if (!QVASSERT(e != nullptr)) continue;
        // The test for 0 keeps an entry without an output field from matching a port that has no
        // id yet.
        if (e->m_outputFieldId != 0 && e->m_outputFieldId == port->m_fieldId)
            return e->m_exprType == TEvalObject::EXPR_RANKINDEX ? 1 : 0;
    }
    return 0;
}

int TRepCommonLkup::isGroupBy(TTableField* port) {
    return hasExpressionKind(port, TEvalObject::EXPR_GROUPBY);
}

int TRepCommonLkup::isRankPort(TTableField* port) {
    return hasExpressionKind(port, TEvalObject::EXPR_RANKPORT);
}

int TRepCommonLkup::isVariablePort(TTableField* port) {
    // The list itself is not used; the call only makes sure that the port belongs to a
    // transformation with expression objects before its type bits are read.
    if (portExpressions(port) == nullptr) return 0;
    return (port->m_portType & kPortVariable) ? 1 : 0;
}

int TRepCommonLkup::isJoinSizePort(TTableField* port) {
    if (portExpressions(port) == nullptr) return 0;
    // Returns the masked bit, so a join size port gives 64, not 1. Callers have to test for
    // nonzero.
    return port->m_portType & kPortJoinSize;
}
