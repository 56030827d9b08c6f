// The SESSION element written (attribute and child order, the non-reusable parent), read
// (booleans, required attributes, the mapping it names, the children it refuses), the completion
// of an imported session (extension ids, instances that need an extension, unknown connections
// repaired); and the comparison rows of sessions and their transformation instances.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjtype.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/workflows/alltask.h"
#include "reposit/xml/exptctxt.h"
#include "tests/reposit/sessions/sesscopykit.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/xmlimport.h"

namespace {

using ximport::XmlDoc;

// The mapping the import handler resolves for a session, set by the test.
TRepositObject* g_sesxmlMapping = nullptr;

}  // namespace

// The import pass's answers, as a test without an import pass gives them.
int TImportContext::lookupSessionMapping(const QvUString& mappingName, const QvUString& /*sessionName*/,
                                         QvUString& outName) {
    // The out name stays empty on success and on failure alike, so a caller learns the outcome
    // from the return code alone: 0 for found, -1 for unknown.
    outName.clear();
    // A dynamic_cast of a null pointer gives null, so a lookup while no fixture is alive answers
    // -1 instead of dereferencing the global. With the fixture's m_load set, m_load answers 0 and
    // m_other answers -1.
    auto* mapping = dynamic_cast<TLoaderMapping*>(g_sesxmlMapping);
    return mapping != nullptr && mapping->getName() == mappingName ? 0 : -1;
}
int TImportContext::getHandlerFlag() const {
    return 0;
}

namespace {

// A chain of applicable attributes of an object type, each named after its id; the ids in texts
// hold texts, the others numbers.
TRepObjectAttr* sesxmlTree(uint32_t objectType,
                           std::initializer_list<std::pair<uint32_t, const char16_t*>> rows,
                           std::set<uint32_t> texts = {}) {
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    // Appending at the tail keeps the chain in the order of the rows. An empty list returns null,
    // as first is set by the first row alone.
    for (const auto& [id, value] : rows) {
        auto* node = new TRepObjectAttr;
        node->setObjectType(objectType);
        node->setAttrId(id);
        node->setAttrName(QvUString::format(u"Attribute %u", id));
        // An id missing from texts becomes a number. With texts {2, 3, 7, 8}, attribute 2 (s.log)
        // is a text and attribute 14 (10000) is a number.
        node->setAttrDataType(texts.count(id) != 0 ? REP_ATTR_DT_TEXT : REP_ATTR_DT_NUMBER);
        node->setValue(QvUString(value));
        node->setFlags(TRepObjectAttr::FL_APPLICABLE);
        if (last == nullptr)
            first = node;
        else
            last->setNext(node);
        last = node;
    }
    return first;
}

// Knows the object types a session's element names and the attributes of sessions and session
// configurations, and keeps one session configuration, the folder's default, which it finds by
// name and hands out by id as a repository does.
class SesxmlHost : public sesscopy::Host {
  public:
    SesxmlHost() {
        // The getObjectType results below are dereferenced without a check, so the object tree is
        // built first. A constructor cannot hold ASSERT macros, which return from their function,
        // hence EXPECT here and ADD_FAILURE further down.
        EXPECT_EQ(initObjectTree(), 0);
        // The session attributes that validation reads, with values it accepts; 7 and 8 are the
        // source and target connection values.
        getObjectType(68)->setFirstAttr(sesxmlTree(68,
                                                   {{1, u"0"},
                                                    {2, u"s.log"},
                                                    {3, u"/tmp/"},
                                                    {4, u"0"},
                                                    {5, u"0"},
                                                    {6, u"0"},
                                                    {7, u""},
                                                    {8, u""},
                                                    {9, u"0"},
                                                    {10, u"0"},
                                                    {11, u"0"},
                                                    {12, u"0"},
                                                    {13, u"0"},
                                                    {14, u"10000"},
                                                    {15, u"0"},
                                                    {16, u"0"},
                                                    {101, u"12000000"},
                                                    {103, u"0"},
                                                    {104, u"0"}},
                                                   {2, 3, 7, 8}));
        // No set of text ids is passed, so these session configuration attributes are all numbers,
        // each with the value 0.
        getObjectType(72)->setFirstAttr(sesxmlTree(72, {{3, u"0"},
                                                        {5, u"0"},
                                                        {6, u"0"},
                                                        {102, u"0"},
                                                        {103, u"0"},
                                                        {202, u"0"},
                                                        {208, u"0"},
                                                        {209, u"0"},
                                                        {210, u"0"},
                                                        {211, u"0"},
                                                        {221, u"0"},
                                                        {222, u"0"},
                                                        {223, u"0"},
                                                        {224, u"0"},
                                                        {225, u"0"}}));
        // The configuration needs its repository before assignIds draws an id from it. Its
        // attributes are set last, when the attributes of type 72 already hang on the host.
        m_config.changeReposit(this);
        m_config.setName(u"default_session_config");
        m_config.setDefault(1);
        // Drawn from the host's scripted sequences, which answer 0.
        if (m_config.assignIds(nullptr) != 0) ADD_FAILURE() << "no id for the default configuration";
        m_config.setAttributes();
    }
    // Lets a test compare the configuration a session refers to with the host's own, without
    // writing down a number that the scripted sequences decide.
    unsigned configId() const { return m_config.getObjectId(); }
    // Fills in the id alone; the unnamed outputs keep what the caller stored in them. The folder
    // arguments are ignored, so each folder has the same default.
    int getDefaultSessionConfigId(unsigned, unsigned& configId, unsigned&, unsigned&) override {
        configId = m_config.getObjectId();
        return 0;
    }
    int findSessionConfigId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int,
                            int) override {
        // The comparison ignores case. On an unknown name the id is left as the caller had it, so
        // the -1 has to be checked before the id is used.
        if (!name.equalsIgnoreCase(m_config.getName())) return -1;
        id = m_config.getObjectId();
        return 0;
    }
    int fetchSessionConfig(unsigned, unsigned id, unsigned, unsigned, unsigned, TRepositObject*& out,
                           eQVShortCutMode) override {
        // A deep copy goes out because m_config is a member of this host, and a receiver that
        // deleted it would free part of the host. An unknown id and a failed copy both end as a
        // null object and -1.
        out = id == m_config.getObjectId() ? m_config.createDeepCopy(0, nullptr) : nullptr;
        return out != nullptr ? 0 : -1;
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        // The names are the ones the documents in these tests use in their type attributes, such
        // as Source Qualifier for 3, and the ids are the ones the tests pass around: 3 for the
        // qualifier, 58 for a command row, 71 for the parent workflow. Changing either side alone
        // breaks the lookups.
        const std::pair<uint32_t, const char16_t*> types[] = {
            {1, u"Source Definition"}, {2, u"Target Definition"}, {3, u"Source Qualifier"},
            {58, u"Command"},          {68, u"Session"},          {70, u"Worklet"},
            {71, u"Workflow"},         {72, u"Session config"},
        };
        for (const auto& [id, name] : types) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(id);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }

