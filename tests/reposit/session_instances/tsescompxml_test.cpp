// Session components in export documents: what SESSIONCOMPONENT and CONFIGREFERENCE carry and
// when a session's own task travels inside, what reading them accepts and refuses, and the
// comparison rows of two components.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/ttaskval.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/xmlimport.h"

namespace {

using ximport::XmlDoc;

// A session configuration's tree: the values its validation looks at, all "0".
TRepObjectAttr* configTree() {
    // first is the head that is returned and last the point where the next node is linked, so the
    // siblings keep the order of the id list.
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id : {5u, 6u, 102u, 103u, 202u, 209u, 210u, 211u, 221u, 222u, 223u, 224u, 225u}) {
        auto* node = new TRepObjectAttr;
        node->setObjectType(72);
        node->setAttrId(id);
        node->setAttrName(QvUString::format(u"Attribute %u", id));
        node->setValue(QvUString(u"0"));
        node->setFlags(TRepObjectAttr::FL_APPLICABLE);
        if (last == nullptr)
            first = node;
        else
            last->setNext(node);
        last = node;
    }
    return first;
}

// The task types with a tree of ids 1 to 5 each, and the session configuration.
class CompHost : public tasktest::TaskHost {
  public:
    CompHost() {
        // Has to come before the loop, which looks up the types this call sets up. Because it runs
        // in this class's own constructor, a virtual call made from it reaches the
        // fetchObjectTypes below, whose rows include type 72.
        EXPECT_EQ(initObjectTree(), 0);
        for (const tasktest::TypeRow& row : rows())
            if (TRepObjectType* type = getObjectType(row.type))
                type->setFirstAttr(row.type == 72 ? configTree() : tasktest::attributeTree(row.type));
    }
    // Uses the type number as the type id as well. The entries are allocated here and handed over
    // through out, and 0 reports success.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (const tasktest::TypeRow& row : rows()) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(row.type);
            entry->setObjectTypeId(row.type);
            entry->setObjectName(QvUString(row.name));
            out.append(entry);
        }
        return 0;
    }

  private:
    // The single source of rows for both the constructor and fetchObjectTypes, so the types that
    // are registered and those that receive a tree cannot drift apart.
    static std::vector<tasktest::TypeRow> rows() {
        std::vector<tasktest::TypeRow> all = tasktest::typeRows();
        all.push_back({72, u"Session config"});
        return all;
    }
};

// Reads an element the way the import pass does: constructUsing, then the children.
class ComponentImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // Returns what constructUsing answered, 1 for a component that was built. Children are read
    // only in that case, so a refused element does not add errors from its content.
    int read(const TXMLNode& element, TComponentInstance& component) {
        auto context = makeContext(element, &component);
        const int built = component.constructUsing(context.get());
        // Accumulates, so one failure stays recorded when the same driver reads further elements.
        // Errors of the component itself land here before its children are read.
        failed |= context->getError();
        if (built == 1) readChildren(element, &component, false);
        return built;
    }
};

class CompXml : public ::testing::Test {
  protected:
    void SetUp() override {
        tasktest::installCatalogue();
        // The doubled percent signs survive the formatting: message 32192 becomes "32192 %s %s".
        // An error then starts with its number followed by its two arguments, which is the form
        // the tests compare with.
        for (int n : {32192, 32193, 32197, 32218, 32222, 32242, 32244})
            qvSetMsgText(n, QvUString::format(u"%d %%s %%s", n));
        qvSetMsgText(22772, QvUString(u"Reusable"));
        qvSetMsgText(51262, QvUString(u"None"));
        session.changeReposit(&host);
    }
    // The caller owns the task. Its id is 8 each time, so tests that use two of these tasks tell
    // them apart by name and reusability.
    std::unique_ptr<TRepTask> task(unsigned short classId, const char16_t* name, int reusable) {
        auto made = tasktest::makeTask(classId, &host);
        made->setName(QvUString(name));
        made->m_taskId = 8;
        made->m_reusable = reusable;
        return made;
    }
    // A component of the type bound to the task (which stays the test's).
    std::unique_ptr<TComponentTaskInstance> component(uint32_t componentType, TRepTask* bound) {
        auto made = std::make_unique<TComponentTaskInstance>();
        made->changeReposit(&host);
        made->m_session = &session;
        made->m_componentType = componentType;
        // Derived rather than passed in, so the two types always agree: component type 2 gives 58,
        // type 5 gives 65.
        made->m_objectType = TComponentInstance::getObjectTypeFromComponentType(componentType);
        if (bound != nullptr) made->setTask(bound);
        return made;
    }

