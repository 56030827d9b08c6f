// The archive and XML forms of a transformation instance: when the definition travels with it,
// unused tags skipped, and the INSTANCE element written and read back into a mapping, with the
// definition found among the mapping's, in the document or in the target repository.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reposit/import/imphandler.h"
#include "reposit/import/importmgr.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapopt.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/twxml_host.h"

namespace {

using Bytes = std::vector<char>;
using twxml::Doc;

// Serialises the object as an archive root and returns a copy of the buffer, so the bytes outlive
// the archive they came from. A failed write is recorded with EXPECT, which does not stop the
// caller: it still gets whatever the buffer held.
Bytes write(const TObject& obj, QvArchContext* context = nullptr) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    ar->setArchContext(context);
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    return Bytes(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// The tags of the instance block (the second one an instance writes, after the repository
// object's; the kind's own block follows it).
std::vector<short> ownTags(const TObject& obj, QvArchContext* context) {
    // The object is serialised directly and not through writeRootObject, so the reader below can
    // open the first block straight away with readObjectBegin.
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    w->setArchContext(context);
    obj.serialize(*w);
    // The reader is given a pointer into w's buffer, so w has to stay alive until the reading is
    // done.
    QvBufferArchive r(w->getBuffer(), w->getSize());
    std::vector<short> tags;
    RefAssertScope asserts;
    // The list is emptied as a block opens, so after two rounds it holds the second block's tags.
    // If the second block cannot be opened, the tags of the first are what comes back.
    for (int block = 0; block < 2 && r.readObjectBegin() == 0; ++block) {
        tags.clear();
        short tag = 0;
        while (r.readNextTag(tag)) {
            tags.push_back(tag);
            (void)r.skipField();  // the archive keeps the failure; the root read reports it
        }
        (void)r.readObjectEnd();  // the archive keeps the failure; the root read reports it
    }
    return tags;
}

bool has(const std::vector<short>& tags, short tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

TEST(InstanceArchive, TheDefinitionTravelsInFullOnlyWhenAskedOrNotReusable) {
    TLoaderMapping mapping(u"M", 1);
    // The arguments after the name are the object id, the transformation type and the reusable
    // flag: S has id 5, type 5 and is reusable, while L has id 6, the same type and is not.
    TRepWidget shared(u"S", 5, 5, 1);
    TRepWidget local(u"L", 6, 5, 0);
    TRepTarget target;
    struct Case {
        TRepTable* definition;
        int serRef;
        bool written;
    };
    // The flag alone decides for S and for the target: written with 1, left out with 0. L is
    // written even with 0, because it is not reusable and so has to go along with its instance.
    const Case cases[] = {
        {&shared, 1, true}, {&shared, 0, false}, {&local, 0, true}, {&target, 0, false}, {&target, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition->getName().toUtf8() + " " + std::to_string(c.serRef));
        TExpressionInstance instance;
        instance.setWidget(c.definition);
        QvArchContext context(nullptr, c.serRef);
        const std::vector<short> tags = ownTags(instance, &context);
        // Tag 6 carries the full definition. For S with flag 0 it must be missing while tags 2 and
        // 3 are still there, which leaves the reader enough to look the definition up.
        EXPECT_EQ(has(tags, 6), c.written);
        // The id and type of the definition go along either way.
        EXPECT_TRUE(has(tags, 2));
        EXPECT_TRUE(has(tags, 3));
        EXPECT_FALSE(has(tags, 7));  // no mapping set
    }
}

// Writes the repository-object block, then an instance block of its own making.
class ScriptedInstance : public TWidgetInstance {
  public:
    // The five tags written first (8, 15, 16, 18 and 23) have to be skipped before the reader gets
    // to the name, id, type, marks and field names. They mix numbers with a string, so a skip that
    // consumed the wrong length would spoil the values after it, which the test checks.
    void serialize(QvArchive& ar) const override {
        TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(8, 1);
        ar.writeString(15, QvUString(u"x"));
        ar.writeUInt(16, 2);
        ar.writeUInt(18, 3);
        ar.writeUInt(23, 4);
        ar.writeString(0, QvUString(u"E1"));
        ar.writeUInt(1, 7);
        ar.writeInt(3, 5);
        // 0x1FF does not fit in one byte. The reader keeps the low eight bits, so 511 comes back
        // as 255, the 0xFF the test expects.
        ar.writeUInt(21, 0x1FF);
        // The count announced here has to match the elements that follow, two in this case, and
        // the returned handle closes the same array in writeArrayEnd.
        const unsigned h = ar.writeArrayBegin(17, 2);
        ar.writeArrayElement(QvUString(u"A"));
        ar.writeArrayElement(QvUString(u"B"));
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    }
};

TEST(InstanceArchive, UnusedAndNewerTagsAreSkippedAndTheMarksKeepTheirLowByte) {
    ScriptedInstance scripted;
    const Bytes bytes = write(scripted);
    QvBufferArchive r(bytes.data(), bytes.size());
    std::unique_ptr<TObject> obj(r.readRootObject());
    // The cast gives a second view of the object, which obj still owns; nothing is to be deleted
    // through back.
    auto* back = dynamic_cast<TWidgetInstance*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getInstanceName(), QvUString(u"E1"));
    EXPECT_EQ(back->getObjectId(), 7u);
    EXPECT_EQ(back->getWidgetType(), 5u);
    EXPECT_EQ(back->m_validationMarks, 0xFF);
    ASSERT_EQ(back->getFieldNameList().entries(), 2u);
    EXPECT_EQ(back->getFieldNameList()[1], QvUString(u"B"));
}

TEST(InstanceArchive, AStandaloneInstanceRoundTripsWithItsOptionsAndNames) {
    // No definition and no mapping are set, so the instance has to survive on its own fields and
    // options.
    TExpressionInstance instance;
    instance.setInstanceName(QvUString(u"EXP"));
    instance.setInstanceId(4);
    instance.setDescription(QvUString(u"adds"));
    instance.setAssociatedInstanceId(9);
    instance.m_validationMarks = 3;
    auto* option = new TMapOptions(4);
    option->m_firstValue = 2;
    instance.getOptions()->append(option);
    const Bytes bytes = write(instance);
    QvBufferArchive r(bytes.data(), bytes.size());
    std::unique_ptr<TObject> obj(r.readRootObject());
    auto* back = dynamic_cast<TExpressionInstance*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getDescription(), QvUString(u"adds"));
    EXPECT_EQ(back->getAssociatedInstanceId(), 9u);
    EXPECT_EQ(back->m_validationMarks, 3);
    ASSERT_EQ(back->getOptions()->entries(), 1u);
    EXPECT_EQ((*back->getOptions())[0]->m_firstValue, 2);
    // Writing the object again and comparing the bytes also covers what the checks above leave
    // out, such as the instance name and id: a written field that was lost on reading would change
    // the second buffer.
    EXPECT_EQ(write(*back), bytes);
}

// ---- XML ----

// The transformation kinds' catalogue and the two definition kinds.
class InstanceXmlHost : public TRefRepository {
  public:
    // The tree is built in this constructor's body because virtual calls made from here reach the
    // overrides below. From the base class constructor they would still go to the base versions.
    InstanceXmlHost() : TRefRepository(u"REP") { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        twxml::appendObjectTypes(out, true);
        return 0;
    }
    // This fetch and the three after it report success and add nothing, so the tree is built from
    // object types alone.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
};

class InstanceXml : public ::testing::Test {
  protected:
    void SetUp() override {
        // The texts are cut down to the message number and its parameters so that logged() can
        // look for an exact result. Message 32167 with the parameters Expression and e1, for
        // example, becomes [32167 Expression e1].
        qvSetMsgCatalogue({{32035, u"[32035 %s]"},
                           {32041, u"[32041 %s]"},
                           {32048, u"[32048 %s %s]"},
                           {32050, u"[32050 %s %s]"},
                           {32167, u"[32167 %s %s]"}});
        cache.setImportManager(&manager);
        mapping = std::make_unique<TLoaderMapping>(u"M", 3);
        mapping->changeReposit(&host);
        // The definition most tests refer to: type 5, not reusable and held by the mapping. It has
        // one built-in property, Path, and one user-defined property, Mine, whose built-in mark is
        // left unset.
        local = new TRepWidget(u"EXP_L", 61, 5, 0);
        auto* props = new TRepInitProps;
        auto* path = new TRepInitProp(1, u"Path", u"/tmp");
        path->m_propId = 1;
        path->m_builtIn = 1;
        // insert answers 1 when the property was taken. A failed ASSERT in SetUp also keeps the
        // test body from running, so no test works on a half-built mapping.
        ASSERT_EQ(props->insert(path), 1);
        auto* mine = new TRepInitProp(21, u"Mine", u"a");
        mine->m_propId = 21;
        ASSERT_EQ(props->insert(mine), 1);
        local->setInitProps(props);
        mapping->add(local);
        dbd = new TRepDBD;
        dbd->setName(QvUString(u"DB"));
        source = new TRepSource;
        source->m_objectId = 51;
        source->setName(QvUString(u"SRC"));
        // Source and database definition point at each other, and the mapping is given both. The
        // link from the source is where the exported DBDNAME comes from.
        dbd->setSource(source);
        source->setDBD(dbd);
        mapping->add(dbd);
        mapping->add(source);
    }
    // This runs before the fixture's members are destroyed, so the borrowed transformations leave
    // the mapping's list while both owners still exist. The index counts down because removeAt
    // moves the later entries forward; going up would skip the entry after a removed one.
    void TearDown() override {
        // The import folder cache deletes what it holds; the mapping only borrowed those.
        for (TRepWidget* w : brought)
            for (size_t i = mapping->m_usedObjects.entries(); i-- > 0;)
                if (mapping->m_usedObjects[i] == w) mapping->m_usedObjects.removeAt(i);
        // The catalogue is set through a free function and lives outside the fixture, so it is
        // emptied here to keep these texts out of other tests.
        qvSetMsgCatalogue({});
    }