  private:
    TSessionConfig m_config;
};

// Finds the fixture's mapping by name and hands it out expanded (the mapping stays the test's);
// every other name is looked up as the import looks it up.
class SesxmlFolder : public TImportFolderCache {
  public:
    using TImportFolderCache::TImportFolderCache;
    // Borrowed from the fixture, never deleted here. While it is null, lookups of object type 21
    // answer 0, which stands for not found.
    TLoaderMapping* mapping = nullptr;
    unsigned getObjectID(const QvUString& name, unsigned objectType, const QvUString& extraName,
                         int cacheOnly) override {
        // Object type 21 is the mapping. The 7 has to agree with the id the fixture gives its
        // mapping and with the one getExpandedMapping accepts; any other name yields 0.
        if (objectType == 21) return mapping != nullptr && name == mapping->getName() ? 7u : 0u;
        return TImportFolderCache::getObjectID(name, objectType, extraName, cacheOnly);
    }
    TLoaderMapping* getExpandedMapping(unsigned id, unsigned, unsigned, int, int, int) override {
        // The test's own object is handed out, not a copy, which is why the reading test can
        // compare the session's mapping with the fixture's by address.
        return id == 7 ? mapping : nullptr;
    }
};

// A cache manager that adds nothing but the repository behind it, so that lookups the folder cache
// passes on can reach the test's host.
class SesxmlTarget : public TCacheManager {
  public:
    explicit SesxmlTarget(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }

  private:
    TRepositoryBase* m_repository;
};

// Each test gets its own host, mapping, folder and default session. The session is made for the
// kit's mapping, and the same mapping is what the folder and the global lookup answer with, so
// written and read sessions meet one object.
class SessionXml : public ::testing::Test {
  protected:
    SessionXml() {
        sesscopy::installCatalogue();
        // Each text is its own number followed by its arguments, so a test can recognise a message
        // as a plain string: 32193 with NAME and SESSION reads "32193 NAME SESSION". The
        // placeholders are appended after format has run, so format does not consume them.
        for (int n : {32193, 32200, 32218, 32244})
            qvSetMsgText(n, QvUString::format(u"%d", n) + QvUString(u" %s %s"));
        qvSetMsgText(32190, u"32190 %s %s %s");
        // The middle argument is a number, the length reported for a text that is too long, so it
        // needs %d where its neighbours take %s.
        qvSetMsgText(32262, u"32262 %s %d %s");
        for (int n : {32192, 32257, 32263})
            qvSetMsgText(n, QvUString::format(u"%d", n) + QvUString(u" %s %s"));
        qvSetMsgText(32260, u"32260 %s %s %s");
        host.setDbTypeRegistry(&kit.kit.registry);
        kit.kit.mapping.setName(u"m_load");
        // The id 7 is repeated in the folder's two overrides and in createDefaultSession, and all
        // of them have to change together. Name and id are set before makeSession passes the
        // mapping on.
        kit.kit.mapping.setMappingId(7, 0);
        session = makeSession();
        folder.mapping = &kit.kit.mapping;
        g_sesxmlMapping = &kit.kit.mapping;
    }
    // Members are destroyed in reverse order, so the kit and its registry go before the host.
    // Taking the registry back here keeps the host from holding a pointer to a destroyed object,
    // and clearing the global does the same for the mapping.
    ~SessionXml() override {
        g_sesxmlMapping = nullptr;
        host.setDbTypeRegistry(nullptr);
    }
    // A complete session over the mapping, without the extensions and components whose own
    // elements are written by their owners.
    std::unique_ptr<TSessionTask> makeSession(bool withExtensions = false, bool withComponents = false) {
        auto made = std::make_unique<TSessionTask>();
        made->changeReposit(&host);
        made->setName(u"s_load");
        // The qualified call runs the TRepTask version directly, with no virtual dispatch, so the
        // name is set through the base class as well as through the session.
        made->TRepTask::setName(u"s_load");
        // The export test builds its dependency record with this same id, 41, and with folder 23
        // from the call below. If either differs, the record no longer describes this session.
        made->m_taskId = 41;
        made->m_reusable = 1;
        // Captures the asserts raised up to the end of this function. Nothing reads their count,
        // unlike in the tests that declare a scope named asserts and expect zero.
        RefAssertScope quiet;
        EXPECT_EQ(made->createDefaultSession(7, 23, &kit.kit.mapping), 0);
        // Extensions are destroyed along with being removed, where importedShape uses plain clear
        // to keep them. Tests that need extensions or components ask for them through the two
        // flags.
        if (!withExtensions) made->getSessionExtensions().clearAndDestroy();
        if (!withComponents) made->clearComponents();
        made->setFetched(1);
        return made;
    }
    // The extensions as an import leaves them: a source's qualifier named, and no ids yet when
    // unnumbered holds.
    static void importedShape(TSessionTask& s, bool unnumbered) {
        // The pointers are copied out first because the list is emptied and refilled: each
        // extension goes back through insert only after its fields have their final values.
        std::vector<TRepSessionExtension*> extensions(s.getSessionExtensions().begin(),
                                                      s.getSessionExtensions().end());
        // Plain clear drops the pointers and leaves the extensions alive. Until they are inserted
        // again, the local vector is their only holder.
        s.getSessionExtensions().clear();
        for (TRepSessionExtension* extension : extensions) {
            // Widget type 1 is a source definition. It is tied to its qualifier by name and type,
            // SQ and 3, which is how the mapping's qualifier is found elsewhere in these tests.
            if (extension->getWidgetType() == 1) {
                extension->setDsqInstanceName(u"SQ");
                extension->setDsqWidgetType(3);
            }
            if (unnumbered) extension->setExtnId(0);
            s.getSessionExtensions().insert(extension);
        }
        // The instances hold the extension id too, so it is zeroed on both sides; otherwise an
        // instance would still carry the number its extension has just lost.
        if (unnumbered)
            for (TSessWidgetInstance* instance : s.getSessWidgetInstances()) instance->setExtensionId(0);
    }
    // Writes the session below the document's root and returns the export's code, 0 for success.
    // Without a graph the export has no record to take a parent from.
    int exportTo(TSessionTask& s, XmlDoc& doc, TDepGraph* graph = nullptr) {
        TXMLExportContext context(&host, nullptr, graph, nullptr);
        return s.exportXMLNode(&doc.root, context, nullptr);
    }

