// The MAPPING and MAPPLET elements: what export writes for a mapping and how import rebuilds one,
// element by element, through the import context.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/trevmgr.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/transformations/kinds_testutil.h"
#include "tests/reposit/transformations/twxml_host.h"
#include "tests/support/linkrecords.h"
#include "tests/support/xmlimport.h"

namespace {

using kinds::addPort;
using ximport::XmlDoc;

// The repository behind these tests, with its answers supplied in memory. Catalogues a test does
// not need are reported as read successfully but empty, so their absence does not count as a
// failure; a mapping can be fetched only once a test has set saved.
class MapXmlHost : public TRefRepository {
  public:
    MapXmlHost() {
        // Called from the constructor, so a virtual fetch made on the way reaches the overrides of
        // this class, not those of a class derived from it. An override that this step needs
        // therefore has to live here.
        EXPECT_EQ(initObjectTree(), 0);
        // Vendor 1 and domain 1 are the ids that the extension made in makeMapping carries. The
        // two places have to agree for the extension to belong to a known domain.
        auto* user = new TRepMMDMxtnDomain;
        user->setVendorId(1);
        user->setDomainId(1);
        user->setName(u"User Defined");
        mmdDomains().append(user);
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        twxml::appendObjectTypes(out, true);
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    // The state a revert fetches; none unless the test gives one.
    std::function<TLoaderMapping*()> saved;
    int fetchMapping(unsigned, unsigned, unsigned, TLoaderMapping*& out, eQVShortCutMode, TRepWidget*, int,
                     unsigned) override {
        // Without a factory the fetch fails with -1. With one, each fetch builds a new mapping,
        // and the raw pointer passes to the caller.
        if (!saved) return -1;
        out = saved();
        return 0;
    }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
};

// Reads a MAPPING or MAPPLET element as the import pass does: the mapping's constructUsing, then
// each child through the object that took its parent.
class MappingImport : public ximport::ImportDriver {
  public:
    // Sets up two folder caches, the source folder's pointing to the target's, and makes the
    // source folder's the one the driver works with.
    explicit MappingImport(TRepositoryBase* repository)
        : ImportDriver(repository, nullptr, false),
          m_target(repository, nullptr),
          m_folder(repository, &m_target) {
        m_cache = &m_folder;
    }
    // 0 when no step marked the import failed.
    int read(TLoaderMapping& mapping, const TXMLNode& element) {
        auto context = makeContext(element, nullptr);
        const int constructed = mapping.constructUsing(context.get());
        // Taken before the failure return, so a test can also see what a refused constructUsing
        // left as the current mapping.
        currentMapping = context->getCurrentMapping();
        if (constructed != 1) return -1;
        readChildren(element, &mapping, true);
        return failed ? -1 : 0;
    }
    // The completion pass: each transformation the document brought completes itself, as every
    // object the pass made does, then the mapping. The error the mapping left on its context.
    int complete(TLoaderMapping& mapping) {
        XmlDoc doc;
        // Empty slots are skipped, and so are reusable definitions: those were supplied by the
        // test from outside the document and are not completed with it.
        for (TRepTable* definition : mapping.m_usedObjects) {
            if (definition == nullptr || definition->isReusable()) continue;
            auto own = makeContext(doc.root, nullptr);
            definition->onPostCreate(0, own.get());
            // Errors of the transformations go into failed, while the mapping's own error is the
            // return value. A caller has to check both to know that the whole completion
            // succeeded.
            failed |= own->getError();
        }
        auto context = makeContext(doc.root, nullptr);
        mapping.onPostCreate(0, context.get());
        currentMapping = context->getCurrentMapping();
        return context->getError();
    }
    // One child element handed to the mapping; what handleElement answered.
    TRepositObject* handle(TLoaderMapping& mapping, const TXMLNode& element) {
        auto context = makeContext(element, &mapping);
        TRepositObject* made = mapping.handleElement(context.get());
        currentMapping = context->getCurrentMapping();
        failed |= context->getError();
        return made;
    }
    // Looks for the text anywhere in a line, in the errors and in the warnings alike. A test that
    // cares which of the two it was has to look at the lists themselves.
    bool reported(const std::string& text) const {
        for (const auto* list : {&errors, &warnings})
            for (const auto& line : *list)
                if (line.find(text) != std::string::npos) return true;
        return false;
    }

  private:
    // The order matters: m_folder points to m_target, and since members are destroyed in reverse
    // order, the pointer stays valid for as long as m_folder exists.
    TImportFolderCache m_target;
    TImportFolderCache m_folder;
};

// Creates an instance of the given transformation and gives it its definition, mapping, id and
// name before adding it. The pointer returned is for linking ports and is not meant to be deleted
// by the test.
TExpressionInstance* placeExpression(TLoaderMapping& mapping, TRepWidget* widget, const char16_t* name) {
    auto* instance = new TExpressionInstance;
    instance->setWidget(widget);
    instance->setMapping(&mapping);
    instance->setInstanceId(mapping.nextInstanceId());
    instance->setInstanceName(QvUString(name));
    mapping.add(instance);
    return instance;
}

// Both halves of a link, as a fetched mapping holds them.
void link(TWidgetInstance* from, TWidgetField* out, TWidgetInstance* to, TWidgetField* in) {
    linkrecords::add(from, out, to, in);
}

// A mapplet transformation made by createMappletWidget is nobody's: the test frees it.
void dropMappletWidget(TLoaderMapping& mapping) {
    TMappletWidget* widget = mapping.getMappletWidget();
    // Both directions are cut before the delete: the mapping must not keep a pointer to a deleted
    // transformation, and the transformation must not reach the mapping from its destructor.
    mapping.setMappletWidget(nullptr);
    widget->setMapping(nullptr);
    delete widget;
}

// Used both for the mapping that is exported and for the one that is imported into. Because id and
// name are the same on both sides, the target instance in the document finds its definition
// although the document does not carry it.
TRepTarget* makeTarget() {
    auto* target = new TRepTarget;
    target->m_objectId = 40;
    target->setName(QvUString(u"T_ORDERS"));
    return target;
}

class MapXml : public ::testing::Test {
  protected:
    void SetUp() override {
        // The texts are short templates in brackets, so a test can compare the number and all the
        // inserted values in one string, for example "[32004 Nope Q]". TearDown empties the
        // catalogue, which is shared state and would otherwise reach the next test.
        qvSetMsgCatalogue({{32004, u"[32004 %s %s]"},
                           {32020, u"[32020 %s %s %s %s]"},
                           {32041, u"[32041 %s]"},
                           {32053, u"[32053]"},
                           {32337, u"[32337 %s %s %s]"}});
    }
    void TearDown() override {
        qvSetMsgCatalogue({});
    }

