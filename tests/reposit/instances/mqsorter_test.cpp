// The MQ source qualifier instance (its partitioning and its association with another qualifier,
// written to and read from XML) and the sorter instance (its attributes, partition types, hash
// keys and transaction behaviour).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/allinst1.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"
#include "tests/reposit/transformations/twxml_host.h"

using namespace instkit;
using mapkit::MappingKit;

namespace {

// These tests check how the sorter and MQ source qualifier instances answer questions about
// partitioning, keys and attributes, and how an MQ qualifier's association with another qualifier
// passes through XML. The sorter's answers come from attributes set on the instance and, for hash
// keys, from the partition type of a bound session. The association is held as an instance id but
// written as a name and a type. Import therefore checks the type while the instance is constructed
// and looks the name up only in the second post-create pass, when the possible partners are in the
// mapping.
const Types kSorterPassThroughOnly = {{1, 1}};

// Passes the three conditions on in order as a, b and c and returns the resulting list in a form
// that can be compared with the expected tables.
Types offered(TWidgetInstance* instance, int a = 0, int b = 0, int c = 0) {
    RWTValOrderedVector<TPartitionType> list;
    instance->getValidPartitionTypes(&list, 0, a, b, c);
    return types(list);
}

// ==== sorter ====

enum : uint32_t { SCOPE = 7, DISTINCT = 4 };

class SorterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        def = defineKind<TSorterWidget>(kit);
        // Key and plain ports alternate, so a result of K1 K2 shows both that A and B were skipped
        // and that port order was kept.
        for (const char16_t* name : {u"A", u"K1", u"B", u"K2"}) {
            TWidgetField* port = kinds::addPort(*def, name, 3);
            // This bit marks the port as a sort key, which is what the automatic hash keys are
            // drawn from.
            if (name[0] == u'K') port->m_kindFlags |= 1;
        }
        sorter = placeKind<TSorterInstance>(kit, "SRT", def);
    }
    MappingKit kit;
    TSorterWidget* def = nullptr;
    TSorterInstance* sorter = nullptr;
};

// Either outer condition, a or c, cuts the list to pass-through even when the scope would allow
// more. The two transaction answers follow the scope alone: with scope 2 they stay 1 and 0 whether
// or not a condition is set.
TEST_F(SorterTest, TheScopeDecidesPartitionTypesAndTransactionBehaviour) {
    struct Case {
        const char16_t* scope;
        int a, c;
        // Each pair is a type number and its default mark. Pass-through (1) is the default when it
        // stands alone, but not when it is offered beside type 2.
        Types types;
        int activeForTC, inTransactionScope;
    } cases[] = {
        {u"2", 0, 0, {{2, 1}, {4, 0}, {1, 0}}, 1, 0},  // All Input
        {u"0", 0, 0, {{2, 1}, {4, 0}, {1, 0}}, 0, 0},  // Row
        {u"1", 0, 0, kSorterPassThroughOnly, 0, 1},    // Transaction
        {u"2", 1, 0, kSorterPassThroughOnly, 1, 0},   {u"2", 0, 1, kSorterPassThroughOnly, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kinds::utf8(c.scope) + " " + std::to_string(c.a) + std::to_string(c.c));
        setOwn(sorter, SCOPE, c.scope);
        EXPECT_EQ(offered(sorter, c.a, 0, c.c), c.types);
        EXPECT_EQ(sorter->isActiveForTC(), c.activeForTC);
        EXPECT_EQ(sorter->isInTransactionScope(0), c.inTransactionScope);
    }
    // The middle condition is not the sorter's to weigh.
    setOwn(sorter, SCOPE, u"2");
    // Three entries is the unrestricted list for scope 2, so setting b has removed nothing.
    EXPECT_EQ(offered(sorter, 0, 1, 0).size(), 3u);
}

TEST_F(SorterTest, TheScopeIsTheInstancesOwnWhateverTheSession) {
    setOwn(sorter, SCOPE, u"1");
    Session bound(sorter, 80, 1);
    // The session says 2 while the instance says 1, so an answer of 1 can only come from the
    // instance.
    bound.session->getAttributeRoot(0)->find(SCOPE)->setValue(u"2");
    EXPECT_EQ(sorter->getTransformationScope(10), 1);
    EXPECT_EQ(sorter->isInTransactionScope(0), 1);
    // The bound session ends with this test body while the sorter lives on in the fixture's kit,
    // so the sorter must let go of it first.
    sorter->setSessionAttrObject(nullptr);
}

