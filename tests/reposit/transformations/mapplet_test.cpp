// The mapplet transformation: its activity tests, saves, last-saved query, copy, replace and ids,
// validation, what it hands on to its mapping, and its archive form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/mappings/tgraph.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/repository/objectid.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/transformations/kinds_testutil.h"
#include "tests/reposit/transformations/mapplet_kit.h"
#include "tests/reposit/transformations/twxml_host.h"

using namespace mplkit;
using twkit::WidgetHost;

namespace {

// The answer is fixed by the template argument and ignores the id passed in, so sorted and
// unsorted aggregators can stand side by side in one mapping.
template <int sorted>
class Aggregate : public TAggregateInstance {
  public:
    int isInputSorted(uint32_t) override { return sorted; }
};

class NonPartitionableProcedure : public TExternalProcInstance {
  public:
    int isPartitionable() override { return 0; }
};

// The mapplets are locals of each test and so are destroyed before these members. That keeps the
// host they point to, and the log their mapping writes to, alive for as long as they need them.
class MappletTest : public ::testing::Test {
  protected:
    WidgetHost host;
    std::vector<std::string> calls;
};

// ---- activity ----

TEST_F(MappletTest, ActivityFollowsTheKindsOfTheMappingsInstances) {
    struct Case {
        const char* what;
        void (*fill)(TLoaderMapping&);
        int active;
    };
    // One active instance is enough: the filter makes the first mapping active although the
    // expression beside it does not. Expressions, sequences and lookups together stay inactive,
    // and so does an empty mapping. The two external procedure kinds differ: type 50 is active,
    // type 8 is not.
    const Case cases[] = {
        {"expressions and a filter",
         [](TLoaderMapping& m) {
             addInstance<TExpressionInstance>(m, 5, 1);
             addInstance<TFilterInstance>(m, 10, 2);
         },
         1},
        {"expressions, sequences and lookups",
         [](TLoaderMapping& m) {
             addInstance<TExpressionInstance>(m, 5, 1);
             addInstance<TSeqInstance>(m, 7, 2);
             addInstance<TLookupInstance>(m, 11, 3);
         },
         0},
        {"a rank", [](TLoaderMapping& m) { addInstance<TRankInstance>(m, 26, 1); }, 1},
        {"an advanced external procedure",
         [](TLoaderMapping& m) { addInstance<TActiveExternalProcInstance>(m, 50, 1); }, 1},
        {"a plain external procedure", [](TLoaderMapping& m) { addInstance<TExternalProcInstance>(m, 8, 1); },
         0},
        {"a sorter", [](TLoaderMapping& m) { addInstance<TSorterInstance>(m, 80, 1); }, 1},
        {"nothing", [](TLoaderMapping&) {}, 0},
    };
    for (const Case& c : cases) {
        auto w = mapplet(&host);
        c.fill(*w->getMapping());
        EXPECT_EQ(w->isActive(), c.active) << c.what;
    }
}

TEST_F(MappletTest, OnlyQualifiersThatReadRowsThemselvesMakeASourceMapplet) {
    const std::pair<uint32_t, int> cases[] = {{3, 1}, {45, 1}, {56, 1}, {84, 1}, {55, 0}, {5, 0}};
    for (auto [type, source] : cases) {
        auto w = mapplet(&host);
        // The instance class is the same for each type, so the answer can only come from the
        // widget type set on it. Type 3 therefore counts as a source even though the object is an
        // expression instance.
        addInstance<TExpressionInstance>(*w->getMapping(), type, 1);
        EXPECT_EQ(w->isSource(), source) << type;
    }
}

TEST_F(MappletTest, SortedAggregatorsInputGroupsAndProceduresThatCannotBePartitioned) {
    auto w = mapplet(&host);
    TLoaderMapping& m = *w->getMapping();
    addInstance<Aggregate<0>>(m, 9, 1);
    // This instance would answer that its input is sorted, but it has type 26. With the type 9
    // instance answering 0, the result stays 0; it takes type 9 and a sorted input in the same
    // instance to get 1.
    addInstance<Aggregate<1>>(m, 26, 6);
    EXPECT_EQ(w->hasSortedAgg(), 0) << "only aggregator instances count";
    addInstance<Aggregate<1>>(m, 9, 2);
    EXPECT_EQ(w->hasSortedAgg(), 1);

    EXPECT_EQ(w->hasNonPartitionableAEP(), 0);
    // The same class is added twice with the same refusal to be partitioned. As type 5 it is
    // passed over, as type 8 it counts.
    addInstance<NonPartitionableProcedure>(m, 5, 3);
    EXPECT_EQ(w->hasNonPartitionableAEP(), 0) << "only external procedure types count";
    addInstance<NonPartitionableProcedure>(m, 8, 4);
    EXPECT_EQ(w->hasNonPartitionableAEP(), 1);

    EXPECT_EQ(w->hasInputGroups(), 0);
    // A transformation is added here and not an instance: it is the Input transformation among the
    // mapping's definitions that makes the answer change.
    m.add(new TInputWidget);
    EXPECT_EQ(w->hasInputGroups(), 1);

    // The mapping already holds aggregators and procedures at this point, and none of them makes
    // it active in this sense. Only the instance of type 92 does.
    EXPECT_EQ(w->isActiveForTC(), 0);
    addInstance<TTransControlInstance>(m, 92, 5);
    EXPECT_EQ(w->isActiveForTC(), 1);
}

TEST_F(MappletTest, AMappletInstanceInAnotherMappingAnswersWithItsTransformation) {
    auto w = mapplet(&host);
    TMappletInstance instance;
    // The instance points at the mapplet and the node at the instance. Neither is told when the
    // mapplet's mapping grows further down, yet their answers change, so the mapping is consulted
    // at each question and the result must not be cached here.
    instance.setWidget(w.get());
    TNode node(&instance, 0, 1);
    EXPECT_EQ(node.isActive(), 0);
    EXPECT_EQ(TGlobalInstanceFunctions::isActiveForTC(&instance), 0);
    addInstance<TFilterInstance>(*w->getMapping(), 10, 1);
    EXPECT_EQ(node.isActive(), 1);
    EXPECT_EQ(TGlobalInstanceFunctions::isActiveForTC(&instance), 0)
        << "a filter does not start transactions";
    addInstance<TTransControlInstance>(*w->getMapping(), 92, 2);
    EXPECT_EQ(TGlobalInstanceFunctions::isActiveForTC(&instance), 1);
}

TEST_F(MappletTest, WithoutAMappingTheActivityTestsAreReportedAndAnswerNo) {
    TMappletWidget w;
    RefAssertScope asserts;
    EXPECT_EQ(w.isActive(), 0);
    EXPECT_EQ(w.isSource(), 0);
    EXPECT_EQ(w.hasSortedAgg(), 0);
    EXPECT_EQ(w.hasInputGroups(), 0);
    // Each of the four questions raises one assert and answers 0. The count is taken before the
    // two saves, so it says nothing about whether those assert too.
    EXPECT_EQ(asserts.count(), 4u);
    EXPECT_EQ(w.insertRep(nullptr), -1);
    EXPECT_EQ(w.updateRep(nullptr), -1);
}

TEST_F(MappletTest, IsActiveIsReadAndStoredAsAnInteger) {
    auto w = mapplet(&host);
    EXPECT_EQ(w->getActive(), 0);
    // Any nonzero value is stored as 1, so 7 is read back as 1.
    w->setActive(7);
    EXPECT_EQ(kinds::value(*w, 1), "1");
    EXPECT_EQ(w->getActive(), 1);
    // Written past setActive to get text that is not a number into the attribute; reading it gives
    // 0 and not an error.
    kinds::setValue(*w, 1, u"x");
    EXPECT_EQ(w->getActive(), 0);
    // Without an attribute tree there is nowhere to store the value. Setting it is then quietly
    // ignored and reading gives 0.
    TMappletWidget bare;
    bare.setActive(1);
    EXPECT_EQ(bare.getActive(), 0);
}

TEST_F(MappletTest, ANewMappingTakesTheTransformationsPlaceAndPointsBack) {
    TMappletWidget w;
    w.setName(u"MPL");
    w.m_objectId = 12;
    w.m_subjectId = 41;
    w.setVersionNumber(3, 0);
    w.changeReposit(&host);
    twkit::WidgetCache cache(&host);
    ASSERT_EQ(w.createNewMapping(&cache), 0);
    TLoaderMapping* m = w.getMapping();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getMappletWidget(), &w);
    EXPECT_EQ(m->getCacheManager(), &cache);
    EXPECT_EQ(m->getRepository(), &host);
    // The folder, version and name have been carried over from the transformation. The link back
    // exists twice, as a pointer and as the id 12, and both have to agree.
    EXPECT_EQ(m->getSubjectId(1), 41u);
    EXPECT_EQ(m->getVersionNumber(0), 3u);
    EXPECT_EQ(m->getName(), QvUString(u"MPL"));
    EXPECT_EQ(m->m_mappletWidgetId, 12u);
    RefAssertScope asserts;
    // A second call is refused with one assert and leaves the first mapping in place. Replacing it
    // would leave the pointer m held by callers dangling.
    EXPECT_EQ(w.createNewMapping(&cache), -1);
    EXPECT_EQ(w.getMapping(), m);
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- saves ----

TEST_F(MappletTest, EverySaveValidatesTheMappingFirstAndLogsItsOutcome) {
    struct Case {
        int op;  // 0 insert, 1 update, 2 delete
        bool shortcut;
        int result;
        const char* call;
        int message;
    };
    // The rows cover insert, update and delete, each for a shortcut and for a real mapplet, and
    // each with success and failure. The even message number is the success and the odd one after
    // it the failure. The failing 5 must come back unchanged, not turned into -1.
    const Case cases[] = {
        {0, true, 0, "insertShortCut", 22230}, {0, true, 5, "insertShortCut", 22231},
        {2, true, 0, "deleteShortCut", 22232}, {2, true, 5, "deleteShortCut", 22233},
        {1, true, 0, "updateShortCut", 22234}, {1, true, 5, "updateShortCut", 22235},
        {0, false, 0, "insertMapplet", 22236}, {0, false, 5, "insertMapplet", 22237},
        {2, false, 0, "deleteMapplet", 22238}, {2, false, 5, "deleteMapplet", 22239},
        {1, false, 0, "updateMapplet", 22240}, {1, false, 5, "updateMapplet", 22241},
    };
    // Each text starts with its own number, so the log shows which message was chosen. The two
    // placeholders are filled with the word mapplet and the name.
    for (const Case& c : cases) qvSetMsgText(c.message, QvUString::format(u"%d", c.message) + u" %s|%s");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Call counts add up on a host, so each row gets a new one; otherwise the expected count
        // of 1 would hold only for the first use of a call.
        WidgetHost fresh;
        std::vector<std::string> log;
        auto w = mapplet(&fresh, &log);
        mappingOf(*w).valid = 0;  // the save goes on regardless
        // The attribute still reads 0 when the save begins. A filter in the mapping makes the
        // mapplet active, so finding 1 afterwards shows that the save worked the value out again.
        addInstance<TFilterInstance>(*w->getMapping(), 10, 1);
        if (c.shortcut) {
            auto* record = new TRepShortCut;
            record->changeReposit(&fresh);
            w->setShortcutObject(record);
        }
        fresh.setResult(c.call, c.result);
        zostrstream out;
        const int result = c.op == 0   ? w->insertRep(&out)
                           : c.op == 1 ? w->updateRep(&out)
                                       : w->deleteRep(&out);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(fresh.callCount(c.call), 1);
        EXPECT_EQ(kinds::utf8(out.str()), std::to_string(c.message) + " mapplet|MPL\n");
        // A delete goes straight to the repository: it neither validates the mapping nor cleans up
        // dependencies, so its log stays empty.
        if (c.op != 2) {
            EXPECT_EQ(log, (std::vector<std::string>{"validateMapping:1", "cleanUpAnalyzeDependencies"}));
            EXPECT_EQ(w->getActive(), 1) << "Is Active follows the mapping";
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
}

TEST_F(MappletTest, AShortcutIsSavedUnderTheTransformationsNameAndKeepsItsOwn) {
    auto w = mapplet(&host);
    auto* record = new TRepShortCut;
    record->changeReposit(&host);
    record->m_name = u"rec";
    record->m_comments = u"rec comments";
    w->setShortcutObject(record);
    std::string seen;
    // The hook runs in the middle of the insert, the one moment at which the record carries the
    // transformation's name, comments and type 44. Checking only before and after would miss the
    // swap, because the record's own values are back by then.
    host.setHook("insertShortCut", [&](const RefCall&) {
        seen = kinds::utf8(record->m_name) + "/" + kinds::utf8(record->m_comments) + "/" +
               std::to_string(record->m_objectSubType);
        return 0;
    });
    ASSERT_EQ(w->insertRep(nullptr), 0);
    EXPECT_EQ(seen, "MPL/mpl description/44");
    EXPECT_EQ(record->m_name, QvUString(u"rec"));
    EXPECT_EQ(record->m_comments, QvUString(u"rec comments"));
    EXPECT_EQ(host.callCount("insertMapplet"), 0);
}

TEST_F(MappletTest, ValidateAndInsertIsTheInsert) {
    auto w = mapplet(&host);
    // An arbitrary failure value: it has to come through as it is, and the repository must be
    // called once, not once for the validation and again for the insert.
    host.setResult("insertMapplet", 9);
    EXPECT_EQ(w->validateAndInsert(nullptr), 9);
    EXPECT_EQ(host.callCount("insertMapplet"), 1);
}

TEST_F(MappletTest, TheLastSavedQueryJoinsTheMappingAndTheShortcuts) {
    auto w = mapplet(&host);
    RObjectID id;
    id.objectId = 12;
    id.subjectId = 41;
    QvUString query;
    // The 7 is the user whose checked-out versions may be seen. In both halves a row with
    // IS_VISIBLE 2 is taken only for that user, and sorting column 2 downwards puts such a row
    // ahead of the one with IS_VISIBLE 1. The shortcut half has no mapping to join, so it supplies
    // a constant 0 as its third column.
    ASSERT_EQ(w->getLastSavedQuery(query, id, 7), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(
        kinds::utf8(query),
        "SELECT B.LAST_SAVED, B.IS_VISIBLE, M.IS_INVALIDATED FROM  OPB_WIDGET B, OPB_MAPPING M WHERE "
        "B.WIDGET_ID = 12 AND B.SUBJECT_ID = 41 AND B.WIDGET_ID = M.REF_WIDGET_ID AND B.VERSION_NUMBER = "
        "M.VERSION_NUMBER AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 7)) UNION "
        "SELECT B.CREATION_TIME, B.IS_VISIBLE, 0 FROM  OPB_SHORTCUT B WHERE B.OBJECT_TYPE = 44 AND "
        "B.OBJECT_ID = 12 AND B.SUBJECT_ID = 41 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND "
        "B.CHECKOUT_USER_ID = 7)) ORDER BY 2 DESC ");
}

TEST_F(MappletTest, AloneAMappletIsExportedAsItsMapping) {
    auto w = mapplet(&host, &calls);
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    EXPECT_EQ(w->exportXMLNode(nullptr, context, nullptr), 7) << "the mapping's own result";
    EXPECT_EQ(calls, std::vector<std::string>{"exportXMLNode"});
    calls.clear();
    // The parent object decides which way the export goes. With the mapping itself as parent the
    // call is not handed on to it again, which the empty call list confirms.
    context.setParentObject(w->getMapping());
    RefAssertScope asserts;
    EXPECT_EQ(w->exportXMLNode(nullptr, context, nullptr), -1) << "inside its mapping it is a transformation";
    EXPECT_TRUE(calls.empty());
}

// ---- what the mapping follows ----

TEST_F(MappletTest, LocksStatusVersionsAndInvalidationReachTheMapping) {
    auto w = mapplet(&host, &calls);
    TLoaderMapping& m = *w->getMapping();
    w->setParentLocked(1);
    // Both steps reach the mapping in the order they were made on the mapplet. The version and the
    // repository below are read back from the mapping itself, since the recording class does not
    // log them.
    w->changeStatus();
    EXPECT_EQ(calls, (std::vector<std::string>{"setParentLocked:1", "changeStatus"}));
    w->setVersionNumber(9, 0);
    EXPECT_EQ(m.getVersionNumber(0), 9u);
    w->setInvalidated(1);
    EXPECT_EQ(w->getIsInvalidated(1), 1);
    EXPECT_EQ(w->getIsInvalidated(0), 0);
    WidgetHost other;
    w->changeReposit(&other);
    EXPECT_EQ(m.getRepository(), &other);
    EXPECT_EQ(w->getRepository(), &other);
    // Drops the entries from the earlier steps, so the comparison covers the one call that
    // follows.
    calls.clear();
    w->propagateParentID(5, 6, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"propagateParentID:5,6,0"}));
    EXPECT_EQ(w->hasGroups(), 1);
}

TEST_F(MappletTest, DeletingTheTransformationDeletesItsOwnMappingButNotAnAttachedOne) {
    auto w = mapplet(&host);
    TLoaderMapping attached;
    // setMapping only refers to a mapping, while adoptMapping makes the mapplet its owner. The
    // attached one lives on the stack, so a mapplet that deleted it would corrupt the test.
    w->setMapping(&attached);  // the adopted one goes now
    EXPECT_EQ(w->getMapping(), &attached);
    // The mapplet is ended by hand because attached was declared later and would otherwise be
    // destroyed first. Its pointer back to the mapplet must be null afterwards, or it would point
    // at a deleted object.
    w.reset();  // the attached mapping outlives it untouched
    EXPECT_EQ(attached.getMappletWidget(), nullptr);

    // A mapping that lists its own mapplet among its definitions lets go of it on the way out.
    auto listed = mapplet(&host);
    // The mapplet owns this mapping and the mapping now lists the mapplet. If the mapping deleted
    // what it lists while the mapplet was being destroyed, the mapplet would be deleted twice.
    listed->getMapping()->m_usedObjects.append(listed.get());
    listed.reset();
}

// ---- copy, replace and ids ----

class MappletCopyTest : public MappletTest {
  protected:
    // The host belongs to the base fixture, so it is complete before the engine is set up. Source
    // and target are the same repository, which means that the copies here stay within one
    // repository.
    MappletCopyTest() {
        engine.setCopyStateManager(new TDefaultCopyStateManager);
        engine.setTargetRepository(&host);
        engine.setSourceRepository(&host);
    }
    TDeepCopy engine;
};

TEST_F(MappletCopyTest, ACopyMakesItsOwnMappingUnlessToldNotTo) {
    auto source = mapplet(&host);
    source->setIOFieldPairs(new RWTPtrOrderedVector<TMappletIOFldPair>(2));
    source->getIOFieldPairs()->append(TMappletIOFldPair::create(1, 2, 3, 4).release());

    TMappletWidget copy;
    // The copy gets a pair of its own beforehand, so finding no pairs afterwards shows that the
    // old one was cleared and that the source's was not brought over.
    copy.setIOFieldPairs(new RWTPtrOrderedVector<TMappletIOFldPair>(2));
    copy.getIOFieldPairs()->append(TMappletIOFldPair::create(5, 6, 7, 8).release());
    ASSERT_EQ(copy.copyObject(source.get(), 0, &engine), 1);
    ASSERT_NE(copy.getMapping(), nullptr);
    EXPECT_NE(copy.getMapping(), source->getMapping());
    EXPECT_EQ(copy.getMapping()->getMappletWidget(), &copy);
    EXPECT_EQ(source->getMapping()->getMappletWidget(), source.get());
    EXPECT_EQ(copy.getIOFieldPairs()->entries(), 0u);
    EXPECT_EQ(source->getIOFieldPairs()->entries(), 1u) << "the source keeps its own";
    EXPECT_EQ(copy.getName(), QvUString(u"MPL"));

    TMappletWidget shallow;
    // Flag 0x8 leaves the mapping out and still copies the rest, such as the name. Whoever passes
    // it has to expect a null mapping on the result.
    ASSERT_EQ(shallow.copyObject(source.get(), 0x8, &engine), 1);
    EXPECT_EQ(shallow.getMapping(), nullptr);
    EXPECT_EQ(shallow.getName(), QvUString(u"MPL"));
}

TEST_F(MappletCopyTest, AReplaceKeepsEachMappingWithItsOwnMappletAndRebuildsThePorts) {
    std::vector<std::string> log;
    auto target = mapplet(&host, &log);
    auto source = mapplet(&host);
    source->setName(u"NEW");
    // Kept for the comparison after the replace: the mapping object stays the same and takes in
    // the source's content, so pointers to it remain valid.
    TLoaderMapping* own = target->getMapping();
    target->setIOFieldPairs(new RWTPtrOrderedVector<TMappletIOFldPair>(2));
    target->getIOFieldPairs()->append(TMappletIOFldPair::create(1, 2, 3, 4).release());
    ASSERT_EQ(target->replaceObject(source.get(), 0, &engine), 1);
    EXPECT_EQ(target->getMapping(), own);
    EXPECT_EQ(own->getMappletWidget(), target.get());
    EXPECT_EQ(source->getMapping()->getMappletWidget(), source.get());
    EXPECT_EQ(target->getName(), QvUString(u"NEW"));
    EXPECT_EQ(target->getIOFieldPairs()->entries(), 0u);
    // The mapping's replace counts its ids against the source's and passes its parent id on.
    EXPECT_EQ(log, (std::vector<std::string>{"countIds:other", "propagateParentID:1000,3,0",
                                             "updateMappletWidget:1"}));
    EXPECT_TRUE(target->isModified());
}

TEST_F(MappletCopyTest, SetIdsLinksTheMappingBothWays) {
    std::vector<std::string> log;
    auto w = mapplet(&host, &log);
    mappingOf(*w).idToSet = 900;
    ASSERT_EQ(w->setIds(&engine, 0), 1);
    // One link is the mapplet's id kept in the mapping, the other the mapping's id kept in
    // m_assocSourceId. Both are set after the mapping has taken its 900; any earlier, the mapplet
    // would keep the previous id.
    EXPECT_EQ(w->getMapping()->m_mappletWidgetId, w->getObjectId());
    EXPECT_EQ(w->m_assocSourceId, 900u);
    EXPECT_EQ(w->getMappingId(), 900u);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "setIds", "propagateParentID:" + std::to_string(w->getObjectId()) + ",3,0"}));
    log.clear();
    // The mapping still takes its ids, but the parent id is no longer passed on.
    w->m_reusable = 0;
    ASSERT_EQ(w->setIds(&engine, 0), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"setIds"})) << "a non-reusable mapplet has no parent to pass";
}