    // Two expressions linked twice, a target with a load order, a variable, an ERP program and a
    // user's extension.
    std::unique_ptr<TLoaderMapping> makeMapping() {
        auto mapping = std::make_unique<TLoaderMapping>(u"m_orders", 7);
        mapping->changeReposit(&host);
        mapping->setDescription(QvUString(u"loads orders"));
        mapping->setLastSaved(QvUString(u"01/01/2026 10:00:00"));
        int dataType = 0;
        EXPECT_EQ(PRTSGetDataType(dataType, QvUString(u"string")), 0);
        auto* first = new TRepWidget(u"EXP_A", 61, 5, 0);
        // EXP_A passes ID through to ID_OUT, and ID_OUT feeds both ports of EXP_B. That gives two
        // links from one output, which the connector tests below count on.
        TWidgetField* aIn = addPort(*first, u"ID", 1);
        TWidgetField* aOut = addPort(*first, u"ID_OUT", 2);
        auto* second = new TRepWidget(u"EXP_B", 62, 5, 0);
        TWidgetField* bIn = addPort(*second, u"ORDER_ID", 1);
        TWidgetField* bOther = addPort(*second, u"COPY", 1);
        for (TWidgetField* port : {aIn, aOut, bIn, bOther}) {
            port->m_dataType = dataType;
            port->m_precision = 10;
        }
        kinds::addEval(*first, aOut, TEvalObject::EXPR_GENERAL, u"ID");
        // As stored in a repository.
        for (TRepWidget* widget : {first, second}) {
            widget->setVersionNumber(1, 0);
            widget->setCurObjVersion(1);
        }
        mapping->add(first);
        mapping->add(second);
        TWidgetInstance* a = placeExpression(*mapping, first, u"EXP_A1");
        TWidgetInstance* b = placeExpression(*mapping, second, u"EXP_B1");
        link(a, aOut, b, bIn);
        link(a, aOut, b, bOther);
        TRepTarget* target = makeTarget();
        mapping->add(target);
        auto* t = new TTargetInstance;
        t->setWidget(target);
        t->setMapping(mapping.get());
        t->setInstanceId(mapping->nextInstanceId());
        t->setInstanceName(QvUString(u"T_ORDERS1"));
        t->setTargetLoadOrder(3);
        mapping->add(t);

        auto* variable = new TMapVariable;
        variable->m_name = u"$$Region";
        variable->m_defaultValue = u"EU";
        variable->m_dataType = static_cast<uint32_t>(dataType);
        variable->m_precision = 20;
        // An aggregation has to be set here: without one the variable is exported with the word
        // NONE, which import refuses, and the mapping could not be read back.
        variable->m_aggregation = TMapVariable::AGG_MAX;
        mapping->m_variables.append(variable);

        auto* program = new TERPProgramInfo;
        program->m_name = u"ZORDERS";
        // Later than the last-saved time set above. This comparison is what makes export mark the
        // program as valid; the export test moves the last save past it to get the opposite.
        program->m_installTime = u"02/01/2026 09:30:00";
        program->m_hostName = u"erp1";
        mapping->m_erpPrograms.append(program);

        auto* extension = new TRepMMDMetaExt;
        extension->enableErrorDisplay(0);
        extension->setName(u"Owner");
        // These ids refer to the domain that MapXmlHost registers in its constructor.
        extension->setVendorId(1);
        extension->setDomainId(1);
        extension->setDatatype(TRepMMDMetaExt::DT_STRING);
        extension->setValue(u"ops");
        extension->setMaxLength(20);
        extension->setFlags(TRepMMDMetaExt::FL_USER_DEFINED);
        extension->setMxObjectType(TLoaderMapping::kObjectType);
        mapping->addMetaExtVal(extension);
        return mapping;
    }

    // A fresh mapping holding the reusable target, which import resolves outside the document.
    std::unique_ptr<TLoaderMapping> emptyMapping() {
        auto mapping = std::make_unique<TLoaderMapping>();
        TRepTarget* target = makeTarget();
        target->changeReposit(&host);
        mapping->add(target);
        return mapping;
    }

    // Exports into a new document each time, so the text holds this mapping only. Besides the
    // text, export updates the valid mark of the ERP programs, and one test calls this just for
    // that.
    std::string exportText(TLoaderMapping& mapping, int expected = 0) {
        XmlDoc doc;
        TXMLExportContext context(&host, nullptr, nullptr, nullptr);
        EXPECT_EQ(mapping.exportXMLNode(&doc.root, context, nullptr), expected);
        return doc.text();
    }