    // The order of these members matters: the kit and the target are built on the host and the
    // folder on both host and target, so each has to be declared after what it uses. Destruction
    // runs backwards, and the session goes first.
    SesxmlHost host;
    sesscopy::MappingKit kit{host};
    SesxmlTarget target{&host};
    SesxmlFolder folder{&host, &target};
    std::unique_ptr<TSessionTask> session;
};

// One session is exported four times with the reusable flag and the root element varied. The graph
// stays the same throughout, so a missing parent in the output comes from the flag or the root and
// not from a missing record.
TEST_F(SessionXml, ExportWritesAttributesAndChildrenInOrderAndTheParentOnlyUnderAFolder) {
    TDepGraph graph;
    auto* anchor = new TExportDep(23, 71, 1, 1);
    ASSERT_EQ(graph.addObject(anchor, nullptr), 0);
    // The record has to carry the session's folder, type, id and version, 23, 68, 41 and the
    // current version, to stand for it in the graph. It hangs below the anchor, an object of type
    // 71.
    auto* record = new TExportDep(23, 68, 41, session->getVersionNumber(0));
    ASSERT_EQ(graph.addObject(record, anchor), 0);
    // This path and type are what the export turns into PARENT "wf_load" and PARENT_TYPE
    // "WORKFLOW", the latter being type 71 by name.
    record->setNRPath(QvUString(u"wf_load"));
    record->setNRParentType(71);
    struct Case {
        int reusable;
        const char16_t* root;
        bool parent;
    };
    // The parent appears when two conditions meet: the session is not reusable and the root is a
    // folder, in either letter case. A reusable session under FOLDER and a non-reusable one under
    // WORKFLOW each fail one of them.
    const Case cases[] = {
        {1, u"FOLDER", false}, {0, u"FOLDER", true}, {0, u"folder", true}, {0, u"WORKFLOW", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reusable);
        session->m_reusable = c.reusable;
        XmlDoc doc(c.root);
        RefAssertScope quiet;  // the session has no configuration, whose recovery switch the export reads
        ASSERT_EQ(exportTo(*session, doc, &graph), 0);
        const TXMLNode element = doc.first();
        EXPECT_EQ(QvUString(element.getName()).toUtf8(), "SESSION");
        // The names are compared as a vector, so their order counts as much as their presence. The
        // two parent attributes are expected at the very end.
        std::vector<std::string> names = {"NAME",          "DESCRIPTION", "REUSABLE", "ISVALID",
                                          "VERSIONNUMBER", "MAPPINGNAME", "SORTORDER"};
        if (c.parent) names.insert(names.end(), {"PARENT", "PARENT_TYPE"});
        EXPECT_EQ(XmlDoc::attrNames(element), names);
        EXPECT_EQ(XmlDoc::attr(element, u"MAPPINGNAME"), "m_load");
        EXPECT_EQ(XmlDoc::attr(element, u"REUSABLE"), c.reusable ? "YES" : "NO");
        EXPECT_EQ(XmlDoc::attr(element, u"PARENT"), c.parent ? "wf_load" : "<absent>");
        EXPECT_EQ(XmlDoc::attr(element, u"PARENT_TYPE"), c.parent ? "WORKFLOW" : "<absent>");
        // The instances come first, then the session's own attributes.
        const std::vector<std::string> children = XmlDoc::childNames(element);
        // The number of instances is the boundary between the two kinds of children: with n
        // instances, children 0 to n-1 are instances and the rest attributes. The ASSERT rules out
        // a document that lacks some of them.
        const size_t instances = session->getSessWidgetInstances().entries();
        ASSERT_GE(children.size(), instances);
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(children[i], i < instances ? "SESSTRANSFORMATIONINST" : "ATTRIBUTE") << i;
    }
}

