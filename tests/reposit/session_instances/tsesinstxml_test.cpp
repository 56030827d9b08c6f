// A session instance in an export document: what its element holds, how an imported
// SESSIONEXTENSION finds the extension it overrides or is refused, which imported overrides go
// back to following the session, and a round trip.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/session_instances/sesinstkit.h"
#include "tests/support/xmlimport.h"

namespace {

using sesinstkit::kQualifierType;
using sesinstkit::kReader;
using sesinstkit::kReaderSubType;
using sesinstkit::kSourceType;
using ximport::XmlDoc;

// Runs an import by hand, a step at a time, so that a test can stop after constructUsing or go
// through the whole pass with read.
class SixImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // The instance's element as the import pass reads it: what constructUsing answered.
    int read(const TXMLNode& node, TSessionInstance& instance, TWorkflow& workflow) {
        // The parent differs between the two steps: constructUsing is given the workflow that
        // holds the instance, while onPostCreate is given the instance itself.
        auto context = makeContext(node, &workflow);
        const int built = instance.constructUsing(context.get());
        failed |= context->getError();
        // The children are read only into an instance that was constructed; any other answer goes
        // back to the caller with the first context's error already recorded.
        if (built != 1) return built;
        readChildren(node, &instance, false);
        auto post = makeContext(node, &instance);
        // This has to follow the children, because it compares the imported overrides with the
        // session's values and those overrides arrive with the child elements.
        instance.onPostCreate(0, post.get());
        failed |= post->getError();
        return built;
    }
};

class SessionInstanceXml : public ::testing::Test {
  protected:
    // The expected messages below are a number followed by its arguments, so the catalogue must be
    // in place before any message is formatted.
    void SetUp() override { sesinstkit::installCatalogue(); }
    TXMLNode exportTo(TSessionInstance& instance, XmlDoc& doc) {
        TXMLExportContext context(&f.host, nullptr, nullptr, nullptr);
        // EXPECT is used because ASSERT can only be used in functions that return void, and this
        // one returns a node.
        EXPECT_EQ(instance.exportXMLNode(&doc.root, context, nullptr), 0);
        return doc.first();
    }
    // The framework builds a new object for every test, so what one test changes in the session or
    // the instance does not reach the next.
    sesinstkit::Fixture f;
};