TEST_F(MappletCopyTest, AssignIdsGivesAMappingWithoutAnIdOne) {
    std::vector<std::string> log;
    auto w = mapplet(&host, &log);
    // With id 0 the mapplet has to draw one for itself as well. Its value is up to the host, so
    // the test asks only that it is not 0 and that the mapping holds the same one.
    w->m_objectId = 0;
    mappingOf(*w).idToAssign = 700;
    ASSERT_EQ(w->assignIds(nullptr), 0);
    EXPECT_NE(w->getObjectId(), 0u);
    EXPECT_EQ(w->getMapping()->getMappingId(), 700u);
    EXPECT_EQ(w->getMapping()->m_mappletWidgetId, w->getObjectId());
    EXPECT_EQ(w->m_assocSourceId, 700u);
    EXPECT_EQ(log, (std::vector<std::string>{"assignIds"}));
    log.clear();
    // The recording mapping logs each request, even one that changes nothing. The empty log
    // therefore shows that the mapplet itself looks at the mapping's id and does not ask again
    // once it has 700.
    ASSERT_EQ(w->assignIds(nullptr), 0);
    EXPECT_TRUE(log.empty()) << "a mapping with an id keeps it";
}

TEST_F(MappletCopyTest, TemporaryIdsAreTakenOnceWithTheMapping) {
    auto w = mapplet(&host);
    w->getMapping()->setMappingId(30, 0);
    w->m_assocSourceId = 30;
    w->setShortSkirtsIds();
    // Mapplet id 12 becomes 2147483659 and mapping id 30 becomes 2147483677, both within 32 bits.
    // A second shift would wrap round to 10 and 28, which look like ordinary ids, so an id already
    // shifted has to be left alone.
    const uint32_t shift = 0x7FFFFFFF;
    EXPECT_EQ(w->getObjectId(), 12 + shift);
    EXPECT_EQ(w->m_assocSourceId, 30 + shift);
    EXPECT_EQ(w->getMapping()->getMappingId(), 30 + shift);
    EXPECT_EQ(w->getMapping()->m_mappletWidgetId, 12 + shift);
    w->setShortSkirtsIds();
    EXPECT_EQ(w->getObjectId(), 12 + shift);
    EXPECT_EQ(w->m_assocSourceId, 30 + shift);
    EXPECT_EQ(w->getMapping()->getMappingId(), 30 + shift);
}

