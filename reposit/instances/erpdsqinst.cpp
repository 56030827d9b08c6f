/*
 * Keeps the source list and the program flow of an ERP source qualifier correct through import,
 * copy, replace and id renumbering. Import builds the flow from stored elements in its last pass;
 * copy and replace first take over the other side's sources, and whether a live SAP source is
 * among them decides if a flow is kept. Renumbering then rewrites the instance ids held inside the
 * flow elements. Source instances are only pointed to here, while the flow is deleted by its
 * qualifier, so each flow needs exactly one owner.
 */
#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/dimensional_erp/tsapfunc.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/instances/dsqsources.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/source_target/tsource.h"
#include "reposit/xml/impmgr.h"

// Both objects list the same source instance pointers afterwards; nothing is cloned. A null result
// from copyInstanceFields leaves the members below untouched.
void TERPDSQInstance::bitwiseCopy(const TRepositObject* source) {
    const TERPDSQInstance* copied = copyInstanceFields<TERPDSQInstance>(source);
    if (copied == nullptr) return;
    const TERPDSQInstance& other = *copied;
    // The flow stays: taking the other's pointer would give it two owners.
    m_sourceInstances = other.m_sourceInstances;
    m_archivedWord = other.m_archivedWord;
    m_sourceList = other.m_sourceList;
}

TERPDSQInstance::~TERPDSQInstance() {
    delete m_flow;
}

// Takes ownership of flow, and null simply drops the current one. The comparison lets a caller set
// the pointer already held without freeing the object that is about to be kept.
void TERPDSQInstance::setProgramFlowInfo(TERPDSQProgramFlowInfo* flow) {
    if (m_flow != flow) delete m_flow;
    m_flow = flow;
}

// Gives null both when no widget is set and when the widget is not a TRepSource, so callers have
// to test the result.
TRepSource* TSourceInstance::getSource() const {
    return dynamic_cast<TRepSource*>(getWidget());
}

void TSourceInstance::setSource(TRepSource* source) {
    setWidget(source);
}

// Adding the same pointer twice has no effect. The comparison is by address, so two different
// instances with equal ids would both be kept.
void TERPDSQInstance::addSourceInstance(TSourceInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return;
    for (TSourceInstance* present : m_sourceInstances)
        if (present == instance) return;
    m_sourceInstances.append(instance);
}

TSourceInstance* TERPDSQInstance::getSourceInstance(uint32_t instanceId) const {
    for (TSourceInstance* instance : m_sourceInstances)
        if (instance && instance->getObjectId() == instanceId) return instance;
    return nullptr;
}

namespace {

constexpr int kFlowStepElement = 74;
constexpr uint32_t kSAPDbType = 11;
// The copy's renumbering of instance ids within a mapping.
constexpr uint32_t kInstanceIdSequence = 12;
constexpr uint32_t kErpdsqinstInstanceIdSubKind = 4444;

// Appends element unless the list holds an equal one. The qualifier takes every element saved
// under it: one it does not keep (an equal one is already there) is freed.
template <class E>
void keepUnlessPresent(RWTPtrOrderedVector<E>& list, E* element) {
    for (E* present : list) {
        // The same pointer has to be recognised before the value comparison: it equals itself, and
        // deleting it would leave the list with a dangling entry.
        if (present == element) return;
        if (present && *present == *element) {
            delete element;
            return;
        }
    }
    list.append(element);
}

}  // namespace

// Moves what the import stored for this instance into the flow. Nothing happens before phase 8 or
// when the context holds no data for this object.
void TERPDSQInstance::onPostCreate(int phase, TImportContext* context) {
    TWidgetInstance::onPostCreate(phase, context);
    // The program-flow elements are read after the instances, so only the last pass sees them.
    if (phase != 8 || !QVASSERT(context != nullptr)) return;
    TXmlImpStoreDataList* data = context->retrieveData(this);
    if (!data) return;
    // The flow is created in a sweep of its own, so that a variable, function or port stored ahead
    // of the first step still finds a flow in the second sweep. An existing flow is kept.
    for (const TXmlImpStoreData* datum : *data)
        if (datum && datum->getId() == kFlowStepElement && !getProgramFlowInfo()) {
            setProgramFlowInfo(new TERPDSQProgramFlowInfo(this));
            break;
        }
    TERPDSQProgramFlowInfo* flow = getProgramFlowInfo();
    for (const TXmlImpStoreData* datum : *data) {
        if (!QVASSERT(datum != nullptr)) continue;
        TRepositObject* object = datum->getObject();
        // Entries with id 0 carry a source name as text, so they are handled before the check that
        // insists on an object.
        if (datum->getId() == 0) {
            // A source named before its instance was read: known by now, or never.
            dsqsources::resolveSourceName(*this, m_sourceInstances, datum->getText());
            continue;
        }
        if (!QVASSERT(object != nullptr)) continue;
        if (!flow) {
            QVASSERT(!"program-flow elements without a flow step");
            delete object;
            continue;
        }
        switch (datum->getId()) {
            case kFlowStepElement: {
                auto* step = dynamic_cast<TRepSAPProgramFlowObject*>(object);
                if (!QVASSERT(step != nullptr)) break;
                // A SOURCE step keeps its id because that id is a source instance's, which setIds
                // renumbers as such. Other steps get a fresh id, unique for their type within this
                // flow.
                if (step->m_type != TRepSAPProgramFlowObject::SOURCE) {
                    step->m_id = flow->getUniqueProgramFlowId(step->m_type);
                    if (step->m_object) {
                        step->m_object->setNew(1);
                        step->m_object->setModified(1);
                    }
                }
                // A result other than 0 means the flow did not take the step, so it is still ours
                // to free.
                if (flow->insertProgramFlowObject(step, 0) != 0) delete step;
                break;
            }
            case sapxml::XE_SAPFUNCTIONINSTANCE:
                if (auto* f = dynamic_cast<TRepSAPFunctionInstance*>(object); QVASSERT(f != nullptr))
                    keepUnlessPresent(flow->m_functionInstances, f);
                break;
            case sapxml::XE_SAPVARIABLE:
                if (auto* v = dynamic_cast<TRepSAPVariable*>(object); QVASSERT(v != nullptr))
                    keepUnlessPresent(flow->m_variables, v);
                break;
            case sapxml::XE_SAPCODEBLOCK:
                if (auto* c = dynamic_cast<TRepSAPCodeBlock*>(object); QVASSERT(c != nullptr))
                    keepUnlessPresent(flow->m_codeBlocks, c);
                break;
            case sapxml::XE_SAPOUTPUTPORT:
                // The list is chosen by the structure field name, so equal ports are looked for
                // only in the list the port would join.
                if (auto* p = dynamic_cast<TRepSAPOutputPort*>(object); QVASSERT(p != nullptr))
                    keepUnlessPresent(
                        p->m_structureFieldName.isEmpty() ? flow->m_variablePorts : flow->m_structFieldPorts,
                        p);
                break;
            default:
                break;
        }
    }
}

