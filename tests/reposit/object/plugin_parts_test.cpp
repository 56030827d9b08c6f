// The objects a plug-in declares: libraries, connection kinds, extension links, attribute
// definitions and templates, read from and written to their plug-in definition elements.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/template.h"
#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/assertrecorder.h"

namespace {

using Attrs = std::vector<std::pair<const char16_t*, const char16_t*>>;

// A repository that knows the connection and extension object types.
class KindsHost : public TRefRepository {
  public:
    // The tree is loaded from this constructor's body, where the object already counts as a
    // KindsHost, so virtual calls made by the load reach the overrides below. The check is an
    // EXPECT because an ASSERT returns from its function, which a constructor doesn't allow.
    KindsHost() { EXPECT_EQ(initObjectTree(), 0); }
    // These rows are what type names in the test elements resolve against: "Reader" in an
    // attribute becomes 78, and 78 is written back as "Reader". A type number without a row, such
    // as 5, has no name to export.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{73, u"Relational"},
                                                            {74, u"Application"},
                                                            {75, u"FTP"},
                                                            {76, u"External Loader"},
                                                            {77, u"Queue"},
                                                            {78, u"Reader"},
                                                            {79, u"Writer"},
                                                            {100, u"Template Extension"},
                                                            {103, u"Lookup Extension"}};
        for (const auto& [type, name] : rows) {
            // The entry is allocated raw and handed over through the list; nothing here deletes
            // it.
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    // The categories and attribute tables report success and add no rows, so the tree holds object
    // types and nothing below them.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
};

// Each message written as its number and its arguments.
void installPluginPartsMessages() {
    // Repeating the number inside the text lets a test compare one string and so check both which
    // message was reported and its arguments in order. A refused "/usr/lib/libacme.so" reads
    // "58016 / /usr/lib/libacme.so" plus a newline that the reporting adds. The conversions must
    // keep the order and types of the reported arguments.
    const std::pair<int, const char16_t*> texts[] = {
        {58001, u"58001 %s"},
        {58174, u"58174 %s"},
        {58016, u"58016 %s %s"},
        {58154, u"58154 %u %u"},
        {58156, u"58156 %s %s"},
        {58025, u"58025 %u %s"},
        {58055, u"58055 %u %s"},
        {58153, u"58153 %u %u"},
        {58134, u"58134 %u %s %u %s %u"},
        {58049, u"58049 %s %u"},
        {58030, u"58030 %s"},
        {58151, u"58151 %s"},
        {58121, u"58121 %s %s %d"},
        {58149, u"58149 %s %s"},
        {58112, u"58112 %u %s"},
        {58113, u"58113 %s %u"},
        {58176, u"58176 %u %u"},
        {58182, u"58182 %s"},
        {58181, u"58181 %s [%s]"},
        {58180, u"58180 %s %s [%s]"},
        {32296, u"32296 %s %s"},
        {58175, u"58175 %s"},
        {58131, u"58131 %u"},
        {58003, u"58003 %s"},
        {58029, u"58029 %s"},
        {32016, u"32016 %s"},
        {58161, u"58161 %u %u %u"},
        {58081, u"58081 %s %u %s %u %u"},
        {58050, u"58050 %u"},
    };
    // Each test that compares message text runs this installer first; tests that look at values or
    // the error flag alone can do without it.
    for (const auto& [n, text] : texts) qvSetMsgText(n, QvUString(text));
}

// One element read through a plug-in import context, as the import handler does it.
struct Element {
    // The context is given the addresses of the element's attribute list, the plug-in list and the
    // message stream, so it must stay the last member: it is built after them and destroyed before
    // them.
    Element(TRepositoryBase* repository, const char16_t* name, const Attrs& attrs,
            TRepositObject* parent = nullptr, TImportedPlugin* record = nullptr)
        : element(name), context(repository, name, &element.getXMLAttributes(), &plugins, &messages) {
        // Attributes are added after the context was built. That works because the context was
        // given a pointer to the element's own list, and readBack relies on the same thing when it
        // adds attributes later still.
        for (const auto& [n, v] : attrs) element.addAttribute(n, v);
        context.setParent(parent);
        context.setImportedPlugin(record);
    }
    // Holds what was reported through this one context since it was built. Tests make a new
    // Element for each step so that a message from an earlier step can't appear in a later
    // comparison.
    QvUString text() const { return messages.str(); }
    TXMLElement element;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    zostrstream messages;
    TPluginImportContext context;
};

// A plug-in record with its plug-in, as the handler holds it while the plug-in is read.
struct Record {
    // One Record shared by several elements keeps its lists between them, which is what lets a
    // later element be checked against components, links and connections filed earlier. Tests that
    // need empty lists build a new one.
    Record() : record(new TRepPlugin) {}
    TRepPlugin* plugin() { return record.getPlugin(); }
    TImportedPlugin record;
};

// The child the parent makes of one element (the element's own context, parent set).
TRepositObject* child(TRepositoryBase* repository, TRepositObject* parent, TImportedPlugin* record,
                      const char16_t* name, const Attrs& attrs, QvUString* messages = nullptr,
                      RWTPtrOrderedVector<TRepLibrary>* libList = nullptr, int* error = nullptr) {
    // The element, its context and its stream end with this function, so the text and the error
    // flag are copied out before the return. The made object outlives them.
    Element e(repository, name, attrs, parent, record);
    // Set even when null: an AUXFILE is filed in this list, while a LIBRARY read under a
    // connection kind lands in that kind's own list.
    e.context.setCurrentLibList(libList);
    TRepositObject* made = parent->pluginHandleElement(&e.context);
    if (messages != nullptr) *messages = e.text();
    if (error != nullptr) *error = e.context.getError();
    return made;
}

}  // namespace

// ==== libraries ====

TEST(PluginLibrary, NamesOfSystemsAndKindsIgnoreCase) {
    // Names are matched without regard to case, and a name that matches nothing, the empty one
    // included, gives 0. In the other direction an unknown number gives the text "UNKNOWN".
    EXPECT_EQ(TRepLibrary::getOSTypeByName(u"linux"), 2004u);
    EXPECT_EQ(TRepLibrary::getOSTypeByName(u"Solaris"), 2000u);
    EXPECT_EQ(TRepLibrary::getOSTypeByName(u""), 0u);
    EXPECT_EQ(TRepLibrary::getLibraryTypeByName(u"icon16x16"), 16384u);
    EXPECT_EQ(TRepLibrary::getOSTypeName(3000), QvUString(u"UNKNOWN"));
    EXPECT_EQ(TRepLibrary::getOSTypeName(2005), QvUString(u"OS390"));
    // Without an argument the answer is expected to be 2004, the number the name "linux" maps to
    // above.
    EXPECT_EQ(TRepLibrary::getOSType(), 2004u);
}