// Reads bare SESSION elements through constructUsing, without children or completion. Only a
// spelled-out yes, here in lower case, makes a session reusable; Y is accepted without complaint
// but counts as no.
TEST_F(SessionXml, ReadingTakesBooleansAsYesOnlyAndRefusesWhatASessionCannotBe) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes;
        int built;
        int reusable;
        const char* error;
        const char* warning;
    };
    // The cases keep only a pointer into this string, so it has to outlive them. Its 2000
    // characters are too many: the session is still built, with a warning that names 1999.
    const QvUString longText(2000, u'd');
    const Case cases[] = {
        {"yes", {{u"NAME", u"s_in"}, {u"REUSABLE", u"yes"}, {u"MAPPINGNAME", u"m_load"}}, 1, 1, "", ""},
        {"Y", {{u"NAME", u"s_in"}, {u"REUSABLE", u"Y"}, {u"MAPPINGNAME", u"m_load"}}, 1, 0, "", ""},
        {"a long description",
         {{u"NAME", u"s_in"}, {u"DESCRIPTION", longText.c_str()}, {u"MAPPINGNAME", u"m_load"}},
         1,
         0,
         "",
         "32262 s_in 1999 SESSION"},
        {"no name", {{u"MAPPINGNAME", u"m_load"}}, 0, 0, "32193 NAME SESSION", ""},
        {"no mapping name", {{u"NAME", u"s_in"}}, 0, 0, "32193 MAPPINGNAME SESSION", ""},
        {"an unknown mapping",
         {{u"NAME", u"s_in"}, {u"MAPPINGNAME", u"m_other"}},
         0,
         0,
         "32200 m_other s_in",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDoc doc;
        TXMLNode element = XmlDoc::add(doc.root, u"SESSION", c.attributes);
        ximport::ImportDriver driver(&host, &folder, false);
        TSessionTask read;
        auto context = driver.makeContext(element, nullptr);
        RefAssertScope asserts;
        // constructUsing answers 1 for a session that was built and 0 for a refused one, and the
        // context's error flag is the exact opposite. A warning leaves both on the side of
        // success.
        EXPECT_EQ(read.constructUsing(context.get()), c.built);
        EXPECT_EQ(context->getError(), c.built ? 0 : 1);
        EXPECT_EQ(driver.errors.empty() ? std::string() : driver.errors[0], c.error);
        EXPECT_EQ(driver.warnings.empty() ? std::string() : driver.warnings[0], c.warning);
        EXPECT_EQ(asserts.count(), 0u);
        if (c.built) {
            // A built session already refers to the mapping: the name m_load became id 7 and then
            // the fixture's own object, through the folder's overrides. It also counts as fetched.
            EXPECT_EQ(read.isReusable(), c.reusable);
            EXPECT_EQ(read.getMapping(), &kit.kit.mapping);
            EXPECT_EQ(read.getMappingId(), 7u);
            EXPECT_EQ(read.isFetched(), 1);
        }
    }
}

// Every case returns null and leaves the extensions alone, but with different weight. A task of a
// type that cannot stand inside a session and an unknown element are errors, while an extension
// for an instance the session lacks is dropped with a warning and the import can go on.
TEST_F(SessionXml, ChildrenOfAWorkletTaskAnUnknownInstanceOrAnUnknownKindAreRefused) {
    XmlDoc doc;
    struct Case {
        const char16_t* element;
        std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes;
        int failed;
        const char* error;
        const char* warning;
    };
    const Case cases[] = {
        {u"TASK", {{u"NAME", u"t"}, {u"TYPE", u"Worklet"}}, 1, "32218 Worklet TASK", ""},
        {u"TASK", {{u"NAME", u"t"}, {u"TYPE", u"Session"}}, 1, "32218 Session TASK", ""},
        {u"SESSIONEXTENSION",
         {{u"NAME", u"E5"},
          {u"TYPE", u"READER"},
          {u"SUBTYPE", u"E5"},
          {u"SINSTANCENAME", u"NOPE"},
          {u"TRANSFORMATIONTYPE", u"Source Qualifier"}},
         0,
         "",
         "32190 NOPE Source Qualifier SESSIONEXTENSION"},
        {u"KEYRANGE", {{u"NAME", u"k"}}, 1, "32244 KEYRANGE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.element).toUtf8());
        TXMLNode element = XmlDoc::add(doc.root, c.element, c.attributes);
        ximport::ImportDriver driver(&host, &folder, false);
        auto context = driver.makeContext(element, session.get());
        // Counted before the element is handled, so the check below shows that a refused child
        // left nothing behind in the shared session.
        const size_t extensions = session->getSessionExtensions().entries();
        RefAssertScope asserts;
        EXPECT_EQ(session->handleElement(context.get()), nullptr);
        EXPECT_EQ(context->getError(), c.failed);
        // Only as many characters as the expected text has are compared, so further arguments of
        // the message stay open: "32244 KEYRANGE" pins the number and the element and not what
        // follows.
        EXPECT_EQ(
            driver.errors.empty() ? std::string() : driver.errors[0].substr(0, std::string(c.error).size()),
            c.error);
        EXPECT_EQ(driver.warnings.empty() ? std::string() : driver.warnings[0], c.warning);
        EXPECT_EQ(session->getSessionExtensions().entries(), extensions);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

// Name and type both have to match. SQ exists as a qualifier, so asking for SQ as a target
// definition is refused just like the name NOPE, which matches nothing.
TEST_F(SessionXml, AnInstanceElementFindsItsMappingInstanceByTypeAndNameIgnoringCase) {
    qvSetMsgText(32212, u"32212 %s %s");
    struct Case {
        const char16_t* name;
        const char16_t* type;
        const char* bound;  // the mapping instance's name, or empty when refused
    };
    // One session reads them in turn, as one document's elements.
    const Case cases[] = {
        {u"sq", u"Source Qualifier", "SQ"},      {u"Tgt", u"Target Definition", "TGT"},
        {u"SQ", u"Target Definition", ""},       {u"NOPE", u"Source Qualifier", ""},
        {u"LONE", u"Target Definition", "LONE"},
    };
    XmlDoc doc(u"SESSION");
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        TXMLNode element = XmlDoc::add(
            doc.root, u"SESSTRANSFORMATIONINST",
            {{u"TRANSFORMATIONNAME", c.name}, {u"SINSTANCENAME", c.name}, {u"TRANSFORMATIONTYPE", c.type}});
        ximport::ImportDriver driver(&host, &folder, false);
        auto context = driver.makeContext(element, session.get());
        RefAssertScope asserts;
        // A refusal returns null, and the cast passes null through, so made is null both for a
        // refused element and for an object of another class.
        auto* made = dynamic_cast<TSessWidgetInstance*>(session->handleElement(context.get()));
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(context->getError(), 0);
        // An instance that is not found is a warning naming the instance and the mapping, such as
        // "32212 NOPE m_load". The error flag stays 0, so one unknown instance does not fail the
        // document.
        if (*c.bound == 0) {
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(driver.warnings,
                      std::vector<std::string>{"32212 " + QvUString(c.name).toUtf8() + " m_load"});
            continue;
        }
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made->getWidgetInstance(), nullptr);
        // The name comes from the mapping and not from the document: the element says sq, and the
        // bound instance is SQ.
        EXPECT_EQ(made->getWidgetInstance()->getInstanceName().toUtf8(), c.bound);
        EXPECT_TRUE(driver.warnings.empty());
    }
}

// Reads a SESSION element the way the import pass does: the element, its children, completion.
class SesxmlImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // Returns 1 only if all three steps succeed. A session that cannot be constructed ends the
    // read at once, since its children and completion need a usable session. Completion comes last
    // because it works on what the children added.
    int read(const TXMLNode& element, TSessionTask& session) {
        auto context = makeContext(element, nullptr);
        if (session.constructUsing(context.get()) != 1) return 0;
        readChildren(element, &session, false);
        // Completion gets a context of its own, made with the session, whereas the first was made
        // before the session had any content. Its error flag is therefore checked separately from
        // the driver's count of failures.
        auto post = makeContext(element, &session);
        session.onPostCreate(0, post.get());
        return failed == 0 && post->getError() == 0 ? 1 : 0;
    }
};

