// The source qualifier of relational and flat-file sources: its source list, the query it
// reports, the checks of its sources, partitioning, the sources named in XML, copies, and the
// walk to the sources related by keys; and the ERP source qualifier's source list, kept the same
// way.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/dsqsources.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/validation/tfieldnode.h"
#include "reposit/xml/impmgr.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"
#include "tests/support/xmlimport.h"

namespace {

// Database types of the built-in table: 4 and 6 relational, 7 the flat file, 5 neither
// relational nor a flat file, 3 not native.
constexpr uint32_t kRelational = 4;
// A second relational type, so that two relational sources can still disagree about their database
// type.
constexpr uint32_t kOtherRelational = 6;
constexpr uint32_t kFlatFile = 7;
constexpr uint32_t kNonRelational = 5;
constexpr uint32_t kNotNative = 3;

using Sources = RWTValOrderedVector<TSourceInstance*>;

// Answers the partitioning question with whatever the test has put in the field, so a test can
// change the answer while the extension stays attached to its task.
class ScriptedExtension : public TRepSessionExtension {
  public:
    int isPartitionable() const override { return answer; }
    int answer = 0;
};

class DsqTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::unordered_map<int, QvUString> table = {{51306, u"[%s]"}, {12719, u"12719"}};
        // Each number is formatted in at once while the doubled percent signs survive as %s for
        // the later arguments: 12598 becomes "12598 %s %s/%s". The log texts name the qualifier
        // first; the error texts leave it out.
        for (int n : {12598, 12602}) table[n] = QvUString::format(u"%d %%s %%s/%%s", n);
        for (int n : {12599, 12603}) table[n] = QvUString::format(u"%d %%s/%%s", n);
        for (int n : {12600, 12601, 12718}) table[n] = QvUString::format(u"%d %%s", n);
        // Replaces the one-argument text that the loop above gave to 12600, since this message
        // takes both the qualifier and the source. It has to stay after the loop.
        table[12600] = u"12600 %s %s";
        qvSetMsgCatalogue(std::move(table));
        // Set before any qualifier or source is made, as the database types of the sources are
        // looked up in this registry.
        kit.repository.setDbTypeRegistry(&registry);
        // The tests rely on the type constants having these properties. Should the built-in table
        // change, the setup fails here rather than in some unrelated check.
        ASSERT_TRUE(registry.isDBTypeRelational(kRelational) &&
                    registry.isDBTypeRelational(kOtherRelational));
        ASSERT_FALSE(registry.isDBTypeRelational(kFlatFile) || registry.isDBTypeRelational(kNonRelational));
        ASSERT_TRUE(registry.isNativeQVDBType(kFlatFile) && !registry.isNativeQVDBType(kNotNative));
        dsq = qualifier("SQ");
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Every call makes a new definition as well as an instance, so changes to one qualifier's
    // definition do not reach another. The attributes are checked because setOwn and own go
    // straight to them.
    TDataSrcQualInstance* qualifier(const char* name) {
        auto* definition = instkit::defineKind<TDataSrcQualWidget>(kit);
        auto* instance = instkit::placeKind<TDataSrcQualInstance>(kit, name, definition);
        EXPECT_NE(instance->getAttributes(), nullptr);
        return instance;
    }

    // A source instance of a source of that database type, placed in the mapping (which owns
    // the source through its DBD).
    TSourceInstance* source(const char* name, uint32_t dbType) {
        auto* dbd = new TRepDBD;
        // The repository is set before the type so that the type can be given to a database
        // definition that already knows where it belongs. The source is attached before the
        // mapping takes the whole.
        dbd->changeReposit(&kit.repository);
        dbd->setDbType(dbType, 0);
        auto* definition = new TRepSource;
        definition->changeReposit(&kit.repository);
        definition->setName(mapkit::MappingKit::wide(name));
        dbd->setSource(definition);
        kit.mapping.add(dbd);
        auto* instance = new TSourceInstance;
        instance->setWidget(definition);
        instance->setMapping(&kit.mapping);
        // The id comes from the mapping and must be set before the instance is used in a link, as
        // link records refer to their ends by id.
        instance->setInstanceId(kit.mapping.nextInstanceId());
        instance->setInstanceName(mapkit::MappingKit::wide(name));
        instance->changeReposit(&kit.repository);
        kit.mapping.add(instance);
        return instance;
    }

