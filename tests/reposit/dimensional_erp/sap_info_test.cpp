// The SAP information of a mapping: fetching the program flows in one or two steps and handing
// the rows to the qualifiers, gathering and saving them, the structure and function caches, and
// the id matching of copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/primitives/tcopy.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dimensional_erp/sap_flowkit.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using namespace sap_test;
using Step = TRepSAPProgramFlowObject;
// Has to equal the id that MappingFixture gives its mapping: rows are stored under this constant
// here, and what save() writes under the mapping's own id is looked up under it again.
constexpr uint32_t kMappingId = 40;

// A repository whose folder offers the structure "S" (id 50) and the functions "F" (210) and
// "BAPI" (21, with a structure-typed import parameter and a table parameter of "S").
class SapInfoRepository : public SapRepository {
  public:
    int countSAPIds(unsigned projectId, const QvUString& name, unsigned& id) override {
        // Each override first calls the base class, which records the call and returns any result
        // forced with setResult(). Leaving that out would break both the call lists and the
        // failure tests.
        const int rc = SapRepository::countSAPIds(projectId, name, id);
        if (rc != 0) return rc;
        // Names other than "S" are reported as not found, which is what makes structure "T" count
        // as new in the copy tests.
        if (name == QvUString(u"S")) {
            id = 50;
            return 0;
        }
        return -1;
    }
    int fetchSAPFunctionNames(unsigned projectId, RWTPtrOrderedVector<TRepSAPFuncName>& out) override {
        const int rc = SapRepository::fetchSAPFunctionNames(projectId, out);
        if (rc != 0) return rc;
        auto* n = new TRepSAPFuncName;
        n->m_name = u"F";
        n->m_functionId = 210;
        out.append(n);
        return 0;
    }
    int fetchSAPFunction(unsigned folderId, unsigned id, TRepSAPFunction*& out, int a, int b,
                         int c) override {
        const int rc = SapRepository::fetchSAPFunction(folderId, id, out, a, b, c);
        // Function 21 is the one that can be fetched by id. "F" with id 210 is offered for
        // matching by name but cannot be loaded through here.
        if (rc != 0 || id != 21) return -1;
        out = new TRepSAPFunction(u"BAPI", u"");
        out->setFunctionId(21);
        auto* p = new TRepSAPFuncParam;
        p->m_name = u"P";
        p->m_kind = SAP_PARAM_IMPORT;
        p->m_dataKind = SAP_DATA_STRUCTURE;
        // The parameter refers to its structure by name alone. Linking it to a structure object is
        // left to the code under test, and the table parameter names the same "S" so that sharing
        // can be checked.
        p->m_definition = u"S";
        out->m_importParams.append(p);
        auto* t = new TRepSAPTableParam;
        t->m_name = u"T";
        t->m_kind = SAP_PARAM_TABLE;
        t->m_definition = u"S";
        out->m_tableParams.append(t);
        return 0;
    }
    int fetchSAPStructure(unsigned folderId, const QvUString& name, TRepSAPStructure*& out, int a,
                          int b) override {
        const int rc = SapRepository::fetchSAPStructure(folderId, name, out, a, b);
        if (rc != 0 || name != QvUString(u"S")) return -1;
        // The id must be 50, as in countSAPIds(), so that lookups by name and by id meet in the
        // same structure.
        out = new TRepSAPStructure(folderId, 50, name);
        return 0;
    }
};