// An omitted OSTYPE or TYPE is accepted, but one that is present must name a known value, so
// TYPE="" fails. A NAME must be a bare file name: the message gives the offending character, then
// the whole name. For "..\libacme.dll" that character is the backslash, and a dot is blamed just
// for "..", where no separator is found.
TEST(PluginLibrary, ReadingRefusesUnknownSystemsKindsAndPaths) {
    installPluginPartsMessages();
    KindsHost host;
    struct Case {
        Attrs attrs;
        int accepted;
        const char16_t* message;
    } cases[] = {
        {{{u"NAME", u"libacme.so"}, {u"OSTYPE", u"linux"}, {u"TYPE", u"server"}}, 1, u""},
        {{{u"NAME", u"libacme.so"}}, 1, u""},
        {{{u"NAME", u"libacme.so"}, {u"OSTYPE", u"BeOS"}}, 0, u"58001 BeOS\n"},
        {{{u"NAME", u"libacme.so"}, {u"TYPE", u""}}, 0, u"58174 \n"},
        {{{u"NAME", u"/usr/lib/libacme.so"}}, 0, u"58016 / /usr/lib/libacme.so\n"},
        {{{u"NAME", u"..\\libacme.dll"}}, 0, u"58016 \\ ..\\libacme.dll\n"},
        {{{u"NAME", u"C:acme.dll"}}, 0, u"58016 : C:acme.dll\n"},
        {{{u"NAME", u".."}}, 0, u"58016 . ..\n"},
    };
    // A new element and a new library for each row, so neither a message nor a half-read field
    // carries over.
    for (const Case& c : cases) {
        Element e(&host, u"LIBRARY", c.attrs);
        TRepLibrary library;
        EXPECT_EQ(library.pluginConstructUsing(&e.context), c.accepted) << QvUString(c.message).toUtf8();
        // The result and the error flag are opposites: 1 goes with error 0, and 0 goes with error
        // 1. A caller may therefore test either.
        EXPECT_EQ(e.context.getError(), 1 - c.accepted);
        EXPECT_EQ(e.text(), QvUString(c.message));
    }
    // The table above proves acceptance alone; this read checks the numbers behind the names, 2004
    // for "linux" and 512 for "server".
    Element e(&host, u"LIBRARY", {{u"NAME", u"libacme.so"}, {u"OSTYPE", u"linux"}, {u"TYPE", u"server"}});
    TRepLibrary library;
    ASSERT_EQ(library.pluginConstructUsing(&e.context), 1);
    EXPECT_EQ(library.getOsType(), 2004u);
    EXPECT_EQ(library.getLibType(), 512u);
}