// A saved session's element (into written) read into a new session of the folder and written again
// (into rewritten), with the id and folder that saving the new session would give it. Empty, or
// the step that failed.
std::string sesxmlRoundTrip(SesxmlHost& host, TImportFolderCache& folder, TSessionTask& from,
                            std::unique_ptr<TSessionTask>& back, std::string& written,
                            std::string& rewritten) {
    XmlDoc in, out;
    TXMLExportContext exported(&host, nullptr, nullptr, nullptr);
    if (from.exportXMLNode(&in.root, exported, nullptr) != 0) return "export";
    // Stored before the import is tried, so the caller has the first document even when a later
    // step fails.
    written = in.text();
    SesxmlImport driver(&host, &folder, false);
    back = std::make_unique<TSessionTask>();
    if (driver.read(in.first(), *back) != 1)
        return "import: " + (driver.errors.empty() ? std::string() : driver.errors[0]);
    back->m_taskId = from.m_taskId;
    back->setSubjectId(from.getSubjectId(0));
    TXMLExportContext again(&host, nullptr, nullptr, nullptr);
    if (back->exportXMLNode(&out.root, again, nullptr) != 0) return "second export";
    rewritten = out.text();
    return std::string();
}

// Two trips are chained: the fixture's session is written and read into first, then first is
// written and read into second. Comparing the texts after both shows a loss that appears at once
// as well as one that needs a second pass to show.
TEST_F(SessionXml, ACompleteSessionComesBackAsTheSameDocumentRoundAfterRound) {
    // The folder's configuration, found by name as an import finds the one a document names (the
    // folder cache asks its target cache, which asks the host) and held for the folder's sessions.
    auto* held = dynamic_cast<TSessionConfig*>(
        folder.getObject(QvUString(u"default_session_config"), TSessionConfig::kObjectType, QvUString(), 0));
    ASSERT_NE(held, nullptr);
    // The configuration has to be in the folder before the first import, because the identity
    // check further down expects the imported session to refer to this very object.
    ASSERT_EQ(folder.addSessionConfig(held), 0);
    // As made for its mapping, and with the qualifier's pipeline in two partitions, which the
    // instances write as PARTITION elements.
    for (uint32_t partitions : {1u, 2u}) {
        SCOPED_TRACE(partitions);
        session = makeSession(true, true);
        importedShape(*session, false);
        TSessWidgetInstance* qualifier = session->getSessWidgetInstance(QvUString(u"SQ"), 3);
        ASSERT_NE(qualifier, nullptr);
        RefAssertScope asserts;
        if (partitions > 1)
            ASSERT_EQ(qualifier->changeNumPartitions(partitions, RWTValOrderedVector<uint32_t>(1)), 0);
        // Saved once: validated, and at version 1, which the import gives every session it reads.
        zostrstream log;
        // The result is kept and not asserted, since the document has to state whichever verdict
        // was reached: ISVALID is expected as YES or NO according to it. The version is set after
        // validation and before the first export.
        const bool valid = session->validateObj(nullptr, &log, nullptr, nullptr, 1) == 0;
        session->setVersionNumber(1, 0);
        // Without this check a session that had lost its extensions would make the comparison of
        // counts further down pass at 0 against 0.
        ASSERT_FALSE(session->getSessionExtensions().isEmpty());
        const TComponentInstance* config = session->getSessionConfigComponent(0);
        ASSERT_NE(config, nullptr);
        // Creating the default session picked the configuration through the host's
        // getDefaultSessionConfigId, so the component has to carry the host's id.
        ASSERT_EQ(config->m_refObjectId, host.configId());
        std::unique_ptr<TSessionTask> first, second;
        std::string original, once, again, twice;
        ASSERT_EQ(sesxmlRoundTrip(host, folder, *session, first, original, once), "");
        EXPECT_EQ(first->getSessionExtensions().entries(), session->getSessionExtensions().entries());
        // The imported session refers to the folder's configuration, not to one the merge made.
        const TComponentInstance* backConfig = first->getSessionConfigComponent(0);
        ASSERT_NE(backConfig, nullptr);
        EXPECT_EQ(backConfig->getRefObject(), held);
        ASSERT_EQ(sesxmlRoundTrip(host, folder, *first, second, again, twice), "");
        EXPECT_NE(original.find("<SESSIONEXTENSION"), std::string::npos);
        // The trailing space matches the element PARTITION itself and not a longer element name
        // that begins the same way. The element is expected with two partitions and has to be
        // absent with one.
        EXPECT_EQ(original.find("<PARTITION ") != std::string::npos, partitions > 1);
        EXPECT_NE(original.find(
                      "<CONFIGREFERENCE TYPE =\"Session config\" REFOBJECTNAME =\"default_session_config\""),
                  std::string::npos);
        // The import validates what it read; the session as made for its mapping is valid.
        if (partitions == 1) EXPECT_TRUE(valid) << log.str().toUtf8();
        EXPECT_NE(original.find(valid ? "ISVALID =\"YES\"" : "ISVALID =\"NO\""), std::string::npos);
        EXPECT_EQ(once, original);
        EXPECT_EQ(twice, original);
        // Asserts from the whole round are reported by file and line, which says more than a bare
        // count would.
        for (const RefAssertReport& report : asserts.reports())
            ADD_FAILURE() << report.file << ":" << report.line;
    }
}