    // A reusable transformation the import brought, held by the import folder cache.
    TRepWidget* broughtByImport(const char16_t* name, uint32_t id) {
        // The cache takes the object, and brought remembers it so that TearDown can take it out of
        // the mapping again. An object added to the cache by another route would miss that step.
        auto* w = new TRepWidget(name, id, 5, 1);
        EXPECT_EQ(cache.addObject(w), 0);
        brought.push_back(w);
        return w;
    }

    std::unique_ptr<twxml::RecordingContext> context(const TXMLNode& node) {
        // The context refers to the element's attributes by address, so the element has to outlive
        // it. Holding elements through unique_ptr keeps their addresses fixed when the vector
        // grows.
        elements.push_back(std::make_unique<TXMLElement>(twxml::WidgetImport::toElement(node)));
        auto c = std::make_unique<twxml::RecordingContext>(elements.back()->getName(), 0,
                                                           &elements.back()->getXMLAttributes(), nullptr,
                                                           &host, &log, &cache, nullptr, 0);
        c->setCurrentObject(mapping.get());
        // The handler is null unless a test sets one, and a null handler stands for a read outside
        // an import run.
        c->setHandler(handler);
        c->errors = &errors;
        c->warnings = &warnings;
        return c;
    }

    // Reads an INSTANCE element and its children as the mapping's import does; the instance,
    // owned by the mapping once read, or null.
    template <class K = TExpressionInstance>
    TWidgetInstance* import(const TXMLNode& node) {
        auto instance = std::make_unique<K>();
        instance->enableErrorDisplay(0);
        auto c = context(node);
        // A result other than 1 means the element was refused. The instance then still belongs to
        // the unique_ptr and is destroyed on return, and the context must carry an error.
        if (instance->constructUsing(c.get()) != 1) {
            EXPECT_NE(c->getError(), 0);
            return nullptr;
        }
        // After a successful read the mapping owns the instance, so the unique_ptr has to let go;
        // keeping it would delete the object twice.
        TWidgetInstance* kept = instance.release();
        for (TXMLNode child = node.getFirstChild(); !child.isEmpty(); child = child.getNextSibling()) {
            auto cc = context(child);
            kept->handleElement(cc.get());
            // Every child is read with a context of its own, and the error codes are combined with
            // OR. failed therefore stays 0 as long as no child reported an error, and one bad
            // child does not stop the ones after it.
            failed |= cc->getError();
        }
        return kept;
    }