    // Held by the fixture, so it outlives the mappings that the test bodies keep as locals and
    // that point to it.
    MapXmlHost host;
};

// Read in binary mode, so the comparison with exported text is byte for byte, line ends included.
// A file that cannot be opened gives an empty string, which the callers refuse before comparing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- export ----

TEST_F(MapXml, ExportWritesTheMappingWithOneConnectorPerPeerPair) {
    auto mapping = makeMapping();
    XmlDoc doc;
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    TXMLNode node;
    ASSERT_EQ(mapping->exportXMLNode(&doc.root, context, &node), 0);
    EXPECT_EQ(QvUString(node.getName()), QvUString(u"MAPPING"));
    EXPECT_EQ(XmlDoc::attrNames(node),
              (std::vector<std::string>{"NAME", "DESCRIPTION", "ISVALID", "OBJECTVERSION", "VERSIONNUMBER"}));
    // The order is part of what is checked, and the positions used below follow from it: two
    // transformations and three instances fill 0 to 4, the connectors are 5 and 6, the load order
    // 7, the variable 8 and the ERP information 9. The target definition itself does not appear,
    // only its instance.
    EXPECT_EQ(XmlDoc::childNames(node),
              (std::vector<std::string>{"TRANSFORMATION", "TRANSFORMATION", "INSTANCE", "INSTANCE",
                                        "INSTANCE", "CONNECTOR", "CONNECTOR", "TARGETLOADORDER",
                                        "MAPPINGVARIABLE", "ERPINFO", "METADATAEXTENSION"}));
    TXMLNode connector = XmlDoc::child(node, 5);
    EXPECT_EQ(XmlDoc::attrNames(connector),
              (std::vector<std::string>{"FROMINSTANCE", "FROMINSTANCETYPE", "FROMFIELD", "TOINSTANCE",
                                        "TOFIELD", "TOINSTANCETYPE"}));
    EXPECT_EQ(XmlDoc::attr(connector, u"FROMINSTANCETYPE"), "Expression");
    EXPECT_EQ(XmlDoc::attr(connector, u"TOFIELD"), "ORDER_ID");
    EXPECT_EQ(XmlDoc::attr(XmlDoc::child(node, 6), u"TOFIELD"), "COPY");
    TXMLNode order = XmlDoc::child(node, 7);
    EXPECT_EQ(XmlDoc::attr(order, u"TARGETINSTANCE"), "T_ORDERS1");
    EXPECT_EQ(XmlDoc::attr(order, u"ORDER"), "3");
    // Generated after the last save: the program is written as valid.
    EXPECT_EQ(XmlDoc::childNames(XmlDoc::child(node, 9)), std::vector<std::string>{"SAPPROGRAM"});
    EXPECT_EQ(XmlDoc::attr(XmlDoc::child(XmlDoc::child(node, 9), 0), u"ISVALID"), "YES");
    // Export also sets the mark on the program object, not just in the document.
    EXPECT_EQ(dynamic_cast<TERPProgramInfo*>(mapping->m_erpPrograms[0])->isValid(), 1);

    // Generated before the last save: invalid.
    mapping->setLastSaved(QvUString(u"03/01/2026 10:00:00"));
    // The text is thrown away; the export is run to make it work out the mark again after the last
    // save has moved past the install time.
    exportText(*mapping);
    EXPECT_EQ(dynamic_cast<TERPProgramInfo*>(mapping->m_erpPrograms[0])->isValid(), 0);
}

TEST_F(MapXml, WithoutErpInformationTheExtensionsAreStillWritten) {
    auto mapping = makeMapping();
    // With no programs the ERPINFO element must be left out altogether rather than written empty,
    // and the step after it, which writes the extensions, must still run.
    mapping->m_erpPrograms.clearAndDestroy();
    XmlDoc doc;
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    TXMLNode node;
    ASSERT_EQ(mapping->exportXMLNode(&doc.root, context, &node), 0);
    const std::vector<std::string> children = XmlDoc::childNames(node);
    EXPECT_EQ(std::count(children.begin(), children.end(), "ERPINFO"), 0);
    EXPECT_EQ(children.back(), "METADATAEXTENSION");
}

// The extension defaults come from the repository: a mapping written or read without them would
// lose its extension values, so neither goes on when the repository cannot give them.
TEST_F(MapXml, ExportAndImportStopWhenTheExtensionDefaultsCannotBeRead) {
    auto mapping = makeMapping();
    // Makes the host answer the request for the domains with a failure. It stays in force until it
    // is set back to 0, so the export and the import below both meet it.
    host.setResult("getAllMMDDomains", -1);
    XmlDoc doc;
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    EXPECT_EQ(mapping->exportXMLNode(&doc.root, context, nullptr), -1);

    TLoaderMapping read;
    read.changeReposit(&host);
    MappingImport import(&host);
    TXMLNode element = XmlDoc::add(doc.root, u"MAPPING", {{u"NAME", u"m_read"}});
    EXPECT_EQ(import.read(read, element), -1);
    EXPECT_TRUE(import.reported("Mapping m_read: its metadata extension defaults cannot be read"))
        << import.log.str().toUtf8();
    host.setResult("getAllMMDDomains", 0);
}

TEST_F(MapXml, AShortcutMappingIsWrittenAsTheMappingItRefersTo) {
    auto mapping = makeMapping();
    auto* shortcut = new TRepShortCut;
    shortcut->m_name = u"m_orders_shared";
    shortcut->m_comments = u"the shared one";
    // The shortcut's name and comments must replace "m_orders" and "loads orders" in the element,
    // while the mapping object itself keeps its own.
    mapping->setShortcutObject(shortcut);
    XmlDoc doc;
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    TXMLNode node;
    ASSERT_EQ(mapping->exportXMLNode(&doc.root, context, &node), 0);
    EXPECT_EQ(XmlDoc::attr(node, u"NAME"), "m_orders_shared");
    EXPECT_EQ(XmlDoc::attr(node, u"DESCRIPTION"), "the shared one");
}

// ---- import ----

TEST_F(MapXml, TheCommittedDocumentIsWhatExportWritesAndReadsBackUnchanged) {
    const std::string path = std::string(TEST_DATA_DIR) + "/xml/mapping_export.xml";
    const std::string committed = readFile(path);
    ASSERT_FALSE(committed.empty()) << path;
    auto mapping = makeMapping();
    // The stored document is compared as text, so a change to makeMapping or to what export writes
    // needs the same change in the file.
    EXPECT_EQ(exportText(*mapping), committed);

    TXMLGenerate parsed;
    ASSERT_EQ(parsed.createDOMTree(QvUString(path.c_str())), 0);
    TXMLNode element = parsed.getRootNode().getFirstChild();
    ASSERT_FALSE(element.isEmpty());
    auto back = emptyMapping();
    MappingImport import(&host);
    ASSERT_EQ(import.read(*back, element), 0) << import.log.str().toUtf8();
    // Reading leaves the mapping as the current one, because the completion pass still needs it; a
    // successful completion clears it again.
    EXPECT_EQ(import.currentMapping, back.get());
    EXPECT_TRUE(import.errors.empty() && import.warnings.empty()) << import.log.str().toUtf8();
    {
        // Completing the transformations gives their ports ids. This host knows no user and no
        // database types, and the target is the test's, without a repository: the checks that
        // need them report.
        RefAssertScope asserts;
        EXPECT_EQ(import.complete(*back), 0) << import.log.str().toUtf8();
    }
    EXPECT_EQ(import.failed, 0) << import.log.str().toUtf8();
    // The pass ran to its end: the mapping let go of the context, and every link holds both ports.
    EXPECT_EQ(import.currentMapping, nullptr);
    // The last-saved time is the repository's, not the document's; and an imported mapping is a
    // new one, so drawing its ids gives it version 1.
    back->setLastSaved(mapping->getLastSaved());
    EXPECT_EQ(back->getVersionNumber(0), 1u);
    back->setVersionNumber(mapping->getVersionNumber(0), 0);
    EXPECT_EQ(back->getName(), QvUString(u"m_orders"));
    ASSERT_EQ(back->m_widgetInstances.entries(), 3u);
    RWTPtrOrderedVector<TWidgetDependency>* links = back->m_widgetInstances[0]->getDependencies();
    ASSERT_NE(links, nullptr);
    // The first instance has the two links from ID_OUT. Each link is a pair of records, one at
    // either instance, so the parent of a record's peer is the instance at the other end, here the
    // second expression.
    ASSERT_EQ(links->entries(), 2u);
    EXPECT_NE((*links)[0]->getPeer(), nullptr);
    EXPECT_EQ((*links)[0]->getPeer()->getParent(), back->m_widgetInstances[1]);
    // The strongest check comes last: once the last-saved time and the version are set back,
    // exporting the imported mapping must give the stored text again.
    EXPECT_EQ(exportText(*back), committed);
}

// ---- round trips through the whole import ----

// A source of a database definition, read by a qualifier that feeds an expression that loads a
// target: each stage of a common pipeline, exported, imported and completed, then exported again.
class SourcePipeline : public MapXml {
  protected:
    SourcePipeline() {
        host.setDbTypeRegistry(&registry);
        host.setUser(new TRepUser);  // the imported objects take ids, which needs a user
        host.useSequences(1000);
    }
    // The host belongs to the base fixture and outlives the registry, which is a member of this
    // class. The pointer has to be taken back here, before the registry is destroyed, or the host
    // would be left with a dangling one.
    ~SourcePipeline() override { host.setDbTypeRegistry(nullptr); }
    static constexpr uint32_t kRelationalType = 1;
    // The definitions from outside the document, as import finds them in the target folder. The
    // mapping holds the database definition, which holds the source, and the target.
    struct Shared {
        TRepDBD* dbd = nullptr;
        TRepSource* source = nullptr;
        TRepTarget* target = nullptr;
    };
    // Builds the same outside definitions in whichever mapping it is given. It is called once for
    // the mapping to export and again for each mapping to import into, so ids, names and ports
    // agree on both sides and the document's references can be resolved.
    Shared shared(TLoaderMapping& mapping) {
        Shared out;
        out.dbd = new TRepDBD;
        out.dbd->changeReposit(&host);
        out.dbd->m_objectId = 30;
        out.dbd->setName(u"SALES");
        out.dbd->setDbType(kRelationalType, 0);
        out.source = new TRepSource;
        out.source->changeReposit(&host);
        out.source->m_objectId = 31;
        out.source->setName(u"ORDERS");
        auto* id = new TSourceField;
        // Id 1 is how makePipeline later gets this port with getField(1u). The target column below
        // uses the same id for the same reason.
        id->m_fieldId = 1;
        id->m_name = u"ID";
        id->m_dataType = stringType();
        id->m_precision = 10;
        id->setParentTable(out.source);
        out.source->setFirstField(id);
        out.dbd->setSource(out.source);
        mapping.add(out.dbd);
        mapping.add(out.source);
        out.target = makeTarget();
        out.target->changeReposit(&host);
        auto* column = new TTargetField;
        column->m_fieldId = 1;
        column->m_name = u"ORDER_ID";
        column->m_dataType = stringType();
        column->m_precision = 10;
        out.target->appendField(column);
        mapping.add(out.target);
        return out;
    }
    static int stringType() {
        int dataType = 0;
        EXPECT_EQ(PRTSGetDataType(dataType, QvUString(u"string")), 0);
        return dataType;
    }
    // Creates an instance of class K for a definition and adds it to the mapping once its
    // definition, id and name are set. It takes the general TRepTable, so one helper serves
    // sources, targets and transformations.
    template <class K>
    K* place(TLoaderMapping& mapping, TRepTable* definition, const char16_t* name) {
        auto* instance = new K;
        instance->setWidget(definition);
        instance->setMapping(&mapping);
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setInstanceName(QvUString(name));
        mapping.add(instance);
        return instance;
    }
    std::unique_ptr<TLoaderMapping> makePipeline(Shared& out) {
        auto mapping = std::make_unique<TLoaderMapping>(u"m_load_orders", 8);
        mapping->changeReposit(&host);
        mapping->setDescription(QvUString(u"orders to the warehouse"));
        // Has to run before the instances are placed, since the source and target instances and
        // their links below take their definitions from out.
        out = shared(*mapping);
        auto* qualifierDefinition = new TDataSrcQualWidget;
        qualifierDefinition->setName(u"SQ_ORDERS");
        qualifierDefinition->m_objectId = 63;
        qualifierDefinition->m_reusable = 0;
        // A single port does both jobs: it receives from the source and feeds the expression, so
        // it appears as the end of the first link and the start of the second.
        TWidgetField* sqId = addPort(*qualifierDefinition, u"ID", 3);
        auto* expression = new TRepWidget(u"EXP_TOTAL", 64, 5, 0);
        TWidgetField* in = addPort(*expression, u"ID", 1);
        TWidgetField* outPort = addPort(*expression, u"ID_OUT", 2);
        kinds::addEval(*expression, outPort, TEvalObject::EXPR_GENERAL, u"ID");
        for (TWidgetField* port : {sqId, in, outPort}) {
            port->m_dataType = stringType();
            port->m_precision = 10;
        }
        // The cast gives both list entries the same pointer type; without it the braces hold two
        // different types and the loop does not compile.
        for (TRepWidget* widget : {static_cast<TRepWidget*>(qualifierDefinition), expression}) {
            widget->setVersionNumber(1, 0);
            widget->setCurObjVersion(1);
            mapping->add(widget);
        }
        auto* source = place<TSourceInstance>(*mapping, out.source, u"ORDERS");
        auto* qualifier = place<TDataSrcQualInstance>(*mapping, qualifierDefinition, u"SQ_ORDERS");
        auto* total = place<TExpressionInstance>(*mapping, expression, u"EXP_TOTAL");
        auto* target = place<TTargetInstance>(*mapping, out.target, u"T_ORDERS1");
        // Three links form one chain from the source column through the qualifier and the
        // expression to the target column. The instances were added in the same order, so in the
        // imported mapping the source is at 0, the qualifier at 1, the expression at 2 and the
        // target at 3.
        linkrecords::add(source, out.source->getField(1u), qualifier, sqId);
        linkrecords::add(qualifier, sqId, total, in);
        linkrecords::add(total, outPort, target, out.target->getField(1u));
        return mapping;
    }