// ---- comparison ----

TEST_F(SessionXml, ASessionAgainstItselfShowsItsMappingAttributesAndSortOrder) {
    // The row is recognised by its label, so the text has to be installed before the comparison
    // builds its rows.
    qvSetMsgText(22793, u"Sort order");
    RWTPtrOrderedVector<TDiffNODE> rows;
    RefAssertScope quiet;  // components and extensions compare through their owners
    ASSERT_EQ(session->compareDiff(session.get(), rows, TDiffNODE::BOTH, 0), 0);
    const TDiffNODE* mapping = nullptr;
    const TDiffNODE* sortOrder = nullptr;
    // Rows nest to any depth, so they are walked with an explicit stack. It holds borrowed
    // pointers; the rows stay with the vector that the comparison filled. Should a label occur
    // twice, the row visited last is the one kept.
    std::vector<const TDiffNODE*> pending(rows.begin(), rows.end());
    while (!pending.empty()) {
        const TDiffNODE* row = pending.back();
        pending.pop_back();
        if (row->getLabel() == qvGetMsg(22735)) mapping = row;
        if (row->getLabel() == qvGetMsg(22793)) sortOrder = row;
        if (row->getChildList() != nullptr)
            pending.insert(pending.end(), row->getChildList()->begin(), row->getChildList()->end());
    }
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->getObjType(), 21u);
    // The sort order row is optional here, but if it is listed, both sides have to show the same
    // value, as the session is compared with itself.
    if (sortOrder != nullptr) {
        EXPECT_EQ(sortOrder->getFirstValues()[0], sortOrder->getSecondValues()[0]);
    }
    // Frees the rows with their vector entries, so mapping and sortOrder must not be used after
    // this.
    rows.clearAndDestroy();
}

