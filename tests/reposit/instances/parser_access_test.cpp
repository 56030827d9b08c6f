// Per-thread parser access: the thread-specific slot and its clean-up at thread end, the parser
// modes, the arrays of what lookups make, process-wide storage, and the parser's parse entries.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "reposit/instances/cmnlkp.h"
#include "reposit/instances/tparser.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"

namespace {

// Counts the objects alive, so that a test sees the slot free what a thread left behind.
struct Tracked {
    // Atomic because the count goes up and down on the main thread and on a second one.
    static std::atomic<int> alive;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};
std::atomic<int> Tracked::alive{0};

// An expression instance outside any mapping, of a transformation with one integer input port.
struct FreeInstance {
    // The name and the field go in before the widget is given to the instance, and
    // initializeForParsing comes last, so parsing starts from a complete definition. The null
    // argument fits an instance that belongs to no mapping.
    FreeInstance() {
        widget.setName(QvUString(u"EXP"));
        auto* port = new TWidgetField;
        port->m_name = u"IN1";
        port->m_fieldId = 1;
        port->m_portType = TTableField::PORT_INPUT;
        port->m_cDataType = 1002;
        widget.addField(port);
        port->setParentTable(&widget);
        instance.setInstanceName(QvUString(u"EXP"));
        instance.setWidget(&widget);
        instance.initializeForParsing(nullptr);
    }
    // The destructor body runs while both members still exist, so the instance is cleaned up
    // before its definition goes.
    ~FreeInstance() { instance.cleanUpObjects(1); }
    // Declared before the instance that points at it: members are destroyed in reverse order, so
    // the definition outlives the instance.
    TExpressionWidget widget;
    TExpressionInstance instance;
};

// The count traces the ownership: 1 after the main thread's write, 2 inside the second thread, 1
// again after the join, 0 after the final delete. lockedWrite returns the value it replaces, which
// is null on the first write.
TEST(ParserAccessThreads, ASlotFreesTheValueAThreadLeavesBehindAndKeepsEachThreadsOwn) {
    TssSlot<Tracked> slot;
    auto* mine = new Tracked;
    EXPECT_EQ(slot.lockedWrite(mine), nullptr);
    std::thread([&] {
        EXPECT_EQ(slot.lockedRead(), nullptr);  // not the main thread's
        // The returned old value can be ignored, because the line above showed that this thread's
        // slot was empty. Nothing on this thread deletes the object, so the count can fall back to
        // 1 only through the slot's own clean-up.
        slot.lockedWrite(new Tracked);
        EXPECT_EQ(Tracked::alive.load(), 2);
    }).join();
    EXPECT_EQ(Tracked::alive.load(), 1);
    EXPECT_EQ(slot.lockedRead(), mine);
    // Writing null takes the object out of the slot before it is deleted. Deleting it while the
    // slot still held it would leave a dangling pointer there to be freed again at thread end.
    delete slot.lockedWrite(nullptr);
    EXPECT_EQ(Tracked::alive.load(), 0);
}

TEST(ParserAccessThreads, ANewThreadGetsItsOwnAccessAndParserModesReplaceEachOther) {
    TRepParserAccess* mainAccess = TRepParserAccess::getGlobalParserAccess();
    std::thread([&] {
        // No init on this thread: per-thread storage, an object of its own.
        TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
        // A failed ASSERT inside the lambda returns from the lambda alone; the test goes on after
        // the join.
        ASSERT_NE(access, nullptr);
        EXPECT_NE(access, mainAccess);
        EXPECT_EQ(TRepParserAccess::getGlobalParserAccess(), access);
        EXPECT_NE(TRepParserAccess::getStorageMode(), 0);

        TRepParser* transformation = access->getParser(XMODE_TRANSFORMATION);
        ASSERT_NE(transformation, nullptr);
        EXPECT_EQ(transformation->getParserMode(), XMODE_TRANSFORMATION);
        // One string and one placeholder are stored under the first mode, so that the change of
        // mode below has something to empty.
        ASSERT_NE(access->keepNameString(QvUString(u"kept")), nullptr);
        ASSERT_NE(access->keepPlaceholderWidget(new TRepWidget), nullptr);

        // Asking for another mode replaces the parser, so the pointer held in transformation is
        // not used from here on.
        TRepParser* workflow = access->getParser(XMODE_WORKFLOW);
        ASSERT_NE(workflow, nullptr);
        EXPECT_EQ(workflow->getParserMode(), XMODE_WORKFLOW);
        EXPECT_TRUE(access->getNameStrings()->isEmpty());
        EXPECT_TRUE(access->getPlaceholderWidgets()->isEmpty());
        // The same mode again returns the same parser: replacement depends on a difference in
        // mode, not on the call.
        EXPECT_EQ(access->getParser(XMODE_WORKFLOW), workflow);
        // The thread ends without destroy: the sanitizer run shows nothing is left behind.
    }).join();
    EXPECT_EQ(TRepParserAccess::getGlobalParserAccess(), mainAccess);
}

TEST(ParserAccessThreads, DestroyOnAThreadThatNeverUsedTheSlotDeletesNothing) {
    TRepParserAccess* mainAccess = TRepParserAccess::getGlobalParserAccess();
    // Gives the main thread's access a parser, so that the last check can tell an untouched object
    // from one that was destroyed and made again.
    mainAccess->getParser(XMODE_TRANSFORMATION);
    std::thread([] {
        RefAssertScope asserts;
        TRepParserAccess::destroy();
        EXPECT_EQ(asserts.count(), 0u);
    }).join();
    EXPECT_EQ(TRepParserAccess::getGlobalParserAccess(), mainAccess);
    // getParser could not show this, since it makes a parser where there is none.
    EXPECT_NE(mainAccess->peekParser(), nullptr);
}

TEST(ParserAccessThreads, ProcessWideStorageIsSharedAndRemadeThereAfterDestroy) {
    // Mode 0 is the process-wide storage. It applies to the whole process, so the test has to
    // return to mode 1 before it ends.
    TRepParserAccess::init(0);
    TRepParserAccess* shared = TRepParserAccess::getGlobalParserAccess();
    // Written by the other thread and read after its join, which orders the two accesses without a
    // lock.
    TRepParserAccess* seen = nullptr;
    std::thread([&] { seen = TRepParserAccess::getGlobalParserAccess(); }).join();
    EXPECT_EQ(seen, shared);

    TRepParserAccess::destroy();
    // Without an object, process-wide storage makes a new one and stays process-wide.
    std::thread([&] { seen = TRepParserAccess::getGlobalParserAccess(); }).join();
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(TRepParserAccess::getStorageMode(), 0);
    // The object was made by a thread that has already ended, yet the main thread gets the same
    // one: in this mode its life is not tied to its maker.
    EXPECT_EQ(TRepParserAccess::getGlobalParserAccess(), seen);
    // The shared object goes while mode 0 is still set, and then per-thread storage returns for
    // the tests that follow. The checks above are all EXPECT, which do not leave the function, so
    // this restore is reached.
    TRepParserAccess::destroy();
    TRepParserAccess::init(1);
}

TEST(ParserAccessThreads, ThreadsParseSideBySideEachWithItsOwnPlaceholders) {
    std::vector<std::thread> threads;
    // The threads report through this counter, which the main thread reads once all of them have
    // been joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures] {
            FreeInstance free;
            TRepParser* parser = TRepParserAccess::getGlobalParserAccess()->getParser(XMODE_TRANSFORMATION);
            for (int i = 0; i < 20; ++i) {
                QvUString out;
                // The order of the conditions matters: the null check guards the calls, and
                // getExprString describes the parse that ran just before it. Each thread does this
                // 20 times, 80 parses in all.
                if (parser == nullptr || parser->parse(u":TD.T.P || 'x'", &free.instance) != 0 ||
                    parser->getExprString(out) != 0 || out != QvUString(u":TD.T.P || 'x'"))
                    ++failures;
            }
            // One port after 20 parses of the same text shows two things: repeated parses do not
            // pile up placeholders, and those of the other three threads do not land here.
            if (TRepParserAccess::getGlobalParserAccess()->getPlaceholderPorts()->entries() != 1) ++failures;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(ParserAccess, ClearingNameStringsWhilePlaceholdersRemainIsReportedAndStillEmptiesThem) {
    TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
    ASSERT_NE(access->getParser(XMODE_TRANSFORMATION), nullptr);
    access->keepNameString(QvUString(u"a"));
    access->keepPlaceholderPort(new TWidgetField);
    {
        RefAssertScope asserts;
        // The misuse is reported once but does not stop the call: the strings go and the one port
        // stays, until clearParserArrays removes it too.
        access->clearNameLookupArray();
        EXPECT_EQ(asserts.count(), 1u);
    }
    EXPECT_TRUE(access->getNameStrings()->isEmpty());
    EXPECT_EQ(access->getPlaceholderPorts()->entries(), 1u);
    access->clearParserArrays();
    EXPECT_TRUE(access->getPlaceholderPorts()->isEmpty());
}

TEST(ParserAccess, AParseDescribesItsResultAndAFailedOneKeepsItsReason) {
    FreeInstance free;
    TRepParser* parser = TRepParserAccess::getGlobalParserAccess()->getParser(XMODE_TRANSFORMATION);
    ASSERT_NE(parser, nullptr);
    // Filled beforehand, so that an empty string afterwards proves the call cleared it. Having no
    // result is not an error here: the return is 0.
    QvUString out(u"stale");
    EXPECT_EQ(parser->getExprString(out), 0);  // no result yet
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(parser->getExpressionType(), nullptr);

    ASSERT_EQ(parser->parse(u"IN1 + 1", &free.instance), 0) << parser->getError().toUtf8();
    EXPECT_EQ(parser->getExprCDataType(), 1002);
    ASSERT_NE(parser->getExpressionType(), nullptr);
    EXPECT_EQ(parser->getExpressionType()->m_cDataType, 1002u);
    // The expression reads a port, so it is not constant although one operand is a literal.
    EXPECT_EQ(parser->isConstant(), 0);
    EXPECT_EQ(parser->getExprString(out), 0);
    EXPECT_EQ(out, QvUString(u"IN1 + 1"));

    // A failed parse also drops the earlier result. The type and code of "IN1 + 1" are gone, null
    // and -1, so a caller cannot mistake them for this text's.
    EXPECT_EQ(parser->parse(u"NOPE + 1", &free.instance), -1);
    EXPECT_FALSE(parser->getError().isEmpty());
    EXPECT_EQ(parser->getExpressionType(), nullptr);
    EXPECT_EQ(parser->getExprCDataType(), -1);
}

TEST(ParserAccess, RepeatedParsesKeepTheArraysToWhatOneParseNeeds) {
    FreeInstance free;
    TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
    TRepParser* parser = access->getParser(XMODE_TRANSFORMATION);
    ASSERT_NE(parser, nullptr);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(parser->parse(u"IIF($$V > 0, :TD.A.P, :TD.B.P)", &free.instance), 0)
            << parser->getError().toUtf8();
        QvUString out;
        parser->getExprString(out);
        EXPECT_EQ(out, QvUString(u"IIF($$V > 0, :TD.A.P, :TD.B.P)"));
    }
    // The text names two ports and one mapping variable. Arrays that grew with each of the five
    // parses would hold 10 and 5 entries, not 2 and 1.
    EXPECT_EQ(access->getPlaceholderPorts()->entries(), 2u);
    EXPECT_EQ(access->getPlaceholderMapVars()->entries(), 1u);
    EXPECT_EQ(access->getNameStrings()->entries(), 2u);
}

// A variable library whose workflow lookup finds the workflow's variables by "$$" and name.
class ParserAccessWorkflowVars : public SVarParamManager {
  public:
    // Returns 0 with the variable in out, or -1 with out null; out is cleared first so that both
    // failing paths leave it so. A workflow that is null or of another type fails the cast and
    // ends in -1. The match is exact: COUNT is found as "$$COUNT".
    int workflowVariableLookup(const QvUString& name, TObject* workflow, TObject*, TObject*& out) override {
        out = nullptr;
        auto* flow = dynamic_cast<TWorkflow*>(workflow);
        if (flow == nullptr) return -1;
        for (TWorkflowVariable* v : flow->getVariables())
            if (QvUString(u"$$") + v->getName() == name) {
                out = v;
                return 0;
            }
        return -1;
    }
};

class WorkflowParse : public ::testing::Test {
  protected:
    // The factory is registered before createVarParamManager, so that the workflow gets this test
    // library. COUNT is numeric and has no lookup name; LABEL is a string and has one, which gives
    // the tests both kinds of answer.
    void SetUp() override {
        m_previous = SVarParamManager::registerFactory(QvUString(u"qvrepvar.dll"), [] {
            return static_cast<SVarParamManager*>(new ParserAccessWorkflowVars);
        });
        ASSERT_NE(workflow.createVarParamManager(nullptr), nullptr);
        auto* count = new TWorkflowVariable(1, QvUString(u"COUNT"));
        count->m_converterType = 1002;
        auto* label = new TWorkflowVariable(2, QvUString(u"LABEL"));
        label->m_converterType = 1003;
        label->m_lookupName = u"$$Label";
        workflow.addVariable(count);
        workflow.addVariable(label);
        task.setWorkflow(&workflow);
    }
    // Puts the earlier factory back for other tests; gtest calls this even when an ASSERT in SetUp
    // fails.
    void TearDown() override { SVarParamManager::registerFactory(QvUString(u"qvrepvar.dll"), m_previous); }