TEST_F(SorterTest, HashAutoKeysAreTheSortKeysInPortOrder) {
    Session bound(sorter, 80, 1);
    EXPECT_EQ(0, bound.session->setPartitionType(TPartitionType::kHashAutoKeys, 0));
    // B is a hash key of the session but not a sort key, so it would show up in the first result
    // if automatic keys were taken from the session's list.
    bound.session->getHashKeyList().append(new THashKey(u"B", 0, 0, 0));
    // The pointer starts as null, so getHashKeys makes the list itself and the caller has to free
    // it.
    PortList* keys = nullptr;
    QvUString error;
    // The odd starting value proves that the call writes the flag, since it must come back as 0.
    int flag = 7;
    EXPECT_EQ(sorter->getHashKeys(keys, error, flag, 0), 0);
    std::unique_ptr<PortList> owned(keys);
    EXPECT_EQ(names(keys), "K1 K2");
    EXPECT_EQ(flag, 0);
    // Hash user keys are the session's.
    EXPECT_EQ(0, bound.session->setPartitionType(TPartitionType::kHashUserKeys, 0));
    PortList user;
    // This time the caller brings the list, which lives on the stack, so there is nothing to free
    // afterwards.
    PortList* userKeys = &user;
    EXPECT_EQ(sorter->getHashKeys(userKeys, error, flag, 0), 0);
    EXPECT_EQ(names(userKeys), "B");
    // Any other type is misuse: reported, answered as automatic keys.
    EXPECT_EQ(0, bound.session->setPartitionType(TPartitionType::kPassThrough, 0));
    PortList other;
    PortList* otherKeys = &other;
    // Opened just before the misuse, so the count of 1 belongs to this call and not to the two
    // valid ones above.
    RefAssertScope asserts;
    EXPECT_EQ(sorter->getHashKeys(otherKeys, error, flag, 0), 0);
    EXPECT_EQ(names(otherKeys), "K1 K2");
    EXPECT_EQ(asserts.count(), 1u);
    sorter->setSessionAttrObject(nullptr);
}

// The sorter's attributes run from 1 to 7: memory, case sensitivity, work directory, distinct,
// tracing level, null ordering and scope.
TEST_F(SorterTest, AttributeReadersAndRepeatableOutput) {
    // This is 2 to the power 33, whose low 32 bits are all zero, so a reader that went through a
    // 32-bit integer would return 0.
    setOwn(sorter, 1, u"8589934592");  // above 32 bits
    setOwn(sorter, 2, u"1");
    setOwn(sorter, 3, u"/tmp/sort");
    setOwn(sorter, DISTINCT, u"0");
    setOwn(sorter, 5, u"3");
    setOwn(sorter, 6, u"1");
    EXPECT_EQ(sorter->getMaxMemory(0), 8589934592ull);
    EXPECT_EQ(sorter->isCaseSensitive(0), 1);
    EXPECT_EQ(sorter->getWorkDirectory(0), QvUString(u"/tmp/sort"));
    EXPECT_EQ(sorter->isDistinct(0), 0);
    EXPECT_EQ(sorter->getInstTracingLevel(0), 3);
    EXPECT_EQ(sorter->isNullTreatedLow(0), 1);
    EXPECT_EQ(sorter->getOutputIsRepeatable(0), 1);  // "Based On Input Order"
    // Only the distinct attribute changes between the two checks, so it alone moves the answer
    // from 1 to 2.
    setOwn(sorter, DISTINCT, u"1");
    EXPECT_EQ(sorter->getOutputIsRepeatable(0), 2);  // "Always"
}

// ==== MQ source qualifier: partitioning ====

class MQQualifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit.repository.setDbTypeRegistry(&registry);
        dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&kit.repository);
        // The database type set here is the one the definition's source brings with it;
        // getAllDbTypes later reports it as the only entry, 13.
        dbd->setDbType(13, 0);
        source = new TRepSource;
        source->setName(u"QUEUE");
        dbd->setSource(source);
        def = defineKind<TMQDSQWidget>(kit);
        // This ties the qualifier to the queue source, and the input test relies on it to find the
        // source's instance.
        def->setAssociatedSource(source);
        mq = placeKind<TMQDSQInstance>(kit, "MQ", def);
    }
    void TearDown() override { kit.repository.setDbTypeRegistry(nullptr); }

    // Members are destroyed in reverse order: the database definition goes first, then the kit,
    // and the registry last. TearDown also takes the registry out of the repository while both
    // still exist.
    NRTS registry;
    MappingKit kit;
    std::unique_ptr<TRepDBD> dbd;
    TRepSource* source = nullptr;  // the database definition's
    TMQDSQWidget* def = nullptr;
    TMQDSQInstance* mq = nullptr;
};

TEST_F(MQQualifierTest, AnAssociatedQualifierRefusesUpstreamPartitioning) {
    EXPECT_EQ(mq->canPartitionUpstream(nullptr), 1);
    // Setting the id is enough to turn the upstream answer from 1 to 0; no link between instances
    // is made.
    mq->setAssociatedInstanceId(3);
    EXPECT_EQ(mq->canPartitionUpstream(nullptr), 0);
    EXPECT_EQ(offered(mq), kSorterPassThroughOnly);
    EXPECT_EQ(offered(mq, 0, 0, 1), kSorterPassThroughOnly);
    EXPECT_EQ(mq->isAutoRepartitionPoint(), 1);
    EXPECT_EQ(mq->forceRepartitionPoint(), 1);
    EXPECT_EQ(mq->getExtensionType(), 78u);
    RWTValOrderedVector<uint32_t> dbTypes;
    mq->getAllDbTypes(dbTypes);
    // The size is asserted, not just expected, because the next line would read past the end of an
    // empty list.
    ASSERT_EQ(dbTypes.entries(), 1u);
    EXPECT_EQ(dbTypes[0], 13u);
}

TEST_F(MQQualifierTest, ItsInputIsTheQueueSourcesInstance) {
    auto* read = new TSourceInstance;
    // The new instance shares its source object with the qualifier's definition. No dependency
    // links the two instances, so the qualifier must find its input through that shared source.
    read->setWidget(source);
    read->setMapping(&kit.mapping);
    read->setInstanceId(kit.mapping.nextInstanceId());
    kit.mapping.add(read);
    RWTValOrderedVector<TWidgetInstance*> inputs;
    EXPECT_EQ(mq->iGetInputWdgInstList(inputs), 0);
    ASSERT_EQ(inputs.entries(), 1u);
    EXPECT_EQ(inputs[0], read);
}

TEST_F(MQQualifierTest, AttributeReaders) {
    setOwn(mq, 1, u"MSGID = 'A'");
    setOwn(mq, 2, u"4");
    setOwn(mq, 5, u"/tmp/mq");
    EXPECT_EQ(mq->getSourceFilter(0), QvUString(u"MSGID = 'A'"));
    EXPECT_EQ(mq->getInstTracingLevel(0), 4);
    // This reader takes the attribute number as its second argument, unlike the named readers
    // above, which know their own.
    EXPECT_EQ(mq->getMQDSQAttr(0, 5), QvUString(u"/tmp/mq"));
}

// ==== MQ source qualifier: the association in XML ====

// A mapping with an MQ qualifier's definition, an XML qualifier, a normalizer and an expression.
struct XmlWorld {
    XmlWorld() : driver(&host) {
        mapping.changeReposit(&host);
        // The third argument is the widget type: 56 for the MQ qualifier, then 55, 14 and 5 for
        // the others. The tests look instances up by name together with this type.
        mqDef = new TRepWidget(u"MQDEF", 71, 56, 0);
        mapping.add(mqDef);
        xml = place<TXMLDSQInstance>(u"SQ_X", new TRepWidget(u"XDEF", 72, 55, 0));
        normalizer = place<TNormalInstance>(u"NRM", new TRepWidget(u"NDEF", 73, 14, 0));
        expression = place<TExpressionInstance>(u"EXP", new TRepWidget(u"EDEF", 74, 5, 0));
    }
    template <class K>
    K* place(const char16_t* name, TRepWidget* def) {
        // The definition joins the mapping before the instance that refers to it, and the instance
        // gets its mapping, id and name before it is added.
        mapping.add(def);
        auto* instance = new K;
        instance->setWidget(def);
        instance->setMapping(&mapping);
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setInstanceName(QvUString(name));
        mapping.add(instance);
        return instance;
    }
    // Builds the INSTANCE element of an MQ qualifier under the document's root. Only the instance
    // name and the two association attributes vary; the definition is the MQDEF that the
    // constructor added.
    TXMLNode element(const char16_t* name, const char16_t* associated, const char16_t* type) {
        return twxml::Doc::add(doc.root, u"INSTANCE",
                               {{u"NAME", name},
                                {u"TRANSFORMATION_NAME", u"MQDEF"},
                                {u"TRANSFORMATION_TYPE", u"MQ Source Qualifier"},
                                {u"REUSABLE", u"NO"},
                                {u"ASSOCIATED_DSQ", associated},
                                {u"ASSOCIATED_DSQ_TYPE", type}});
    }

