// The ERP source qualifier's copies, id renumbering, import completion and partitioning: the
// program flow keeps one owner and follows the SAP sources.

#include <gtest/gtest.h>

#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/dimensional_erp/tsapfunc.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/xml/impmgr.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/erpdsq_kit.h"

namespace {

using erpkit::Qualifier;

// A second qualifier in the kit's mapping.
struct Other {
    // Shares the kit's widget and mapping, so a copy starts in the same mapping as its original,
    // with id 8 beside the kit's 7. The mapping stores only the address of dsq, and ~Qualifier
    // empties that list.
    explicit Other(Qualifier& q) {
        dsq.setInstanceId(8);
        dsq.setInstanceName(u"SQ_OTHER");
        dsq.setWidget(&q.widget);
        dsq.setMapping(&q.mapping);
        q.mapping.m_widgetInstances.append(&dsq);
    }
    TERPDSQInstance dsq;
};

// A flow for the qualifier with one code block step.
TERPDSQProgramFlowInfo* giveFlow(TERPDSQInstance& dsq, const QvUString& block) {
    // The flow is handed to the qualifier and not deleted here; the returned pointer is for
    // inspection. The block carries the qualifier's id because setIds later has to find and
    // renumber it.
    auto* flow = new TERPDSQProgramFlowInfo(&dsq);
    dsq.setProgramFlowInfo(flow);
    auto* code = new TRepSAPCodeBlock;
    code->m_name = block;
    code->m_dsqInstanceId = dsq.getObjectId();
    // EXPECT instead of ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(flow->insertProgramFlowObject(new TRepSAPProgramFlowObject(&dsq, code), 1), 0);
    return flow;
}

// An empty flow yields a placeholder name, so a comparison fails with readable text instead of
// indexing past the end of the list.
QvUString firstBlock(const TERPDSQProgramFlowInfo* flow) {
    return flow->m_codeBlocks.entries() ? flow->m_codeBlocks[0]->m_name : QvUString(u"<none>");
}

TEST(ErpDsqCopy, BitwiseCopyTakesSourcesButNeverTheFlow) {
    Qualifier q;
    q.add(erpkit::kSAP, 6, u"MARA");
    q.dsq.setArchivedWord(17);
    giveFlow(q.dsq, u"B");
    Other copy(q);
    copy.dsq.bitwiseCopy(&q.dsq);
    // Sharing the pointer would leave two qualifiers holding one flow, so a bitwise copy must come
    // out with none, while sources and plain members such as the archived word do go over.
    EXPECT_EQ(copy.dsq.getProgramFlowInfo(), nullptr);
    EXPECT_EQ(copy.dsq.getSourceInstances().entries(), 1u);
    EXPECT_EQ(copy.dsq.getArchivedWord(), 17);
}

TEST(ErpDsqCopy, CopyWithSapSourcesGivesTheCopyAFlowOfItsOwn) {
    RefAssertScope asserts;
    Qualifier q;
    TSourceInstance& mara = q.add(erpkit::kSAP, 6, u"MARA");
    TERPDSQProgramFlowInfo* original = giveFlow(q.dsq, u"B");
    Other copy(q);
    // The test must stop here on failure. Until the copy succeeds, copy.dsq still points at
    // q.widget, a member of the kit, and the unique_ptr below would delete it.
    ASSERT_EQ(copy.dsq.copyObject(&q.dsq, 0, nullptr), 1);
    std::unique_ptr<TRepTable> copiedDefinition(copy.dsq.getWidget());  // a copy without an engine is the caller's
    TERPDSQProgramFlowInfo* flow = copy.dsq.getProgramFlowInfo();
    ASSERT_NE(flow, nullptr);
    EXPECT_NE(flow, original);
    // A flow refers back to its qualifier, so the duplicate must name the copy, not the original.
    EXPECT_EQ(flow->getERPDSQInstance(), &copy.dsq);
    EXPECT_EQ(firstBlock(flow), QvUString(u"B"));
    EXPECT_EQ(q.dsq.getProgramFlowInfo(), original);
    ASSERT_EQ(copy.dsq.getSourceInstances().entries(), 1u);
    // Only the flow is duplicated. The source instance is shared by address and stays the kit's.
    EXPECT_EQ(copy.dsq.getSourceInstances()[0], &mara);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(ErpDsqCopy, CopyFromQualifierWithoutSapSourcesDropsTheFlow) {
    Qualifier q;
    q.add(erpkit::kPeopleSoft, 1, u"REC");
    // The returned pointer is ignored because copyObject also takes the flow from the qualifier
    // being copied, which has no SAP source to justify one.
    giveFlow(q.dsq, u"B");
    Other copy(q);
    ASSERT_EQ(copy.dsq.copyObject(&q.dsq, 0, nullptr), 1);
    std::unique_ptr<TRepTable> copiedDefinition(copy.dsq.getWidget());  // a copy without an engine is the caller's
    EXPECT_EQ(q.dsq.getProgramFlowInfo(), nullptr);
    EXPECT_EQ(copy.dsq.getProgramFlowInfo(), nullptr);
    EXPECT_EQ(copy.dsq.getSourceInstances().entries(), 1u);
}

TEST(ErpDsqCopy, ReplaceFollowsTheSourcesAndInvalidatesSessionsOnChange) {
    {
        // Without SAP sources both flows go.
        Qualifier q;
        q.add(erpkit::kPeopleSoft, 1, u"REC");
        giveFlow(q.dsq, u"B");
        q.mapping.setModified(1);  // only an edited mapping invalidates its sessions
        Other target(q);
        // Giving the target a flow first shows that replaceObject removes one, not merely that it
        // creates none.
        giveFlow(target.dsq, u"T");
        ASSERT_EQ(target.dsq.replaceObject(&q.dsq, 0, nullptr), 1);
        EXPECT_EQ(q.dsq.getProgramFlowInfo(), nullptr);
        EXPECT_EQ(target.dsq.getProgramFlowInfo(), nullptr);
        EXPECT_EQ(q.mapping.getInvalidateSessions(), 1);  // its source set changed
    }
    {
        // With SAP sources the target's flow is brought up to date, and the same sources by
        // name leave the sessions alone.
        Qualifier q;
        q.add(erpkit::kSAP, 6, u"MARA");
        TERPDSQProgramFlowInfo* original = giveFlow(q.dsq, u"B");
        // Marked as edited so that the 0 expected at the end comes from the matching sources and
        // not from an untouched mapping.
        q.mapping.setModified(1);
        Other target(q);
        // Connects the very source the original has, so the target's source set is the same before
        // and after the replacement.
        target.dsq.addSourceInstance(const_cast<TSourceInstance*>(q.dsq.getSourceInstances()[0]));
        ASSERT_EQ(target.dsq.replaceObject(&q.dsq, 0, nullptr), 1);
        ASSERT_NE(target.dsq.getProgramFlowInfo(), nullptr);
        EXPECT_NE(target.dsq.getProgramFlowInfo(), original);
        EXPECT_EQ(firstBlock(target.dsq.getProgramFlowInfo()), QvUString(u"B"));
        EXPECT_EQ(q.mapping.getInvalidateSessions(), 0);
    }
}

TEST(ErpDsqCopy, SetIdsRenumbersTheInstanceIdsTheFlowHolds) {
    RefAssertScope asserts;
    Qualifier q;
    TSourceInstance& mara = q.add(erpkit::kSAP, 6, u"MARA");
    TERPDSQProgramFlowInfo* flow = giveFlow(q.dsq, u"B");
    ASSERT_EQ(flow->insertProgramFlowObject(new TRepSAPProgramFlowObject(&q.dsq, &mara), 1), 0);
    auto* variable = new TRepSAPVariable;
    // Uses the kit qualifier's id directly; the variable must follow when 7 is renumbered.
    variable->m_dsqInstanceId = 7;
    flow->m_variables.append(variable);

    // Read before setIds so that the loop can tell that the block step's id did not change.
    const uint32_t blockStep = flow->m_codeBlocks[0]->m_id;
    TDeepCopy engine;
    engine.addIds(12, 30, q.mapping.getObjectId(), 0, 0);
    // These entries map the qualifier's 7 to 70 and, below, the source's id to 201, the numbers
    // the expectations look for.
    engine.addSubSequenceId(12, 30, 4444, 7, 70);
    engine.addSubSequenceId(12, 30, 4444, mara.getObjectId(), 201);
    ASSERT_EQ(q.dsq.setIds(&engine, 0), 1);

    for (const TRepSAPProgramFlowObject* step : flow->m_flowObjects) {
        // Both the code block step and the source step hold the qualifier's id, so both go from 7
        // to 70. Their own m_id differs: for a source step it is the source's instance id and is
        // renumbered too.
        EXPECT_EQ(step->m_dsqInstanceId, 70u);
        if (step->m_type == TRepSAPProgramFlowObject::SOURCE)
            EXPECT_EQ(step->m_id, 201u);
        else
            EXPECT_EQ(step->m_id, blockStep);  // a code block's step id is the flow's own
    }
    // The code block and the variable keep their own copies of the qualifier's id, apart from the
    // step's. One left at 7 would no longer match the renumbered qualifier.
    EXPECT_EQ(flow->m_codeBlocks[0]->m_dsqInstanceId, 70u);
    EXPECT_EQ(variable->m_dsqInstanceId, 70u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(ErpDsqCopy, ImportResolvesSourceNamesReadBeforeTheirInstances) {
    Qualifier q;
    TSourceInstance& later = q.add(erpkit::kSAP, 6, u"LATER");
    // Undoes only the connection that add() made. The instance stays in the mapping, where its
    // name can still be found.
    q.dsq.removeSourceInstance(&later);
    TXmlImpStoreDataMap general, fields;
    zostrstream log;
    TImportContext context(u"INSTANCE", 0, nullptr, nullptr, &q.repository, &log, nullptr, nullptr, 0);
    context.setStoreDataMaps(&general, &fields);
    // One name that exists, one that does not, and the first again in lower case. Only one
    // connection may result: the unknown name is skipped without an error, and the second spelling
    // adds no duplicate.
    for (const char16_t* name : {u"SI_LATER", u"SI_NOBODY", u"si_later"})
        context.saveData(&q.dsq, new TXmlImpStoreData(0, QvUString(name), int{0}));
    q.dsq.onPostCreate(8, &context);
    ASSERT_EQ(q.dsq.getSourceInstances().entries(), 1u);
    EXPECT_EQ(q.dsq.getSourceInstances()[0], &later);
    EXPECT_EQ(context.getError(), 0);
}

TEST(ErpDsqCopy, PartitioningStopsAtSapTreesAndOffersKeyRangesForRelationalTypes) {
    Qualifier q;
    uint32_t relational = 0;
    // Takes the first type the registry reports as both native and relational, so no id is fixed
    // here. The range ends before 10, where the kit's application types begin.
    for (uint32_t id = 1; id < 10 && relational == 0; ++id)
        if (q.registry.isNativeQVDBType(id) && q.registry.isDBTypeRelational(id)) relational = id;
    ASSERT_NE(relational, 0u);
    EXPECT_EQ(q.dsq.isAutoRepartitionPoint(), 1);
    EXPECT_EQ(q.dsq.forceRepartitionPoint(), 1);

    q.add(relational, 0, u"ORA");
    RWTValOrderedVector<TPartitionType> types;
    q.dsq.getValidPartitionTypes(&types, 0, 0, 0, 0);
    ASSERT_EQ(types.entries(), 2u);
    EXPECT_EQ(types[0].m_type, TPartitionType::kPassThrough);
    EXPECT_EQ(types[1].m_type, TPartitionType::kKeyRange);
    EXPECT_EQ(types[1].m_bDefault, 0);

    // Subtype 5 makes this SAP source a tree, whereas subtype 6 below does not. One tree is enough
    // to stop partitioning even with the relational source still connected.
    q.add(erpkit::kSAP, 5, u"HIER");
    EXPECT_EQ(q.dsq.doesPSFTorSAPTreeExist(), 1);
    EXPECT_EQ(q.dsq.canPartitionUpstream(nullptr), 0);
    // Emptied so that the count below covers this call alone; one type fewer is offered than
    // before the tree was added.
    types.clear();
    q.dsq.getValidPartitionTypes(&types, 0, 0, 0, 0);
    EXPECT_EQ(types.entries(), 1u);

    // SQL executed against an SAP table source blocks partitioning the same way.
    Qualifier sql;
    sql.add(erpkit::kSAP, 6, u"MARA");
    EXPECT_EQ(sql.dsq.isExecSQLOnWithSAP(), 0);
    // Attribute 1 switches SQL execution on. The SAP source alone was not enough, and as no tree
    // exists, the refusal below can only be tied to the SQL.
    sql.set(1, u"1");
    EXPECT_EQ(sql.dsq.isExecSQLOnWithSAP(), 1);
    EXPECT_EQ(sql.dsq.doesPSFTorSAPTreeExist(), 0);
    EXPECT_EQ(sql.dsq.canPartitionUpstream(nullptr), 0);
}

}  // namespace
