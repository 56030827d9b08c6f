// After a mapping's import its generated qualifiers are linked anew from their source's fields,
// links of ports the regeneration deleted move to the live port of that name, and a generated
// qualifier left without its source is reported and taken out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/xml/imphlp.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"
#include "tests/support/xmlimport.h"

namespace {

using mapkit::MappingKit;
constexpr int kMapregenIn = TTableField::PORT_INPUT;
constexpr int kMapregenOut = TTableField::PORT_OUTPUT;

// A normalizer generated for one source, whose ports are already what the source gives.
class GeneratedNormalizer : public TRepWidget {
  public:
    explicit GeneratedNormalizer(TRepSource* source) : TRepWidget(u"nrm", 300, 14, 0), m_source(source) {
        m_assocSourceId = 1;
    }
    int isGeneratedDSQ() const override { return 1; }
    TRepTable* getAssociatedSource() const override { return m_source; }
    // Reports no port change, so the links the tests find afterwards do not depend on ports having
    // been updated.
    int updatePortsIfNeeded(TWidgetInstance*, int) override { return 0; }
    // Adds one port and returns it for use as a link end. The order number equals the id. A
    // sourceField of 0 means the port comes from no source field, so it gets no link from the
    // source.
    TWidgetField* port(uint32_t id, const char16_t* name, int type, uint32_t sourceField, bool deleted = false) {
        auto* p = new TWidgetField;
        p->m_fieldId = id;
        p->m_name = QvUString(name);
        p->m_tableId = 300;
        p->m_portOrder = id;
        p->m_portType = type;
        p->m_refSourceFieldId = sourceField;
        p->setDeleted(deleted ? 1 : 0);
        EXPECT_EQ(addField(p), 1);
        p->setParentTable(this);
        return p;
    }

  private:
    TRepSource* m_source;
};

struct RegenFixture : ::testing::Test {
    void SetUp() override {
        // The text repeats the number and the argument, so a test can compare a reported error
        // exactly, as in "[32121 NRM]".
        qvSetMsgCatalogue({{32121, u"[32121 %s]"}});
        for (uint32_t id : {1u, 2u}) {
            auto* f = new TSourceField;
            f->m_fieldId = id;
            f->setParentTable(&source);
            fields.push_back(f);
        }
        fields[0]->m_sibling = fields[1];
        source.setFirstField(fields[0]);
    }
    // The catalogue is shared by the whole process; it is emptied so the text does not reach tests
    // that run later.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // The context lives for this one call. Errors and warnings therefore go to vectors of the
    // fixture, which the test reads after the call.
    int regenerate(TLoaderMapping* mapping) {
        ximport::RecordingContext context(QvUString(u"MAPPING"), 0, nullptr, nullptr, &kit.repository, &log,
                                          nullptr, nullptr, 0);
        context.errors = &errors;
        context.warnings = &warnings;
        return TXMLImpHelper::regenerateWidgetsAndLinks(mapping, &context);
    }

    // Declared before the kit, so it outlives the mapping whose instances point to it.
    TRepSource source;
    std::vector<TSourceField*> fields;
    MappingKit kit;
    zostrstream log;
    std::vector<std::string> errors, warnings;
};

TEST_F(RegenFixture, AQualifierIsLinkedFromItsSourceAndADeletedPortsLinkMovesToItsNamesake) {
    GeneratedNormalizer normalizer(&source);
    TWidgetField* a = normalizer.port(1, u"A", kMapregenIn | kMapregenOut, 1);
    TWidgetField* b = normalizer.port(2, u"B", kMapregenIn | kMapregenOut, 2);
    // Ports 3 and 4 bear the same name in different case, the first deleted and the second live;
    // the match between them has to ignore case.
    TWidgetField* stale = normalizer.port(3, u"OUT_X", kMapregenOut, 0, true);
    TWidgetField* live = normalizer.port(4, u"out_x", kMapregenOut, 0);
    auto* src = new TSourceInstance;
    src->setWidget(&source);
    src->setMapping(&kit.mapping);
    src->setInstanceId(kit.mapping.nextInstanceId());
    kit.mapping.add(src);
    TWidgetInstance* nrm = kit.place("NRM", &normalizer);
    TWidgetInstance* exp = kit.make("EXP", 5);
    // What the document brought: one link from the source, and one out of a port the source no
    // longer gives.
    kit.mapping.addNewDependency(src, nrm, fields[0], a);
    kit.mapping.addNewDependency(nrm, exp, stale, exp->getWidget()->getField(1u));

    EXPECT_EQ(regenerate(&kit.mapping), 1);
    EXPECT_TRUE(errors.empty());
    // Before the call the list held the source link to A and then the link from port 3 to EXP. The
    // source link was dropped, the other one moved to port 4 in place, and new links to A and B
    // were appended, which gives the order checked here.
    RWTPtrOrderedVector<TWidgetDependency>& links = *nrm->getDependencies();
    ASSERT_EQ(links.entries(), 3u);
    EXPECT_EQ(links[0]->getFromField(), live);
    // Both the field pointer and the stored id have to change, or the link would name one port and
    // point to another.
    EXPECT_EQ(links[0]->m_fromFieldId, 4u);
    ASSERT_NE(links[0]->getPeer(), nullptr);
    EXPECT_EQ(links[0]->getPeer()->m_fromFieldId, 4u) << "the twin in the next instance moves too";
    EXPECT_EQ(links[1]->getToField(), a);
    EXPECT_EQ(links[1]->getFromField(), fields[0]);
    EXPECT_EQ(links[2]->getToField(), b);
    EXPECT_EQ(links[2]->getFromField(), fields[1]);
    EXPECT_EQ(src->getDependencies()->entries(), 2u) << "the source's old half went with its twin";
    // Still one link: the old one was redirected, not copied.
    EXPECT_EQ(exp->getDependencies()->entries(), 1u);
}

// No source instance is placed in the mapping. The normalizer still knows its source definition,
// so what counts is the missing instance.
TEST_F(RegenFixture, AQualifierWithoutItsSourceIsReportedAndTakenOut) {
    auto* normalizer = new GeneratedNormalizer(&source);
    normalizer->port(1, u"A", kMapregenIn | kMapregenOut, 1);
    kit.mapping.add(normalizer);  // the mapping's own, as an imported one is
    TWidgetInstance* nrm = kit.place("NRM", normalizer);
    // Noted beforehand, because the instance is taken out during the call and must not be used
    // afterwards.
    const uint32_t nrmId = nrm->getObjectId();
    TWidgetInstance* mq = kit.make("MQ", 56);
    // The two refer to each other by instance id. Once the qualifier is gone, the id on this side
    // has to be back at 0, or it would name an instance that no longer exists.
    mq->setAssociatedInstanceId(nrmId);
    normalizer->m_mqSourceQualifierId = mq->getObjectId();

    // A qualifier without a source does not make the call return 0; the problem shows in the error
    // list alone.
    EXPECT_EQ(regenerate(&kit.mapping), 1);
    EXPECT_EQ(errors, std::vector<std::string>{"[32121 NRM]"});
    EXPECT_EQ(kit.mapping.getWidgetInstance(nrmId), nullptr);
    EXPECT_FALSE(kit.mapping.m_usedObjects.contains(normalizer));
    EXPECT_EQ(mq->getAssociatedInstanceId(), 0u);
}

// Without a mapping there is nothing to work on, and this is the case here that returns 0 instead
// of 1.
TEST_F(RegenFixture, NoMappingGivesZero) {
    EXPECT_EQ(regenerate(nullptr), 0);
}

}  // namespace