    // A link record from one instance into another, kept by the receiving instance.
    static void linkInto(TWidgetInstance* from, TWidgetInstance* to, uint32_t port = 1) {
        // The same port number is used at both ends. Passing another number gives a different link
        // between the same two instances, which is how a source can be linked twice.
        auto* link = new TWidgetDependency(from->getObjectId(), port, to->getObjectId(), port, to);
        // A result of zero means that the record was not taken, so it is still ours to delete.
        // That happens, for example, when the same link is offered again.
        if (!to->addDependency(link)) delete link;
    }

    // Joins the names in list order, so a comparison with the result checks order and duplicates
    // as well as content.
    static std::string names(const Sources& list) {
        std::string out;
        for (TSourceInstance* s : list) out += (out.empty() ? "" : " ") + kinds::utf8(s->getInstanceName());
        return out;
    }

    void setOwn(uint32_t id, const QvUString& value) { instkit::setOwn(dsq, id, value); }
    // The result of find is used without a test, so the id has to be one that the qualifier's
    // definition provides.
    QvUString own(uint32_t id) const { return dsq->getAttributes()->find(id)->getAttrValue(); }

    // The repository inside the kit holds a pointer to the registry, so the registry is declared
    // first and destroyed last.
    NRTS registry;
    mapkit::MappingKit kit;
    TDataSrcQualInstance* dsq = nullptr;
};

// ---- the query ----

TEST_F(DsqTest, QueryIsTheOverrideElseTheJoinAndFilterEachInParentheses) {
    // The kinds are 1 for the override, 2 whenever there is a join, 3 for a filter alone and 0 for
    // nothing. The first row has an OR in its filter: without the parentheses AND would bind
    // tighter, and rows with A.Y < 0 would pass without meeting the join.
    struct Case {
        const char16_t* override;
        const char16_t* join;
        const char16_t* filter;
        int kind;
        const char16_t* text;
    } cases[] = {
        {u"", u"A.X = B.X", u"A.Y > 1 OR A.Y < 0", 2, u"(A.X = B.X) AND (A.Y > 1 OR A.Y < 0)"},
        {u"", u"", u"A.Y > 1", 3, u"A.Y > 1"},
        {u"", u"A.X = B.X", u"", 2, u"A.X = B.X"},
        {u"SELECT 1", u"A.X = B.X", u"A.Y > 1", 1, u"SELECT 1"},
        {u"", u"", u"", 0, u""},
    };
    for (const Case& c : cases) {
        setOwn(TDataSrcQualInstance::kSqlQuery, c.override);
        setOwn(TDataSrcQualInstance::kUserDefinedJoin, c.join);
        setOwn(TDataSrcQualInstance::kSourceFilter, c.filter);
        int kind = -1;
        // Starts with text so that the row without a query shows that the old content is replaced
        // by an empty string and not left standing.
        QvUString text(u"stale");
        dsq->getSourceDatabaseQuery(kind, text, 0);
        EXPECT_EQ(kind, c.kind) << kinds::utf8(c.text);
        EXPECT_EQ(text, QvUString(c.text));
        EXPECT_EQ(dsq->isSrcDatabaseQueryDefined(), c.kind != 0 ? 1 : 0);
    }
}

// The order of the two calls counts: getJoin reads the attribute and keeps the text, and
// getUserJoin returns what was kept.
TEST_F(DsqTest, GetJoinKeepsTheUserJoin) {
    setOwn(TDataSrcQualInstance::kUserDefinedJoin, u"A.X = B.X");
    EXPECT_EQ(dsq->getJoin(), QvUString(u"A.X = B.X"));
    EXPECT_EQ(dsq->getUserJoin(), QvUString(u"A.X = B.X"));
}

// ---- the source list ----