    // Elements pile up under the document's root during a test. That does no harm, because import
    // reads the node it is given and that node's children, not its siblings.
    TXMLNode element(std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes) {
        return Doc::add(doc.root, u"INSTANCE", attributes);
    }

    // Searches errors first and then warnings, and does not tell which list matched. Neither list
    // is emptied between reads, so a message from an earlier step of the same test also counts.
    bool logged(const std::string& text) const {
        for (const auto& e : errors)
            if (e.find(text) != std::string::npos) return true;
        for (const auto& w : warnings)
            if (w.find(text) != std::string::npos) return true;
        return false;
    }

    // The order of the members matters: the caches take the host's address, so it comes first.
    // Members are destroyed in reverse, so the mapping goes before the caches and the host it
    // refers to.
    InstanceXmlHost host;
    TImportFolderCache target{&host, nullptr};
    TImportFolderCache cache{&host, &target};
    TImportManager manager;
    TImportHandler* handler = nullptr;
    std::vector<TRepWidget*> brought;
    std::unique_ptr<TLoaderMapping> mapping;
    TRepWidget* local = nullptr;
    TRepDBD* dbd = nullptr;
    TRepSource* source = nullptr;
    Doc doc{u"MAPPING"};
    std::vector<std::unique_ptr<TXMLElement>> elements;
    zostrstream log;
    std::vector<std::string> errors, warnings;
    int failed = 0;
};

TEST_F(InstanceXml, ASecondInstanceOfANameAndTypeFailsWith32167) {
    auto attributes = {std::pair{u"NAME", u"E1"}, std::pair{u"TRANSFORMATION_NAME", u"exp_l"},
                       std::pair{u"TRANSFORMATION_TYPE", u"Expression"}, std::pair{u"REUSABLE", u"NO"}};
    // The definition is named exp_l here and EXP_L in the mapping, so this read also shows that
    // the look-up ignores case.
    TWidgetInstance* first = import(element(attributes));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidget(), local);
    EXPECT_EQ(first->getObjectId(), 1u);
    EXPECT_EQ(mapping->getWidgetInstance(1), first);
    // The name e1 differs from E1 in case alone and the type is the same, so it counts as a
    // duplicate. The message repeats the name as the element spells it.
    EXPECT_EQ(import(element({{u"NAME", u"e1"},
                              {u"TRANSFORMATION_NAME", u"EXP_L"},
                              {u"TRANSFORMATION_TYPE", u"Expression"},
                              {u"REUSABLE", u"NO"}})),
              nullptr);
    EXPECT_TRUE(logged("[32167 Expression e1]")) << log.str().toUtf8();
    EXPECT_EQ(mapping->m_widgetInstances.entries(), 1u);
}

