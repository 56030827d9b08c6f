// The TASKINSTANCE element (what export writes, what import takes, finds and refuses, a round
// trip) and the rows of an instance comparison.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/xmlimport.h"

namespace {

using ximport::XmlDoc;

// The task host, with an old session type number 18 as well.
class TixHost : public tasktest::TaskHost {
  public:
    // The tree is built in this constructor's body, where the object is already a TixHost, so a
    // virtual call to fetchObjectTypes from here reaches the override below. The same call made
    // from the base constructor would get the base version, without number 18.
    TixHost() {
        EXPECT_EQ(initObjectTree(), 0);
        // Attribute trees are hung on the types after the tree is built, because getObjectType has
        // to find the type first. A row whose type isn't found is skipped.
        for (const tasktest::TypeRow& row : tasktest::typeRows())
            if (TRepObjectType* t = getObjectType(row.type))
                t->setFirstAttr(tasktest::attributeTree(row.type));
        if (TRepObjectType* t = getObjectType(18)) t->setFirstAttr(tasktest::attributeTree(18));
    }
    // Extends the base list instead of replacing it, so the ordinary task types stay available
    // beside the old one. The new object is handed over through the pointer vector and isn't
    // deleted here.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        tasktest::TaskHost::fetchObjectTypes(out);
        auto* old = new TRepObjectType;
        old->setObjectType(18);
        old->setObjectTypeId(18);
        // This is the name a document has to carry in TASKTYPE to select type 18.
        old->setObjectName(QvUString(u"OldSession"));
        out.append(old);
        return 0;
    }
};

void tixCatalogue() {
    tasktest::installCatalogue();
    // Each pattern starts with its own number: 32224 becomes "32224 %s %s", and with the arguments
    // x and inst it reads "32224 x inst". The tests can then check both which message was raised
    // and the order of its arguments.
    for (int n : {32224, 32253, 32274, 32179}) qvSetMsgText(n, QvUString::format(u"%d %%s %%s", n));
    // These texts serve as row labels in a comparison. Giving each its number, as in "L22730",
    // lets a test look a row up without depending on real wording.
    for (int n : {22730, 22731, 22732, 22752, 22753, 22718, 22754, 22755, 22756, 22757, 22717, 22742, 22743})
        qvSetMsgText(n, QvUString::format(u"L%d", n));
    qvSetMsgText(22726, QvUString(u"and"));
    qvSetMsgText(22727, QvUString(u"or"));
    // The leading space belongs to the text: it is appended straight to the type name, giving
    // "Command (reusable)".
    qvSetMsgText(22792, QvUString(u" (reusable)"));
    qvSetMsgText(12426, QvUString(u"Version"));
}

class TixImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // Runs one element through the import as the workflow's child and returns what constructUsing
    // gave: 1 for a built instance, 0 for a refused one. Messages collect in the driver, so a test
    // reads them from there afterwards.
    int read(const TXMLNode& node, TTaskInstance& instance, TWorkflow& workflow) {
        auto context = makeContext(node, &workflow);
        const int built = instance.constructUsing(context.get());
        // The context lives only until this function returns, so its error flag is merged into the
        // driver here. The merge uses "or" so that a failure already recorded isn't cleared by a
        // later success.
        failed |= context->getError();
        // Child elements are read only into an instance that was built. After a refusal the node's
        // ATTRIBUTE and VALUEPAIR children are left alone.
        if (built == 1) readChildren(node, &instance, false);
        return built;
    }
};