TEST_F(DsqTest, LinkedSourcesJoinOnceAndChangesInvalidateSessions) {
    TSourceInstance* a = source("A", kRelational);
    TWidgetInstance* expression = kit.make("EXP", 5);
    kit.mapping.setModified(1);
    linkInto(a, dsq);
    // The same link a second time. The source must still be listed once, and the expression linked
    // next must not be listed at all, as it is not a source.
    linkInto(a, dsq);
    linkInto(expression, dsq);
    EXPECT_EQ(names(dsq->getSourceInstances()), "A");
    EXPECT_EQ(kit.mapping.getInvalidateSessions(), 1);
    EXPECT_EQ(dsq->containsSource(a), 1);
    // The two overloads answer differently: given a source, containsSource returns 1 or 0; given
    // an id, it returns the source itself or null.
    EXPECT_EQ(dsq->containsSource(a->getObjectId()), a);
    EXPECT_EQ(dsq->containsSource(expression->getObjectId()), nullptr);

    // Reset so that the next check sees the effect of the deletion and not of the links made
    // before it.
    kit.mapping.resetInvalidateSessions();
    EXPECT_EQ(dsq->deleteSource(a), 1);
    EXPECT_EQ(kit.mapping.getInvalidateSessions(), 1);
    kit.mapping.resetInvalidateSessions();
    // A source that is no longer listed gives 0 and leaves the sessions valid. Only a real change
    // of the list may invalidate them.
    EXPECT_EQ(dsq->deleteSource(a), 0);
    EXPECT_EQ(kit.mapping.getInvalidateSessions(), 0);
}

TEST_F(DsqTest, InputListAndDatabaseTypesComeFromTheSources) {
    TSourceInstance* a = source("A", kRelational);
    TSourceInstance* b = source("B", kRelational);
    TSourceInstance* c = source("C", kFlatFile);
    for (TSourceInstance* s : {a, b, c}) dsq->insertSource(s);
    RWTValOrderedVector<TWidgetInstance*> inputs;
    // The list starts with the qualifier itself, which is missing from the result, so the call
    // empties the list before it fills it. The list of types below is treated the other way.
    inputs.append(dsq);
    EXPECT_EQ(dsq->iGetInputWdgInstList(inputs), 0);
    EXPECT_EQ(mapkit::MappingKit::names(inputs), "A B C");
    // The plain qualifier adds to what the caller collected.
    RWTValOrderedVector<uint32_t> types;
    types.append(99);
    // Three sources give two types, because the second relational one adds nothing, and the 99
    // from the caller stays in front.
    dsq->getAllDbTypes(types);
    EXPECT_EQ(std::vector<uint32_t>(types.begin(), types.end()),
              (std::vector<uint32_t>{99, kRelational, kFlatFile}));
    // One flat file among three sources is enough for this answer, although validation would
    // refuse such a mix.
    EXPECT_EQ(dsq->isFlatFile(), 1);
}

// ---- validation of the sources ----

TEST_F(DsqTest, SourcesMustBeOneNativeTypeAndAFlatFileAlone) {
    // The first finding ends the check. With a relational source, a flat file and another
    // relational type, the flat file is reported and the mismatch of types is not. A finding about
    // two sources names them in list order, whichever of them is the flat file.
    struct Case {
        std::vector<uint32_t> types;
        int result;
        const char* logged;  // empty: nothing
        const char* error;
    } cases[] = {
        {{kRelational, kRelational}, 1, "", ""},
        {{kFlatFile}, 1, "", ""},
        {{kFlatFile, kRelational}, 0, "12602 SQ S0/S1", "12603 S0/S1"},
        {{kRelational, kFlatFile}, 0, "12602 SQ S0/S1", "12603 S0/S1"},
        {{kRelational, kFlatFile, kOtherRelational}, 0, "12602 SQ S0/S1", "12603 S0/S1"},
        {{kRelational, kOtherRelational}, 0, "12598 SQ S0/S1", "12599 S0/S1"},
        {{kRelational, kNotNative}, 0, "12600 SQ S1", "12601 S1"},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Each round needs an empty source list, hence a new qualifier. It is placed under a name
        // of its own and renamed afterwards, so that every message shows the same SQ.
        TDataSrcQualInstance* q = qualifier(("SQ" + std::to_string(round)).c_str());
        q->setInstanceName(u"SQ");
        int i = 0;
        for (uint32_t type : c.types) q->insertSource(source(("S" + std::to_string(i++)).c_str(), type));
        // Names of the sources of later rounds repeat: each round has its own.
        ++round;
        zostrstream log;
        // With a log, the long message is written as a line of its own. The second call has no log
        // but an error text, and gets the short message without a line end. The result is the same
        // for both.
        EXPECT_EQ(q->validateAtts(nullptr, &log, nullptr, nullptr, 0, nullptr), c.result) << c.logged;
        EXPECT_EQ(log.str().toUtf8(), c.logged[0] ? std::string(c.logged) + "\n" : std::string());
        QvUString error;
        EXPECT_EQ(q->validateAtts(nullptr, nullptr, &error, nullptr, 0, nullptr), c.result);
        EXPECT_EQ(error.toUtf8(), c.error);
    }
}