// What the AUXFILE element says about system and kind is overruled. It asks for LINUX and HELP,
// but the parent's system 2000 is kept, and the kind becomes 513, one above the parent's 512.
TEST(PluginLibrary, AuxiliaryFileTakesItsParentsOwnerSystemAndKind) {
    KindsHost host;
    TRepLibrary parent;
    // The arguments are owner type, owner subtype, component type and component id, in that order;
    // the checks below read back 76 and 128.
    parent.setOwner(76, 200001, 128, 200001);
    parent.setOsType(2000);
    parent.setLibType(512);
    RWTPtrOrderedVector<TRepLibrary> list;
    int error = 0;
    TRepositObject* made =
        child(&host, &parent, nullptr, u"AUXFILE",
              {{u"NAME", u"acme.cfg"}, {u"OSTYPE", u"LINUX"}, {u"TYPE", u"HELP"}}, nullptr, &list, &error);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(list.entries(), 1u);
    // The returned pointer is the list entry itself and not a copy, so the caller must not delete
    // it separately.
    EXPECT_EQ(list[0], made);
    EXPECT_EQ(list[0]->getLibType(), 513u);
    EXPECT_EQ(list[0]->getOsType(), 2000u);
    EXPECT_EQ(list[0]->getName(), QvUString(u"acme.cfg"));
    EXPECT_EQ(list[0]->getOwnerType(), 76u);
    EXPECT_EQ(list[0]->getComponentType(), 128u);
    // Another child is dropped without an error.
    EXPECT_EQ(child(&host, &parent, nullptr, u"LIBRARY", {{u"NAME", u"x.so"}}, nullptr, &list, &error),
              nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(list.entries(), 1u);
    // The list holds bare pointers, and the new file was filed here, so the entries are freed
    // explicitly before the list goes out of scope.
    list.clearAndDestroy();
}

// ==== connection kinds ====

// An element that only reads itself inside a particular owner, met outside it (at the top of the
// document, where it has no owner, or under another element), fails its plug-in without a misuse
// report; the import names the plug-in that failed.
TEST(PluginParts, AChildOutsideTheOwnerItNeedsIsRefused) {
    installPluginPartsMessages();
    KindsHost host;
    Record r;
    struct Case {
        const char16_t* element;
        Attrs attrs;
        std::function<std::unique_ptr<TRepositObject>()> make;
    };
    // Each factory makes a fresh object, because a case can run once per parent and a failed read
    // may leave fields behind. The common base pointer lets one loop drive the three classes.
    const Case cases[] = {
        {u"MEDEFINITION",
         {{u"NAME", u"m"}, {u"DATATYPE", u"STRING"}, {u"MAXLENGTH", u"10"}},
         [] { return std::make_unique<TRepMMDMetaExt>(); }},
        {u"ATTRIBUTE", {{u"NAME", u"a"}}, [] { return std::make_unique<TRepObjectAttr>(); }},
        {u"TEMPLATEATTRIBUTE",
         {{u"NAME", u"a"}, {u"VALUE", u"b"}},
         [] { return std::make_unique<TTemplateAttr>(); }},
    };
    for (const Case& c : cases) {
        const bool needsAnOwner = QvUString(c.element) == QvUString(u"ATTRIBUTE");
        // Null stands for the top of the document. The plug-in is a real parent but of the wrong
        // class, so both a missing and an unsuitable owner are tried.
        for (TRepositObject* parent :
             {static_cast<TRepositObject*>(nullptr), static_cast<TRepositObject*>(r.plugin())}) {
            if (needsAnOwner && parent != nullptr) continue;  // an attribute reads itself under any owner
            Element e(&host, c.element, c.attrs, parent, &r.record);
            // The recorder must exist before the object is made and read, so that a misuse report
            // from either step is counted. Refusing bad input has to go through the error flag and
            // leave this count at 0.
            AssertRecorder asserts;
            std::unique_ptr<TRepositObject> object = c.make();
            EXPECT_EQ(object->pluginConstructUsing(&e.context), 0) << e.text().toUtf8();
            EXPECT_EQ(e.context.getError(), 1);
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        }
    }
}

// A connection or extension element that names no kind a plug-in component can stand for is
// refused with a message: the plug-in fails, records no component and reports no misuse.
TEST(PluginConnection, AKindWithoutAComponentTypeFailsThePlugin) {
    installPluginPartsMessages();
    // This text isn't among the shared ones, so it is installed here; the EXTENSION case compares
    // against it.
    qvSetMsgText(58194, u"58194 %s");
    KindsHost host;
    struct Case {
        const char16_t* element;
        Attrs attrs;
        const char16_t* message;
    };
    // Both elements are complete apart from CONNECTIONTYPE or EXTENSIONTYPE. The message argument
    // is that absent name, which is why the expected text ends in a blank before the newline.
    const Case cases[] = {
        {u"CONNECTION",
         {{u"NAME", u"acme"}, {u"CONNECTIONSUBTYPE", u"200001"}, {u"COMPONENTVERSION", u"1.0.0"}},
         u"58003 \n"},
        {u"EXTENSION",
         {{u"NAME", u"acme"}, {u"EXTENSIONSUBTYPE", u"200001"}, {u"COMPONENTVERSION", u"1.0.0"}},
         u"58194 \n"},
    };
    for (const Case& c : cases) {
        // A new plug-in for each case, so the emptiness checks below speak about this element
        // alone.
        Record r;
        Element e(&host, c.element, c.attrs, r.plugin(), &r.record);
        AssertRecorder asserts;
        EXPECT_EQ(r.plugin()->pluginHandleElement(&e.context), nullptr);
        EXPECT_EQ(e.context.getError(), 1);
        EXPECT_EQ(e.text(), QvUString(c.message));
        // The refusal must leave nothing half done: neither a component in the plug-in nor an
        // entry in the record's lists, otherwise later steps would work with a kind that was never
        // read.
        EXPECT_TRUE(r.plugin()->getComponents()->isEmpty());
        EXPECT_TRUE(r.record.getConnectionList().isEmpty());
        EXPECT_TRUE(r.record.getExtensionList().isEmpty());
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// The bound itself is excluded: 200000 is refused and 200001 is the lowest subtype accepted. In
// the message both arguments are 200000 here, so this case can't tell the subtype from the bound.
TEST(PluginConnection, SubtypeMustLieAbovePluginFloor) {
    installPluginPartsMessages();
    KindsHost host;
    Record r;
    Element low(&host, u"CONNECTION",
                {{u"NAME", u"acme"},
                 {u"CONNECTIONTYPE", u"Relational"},
                 {u"CONNECTIONSUBTYPE", u"200000"},
                 {u"COMPONENTVERSION", u"1.0.0"}},
                r.plugin(), &r.record);
    // The kind reads itself directly instead of through the plug-in's child handling, so this
    // checks the reading alone and expects nothing to be filed.
    TRepCnxSubtype refused;
    EXPECT_EQ(refused.pluginConstructUsing(&low.context), 0);
    EXPECT_EQ(low.text(), QvUString(u"58154 200000 200000\n"));

    Element ok(&host, u"CONNECTION",
               {{u"NAME", u"acme"},
                {u"CONNECTIONTYPE", u"Relational"},
                {u"CONNECTIONSUBTYPE", u"200001"},
                {u"COMPONENTVERSION", u"1.0.0"},
                {u"ISRELATIONAL", u"YES"},
                {u"HASCODEPAGE", u"yes"}},
               r.plugin(), &r.record);
    TRepCnxSubtype kind;
    EXPECT_EQ(kind.pluginConstructUsing(&ok.context), 1);
    EXPECT_EQ(kind.getCnxType(), 73u);
    // 40 is 32 + 8, two bits, matching the two options given as yes. The lower-case "yes" counts
    // the same as "YES".
    EXPECT_EQ(kind.getBitOptions(), 40u);
    EXPECT_EQ(kind.isSDKPlugin(), 1);
}

// Both case and blanks are ignored on reading, so "ExternalLoader" matches the registered
// "External Loader" and gives 76. Writing does not echo the spelling that was read: it takes the
// registered name, keeps its blank and puts it in capitals.
TEST(PluginConnection, LoaderTypeNamesResolveAndAreWrittenInCapitals) {
    KindsHost host;
    for (const char16_t* name : {u"ExternalLoader", u"external loader", u"EXTERNALLOADER"}) {
        Record r;
        Element e(&host, u"CONNECTION",
                  {{u"NAME", u"acme"},
                   {u"CONNECTIONTYPE", name},
                   {u"CONNECTIONSUBTYPE", u"200001"},
                   {u"COMPONENTVERSION", u"1.0.0"}},
                  r.plugin(), &r.record);
        TRepCnxSubtype kind;
        EXPECT_EQ(kind.pluginConstructUsing(&e.context), 1);
        EXPECT_EQ(kind.getCnxType(), 76u);
    }
    TRepPlugin plugin;
    // A connection kind carries no version of its own; the export takes it from the plug-in's
    // component whose type and id fit the kind. For kind 76 with subtype 200001 that is component
    // 128 with id 200001, hence "1.0.0" below.
    EXPECT_EQ(0, plugin.addComponent(new TRepPluginComponent(128, 200001, u"1.0.0", 1)));
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    // This is how the export finds the plug-in, and through it the component with the version.
    context.setParentObject(&plugin);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"PLUGIN");
    TRepCnxSubtype kind(76, 200001);
    kind.setName(u"acme");
    TXMLNode made;
    ASSERT_EQ(kind.exportPluginXMLNode(&root, &made, &context), 0);
    // The element is handed out for the caller to own, so it is put in a unique_ptr at once.
    std::unique_ptr<const TXMLElementLite> element(made.getElement());
    // A missing attribute is returned as null, so it has to be ruled out before the value is
    // dereferenced.
    ASSERT_NE(element->getAttributeValue(u"CONNECTIONTYPE"), nullptr);
    EXPECT_EQ(*element->getAttributeValue(u"CONNECTIONTYPE"), QvUString(u"EXTERNAL LOADER"));
    EXPECT_EQ(*element->getAttributeValue(u"COMPONENTVERSION"), QvUString(u"1.0.0"));
}

// Attributes form a linked chain in the order they are read, with no sorting by id. Each one also
// stores the id of its successor, and both the id and the name must be unique within one
// connection kind.
TEST(PluginConnection, AttributesChainInDocumentOrderAndRepeatsAreRefused) {
    installPluginPartsMessages();
    KindsHost host;
    Record r;
    TRepCnxSubtype kind(73, 200001);
    for (const char16_t* id : {u"7", u"3", u"9"}) {
        int error = 0;
        // Kept in a named variable because Attrs stores bare character pointers, and the text must
        // live until the element has been built.
        QvUString name = QvUString(u"attr") + QvUString(id);
        EXPECT_NE(
            child(&host, &kind, &r.record, u"ATTRIBUTE",
                  {{u"NAME", name.c_str()}, {u"ID", id}, {u"TYPE", u"PROPERTY"}, {u"DATATYPE", u"STRING"}},
                  nullptr, nullptr, &error),
            nullptr);
        EXPECT_EQ(error, 0);
    }
    TRepObjectAttr* first = kind.getAttributes();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->getNext(), nullptr);
    ASSERT_NE(first->getNext()->getNext(), nullptr);
    // For the ids 7, 3, 9 the sibling ids are 3 after 7 and 9 after 3, so the stored ids must
    // agree with the next pointers. An unsorted sequence is used to show that document order wins.
    EXPECT_EQ(first->getAttrId(), 7u);
    EXPECT_EQ(first->getSiblingId(), 3u);
    EXPECT_EQ(first->getNext()->getSiblingId(), 9u);
    EXPECT_EQ(first->getNext()->getNext()->getNext(), nullptr);

    QvUString messages;
    // A new name with the used id 3 fails with 58112, whose arguments are the id and then the
    // name.
    EXPECT_EQ(child(&host, &kind, &r.record, u"ATTRIBUTE",
                    {{u"NAME", u"other"}, {u"ID", u"3"}, {u"TYPE", u"PROPERTY"}, {u"DATATYPE", u"STRING"}},
                    &messages),
              nullptr);
    EXPECT_EQ(messages, QvUString(u"58112 3 other\n"));
    // A new id with a used name fails with 58113, arguments the other way round. "ATTR9" clashes
    // with the earlier "attr9", so names are compared without regard to case.
    EXPECT_EQ(child(&host, &kind, &r.record, u"ATTRIBUTE",
                    {{u"NAME", u"ATTR9"}, {u"ID", u"12"}, {u"TYPE", u"PROPERTY"}, {u"DATATYPE", u"STRING"}},
                    &messages),
              nullptr);
    EXPECT_EQ(messages, QvUString(u"58113 ATTR9 12\n"));
}

// A library read under a connection kind learns its owner from that kind, not from its own
// element. Kind 76 with subtype 200002 gives owner 76/200002 and component 128/200002: the
// component type follows from the kind, and the component id is the subtype.
TEST(PluginConnection, LibrariesTakeTheKindAsOwnerAndCopiesAreDeep) {
    KindsHost host;
    Record r;
    TRepCnxSubtype kind(76, 200002);
    kind.setName(u"acme");
    ASSERT_NE(child(&host, &kind, &r.record, u"LIBRARY", {{u"NAME", u"libacme.so"}, {u"OSTYPE", u"LINUX"}}),
              nullptr);
    ASSERT_NE(child(&host, &kind, &r.record, u"ATTRIBUTE",
                    {{u"NAME", u"a"}, {u"ID", u"1"}, {u"TYPE", u"PROPERTY"}, {u"DATATYPE", u"STRING"}}),
              nullptr);
    ASSERT_EQ(kind.getLibraries()->entries(), 1u);
    const TRepLibrary* library = (*kind.getLibraries())[0];
    EXPECT_EQ(library->getOwnerType(), 76u);
    EXPECT_EQ(library->getOwnerSubtype(), 200002u);
    EXPECT_EQ(library->getComponentType(), 128u);
    EXPECT_EQ(library->getComponentId(), 200002u);

    // The copy constructor and copyObject are separate paths to a duplicate and have to agree, so
    // both results go through the same checks.
    TRepCnxSubtype copied(kind);
    TRepCnxSubtype deep;
    ASSERT_EQ(deep.copyObject(&kind, 0, nullptr), 1);
    for (const TRepCnxSubtype* copy : {&copied, &deep}) {
        EXPECT_EQ(copy->getName(), QvUString(u"acme"));
        ASSERT_NE(copy->getAttributes(), nullptr);
        // Equal contents at different addresses show that attributes and libraries were
        // duplicated. Were the pointers shared, changing or destroying one kind would damage the
        // other.
        EXPECT_NE(copy->getAttributes(), kind.getAttributes());
        EXPECT_EQ(copy->getAttributes()->getAttrName(), QvUString(u"a"));
        ASSERT_EQ(copy->getLibraries()->entries(), 1u);
        EXPECT_NE((*copy->getLibraries())[0], library);
        EXPECT_EQ((*copy->getLibraries())[0]->getName(), QvUString(u"libacme.so"));
    }
    // Copying must leave the source's own list untouched, neither emptied nor extended.
    EXPECT_EQ(kind.getLibraries()->entries(), 1u);
}

// The two options contradict each other: a kind can't be meant for all partitions while it
// supports none. The message names both attributes, as neither is wrong by itself.
TEST(PluginConnection, AllowedKindRefusesAllPartitionsWithoutPartitionSupport) {
    installPluginPartsMessages();
    KindsHost host;
    // No parent and no record are passed, so this element must be readable, and refusable, without
    // either.
    Element e(&host, u"ALLOWEDCONNECTION",
              {{u"CONNECTIONTYPE", u"Relational"},
               {u"CONNECTIONSUBTYPE", u"5"},
               {u"SUPPORTPARTITIONS", u"NO"},
               {u"ISFORALLPARTITIONS", u"YES"}});
    TRepCnxType allowed;
    EXPECT_EQ(allowed.pluginConstructUsing(&e.context), 0);
    EXPECT_EQ(e.text(), QvUString(u"58156 ISFORALLPARTITIONS SUPPORTPARTITIONS\n"));
}

TEST(PluginConnection, AllowedKindWritesBothPartitionOptions) {
    KindsHost host;
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"CONNECTIONREFERENCE");
    TRepCnxType allowed;
    allowed.setCnxType(76);
    allowed.setCnxSubtype(5);
    // The two bits turn into ISDEFAULT="YES" and SUPPORTPARTITIONS="NO". The all-partitions option
    // isn't set, so it is written as "NO" and not left out.
    allowed.setBitOptions(LINK_OPT_DEFAULT | LINK_OPT_NO_PARTITIONS);
    TXMLNode made;
    ASSERT_EQ(allowed.exportPluginXMLNode(&root, &made, &context), 0);
    std::unique_ptr<const TXMLElementLite> element(made.getElement());
    const std::pair<const char16_t*, const char16_t*> expected[] = {{u"CONNECTIONTYPE", u"EXTERNAL LOADER"},
                                                                    {u"CONNECTIONSUBTYPE", u"5"},
                                                                    {u"ISDEFAULT", u"YES"},
                                                                    {u"ISFORALLPARTITIONS", u"NO"},
                                                                    {u"SUPPORTPARTITIONS", u"NO"}};
    // Both the count and the order of the attributes are fixed here, so adding or moving one in
    // the export breaks this test. The ASSERT also keeps the indexed loop within bounds.
    ASSERT_EQ(element->getAttributeCount(), 5u);
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(element->getAttribute(i)->getName(), QvUString(expected[i].first));
        EXPECT_EQ(element->getAttribute(i)->getValue(), QvUString(expected[i].second));
    }
    // Type 5 has no row in KindsHost, so there is no name to write and the export fails with -1.
    // The null in place of a result node shows that the caller may do without it.
    allowed.setCnxType(5);
    EXPECT_EQ(allowed.exportPluginXMLNode(&root, nullptr, &context), -1);
}