TEST_F(SessionInstanceXml, ExportWritesTheServerAndOnlyWhatTheInstanceOverrides) {
    // A server id of 0 leaves out SERVER_OVERRIDE, while 8 is written under its name, Node_1. The
    // configuration is written for its override scope alone, even when nothing in it changed; an
    // extension is written once something in it is marked modified.
    struct Case {
        const char* what;
        uint32_t serverId;
        uint32_t configScope;
        int extensionChanged;
        const char* server;
        std::vector<std::string> children;
    } cases[] = {
        {"everything inherited", 0, 0, 0, "<absent>", {}},
        {"a server", 8, 0, 0, "Node_1", {}},
        {"a component at scope 4, unchanged", 0, 4, 0, "<absent>", {"CONFIGREFERENCE"}},
        {"a changed extension", 0, 0, 1, "<absent>", {"SESSIONEXTENSION"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto instance = f.makeInstance(u"inst");
        instance->setServerId(c.serverId);
        instance->getSessionConfigComponent()->m_overrideScope = c.configScope;
        // Only the mark is set and the value stays as it was, so the mark by itself is enough to
        // have the extension exported.
        if (c.extensionChanged) f.extensionOf(*instance, 40)->getAttributeRoot(0)->setModified(1);
        XmlDoc doc(u"WORKFLOW");
        TXMLNode node = exportTo(*instance, doc);
        EXPECT_EQ(QvUString(node.getName()).toUtf8(), "TASKINSTANCE");
        EXPECT_EQ(XmlDoc::attr(node, u"SERVER_OVERRIDE"), c.server);
        EXPECT_EQ(XmlDoc::childNames(node), c.children);
    }
}

TEST_F(SessionInstanceXml, ImportStartsFromEmptyExtensionsNamedAfterTheSessionsPartitions) {
    XmlDoc doc(u"WORKFLOW");
    TXMLNode node = exportTo(*f.instance, doc);
    SixImport import(&f.host, &f.cache, false);
    TSessionInstance back;
    back.changeReposit(&f.host);
    auto context = import.makeContext(node, &f.workflow);
    // Only constructUsing runs and no child elements are read, so the checks below see what the
    // instance takes from its session before any override is applied.
    ASSERT_EQ(back.constructUsing(context.get()), 1);
    EXPECT_EQ(context->getError(), 0);
    // A source runs in its source qualifier's partitions and takes their names.
    const std::pair<uint32_t, const char*> expected[] = {{40, "P5"}, {30, "P2"}, {31, "P2"}};
    // There is one extension each for the target 40, the qualifier 30 and the source 31.
    ASSERT_EQ(back.getExtensions().entries(), 3u);
    for (const auto& [widget, partition] : expected) {
        SCOPED_TRACE(widget);
        TRepSessionExtension* extension = f.extensionOf(back, widget);
        ASSERT_NE(extension, nullptr);
        EXPECT_EQ(extension->getSessionInstance(), &back);
        // The new extensions must count as unmodified; otherwise the next export would write each
        // of them as an override.
        EXPECT_EQ(extension->isExtensionModified(), 0);
        ASSERT_EQ(extension->getPartitions()->entries(), 1u);
        EXPECT_EQ((*extension->getPartitions())[0]->getName().toUtf8(), partition);
    }
}

TEST_F(SessionInstanceXml, AnExtensionElementFindsItsExtensionOrIsRefused) {
    // An instance the session no longer has is only a warning: the element yields no extension and
    // the context stays free of errors. The other refusals set the error. Each message names the
    // element or the instance it is about, so one table covers them.
    struct Case {
        const char* what;
        std::vector<std::pair<const char16_t*, const char16_t*>> attributes;
        uint32_t chosenWidget;  // 0: none
        const char* error;
        const char* warning;
    } cases[] = {
        {"a target",
         {{u"NAME", u"w"},
          {u"SINSTANCENAME", u"TGT"},
          {u"TRANSFORMATIONTYPE", u"Target Definition"},
          {u"TYPE", u"WRITER"},
          {u"SUBTYPE", u"relational writer"}},
         40,
         "",
         ""},
        {"a source under its qualifier, named in another case",
         {{u"SINSTANCENAME", u"SRC"},
          {u"TRANSFORMATIONTYPE", u"Source Definition"},
          {u"TYPE", u"READER"},
          {u"SUBTYPE", u"Relational Reader"},
          {u"DSQINSTNAME", u"sq_a"},
          {u"DSQINSTTYPE", u"Source Qualifier"}},
         31,
         "",
         ""},
        {"an instance the session lost",
         {{u"SINSTANCENAME", u"GONE"},
          {u"TRANSFORMATIONTYPE", u"Target Definition"},
          {u"TYPE", u"WRITER"},
          {u"SUBTYPE", u"Relational Writer"}},
         0,
         "",
         "32190 GONE Target Definition SESSIONEXTENSION"},
        {"a source without its qualifier's name",
         {{u"SINSTANCENAME", u"SRC"},
          {u"TRANSFORMATIONTYPE", u"Source Definition"},
          {u"TYPE", u"READER"},
          {u"SUBTYPE", u"Relational Reader"},
          {u"DSQINSTTYPE", u"Source Qualifier"}},
         0,
         "32193 DSQINSTNAME SESSIONEXTENSION",
         ""},
        {"a source under a qualifier the session lacks",
         {{u"SINSTANCENAME", u"SRC"},
          {u"TRANSFORMATIONTYPE", u"Source Definition"},
          {u"TYPE", u"READER"},
          {u"SUBTYPE", u"Relational Reader"},
          {u"DSQINSTNAME", u"SQ_X"},
          {u"DSQINSTTYPE", u"Source Qualifier"}},
         0,
         "32202 SQ_X SRC",
         ""},
        {"a qualifier type that is none",
         {{u"SINSTANCENAME", u"SRC"},
          {u"TRANSFORMATIONTYPE", u"Source Definition"},
          {u"TYPE", u"READER"},
          {u"SUBTYPE", u"Relational Reader"},
          {u"DSQINSTNAME", u"SQ_A"},
          {u"DSQINSTTYPE", u"Target Definition"}},
         0,
         "32215 Target Definition SESSIONEXTENSION",
         ""},
        {"a kind that has no extensions",
         {{u"SINSTANCENAME", u"TGT"},
          {u"TRANSFORMATIONTYPE", u"Session"},
          {u"TYPE", u"WRITER"},
          {u"SUBTYPE", u"Relational Writer"}},
         0,
         "32189 Session SESSIONEXTENSION",
         ""},
        {"no type",
         {{u"SINSTANCENAME", u"TGT"}, {u"SUBTYPE", u"Relational Writer"}},
         0,
         "32193 TYPE SESSIONEXTENSION",
         ""},
        {"an unknown type",
         {{u"SINSTANCENAME", u"TGT"}, {u"TYPE", u"SCRIBE"}, {u"SUBTYPE", u"Relational Writer"}},
         0,
         "32181 SCRIBE SESSIONEXTENSION",
         ""},
        {"an unknown subtype",
         {{u"SINSTANCENAME", u"TGT"},
          {u"TRANSFORMATIONTYPE", u"Target Definition"},
          {u"TYPE", u"WRITER"},
          {u"SUBTYPE", u"Pipe Writer"}},
         0,
         "32195 Pipe Writer WRITER SESSIONEXTENSION",
         ""},
        {"a subtype the instance does not use",
         {{u"SINSTANCENAME", u"TGT"},
          {u"TRANSFORMATIONTYPE", u"Target Definition"},
          {u"TYPE", u"READER"},
          {u"SUBTYPE", u"Relational Reader"}},
         0,
         "32208 READER Relational Reader TGT",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDoc doc(u"TASKINSTANCE");
        TXMLNode node = XmlDoc::add(doc.root, u"SESSIONEXTENSION", {});
        for (const auto& [name, value] : c.attributes) node.setAttribute(QvUString(name), QvUString(value));
        SixImport import(&f.host, &f.cache, false);
        // The parent is the instance, as it is when the import pass meets a SESSIONEXTENSION below
        // a TASKINSTANCE.
        auto context = import.makeContext(node, f.instance.get());
        // The one instance serves all the cases, so whatever a successful element writes to its
        // extension is still there for the checks after the loop.
        TRepositObject* chosen = f.instance->handleElement(context.get());
        if (c.chosenWidget != 0) {
            ASSERT_NE(chosen, nullptr);
            // The result must be the extension the instance already has, not a new one: the
            // element overrides in place.
            EXPECT_EQ(chosen, f.extensionOf(*f.instance, c.chosenWidget));
        } else {
            EXPECT_EQ(chosen, nullptr);
        }
        // Ties the context's error to the expected text in both directions, so the case that only
        // warns must leave it at 0.
        EXPECT_EQ(context->getError() != 0, *c.error != '\0');
        EXPECT_EQ(import.errors.empty() ? "" : import.errors[0], std::string(c.error));
        EXPECT_EQ(import.warnings.empty() ? "" : import.warnings[0], std::string(c.warning));
    }
    auto* target = f.extensionOf(*f.instance, 40);
    // Of all the elements only the first carries a NAME, so this is the name it gave to the
    // extension.
    EXPECT_EQ(target->getName().toUtf8(), "w");
    auto* source = f.extensionOf(*f.instance, 31);
    // The qualifier is matched whatever its case, yet the name is kept as the element spelled it.
    // The later cases with SQ_X and SQ_A name the same source and are refused, and they leave this
    // value alone.
    EXPECT_EQ(source->getDsqInstanceName().toUtf8(), "sq_a");
    EXPECT_EQ(source->getDsqWidgetType(), kQualifierType);
    EXPECT_EQ(source->getWidgetType(), kSourceType);
}

TEST_F(SessionInstanceXml, TwoSourcesOfOneInstanceAreToldApartByTheirQualifiersName) {
    f.addInstance(32, u"SQ_B", kQualifierType, 3, u"P3", 8);
    // Extension 8 is registered for the new qualifier and again for source 31, which already has
    // extension 7 under SQ_A. The source's widget id no longer picks out one extension.
    f.addExtension(kReader, kReaderSubType, 32, 8, kQualifierType);
    f.addExtension(kReader, kReaderSubType, 31, 8, kSourceType);
    // The instance made with the fixture was filled before the second qualifier and its extensions
    // existed, so it is built anew.
    f.instance = f.makeInstance(u"inst");
    for (const auto& [qualifier, extnId] : {std::pair{u"SQ_A", 7u}, std::pair{u"sq_b", 8u}}) {
        XmlDoc doc(u"TASKINSTANCE");
        TXMLNode node = XmlDoc::add(doc.root, u"SESSIONEXTENSION",
                                    {{u"SINSTANCENAME", u"SRC"},
                                     {u"TRANSFORMATIONTYPE", u"Source Definition"},
                                     {u"TYPE", u"READER"},
                                     {u"SUBTYPE", u"Relational Reader"},
                                     {u"DSQINSTNAME", qualifier},
                                     {u"DSQINSTTYPE", u"Source Qualifier"}});
        SixImport import(&f.host, &f.cache, false);
        auto context = import.makeContext(node, f.instance.get());
        auto* chosen = dynamic_cast<TRepSessionExtension*>(f.instance->handleElement(context.get()));
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->getSessWidgInstId(), 31u);
        // Both elements lead to widget 31 and differ only in DSQINSTNAME: SQ_A gives extension 7
        // and sq_b, in another case, gives 8.
        EXPECT_EQ(chosen->getExtnId(), extnId);
    }
}

TEST_F(SessionInstanceXml, AnyOtherChildIsRefused) {
    XmlDoc doc(u"TASKINSTANCE");
    TXMLNode node = XmlDoc::add(doc.root, u"SESSTRANSFORMATIONINST", {});
    SixImport import(&f.host, &f.cache, false);
    auto context = import.makeContext(node, f.instance.get());
    EXPECT_EQ(f.instance->handleElement(context.get()), nullptr);
    EXPECT_NE(context->getError(), 0);
    ASSERT_EQ(import.errors.size(), 1u);
    // Calling rfind with position 0 looks only at the start, so this checks the number and the
    // element's name and leaves the rest of the message open.
    EXPECT_EQ(import.errors[0].rfind("32244 SESSTRANSFORMATIONINST", 0), 0u) << import.errors[0];
}

TEST_F(SessionInstanceXml, ImportedReferencesEqualToTheSessionsFollowItAgain) {
    // Connections are compared by name without regard to case, so Conn_A and CONN_A count as
    // equal. A differing variable is kept on the extension itself, but in a partition it gives way
    // to the session's.
    struct Case {
        const char* what;
        bool partition;
        const char16_t* theirs;  // the session's connection name, or variable when mine is null
        const char16_t* mine;    // the imported connection name, or null for variables
        bool follows;
    } cases[] = {
        {"connections differing in case", false, u"Conn_A", u"CONN_A", true},
        {"another connection", false, u"Conn_A", u"Conn_B", false},
        {"another variable", false, u"$DBConnection_a", nullptr, false},
        {"another variable in a partition", true, u"$DBConnection_a", nullptr, true},
    };
    // These live outside the loop because references point at them during each case; only their
    // names are changed from one case to the next.
    TRepConnection sessions, imported;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto instance = f.makeInstance(u"inst");
        // Looks up the first reference afresh on every call, either of the extension or of its
        // first partition, and gives null when there is none.
        auto reference = [&](TRepSessionExtension* e) -> TRepCnxRef* {
            RWTPtrOrderedVector<TRepCnxRef>* refs =
                c.partition ? (*e->getPartitions())[0]->getCnxRefs() : e->getCnxRefs();
            return refs->isEmpty() ? nullptr : (*refs)[0];
        };
        TRepCnxRef* theirs = reference(f.sessionExtensionOf(40));
        TRepCnxRef* mine = reference(f.extensionOf(*instance, 40));
        ASSERT_NE(theirs, nullptr);
        ASSERT_NE(mine, nullptr);
        if (c.mine != nullptr) {
            sessions.setName(QvUString(c.theirs));
            imported.setName(QvUString(c.mine));
            theirs->setConnectionObject(&sessions);
            mine->setConnectionObject(&imported);
        } else {
            // The session's reference must have no connection here, so that its variable is what
            // the comparison sees.
            theirs->setConnectionObject(nullptr);
            theirs->setVariable(QvUString(c.theirs));
            mine->setVariable(QvUString(u"$DBConnection_b"));
        }
        // Marks the reference as an override, as an imported one would be; onPostCreate then
        // decides whether it stays one.
        mine->setModified(1);
        // Nothing is exported into this document; its root only gives the context a node, and
        // onPostCreate is called directly.
        XmlDoc doc(u"WORKFLOW");
        SixImport import(&f.host, &f.cache, false);
        auto context = import.makeContext(doc.root, instance.get());
        instance->onPostCreate(0, context.get());
        EXPECT_EQ(context->getError(), 0) << (import.errors.empty() ? "" : import.errors[0]);
        // The reference is fetched again instead of reusing mine, since following the session may
        // put another object in its place.
        TRepCnxRef* after = reference(f.extensionOf(*instance, 40));
        ASSERT_NE(after, nullptr);
        if (c.mine != nullptr)
            EXPECT_EQ(after->getConnection(), c.follows ? &sessions : &imported);
        else
            EXPECT_EQ(after->getVariable().toUtf8(), c.follows ? "$DBConnection_a" : "$DBConnection_b");
        // The session's reference belongs to the fixture and outlives the two local connections,
        // so it must let go of them. Clearing the variable as well gives the next case a clean
        // start.
        theirs->setConnectionObject(nullptr);
        theirs->setVariable(QvUString());
    }
}

TEST_F(SessionInstanceXml, ConnectionValuesNamingAVariableStayWhateverTheirCase) {
    // Exact and differing spellings are treated alike here: a value that names a variable is
    // neither changed nor reported, be it $Source, $SOURCE or a $DBConnection name.
    for (const char16_t* value : {u"$Source", u"$SOURCE", u"$target", u"$DBConnection_x"}) {
        SCOPED_TRACE(QvUString(value).toUtf8());
        auto instance = f.makeInstance(u"inst");
        for (uint32_t id : {7u, 8u}) {
            TRepObjectAttr* attribute = instance->getAttributeRoot()->find(id);
            ASSERT_NE(attribute, nullptr);
            attribute->setValue(QvUString(value));
            // Both attributes are marked as overrides, so onPostCreate has a reason to look at
            // them.
            attribute->setModified(1);
        }
        XmlDoc doc(u"WORKFLOW");
        SixImport import(&f.host, &f.cache, false);
        auto context = import.makeContext(doc.root, instance.get());
        instance->onPostCreate(0, context.get());
        for (uint32_t id : {7u, 8u})
            EXPECT_EQ(instance->getAttributeRoot()->find(id)->getAttrValue(), QvUString(value)) << id;
        // The text after the operator is evaluated only when the check fails, so warnings[0] is
        // not read while the list is empty.
        EXPECT_TRUE(import.warnings.empty()) << import.warnings[0];
        EXPECT_EQ(context->getError(), 0);
    }
}

TEST_F(SessionInstanceXml, AnInstanceSurvivesExportImportAndExport) {
    f.instance->setServerId(8);
    TRepObjectAttr* value = f.extensionOf(*f.instance, 40)->getAttributeRoot(0);
    value->setValue(QvUString(u"mine.txt"));
    // Without the mark the new value would not be exported, and the trip would have nothing to
    // carry.
    value->setModified(1);
    XmlDoc first(u"WORKFLOW");
    TXMLNode node = exportTo(*f.instance, first);
    // Makes sure the change is really in the document, so that mine.txt on the imported side can
    // only have come from this element.
    ASSERT_EQ(XmlDoc::childNames(node), (std::vector<std::string>{"SESSIONEXTENSION"}));

    SixImport import(&f.host, &f.cache, false);
    TSessionInstance back;
    back.changeReposit(&f.host);
    // The return value speaks only for the construction; an error in the step after the children
    // shows up in failed, which is checked next.
    ASSERT_EQ(import.read(node, back, f.workflow), 1) << (import.errors.empty() ? "" : import.errors[0]);
    EXPECT_EQ(import.failed, 0) << (import.errors.empty() ? "" : import.errors[0]);
    EXPECT_EQ(back.getServerId(), 8u);
    TRepSessionExtension* target = f.extensionOf(back, 40);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getAttributeRoot(0)->getAttrValue().toUtf8(), "mine.txt");
    // The id is set by hand before the second export, whose text has to equal the first.
    back.setObjectId(4);
    XmlDoc second(u"WORKFLOW");
    exportTo(back, second);
    // Comparing the whole text catches anything the import lost, added or put in another order,
    // beyond the server and the one value checked above.
    EXPECT_EQ(second.text(), first.text());
}

}  // namespace