    // Declared first because the task cache and the folder cache take its address. Members are
    // destroyed in reverse order, so the host outlives them.
    CompHost host;
    tasktest::TaskCache target{&host};
    TImportFolderCache cache{&host, &target};
    TSessionTask session;
};

// ---- writing ----

TEST_F(CompXml, ASessionsOwnTaskTravelsInsideOnlyWhenTheScopeOrAChangeAsks) {
    // A non-reusable task is written inside at scope 2, at scope 4 when the override scope is 4,
    // and at scope 1 when the component was modified. Scope 1 or 4 alone is not enough. A reusable
    // task stays outside even at scope 2 with a modified component.
    struct Case {
        int reusable;
        unsigned scope;
        uint32_t overrideScope;
        int modified;
        bool taskInside;
    } cases[] = {
        {0, 2, 0, 0, true},  {0, 1, 0, 0, false}, {0, 4, 4, 0, true},
        {0, 4, 0, 0, false}, {0, 1, 0, 1, true},  {1, 2, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reusable * 1000 + c.scope * 100 + c.overrideScope * 10 + c.modified);
        auto pre = task(CLASSID_TCommandTask, u"cmd_pre", c.reusable);
        auto made = component(TComponentInstance::kPreSessionCommand, pre.get());
        made->m_overrideScope = c.overrideScope;
        made->setModified(c.modified);
        XmlDoc doc(u"SESSION");
        TXMLExportContext context(&host, nullptr, nullptr, nullptr);
        context.setObjectScope(c.scope);
        TXMLNode written;
        ASSERT_EQ(made->exportXMLNode(&doc.root, context, &written), 0);
        // The output argument must be the element just added under the root. It is optional: the
        // next test passes null for it.
        EXPECT_EQ(written, doc.first());
        EXPECT_EQ(XmlDoc::attrNames(written),
                  (std::vector<std::string>{"TYPE", "REFOBJECTNAME", "REUSABLE"}));
        EXPECT_EQ(XmlDoc::attr(written, u"TYPE"), "Pre-session command");
        EXPECT_EQ(XmlDoc::attr(written, u"REFOBJECTNAME"), "cmd_pre");
        EXPECT_EQ(XmlDoc::attr(written, u"REUSABLE"), c.reusable ? "YES" : "NO");
        const std::vector<std::string> children = XmlDoc::childNames(written);
        // Looks at the first child only. A task that travels along has to come first; what follows
        // it is not checked here.
        EXPECT_EQ(!children.empty() && children[0] == "TASK", c.taskInside);
    }
}