    NRTS registry;
};

TEST_F(SourcePipeline, ASourceItsQualifierAnExpressionAndATargetReadBackWhole) {
    const std::string path = std::string(TEST_DATA_DIR) + "/xml/mapping_pipeline_export.xml";
    Shared written;
    auto mapping = makePipeline(written);
    const std::string committed = readFile(path);
    ASSERT_FALSE(committed.empty()) << path;
    EXPECT_EQ(exportText(*mapping), committed);

    TXMLGenerate parsed;
    ASSERT_EQ(parsed.createDOMTree(QvUString(path.c_str())), 0);
    auto back = std::make_unique<TLoaderMapping>();
    // The definitions must be in place before the document is read, because it only refers to the
    // source and the target and does not define them.
    shared(*back);
    MappingImport import(&host);
    ASSERT_EQ(import.read(*back, parsed.getRootNode().getFirstChild()), 0) << import.log.str().toUtf8();
    {
        RefAssertScope asserts;
        EXPECT_EQ(import.complete(*back), 0) << import.log.str().toUtf8();
    }
    EXPECT_EQ(import.failed, 0) << import.log.str().toUtf8();
    EXPECT_EQ(import.currentMapping, nullptr);
    EXPECT_TRUE(import.errors.empty()) << import.log.str().toUtf8();
    ASSERT_EQ(back->m_widgetInstances.entries(), 4u);
    auto* qualifier = dynamic_cast<TDataSrcQualInstance*>(back->m_widgetInstances[1]);
    ASSERT_NE(qualifier, nullptr);
    // The qualifier's list of sources is rebuilt by the import and must hold exactly the ORDERS
    // instance, in addition to the ordinary link between the two.
    ASSERT_EQ(qualifier->getSourceInstances().entries(), 1u);
    EXPECT_EQ(static_cast<TWidgetInstance*>(qualifier->getSourceInstances()[0]), back->m_widgetInstances[0]);
    // The connectors name their ports as text. After completion every link record must point to a
    // real port at both ends; a null here means a name was left unresolved.
    for (TWidgetInstance* instance : back->m_widgetInstances)
        for (TWidgetDependency* l : *instance->getDependencies()) {
            EXPECT_NE(l->getFromField(), nullptr);
            EXPECT_NE(l->getToField(), nullptr);
        }
    // The last save and the version are not taken over from the document, so they are copied from
    // the original before the texts are compared.
    back->setLastSaved(mapping->getLastSaved());
    back->setVersionNumber(mapping->getVersionNumber(0), 0);
    EXPECT_EQ(exportText(*back), committed);
}

// The import's own check of the mapping now runs the pipeline rules: the pipeline passes them
// silently, and the imported mapping validates clean.
TEST_F(SourcePipeline, AnImportedPipelineIsCheckedAndValidatesClean) {
    const std::string path = std::string(TEST_DATA_DIR) + "/xml/mapping_pipeline_export.xml";
    TXMLGenerate parsed;
    ASSERT_EQ(parsed.createDOMTree(QvUString(path.c_str())), 0);
    auto back = std::make_unique<TLoaderMapping>();
    // Kept this time, because the ports of the source and the target still need their C data types
    // before the mapping can be validated.
    Shared outside = shared(*back);
    MappingImport import(&host);
    ASSERT_EQ(import.read(*back, parsed.getRootNode().getFirstChild()), 0) << import.log.str().toUtf8();
    {
        RefAssertScope asserts;
        EXPECT_EQ(import.complete(*back), 0) << import.log.str().toUtf8();
        // An assertion would mean that a check lacked something it needs from the host. The
        // pipeline host supplies a user and the database types, so none is expected, and the log
        // must not mention anything left unchecked.
        EXPECT_EQ(asserts.count(), 0u) << "nothing is left unchecked";
    }
    EXPECT_EQ(import.failed, 0);
    EXPECT_TRUE(import.warnings.empty()) << import.log.str().toUtf8();
    EXPECT_EQ(import.log.str().toUtf8().find("not checked"), std::string::npos);
    // What a repository adds that this host leaves out: the attribute catalogue of every kind,
    // and the C data types of the definitions the document refers to.
    for (TTableField* f : {outside.source->getField(1u), outside.target->getField(1u)})
        f->m_cDataType = CRTSGetCDatatype(f->m_dataType, 0, f->m_precision, 0, 1);
    // Only definitions that have no attributes yet get a tree, so nothing the import read is
    // overwritten. release hands the tree over to the definition.
    for (TRepTable* definition : back->m_usedObjects)
        if (definition != nullptr && definition->getAttributes() == nullptr)
            if (auto tree = catalogueTree(definition->getObjectType())) definition->setAttributeTree(tree.release());
    for (TWidgetInstance* instance : back->m_widgetInstances)
        if (instance->getAttributes() == nullptr) instance->setAttributes();
    zostrstream out;
    // Validation writes its findings to out, which is printed if the result is not 1. The
    // mapping's own valid mark is checked as well, since it is stored separately from the return
    // value.
    EXPECT_EQ(back->validateMapping(&out, 0), 1) << out.str().toUtf8();
    EXPECT_EQ(back->isValid(), 1u);
}

// A mapping that its own check finds broken is refused by its import's completion, which stops
// there (the mapping stays the one being imported), with the finding in the import's log. The
// document unchanged is the control: the same pass takes it.
TEST_F(SourcePipeline, AMappingItsOwnCheckFindsBrokenIsRefusedWithTheFinding) {
    qvSetMsgCatalogue({{32828, u"[32828 %s]"}, {32855, u"[32855]"}});
    struct Case {
        const char* what;
        // Adds the fault to the MAPPING element, as a document may bring it.
        std::function<void(TXMLNode)> spoil;
        int error;
        const char* finding;
    };
    // The attributes are complete and acceptable to import, so adding this element once brings no
    // fault. Only the second one with the same name does.
    const auto variable = [](TXMLNode mapping) {
        XmlDoc::add(mapping, u"MAPPINGVARIABLE",
                    {{u"NAME", u"$$Region"},
                     {u"DESCRIPTION", u""},
                     {u"DEFAULTVALUE", u"EU"},
                     {u"DATATYPE", u"string"},
                     {u"SCALE", u"0"},
                     {u"PRECISION", u"20"},
                     {u"AGGFUNCTION", u"MAX"},
                     {u"USERDEFINED", u"YES"},
                     {u"ISPARAM", u"NO"}});
    };
    // Each fault is one that reading accepts and only the check of the finished mapping can see.
    // In the last case ORDER_ID already receives ID_OUT from EXP_TOTAL, and the added connector
    // feeds it from the qualifier as well, so the port has two links.
    const Case cases[] = {
        {"the document as written", [](TXMLNode) {}, 0, nullptr},
        {"a mapping variable named twice",
         [&variable](TXMLNode mapping) {
             variable(mapping);
             variable(mapping);
         },
         1, "[32828 $$Region]"},
        {"a target port fed by a second link",
         [](TXMLNode mapping) {
             XmlDoc::add(mapping, u"CONNECTOR",
                         {{u"FROMINSTANCE", u"SQ_ORDERS"},
                          {u"FROMINSTANCETYPE", u"Source Qualifier"},
                          {u"FROMFIELD", u"ID"},
                          {u"TOINSTANCE", u"T_ORDERS1"},
                          {u"TOFIELD", u"ORDER_ID"},
                          {u"TOINSTANCETYPE", u"Target Definition"}});
         },
         1, "[32855]"},
    };
    const std::string path = std::string(TEST_DATA_DIR) + "/xml/mapping_pipeline_export.xml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TXMLGenerate parsed;
        // Parsed again for each case, since the fault is added to the tree itself and would
        // otherwise still be there in the next one.
        ASSERT_EQ(parsed.createDOMTree(QvUString(path.c_str())), 0);
        const TXMLNode element = parsed.getRootNode().getFirstChild();
        // The node is passed by value, but it refers to the tree, so what is added through the
        // copy is seen by the read below.
        c.spoil(element);
        auto back = std::make_unique<TLoaderMapping>();
        shared(*back);
        MappingImport import(&host);
        ASSERT_EQ(import.read(*back, element), 0) << import.log.str().toUtf8();
        // Reading must succeed, and its log is remembered, so that only what completion adds is
        // searched. A finding reported while reading would not satisfy the check.
        const std::string before = import.log.str().toUtf8();
        EXPECT_EQ(import.complete(*back), c.error) << import.log.str().toUtf8();
        const std::string said = import.log.str().toUtf8().substr(before.size());
        if (c.finding == nullptr) {
            EXPECT_EQ(import.currentMapping, nullptr);
            // Both message templates begin with this text, so one search shows that the untouched
            // document brings neither.
            EXPECT_EQ(said.find("[328"), std::string::npos) << said;
        } else {
            EXPECT_EQ(import.currentMapping, back.get()) << "the completion went on past the refusal";
            EXPECT_NE(said.find(c.finding), std::string::npos) << said;
        }
    }
}

// A mapplet: its input feeds an expression that feeds its output; the mapplet transformation
// shows the two as its ports.
class MappletRoundTrip : public MapXml {
  protected:
    // Gives a transformation its name and id, marks it as belonging to this mapplet alone, and
    // sets the versions as if it came from a repository. It returns the same pointer so that it
    // can wrap the new expression directly.
    static TRepWidget* define(TRepWidget* widget, const char16_t* name, uint32_t id) {
        widget->setName(name);
        widget->m_objectId = id;
        widget->m_reusable = 0;
        widget->setVersionNumber(1, 0);
        widget->setCurObjVersion(1);
        return widget;
    }
    template <class K>
    K* place(TLoaderMapping& mapplet, TRepWidget* definition, const char16_t* name) {
        auto* instance = new K;
        instance->setWidget(definition);
        instance->setMapping(&mapplet);
        instance->setInstanceId(mapplet.nextInstanceId());
        instance->setInstanceName(QvUString(name));
        mapplet.add(instance);
        return instance;
    }
    std::unique_ptr<TLoaderMapping> makeMapplet() {
        auto mapplet = std::make_unique<TLoaderMapping>(u"mplt_orders", 11);
        mapplet->changeReposit(&host);
        mapplet->setDescription(QvUString(u"cleans order ids"));
        // This is what turns the plain mapping into a mapplet. The call comes before any ports
        // exist, so the transformation has none of its own until updateMappletWidget below.
        mapplet->createMappletWidget();
        int dataType = 0;
        EXPECT_EQ(PRTSGetDataType(dataType, QvUString(u"string")), 0);
        TRepWidget* input = define(new TInputWidget, u"IN_ORDERS", 71);
        TWidgetField* inId = addPort(*input, u"ID", TTableField::PORT_OUTPUT);
        TRepWidget* expression = define(new TExpressionWidget, u"EXP_CLEAN", 72);
        TWidgetField* expIn = addPort(*expression, u"ID", TTableField::PORT_INPUT);
        TWidgetField* expOut = addPort(*expression, u"ID_CLEAN", TTableField::PORT_OUTPUT);
        kinds::addEval(*expression, expOut, TEvalObject::EXPR_GENERAL, u"LTRIM(ID)");
        TRepWidget* output = define(new TOutputWidget, u"OUT_ORDERS", 73);
        TWidgetField* outId = addPort(*output, u"ID", TTableField::PORT_INPUT);
        for (TWidgetField* port : {inId, expIn, expOut, outId}) {
            port->m_dataType = dataType;
            port->m_precision = 10;
        }
        for (TRepWidget* widget : {input, expression, output}) mapplet->add(widget);
        auto* in = place<TInputInstance>(*mapplet, input, u"IN_ORDERS");
        auto* clean = place<TExpressionInstance>(*mapplet, expression, u"EXP_CLEAN");
        auto* out = place<TOutputInstance>(*mapplet, output, u"OUT_ORDERS");
        link(in, inId, clean, expIn);
        link(clean, expOut, out, outId);
        // The mapplet transformation takes its ports from the input and output, as after an edit.
        mapplet->setModified(1);
        EXPECT_EQ(mapplet->updateMappletWidget(0), 1);
        // The mark was needed only for the update above; it is taken back so the fixture does not
        // look like a mapplet with unsaved edits.
        mapplet->setModified(0);
        return mapplet;
    }
};

TEST_F(MappletRoundTrip, AMappletReadsBackWholeThroughTheImport) {
    const std::string path = std::string(TEST_DATA_DIR) + "/xml/mapplet_export.xml";
    auto mapplet = makeMapplet();
    const std::string committed = readFile(path);
    ASSERT_FALSE(committed.empty()) << path;
    EXPECT_EQ(exportText(*mapplet), committed);

    TXMLGenerate parsed;
    ASSERT_EQ(parsed.createDOMTree(QvUString(path.c_str())), 0);
    TLoaderMapping back;
    // The object to read into has to be a mapplet before the document is read; a plain mapping
    // does not become one by reading a MAPPLET element here.
    back.createMappletWidget();
    MappingImport import(&host);
    ASSERT_EQ(import.read(back, parsed.getRootNode().getFirstChild()), 0) << import.log.str().toUtf8();
    {
        RefAssertScope asserts;
        EXPECT_EQ(import.complete(back), 0) << import.log.str().toUtf8();
    }
    EXPECT_EQ(import.failed, 0) << import.log.str().toUtf8();
    EXPECT_EQ(import.currentMapping, nullptr);
    EXPECT_TRUE(import.errors.empty()) << import.log.str().toUtf8();
    ASSERT_NE(back.getMappletWidget(), nullptr);
    // The transformation must point back to this very object, not to the mapplet that was
    // exported.
    EXPECT_EQ(back.getMappletWidget()->getMapping(), &back);
    EXPECT_EQ(back.getName(), QvUString(u"mplt_orders"));
    ASSERT_EQ(back.m_widgetInstances.entries(), 3u);
    back.setLastSaved(mapplet->getLastSaved());
    back.setVersionNumber(mapplet->getVersionNumber(0), 0);
    EXPECT_EQ(exportText(back), committed);
    dropMappletWidget(*mapplet);
}

TEST_F(MapXml, ForbiddenTransformationKindsFailWith32337) {
    struct Case {
        bool mapplet;
        const char16_t* element;
        const char16_t* typeAttribute;
        const char16_t* type;
        const char* expected;
    };
    // The message names the mapping, the element and the type, in that order. The type stands in a
    // different attribute for the two elements, TYPE for a transformation and TRANSFORMATION_TYPE
    // for an instance, so each case also gives the attribute name.
    const Case cases[] = {
        {true, u"TRANSFORMATION", u"TYPE", u"Target Definition",
         "[32337 mp TRANSFORMATION Target Definition]"},
        {true, u"INSTANCE", u"TRANSFORMATION_TYPE", u"Target Definition",
         "[32337 mp INSTANCE Target Definition]"},
        {false, u"TRANSFORMATION", u"TYPE", u"Mapplet", "[32337 mp TRANSFORMATION Mapplet]"},
        {false, u"INSTANCE", u"TRANSFORMATION_TYPE", u"Input Transformation",
         "[32337 mp INSTANCE Input Transformation]"},
        {false, u"TRANSFORMATION", u"TYPE", u"Output Transformation",
         "[32337 mp TRANSFORMATION Output Transformation]"},
        // A definition of its own element is no transformation: an instance of it would run one.
        {false, u"TRANSFORMATION", u"TYPE", u"Target Definition", "[32337 mp TRANSFORMATION Target Definition]"},
        {false, u"TRANSFORMATION", u"TYPE", u"Source Definition", "[32337 mp TRANSFORMATION Source Definition]"},
        {true, u"TRANSFORMATION", u"TYPE", u"Source Definition", "[32337 mp TRANSFORMATION Source Definition]"},
    };
    for (const Case& c : cases) {
        TLoaderMapping mapping(u"mp", 9);
        if (c.mapplet) mapping.createMappletWidget();
        XmlDoc doc;
        TXMLNode element = XmlDoc::add(doc.root, c.element, {{u"NAME", u"X"}, {c.typeAttribute, c.type}});
        MappingImport import(&host);
        EXPECT_EQ(import.handle(mapping, element), nullptr);
        EXPECT_EQ(import.failed, 1);
        EXPECT_TRUE(import.reported(c.expected)) << c.expected;
        // A refused element must leave nothing behind in a plain mapping. Mapplets are exempt from
        // this check.
        EXPECT_TRUE(mapping.m_usedObjects.isEmpty() || c.mapplet);
        if (c.mapplet) dropMappletWidget(mapping);
    }
    // A mapplet may hold what a mapping may not.
    TLoaderMapping mapplet(u"mp", 9);
    mapplet.createMappletWidget();
    XmlDoc doc;
    MappingImport import(&host);
    import.handle(mapplet, XmlDoc::add(doc.root, u"TRANSFORMATION",
                                       {{u"NAME", u"IN"},
                                        { u"TYPE",
                                          u"Input Transformation" }}));
    // Only the absence of the refusal is checked. The element is a bare one, so other messages
    // about it would not fail the test.
    EXPECT_FALSE(import.reported("[32337"));
    dropMappletWidget(mapplet);
}

TEST_F(MapXml, UnknownTypesAreErrorsForElementsAndWarningsForConnectors) {
    auto mapping = makeMapping();
    XmlDoc doc;
    MappingImport import(&host);
    EXPECT_EQ(import.handle(*mapping,
                            XmlDoc::add(doc.root, u"TRANSFORMATION", {{u"NAME", u"Q"}, {u"TYPE", u"Nope"}})),
              nullptr);
    EXPECT_TRUE(import.reported("[32004 Nope Q]"));
    EXPECT_EQ(import.failed, 1);

    // A separate driver, because the element error above has already set failed on the first one,
    // and the connector checks need it to stay 0.
    MappingImport connectors(&host);
    auto connector = [&](const char16_t* fromType, const char16_t* toType, const char16_t* toField) {
        return connectors.handle(*mapping, XmlDoc::add(doc.root, u"CONNECTOR",
                                                       {{u"FROMINSTANCE", u"EXP_A1"},
                                                        {u"FROMINSTANCETYPE", fromType},
                                                        {u"FROMFIELD", u"ID_OUT"},
                                                        {u"TOINSTANCE", u"EXP_B1"},
                                                        {u"TOFIELD", toField},
                                                        {u"TOINSTANCETYPE", toType}}));
    };
    EXPECT_EQ(connector(u"Bogus", u"Expression", u"COPY"), nullptr);
    EXPECT_TRUE(connectors.reported("Error : Invalid From Instance Type : Bogus ...Ignoring connector"));
    EXPECT_EQ(connector(u"Expression", u"Bogus2", u"COPY"), nullptr);
    EXPECT_TRUE(connectors.reported("Error : Invalid To Instance Type : Bogus2 ...Ignoring connector"));
    // The type names are fine here, but the port does not exist on EXP_B1. The message gives the
    // source port and instance first, then the target port and instance.
    EXPECT_EQ(connector(u"Expression", u"Expression", u"MISSING"), nullptr);
    EXPECT_TRUE(connectors.reported("[32020 ID_OUT EXP_A1 MISSING EXP_B1]"));
    // Connector problems drop the connector only.
    EXPECT_EQ(connectors.failed, 0);
    EXPECT_TRUE(connectors.errors.empty());
    EXPECT_EQ(mapping->m_widgetInstances[0]->getDependencies()->entries(), 2u);

    // A repeated connector is taken without a second link.
    EXPECT_EQ(connector(u"Expression", u"Expression", u"COPY"), mapping.get());
    EXPECT_EQ(mapping->m_widgetInstances[0]->getDependencies()->entries(), 2u);
    // Same target port as before but another source port, so this is no repeat and the count goes
    // from 2 to 3. The new link must be a full pair, with the two records being each other's peer.
    EXPECT_EQ(connectors.handle(*mapping, XmlDoc::add(doc.root, u"CONNECTOR",
                                                      {{u"FROMINSTANCE", u"EXP_A1"},
                                                       {u"FROMINSTANCETYPE", u"Expression"},
                                                       {u"FROMFIELD", u"ID"},
                                                       {u"TOINSTANCE", u"EXP_B1"},
                                                       {u"TOFIELD", u"COPY"},
                                                       {u"TOINSTANCETYPE", u"Expression"}})),
              mapping.get());
    EXPECT_EQ(mapping->m_widgetInstances[0]->getDependencies()->entries(), 3u);
    TWidgetDependency* made = mapping->m_widgetInstances[0]->getDependencies()->last();
    EXPECT_EQ(made->getPeer()->getParent(), mapping->m_widgetInstances[1]);
    EXPECT_EQ(made->getPeer()->getPeer(), made);
}

TEST_F(MapXml, TargetLoadOrderMustNameATarget) {
    auto mapping = makeMapping();
    XmlDoc doc;
    MappingImport import(&host);
    // An instance that exists but is not a target is refused just like a name that does not exist,
    // and after both attempts the real target still has its order of 3.
    EXPECT_EQ(import.handle(*mapping, XmlDoc::add(doc.root, u"TARGETLOADORDER",
                                                  {{u"TARGETINSTANCE", u"EXP_A1"}, {u"ORDER", u"5"}})),
              nullptr);
    EXPECT_EQ(import.handle(*mapping, XmlDoc::add(doc.root, u"TARGETLOADORDER",
                                                  {{u"TARGETINSTANCE", u"NOPE"}, {u"ORDER", u"5"}})),
              nullptr);
    auto* target = dynamic_cast<TTargetInstance*>(mapping->m_widgetInstances[2]);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getTargetLoadOrder(), 3u);
    // The name is written in lower case on purpose: instances are found without regard to case, so
    // this reaches T_ORDERS1 and changes its order to 5.
    EXPECT_EQ(import.handle(*mapping, XmlDoc::add(doc.root, u"TARGETLOADORDER",
                                                  {{u"TARGETINSTANCE", u"t_orders1"}, {u"ORDER", u"5"}})),
              mapping.get());
    EXPECT_EQ(target->getTargetLoadOrder(), 5u);
}