// Both objects have connection type 73, yet the class is part of the comparison: they are unequal,
// and neither comes before the other.
TEST(PluginConnection, DifferentClassesAreNeverEqualOrOrdered) {
    TRepCnxType allowed;
    allowed.setCnxType(73);
    TRepCnxSubtype kind(73, 0);
    EXPECT_EQ(allowed.operator==(kind), 0);
    EXPECT_EQ(allowed.operator<(kind), 0);
    EXPECT_EQ(kind.operator<(allowed), 0);
}

// ==== extension links ====

TEST(PluginLinks, DatabaseTypeLinkChecks) {
    // An omitted DBTYPE is allowed and leaves 4294967295, the largest 32-bit value, as the mark
    // for none given, while an explicit 0 is refused. "12a" fails as a whole instead of being read
    // as 12. The subtype bound again excludes 200000 itself, and "ExternalLoader" fails because 76
    // is a connection kind and not an extension.
    installPluginPartsMessages();
    KindsHost host;
    Record r;
    struct Case {
        Attrs attrs;
        int accepted;
        const char16_t* message;
    } cases[] = {
        {{{u"EXTENSIONTYPE", u"reader"}, {u"EXTENSIONSUBTYPE", u"200001"}}, 1, u""},
        {{{u"DBTYPE", u"0"}, {u"EXTENSIONTYPE", u"Reader"}}, 0, u"58055 0 Reader\n"},
        {{{u"DBTYPE", u"12a"}}, 0, u"32016 12a\n"},
        {{{u"DBTYPE", u"20"}, {u"EXTENSIONSUBTYPE", u"200000"}}, 0, u"58153 200000 200000\n"},
        {{{u"DBTYPE", u"20"}, {u"EXTENSIONTYPE", u"ExternalLoader"}}, 0, u""},
    };
    for (const Case& c : cases) {
        Element e(&host, u"DBTYPETOEXTENSION", c.attrs, r.plugin(), &r.record);
        TRepDbtyp2Extension link;
        EXPECT_EQ(link.pluginConstructUsing(&e.context), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(link.getDbType(), 4294967295u);
            EXPECT_EQ(link.getExtType(), 78u);
        }
        // An empty message means the text isn't compared. That covers the accepted row and also
        // the ExternalLoader row, where the refusal alone is checked.
        if (c.message[0] != 0) {
            EXPECT_EQ(e.text(), QvUString(c.message));
        }
    }
    // The same link twice in one plug-in.
    auto* first = new TRepDbtyp2Extension;
    first->setDbType(20);
    first->setExtType(78);
    first->setExtSubtype(200001);
    // Filed in the record by hand, because the repeat check compares a new link with the links
    // already listed there.
    r.record.getDbtyp2ExtnList().append(first);
    // Extension type 78, subtype 200001 and database type 20 all match the filed link. The message
    // gives them in that order.
    Element again(&host, u"DBTYPETOEXTENSION",
                  {{u"DBTYPE", u"20"}, {u"EXTENSIONTYPE", u"Reader"}, {u"EXTENSIONSUBTYPE", u"200001"}},
                  r.plugin(), &r.record);
    TRepDbtyp2Extension link;
    EXPECT_EQ(link.pluginConstructUsing(&again.context), 0);
    EXPECT_EQ(again.text(), QvUString(u"58161 78 200001 20\n"));
    // A plug-in without database types defines none that a link could name.
    Element post(&host, u"", {}, r.plugin(), &r.record);
    // This step checks the link against the database types listed in the record. The list is still
    // empty, so type 20 can't be found.
    first->pluginOnPostCreate(&post.context);
    EXPECT_EQ(post.text(), QvUString(u"58050 20\n"));
    // With database types of its own, a link must name one of them.
    r.record.getDBTypeList().append(new TRepDBType(30));
    // The list now holds type 30 alone, so the link to 20 still fails; having some database type
    // is not enough.
    Element other(&host, u"", {}, r.plugin(), &r.record);
    first->pluginOnPostCreate(&other.context);
    EXPECT_EQ(other.text(), QvUString(u"58050 20\n"));
    EXPECT_NE(other.context.getError(), 0);
    // With type 20 in the list the same unchanged link passes, so the outcome depends on the
    // record at the time of the call and no earlier failure sticks to the link.
    r.record.getDBTypeList().append(new TRepDBType(20));
    Element named(&host, u"", {}, r.plugin(), &r.record);
    first->pluginOnPostCreate(&named.context);
    EXPECT_EQ(named.text(), QvUString(u""));
    EXPECT_EQ(named.context.getError(), 0);
}