TEST_F(DsqTest, AFindingCarriesTheObjectPrefix) {
    dsq->insertSource(source("S0", kRelational));
    dsq->insertSource(source("S1", kOtherRelational));
    zostrstream log;
    // The prefix goes through the message text "[%s]" and directly in front of the finding, with
    // no space between them.
    EXPECT_EQ(dsq->validateAtts(nullptr, &log, nullptr, nullptr, 0, u"M1"), 0);
    EXPECT_EQ(log.str().toUtf8(), "[M1]12598 SQ S0/S1\n");
}

TEST_F(DsqTest, ANonRelationalSourceClearsTheSQLAttributes) {
    using Q = TDataSrcQualInstance;
    for (uint32_t id : {Q::kSqlQuery, Q::kPreSQL, Q::kPostSQL, Q::kUserDefinedJoin, Q::kSourceFilter})
        setOwn(id, u"x");
    // The last two attributes are set apart from the texts: Select Distinct is cleared with them,
    // while Sorted Ports has to come out as 0.
    setOwn(Q::kSelectDistinct, u"1");
    setOwn(Q::kSortedPorts, u"0");
    // The type is neither relational nor a flat file, so the clearing depends on the source not
    // being relational and not on it being a file. The qualifier still counts as valid, hence the
    // 1.
    dsq->insertSource(source("FF", kNonRelational));
    EXPECT_EQ(dsq->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    for (uint32_t id :
         {Q::kSqlQuery, Q::kPreSQL, Q::kPostSQL, Q::kUserDefinedJoin, Q::kSourceFilter, Q::kSelectDistinct}) {
        EXPECT_EQ(own(id), QvUString()) << id;
        // Clearing the value is not enough; the attribute's check state 3 must be set as well,
        // also for Sorted Ports, whose value stays.
        EXPECT_EQ(dsq->getAttributes()->find(id)->getCheckState(3), 1) << id;
    }
    EXPECT_EQ(own(Q::kSortedPorts), QvUString(u"0"));
    EXPECT_EQ(dsq->getAttributes()->find(Q::kSortedPorts)->getCheckState(3), 1);
}

// The counterpart of the test above: validation writes to the attributes, so it must be shown to
// leave them alone when the source is relational.
TEST_F(DsqTest, RelationalSourcesKeepTheSQLAttributes) {
    setOwn(TDataSrcQualInstance::kSqlQuery, u"SELECT 1");
    dsq->insertSource(source("R", kRelational));
    EXPECT_EQ(dsq->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(own(TDataSrcQualInstance::kSqlQuery), QvUString(u"SELECT 1"));
}

TEST_F(DsqTest, MoreSortedPortsThanOutputLinksIsReportedOnly) {
    dsq->insertSource(source("R", kRelational));
    TWidgetInstance* expression = kit.make("EXP", 5);
    // The records of two output links, as the qualifier keeps them.
    for (uint32_t port : {1u, 2u}) {
        // This record is kept by the sending side, the reverse of linkInto, because the check
        // counts the links that leave the qualifier. The two records differ in the qualifier's
        // port.
        auto* link = new TWidgetDependency(dsq->getObjectId(), port, expression->getObjectId(), 1, dsq);
        ASSERT_EQ(dsq->addDependency(link), 1);
    }
    // Three sorted ports against two output links gives a message, yet the result stays 1. With
    // exactly two, further down, nothing is reported, so the limit itself is allowed.
    setOwn(TDataSrcQualInstance::kSortedPorts, u"3");
    zostrstream log;
    EXPECT_EQ(dsq->validateAtts(nullptr, &log, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(log.str().toUtf8(), "12718 SQ\n");
    QvUString error;
    EXPECT_EQ(dsq->validateAtts(nullptr, nullptr, &error, nullptr, 0, nullptr), 1);
    EXPECT_EQ(error.toUtf8(), "12719");
    setOwn(TDataSrcQualInstance::kSortedPorts, u"2");
    // A new stream, since the first one still contains the message of the call above.
    zostrstream quiet;
    EXPECT_EQ(dsq->validateAtts(nullptr, &quiet, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(quiet.str().toUtf8(), "");
}

// ---- partitioning ----

TEST_F(DsqTest, KeyRangeOnlyWithARelationalSource) {
    dsq->insertSource(source("F", kFlatFile));
    RWTValOrderedVector<TPartitionType> list;
    // All flags are 1 in this call and 0 in the next, and type 1 comes back with the same pair
    // both times. So the flags do not account for the difference; the added relational sources do.
    dsq->getValidPartitionTypes(&list, 0, 1, 1, 1);
    EXPECT_EQ(instkit::types(list), (instkit::Types{{1, 1}}));
    dsq->insertSource(source("R", kRelational));
    // A second relational source must not add the key range type again, so the list below still
    // has two entries.
    dsq->insertSource(source("R2", kOtherRelational));
    list.clear();
    dsq->getValidPartitionTypes(&list, 0, 0, 0, 0);
    EXPECT_EQ(instkit::types(list), (instkit::Types{{1, 1}, {4, 0}}));
}

// The answer depends first on the definition and then on the session's extension. An MQ source
// qualifier id in the definition refuses at once; otherwise a bound extension decides, and without
// one the answer is 1.
TEST_F(DsqTest, AnMQBoundDefinitionRefusesUpstreamPartitioning) {
    TSessionTask task;
    auto* extension = new ScriptedExtension;
    extension->setSessWidgInstId(31);
    extension->setExtnId(4);
    extension->answer = 1;
    task.addExtension(extension);
    TSessWidgetInstance session(dsq->getObjectId(), u"SQ", 3);
    session.setSessionTask(&task);
    // The extension is found by two numbers, this instance id and the extension id set further
    // down, so both must match those given to the extension above.
    session.setSessionInstanceId(31);
    dsq->setSessionAttrObject(&session);
    // No extension id is set yet, so this is the answer without an extension.
    EXPECT_EQ(dsq->canPartitionUpstream(nullptr), 1);
    session.setExtensionId(4);
    EXPECT_EQ(dsq->canPartitionUpstream(nullptr), 1);
    extension->answer = 0;
    EXPECT_EQ(dsq->canPartitionUpstream(nullptr), 0);
    // Set back to 1 so that the refusal below can come from nothing but the id in the definition.
    extension->answer = 1;
    dynamic_cast<TRepWidget*>(dsq->getWidget())->m_mqSourceQualifierId = 9;
    EXPECT_EQ(dsq->canPartitionUpstream(nullptr), 0);
    // The session is a local object and the qualifier outlives it, so the pointer has to be taken
    // back before the test ends.
    dsq->setSessionAttrObject(nullptr);
}

// ---- XML ----

class DsqXmlTest : public DsqTest {
  protected:
    // Reads an "ASSOCIATED_SOURCE_INSTANCE" element naming name into the qualifier.
    TRepositObject* readElement(TWidgetInstance* q, const char16_t* name) {
        TXMLAttributeList attributes;
        TXMLAttribute& a = attributes.append();
        a.setName(QvUString(u"NAME"));
        a.setValue(QvUString(name));
        TImportContext context(u"ASSOCIATED_SOURCE_INSTANCE", 0, &attributes, nullptr, &kit.repository,
                               nullptr, nullptr, nullptr, 0);
        // The contexts last for one call each, while the maps belong to the fixture. A name that
        // cannot be resolved now is kept there for finishImport to find.
        context.setStoreDataMaps(&general, &fields);
        return q->handleElement(&context);
    }
    void finishImport(TWidgetInstance* q) {
        TImportContext context(u"MAPPING", 0, nullptr, nullptr, &kit.repository, nullptr, nullptr, nullptr,
                               0);
        context.setStoreDataMaps(&general, &fields);
        // Pass 1 must leave the waiting names alone, so the list still has its one source
        // afterwards. They are resolved in pass 2.
        q->onPostCreate(1, &context);
        EXPECT_EQ(dsq->getSourceInstances().entries(), 1u) << "only the last pass resolves";
        q->onPostCreate(2, &context);
    }
    // These carry unresolved names from readElement to finishImport, so both have to be given the
    // same pair.
    TXmlImpStoreDataMap general, fields;
};

TEST_F(DsqXmlTest, ASourceNamedBeforeItsInstanceResolvesOnceTheMappingIsRead) {
    source("EARLY", kRelational);
    // The name is trimmed and matched without regard to case, so it finds EARLY at once. All four
    // calls return the qualifier, so an unknown or blank name does not stop the import.
    EXPECT_EQ(readElement(dsq, u"  early "), dsq);
    EXPECT_EQ(readElement(dsq, u"LATE"), dsq);
    EXPECT_EQ(readElement(dsq, u"NOWHERE"), dsq);
    EXPECT_EQ(readElement(dsq, u"  "), dsq);
    EXPECT_EQ(names(dsq->getSourceInstances()), "EARLY");
    // Made after its name was read, so the pass at the end is the one that can find it. NOWHERE
    // gets no instance and is dropped without a trace in the list.
    source("LATE", kRelational);
    finishImport(dsq);
    EXPECT_EQ(names(dsq->getSourceInstances()), "EARLY LATE");
}

// The elements follow the order of insertion, B before A, and the flat file is written like the
// relational source. Reading them back in this order rebuilds the same list.
TEST_F(DsqXmlTest, EachSourceIsWrittenAsAnAssociatedSourceByName) {
    dsq->insertSource(source("B", kRelational));
    dsq->insertSource(source("A", kFlatFile));
    ximport::XmlDoc doc{u"MAPPING"};
    TXMLNode instance = ximport::XmlDoc::add(doc.root, u"INSTANCE", {});
    ASSERT_EQ(dsqsources::exportSources(dsq->getSourceInstances(), instance), 0);
    std::vector<std::string> written;
    for (TXMLNode child = instance.getFirstChild(); !child.isEmpty(); child = child.getNextSibling())
        written.push_back(QvUString(child.getName()).toUtf8() + " " + ximport::XmlDoc::attr(child, u"NAME"));
    EXPECT_EQ(written,
              (std::vector<std::string>{"ASSOCIATED_SOURCE_INSTANCE B", "ASSOCIATED_SOURCE_INSTANCE A"}));
}

TEST_F(DsqXmlTest, ASourceNamedTwiceIsListedOnce) {
    source("S", kRelational);
    readElement(dsq, u"S");
    // The second spelling differs in case and finds the same instance, so the check for duplicates
    // works on what was found and not on the text.
    readElement(dsq, u"s");
    EXPECT_EQ(names(dsq->getSourceInstances()), "S");
}

// ---- copies ----

TEST_F(DsqTest, ACopyTakesTheSourceListAndTheUserJoin) {
    TDataSrcQualInstance* other = qualifier("OTHER");
    TSourceInstance* a = source("A", kRelational);
    other->insertSource(a);
    instkit::setOwn(other, TDataSrcQualInstance::kUserDefinedJoin, u"J");
    // The copy takes the join that getJoin has kept, not just the attribute, so it has to be
    // called on the original first.
    other->getJoin();
    // The copy gives the qualifier another definition. The old one is remembered here and put back
    // at the end, before the copied one is deleted, so the qualifier is not left with a pointer to
    // freed memory.
    TRepTable* ownDefinition = dsq->getWidget();
    EXPECT_EQ(dsq->copyObject(other, 0, nullptr), 1);
    std::unique_ptr<TRepTable> copiedDefinition(dsq->getWidget());  // a copy without an engine is the caller's
    EXPECT_EQ(names(dsq->getSourceInstances()), "A");
    EXPECT_EQ(dsq->getUserJoin(), QvUString(u"J"));
    dsq->setWidget(ownDefinition);
}

TEST_F(DsqTest, ReplacingWithSourcesOfTheSameNamesKeepsSessions) {
    // The replacing version reads other instances of the same names and kinds.
    TDataSrcQualInstance* replacement = qualifier("SQ_NEW");
    dsq->insertSource(source("A", kRelational));
    dsq->insertSource(source("B", kRelational));
    // Name case, order and database type all differ from the sources already listed. None of that
    // counts as a change when sources are compared by name.
    TSourceInstance* b2 = source("b", kFlatFile);
    TSourceInstance* a2 = source("A", kFlatFile);
    replacement->insertSource(b2);
    replacement->insertSource(a2);
    kit.mapping.setModified(1);
    kit.mapping.resetInvalidateSessions();
    // The id is put back after each replacement, so that the qualifier goes on under its own id
    // and does not share the replacement's.
    const uint32_t ownId = dsq->getObjectId();

    EXPECT_EQ(dsq->replaceObject(replacement, 0, nullptr), 1);
    dsq->setInstanceId(ownId);
    // The list is taken over as it stands in the replacement, with its order and its instances,
    // even when the sessions stay valid.
    EXPECT_EQ(names(dsq->getSourceInstances()), "b A");
    EXPECT_EQ(kit.mapping.getInvalidateSessions(), 0);
    // Compared by identity the same names are other instances.
    dsq->deleteSource(a2);
    // Now both lists contain b and A by name, but A is a different instance. Compared by name this
    // would be no change; compared by identity it is one.
    dsq->insertSource(source("A", kRelational));
    kit.mapping.resetInvalidateSessions();
    EXPECT_EQ(dsq->replaceObject(replacement, dsqsources::kCompareByIdentity, nullptr), 1);
    dsq->setInstanceId(ownId);
    EXPECT_EQ(kit.mapping.getInvalidateSessions(), 1);

    // A name that the qualifier does not have yet, so the comparison by name finds a change as
    // well and the sessions become invalid.
    replacement->insertSource(source("C", kRelational));
    kit.mapping.resetInvalidateSessions();
    EXPECT_EQ(dsq->replaceObject(replacement, 0, nullptr), 1);
    dsq->setInstanceId(ownId);
    EXPECT_EQ(names(dsq->getSourceInstances()), "b A C");
    EXPECT_EQ(kit.mapping.getInvalidateSessions(), 1);
}

// ---- sources related by keys ----

class RelatedSourcesTest : public DsqTest {
  protected:
    TFieldNode* node(TWidgetInstance* instance) {
        return kit.mapping.createNode(instance, nullptr, &kit.mapping.m_fieldNodes,
                                      &kit.mapping.m_targetFieldNodes);
    }
    // A foreign key of b's definition references a primary key of a's: the two are related.
    void relate(TWidgetInstance* b, TWidgetInstance* a) {
        // The key field is made first because the foreign key needs its id. The first call in a
        // test gives the primary key 1001 and the foreign key 1002, which then refers to 1001.
        auto* pk = field(a);
        pk->setPrimaryKey(1);
        auto* fk = field(b);
        fk->setForeignKey(1);
        fk->m_refFieldId = pk->m_fieldId;
    }
    // A new first field of the instance's source, with an id no other source uses.
    TSourceField* field(TWidgetInstance* instance) {
        auto* definition = instance->getWidget();
        auto* f = new TSourceField;
        // Ids count on across all sources of the test, so a reference by field id alone leads to
        // exactly one field.
        f->m_fieldId = ++m_fieldIds;
        f->m_name = mapkit::numberText(f->m_fieldId);
        f->setParentTable(definition);
        // The new field is put in front of the chain, so the old first field must become its
        // sibling before the definition's first field is replaced; the other way round the chain
        // would be lost.
        f->m_sibling = static_cast<TSourceField*>(definition->getFirstField());
        definition->setFirstField(f);
        return f;
    }

    template <class Q>
    std::string walk(Q* q) {
        // Counts assertions during the walk, so a walk that gives the right names but trips over
        // the graph on its way still fails.
        RefAssertScope asserts;
        const std::string out = names(q->getSourceList());
        EXPECT_EQ(asserts.count(), 0u);
        return out;
    }
    uint32_t m_fieldIds = 1000;
};

TEST_F(RelatedSourcesTest, TheWalkIsBreadthFirstEndsOnCyclesAndListsEachOnce) {
    TSourceInstance* a = source("A", kRelational);
    TSourceInstance* b = source("B", kRelational);
    TSourceInstance* c = source("C", kRelational);
    TSourceInstance* d = source("D", kRelational);
    TSourceInstance* e = source("E", kRelational);
    TSourceInstance* x = source("X", kRelational);
    TSourceInstance* y = source("Y", kRelational);
    // Placed in the mapping without any key, so it shows that the list follows relations and does
    // not simply take every source.
    source("UNRELATED", kRelational);
    relate(a, b);
    relate(a, c);
    relate(b, d);
    relate(c, x);
    relate(d, a);  // back to the seed
    relate(e, x);  // X is listed from A already
    relate(e, y);
    // A is linked on two ports and E on one. A must still be listed once, and the relations
    // reached from A come before E although E is linked to the qualifier directly.
    linkInto(a, dsq);
    linkInto(e, dsq, 2);
    linkInto(a, dsq, 3);
    // A key relation joins both ways; the graph's order by instance id fixes each level's order.
    EXPECT_EQ(walk(dsq), "A B C D X E Y");
}

// ---- the ERP source qualifier keeps its sources the same way ----

TEST_F(DsqTest, TheERPQualifierSharesTheSourceListOperations) {
    auto* definition = kit.define(kERPDSQWidgetType, {});
    auto* erp = kit.place<TERPDSQInstance>("ASQ", definition);
    TSourceInstance* a = source("A", kRelational);
    TSourceInstance* f = source("F", kFlatFile);
    TWidgetInstance* expression = kit.make("EXP", 5);
    kit.mapping.setModified(1);
    // Clears what the placing of the instances may have caused, so the flag checked below comes
    // from the source list.
    kit.mapping.resetInvalidateSessions();
    linkInto(a, erp);
    linkInto(expression, erp);
    erp->insertSource(f);
    // A is listed already through its link, so this insertion must change nothing. Links and
    // direct insertions end up in the same list.
    erp->insertSource(a);
    EXPECT_EQ(names(erp->getSourceInstances()), "A F");
    EXPECT_EQ(kit.mapping.getInvalidateSessions(), 1);
    EXPECT_EQ(erp->containsSource(f), 1);
    EXPECT_EQ(erp->containsSource(f->getObjectId()), f);

    // The ERP qualifier's list of types starts empty.
    RWTValOrderedVector<uint32_t> types;
    types.append(99);
    // The 99 is gone afterwards, unlike with the plain qualifier, so a caller that collects types
    // over several qualifiers cannot use one list for both kinds.
    erp->getAllDbTypes(types);
    EXPECT_EQ(std::vector<uint32_t>(types.begin(), types.end()),
              (std::vector<uint32_t>{kRelational, kFlatFile}));
    RWTValOrderedVector<TWidgetInstance*> inputs;
    EXPECT_EQ(erp->iGetInputWdgInstList(inputs), 0);
    EXPECT_EQ(mapkit::MappingKit::names(inputs), "A F");

    EXPECT_EQ(erp->deleteSource(f), 1);
    EXPECT_EQ(erp->deleteSource(f), 0);
    EXPECT_EQ(names(erp->getSourceInstances()), "A");

    // A link that touches neither end is a misuse there.
    RefAssertScope asserts;
    // The record runs from A to the expression, and the ERP qualifier is neither of them. It is
    // still accepted with 1, but raises one assertion.
    auto* stranger = new TWidgetDependency(a->getObjectId(), 1, expression->getObjectId(), 1, erp);
    EXPECT_EQ(erp->addDependency(stranger), 1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(names(erp->getSourceInstances()), "A");
}

TEST_F(RelatedSourcesTest, TheERPQualifierWalksTheSameGraph) {
    auto* erp = kit.place<TERPDSQInstance>("ASQ", kit.define(kERPDSQWidgetType, {}));
    TSourceInstance* a = source("A", kRelational);
    TSourceInstance* b = source("B", kRelational);
    relate(a, b);
    // Just A is linked, so B can appear in the result through the key relation alone.
    linkInto(a, erp);
    EXPECT_EQ(walk(erp), "A B");
}

TEST_F(DsqXmlTest, TheERPQualifierReadsItsSourcesTheSameWay) {
    auto* erp = kit.place<TERPDSQInstance>("ASQ", kit.define(kERPDSQWidgetType, {}));
    source("EARLY", kRelational);
    EXPECT_EQ(readElement(erp, u"EARLY"), erp);
    EXPECT_EQ(readElement(erp, u"LATE"), erp);
    EXPECT_EQ(names(erp->getSourceInstances()), "EARLY");
    // The name waits for the qualifier's completion, which resolves it through the shared step.
    TXmlImpStoreDataList* parked = general.find(erp);
    ASSERT_NE(parked, nullptr);
    ASSERT_EQ(parked->entries(), 1u);
    // The waiting name is taken as text and resolved by hand below, which shows the shared step
    // without running the whole completion.
    const QvUString late = (*parked)[0]->getText();
    // A list apart from the qualifier's own, so the results below do not depend on EARLY being
    // listed there.
    Sources list;
    // The result says whether a source was added: 0 while no instance has the name, 1 once LATE
    // exists, and 0 again when it is already in the list. A zero therefore does not mean that the
    // name is unknown.
    EXPECT_EQ(dsqsources::resolveSourceName(*erp, list, late), 0);
    TSourceInstance* lateSource = source("LATE", kRelational);
    EXPECT_EQ(dsqsources::resolveSourceName(*erp, list, late), 1);
    EXPECT_EQ(dsqsources::resolveSourceName(*erp, list, late), 0);
    ASSERT_EQ(list.entries(), 1u);
    EXPECT_EQ(list[0], lateSource);
}

}  // namespace
