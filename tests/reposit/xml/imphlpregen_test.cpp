// A mapping read from a document gets its generated qualifiers, MQ associations and mapplet
// transformation back: links of ports the regeneration replaced move or go with both their
// records, a qualifier without its source leaves its MQ partner unbound, message-id links are
// made once, and a mapplet is left to be saved.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/xml/imphlp.h"
#include "tests/reposit/mappings/mapgraphkit.h"
#include "tests/support/xmlimport.h"

namespace {

// Builds small mappings by hand, runs TXMLImpHelper::regenerateWidgetsAndLinks on them and
// compares what remains with exact text. RegenWidget supplies definitions whose ports a test lays
// out itself, while the fixture supplies the source, the mapping and the context that gathers
// messages in errors. A link is normally a pair of TWidgetDependency records, one in the list of
// each instance and joined as peers, so the tests read both ends through links(). Instance ids
// follow the order of placement and appear in the expected strings, so adding or reordering
// instances changes those strings.
constexpr int kRegenBoth = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
constexpr int kRegenOut = TTableField::PORT_OUTPUT;
constexpr int kRegenMsgId = static_cast<int>(TWidgetField::PORT_MQ_MESSAGE_ID) | TTableField::PORT_OUTPUT;

// A transformation whose ports are set by the test: generated for a source when one is given,
// and counting the port updates it is asked for.
class RegenWidget : public TRepWidget {
  public:
    RegenWidget(uint32_t id, uint32_t type, TRepSource* source)
        : TRepWidget(u"def", id, type, 0), m_source(source) {
        // A non-zero id goes with the source pointer, so both ways of asking for the associated
        // source agree.
        if (source != nullptr) m_assocSourceId = 1;
    }
    // The source pointer alone decides this: the message-id test passes null, so its definitions
    // do not count as generated.
    int isGeneratedDSQ() const override { return m_source != nullptr ? 1 : 0; }
    TRepTable* getAssociatedSource() const override { return m_source; }
    int updatePortsIfNeeded(TWidgetInstance*, int) override {
        ++updates;
        return 0;
    }
    // The id serves as both field id and port order, so the numbers in expected link strings are
    // the ids passed here. A sourceField of 0 means the port refers to no source field.
    TWidgetField* port(uint32_t id, const char16_t* name, int type, uint32_t sourceField = 0,
                       bool deleted = false) {
        auto* p = new TWidgetField;
        p->m_fieldId = id;
        p->m_name = QvUString(name);
        p->m_tableId = getObjectId();
        p->m_portOrder = id;
        p->m_portType = type;
        p->m_refSourceFieldId = sourceField;
        p->setDeleted(deleted ? 1 : 0);
        EXPECT_EQ(addField(p), 1);
        p->setParentTable(this);
        return p;
    }
    int updates = 0;