class TaskInstanceXml : public ::testing::Test {
  protected:
    void SetUp() override {
        tixCatalogue();
        workflow.changeReposit(&host);
    }
    // A task of the class kept by the workflow, named name.
    TRepTask* task(unsigned short classId, const char16_t* name, int reusable) {
        std::unique_ptr<TRepTask> made = tasktest::makeTask(classId, &host);
        made->setName(QvUString(name));
        made->m_reusable = reusable;
        EXPECT_EQ(made->assignIds(nullptr), 0);
        // Ownership passes from the unique_ptr to the workflow here, so the returned pointer is
        // borrowed and must not be deleted by a test.
        TRepTask* kept = made.release();
        workflow.add(kept);
        return kept;
    }
    // Builds an instance that is bound by pointer to its task, not by looking up a name. Host,
    // task and workflow are all in place before setAttributes runs. The caller owns the instance,
    // while the task stays with the workflow.
    template <class Instance>
    std::unique_ptr<Instance> instanceOf(TRepTask* runs, const char16_t* name) {
        auto instance = std::make_unique<Instance>();
        instance->changeReposit(&host);
        instance->setObjectId(4);
        instance->setTask(runs);
        instance->setObjectName(QvUString(name));
        instance->setWorkflow(&workflow);
        instance->setAttributes();
        return instance;
    }
    // Exports under the document's root and returns the root's first child. A second export into
    // the same document would therefore hand back the earlier element, which is why each export in
    // these tests has its own XmlDoc.
    TXMLNode exportTo(TTaskInstance& instance, XmlDoc& doc) {
        TXMLExportContext context(&host, nullptr, nullptr, nullptr);
        EXPECT_EQ(instance.exportXMLNode(&doc.root, context, nullptr), 0);
        return doc.first();
    }
    TXMLNode element(XmlDoc& doc,
                     std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes) {
        return XmlDoc::add(doc.root, u"TASKINSTANCE", attributes);
    }

    // The members below keep the address of this host, so it is declared first: members are
    // destroyed in reverse order and the host outlives them all.
    TixHost host;
    tasktest::TaskCache target{&host};
    TImportFolderCache cache{&host, &target};
    TWorkflow workflow{u"wf", 9};
};

// A start instance writes six attributes and stops there. A command instance writes the same six
// followed by three for its flag bits. The name lists are compared as vectors, so the order of the
// attributes is checked as well as their presence.
TEST_F(TaskInstanceXml, AStartWritesNoFlagsAndOtherKindsWriteTheirBits) {
    auto start = instanceOf<TStartWorkflowInstance>(task(CLASSID_TStartWorkflowTask, u"start", 0), u"start");
    XmlDoc startDoc(u"WORKFLOW");
    TXMLNode node = exportTo(*start, startDoc);
    EXPECT_EQ(QvUString(node.getName()).toUtf8(), "TASKINSTANCE");
    EXPECT_EQ(XmlDoc::attrNames(node), (std::vector<std::string>{"NAME", "DESCRIPTION", "TASKTYPE",
                                                                 "TASKNAME", "ISENABLED", "REUSABLE"}));
    EXPECT_EQ(XmlDoc::attr(node, u"TASKTYPE"), "Start");

    auto command = instanceOf<TCommandInstance>(task(CLASSID_TCommandTask, u"cmd", 1), u"c1");
    // One failure bit is set and the other left clear, so the two FAIL_PARENT attributes must come
    // out different and a mix-up between them would show.
    command->setFlags(TTaskInstance::kInputLinksAsOr | TTaskInstance::kFailParentIfDidNotRun);
    command->setEnabled(0);
    XmlDoc doc(u"WORKFLOW");
    node = exportTo(*command, doc);
    EXPECT_EQ(XmlDoc::attrNames(node),
              (std::vector<std::string>{"NAME", "DESCRIPTION", "TASKTYPE", "TASKNAME", "ISENABLED",
                                        "REUSABLE", "TREAT_INPUTLINK_AS_AND", "FAIL_PARENT_IF_INSTANCE_FAILS",
                                        "FAIL_PARENT_IF_INSTANCE_DID_NOT_RUN"}));
    EXPECT_EQ(XmlDoc::attr(node, u"TASKNAME"), "cmd");
    EXPECT_EQ(XmlDoc::attr(node, u"ISENABLED"), "NO");
    EXPECT_EQ(XmlDoc::attr(node, u"REUSABLE"), "YES");
    // The attribute is the inverse of the stored bit: kInputLinksAsOr set means the links are not
    // treated as "and", hence NO.
    EXPECT_EQ(XmlDoc::attr(node, u"TREAT_INPUTLINK_AS_AND"), "NO");
    EXPECT_EQ(XmlDoc::attr(node, u"FAIL_PARENT_IF_INSTANCE_FAILS"), "NO");
    EXPECT_EQ(XmlDoc::attr(node, u"FAIL_PARENT_IF_INSTANCE_DID_NOT_RUN"), "YES");
}