TEST_F(MapXml, AnInvalidMappletNameFailsTheImport) {
    TLoaderMapping mapplet;
    mapplet.createMappletWidget();
    XmlDoc doc;
    MappingImport import(&host);
    TXMLNode element = XmlDoc::add(doc.root, u"MAPPLET", {{u"NAME", u"9bad"}});
    EXPECT_EQ(import.read(mapplet, element), -1);
    EXPECT_FALSE(import.errors.empty());
    // The refused mapplet must not remain the current mapping, or later elements would be read
    // into it.
    EXPECT_EQ(import.currentMapping, nullptr);
    dropMappletWidget(mapplet);
}

// Exports write a mapplet's own transformation inside it; a mapplet without one is refused with a
// message instead of leaving an unnamed stand-in that can be neither written nor saved.
TEST_F(MapXml, AMappletWithoutItsOwnTransformationIsRefused) {
    TLoaderMapping mapplet;
    mapplet.createMappletWidget();
    XmlDoc doc;
    MappingImport import(&host);
    TXMLNode element = XmlDoc::add(doc.root, u"MAPPLET", {{u"NAME", u"mplt_bare"}});
    // The missing transformation is not noticed while reading, since it could still come in a
    // later child. Only completion, when the whole element has been seen, can refuse it.
    ASSERT_EQ(import.read(mapplet, element), 0) << import.log.str().toUtf8();
    RefAssertScope asserts;
    EXPECT_NE(import.complete(mapplet), 0);
    EXPECT_TRUE(import.reported("Mapplet mplt_bare has no TRANSFORMATION of type Mapplet"))
        << import.log.str().toUtf8();
    // The refusal has to be an ordinary message in the log. An assertion would mean the completion
    // ran on and stumbled over the missing transformation.
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    dropMappletWidget(mapplet);
}