// A hidden attribute is checked twice. Reading it refuses a repeated id at once, while the
// question whether the connection has such an attribute waits for pluginOnPostCreate, which looks
// it up in the kind filed in the record.
TEST(PluginLinks, HiddenConnectionAttributeMustExistInTheConnectionsTree) {
    installPluginPartsMessages();
    KindsHost host;
    Record r;
    auto* kind = new TRepCnxSubtype(73, 200001);
    auto* attribute = new TRepObjectAttr;
    attribute->setAttrId(4);
    // The kind's attribute chain consists of id 4 alone, which makes 4 the good id and 8 the bad
    // one further down.
    kind->setAttributes(attribute);
    r.record.getConnectionList().append(kind);

    // Extension subtype 5 is accepted here although it lies far below the bound that the database
    // type link applies; the connection subtype names the kind filed above.
    Element e(&host, u"CONNECTIONTOEXTENSION",
              {{u"EXTENSIONTYPE", u"Writer"},
               {u"EXTENSIONSUBTYPE", u"5"},
               {u"CONNECTIONNUMBER", u"1"},
               {u"CONNECTIONTYPE", u"relational"},
               {u"CONNECTIONSUBTYPE", u"200001"}},
              r.plugin(), &r.record);
    TRepPluginCnx2Extn link;
    ASSERT_EQ(link.pluginConstructUsing(&e.context), 1);
    Element post(&host, u"", {}, r.plugin(), &r.record);
    // With no hidden attributes yet, it is enough that connection 73/200001 is in the record's
    // list.
    link.pluginOnPostCreate(&post.context);
    EXPECT_EQ(post.context.getError(), 0);

    // Both ids are taken on reading, although the connection has no attribute 8.
    for (const char16_t* id : {u"4", u"8"})
        ASSERT_NE(child(&host, &link, &r.record, u"HIDDENCONNECTIONATTRIBUTETOEXTENSION",
                        {{u"CNXATTRIBUTEID", id}}),
                  nullptr);
    QvUString messages;
    // The second 8 is refused as a repeat and not added, so the count stays at 2.
    EXPECT_EQ(child(&host, &link, &r.record, u"HIDDENCONNECTIONATTRIBUTETOEXTENSION",
                    {{u"CNXATTRIBUTEID", u"8"}}, &messages),
              nullptr);
    EXPECT_EQ(messages, QvUString(u"58131 8\n"));
    ASSERT_EQ(link.getHiddenCnxAttrs().entries(), 2u);
    // The child element gives nothing but an attribute id; the connection type 73 and the
    // extension type 79 come from the link it belongs to.
    EXPECT_EQ(link.getHiddenCnxAttrs()[1]->getCnxType(), 73u);
    EXPECT_EQ(link.getHiddenCnxAttrs()[1]->getExtType(), 79u);

    Element after(&host, u"", {}, r.plugin(), &r.record);
    // Id 4 passes and id 8 is reported. The message uses the registered names, so the "relational"
    // of the element appears as "Relational".
    link.pluginOnPostCreate(&after.context);
    EXPECT_EQ(after.context.getError(), 1);
    EXPECT_EQ(after.text(), QvUString(u"58134 8 Writer 5 Relational 200001\n"));

    // A link to a kind the plug-in does not define.
    TRepPluginCnx2Extn stray(link);
    // Pointing the copy at subtype 200009 leaves it without a matching kind. That is the single
    // message, so its hidden attributes aren't reported on top of it.
    stray.setCnxSubtype(200009);
    Element none(&host, u"", {}, r.plugin(), &r.record);
    stray.pluginOnPostCreate(&none.context);
    EXPECT_EQ(none.text(), QvUString(u"58049 Relational 200009\n"));
    EXPECT_EQ(stray.getHiddenCnxAttrs().entries(), 2u);
    // The copied link has hidden attributes of its own: the same number, at other addresses.
    EXPECT_NE(stray.getHiddenCnxAttrs()[0], link.getHiddenCnxAttrs()[0]);
}

// Option bits take no part in equality: two links to template 5 are equal although one has bit 1
// set. A database type link and a template link differ by class, whatever their fields hold.
TEST(PluginLinks, EqualityIgnoresOptionsAndOnlyTheTransformationLinkIgnoresClass) {
    TRepTmpl2Extension a;
    TRepTmpl2Extension b;
    a.setTemplateId(5);
    b.setTemplateId(5);
    b.setBitOptions(1);
    EXPECT_EQ(a.operator==(b), 1);
    TRepWidgetType2Extension w;
    TRepWidgetType2Extension v;
    v.setBitOptions(3);
    EXPECT_EQ(w.operator==(v), 1);
    TRepDbtyp2Extension d;
    // A newly made link starts with the same 4294967295 that an element without DBTYPE gives.
    EXPECT_EQ(d.getDbType(), 4294967295u);
    EXPECT_EQ(d.operator==(a), 0);
}

// ==== attribute definitions ====

TEST(PluginAttribute, ReadingChecks) {
    // A boolean must have the data type Number, in either case of letters. In the size row no
    // default is given, so the empty value is held against the minimum of 5 and fails; the empty
    // first argument leaves two blanks in "58121  size 5". An id of 0 is refused as well.
    installPluginPartsMessages();
    KindsHost host;
    struct Case {
        Attrs attrs;
        int accepted;
        const char16_t* message;
    } cases[] = {
        {{{u"NAME", u"flag"}, {u"ID", u"1"}, {u"TYPE", u"boolean"}, {u"DATATYPE", u"string"}},
         0,
         u"58030 flag\n"},
        {{{u"NAME", u"flag"}, {u"ID", u"1"}, {u"TYPE", u"boolean"}, {u"DATATYPE", u"Number"}}, 1, u""},
        {{{u"NAME", u"size"},
          {u"ID", u"2"},
          {u"TYPE", u"PROPERTY"},
          {u"DATATYPE", u"NUMBER"},
          {u"MINVALUE", u"5"}},
         0,
         u"58121  size 5\n"},
        {{{u"NAME", u"size"}, {u"ID", u"0"}}, 0, u"58029 0\n"},
    };
    for (const Case& c : cases) {
        // The kind is there as the owner, since an attribute read without one is refused whatever
        // its contents.
        TRepCnxSubtype kind(73, 200001);
        Element e(&host, u"ATTRIBUTE", c.attrs, &kind);
        TRepObjectAttr attribute;
        EXPECT_EQ(attribute.pluginConstructUsing(&e.context), c.accepted) << QvUString(c.message).toUtf8();
        EXPECT_EQ(e.text(), QvUString(c.message));
    }
}