struct InfoFixture : MappingFixture {
    InfoFixture() {
        // The base fixture's mapping is switched to this repository before the information object
        // is built on it, so that the fetches and saves land where the tests count them.
        mapping.changeReposit(&sapRepository);
        info = std::make_unique<TRepSAPInfo>(&mapping);
    }
    // This body runs before any member or base is destroyed. Function instances in a flow point at
    // functions cached in info, so the flow has to leave the qualifier while info still exists.
    ~InfoFixture() { dsq.setProgramFlowInfo(nullptr); }
    std::vector<std::string> sapCalls() const {
        std::vector<std::string> out;
        // Calls without "SAP" in their name are dropped, so the expected lists are not disturbed
        // by other repository traffic.
        for (const std::string& name : sapRepository.callNames())
            if (name.find("SAP") != std::string::npos) out.push_back(name);
        return out;
    }
    // Rows of each kind as a host would keep them for the mapping.
    void storeRows() {
        // The rows are locals, gone when this function returns, yet they are fetched later;
        // storeSAPRows() therefore has to keep copies of them.
        TRepSAPFunctionInstance f;
        f.m_functionInstanceId = 9;
        f.m_functionId = 21;
        f.m_dsqInstanceId = kDsqInstanceId;
        auto* b = new TRepSAPFuncInstanceParam;
        b->m_name = u"P";
        b->m_kind = SAP_PARAM_IMPORT;
        f.m_importParams.append(b);
        TRepSAPVariable v, orphan;
        v.m_name = u"LV";
        v.m_dsqInstanceId = kDsqInstanceId;
        orphan.m_name = u"ORPHAN";
        // No qualifier has instance id 99, so this variable is fetched with the others but finds
        // no flow to go to.
        orphan.m_dsqInstanceId = 99;
        // The ports differ in kind by their structure field: one without it belongs in the flow's
        // variable ports, one with it in the structure field ports.
        TRepSAPOutputPort plain, structured;
        plain.m_fieldId = 11;
        plain.m_variableName = u"LV";
        plain.m_dsqInstanceId = kDsqInstanceId;
        structured.m_fieldId = 12;
        structured.m_variableName = u"LV";
        structured.m_structureFieldName = u"CITY";
        structured.m_dsqInstanceId = kDsqInstanceId;
        TRepSAPCodeBlock c;
        c.m_id = 3;
        c.m_name = u"C";
        c.m_dsqInstanceId = kDsqInstanceId;
        // A step refers to its object by type and id, so the ids must agree: 9 is the function
        // instance above, 3 the code block, and 20 the source instance that the test itself has to
        // place in the mapping.
        Step sf, sc, ss;
        sf.m_type = Step::FUNCTION;
        sf.m_id = 9;
        sf.m_order = 1;
        sc.m_type = Step::CODEBLOCK;
        sc.m_id = 3;
        sc.m_order = 2;
        ss.m_type = Step::SOURCE;
        ss.m_id = 20;
        for (Step* s : {&sf, &sc, &ss}) s->m_dsqInstanceId = kDsqInstanceId;
        // Each kind is stored under the name of the fetch that returns it: function instances,
        // variables, ports, code blocks and steps, in that order.
        sapRepository.storeSAPRows("fetchSAPProgramFlow", kFolderId, kMappingId, 0, {&f});
        sapRepository.storeSAPRows("fetchSAPInfoPart2", kFolderId, kMappingId, 0, {&v, &orphan});
        sapRepository.storeSAPRows("fetchSAPInfoPart3", kFolderId, kMappingId, 0, {&plain, &structured});
        sapRepository.storeSAPRows("fetchSAPInfoPart4", kFolderId, kMappingId, 0, {&c});
        sapRepository.storeSAPRows("fetchSAPInfoPart5", kFolderId, kMappingId, 0, {&sf, &sc, &ss});
    }

    SapInfoRepository sapRepository;
    std::unique_ptr<TRepSAPInfo> info;
};