// ---- revert ----

// Hands a revert the test's graph and cache; refuses nothing.
class RevertManager : public TRevertManager {
  public:
    // The codes are collected so that the failing assertion on revert can print them.
    std::vector<unsigned> errors;
    TDepGraph graph;
    // Stays null until the test sets it, which has to happen before revert is called. The manager
    // does not own the cache.
    TCacheManager* cache = nullptr;
    void reportError(unsigned code, const QvUString&) override { errors.push_back(code); }
    int confirmRevert(uint32_t, const QvUString&) override { return 1; }
    TCacheManager* getCacheManager() override { return cache; }
    TDepGraph* getDepGraph() override { return &graph; }
};

// Gives the definitions it holds back by id, as the folder cache would.
class DefinitionCache : public TCacheManager {
  public:
    // Borrowed pointers: the mapping under test owns the definitions, and this cache neither locks
    // nor frees them.
    std::vector<TRepTable*> held;
    TRepositoryBase* getRepository() const override { return nullptr; }
    int writeUnlock(TRepositObject*) override { return 0; }
    int readUnlock(TRepositObject*) override { return 0; }
    TRepWidget* getWidget(unsigned id, unsigned, unsigned, int, int, int) override {
        // The cast keeps the kinds apart: asking for a transformation with the id of a target
        // gives null, not a pointer of the wrong type.
        return dynamic_cast<TRepWidget*>(find(id));
    }
    TRepTarget* getTarget(unsigned id, unsigned, unsigned, int, int, int) override {
        return dynamic_cast<TRepTarget*>(find(id));
    }