TEST_F(TaskInstanceXml, ImportFindsTheTaskOfTheRightReusabilityAndRefusesTheRest) {
    // The two command tasks differ in name only by case. A document naming "t" with REUSABLE NO
    // must bind to "T", so the name is matched without regard to case and reusability decides
    // between them.
    TRepTask* shared = task(CLASSID_TCommandTask, u"t", 1);
    TRepTask* own = task(CLASSID_TCommandTask, u"T", 0);
    task(CLASSID_TDecisionTask, u"d", 1);
    struct Case {
        const char* what;
        const char16_t* taskName;
        const char16_t* reusable;
        const char16_t* description;
        int built;
        TRepTask* bound;
        std::vector<std::string> errors;
    };
    // One character over the longest description that is kept whole. Both strings are named
    // variables because the cases hold bare pointers into them, which must stay valid until the
    // loop ends.
    const QvUString cut(2000, u'd');
    const QvUString whole(1999, u'd');
    const std::vector<Case> cases = {
        {"the reusable one", u"t", u"YES", u"", 1, shared, {}},
        {"the workflow's own", u"t", u"NO", u"", 1, own, {}},
        {"1999 characters", u"t", u"YES", whole.c_str(), 1, shared, {}},
        {"2000 characters, reported and kept",
         u"t",
         u"YES",
         cut.c_str(),
         1,
         shared,
         {"32262 inst 1999 TASKINSTANCE"}},
        {"no such task", u"x", u"YES", u"", 0, nullptr, {"32224 x inst"}},
        {"a task of another type", u"d", u"YES", u"", 0, nullptr, {"32253 inst d"}},
        {"no task name", u"", u"YES", u"", 0, nullptr, {"32193 TASKNAME TASKINSTANCE"}},
    };
    // Names and types the document may get wrong.
    struct Refusal {
        const char* what;
        QvUString name;
        const char16_t* type;
        const char* error;
    };
    // Each refusal breaks one attribute and names the existing reusable task "t", so the failure
    // can't come from the task lookup.
    const std::vector<Refusal> refusals = {
        {"no name", QvUString(), u"Command", "32193 NAME TASKINSTANCE"},
        {"an 80-character name", QvUString(80, u'n'), u"Command", "32210 "},
        {"an unknown task type", QvUString(u"inst"), u"Gadget", "32193 TASKTYPE TASKINSTANCE"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        XmlDoc doc(u"WORKFLOW");
        TXMLNode node = element(doc, {{u"NAME", r.name.c_str()},
                                      {u"TASKTYPE", r.type},
                                      {u"TASKNAME", u"t"},
                                      {u"REUSABLE", u"YES"},
                                      {u"UNKNOWN", u"ignored"}});
        TixImport import(&host, &cache, false);
        TCommandInstance instance;
        EXPECT_EQ(import.read(node, instance, workflow), 0);
        EXPECT_EQ(import.failed, 1);
        // Exactly one error also shows that the UNKNOWN attribute passes without a message. The
        // assertion stops the test before errors[0] is read from an empty list.
        ASSERT_EQ(import.errors.size(), 1u);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. For "32210 " it checks the message number and leaves the rest of the text
        // open.
        EXPECT_EQ(import.errors[0].rfind(r.error, 0), 0u) << import.errors[0];
        EXPECT_EQ(instance.getTask(), nullptr);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDoc doc(u"WORKFLOW");
        TXMLNode node = element(doc, {{u"NAME", u"inst"},
                                      {u"DESCRIPTION", c.description},
                                      {u"TASKTYPE", u"Command"},
                                      {u"TASKNAME", c.taskName},
                                      {u"REUSABLE", c.reusable},
                                      {u"TREAT_INPUTLINK_AS_AND", u"NO"},
                                      {u"FAIL_PARENT_IF_INSTANCE_FAILS", u"YES"}});
        TixImport import(&host, &cache, false);
        TCommandInstance instance;
        EXPECT_EQ(import.read(node, instance, workflow), c.built);
        // The 2000-character case raises an error message yet builds the instance, so the failed
        // flag has to be checked apart from the number of errors.
        EXPECT_EQ(import.failed, c.built ? 0 : 1) << "a cut description does not fail the import";
        ASSERT_EQ(import.errors.size(), c.errors.size());
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_EQ(import.errors[i].rfind(c.errors[i], 0), 0u) << import.errors[i];
        EXPECT_EQ(instance.getTask(), c.bound);
        if (c.built) {
            // TREAT_INPUTLINK_AS_AND of NO sets the "or" bit and FAIL_PARENT_IF_INSTANCE_FAILS of
            // YES sets its own. The did-not-run attribute is absent from the element, and its bit
            // must stay clear.
            EXPECT_EQ(instance.getFlags(),
                      TTaskInstance::kInputLinksAsOr | TTaskInstance::kFailParentIfFails);
            EXPECT_LE(instance.getDescription().length(), 1999u);
            EXPECT_NE(instance.getObjectId(), 0u);
        }
    }
}

// The element names type 18, and the instance is the plain base class, so its type comes from the
// document. The only task called "s" is a command, which makes the import fail after the type has
// been settled.
TEST_F(TaskInstanceXml, AnOldSessionTypeBecomesASessionInstance) {
    task(CLASSID_TCommandTask, u"s", 1);
    XmlDoc doc(u"WORKFLOW");
    TXMLNode node = element(doc, {{u"NAME", u"inst"},
                                  {u"TASKTYPE", u"OldSession"},
                                  {u"TASKNAME", u"s"},
                                  {u"REUSABLE", u"YES"},
                                  {u"SERVER_OVERRIDE", u"nowhere"}});
    TixImport import(&host, &cache, false);
    TTaskInstance instance;
    EXPECT_EQ(import.read(node, instance, workflow), 0);
    // The type is 68 although the import returned 0, so the change from 18 is made before the task
    // is refused.
    EXPECT_EQ(instance.getTaskType(), 68u);
    // The unknown server is only a warning; the command task named is then of the wrong type.
    ASSERT_EQ(import.warnings.size(), 1u);
    EXPECT_EQ(import.warnings[0].rfind("32274 nowhere s", 0), 0u) << import.warnings[0];
    ASSERT_EQ(import.errors.size(), 1u);
    EXPECT_EQ(import.errors[0].rfind("32253 inst s", 0), 0u) << import.errors[0];
}

TEST_F(TaskInstanceXml, AnInstanceSurvivesExportImportAndExport) {
    auto command = instanceOf<TCommandInstance>(task(CLASSID_TCommandTask, u"cmd", 1), u"c1");
    // The angle brackets and the ampersand have special meaning in XML, so the text comes back
    // intact only if export escapes them and import undoes it.
    command->setDescription(QvUString(u"runs <it> & more"));
    command->setFlags(TTaskInstance::kInputLinksAsOr | TTaskInstance::kFailParentIfFails);
    // An overridden value with its scope gives the export an ATTRIBUTE child to write.
    command->getAttributeRoot()->setAttrValue(2u, QvUString(u"over"));
    command->getAttributeRoot()->find(2)->setOverrideScope(2);
    auto* own = new TDescriptionValuePair(1, QvUString(u"a"), QvUString(u"ls -l"));
    // The modified mark decides whether a command line is exported: this pair is marked and
    // written, while the next one is not marked and is left out.
    own->setModified(1);
    command->addCommand(own);
    command->addCommand(new TDescriptionValuePair(2, QvUString(u"b"), QvUString(u"not written")));
    XmlDoc first(u"WORKFLOW");
    TXMLNode node = exportTo(*command, first);
    EXPECT_EQ(XmlDoc::childNames(node), (std::vector<std::string>{"ATTRIBUTE", "VALUEPAIR"}));

    TixImport import(&host, &cache, false);
    TCommandInstance back;
    ASSERT_EQ(import.read(node, back, workflow), 1);
    EXPECT_EQ(import.failed, 0);
    // One entry, not two, because the unmarked pair did not reach the document.
    ASSERT_EQ(back.getCommands().entries(), 1u);
    EXPECT_EQ(back.getCommands()[0]->getValue().toUtf8(), "ls -l");
    // The imported command lines are shown, never run.
    auto post = import.makeContext(node, &back);
    back.onPostCreate(0, post.get());
    EXPECT_NE(import.log.str().toUtf8().find("a: ls -l"), std::string::npos) << import.log.str().toUtf8();
    // Import gave the instance an id of its own. It is set to the 4 that instanceOf uses, so both
    // exports start from the same id.
    back.setObjectId(4);
    XmlDoc second(u"WORKFLOW");
    exportTo(back, second);
    // Comparing the whole text catches any lost or reordered attribute or child, including ones
    // not checked by name above.
    EXPECT_EQ(second.text(), first.text());
}

// Finds the first row with this label at the given level, without descending into children; nested
// rows need another call on the parent's child list. The result is borrowed and becomes invalid
// once the rows are destroyed.
const TDiffNODE* tixRow(const RWTPtrOrderedVector<TDiffNODE>& rows, const char* label) {
    for (const TDiffNODE* row : rows)
        if (row->getLabel().toUtf8() == label) return row;
    return nullptr;
}

TEST_F(TaskInstanceXml, ComparisonShowsTheReusableTaskOnItsSideOnly) {
    TRepTask* shared = task(CLASSID_TCommandTask, u"cmd", 1);
    // The 3 is the number that shows up in "cmd(Version 3)" when versions are asked for.
    shared->setVersionNumber(3, 1);
    auto mine = instanceOf<TCommandInstance>(shared, u"c1");
    auto theirs = instanceOf<TCommandInstance>(task(CLASSID_TCommandTask, u"own", 0), u"c2");
    theirs->setFlags(TTaskInstance::kInputLinksAsOr);
    for (int withVersion : {0, 1}) {
        SCOPED_TRACE(withVersion);
        RWTPtrOrderedVector<TDiffNODE> rows;
        EXPECT_EQ(0, mine->compareDiff(theirs.get(), rows, TDiffNODE::BOTH, withVersion));
        const TDiffNODE* name = tixRow(rows, "L22730");
        ASSERT_NE(name, nullptr);
        ASSERT_NE(name->getChildList(), nullptr);
        const TDiffNODE* taskName = (*name->getChildList())[0];
        EXPECT_EQ(taskName->getLabel().toUtf8(), "L22752");
        EXPECT_EQ(taskName->getFirstValues()[0].toUtf8(), withVersion ? "cmd(Version 3)" : "cmd");
        // The other side runs a task of the workflow's own, so it has no reusable task to name and
        // shows the "--" placeholder.
        EXPECT_EQ(taskName->getSecondValues()[0].toUtf8(), "--");
        const TDiffNODE* type = tixRow(rows, "L22732");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->getFirstValues()[0].toUtf8(), "Command (reusable)");
        EXPECT_EQ(type->getSecondValues()[0].toUtf8(), "Command");
        const TDiffNODE* runTime = tixRow(rows, "L22718");
        ASSERT_NE(runTime, nullptr);
        const TDiffNODE* links = tixRow(*runTime->getChildList(), "L22755");
        ASSERT_NE(links, nullptr);
        // The first instance has no flags set, which reads as "and"; the second was given
        // kInputLinksAsOr above.
        EXPECT_EQ(links->getFirstValues()[0].toUtf8(), "and");
        EXPECT_EQ(links->getSecondValues()[0].toUtf8(), "or");
        // The vector holds plain pointers and doesn't delete the rows itself, so they are
        // destroyed here, after the last use of the pointers taken from them.
        rows.clearAndDestroy();
    }
    // A start instance has no run-time row; another task type adds nothing.
    auto start = instanceOf<TStartWorkflowInstance>(task(CLASSID_TStartWorkflowTask, u"start", 0), u"s");
    RWTPtrOrderedVector<TDiffNODE> rows;
    // With no second instance the comparison is one-sided, yet it still produces the name row.
    EXPECT_EQ(0, start->compareDiff(nullptr, rows, TDiffNODE::FIRST, 0));
    EXPECT_NE(tixRow(rows, "L22730"), nullptr);
    EXPECT_EQ(tixRow(rows, "L22718"), nullptr);
    // Emptying the vector lets it be used again, so the isEmpty check below speaks only of the
    // comparison between the two task types.
    rows.clearAndDestroy();
    auto decision = instanceOf<TDecisionInstance>(task(CLASSID_TDecisionTask, u"d", 0), u"d");
    // Differing task types are not an error: the call still returns 0.
    EXPECT_EQ(start->compareDiff(decision.get(), rows, TDiffNODE::BOTH, 0), 0);
    EXPECT_TRUE(rows.isEmpty());
}