TEST(SapInfo, TwoStepFetchHandsEveryRowToItsQualifier) {
    InfoFixture fx;
    // Instance id 20 is what the stored source step refers to; without this instance the step
    // would have no object to bind to.
    PlacedSource source(fx, 500, 20, u"S1", 1);
    fx.storeRows();
    // The first step reads the rows and holds them as pending lists. The qualifier has no flow
    // until the second step.
    ASSERT_EQ(fx.info->fetchInfoOnly(kFolderId, kMappingId, 0), 0);
    // Five row fetches come first, then the function and structure they need. "S" is named by two
    // parameters but fetched once, because the second use is served from the cache.
    EXPECT_EQ(fx.sapCalls(),
              (std::vector<std::string>{"fetchSAPProgramFlow", "fetchSAPInfoPart2", "fetchSAPInfoPart3",
                                        "fetchSAPInfoPart4", "fetchSAPInfoPart5", "fetchSAPFunction",
                                        "fetchSAPStructure"}));
    ASSERT_NE(fx.info->pendingVariables(), nullptr);
    // Both variables are pending, the orphan included; sorting by qualifier happens in the second
    // step.
    EXPECT_EQ(fx.info->pendingVariables()->entries(), 2u);
    EXPECT_EQ(fx.dsq.getProgramFlowInfo(), nullptr);

    // Handing out the rows builds the qualifier's flow, binds the steps to their objects and uses
    // up the pending lists.
    ASSERT_EQ(fx.info->moveInfoToERPDSQLevel(), 0);
    EXPECT_EQ(fx.info->pendingFlowObjects(), nullptr);
    TERPDSQProgramFlowInfo* flow = fx.dsq.getProgramFlowInfo();
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(flow->m_variables.entries(), 1u);  // the orphan was freed
    EXPECT_EQ(flow->m_variables[0]->m_name, QvUString(u"LV"));
    ASSERT_EQ(flow->m_variablePorts.entries(), 1u);
    EXPECT_EQ(flow->m_variablePorts[0]->m_fieldId, 11u);
    ASSERT_EQ(flow->m_structFieldPorts.entries(), 1u);
    EXPECT_EQ(flow->m_structFieldPorts[0]->m_fieldId, 12u);
    ASSERT_EQ(flow->m_flowObjects.entries(), 3u);
    EXPECT_EQ(flow->m_flowObjects[0]->getObject(), flow->m_functionInstances[0]);
    EXPECT_EQ(flow->m_flowObjects[1]->getObject(), flow->m_codeBlocks[0]);
    // A source step is bound to the source itself, not to the source instance whose id it stores.
    EXPECT_EQ(flow->m_flowObjects[2]->getObject(), source.source);

    // The instance's function came through the cache, its binding got the definition and the
    // definition its structure.
    TRepSAPFunctionInstance* instance = flow->m_functionInstances[0];
    ASSERT_NE(instance->getFunction(), nullptr);
    // The checks compare pointers, not contents: instance, parameter and structure must share the
    // cached objects. A separate copy with the same values would fail here.
    EXPECT_EQ(instance->getFunction(), fx.info->m_functions[0]);
    TRepSAPFuncParam* definition = instance->m_importParams[0]->getParameter();
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition, instance->getFunction()->m_importParams[0]);
    ASSERT_EQ(fx.info->m_structures.entries(), 1u);
    EXPECT_EQ(definition->getStructure(), fx.info->m_structures[0]);
    EXPECT_EQ(instance->getFunction()->m_tableParams[0]->getStructure(), fx.info->m_structures[0]);

    // The lists went to the flow with the first call. A repeated call must report failure instead
    // of building a second, empty flow.
    EXPECT_EQ(fx.info->moveInfoToERPDSQLevel(), -1);  // nothing pending any more
}

TEST(SapInfo, AFailedFetchFreesWhatItFetchedAndDistributesNothing) {
    // The failure is placed at the first, fourth and fifth fetch. When the fourth fails, for
    // example, three lists have already been read and must not stay pending.
    for (const char* failing : {"fetchSAPProgramFlow", "fetchSAPInfoPart4", "fetchSAPInfoPart5"}) {
        SCOPED_TRACE(failing);
        InfoFixture fx;
        fx.storeRows();
        fx.sapRepository.setResult(failing, -1);
        EXPECT_EQ(fx.info->fetchInfoOnly(kFolderId, kMappingId, 0), -1);
        EXPECT_EQ(fx.info->pendingFunctionInstances(), nullptr);
        EXPECT_EQ(fx.info->moveInfoToERPDSQLevel(), -1);
        // The forced result is still in effect, so the one-step fetch meets the same failure and
        // must also leave the qualifier without a flow.
        EXPECT_EQ(fx.info->fetch(), -1);
        EXPECT_EQ(fx.dsq.getProgramFlowInfo(), nullptr);
    }
}