// A given limit is stored in both reads, but it becomes an active check only with
// ISREQUIRED="YES". The minimum of 10 is kept each time, and the flag appears just in the first.
// The default of 20 meets the minimum, so the read itself passes.
TEST(PluginAttribute, RequiredTurnsGivenLimitsIntoChecks) {
    KindsHost host;
    TRepCnxSubtype kind(73, 200001);
    Element required(&host, u"ATTRIBUTE",
                     {{u"NAME", u"size"},
                      {u"ID", u"2"},
                      {u"TYPE", u"PROPERTY"},
                      {u"DATATYPE", u"NUMBER"},
                      {u"DEFAULTVALUE", u"20"},
                      {u"MINVALUE", u"10"},
                      {u"ISREQUIRED", u"YES"},
                      {u"ISINCONNECTIONSTRING", u"YES"},
                      {u"GROUPID", u"3"}},
                     &kind);
    TRepObjectAttr checked;
    ASSERT_EQ(checked.pluginConstructUsing(&required.context), 1);
    // The mask covers both check bits and the result must be the minimum bit alone: no MAXVALUE
    // was given, so no maximum check may switch on.
    EXPECT_EQ(checked.getFlags() & (TRepObjectAttr::FL_MIN_VALIDATION | TRepObjectAttr::FL_MAX_VALIDATION),
              TRepObjectAttr::FL_MIN_VALIDATION);
    EXPECT_NE(checked.getFlags() & TRepObjectAttr::FL_CONNECT_STRING, 0);
    EXPECT_EQ(checked.getGroupInfo(), 0u);  // a connection attribute has no group
    EXPECT_EQ(checked.getMinValue(), 10);

    Element optional(&host, u"ATTRIBUTE",
                     {{u"NAME", u"size"},
                      {u"ID", u"2"},
                      {u"TYPE", u"PROPERTY"},
                      {u"DATATYPE", u"NUMBER"},
                      {u"DEFAULTVALUE", u"20"},
                      {u"MINVALUE", u"10"}},
                     &kind);
    TRepObjectAttr unchecked;
    ASSERT_EQ(unchecked.pluginConstructUsing(&optional.context), 1);
    EXPECT_EQ(unchecked.getFlags() & TRepObjectAttr::FL_MIN_VALIDATION, 0);
    EXPECT_EQ(unchecked.getMinValue(), 10);
}

// Group n becomes bit n - 1: group 16 gives 1 << 15 = 0x8000 and group 1 gives 1. The second call
// replaces the earlier bit instead of adding to it. Numbers outside 1 to 16 and text that is no
// number return 0.
TEST(PluginAttribute, GroupNumbersAndPolicies) {
    uint32_t bit = 0;
    EXPECT_EQ(TRepObjectAttr::setGroupIdInfo(u"16", bit), 1);
    EXPECT_EQ(bit, 0x8000u);
    EXPECT_EQ(TRepObjectAttr::setGroupIdInfo(u"1", bit), 1);
    EXPECT_EQ(bit, 1u);
    for (const char16_t* bad : {u"17", u"0", u"-1", u"x"})
        EXPECT_EQ(TRepObjectAttr::setGroupIdInfo(bad, bit), 0);
    // The policy values 0x10000 and 0x20000 lie above the sixteen group bits, so a group and a
    // policy fit into one number without overlapping. An unknown policy name gives 0.
    EXPECT_EQ(TRepObjectAttr::setGroupPolicyInfo(u"atmostone"), 0x20000u);
    EXPECT_EQ(TRepObjectAttr::setGroupPolicyInfo(u"ExactlyOne"), 0x10000u);
    EXPECT_EQ(TRepObjectAttr::setGroupPolicyInfo(u"some"), 0u);
}

// The entries are child elements, so they aren't known yet when the attribute reads its default.
// The text "high" is stored as it stands and is replaced by an index in pluginOnPostCreate, after
// the children have been read.
TEST(PluginAttribute, MultiValuedDefaultBecomesItsEntrysIndex) {
    installPluginPartsMessages();
    KindsHost host;
    TRepCnxSubtype kind(73, 200001);
    Element e(&host, u"ATTRIBUTE",
              {{u"NAME", u"level"},
               {u"ID", u"3"},
               {u"TYPE", u"MULTIVALUED"},
               {u"DATATYPE", u"STRING"},
               {u"DEFAULTVALUE", u"high"}},
              &kind);
    TRepObjectAttr attribute;
    // Accepted although no entry exists yet to match "high".
    ASSERT_EQ(attribute.pluginConstructUsing(&e.context), 1);
    for (const char16_t* value : {u"Low", u"High"})
        ASSERT_NE(child(&host, &attribute, nullptr, u"MULTIVALUEATTRIBUTE", {{u"NAME", value}}), nullptr);
    QvUString messages;
    // A category makes no object, so null is the normal result here. Success shows in the category
    // bits and failure in the error flag, which the "disk" case below sets.
    EXPECT_EQ(child(&host, &attribute, nullptr, u"ATTRIBUTECATEGORY", {{u"TYPE", u"memory"}}), nullptr);
    int error = 0;
    child(&host, &attribute, nullptr, u"ATTRIBUTECATEGORY", {{u"TYPE", u"disk"}}, &messages, nullptr, &error);
    EXPECT_EQ(error, 1);
    // "memory" set bit 1, and the refused "disk" left it unchanged.
    EXPECT_EQ(attribute.getCategoryInfo(), 1u);
    Element post(&host, u"", {}, &kind);
    attribute.pluginOnPostCreate(&post.context);
    EXPECT_EQ(post.context.getError(), 0);
    // "high" matches "High" without regard to case. Entries are numbered from 0 in document order,
    // Low 0 and High 1, so the value becomes the text "1".
    EXPECT_EQ(attribute.getAttrValue(), QvUString(u"1"));
    ASSERT_NE(attribute.getMultiValues(), nullptr);
    EXPECT_EQ((*attribute.getMultiValues())[1]->getIndex(), 1u);

    // Replaces the index by a text that no entry has, so that the same step has to report it. The
    // message gives the value and then the attribute's name.
    attribute.setValue(u"medium");
    Element missing(&host, u"", {}, &kind);
    attribute.pluginOnPostCreate(&missing.context);
    EXPECT_EQ(missing.text(), QvUString(u"58149 medium level\n"));
}

// ==== templates ====

TEST(PluginTemplate, IdTypeAndVersionChecks) {
    // Zero and malformed text share message 58175, while a proper number at or below the bound of
    // 200000 gets 58176. Type names ignore case.
    installPluginPartsMessages();
    KindsHost host;
    Record r;
    struct Case {
        const char16_t* id;
        const char16_t* type;
        int accepted;
        const char16_t* message;
    } cases[] = {
        {u"200000", u"CUSTOMTRANSFORMATIONTEMPLATE", 0, u"58176 200000 200000\n"},
        {u"200001", u"authenticationmodule", 1, u""},
        {u"0", u"AUTHENTICATIONMODULE", 0, u"58175 0\n"},
        {u"12a", u"AUTHENTICATIONMODULE", 0, u"58175 12a\n"},
    };
    for (const Case& c : cases) {
        Element e(&host, u"TEMPLATE",
                  {{u"NAME", u"acme"}, {u"TYPE", c.type}, {u"ID", c.id}, {u"COMPONENTVERSION", u"1.0.0"}},
                  r.plugin(), &r.record);
        TRepTemplate pluginTemplate;
        EXPECT_EQ(pluginTemplate.pluginConstructUsing(&e.context), c.accepted);
        EXPECT_EQ(e.text(), QvUString(c.message));
        if (c.accepted) {
            // AUTHENTICATIONMODULE is kind 2, the number the attribute test below sets by hand;
            // there, kind 1 is the custom transformation.
            EXPECT_EQ(pluginTemplate.getTemplateKind(), 2u);
        }
    }
}