// Attribute 1 holds the sort of wait and decides which other attribute is shown: sort "1" shows
// attribute 2 under L22742, sort "0" shows attribute 4 under L22743. Equal sorts share one row
// with both values; different sorts have no common row, so each side gets its own with "--"
// opposite.
TEST_F(TaskInstanceXml, EventWaitsOfTwoSortsCompareAsTwoOneSidedRows) {
    struct Row {
        const char* label;
        int nodeType;
        const char* first;
        const char* second;
    };
    struct Case {
        const char* what;
        const char16_t* theirSort;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"same sort", u"1", {{"L22742", TDiffNODE::BOTH, "ev", "ev2"}}},
        {"other sort",
         u"0",
         {{"L22742", TDiffNODE::FIRST, "ev", "--"}, {"L22743", TDiffNODE::SECOND, "--", "pre"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second pass adds tasks named w1 and w2 to the same workflow again. That does no harm
        // here, since the instances are bound to these pointers and not to the names.
        TRepTask* myTask = task(CLASSID_TEventWaitTask, u"w1", 0);
        myTask->getAttributeRoot()->setAttrValue(1u, QvUString(u"1"));
        myTask->getAttributeRoot()->setAttrValue(2u, QvUString(u"ev"));
        TRepTask* theirTask = task(CLASSID_TEventWaitTask, u"w2", 0);
        theirTask->getAttributeRoot()->setAttrValue(1u, QvUString(c.theirSort));
        theirTask->getAttributeRoot()->setAttrValue(2u, QvUString(u"ev2"));
        // Set in both cases. With sort "1" the value must stay out of the comparison, which the
        // row count below confirms.
        theirTask->getAttributeRoot()->setAttrValue(4u, QvUString(u"pre"));
        auto mine = instanceOf<TEventWaitInstance>(myTask, u"w1");
        auto theirs = instanceOf<TEventWaitInstance>(theirTask, u"w2");
        RWTPtrOrderedVector<TDiffNODE> rows;
        EXPECT_EQ(mine->compareDiff(theirs.get(), rows, TDiffNODE::BOTH, 0), 0);
        const TDiffNODE* wait = tixRow(rows, "L22717");
        ASSERT_NE(wait, nullptr);
        ASSERT_NE(wait->getChildList(), nullptr);
        // Checked before the loop because the loop indexes the child list by the expected rows.
        ASSERT_EQ(wait->getChildList()->entries(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const TDiffNODE* row = (*wait->getChildList())[i];
            EXPECT_EQ(row->getLabel().toUtf8(), c.rows[i].label);
            EXPECT_EQ(static_cast<int>(row->getNodeType()), c.rows[i].nodeType);
            EXPECT_EQ(row->getFirstValues()[0].toUtf8(), c.rows[i].first);
            EXPECT_EQ(row->getSecondValues()[0].toUtf8(), c.rows[i].second);
        }
        rows.clearAndDestroy();
    }
}

}  // namespace