TEST(SapInfo, ARowOfAnotherClassFailsTheFetch) {
    InfoFixture fx;
    TRepSAPCodeBlock wrong;
    // A code block is stored where variables are read. The fetch has to check the class of each
    // row, since a block in the variable list would otherwise be used as a variable.
    fx.sapRepository.storeSAPRows("fetchSAPInfoPart2", kFolderId, kMappingId, 0, {&wrong});
    EXPECT_EQ(fx.info->fetch(), -1);
    EXPECT_EQ(fx.dsq.getProgramFlowInfo(), nullptr);
}

// A flow with one live and one deleted element of each kind.
void populate(TERPDSQProgramFlowInfo& flow, TERPDSQInstance& dsq) {
    auto* v = new TRepSAPVariable;
    v->m_name = u"LV";
    v->m_dsqInstanceId = kDsqInstanceId;
    flow.m_variables.append(v);
    // The first pass adds a live function instance with its step, the second a deleted pair. The
    // variable, the code block and the two ports are added once each, all live.
    for (int deleted : {0, 1}) {
        auto* f = new TRepSAPFunctionInstance;
        f->m_functionId = 21;
        f->m_dsqInstanceId = kDsqInstanceId;
        f->setDeleted(deleted);
        auto* step = new Step(&dsq, f);
        step->m_order = static_cast<uint32_t>(deleted);
        // Inserting a step also brings its object into the flow, which is why neither the instance
        // nor the code block is appended separately. A failed ASSERT leaves this helper, not the
        // test that called it.
        ASSERT_EQ(flow.insertProgramFlowObject(step, 1), 0);
        // The step is marked after it was inserted, so it enters the flow as a live one even when
        // its instance is already deleted.
        step->setDeleted(deleted);
    }
    auto* c = new TRepSAPCodeBlock;
    c->m_name = u"C";
    c->m_dsqInstanceId = kDsqInstanceId;
    ASSERT_EQ(flow.insertProgramFlowObject(new Step(&dsq, c), 1), 0);
    // Neither port gets a variable name; the flow rebuilt from these rows is expected to count as
    // corrupted for that reason.
    auto* plain = new TRepSAPOutputPort;
    plain->m_fieldId = 11;
    plain->m_dsqInstanceId = kDsqInstanceId;
    flow.m_variablePorts.append(plain);
    auto* structured = new TRepSAPOutputPort;
    structured->m_fieldId = 12;
    structured->m_structureFieldName = u"CITY";
    structured->m_dsqInstanceId = kDsqInstanceId;
    flow.m_structFieldPorts.append(structured);
}

TEST(SapInfo, SaveGathersEveryFlowAndSavesTheKindsInOrder) {
    InfoFixture fx;
    // The flow is given to the qualifier before it is filled, because save() finds flows by going
    // through the mapping's qualifiers.
    auto* flow = new TERPDSQProgramFlowInfo(&fx.dsq);
    fx.dsq.setProgramFlowInfo(flow);
    populate(*flow, fx.dsq);
    ASSERT_EQ(fx.info->save(), 0);
    // Function instances are inserted one at a time, so they show up as a single insert for the
    // live one, between the first and second list save.
    EXPECT_EQ(fx.sapCalls(),
              (std::vector<std::string>{"saveSAPProgramFlow", "insertSAPFunctionInstance", "saveSAPInfoPart3",
                                        "saveSAPInfoPart2", "saveSAPInfoPart4"}));
    // Every element is handed over, the deleted ones too; the host keeps the live ones.
    std::vector<std::string> counts;
    for (const RefCall& call : fx.sapRepository.calls())
        if (call.name.rfind("save", 0) == 0) counts.push_back(call.args[0]);
    // The lists hold one variable, one code block, two ports and three steps. The three include
    // the deleted step, so dropping it is left to the repository.
    EXPECT_EQ(counts, (std::vector<std::string>{"list[1]", "list[1]", "list[2]", "list[3]"}));
    // Three steps were handed over and one was deleted, so two remain in store.
    EXPECT_EQ(fx.sapRepository.storedSAPRowCount("fetchSAPInfoPart5", kFolderId, kMappingId, 0), 2u);
    EXPECT_EQ(flow->m_flowObjects.entries(), 3u);  // the rows stay the flow's

    // Fetched back into the qualifier, the live rows rebuild the flow.
    fx.dsq.setProgramFlowInfo(nullptr);
    // The old flow is taken off the qualifier first, so that the counts below come from the
    // fetched rows alone. The local flow pointer is not to be used from here on.
    ASSERT_EQ(fx.info->fetch(), 0);
    TERPDSQProgramFlowInfo* back = fx.dsq.getProgramFlowInfo();
    ASSERT_NE(back, nullptr);
    // These are the steps of the live function instance and of the code block; the deleted pair
    // does not return.
    EXPECT_EQ(back->m_flowObjects.entries(), 2u);
    EXPECT_EQ(back->m_functionInstances.entries(), 1u);
    EXPECT_EQ(back->m_codeBlocks.entries(), 1u);
    for (const Step* s : back->m_flowObjects) EXPECT_NE(s->getObject(), nullptr);
    EXPECT_EQ(back->m_variablePorts.entries(), 1u);
    EXPECT_EQ(back->m_structFieldPorts.entries(), 1u);
    EXPECT_EQ(back->isCorrupted(), 1);  // the ports name no variable: their variable names are empty
}