  private:
    TRepSource* m_source;
};

class ImpHelperRegen : public ::testing::Test {
  protected:
    void SetUp() override {
        // The message text is reduced to its number and argument, so a test can compare a whole
        // line such as "[32121 NRM]".
        qvSetMsgCatalogue({{32121, u"[32121 %s]"}});
        for (uint32_t id : {1u, 2u}) {
            auto* f = new TSourceField;
            f->m_fieldId = id;
            f->setParentTable(&source);
            fields.push_back(f);
        }
        // The source sees its fields as a sibling chain from the first one, so field 2 is
        // reachable only through this link.
        fields[0]->m_sibling = fields[1];
        source.setFirstField(fields[0]);
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Returns the helper's own result. Messages are added to errors and not cleared between calls.
    int regenerate() {
        ximport::RecordingContext context(QvUString(u"MAPPING"), 0, nullptr, nullptr, &kit.repository, &log,
                                          nullptr, nullptr, 0);
        context.errors = &errors;
        return TXMLImpHelper::regenerateWidgetsAndLinks(&kit.mapping, &context);
    }

    TWidgetInstance* sourceInstance() {
        auto* src = new TSourceInstance;
        src->setWidget(&source);
        src->setMapping(&kit.mapping);
        // The id is drawn from the mapping before the instance is added, so it continues the same
        // numbering as instances placed through the kit.
        src->setInstanceId(kit.mapping.nextInstanceId());
        kit.mapping.add(src);
        return src;
    }

    // Writes the records in list order as fromInstance.fromField>toInstance.toField. Field 1 of
    // instance 1 linked to field 1 of instance 2 gives "1.1>2.1", and a record without a peer gets
    // "(alone)".
    static std::string links(TWidgetInstance* instance) {
        std::string out;
        for (TWidgetDependency* d : *instance->getDependencies()) {
            out += out.empty() ? "" : " ";
            out += std::to_string(d->m_fromInstanceId) + "." + std::to_string(d->m_fromFieldId) + ">" +
                   std::to_string(d->m_toInstanceId) + "." + std::to_string(d->m_toFieldId);
            if (d->getPeer() == nullptr) out += "(alone)";
        }
        return out;
    }

    TRepSource source;
    std::vector<TSourceField*> fields;
    mapkit::MappingKit kit;
    zostrstream log;
    std::vector<std::string> errors;
};

TEST_F(ImpHelperRegen, AQualifiersOwnLinksMoveGoOrAreDroppedWithTheirTwins) {
    RegenWidget normalizer(300, 14, &source);
    normalizer.port(1, u"A", kRegenBoth, 1);
    // The deleted port and its live successor differ only in the case of their names, and that
    // still counts as a match: a link on field 2 ends up on field 3. Port 4 has no live namesake,
    // so its link has nowhere to go.
    TWidgetField* stale = normalizer.port(2, u"Total", kRegenOut, 0, true);
    normalizer.port(3, u"TOTAL", kRegenOut);
    TWidgetField* lost = normalizer.port(4, u"Lost", kRegenOut, 0, true);
    TWidgetInstance* src = sourceInstance();                            // 1
    TWidgetInstance* nrm = kit.place("NRM", &normalizer);               // 2
    TWidgetInstance* exp = kit.make("EXP", 5, {{}, {}, {}});            // 3
    linkrecords::add(src, 1, nrm, 1);                                   // made anew from the port
    linkrecords::add(nrm, stale, exp, exp->getWidget()->getField(1u));  // moves to TOTAL
    linkrecords::add(nrm, lost, exp, exp->getWidget()->getField(2u));   // goes with its twin
    linkrecords::Records portless = linkrecords::add(nrm, 1, exp, 3);   // its port is lost below
    // Only one record of the pair loses its port. The normalizer's record is dropped, while the
    // twin stays in the list of EXP without a peer, hence "2.1>3.3(alone)".
    portless.first->setFromField(nullptr);
    // Both records of one link held by the qualifier itself, as damaged bytes could pair them.
    auto* self = new TWidgetDependency(2, 1, 2, 1, nrm);
    auto* selfTwin = new TWidgetDependency(2, 1, 2, 1, nrm);
    self->setPeer(selfTwin);
    selfTwin->setPeer(self);
    // Both records go into one list, so dropping a record together with its peer takes two entries
    // out of the same list. Neither appears in the result.
    nrm->getDependencies()->append(self);
    nrm->getDependencies()->append(selfTwin);

    EXPECT_EQ(regenerate(), 1);
    EXPECT_TRUE(errors.empty());
    // The order matters: the source link was added first but is listed last, which shows it was
    // removed and made again, not kept.
    EXPECT_EQ(links(nrm), "2.3>3.1 1.1>2.1");
    EXPECT_EQ(links(exp), "2.3>3.1 2.1>3.3(alone)");
    EXPECT_EQ(links(src), "1.1>2.1");
    // The strings show only ids; this checks that the record's port pointer moved as well.
    EXPECT_EQ(nrm->getDependencies()->first()->getFromField(), normalizer.getField(3u));
}

TEST_F(ImpHelperRegen, AQualifierWithoutItsSourceLeavesItsMQPartnerUnbound) {
    RegenWidget normalizer(300, 14, &source);  // held here: the mapping does not free it
    normalizer.port(1, u"A", kRegenBoth, 1);
    TWidgetInstance* nrm = kit.place("NRM", &normalizer);
    // Saved now because regeneration removes this instance, and the pointer must not be used
    // afterwards.
    const uint32_t nrmId = nrm->getObjectId();
    TWidgetInstance* mq = kit.make("MQ", 56);
    mq->setAssociatedInstanceId(nrmId);
    // The association is held on both sides, by the MQ instance and by the normalizer's
    // definition, and both must return to 0.
    normalizer.m_mqSourceQualifierId = mq->getObjectId();

    // A qualifier that has lost its source is reported as a message; the call itself still returns
    // 1.
    EXPECT_EQ(regenerate(), 1);
    EXPECT_EQ(errors, std::vector<std::string>{"[32121 NRM]"});
    EXPECT_EQ(kit.mapping.getWidgetInstance(nrmId), nullptr);
    EXPECT_EQ(kit.mapping.getWidgetInstance(mq->getObjectId()), mq);
    EXPECT_EQ(mq->getAssociatedInstanceId(), 0u);
    EXPECT_EQ(normalizer.m_mqSourceQualifierId, 0u);
}

TEST_F(ImpHelperRegen, MessageIdLinksAreMadeOnceAndNamedForNormalizersAndXMLQualifiers) {
    struct Case {
        uint32_t partnerType;
        const char* portName;
    } cases[] = {{14, "MQ Series Message Identifier"}, {55, "MQ Series Message Identifier"}, {84, "MsgId"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partnerType);
        RegenWidget mqDefinition(400, 56, nullptr);
        TWidgetField* mqPort = mqDefinition.port(1, u"MSGID", kRegenMsgId);
        RegenWidget partnerDefinition(401, c.partnerType, nullptr);
        partnerDefinition.port(1, u"DATA", kRegenBoth);
        TWidgetField* partnerPort = partnerDefinition.port(2, u"MsgId", kRegenMsgId);
        mapkit::MappingKit local;  // its instances go before the definitions they name
        TWidgetInstance* partner = local.place("PARTNER", &partnerDefinition);
        TWidgetInstance* mq = local.place("MQ", &mqDefinition);
        // The partner was placed first, so it has id 1 and MQ has id 2. The expected link
        // "2.1>1.2" runs from the MQ port to the partner's second port, passing over DATA.
        mq->setAssociatedInstanceId(partner->getObjectId());

        ximport::RecordingContext context(QvUString(u"MAPPING"), 0, nullptr, nullptr, &local.repository, &log,
                                          nullptr, nullptr, 0);
        context.errors = &errors;
        // The second round meets a port that may already be renamed and a link that already
        // exists; a repeated link would show up as a second entry in both strings.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(TXMLImpHelper::regenerateWidgetsAndLinks(&local.mapping, &context), 1);
        EXPECT_EQ(partnerDefinition.updates, 2);
        EXPECT_EQ(partnerPort->m_name.toUtf8(), c.portName);
        EXPECT_EQ(links(mq), "2.1>1.2");
        EXPECT_EQ(links(partner), "2.1>1.2");
        EXPECT_EQ(mq->getDependencies()->first()->getFromField(), mqPort);
    }
}

TEST_F(ImpHelperRegen, AMappletIsLeftModifiedWithItsTransformation) {
    kit.mapping.createMappletWidget();
    // The mapplet transformation is attached to the mapping, not held by it.
    const std::unique_ptr<TMappletWidget> mapplet(kit.mapping.getMappletWidget());
    ASSERT_NE(mapplet, nullptr);
    // Creating the mapplet may itself mark things as changed, so both marks are cleared to make
    // sure that any seen later come from the regeneration.
    kit.mapping.clearStatus();
    kit.mapping.getMappletWidget()->clearStatus();
    EXPECT_EQ(regenerate(), 1);
    EXPECT_NE(kit.mapping.isModified(), 0);
    EXPECT_NE(kit.mapping.getMappletWidget()->isModified(), 0);

    // A plain mapping is left as it was.
    mapkit::MappingKit plain;
    ximport::RecordingContext context(QvUString(u"MAPPING"), 0, nullptr, nullptr, &plain.repository, &log,
                                      nullptr, nullptr, 0);
    EXPECT_EQ(TXMLImpHelper::regenerateWidgetsAndLinks(&plain.mapping, &context), 1);
    EXPECT_EQ(plain.mapping.isModified(), 0);
}

}  // namespace