  private:
    // Matches on the id alone; the version and the other arguments of the callers are ignored. An
    // id that is not held gives null.
    TRepTable* find(unsigned id) const {
        for (TRepTable* definition : held)
            if (definition->getObjectId() == id) return definition;
        return nullptr;
    }
};

TEST_F(MapXml, AfterARevertTheMappingExportsAsTheSavedOne) {
    // As a repository stores it: own transformations named as their instances, a version, and
    // the ERP program dated just after the last save.
    auto stored = [this] {
        auto mapping = makeMapping();
        mapping->setVersionNumber(1, 0);
        // Transformations that belong to the mapping take their instance's name, so EXP_A becomes
        // EXP_A1. The reusable target keeps its own name, which other mappings could refer to.
        for (TWidgetInstance* instance : mapping->m_widgetInstances)
            if (!instance->getWidget()->isReusable()) instance->getWidget()->setName(instance->getInstanceName());
        mapping->setSubjectId(3);
        for (TRepTable* definition : mapping->m_usedObjects) {
            definition->changeReposit(&host);
            definition->m_subjectId = 3;
        }
        dynamic_cast<TERPProgramInfo*>(mapping->m_erpPrograms[0])->m_installTime = u"01/01/2026 10:00:05";
        return mapping;
    };
    host.setUser(new TRepUser);
    auto mapping = stored();
    const std::string saved = exportText(*mapping);
    // Each fetch gets a mapping of its own, and release gives up ownership to the code that
    // fetched it. The lambda refers to the local stored, so it must not be called after this test
    // body has ended.
    host.saved = [&stored] { return stored().release(); };
    host.setResult("mappingExists", 1);

    // The edits touch three different parts: the mapping's own text, an instance and a variable. A
    // revert that restores only some of them still fails the final comparison.
    mapping->setDescription(QvUString(u"edited"));
    mapping->m_widgetInstances[0]->setInstanceName(QvUString(u"EXP_RENAMED"));
    dynamic_cast<TMapVariable*>(mapping->m_variables[0])->m_defaultValue = u"US";
    mapping->setModified(1);
    // Makes sure the edits show up in the export. If they did not, the comparison after the revert
    // would pass even if revert did nothing.
    ASSERT_NE(exportText(*mapping), saved);

    RevertManager manager;
    DefinitionCache cache;
    for (TRepTable* definition : mapping->m_usedObjects) cache.held.push_back(definition);
    manager.cache = &cache;
    // The repository's view: the mapping with its definitions below it.
    auto recordOf = [](TRepositObject* object) {
        return TDependency::createDependencyFromObject(object, QV_RUNTIME_CLASS(TRevertDep), 0, 0);
    };
    // The mapping's record goes in first and without a parent; the record of each definition is
    // then placed below it, so top must be in the graph before the loop uses it.
    TDependency* top = recordOf(mapping.get());
    ASSERT_EQ(manager.graph.addObject(top, nullptr), 0);
    for (TRepTable* definition : mapping->m_usedObjects) ASSERT_EQ(manager.graph.addObject(recordOf(definition), top), 0);

    ASSERT_EQ(mapping->revert(&manager, 0), 0) << ::testing::PrintToString(manager.errors);
    // The comparison is with the text taken before the edits, and the modified mark must be gone
    // as well.
    EXPECT_EQ(exportText(*mapping), saved);
    EXPECT_EQ(mapping->isModified(), 0);
}