// ---- copies and ids ----

int TERPDSQInstance::takeSourcesOf(const TERPDSQInstance& other) {
    // Clearing first makes this a replacement, and it would also empty the other's list if both
    // were the same object, which the callers rule out. Deleted sources are carried over but do
    // not raise the result: with one deleted SAP source and no other, it is 0.
    m_sourceInstances.clear();
    int sap = 0;
    for (TSourceInstance* instance : other.m_sourceInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        m_sourceInstances.append(instance);
        TRepTable* definition = instance->getWidget();
        if (!instance->isDeleted() && definition && definition->getDbType() == kSAPDbType) sap = 1;
    }
    return sap;
}

int TERPDSQInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TERPDSQInstance*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    if (!TWidgetInstance::copyObject(source, flags, copyEngine)) return 0;
    const int sap = takeSourcesOf(*other);
    if (other->m_flow == nullptr) return 1;
    if (sap) {
        // The new flow has to be installed before the copy, because m_flow is the target handed to
        // it.
        setProgramFlowInfo(new TERPDSQProgramFlowInfo(this));
        other->m_flow->copy(m_flow);
    } else {
        // A flow only means something over SAP sources.
        other->setProgramFlowInfo(nullptr);
    }
    return 1;
}

int TERPDSQInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* other = dynamic_cast<TERPDSQInstance*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // A copy by value, taken before the base class call and takeSourcesOf can change the list.
    // Without it the new sources would be compared with themselves and the sessions never
    // invalidated.
    const RWTValOrderedVector<TSourceInstance*> before = m_sourceInstances;
    if (!TWidgetInstance::replaceObject(source, flags, copyEngine)) return 0;
    if (!dsqsources::sameSourceInstances(other->m_sourceInstances, before, static_cast<int>(flags)) &&
        QVASSERT(m_mapping != nullptr))
        m_mapping->invalidateSessions();
    const int sap = takeSourcesOf(*other);
    // Without a live SAP source both sides lose their flow. With one, the other's flow is merged
    // into ours, which is created if needed; if the other has none, ours stays as it is.
    if (!sap) {
        other->setProgramFlowInfo(nullptr);
        setProgramFlowInfo(nullptr);
    } else if (other->m_flow != nullptr) {
        if (m_flow == nullptr) setProgramFlowInfo(new TERPDSQProgramFlowInfo(this));
        m_flow->update(other->m_flow);
    }
    return 1;
}

int TERPDSQInstance::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    if (TWidgetInstance::setIds(copyEngine, flags) == 0) return 0;
    if (m_flow == nullptr) return 1;
    const uint32_t mappingId = m_mapping ? m_mapping->getObjectId() : 0;
    // An id the copy has not renumbered keeps its value rather than becoming 0.
    auto renumber = [&](uint32_t& id) {
        // If id 5 maps to 9 it becomes 9; if the lookup fails or yields 0 it stays 5.
        uint32_t fresh = 0;
        if (copyEngine->getNewSubSequenceId(kInstanceIdSequence, 0, mappingId, kErpdsqinstInstanceIdSubKind,
                                            id, &fresh) &&
            fresh != 0)
            id = fresh;
    };
    for (TRepSAPProgramFlowObject* step : m_flow->m_flowObjects) {
        if (!QVASSERT(step != nullptr)) continue;
        renumber(step->m_dsqInstanceId);
        // Only a SOURCE step's own id is an instance id. The ids of other steps come from
        // getUniqueProgramFlowId and must not go through the instance sequence.
        if (step->m_type == TRepSAPProgramFlowObject::SOURCE) renumber(step->m_id);
    }
    for (TRepSAPFunctionInstance* f : m_flow->m_functionInstances)
        if (QVASSERT(f != nullptr)) renumber(f->m_dsqInstanceId);
    for (TRepSAPCodeBlock* c : m_flow->m_codeBlocks)
        if (QVASSERT(c != nullptr)) renumber(c->m_dsqInstanceId);
    for (TRepSAPVariable* v : m_flow->m_variables)
        if (QVASSERT(v != nullptr)) renumber(v->m_dsqInstanceId);
    // Looping over the addresses of the two lists handles both port kinds without copying either
    // vector.
    for (auto* ports : {&m_flow->m_variablePorts, &m_flow->m_structFieldPorts})
        for (TRepSAPOutputPort* p : *ports)
            if (QVASSERT(p != nullptr)) renumber(p->m_dsqInstanceId);
    return 1;
}