// The template's kind selects a table of known attributes. A name found there, in whatever case,
// supplies the id, the proper spelling and the permitted values. "is partitionable" with "yes"
// becomes id 5, "Is Partitionable" and "1", and "No" becomes "0". Free-text attributes such as
// "Module Identifier" keep their value as given.
TEST(PluginTemplate, AttributesFollowTheTableOfTheKind) {
    installPluginPartsMessages();
    KindsHost host;
    TRepTemplate custom;
    custom.setTemplateKind(1);
    custom.setTemplateName(u"acme");
    custom.setTemplateId(200001);
    struct Case {
        Attrs attrs;
        uint32_t id;
        const char16_t* name;
        const char16_t* value;
        uint32_t flags;
        const char16_t* message;
    } cases[] = {
        {{{u"NAME", u"is partitionable"}, {u"VALUE", u"yes"}}, 5, u"Is Partitionable", u"1", 1, u""},
        {{{u"NAME", u"Is Partitionable"}, {u"VALUE", u"No"}, {u"ISCLIENTEDITABLE", u"NO"}},
         5,
         u"Is Partitionable",
         u"0",
         3,
         u""},
        {{{u"NAME", u"Is Active"}, {u"VALUE", u"Yes"}, {u"ISCLIENTEDITABLE", u"YES"}},
         7,
         u"Is Active",
         u"1",
         0,
         u"32296 Is Active acme\n"},
        {{{u"NAME", u"module identifier"}, {u"VALUE", u"anything at all"}},
         1,
         u"Module Identifier",
         u"anything at all",
         0,
         u""},
    };
    // ISCLIENTEDITABLE="NO" raises the flags of "Is Partitionable" from 1 to 3, adding bit 2. For
    // "Is Active" a "YES" isn't granted: message 32296 appears and the flags stay 0, but the
    // attribute is still made. A message alone therefore doesn't mean a refusal.
    for (const Case& c : cases) {
        QvUString messages;
        TRepositObject* made = child(&host, &custom, nullptr, u"TEMPLATEATTRIBUTE", c.attrs, &messages);
        // The cast of a null pointer is null, so the check that follows catches both a refused
        // child and one of an unexpected class.
        auto* attribute = dynamic_cast<TTemplateAttr*>(made);
        ASSERT_NE(attribute, nullptr) << messages.toUtf8();
        EXPECT_EQ(attribute->getAttrId(), c.id);
        EXPECT_EQ(attribute->getAttrName(), QvUString(c.name));
        EXPECT_EQ(attribute->getValue(), QvUString(c.value));
        EXPECT_EQ(attribute->getFlags(), c.flags);
        EXPECT_EQ(messages, QvUString(c.message));
    }
    // "Is Partitionable" was read twice and counts twice; unlike a connection's attributes,
    // repeats within a template aren't refused.
    EXPECT_EQ(custom.getAttributes()->entries(), 4u);

    QvUString messages;
    // An attribute with a fixed set of values refuses others. The message gives the value, the
    // attribute and the permitted values in brackets.
    EXPECT_EQ(child(&host, &custom, nullptr, u"TEMPLATEATTRIBUTE",
                    {{u"NAME", u"Transformation Scope"}, {u"VALUE", u"Session"}}, &messages),
              nullptr);
    EXPECT_EQ(messages, QvUString(u"58180 Session Transformation Scope [Row, Transaction, All Input]\n"));
    EXPECT_EQ(child(&host, &custom, nullptr, u"TEMPLATEATTRIBUTE", {{u"NAME", u"Colour"}}, &messages),
              nullptr);
    // A position of 0 means that the message starts with this text. The rest of the list of known
    // names is left open, so extending the table at its end doesn't break the test.
    EXPECT_EQ(messages.find(u"58181 Colour [Module Identifier, Function Identifier, Is Partitionable"), 0u);

    TRepTemplate authentication;
    authentication.setTemplateKind(2);
    // For kind 2 "Is Active" is refused with 58182, which carries the name alone and no list of
    // known names.
    EXPECT_EQ(
        child(&host, &authentication, nullptr, u"TEMPLATEATTRIBUTE", {{u"NAME", u"Is Active"}}, &messages),
        nullptr);
    EXPECT_EQ(messages, QvUString(u"58182 Is Active\n"));
    // Other children are dropped without an error; libraries belong to the template's component.
    int error = 0;
    EXPECT_EQ(child(&host, &custom, nullptr, u"CLASS", {{u"NAME", u"acme"}}, nullptr, nullptr, &error),
              nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_NE(child(&host, &custom, nullptr, u"LIBRARY", {{u"NAME", u"acme.so"}}), nullptr);
    // The library gets the template's component type 512 and the template's id 200001. This 512 is
    // a component type; the equal number seen for a "server" library is a library kind.
    EXPECT_EQ((*custom.getLibraries())[0]->getComponentType(), 512u);
    EXPECT_EQ((*custom.getLibraries())[0]->getComponentId(), 200001u);
}

// Assignment and copy construction treat options differently. Assigning keeps the target's 1,
// while a copy-constructed template takes over the source's 6. Attributes are duplicated in both
// spirit and address by the assignment, so the target's entry is a separate object.
TEST(PluginTemplate, AssignmentKeepsTheTargetsOptionsAndCopiesDeeply) {
    TRepTemplate source;
    source.setTemplateId(200001);
    source.setOptions(6);
    auto* attribute = new TTemplateAttr;
    attribute->setAttrId(5);
    source.getAttributes()->append(attribute);
    TRepTemplate target;
    target.setOptions(1);
    target = source;
    EXPECT_EQ(target.getOptions(), 1u);
    // The result matches 1 & 3 = 1. Had the source's 6 been taken over, the same mask would give
    // 2.
    EXPECT_EQ(target.optionSupported(3), 1u);
    ASSERT_EQ(target.getAttributes()->entries(), 1u);
    EXPECT_NE((*target.getAttributes())[0], attribute);
    TRepTemplate copied(source);
    EXPECT_EQ(copied.getOptions(), 6u);
    EXPECT_EQ(copied.operator==(source), 1);
}

// ==== plug-in filing and the round trip ====

TEST(PluginParts, PluginFilesConnectionsAndTemplatesWithTheirComponents) {
    // Reading a connection or a template through the plug-in files the object in the record and
    // also adds a component to the plug-in, in document order. The component type follows from the
    // kind, 256 for a Queue connection and 512 for a template; id and version come from the
    // element's attributes.
    KindsHost host;
    Record r;
    TRepositObject* kind = child(&host, r.plugin(), &r.record, u"CONNECTION",
                                 {{u"NAME", u"acme"},
                                  {u"CONNECTIONTYPE", u"Queue"},
                                  {u"CONNECTIONSUBTYPE", u"200003"},
                                  {u"COMPONENTVERSION", u"2.1.0"}});
    ASSERT_NE(kind, nullptr);
    TRepositObject* made = child(&host, r.plugin(), &r.record, u"TEMPLATE",
                                 {{u"NAME", u"acme"},
                                  {u"TYPE", u"CUSTOMTRANSFORMATIONTEMPLATE"},
                                  {u"ID", u"200004"},
                                  {u"COMPONENTVERSION", u"1.0.0"}});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(r.record.getConnectionList().entries(), 1u);
    EXPECT_EQ(r.record.getTemplateList().entries(), 1u);
    const auto& components = *r.plugin()->getComponents();
    ASSERT_EQ(components.entries(), 2u);
    EXPECT_EQ(components[0]->getComponentType(), 256u);
    EXPECT_EQ(components[0]->getComponentId(), 200003u);
    EXPECT_EQ(components[0]->getComponentVersion(), QvUString(u"2.1.0"));
    EXPECT_EQ(components[1]->getComponentType(), 512u);
    EXPECT_EQ(components[1]->getComponentId(), 200004u);
}

namespace {

// Reads the children of an exported element back under parent, as the import handler would.
void readBack(TRepositoryBase* repository, TXMLNode node, TRepositObject* parent, TImportedPlugin* record,
              RWTPtrOrderedVector<TRepLibrary>* libList, int& error) {
    // Walks the document depth first: each element is handled by the object made of its parent
    // element, then its own children are read under the object it produced.
    for (TXMLNode at = node.getFirstChild(); !at.isEmpty(); at = at.getNextSibling()) {
        // Nodes that aren't elements have no element to fetch and are passed over.
        if (!at.isElementNode()) continue;
        std::unique_ptr<const TXMLElementLite> lite(at.getElement());
        // The element starts without attributes and gets them from the document in the loop below;
        // its context sees them because it refers to the element's own list.
        Attrs none;
        Element e(repository, lite->getName().c_str(), none, parent, record);
        for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
            e.element.addAttribute(lite->getAttribute(i)->getName(), lite->getAttribute(i)->getValue());
        e.context.setCurrentLibList(libList);
        TRepositObject* made = parent->pluginHandleElement(&e.context);
        // ADD_FAILURE doesn't stop the walk, so one run shows the failures of several elements.
        // The flag is set here and not cleared, so a later success can't hide an earlier failure.
        if (e.context.getError()) {
            error = 1;
            ADD_FAILURE() << lite->getName().toUtf8() << ": " << e.text().toUtf8();
        }
        // Handling an element may change the context's current library list. Its children get the
        // list it leaves behind, while its siblings go on with the one passed in.
        RWTPtrOrderedVector<TRepLibrary>* next = e.context.getCurrentLibList();
        // An element that produced no object has nothing to read its children under, so they are
        // skipped.
        if (made != nullptr) readBack(repository, at, made, record, next, error);
    }
}

}  // namespace

TEST(PluginParts, ExportThenImportGivesEqualObjects) {
    KindsHost host;
    TRepPlugin plugin;
    // Supplies the version that the export writes for kind 76 with subtype 200001 and that the
    // last check expects to come back.
    EXPECT_EQ(0, plugin.addComponent(new TRepPluginComponent(128, 200001, u"1.2.3", 1)));
    TRepCnxSubtype kind(76, 200001);
    kind.setName(u"acme");
    kind.setRunTimeCheck(u"check");
    kind.setBitOptions(TRepCnxSubtype::HAS_USER_NAME | TRepCnxSubtype::HAS_CODE_PAGE);
    auto* level = new TRepObjectAttr;
    level->setAttrId(1);
    level->setAttrName(u"level");
    level->setAttrType(REP_ATTR_MULTIVALUED);
    level->setAttrDataType(REP_ATTR_DT_TEXT);
    level->setAttrScope(REP_SCOPE_DEFINITION | REP_SCOPE_SESSION);
    level->addMultiValue(new TRepMultivaluedAttr(u"Low", 0));
    level->addMultiValue(new TRepMultivaluedAttr(u"High", 0));
    // The value of a multi-valued attribute is held as an entry's index, here 1 for "High". After
    // the import it is "1" again once pluginOnPostCreate has run.
    level->setValue(u"1");
    level->setCategoryInfo(3);
    auto* size = new TRepObjectAttr;
    size->setAttrId(2);
    size->setAttrName(u"size");
    size->setAttrType(REP_ATTR_PROPERTY);
    size->setAttrDataType(REP_ATTR_DT_NUMBER);
    size->setAttrScope(REP_SCOPE_DEFINITION);
    // The default of -2 must lie within -5 to 100, since an attribute whose default misses its
    // limit is refused on reading. Negative numbers also check that the sign survives the text
    // form.
    size->setValue(u"-2");
    size->setMinValue(-5);
    size->setMaxValue(100);
    // FL_REQUIRED has to accompany the two check flags: on reading, limits turn into checks only
    // for a required attribute, and the flags are compared exactly below.
    size->setFlags(TRepObjectAttr::FL_APPLICABLE | TRepObjectAttr::FL_REQUIRED |
                   TRepObjectAttr::FL_MIN_VALIDATION | TRepObjectAttr::FL_MAX_VALIDATION |
                   TRepObjectAttr::FL_CONNECT_STRING | TRepObjectAttr::FL_SESSION_VAR |
                   TRepObjectAttr::FL_VAR_PREFIX);
    size->setVarPrefix(u"$$");
    size->setRefLevel(9);
    // Appending in this order gives the chain ids 1, 2 and sets the sibling ids that are compared
    // after the import.
    kind.appendAttribute(level);
    kind.appendAttribute(size);
    auto* library = new TRepLibrary;
    library->setName(u"libacme.so");
    library->setOsType(2004);
    library->setLibType(512);
    // Set by hand to what a library read under this kind is given, so that the owner fields can be
    // compared afterwards.
    library->setOwner(76, 200001, 128, 200001);
    kind.getLibraries()->append(library);

    TXMLExportContext exportContext(&host, nullptr, nullptr, nullptr);
    exportContext.setParentObject(&plugin);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"PLUGIN");
    ASSERT_EQ(kind.exportPluginXMLNode(&root, nullptr, &exportContext), 0);

    Record r;
    int error = 0;
    // Starts with a new, empty plug-in as the parent, so the connection, its component and its
    // library come from the document alone.
    readBack(&host, root, r.plugin(), &r.record, nullptr, error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(r.record.getConnectionList().entries(), 1u);
    auto* back = dynamic_cast<TRepCnxSubtype*>(r.record.getConnectionList()[0]);
    ASSERT_NE(back, nullptr);
    // readBack only builds the objects. The post-create step is run here by hand, and it must come
    // before the comparison because it turns the multi-valued default into an index.
    for (TRepObjectAttr* a = back->getAttributes(); a != nullptr; a = a->getNext()) {
        Element post(&host, u"", {}, back);
        a->pluginOnPostCreate(&post.context);
        EXPECT_EQ(post.context.getError(), 0);
    }
    EXPECT_EQ(back->operator==(kind), 1);
    EXPECT_EQ(back->getName(), kind.getName());
    EXPECT_EQ(back->getRunTimeCheck(), kind.getRunTimeCheck());
    EXPECT_EQ(back->getBitOptions(), kind.getBitOptions());
    TRepObjectAttr* a = back->getAttributes();
    // The two chains are walked in step. The ASSERT stops the test if the imported chain is
    // shorter, before a null pointer is used, and the null check after the loop catches one that
    // is longer.
    for (const TRepObjectAttr* b = kind.getAttributes(); b != nullptr; b = b->getNext(), a = a->getNext()) {
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getAttrId(), b->getAttrId());
        EXPECT_EQ(a->getSiblingId(), b->getSiblingId());
        EXPECT_EQ(a->getAttrName(), b->getAttrName());
        EXPECT_EQ(a->getAttrType(), b->getAttrType());
        EXPECT_EQ(a->getAttrDataType(), b->getAttrDataType());
        EXPECT_EQ(a->getAttrValue(), b->getAttrValue());
        EXPECT_EQ(a->getAttrScope(), b->getAttrScope());
        EXPECT_EQ(a->getFlags(), b->getFlags());
        EXPECT_EQ(a->getMinValue(), b->getMinValue());
        EXPECT_EQ(a->getMaxValue(), b->getMaxValue());
        EXPECT_EQ(a->getCategoryInfo(), b->getCategoryInfo());
        EXPECT_EQ(a->getVarPrefix(), b->getVarPrefix());
        EXPECT_EQ(a->getRefLevel(), b->getRefLevel());
        EXPECT_EQ(a->getMultiValues() != nullptr, b->getMultiValues() != nullptr);
        // The EXPECT before this doesn't stop the test, so the guard keeps a one-sided null from
        // being dereferenced.
        if (a->getMultiValues() != nullptr && b->getMultiValues() != nullptr) {
            ASSERT_EQ(a->getMultiValues()->entries(), b->getMultiValues()->entries());
            for (size_t i = 0; i < a->getMultiValues()->entries(); ++i)
                EXPECT_EQ((*a->getMultiValues())[i]->getValue(), (*b->getMultiValues())[i]->getValue());
        }
    }
    EXPECT_EQ(a, nullptr);
    ASSERT_EQ(back->getLibraries()->entries(), 1u);
    const TRepLibrary* libraryBack = (*back->getLibraries())[0];
    EXPECT_EQ(libraryBack->getName(), library->getName());
    EXPECT_EQ(libraryBack->getOsType(), library->getOsType());
    EXPECT_EQ(libraryBack->getLibType(), library->getLibType());
    EXPECT_EQ(libraryBack->getOwnerType(), library->getOwnerType());
    EXPECT_EQ(libraryBack->getComponentId(), library->getComponentId());
    // Reading the connection back must have created exactly one component, and its version made
    // the trip from the first plug-in through the exported element.
    EXPECT_EQ(r.plugin()->getComponents()->entries(), 1u);
    EXPECT_EQ((*r.plugin()->getComponents())[0]->getComponentVersion(), QvUString(u"1.2.3"));
}