TEST(SapInfo, SaveStopsAtTheFirstFailure) {
    InfoFixture fx;
    auto* flow = new TERPDSQProgramFlowInfo(&fx.dsq);
    fx.dsq.setProgramFlowInfo(flow);
    populate(*flow, fx.dsq);
    // The function instances are the second kind saved, so the list has to end with their insert
    // and none of the later saves may appear.
    fx.sapRepository.setResult("insertSAPFunctionInstance", -1);
    EXPECT_EQ(fx.info->save(), -1);
    EXPECT_EQ(fx.sapCalls(), (std::vector<std::string>{"saveSAPProgramFlow", "insertSAPFunctionInstance"}));
    // The record is emptied and the first failure lifted, so the next checks see the second run
    // alone.
    fx.sapRepository.clearCalls();
    fx.sapRepository.setResult("insertSAPFunctionInstance", 0);
    fx.sapRepository.setResult("saveSAPInfoPart2", -1);
    EXPECT_EQ(fx.info->save(), -1);
    EXPECT_EQ(fx.sapCalls().back(), "saveSAPInfoPart2");
    // The four calls are the first list, the function insert, part 3 and the failing part 2; part
    // 4 must not be reached.
    EXPECT_EQ(fx.sapCalls().size(), 4u);
}

TEST(SapInfo, AMappingWithoutQualifiersSavesFiveEmptyLists) {
    InfoFixture fx;
    // With its widget instances gone the mapping has no qualifier to gather flows from. That is
    // not an error, and save() still succeeds.
    fx.mapping.m_widgetInstances.clear();
    ASSERT_EQ(fx.info->save(), 0);
    // There are four calls for five lists: the function instances are saved by an insert per
    // element, and an empty list makes none.
    EXPECT_EQ(fx.sapCalls(), (std::vector<std::string>{"saveSAPProgramFlow", "saveSAPInfoPart3",
                                                       "saveSAPInfoPart2", "saveSAPInfoPart4"}));
    EXPECT_EQ(TRepSAPInfo::isThereSAPInfoInMapping(&fx.mapping), 0);
}

TEST(SapInfo, ThereIsSapInformationOnlyWhereAQualifierHasAFlow) {
    InfoFixture fx;
    // A cached function does not count as SAP information of the mapping; the question is decided
    // by the qualifiers alone.
    fx.info->m_functions.append(new TRepSAPFunction(u"F", u""));
    EXPECT_EQ(TRepSAPInfo::isThereSAPInfoInMapping(&fx.mapping), 0);
    // The flow is empty, and its mere presence is enough to turn the answer to 1. A null mapping
    // is answered with 0.
    fx.dsq.setProgramFlowInfo(new TERPDSQProgramFlowInfo(&fx.dsq));
    EXPECT_EQ(TRepSAPInfo::isThereSAPInfoInMapping(&fx.mapping), 1);
    EXPECT_EQ(TRepSAPInfo::isThereSAPInfoInMapping(nullptr), 0);
}

