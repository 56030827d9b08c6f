#pragma once
// Program-flow fixtures over the SAP test kit: a source placed in the mapping and connected to
// the qualifier, and a flow owned by the qualifier.

#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/source_target/tsource.h"
#include "tests/reposit/dimensional_erp/sap_testkit.h"

namespace sap_test {

// A source of a database definition of the given subtype, placed in the mapping as a source
// instance connected to the qualifier.
struct PlacedSource {
    TRepDBD dbd;
    TRepSource* source = new TRepSource;  // owned by dbd
    TSourceInstance instance;

    PlacedSource(MappingFixture& fx, uint32_t sourceId, uint32_t instanceId, const QvUString& name,
                 uint32_t subtype) {
        dbd.changeReposit(&fx.repository);
        dbd.setDbType(11, subtype);
        dbd.setName(name + u"_DBD");
        source->m_objectId = sourceId;
        source->setName(name);
        dbd.setSource(source);
        instance.setInstanceId(instanceId);
        instance.setInstanceName(u"SI_" + name);
        instance.setSource(source);
        instance.setMapping(&fx.mapping);
        fx.mapping.m_widgetInstances.append(&instance);
        fx.dsq.addSourceInstance(&instance);
    }
};

// A flow owned by the fixture's qualifier.
struct FlowFixture : MappingFixture {
    TERPDSQProgramFlowInfo* flow = new TERPDSQProgramFlowInfo(&dsq);
    FlowFixture() { dsq.setProgramFlowInfo(flow); }
    ~FlowFixture() { dsq.setProgramFlowInfo(nullptr); }
};

}  // namespace sap_test