TEST_F(MapXml, ImportsOnTwoThreadsKeepTheirOwnMappings) {
    const std::string path = std::string(TEST_DATA_DIR) + "/xml/mapping_export.xml";
    TXMLGenerate parsed;
    ASSERT_EQ(parsed.createDOMTree(QvUString(path.c_str())), 0);
    const TXMLNode element = parsed.getRootNode().getFirstChild();
    // Each import has its own host, as two sessions of a real host would: the reference host
    // records its calls without a lock.
    auto run = [&](TLoaderMapping* mapping, TLoaderMapping** seen, int* result) {
        MapXmlHost own;
        MappingImport import(&own);
        *result = import.read(*mapping, element);
        *seen = import.currentMapping;
    };
    auto first = emptyMapping();
    auto second = emptyMapping();
    TLoaderMapping* seenFirst = nullptr;
    TLoaderMapping* seenSecond = nullptr;
    // Both results start as failures, so a run that never reached its assignment cannot pass as a
    // success.
    int r1 = -1, r2 = -1;
    // The lambda refers to element, and the threads write to locals of this test, so both must be
    // joined before any result is read or the scope ends.
    std::thread a(run, first.get(), &seenFirst, &r1);
    std::thread b(run, second.get(), &seenSecond, &r2);
    a.join();
    b.join();
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
    // Each import must have seen its own mapping as the current one. If that pointer were shared
    // between imports, one thread could end up with the other's.
    EXPECT_EQ(seenFirst, first.get());
    EXPECT_EQ(seenSecond, second.get());
    EXPECT_EQ(first->m_widgetInstances.entries(), 3u);
    EXPECT_EQ(second->m_widgetInstances.entries(), 3u);
}

}  // namespace