    SVarParamManager::Factory m_previous = nullptr;
    TWorkflow workflow;
    TTaskInstance task;
};

TEST_F(WorkflowParse, AWorkflowExpressionTellsWhetherItIsNumericAndNamesItsVariables) {
    TRepParser* parser = TRepParserAccess::getGlobalParserAccess()->getParser(XMODE_WORKFLOW);
    ASSERT_NE(parser, nullptr);
    // Starts at a value that is neither answer, so that a 1 or 0 below must have been written by
    // the parse.
    int numeric = -1;
    ASSERT_EQ(parser->parseWflw(u"$$COUNT + 1", &task, &numeric), 0) << parser->getError().toUtf8();
    EXPECT_EQ(numeric, 1);
    QvUString out;
    parser->getWkfwExprString(out);
    EXPECT_EQ(out, QvUString(u"$$COUNT + 1"));  // the display name, without a lookup name

    ASSERT_EQ(parser->parseWflw(u"$$LABEL", &task, &numeric), 0) << parser->getError().toUtf8();
    EXPECT_EQ(numeric, 0);
    parser->getWkfwExprString(out);
    // The variable was found as "$$LABEL" but is printed by its lookup name, so the text differs
    // from the input in case.
    EXPECT_EQ(out, QvUString(u"$$Label"));
    // The numeric answer is optional: null is accepted.
    EXPECT_EQ(parser->parseWflw(u"$$COUNT", &task, nullptr), 0);
    EXPECT_EQ(parser->parseWflw(u"$$MISSING", &task, &numeric), -1);
}

TEST_F(WorkflowParse, AParserWithoutItsLibraryParserIsMadeInTheModeItsParseNeeds) {
    TRepParser parser;
    // This parser does not come from the per-thread access, so the test sets its variable lookup
    // itself before the parse.
    parser.setWflowVarParamLookup(&TRepCommonLkup::wkflwVarParamLkup);
    RefAssertScope asserts;
    EXPECT_EQ(parser.parseWflw(u"$$COUNT * 2", &task, nullptr), 0) << parser.getError().toUtf8();
    EXPECT_EQ(parser.getParserMode(), XMODE_WORKFLOW);
    EXPECT_EQ(asserts.count(), 0u);
}

}  // namespace