TEST(SapInfo, TheListSaveOfFunctionInstancesSkipsDeletedOnesAndStopsAtAFailure) {
    SapRepository repository;
    RWTPtrOrderedVector<TRepSAPFunctionInstance> list;
    // The deleted instance sits between two live ones, so the loop has to skip it and go on: three
    // elements, two inserts.
    for (int deleted : {0, 1, 0}) {
        auto* f = new TRepSAPFunctionInstance;
        f->setDeleted(deleted);
        list.append(f);
    }
    EXPECT_EQ(repository.insertSAPFunctionInstances(list, 1, 2, 3), 0);
    EXPECT_EQ(repository.callCount("insertSAPFunctionInstance"), 2);
    repository.clearCalls();
    repository.setResult("insertSAPFunctionInstance", -1);
    EXPECT_EQ(repository.insertSAPFunctionInstances(list, 1, 2, 3), -1);
    // The first insert fails and the third element is no longer tried, which leaves one call in
    // place of two.
    EXPECT_EQ(repository.callCount("insertSAPFunctionInstance"), 1);
    // The save leaves the instances with the caller, and a pointer vector does not free its
    // elements by itself.
    list.clearAndDestroy();
}

TEST(SapInfo, StructuresByNameAreNotFetchedThroughAShortcut) {
    InfoFixture fx;
    fx.mapping.setShortcutObject(new TRepShortCut);  // the mapping owns it
    EXPECT_EQ(fx.info->getStructure(u"S"), nullptr);
    // The null result has to come from the shortcut check and not from a failed fetch, so the
    // repository must not have been asked at all.
    EXPECT_EQ(fx.sapRepository.callCount("fetchSAPStructure"), 0);
    fx.mapping.setShortcutObject(nullptr);
    TRepSAPStructure* s = fx.info->getStructure(u"S");
    ASSERT_NE(s, nullptr);
    // The first lookup put the structure in the cache. Asking again by name or by its id 50 gives
    // the same pointer, and the count below stays at one fetch.
    EXPECT_EQ(fx.info->getStructure(u"S"), s);
    EXPECT_EQ(fx.info->getStructure(50), s);
    EXPECT_EQ(fx.sapRepository.callCount("fetchSAPStructure"), 1);
    // Neither id can be resolved: no structure 51 is cached, and the repository refuses every
    // function but 21.
    EXPECT_EQ(fx.info->getStructure(51), nullptr);
    EXPECT_EQ(fx.info->getFunction(22), nullptr);
}

TEST(SapInfo, ArchivedPendingListsThatExistButAreEmptyComeBackSo) {
    SapRepository repository;
    TRepSAPInfo info;
    info.changeReposit(&repository);
    // No rows are stored in this repository, so the fetch succeeds and leaves all five pending
    // lists present but empty.
    ASSERT_EQ(info.fetchInfoOnly(1, 2, 0), 0);
    const msgs_test::Bytes bytes = msgs_test::writeRoot(info);
    auto back = msgs_test::readRoot(bytes);
    auto* read = dynamic_cast<TRepSAPInfo*>(back.get());
    ASSERT_NE(read, nullptr);
    // A null list means that nothing was fetched, an empty one that there was nothing to fetch.
    // The archive must keep the two apart, since handing out fails with -1 for the first and
    // returns 0 for the second.
    ASSERT_NE(read->pendingFunctionInstances(), nullptr);
    ASSERT_NE(read->pendingCodeBlocks(), nullptr);
    ASSERT_NE(read->pendingVariables(), nullptr);
    ASSERT_NE(read->pendingOutputPorts(), nullptr);
    ASSERT_NE(read->pendingFlowObjects(), nullptr);
    EXPECT_TRUE(read->pendingVariables()->isEmpty());
    MappingFixture fx;
    // The original had no mapping, so one is set before the rows are handed out; its qualifiers
    // are where they would go.
    read->setMapping(&fx.mapping);
    EXPECT_EQ(read->moveInfoToERPDSQLevel(), 0);

    // Without pending lists none come back, and there is nothing to hand out.
    TRepSAPInfo bare;
    auto bareBack = msgs_test::readRoot(msgs_test::writeRoot(bare));
    auto* bareRead = dynamic_cast<TRepSAPInfo*>(bareBack.get());
    ASSERT_NE(bareRead, nullptr);
    EXPECT_EQ(bareRead->pendingVariables(), nullptr);
    EXPECT_EQ(bareRead->moveInfoToERPDSQLevel(), -1);
}