TEST_F(SessionXml, InstanceRowsNameBothSidesAndShowPartitioningOnlyForPartitionPoints) {
    qvSetMsgText(22722, u"Partitioning");
    struct Case {
        const char16_t* first;
        const char16_t* second;
        int point;
        const char* label;
        bool partitioning;
    };
    // Names that differ only in case count as one and the first spelling is shown, so EXP against
    // exp gives EXP. Different names are joined, as in EXP/AGG.
    const Case cases[] = {
        {u"EXP", u"exp", 0, "EXP", false},
        {u"EXP", u"AGG", 0, "EXP/AGG", false},
        {u"EXP", u"EXP", 1, "EXP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TSessWidgetInstance a(1, c.first, 3), b(2, c.second, 3);
        a.setSessionTask(session.get());
        b.setSessionTask(session.get());
        // The flag is set on the first instance alone, so the third case shows that a partition
        // point on one side is enough for the partitioning row.
        a.setRepartitionPoint(c.point);
        RWTPtrOrderedVector<TDiffNODE> rows;
        RefAssertScope asserts;
        EXPECT_EQ(0, a.compareDiff(&b, rows, TDiffNODE::BOTH, 0));
        ASSERT_EQ(rows.entries(), 1u);
        EXPECT_EQ(rows[0]->getLabel().toUtf8(), c.label);
        bool partitioning = false;
        // A row without children may have no list at all, so the pointer is tested before the
        // search for the label.
        if (rows[0]->getChildList() != nullptr)
            for (const TDiffNODE* child : *rows[0]->getChildList())
                partitioning |= child->getLabel() == qvGetMsg(22722);
        EXPECT_EQ(partitioning, c.partitioning);
        EXPECT_EQ(asserts.count(), 0u);
        rows.clearAndDestroy();
    }
}

// ---- components through the session ----

TEST_F(SessionXml, ASecondComponentOfOneTypeAndATaskTypeAsConfigurationAreRefused) {
    // The three elements build on one another: cmd_a is taken, cmd_b fails because its type is now
    // occupied, and the configuration reference fails because its type belongs to a task.
    // Reordering the cases would change what each one meets.
    struct Case {
        const char16_t* element;
        const char16_t* type;
        const char16_t* name;
        bool taken;
        const char* error;
    };
    // One session reads the three in turn: the second component of a type meets the first.
    const Case cases[] = {
        {u"SESSIONCOMPONENT", u"Pre-session command", u"cmd_a", true, ""},
        {u"SESSIONCOMPONENT", u"Pre-session command", u"cmd_b", false, "32257 Pre-session command s_load"},
        {u"CONFIGREFERENCE", u"Pre-session command", u"cfg", false, "32192 Pre-session command"},
    };
    XmlDoc doc(u"SESSION");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TXMLNode element = XmlDoc::add(doc.root, c.element,
                                       {{u"TYPE", c.type}, {u"REFOBJECTNAME", c.name}, {u"REUSABLE", u"NO"}});
        ximport::ImportDriver driver(&host, &folder, false);
        auto context = driver.makeContext(element, session.get());
        RefAssertScope asserts;
        TRepositObject* made = session->handleElement(context.get());
        EXPECT_EQ(made != nullptr, c.taken);
        EXPECT_EQ(context->getError(), c.taken ? 0 : 1);
        // An ASSERT, because the next line indexes the first error and would read past the end of
        // an empty vector.
        ASSERT_EQ(driver.errors.size(), c.taken ? 0u : 1u);
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the message open.
        if (!c.taken) EXPECT_EQ(driver.errors[0].rfind(c.error, 0), 0u) << driver.errors[0];
        EXPECT_EQ(asserts.count(), 0u);
    }
    // The two refused elements left nothing behind: the component from the first case is still the
    // only one.
    ASSERT_EQ(session->getComponents().size(), 1u);
    EXPECT_EQ(session->getComponents()[0]->getComponentTypeName().toUtf8(), "Pre-session command");
}

TEST_F(SessionXml, AComponentOverAReusableTaskShowsTheTaskMarkedReusable) {
    qvSetMsgText(22772, u"Reusable");
    // The task stays with this test while the component merely points to it, so the component has
    // to be gone before the test returns.
    std::unique_ptr<TRepTask> shared = tasktest::makeTask(CLASSID_TCommandTask, &host);
    ASSERT_NE(shared, nullptr);
    shared->setName(u"cmd_shared");
    shared->m_reusable = 1;
    auto component = std::make_unique<TComponentTaskInstance>();
    component->changeReposit(&host);
    component->m_session = session.get();
    component->m_componentType = TComponentInstance::kPreSessionCommand;
    // The object type is derived from the component type instead of being written out, so the two
    // fields cannot disagree.
    component->m_objectType =
        TComponentInstance::getObjectTypeFromComponentType(TComponentInstance::kPreSessionCommand);
    component->setTask(shared.get());
    // release gives up the test's ownership, and the session holds the component from here on.
    session->addComponent(component.release());
    // Made without components, so the command exists on the first side alone and its row comes
    // from the session's component.
    std::unique_ptr<TSessionTask> other = makeSession();
    RWTPtrOrderedVector<TDiffNODE> rows;
    RefAssertScope quiet;  // the host has no attribute catalogue for the tasks' attributes
    // Neither session has a configuration, which the comparison reports as a failure after
    // listing the components.
    EXPECT_EQ(session->compareDiff(other.get(), rows, TDiffNODE::BOTH, 0), -1);
    std::vector<std::string> firsts;
    std::vector<const TDiffNODE*> pending(rows.begin(), rows.end());
    while (!pending.empty()) {
        const TDiffNODE* row = pending.back();
        pending.pop_back();
        // Type 58 is a command. Rows without a first value are passed over, which also keeps the
        // index below within bounds.
        if (row->getObjType() == 58 && row->getFirstValues().entries() > 0)
            firsts.push_back(row->getFirstValues()[0].toUtf8());
        if (row->getChildList() != nullptr)
            pending.insert(pending.end(), row->getChildList()->begin(), row->getChildList()->end());
    }
    EXPECT_EQ(firsts, std::vector<std::string>{"cmd_shared(Reusable)"});
    rows.clearAndDestroy();
    // The component has to go before shared is destroyed at the end of this test. The session is a
    // member of the fixture and lives longer, so it would otherwise keep a component that points
    // to a deleted task.
    session->clearComponents();
}

// ---- completing an imported session ----