    // The host is declared first because the driver is constructed with its address and the
    // mapping is attached to it in the constructor body.
    twxml::WidgetXmlHost host;
    TLoaderMapping mapping{u"M", 3};
    twxml::WidgetImport driver;
    twxml::Doc doc{u"MAPPING"};
    TRepWidget* mqDef = nullptr;
    TXMLDSQInstance* xml = nullptr;
    TNormalInstance* normalizer = nullptr;
    TExpressionInstance* expression = nullptr;
};

class MQAssociationXml : public ::testing::Test {
  protected:
    // The texts consist of the message number and its arguments, so an expected string such as
    // "32104 SQ_GONE|MQ1" checks which message was raised and what was passed to it.
    void SetUp() override { qvSetMsgCatalogue({{32144, u"32144 %s|%s|%s"}, {32104, u"32104 %s|%s"}}); }
    void TearDown() override { qvSetMsgCatalogue({}); }
};

// An unsuitable or unknown type fails construction with an error, while a well-typed name that
// matches no instance only gives a warning in the second pass and leaves the id at 0. Blanks
// around the name and type are ignored, so "  NRM " finds NRM.
TEST_F(MQAssociationXml, ImportChecksTheTypeAndResolvesTheNameOnceEveryInstanceExists) {
    struct Case {
        const char16_t* name;
        const char16_t* type;
        bool accepted;
        const char16_t* partner;  // null: no association
        uint32_t partnerType;
        const char* error;
        const char* warning;
    } cases[] = {
        {u"SQ_X", u"XML Source Qualifier", true, u"SQ_X", 55, nullptr, nullptr},
        {u"  NRM ", u" Normalizer ", true, u"NRM", 14, nullptr, nullptr},
        {u"SQ_GONE", u"Source Qualifier", true, nullptr, 0, nullptr, "32104 SQ_GONE|MQ1"},
        {u"SQ_X", u"", true, nullptr, 0, nullptr, nullptr},  // no type: nothing to resolve
        {u"EXP", u"Expression", false, nullptr, 0, "32144 ASSOCIATED_DSQ('Expression')|INSTANCE|MQ1",
         nullptr},
        {u"SQ_X", u"No Such Type", false, nullptr, 0, "32144 ASSOCIATED_DSQ('No Such Type')|INSTANCE|MQ1",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kinds::utf8(c.type));
        // A fresh world for each case keeps errors, warnings and earlier MQ1 instances from
        // reaching the next one.
        XmlWorld w;
        const TXMLNode node = w.element(u"MQ1", c.name, c.type);
        auto mq = std::make_unique<TMQDSQInstance>();
        mq->enableErrorDisplay(0);
        auto context = w.driver.makeContext(node, &w.mapping);
        const int read = mq->constructUsing(context.get());
        ASSERT_EQ(read, c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(context->getError(), 1);
            ASSERT_EQ(w.driver.errors.size(), 1u);
            EXPECT_EQ(w.driver.errors[0], c.error);
            // Out of the mapping again, and still ours to free.
            EXPECT_EQ(w.mapping.findInstanceByName(u"MQ1", 56), nullptr);
            EXPECT_EQ(w.mapping.getWidgetInstance(mq->getObjectId()), nullptr);
            continue;
        }
        // Once construction succeeds the mapping holds the instance, so the smart pointer must
        // give it up or it would be freed twice.
        TMQDSQInstance* kept = mq.release();
        EXPECT_EQ(w.mapping.findInstanceByName(u"MQ1", 56), kept);
        auto post = w.driver.makeContext(node, &w.mapping);
        kept->onPostCreate(1, post.get());
        EXPECT_EQ(kept->getAssociatedInstanceId(), 0u);  // only the second pass resolves
        kept->onPostCreate(2, post.get());
        EXPECT_TRUE(w.driver.errors.empty());
        // The error list was found empty just above, so a missing partner counts as a warning
        // only.
        if (c.warning != nullptr) {
            ASSERT_EQ(w.driver.warnings.size(), 1u);
            EXPECT_EQ(w.driver.warnings[0], c.warning);
        } else {
            EXPECT_TRUE(w.driver.warnings.empty());
        }
        if (c.partner == nullptr) {
            EXPECT_EQ(kept->getAssociatedInstanceId(), 0u);
            continue;
        }
        TWidgetInstance* partner = w.mapping.findInstanceByName(QvUString(c.partner), c.partnerType);
        ASSERT_NE(partner, nullptr);
        EXPECT_EQ(kept->getAssociatedInstanceId(), partner->getObjectId());
        // The partner's definition mirrors the association.
        EXPECT_EQ(dynamic_cast<TRepWidget*>(partner->getWidget())->m_mqSourceQualifierId,
                  kept->getObjectId());
    }
}