TEST_F(MappletCopyTest, CountingIdsTakesTheMappingAlongWithItsCounterpart) {
    struct Case {
        const char* what;
        bool shortcut;
        bool withOther;
        int mappingCount;
        const char* call;
        int result;
    };
    // The mapping is counted against the other mapplet's mapping if there is one, against itself
    // for a shortcut alone, and otherwise against nothing. A count of 0 from the mapping becomes
    // the result of the whole step.
    const Case cases[] = {
        {"alone", false, false, 1, "countIds:none", 1},
        {"a shortcut alone counts against its own mapping", true, false, 1, "countIds:own", 1},
        {"against another mapplet", false, true, 1, "countIds:other", 1},
        {"the mapping's count fails", false, false, 0, "countIds:none", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        auto w = mapplet(&host, &log);
        auto other = mapplet(&host);
        if (c.shortcut) {
            auto* record = new TRepShortCut;
            record->changeReposit(&host);
            w->setShortcutObject(record);
        }
        mappingOf(*w).countResult = c.mappingCount;
        // Each row counts with its own engine, so nothing gathered in an earlier row can affect
        // the outcome.
        TDeepCopy fresh;
        fresh.setCopyStateManager(new TDefaultCopyStateManager);
        fresh.setTargetRepository(&host);
        fresh.setSourceRepository(&host);
        EXPECT_EQ(w->countIds(c.withOther ? other.get() : nullptr, &fresh, 0, 0, 0), c.result) << c.what;
        EXPECT_EQ(log, std::vector<std::string>{c.call}) << c.what;
    }
}

// ---- validation ----

TEST_F(MappletTest, PortsMustBeInputsOrOutputsAndTheAttributesAreHidden) {
    kinds::installMessages();
    // Types 1 and 2 pass and type 3 does not. 0x21 is refused although its low bits equal 1, so
    // the whole value is compared and not a masked part. That row has the bad port first, which
    // shows that the message follows the port and not a fixed position.
    const struct {
        std::vector<int> types;
        int result;
        const char* log;
    } cases[] = {
        {{1, 2}, 0, ""},
        {{1, 3}, 2, "22149 MPL/P2\n"},
        {{0x21, 1}, 2, "22149 MPL/P1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto w = mapplet(&host);
        int n = 0;
        for (int type : c.types) kinds::addPort(*w, QvUString::format(u"P%d", ++n), type);
        zostrstream log;
        EXPECT_EQ(w->validateObj(nullptr, &log, nullptr, u"MPL", 0), c.result);
        EXPECT_EQ(kinds::utf8(log.str()), c.log);
    }
    auto w = mapplet(&host);
    kinds::addPort(*w, u"P1", 3);
    QvUString error;
    EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, u"MPL", 0), 2);
    EXPECT_EQ(kinds::utf8(error), "22149 MPL/P1");
    qvSetMsgCatalogue({});

    auto v = mapplet(&host);
    EXPECT_EQ(v->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    // The marks are a side effect of validateAtts, so it has to run before they are read. Its
    // result is 1 in any case, also for the bare mapplet below that has no attributes to mark.
    for (uint32_t number : {1u, 2u}) {
        EXPECT_EQ(kinds::attr(*v, number)->getCheckState(widgetrules::kMarkDisabled), 1);
        EXPECT_EQ(kinds::attr(*v, number)->getCheckState(widgetrules::kMarkHidden), 1);
    }
    TMappletWidget bare;
    EXPECT_EQ(bare.validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    // Hidden and disabled marks do not stop a change made through this call: attribute 2 takes the
    // value. Number 9 is refused because the tree has no such row.
    EXPECT_EQ(v->changeAttribute(u"1", nullptr, 2, nullptr), 0);
    EXPECT_EQ(kinds::value(*v, 2), "1");
    EXPECT_EQ(v->changeAttribute(u"1", nullptr, 9, nullptr), -1);
}

// ---- archive ----

using Bytes = std::vector<char>;

// The bytes are copied out before returning, since the archive and its buffer are gone once the
// function ends.
Bytes mappletWriteRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    return Bytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// Gives null when the read fails; otherwise the caller owns the object. The context carries the
// repository for the objects read and may be null.
std::unique_ptr<TObject> mappletReadRoot(const Bytes& bytes, QvArchContext* context) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    ar.setArchContext(context);
    return std::unique_ptr<TObject>(ar.readRootObject());
}

TEST_F(MappletTest, AMappletRoundTripsWithItsMapping) {
    auto w = mapplet(&host);
    w->m_assocSourceId = 30;
    kinds::addPort(*w, u"IN1", 1);
    QvArchContext context(&host);
    const Bytes bytes = mappletWriteRoot(*w);
    std::unique_ptr<TObject> read = mappletReadRoot(bytes, &context);
    auto* back = dynamic_cast<TMappletWidget*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getName(), QvUString(u"MPL"));
    EXPECT_EQ(back->m_assocSourceId, 30u);
    EXPECT_EQ(back->getPorts()->entries(), 1u);
    ASSERT_NE(back->getMapping(), nullptr);
    EXPECT_EQ(back->getMapping()->getMappletWidget(), back);
    EXPECT_EQ(back->getRepository(), &host);
    // Writing the copy again and comparing the bytes also covers fields that have no check of
    // their own above: a value lost on reading would change the second output.
    EXPECT_EQ(mappletWriteRoot(*back), bytes);

    // A missing mapping is a valid state in the archive: the mapplet is read back, and its mapping
    // is null.
    TMappletWidget alone;
    std::unique_ptr<TObject> none = mappletReadRoot(mappletWriteRoot(alone), nullptr);
    ASSERT_NE(dynamic_cast<TMappletWidget*>(none.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TMappletWidget*>(none.get())->getMapping(), nullptr);
}

TEST_F(MappletTest, EveryTruncationOfAMappletWithItsMappingFailsCleanly) {
    auto w = mapplet(&host);
    const Bytes bytes = mappletWriteRoot(*w);
    RefAssertScope asserts;
    // Starts with no bytes at all and stops one short of the full length, as the whole archive
    // would be read successfully. A cut at any place must give null and not a half-filled mapplet.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // The prefix gets a vector of its own. A read beyond the cut then leaves the allocation,
        // where a sanitizer can catch it, and does not find the bytes that used to follow.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(mappletReadRoot(cut, nullptr), nullptr) << n;
    }
}