TEST_F(SessionXml, CompletingNumbersExtensionsAndSharesTheQualifiersIdWithItsSources) {
    session = makeSession(true);
    // Zeroes the extension ids on both the extensions and the instances, so each nonzero id seen
    // below was given during completion.
    importedShape(*session, true);
    XmlDoc doc(u"FOLDER");
    ximport::ImportDriver driver(&host, &folder, false);
    auto context = driver.makeContext(XmlDoc::add(doc.root, u"SESSION", {}), session.get());
    RefAssertScope asserts;
    session->onPostCreate(1, context.get());
    EXPECT_EQ(context->getError(), 0);
    // The streamed text is evaluated only when the expectation fails, which is when errors is not
    // empty, so the index is valid.
    EXPECT_TRUE(driver.errors.empty()) << driver.errors[0];
    EXPECT_EQ(asserts.count(), 0u);
    TSessWidgetInstance* qualifier = session->getSessWidgetInstance(QvUString(u"SQ"), 3);
    ASSERT_NE(qualifier, nullptr);
    size_t sources = 0;
    std::set<uint32_t> own;
    for (TRepSessionExtension* extension : session->getSessionExtensions()) {
        TSessWidgetInstance* instance = session->getSessWidgetInstance(extension->getSessWidgInstId());
        ASSERT_NE(instance, nullptr);
        SCOPED_TRACE(instance->getInstanceName().toUtf8());
        EXPECT_NE(extension->getExtnId(), 0u);
        // The link has to hold in both directions: the extension finds its instance by the
        // instance's id, and the instance carries the extension's new number.
        EXPECT_EQ(instance->getExtensionId(), extension->getExtnId());
        if (extension->getWidgetType() == 1) {
            ++sources;
            // A source does not get a number of its own but the one of its qualifier. Every other
            // extension, the qualifier's included, goes into the set, where insert reports false
            // for a number already used.
            EXPECT_EQ(extension->getExtnId(), qualifier->getExtensionId());
        } else {
            EXPECT_TRUE(own.insert(extension->getExtnId()).second);
        }
    }
    // With two sources behind one qualifier, the sharing is shown for more than a single pair. The
    // count also proves that the branch above was entered.
    EXPECT_EQ(sources, 2u);
}

TEST_F(SessionXml, CompletingRefusesAQualifierOrALinkedTargetWithoutAnExtension) {
    struct Case {
        const char16_t* removed;  // the instance whose extension the document lacks
        const char* error;
    };
    // The first case removes nothing and shows that the same session completes without an error,
    // so the two refusals below it come from the missing extension alone.
    const Case cases[] = {
        {u"", ""},
        {u"SQ", "32263 SQ Source Qualifier"},
        {u"TGT", "32263 TGT Target Definition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        session = makeSession(true);
        importedShape(*session, false);
        std::vector<TRepSessionExtension*> extensions(session->getSessionExtensions().begin(),
                                                      session->getSessionExtensions().end());
        // The extensions survive this clear and are then either deleted or put back one by one, so
        // none is left without a holder. One whose instance cannot be found is put back.
        session->getSessionExtensions().clear();
        for (TRepSessionExtension* extension : extensions) {
            TSessWidgetInstance* instance = session->getSessWidgetInstance(extension->getSessWidgInstId());
            if (instance != nullptr && instance->getInstanceName() == QvUString(c.removed))
                delete extension;
            else
                session->getSessionExtensions().insert(extension);
        }
        // Checks the setup itself: an extension has to be missing exactly when the case names an
        // instance, or a misspelt name would test nothing.
        EXPECT_EQ(session->getSessionExtensions().entries() < extensions.size(), *c.removed != 0);
        XmlDoc doc(u"FOLDER");
        ximport::ImportDriver driver(&host, &folder, false);
        auto context = driver.makeContext(XmlDoc::add(doc.root, u"SESSION", {}), session.get());
        RefAssertScope asserts;
        session->onPostCreate(1, context.get());
        EXPECT_EQ(context->getError(), *c.error != 0 ? 1 : 0);
        EXPECT_EQ(driver.errors.empty() ? std::string() : driver.errors[0], c.error);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

// Clearing an unknown connection is a repair and not a failure, so the call returns 0 and records
// no error. A value that begins as a variable, like $DBConnection_src, is kept without a warning,
// and so is an empty one.
TEST_F(SessionXml, AnUnknownSessionConnectionIsClearedWithAWarningAndAVariableKept) {
    struct Case {
        const char16_t* value;
        const char* kept;
        const char* warning;
    };
    const Case cases[] = {
        {u"", "", ""},
        {u"$DBConnection_src", "$DBConnection_src", ""},
        {u"no_such_db", "", "32260 no_such_db"},
    };
    const uint32_t ids[] = {TSessionTask::kSourceConnectionAttr, TSessionTask::kTargetConnectionAttr};
    for (uint32_t id : ids)
        if (session->getAttributeRoot()->find(id) == nullptr) {  // the host's catalogue has none
            auto* attribute = new TRepObjectAttr;
            attribute->setAttrId(id);
            attribute->setAttrName(QvUString::format(u"Connection %u", id));
            // The new attribute takes over the root's successor before the root is pointed at it:
            // root, A becomes root, new, A. In the opposite order the rest of the chain would be
            // lost.
            attribute->setNext(session->getAttributeRoot()->getNext());
            session->getAttributeRoot()->setNext(attribute);
        }
    // Source and target connection go through the same three values, six checks in all. The value
    // is set anew each time, so a value cleared by one case does not reach the next.
    for (uint32_t id : ids)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << id << " " << c.kept);
            TRepObjectAttr* attribute = session->getAttributeRoot()->find(id);
            ASSERT_NE(attribute, nullptr);
            attribute->setValue(QvUString(c.value));
            XmlDoc doc(u"FOLDER");
            ximport::ImportDriver driver(&host, &folder, false);
            auto context = driver.makeContext(XmlDoc::add(doc.root, u"SESSION", {}), session.get());
            RefAssertScope asserts;
            EXPECT_EQ(session->validateNonExtensionConnections(context.get()), 0);
            EXPECT_EQ(attribute->getAttrValue().toUtf8(), c.kept);
            const std::string warning = driver.warnings.empty() ? std::string() : driver.warnings[0];
            // The message has three arguments and only the number and the connection name are
            // compared. The count on the next line covers the cases that expect no warning, where
            // the compared prefix is empty.
            EXPECT_EQ(warning.substr(0, std::string(c.warning).size()), c.warning);
            EXPECT_EQ(driver.warnings.size(), *c.warning != 0 ? 1u : 0u);
            EXPECT_EQ(driver.errors.size(), 0u);
            EXPECT_EQ(asserts.count(), 0u);
        }
}

}  // namespace