// Without an association both attributes are left out altogether. With one, the id is turned into
// the partner's name and type, and reading it back must give the id of the partner in the new
// mapping.
TEST_F(MQAssociationXml, ExportWritesTheAssociationByNameAndTypeAndItReadsBack) {
    XmlWorld w;
    auto* mq = w.place<TMQDSQInstance>(u"MQ1", w.mqDef);
    TXMLExportContext context(&w.host, nullptr, nullptr, nullptr);
    twxml::Doc out{u"MAPPING"};
    TXMLNode plain;
    ASSERT_EQ(mq->exportXMLNode(&out.root, context, &plain), 0);
    EXPECT_EQ(twxml::Doc::attr(plain, u"ASSOCIATED_DSQ"), "<absent>");
    EXPECT_EQ(twxml::Doc::attr(plain, u"ASSOCIATED_DSQ_TYPE"), "<absent>");

    mq->setAssociatedInstanceId(w.normalizer->getObjectId());
    TXMLNode associated;
    ASSERT_EQ(mq->exportXMLNode(&out.root, context, &associated), 0);
    EXPECT_EQ(twxml::Doc::attr(associated, u"ASSOCIATED_DSQ"), "NRM");
    EXPECT_EQ(twxml::Doc::attr(associated, u"ASSOCIATED_DSQ_TYPE"), "Normalizer");

    // Read into another mapping holding the same qualifiers.
    XmlWorld other;
    auto read = std::make_unique<TMQDSQInstance>();
    read->enableErrorDisplay(0);
    // The context keeps the address of this element's attributes, so the element is declared first
    // and outlives it.
    TXMLElement element = twxml::WidgetImport::toElement(associated);
    auto c =
        std::make_unique<twxml::RecordingContext>(element.getName(), 0, &element.getXMLAttributes(), nullptr,
                                                  &other.host, &other.driver.log, nullptr, nullptr, 0);
    // The context is built by hand here, so it must be given the driver's two maps and the target
    // mapping before constructUsing reads from it.
    c->setStoreDataMaps(&other.driver.general, &other.driver.fields);
    c->setCurrentObject(&other.mapping);
    ASSERT_EQ(read->constructUsing(c.get()), 1);
    TMQDSQInstance* kept = read.release();
    // The first pass is skipped, since the import test shows that it leaves the association
    // unresolved.
    kept->onPostCreate(2, c.get());
    EXPECT_EQ(kept->getAssociatedInstanceId(), other.normalizer->getObjectId());

    // An association to an instance the mapping lacks cannot be written.
    mq->setAssociatedInstanceId(99);
    RefAssertScope asserts;
    // With id 99 there is no instance to take a name and type from, so the export returns -1 and
    // raises one assertion.
    EXPECT_EQ(mq->exportXMLNode(&out.root, context, nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
