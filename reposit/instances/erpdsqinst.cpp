#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/dimensional_erp/tsapfunc.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/instances/twinst.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tsource.h"
#include "reposit/xml/impmgr.h"

TERPDSQInstance::~TERPDSQInstance() {
    delete m_flow;
}

void TERPDSQInstance::setProgramFlowInfo(TERPDSQProgramFlowInfo* flow) {
    if (m_flow != flow) delete m_flow;
    m_flow = flow;
}

TRepSource* TSourceInstance::getSource() const {
    return dynamic_cast<TRepSource*>(getWidget());
}

void TSourceInstance::setSource(TRepSource* source) {
    setWidget(source);
}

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

// Appends element unless the list holds an equal one. The qualifier takes every element saved
// under it: one it does not keep (an equal one is already there) is freed.
template <class E>
void keepUnlessPresent(RWTPtrOrderedVector<E>& list, E* element) {
    for (E* present : list) {
        if (present == element) return;
        if (present && *present == *element) {
            delete element;
            return;
        }
    }
    list.append(element);
}

}  // namespace

void TERPDSQInstance::onPostCreate(int phase, TImportContext* context) {
    TWidgetInstance::onPostCreate(phase, context);
    // The program-flow elements are read after the instances, so only the last pass sees them.
    if (phase != 8 || !QVASSERT(context != nullptr)) return;
    TXmlImpStoreDataList* data = context->retrieveData(this);
    if (!data) return;
    for (const TXmlImpStoreData* datum : *data)
        if (datum && datum->getId() == kFlowStepElement && !getProgramFlowInfo()) {
            setProgramFlowInfo(new TERPDSQProgramFlowInfo(this));
            break;
        }
    TERPDSQProgramFlowInfo* flow = getProgramFlowInfo();
    for (const TXmlImpStoreData* datum : *data) {
        if (!QVASSERT(datum != nullptr)) continue;
        TRepositObject* object = datum->getObject();
        if (datum->getId() == 0) {
            if (auto* source = dynamic_cast<TSourceInstance*>(object)) addSourceInstance(source);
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
                if (step->m_type != TRepSAPProgramFlowObject::SOURCE) {
                    step->m_id = flow->getUniqueProgramFlowId(step->m_type);
                    if (step->m_object) {
                        step->m_object->setNew(1);
                        step->m_object->setModified(1);
                    }
                }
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