TEST_F(CompXml, AComponentWithoutALiveTaskOrConfigurationWritesNothing) {
    auto gone = component(TComponentInstance::kSuccessEmail, nullptr);
    auto mail = task(CLASSID_TEmailTask, u"mail", 1);
    auto deleted = component(TComponentInstance::kFailureEmail, mail.get());
    // Marked deleted after it was bound, so the component still points at a task, and the export
    // has to look at the task's state and not just at the pointer.
    mail->setDeleted(1);
    TSessionConfig config;
    config.setName(u"default_cfg");
    TConfigInstance withConfig;
    withConfig.changeReposit(&host);
    withConfig.m_componentType = TComponentInstance::kSessionConfig;
    withConfig.setConfig(&config);
    TConfigInstance without;
    without.m_componentType = TComponentInstance::kSessionConfig;

    XmlDoc doc(u"SESSION");
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    context.setObjectScope(1);
    // Having nothing to write is not an error: the call returns 0 as for a written component, and
    // only the empty root shows that it was skipped.
    EXPECT_EQ(gone->exportXMLNode(&doc.root, context, nullptr), 0);
    EXPECT_EQ(deleted->exportXMLNode(&doc.root, context, nullptr), 0);
    EXPECT_EQ(without.exportXMLNode(&doc.root, context, nullptr), 0);
    EXPECT_TRUE(XmlDoc::childNames(doc.root).empty());
    EXPECT_EQ(withConfig.exportXMLNode(&doc.root, context, nullptr), 0);
    ASSERT_EQ(XmlDoc::childNames(doc.root), (std::vector<std::string>{"CONFIGREFERENCE"}));
    EXPECT_EQ(XmlDoc::attr(doc.first(), u"TYPE"), "Session config");
    EXPECT_EQ(XmlDoc::attr(doc.first(), u"REFOBJECTNAME"), "default_cfg");
    config.setDeleted(1);
    EXPECT_EQ(withConfig.exportXMLNode(&doc.root, context, nullptr), 0);
    // Still one element, the one written before the configuration was marked deleted; the second
    // call must not add another.
    EXPECT_EQ(XmlDoc::childNames(doc.root).size(), 1u);
}

// ---- reading ----