// The caches of a copy: structure "S" (id 5) and "T" (6); functions "F" (20) and "G" (22).
void fillCaches(TRepSAPInfo& info) {
    // The test repository knows "S" and "F" but not "T" and "G". Each cache thus holds one entry
    // that finds a counterpart and one that has to be created.
    info.m_structures.append(new TRepSAPStructure(kFolderId, 5, u"S"));
    info.m_structures.append(new TRepSAPStructure(kFolderId, 6, u"T"));
    for (auto [name, id] : {std::pair{u"F", 20u}, std::pair{u"G", 22u}}) {
        auto* f = new TRepSAPFunction(name, u"");
        f->setFunctionId(id);
        info.m_functions.append(f);
    }
}

TEST(SapInfo, DeepCopyCountsMatchStructuresAndFunctionsByName) {
    InfoFixture fx;
    fillCaches(*fx.info);
    TDeepCopy engine;
    // The calls that work with the copy engine report success as 1 and failure as 0, unlike
    // fetch() and save(), where 0 is success.
    ASSERT_EQ(fx.info->countIds(nullptr, &engine, 0, 0, 0), 1);
    EXPECT_EQ(engine.getNewObjectId(SAP_IDKIND_STRUCTURE, 5), 50u);
    // "T" has no counterpart and is recorded with new id 0, so asking for the old id behind 0
    // gives 6. The same holds for function "G" with 22.
    EXPECT_EQ(engine.getOldObjectId(SAP_IDKIND_STRUCTURE, 0), 6u);
    EXPECT_EQ(engine.getNewObjectId(SAP_IDKIND_FUNCTION, 20), 210u);
    EXPECT_EQ(engine.getOldObjectId(SAP_IDKIND_FUNCTION, 0), 22u);
    // The count also marks each cached object as new or not. setIds() relies on that mark to
    // decide what to insert.
    EXPECT_FALSE(fx.info->m_structures[0]->isNew());
    EXPECT_TRUE(fx.info->m_structures[1]->isNew());
    EXPECT_FALSE(fx.info->m_functions[0]->isNew());
    EXPECT_TRUE(fx.info->m_functions[1]->isNew());

    // Without function names the count gives up.
    fx.sapRepository.setResult("fetchSAPFunctionNames", -1);
    // A second engine starts without the pairs recorded above, so they cannot hide the failed
    // count.
    TDeepCopy again;
    EXPECT_EQ(fx.info->countIds(nullptr, &again, 0, 0, 0), 0);
}

TEST(SapInfo, DeepCopySetsTheNewIdsRebindsInstancesAndSavesWhatIsNew) {
    InfoFixture fx;
    fillCaches(*fx.info);
    auto* flow = new TERPDSQProgramFlowInfo(&fx.dsq);
    fx.dsq.setProgramFlowInfo(flow);
    auto* instance = new TRepSAPFunctionInstance;
    // The instance refers to function "F" by its old id. It has to follow when 20 becomes 210, or
    // it would point at a function that no longer has that id.
    instance->m_functionId = 20;
    flow->m_functionInstances.append(instance);
    TDeepCopy engine;
    // Counting has to come before setIds(): it fills the engine with the id pairs and marks the
    // new objects.
    ASSERT_EQ(fx.info->countIds(nullptr, &engine, 0, 0, 0), 1);
    fx.sapRepository.clearCalls();
    EXPECT_EQ(fx.info->setIds(&engine, 0), 1);
    EXPECT_EQ(fx.info->m_structures[0]->getStructureId(), 50u);
    EXPECT_EQ(fx.info->m_functions[0]->getFunctionId(), 210u);
    EXPECT_EQ(instance->m_functionId, 210u);
    // Besides the id, the pointer is set to the cached function, which carries 210 by now.
    EXPECT_EQ(instance->getFunction(), fx.info->m_functions[0]);
    // One insert per kind: "T" and "G" are new, while "S" and "F" exist in the target folder and
    // are merely renumbered.
    EXPECT_EQ(fx.sapRepository.callCount("insertSAPStructure"), 1);
    EXPECT_EQ(fx.sapRepository.callCount("insertSAPFunction"), 1);
}