// Writes another kind of object where the mapping belongs.
class ForeignInMappingPlace : public TMappletWidget {
  public:
    // Writes the same widget part and the same nested frame as a mapplet with a mapping, and
    // changes only the object inside. It has to be kept in step with the mapplet's own layout, or
    // the read would fail for some other reason and the test would prove nothing.
    void serialize(QvArchive& ar) const override {
        TRepWidget::serialize(ar);
        ar.writeObjectBegin();
        TInputWidget foreign;
        ar.writeObject(0, &foreign);
        ar.writeObjectEnd();
    }
};

TEST_F(MappletTest, AnotherKindOfObjectWhereTheMappingBelongsFailsTheRead) {
    ForeignInMappingPlace w;
    RefAssertScope asserts;
    EXPECT_EQ(mappletReadRoot(mappletWriteRoot(w), nullptr), nullptr);
}

// A mapplet's own TRANSFORMATION is read inside its MAPPLET, which hands it the mapping before the
// element ends; one read anywhere else would be a mapplet without a mapping, which nothing can
// save or export, so the import refuses it when the element ends.
TEST_F(MappletTest, AMappletTransformationReadWithoutItsMappingIsRefused) {
    twxml::WidgetXmlHost xmlHost;
    twxml::Doc doc;
    const TXMLNode element = twxml::Doc::add(
        doc.root, u"TRANSFORMATION", {{u"NAME", u"MPL"}, {u"TYPE", u"Mapplet"}, {u"REUSABLE", u"YES"}});
    // Both passes must refuse the element by themselves. Errors add up on an import, so each pass
    // gets a new one along with a new mapplet, and the count of 1 then holds for both.
    for (int pass : {0, 1}) {
        SCOPED_TRACE(pass);
        twxml::WidgetImport import(&xmlHost);
        TMappletWidget alone;
        RefAssertScope asserts;
        EXPECT_EQ(import.read(alone, element, pass), -1);
        // Stops the test here if the count is wrong, because the next line reads the first entry.
        // The refusal is an import error that names the mapplet, and the last check makes sure it
        // raises no assert.
        ASSERT_EQ(import.errors.size(), 1u);
        EXPECT_NE(import.errors[0].find("MPL"), std::string::npos) << import.errors[0];
        EXPECT_EQ(asserts.count(), 0u);
    }
}

}  // namespace