// The duplicate check sees the names the mapping's instances have now: renamed in memory or taken
// out between two reads.
TEST_F(InstanceXml, TheDuplicateCheckSeesRenamesAndRemovalsBetweenReads) {
    auto read = [&](const char16_t* name) {
        return import(element({{u"NAME", name},
                               {u"TRANSFORMATION_NAME", u"exp_l"},
                               {u"TRANSFORMATION_TYPE", u"Expression"},
                               {u"REUSABLE", u"NO"}}));
    };
    TWidgetInstance* first = read(u"E1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(read(u"E2"), nullptr);
    // The rename goes to the instance and not through the mapping, so a list of names kept from
    // the earlier reads would be out of date. Now e3 must be refused and e1 must be free again.
    first->setInstanceName(u"E3");
    EXPECT_EQ(read(u"e3"), nullptr);
    EXPECT_TRUE(logged("[32167 Expression e3]")) << log.str().toUtf8();
    TWidgetInstance* again = read(u"e1");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(mapping->findInstanceByName(u"E1", again->getObjectType()), again);
    // Removing the renamed instance frees E3, while E2 stays taken. The mapping ends with three
    // instances: E2, the second E1 and the new E3.
    ASSERT_EQ(mapping->remove(first), 1);
    EXPECT_NE(read(u"E3"), nullptr);
    EXPECT_EQ(read(u"E2"), nullptr);
    EXPECT_TRUE(logged("[32167 Expression E2]")) << log.str().toUtf8();
    EXPECT_EQ(mapping->m_widgetInstances.entries(), 3u);
}

TEST_F(InstanceXml, TheOldQualifierTypeNameStillImports) {
    auto* qualifier = new TRepWidget(u"ASQ", 70, 45, 0);
    mapping->add(qualifier);
    // The instance class is chosen by the caller, as import does not derive it from the element.
    // The type name still has to resolve to type 45 for the qualifier to be found.
    TWidgetInstance* read =
        import <TERPDSQInstance>(element({{u"NAME", u"SQ_A"},
                                          {u"TRANSFORMATION_NAME", u"ASQ"},
                                          {u"TRANSFORMATION_TYPE", u"ERP Source Qualifier"},
                                          {u"REUSABLE", u"NO"}}));
    ASSERT_NE(read, nullptr) << log.str().toUtf8();
    EXPECT_EQ(read->getWidgetType(), 45u);
    EXPECT_EQ(read->getWidget(), qualifier);
}

TEST_F(InstanceXml, AnUnknownTypeFailsWith32041) {
    EXPECT_EQ(import(element({{u"NAME", u"X"},
                              {u"TRANSFORMATION_NAME", u"EXP_L"},
                              {u"TRANSFORMATION_TYPE", u"No Such Kind"}})),
              nullptr);
    EXPECT_TRUE(logged("[32041 No Such Kind]"));
    // Without a type attribute the read fails too; here the null result and the error checked
    // inside import are what counts.
    EXPECT_EQ(import(element({{u"NAME", u"X"}, {u"TRANSFORMATION_NAME", u"EXP_L"}})), nullptr);
}

TEST_F(InstanceXml, WithoutReusableAnUnheldDefinitionIsTakenFromTheImportAsReusable) {
    manager.setImportOptions(2);
    TRepWidget* shared = broughtByImport(u"SHARED", 81);
    // Not REUSABLE and not held by the mapping: the reusable one the import brought is taken.
    TWidgetInstance* read = import(element(
        {{u"NAME", u"E2"}, {u"TRANSFORMATION_NAME", u"shared"}, {u"TRANSFORMATION_TYPE", u"Expression"}}));
    ASSERT_NE(read, nullptr) << log.str().toUtf8();
    EXPECT_EQ(read->getWidget(), shared);
    // The mapping notes the transformation among its used objects while the cache goes on owning
    // it, which is why TearDown has to separate the two.
    EXPECT_TRUE(mapping->m_usedObjects.contains(shared));

    // Stated as not reusable and found neither in the import nor through the repository look-up.
    TImportHandler lookups(nullptr, 0, 0, &log, &manager);
    handler = &lookups;
    RefAssertScope asserts;
    EXPECT_EQ(import(element({{u"NAME", u"E3"},
                              {u"TRANSFORMATION_NAME", u"OTHER"},
                              {u"TRANSFORMATION_TYPE", u"Expression"},
                              {u"REUSABLE", u"NO"}})),
              nullptr);
    // The failure has to arrive as a logged message and a null result, without raising an
    // assertion on the way.
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_TRUE(logged("[32050  OTHER]"));
    // The handler is a local of this test, so the fixture's pointer is cleared before that object
    // goes out of scope.
    handler = nullptr;
}

TEST_F(InstanceXml, ANotReusableDefinitionThatIsNotHeldFailsWith32050WithoutTheRepository) {
    // The import does hold a reusable GONE, but the element says NO, so that one must not stand in
    // for it. With REUSABLE left out altogether, as for E2 in the test before, it would be
    // accepted.
    broughtByImport(u"GONE", 79);
    EXPECT_EQ(import(element({{u"NAME", u"E4"},
                              {u"TRANSFORMATION_NAME", u"GONE"},
                              {u"TRANSFORMATION_TYPE", u"Expression"},
                              {u"REUSABLE", u"NO"}})),
              nullptr);
    // The text has two parameters and the first is empty here, which leaves the two spaces before
    // the name.
    EXPECT_TRUE(logged("[32050  GONE]"));
    // A reusable one the import brought is taken from it.
    broughtByImport(u"DOC", 80);
    TWidgetInstance* read = import(element({{u"NAME", u"E5"},
                                            {u"TRANSFORMATION_NAME", u"DOC"},
                                            {u"TRANSFORMATION_TYPE", u"Expression"},
                                            {u"REUSABLE", u"YES"}}));
    ASSERT_NE(read, nullptr);
    // Id 80 shows that the definition is the very one placed in the cache.
    EXPECT_EQ(read->getWidget()->getObjectId(), 80u);
    // A reusable one the import did not bring, read outside an import run, has nothing to stand
    // on either.
    RefAssertScope asserts;
    EXPECT_EQ(import(element({{u"NAME", u"E6"},
                              {u"TRANSFORMATION_NAME", u"ABSENT"},
                              {u"TRANSFORMATION_TYPE", u"Expression"},
                              {u"REUSABLE", u"YES"}})),
              nullptr);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_TRUE(logged("[32050  ABSENT]"));
}

TEST_F(InstanceXml, InstancesExportAndImportBack) {
    auto* exp = new TExpressionInstance;
    exp->setWidget(local);
    exp->setMapping(mapping.get());
    exp->setInstanceId(mapping->nextInstanceId());
    exp->setInstanceName(QvUString(u"EXP1"));
    exp->setDescription(QvUString(u"doubles"));
    // The instance takes its properties from its definition, so setWidget has to come first.
    exp->setInitProps();
    mapping->add(exp);
    ASSERT_NE(exp->getInitProps(), nullptr);
    TRepInitProp* path = exp->getInitProps()->findByName(QvUString(u"Path"));
    // The value is assigned to the field directly, so the modified mark is set separately. The
    // export goes by that mark: Path is written, while the untouched Mine is left out.
    path->m_value = u"/data";
    path->setModified(1);
    auto* src = new TSourceInstance;
    src->setWidget(source);
    src->setMapping(mapping.get());
    // The id is asked for after the first instance was added, so the two do not collide: EXP1 gets
    // 1 and SQ_SRC gets 2.
    src->setInstanceId(mapping->nextInstanceId());
    src->setInstanceName(QvUString(u"SQ_SRC"));
    mapping->add(src);

    TXMLExportContext out(&host, nullptr, nullptr, nullptr);
    TXMLNode expNode, srcNode;
    ASSERT_EQ(exp->exportXMLNode(&doc.root, out, &expNode), 0);
    ASSERT_EQ(src->exportXMLNode(&doc.root, out, &srcNode), 0);
    // The comparison covers the order of the attributes as well as their names.
    EXPECT_EQ(Doc::attrNames(expNode), (std::vector<std::string>{"NAME", "DESCRIPTION", "TRANSFORMATION_NAME",
                                                                 "TRANSFORMATION_TYPE", "REUSABLE", "TYPE"}));
    EXPECT_EQ(Doc::attr(expNode, u"TRANSFORMATION_TYPE"), "Expression");
    EXPECT_EQ(Doc::attr(expNode, u"REUSABLE"), "NO");
    EXPECT_EQ(Doc::attr(expNode, u"TYPE"), "TRANSFORMATION");
    // Only the changed property goes along.
    EXPECT_EQ(Doc::childNames(expNode), std::vector<std::string>{"INITPROP"});
    // A source instance has no REUSABLE attribute and names its database in DBDNAME instead,
    // because a source is found by database and name.
    EXPECT_EQ(Doc::attr(srcNode, u"REUSABLE"), "<absent>");
    EXPECT_EQ(Doc::attr(srcNode, u"TYPE"), "SOURCE");
    EXPECT_EQ(Doc::attr(srcNode, u"DBDNAME"), "DB");
    EXPECT_EQ(Doc::attr(srcNode, u"TRANSFORMATION_TYPE"), "Source Definition");

    // Into a fresh mapping that holds the same definitions (the old one keeps its own).
    auto old = std::move(mapping);
    mapping = std::make_unique<TLoaderMapping>(u"M2", 4);
    local = new TRepWidget(u"EXP_L", 61, 5, 0);
    auto* props = new TRepInitProps;
    auto* p = new TRepInitProp(1, u"Path", u"/tmp");
    p->m_builtIn = 1;
    EXPECT_EQ(1, props->insert(p));
    local->setInitProps(props);
    mapping->add(local);
    auto* dbd2 = new TRepDBD;
    // The name is in lower case on purpose: the exported DBDNAME is DB and must still find this
    // one.
    dbd2->setName(QvUString(u"db"));
    auto* source2 = new TRepSource;
    source2->setName(QvUString(u"SRC"));
    dbd2->setSource(source2);
    source2->setDBD(dbd2);
    mapping->add(dbd2);
    mapping->add(source2);

    TWidgetInstance* back = import(expNode);
    ASSERT_NE(back, nullptr) << log.str().toUtf8();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(back->getInstanceName(), QvUString(u"EXP1"));
    EXPECT_EQ(back->getDescription(), QvUString(u"doubles"));
    EXPECT_EQ(back->getWidget(), local);
    TRepInitProp* backPath = back->getInitProps()->findByName(QvUString(u"Path"));
    ASSERT_NE(backPath, nullptr);
    // The new definition has /tmp, so /data can only have come from the INITPROP child.
    EXPECT_EQ(backPath->m_value, QvUString(u"/data"));
    EXPECT_TRUE(backPath->isModified());
    TWidgetInstance* backSrc = import <TSourceInstance>(srcNode);
    ASSERT_NE(backSrc, nullptr) << log.str().toUtf8();
    EXPECT_EQ(backSrc->getWidget(), source2);
    EXPECT_EQ(backSrc->getObjectId(), 2u);
    // One entry shows that the existing database definition was matched and no second one was
    // added.
    EXPECT_EQ(mapping->m_dbdList.entries(), 1u);
}

TEST_F(InstanceXml, PropertiesTheInstanceDoesNotHaveAreRefusedOrWarned) {
    TWidgetInstance* read = import(element({{u"NAME", u"E6"},
                                            {u"TRANSFORMATION_NAME", u"EXP_L"},
                                            {u"TRANSFORMATION_TYPE", u"Expression"},
                                            {u"REUSABLE", u"NO"}}));
    ASSERT_NE(read, nullptr);
    // This element has no attributes and is never imported itself; it just holds the property
    // nodes.
    TXMLNode parent = element({});
    TXMLNode builtIn =
        Doc::add(parent, u"INITPROP", {{u"NAME", u"Nope"}, {u"VALUE", u"1"}, {u"USERDEFINED", u"NO"}});
    auto c1 = context(builtIn);
    // handleElement returns null in all three cases of this test, so the result does not separate
    // success from failure. The context's error and the log do.
    EXPECT_EQ(read->handleElement(c1.get()), nullptr);
    EXPECT_NE(c1->getError(), 0);
    EXPECT_TRUE(logged("[32035 Nope]"));
    TXMLNode user =
        Doc::add(parent, u"INITPROP", {{u"NAME", u"Yours"}, {u"VALUE", u"1"}, {u"USERDEFINED", u"YES"}});
    auto c2 = context(user);
    EXPECT_EQ(read->handleElement(c2.get()), nullptr);
    // An unknown user-defined property is passed over with a warning that names the property and
    // the instance, so the error stays 0. The unknown built-in one above is an error.
    EXPECT_EQ(c2->getError(), 0);
    EXPECT_TRUE(logged("[32048 Yours E6]"));
    TXMLNode mine =
        Doc::add(parent, u"INITPROP", {{u"NAME", u"mine"}, {u"VALUE", u"b"}, {u"USERDEFINED", u"YES"}});
    auto c3 = context(mine);
    EXPECT_EQ(read->handleElement(c3.get()), nullptr);
    // The element says mine and the property is called Mine: the match ignores case, and the value
    // changes from a to b.
    EXPECT_EQ(read->getInitProps()->findByName(QvUString(u"Mine"))->m_value, QvUString(u"b"));
}

}  // namespace