TEST_F(CompXml, ReadingRefusesTheWrongTypeOrAMissingName) {
    // The element has to suit the component type named in TYPE. On a mismatch, message 32192
    // carries the type text and then the recognised type name. "Nightly" is not a known type, so
    // its second argument is empty and the expected text ends in a space. An empty reference name
    // gives 32193.
    struct Case {
        const char16_t* element;
        const char16_t* type;
        const char16_t* name;
        int built;
        const char* error;
    } cases[] = {
        {u"CONFIGREFERENCE", u"Pre-session command", u"cfg", 0,
         "32192 Pre-session command Pre-session command"},
        {u"SESSIONCOMPONENT", u"Session config", u"cfg", 0, "32192 Session config Session config"},
        {u"SESSIONCOMPONENT", u"Nightly", u"cmd", 0, "32192 Nightly "},
        {u"SESSIONCOMPONENT", u"Success Email", u"", 0, "32193 REFOBJECTNAME Success Email"},
        {u"CONFIGREFERENCE", u"Session config", u"", 0, "32193 REFOBJECTNAME Session config"},
        {u"SESSIONCOMPONENT", u"success email", u"mail", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        XmlDoc doc(u"SESSION");
        TXMLNode element = XmlDoc::add(doc.root, c.element,
                                       {{u"TYPE", c.type}, {u"REFOBJECTNAME", c.name}, {u"REUSABLE", u"NO"}});
        ComponentImport import(&host, &cache, false);
        std::unique_ptr<TComponentInstance> made;
        // The element decides the class, so a wrong TYPE is met by a component of the other kind,
        // which has to refuse it.
        if (QvUString(c.element) == QvUString(u"CONFIGREFERENCE"))
            made = std::make_unique<TConfigInstance>();
        else
            made = std::make_unique<TComponentTaskInstance>();
        made->m_session = &session;
        EXPECT_EQ(import.read(element, *made), c.built);
        // Refusing an element and recording a failure go together: built 0 requires failed 1, and
        // built 1 requires failed 0.
        EXPECT_EQ(import.failed, 1 - c.built);
        if (*c.error != 0) {
            ASSERT_EQ(import.errors.size(), 1u);
            // rfind with position 0 finds a match only at the start, so this is a prefix test;
            // text after the expected part does not matter.
            EXPECT_EQ(import.errors[0].rfind(c.error, 0), 0u) << import.errors[0];
        } else {
            EXPECT_TRUE(import.errors.empty());
            // The accepted row spells its type in lower case and must still end up as a mail
            // component, object type 65. A component that was just read also counts as modified.
            EXPECT_EQ(made->m_objectType, 65u);
            EXPECT_NE(made->isModified(), 0);
        }
    }
}

// The document gives no order for the pairs; they are numbered as they are read, so three of them
// get 1, 2 and 3. A pair in a mail component, an element unknown here, and a task whose type does
// not suit the component are each refused with a message of their own.
TEST_F(CompXml, ACommandNumbersItsPairsAndOtherChildrenAreRefused) {
    struct Case {
        const char16_t* type;
        std::vector<std::pair<const char16_t*, const char16_t*>> child;  // element, TYPE
        const char* error;
        std::vector<int> orders;
    } cases[] = {
        {u"Pre-session command",
         {{u"VALUEPAIR", u""}, {u"VALUEPAIR", u""}, {u"VALUEPAIR", u""}},
         "",
         {1, 2, 3}},
        {u"Success Email", {{u"VALUEPAIR", u""}}, "32197 Email VALUEPAIR", {}},
        {u"Pre-session command", {{u"KEYRANGE", u""}}, "32244 KEYRANGE Pre-session command", {}},
        {u"Pre-session command", {{u"TASK", u"Email"}}, "32218 Email TASK", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        XmlDoc doc(u"SESSION");
        TXMLNode element = XmlDoc::add(doc.root, u"SESSIONCOMPONENT",
                                       {{u"TYPE", c.type}, {u"REFOBJECTNAME", u"t"}, {u"REUSABLE", u"NO"}});
        int n = 0;
        for (const auto& [name, type] : c.child) {
            const QvUString pairName = QvUString::format(u"p%d", ++n);
            XmlDoc::add(element, name, {{u"NAME", pairName.c_str()}, {u"VALUE", u"echo"}, {u"TYPE", type}});
        }
        ComponentImport import(&host, &cache, false);
        TComponentTaskInstance made;
        made.m_session = &session;
        // The component itself is built in each row, including those with an unacceptable child.
        // Such a child shows only in the recorded error and the failed flag, so a caller checking
        // the build result alone would miss it.
        ASSERT_EQ(import.read(element, made), 1);
        if (*c.error != 0) {
            ASSERT_EQ(import.errors.size(), 1u);
            EXPECT_EQ(import.errors[0].rfind(c.error, 0), 0u) << import.errors[0];
            EXPECT_EQ(import.failed, 1);
        } else {
            EXPECT_EQ(import.failed, 0);
        }
        std::vector<int> orders;
        for (const TDescriptionValuePair* pair : *made.getValueDescs()) orders.push_back(pair->getOrder());
        // For the refused rows this expects an empty list: an unacceptable child must not leave a
        // pair behind.
        EXPECT_EQ(orders, c.orders);
    }
}

TEST_F(CompXml, AReusableTaskIsFoundByNameAndASessionsOwnTaskArrivesAsAChild) {
    RefAssertScope asserts;
    // Released from its unique_ptr because the cache takes the task over below; keeping both
    // owners would delete it twice.
    TRepTask* shared = tasktest::makeTask(CLASSID_TEmailTask, &host).release();
    shared->setName(u"mail_shared");
    shared->m_taskId = 31;
    shared->m_reusable = 1;
    ASSERT_EQ(cache.addTask(shared), 0);  // the cache holds it from here
    XmlDoc doc(u"SESSION");
    TXMLNode reusable =
        XmlDoc::add(doc.root, u"SESSIONCOMPONENT",
                    {{u"TYPE", u"Failure Email"}, {u"REFOBJECTNAME", u"mail_shared"}, {u"REUSABLE", u"YES"}});
    TXMLNode own = XmlDoc::add(
        doc.root, u"SESSIONCOMPONENT",
        {{u"TYPE", u"Pre-session command"}, {u"REFOBJECTNAME", u"cmd_pre"}, {u"REUSABLE", u"NO"}});
    // Claims to be reusable on purpose, against the NO of its component. The task must still
    // arrive as non-reusable, which is checked further down.
    XmlDoc::add(own, u"TASK", {{u"NAME", u"cmd_pre"}, {u"TYPE", u"Command"}, {u"REUSABLE", u"YES"}});

    ComponentImport import(&host, &cache, false);
    TComponentTaskInstance mail;
    mail.m_session = &session;
    ASSERT_EQ(import.read(reusable, mail), 1);
    // Resolving the name "mail_shared" through the cache fills in id 31 but binds no task object,
    // so code that runs after the import cannot rely on getTask for a reusable task.
    EXPECT_EQ(mail.m_refObjectId, 31u);
    EXPECT_EQ(mail.getTask(), nullptr);

    TComponentTaskInstance command;
    command.m_session = &session;
    ASSERT_EQ(import.read(own, command), 1);
    EXPECT_EQ(import.failed, 0) << (import.errors.empty() ? "" : import.errors[0]);
    TRepTask* task = command.getTask();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->getName().toUtf8(), "cmd_pre");
    EXPECT_EQ(task->isReusable(), 0);
    EXPECT_EQ(command.m_refObjectId, task->getObjectId());
    // One entry, although two components were read: the session lists the task that came as a
    // child, while the shared one found by name is not added.
    ASSERT_EQ(session.getComponentTasks().entries(), 1u);
    EXPECT_EQ(session.getComponentTasks()[0], task);
    // Both the folder cache and the session list the task; only the cache frees it, so the
    // fixture's end is sanitizer-clean.
    EXPECT_EQ(asserts.count(), 0u);
}

// A component runs one task: a second TASK in its element is refused, naming the element and the
// component, and neither the cache nor the session takes it.
TEST_F(CompXml, ASecondTaskOfAComponentIsRefused) {
    // Takes three arguments, which is why it is set here and not with the two-argument messages in
    // SetUp.
    qvSetMsgText(32246, u"32246 %s %s %s");
    RefAssertScope asserts;
    XmlDoc doc(u"SESSION");
    TXMLNode own = XmlDoc::add(
        doc.root, u"SESSIONCOMPONENT",
        {{u"TYPE", u"Pre-session command"}, {u"REFOBJECTNAME", u"cmd_pre"}, {u"REUSABLE", u"NO"}});
    XmlDoc::add(own, u"TASK", {{u"NAME", u"cmd_pre"}, {u"TYPE", u"Command"}, {u"REUSABLE", u"NO"}});
    XmlDoc::add(own, u"TASK", {{u"NAME", u"cmd_again"}, {u"TYPE", u"Command"}, {u"REUSABLE", u"NO"}});

    ComponentImport import(&host, &cache, false);
    TComponentTaskInstance command;
    command.m_session = &session;
    import.read(own, command);
    // The last argument is the name of the task the component already has, not that of the refused
    // "cmd_again". Comparing the whole list also rules out any further error.
    EXPECT_EQ(import.errors, std::vector<std::string>{"32246 TASK Pre-session command cmd_pre"});
    ASSERT_NE(command.getTask(), nullptr);
    EXPECT_EQ(command.getTask()->getName().toUtf8(), "cmd_pre");
    std::vector<std::string> listed;
    for (TRepTask* task : session.getComponentTasks()) listed.push_back(task->getName().toUtf8());
    // The refused task must not be left in the session's list, where it would belong to no
    // component.
    EXPECT_EQ(listed, std::vector<std::string>{"cmd_pre"});
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// ---- comparison ----

TEST_F(CompXml, ATaskRowNamesBothTasksAndMarksAReusableOne) {
    auto shared = task(CLASSID_TCommandTask, u"cmd_shared", 1);
    auto own = task(CLASSID_TCommandTask, u"cmd_own", 0);
    auto mine = component(TComponentInstance::kPostSuccessCommand, shared.get());
    auto theirs = component(TComponentInstance::kPostSuccessCommand, own.get());
    auto empty = component(TComponentInstance::kPostSuccessCommand, nullptr);
    // Kind 3 compares two sides, kind 2 has the first side only and kind 1 the second only. With
    // kind 1 the component the call is made on supplies the second text, and "None" stands on the
    // first side. An unbound component reads as "None" as well.
    struct Case {
        TComponentTaskInstance* first;
        TComponentTaskInstance* second;
        unsigned char kind;
        const char* firstText;
        const char* secondText;
    } cases[] = {
        {mine.get(), theirs.get(), 3, "cmd_shared(Reusable)", "cmd_own"},
        {mine.get(), empty.get(), 3, "cmd_shared(Reusable)", "None"},
        {mine.get(), nullptr, 2, "cmd_shared(Reusable)", "None"},
        {mine.get(), nullptr, 1, "None", "cmd_shared(Reusable)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstText + std::string("/") + c.secondText);
        RWTPtrOrderedVector<TDiffNODE> results;
        EXPECT_EQ(c.first->compareDiff(c.second, results, c.kind, 0), 0);
        ASSERT_EQ(results.entries(), 1u);
        const TDiffNODE* row = results[0];
        EXPECT_EQ(row->getLabel().toUtf8(), "Post-session success command");
        EXPECT_EQ(row->getObjType(), 58u);
        ASSERT_EQ(row->getFirstValues().entries(), 1u);
        EXPECT_EQ(row->getFirstValues()[0].toUtf8(), c.firstText);
        EXPECT_EQ(row->getSecondValues()[0].toUtf8(), c.secondText);
        // The vector holds plain pointers and does not delete the rows when it goes out of scope,
        // so they are destroyed explicitly.
        results.clearAndDestroy();
    }
}

TEST_F(CompXml, ConfigurationsCompareAsThreeRowsThenTheirAttributes) {
    RefAssertScope asserts;
    qvSetMsgText(22736, QvUString(u"Config"));
    qvSetMsgText(22731, QvUString(u"Description"));
    qvSetMsgText(22737, QvUString(u"Default"));
    TSessionConfig a, b;
    for (TSessionConfig* config : {&a, &b}) {
        config->changeReposit(&host);
        config->setAttributes();
    }
    a.setName(u"cfg_a");
    a.setDescription(u"nightly");
    // Set on one configuration only, which makes the two differ in this row as well as in name and
    // description.
    a.setDefault(1);
    b.setName(u"cfg_b");
    b.setDescription(u"weekly");
    TConfigInstance first, second;
    for (TConfigInstance* c : {&first, &second}) {
        c->changeReposit(&host);
        c->m_componentType = TComponentInstance::kSessionConfig;
    }
    first.setConfig(&a);
    second.setConfig(&b);
    RWTPtrOrderedVector<TDiffNODE> results;
    EXPECT_EQ(first.compareDiff(&second, results, 3, 0), 0);
    // A lower bound, because rows for the attributes may follow the three fixed ones. It has to
    // stop the test, since the rows are then accessed by index.
    ASSERT_GE(results.entries(), 3u);
    EXPECT_EQ(results[0]->getLabel().toUtf8(), "Config");
    EXPECT_EQ(results[0]->getObjType(), 72u);
    EXPECT_EQ(results[1]->getLabel().toUtf8(), "Description");
    EXPECT_EQ(results[1]->getFirstValues()[0].toUtf8(), "nightly");
    EXPECT_EQ(results[1]->getSecondValues()[0].toUtf8(), "weekly");
    EXPECT_EQ(results[2]->getLabel().toUtf8(), "Default");
    // The same vector is filled again below. Without emptying it, the check on rows 0 to 2 would
    // look at the rows of this first comparison.
    results.clearAndDestroy();

    // One side only: the rows carry the presence.
    EXPECT_EQ(first.compareDiff(nullptr, results, 2, 0), 0);
    ASSERT_GE(results.entries(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(results[i]->getNodeType(), TDiffNODE::FIRST) << i;
    results.clearAndDestroy();
    EXPECT_EQ(asserts.count(), 0u);
    // Prints file and line of each recorded assertion, so that a wrong count above can be traced
    // to its origin.
    for (const RefAssertReport& r : asserts.reports()) ADD_FAILURE() << r.file << ":" << r.line;
}

}  // namespace