TEST(SapInfo, HostDrivenIdMatching) {
    InfoFixture fx;
    fillCaches(*fx.info);
    // The old and new vectors run in parallel, so index 1 of each speaks of the same object. An
    // object without a counterpart gets 0 as its new id.
    RWTValOrderedVector<uint32_t> oldS, newS, oldF, newF;
    ASSERT_EQ(fx.info->countIds(oldS, newS, oldF, newF), 0);
    EXPECT_EQ(std::vector<uint32_t>(oldS.begin(), oldS.end()), (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(std::vector<uint32_t>(newS.begin(), newS.end()), (std::vector<uint32_t>{50, 0}));
    EXPECT_EQ(std::vector<uint32_t>(oldF.begin(), oldF.end()), (std::vector<uint32_t>{20, 22}));
    EXPECT_EQ(std::vector<uint32_t>(newF.begin(), newF.end()), (std::vector<uint32_t>{210, 0}));
    EXPECT_EQ(fx.info->getFolderId(), kFolderId);

    // The caller fills the slots left at 0 with ids of its own before handing the vectors back,
    // here 60 for "T" and 220 for "G".
    newS[1] = 60;
    newF[1] = 220;
    // With 1 as the last argument the ids are set and nothing is inserted. With 0, as in the next
    // call, the new objects are inserted too, one structure in this case.
    ASSERT_EQ(fx.info->fixIds(oldS, newS, oldF, newF, 1), 0);
    EXPECT_EQ(fx.info->m_structures[1]->getStructureId(), 60u);
    EXPECT_EQ(fx.info->m_functions[1]->getFunctionId(), 220u);
    EXPECT_EQ(fx.sapRepository.callCount("insertSAPStructure"), 0);
    ASSERT_EQ(fx.info->fixIds(oldS, newS, oldF, newF, 0), 0);
    EXPECT_EQ(fx.sapRepository.callCount("insertSAPStructure"), 1);
    fx.sapRepository.setResult("insertSAPFunction", -1);
    EXPECT_EQ(fx.info->fixIds(oldS, newS, oldF, newF, 0), -1);

    RefAssertScope asserts;
    // Now two old function ids face a single new one. Vectors of unequal length cannot be paired
    // by index, so the call must fail with -1 and raise one assertion.
    newF.removeLast();
    EXPECT_EQ(fx.info->fixIds(oldS, newS, oldF, newF, 1), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(SapInfo, CopyingTakesCopiesOfTheCaches) {
    InfoFixture fx;
    fillCaches(*fx.info);
    TRepSAPInfo target;
    // This entry must be gone after the copy. Two structures in the target, and not three, show
    // that the cache is replaced and not added to.
    target.m_structures.append(new TRepSAPStructure(1, 1, u"OLD"));
    ASSERT_EQ(target.copyObject(fx.info.get(), 0, nullptr), 1);
    ASSERT_EQ(target.m_structures.entries(), 2u);
    // The pointers must differ, because each object holds its own cached structures and sharing
    // them would tie the two lifetimes together.
    EXPECT_NE(target.m_structures[0], fx.info->m_structures[0]);
    EXPECT_EQ(target.m_structures[0]->getName(), QvUString(u"S"));
    EXPECT_EQ(target.m_functions.entries(), 2u);
    // The mapping's id is taken over from the source although the mapping itself is not.
    EXPECT_EQ(target.getMappingId(), kMappingId);
    EXPECT_EQ(target.getMapping(), nullptr);  // the target keeps its own owner

    RefAssertScope asserts;
    // Replacing is not supported for this class: it returns 0, the failure value of the copy
    // calls, and raises one assertion.
    EXPECT_EQ(target.replaceObject(fx.info.get(), 0, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
