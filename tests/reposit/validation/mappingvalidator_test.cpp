// Whether a value may pass between two ports by their C data types: the link form with the
// source-qualifier rules, the expression form in which NULL fits everything; and the key-link
// records.

#include "reposit/validation/mappingvalidator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/twinst.h"
#include "reposit/platform/utils/qvconvert.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Runs pairs of C data type codes through both forms of checkDataTypes, then compares the key-link
// records. The three-argument form judges by the codes of the two ports. The four-argument form
// also weighs what the ports belong to, which is why the LinkTypes fixture supplies sources of two
// database types and widgets of chosen object types. Both forms return the verdict and report the
// ground of some refusals through reference flags.
TEST(MappingValidatorTypes, ThreeArgumentFormFollowsNullRangeAndConverter) {
    struct Case {
        uint32_t from;
        uint32_t to;
        int allowed;
        int notTransformationType;
    };
    // The range test comes before the NULL rule: 1020 passes with 1007, yet 1000 with 1020 is
    // refused and flagged. A pair such as 1007 to 1002 has both codes in range and fails only at
    // the converter, so its flag is 0.
    const Case cases[] = {
        {1020, 1007, 1, 0}, {1006, 1020, 1, 0},  // NULL on either side
        {1000, 1020, 0, 1}, {1020, 1021, 0, 1}, {1021, 1002, 0, 1}, {0, 0, 0, 1},
        {1002, 1003, 1, 0}, {1003, 1007, 1, 0}, {1005, 1008, 1, 0},  // the converter agrees
        {1007, 1002, 0, 0}, {1006, 1002, 0, 0}, {1002, 1015, 0, 0},  // it does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        TWidgetField from, to;
        from.m_cDataType = c.from;
        to.m_cDataType = c.to;
        // Starts at a value no row expects, so a call that leaves the flag unwritten fails the
        // comparison below.
        int notTransformationType = -1;
        EXPECT_EQ(TMappingValidator::checkDataTypes(&from, &to, notTransformationType), c.allowed);
        EXPECT_EQ(notTransformationType, c.notTransformationType);
    }
}

TEST(MappingValidatorTypes, AMissingPortIsReportedAndRefused) {
    TWidgetField port;
    port.m_cDataType = 1002;
    int flag = -1;
    RefAssertScope asserts;
    EXPECT_EQ(TMappingValidator::checkDataTypes(&port, nullptr, flag), 0);
    // The flag is written even on this refusal, and as 0. A 0 here therefore never means that the
    // value may pass; only the return value says that.
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(asserts.count(), 1u);
}

// Sources of database types 11 and 2 and one transformation of each kind a link may enter.
class LinkTypes : public ::testing::Test {
  protected:
    void SetUp() override {
        host.setDbTypeRegistry(&registry);
        for (const auto& [dbd, type] : {std::pair{&erpDbd, 11u}, std::pair{&plainDbd, 2u}}) {
            dbd->changeReposit(&host);
            dbd->setSource(new TRepSource);
            dbd->setDbType(type, 0);
        }
    }
    // Members are destroyed in reverse order of declaration, so registry goes before host.
    // Detaching it here keeps host from holding a pointer to a registry that no longer exists.
    void TearDown() override { host.setDbTypeRegistry(nullptr); }

    // Makes one widget per object type on first request and hands out the same one later. The map
    // owns it, so the pointer stays good until the fixture ends.
    TRepWidget* widgetOfType(int objectType) {
        // Must be a reference: the lookup inserts an empty pointer for a new type, and the
        // assignment below has to fill that entry in the map.
        auto& widget = widgets[objectType];
        if (widget == nullptr) {
            widget = std::make_unique<TRepWidget>();
            widget->m_objectType = objectType;
        }
        return widget.get();
    }

    TRefRepository host;
    NRTS registry;
    TRepDBD erpDbd, plainDbd;
    std::map<int, std::unique_ptr<TRepWidget>> widgets;
};

TEST_F(LinkTypes, SourcesFeedQualifiersTheirOwnTypesAndEverythingElseAsTheConverterSays) {
    enum From { ERP_SOURCE, PLAIN_SOURCE, EXPRESSION };
    struct Case {
        From from;
        uint32_t fromType;
        int toWidget;
        uint32_t toType;
        // At most one of the two flags is 1. exactMatch marks a refusal by the same-type rule,
        // notType a code out of range; a refusal by the converter leaves both at 0, as for 1005 to
        // 1006 into kExpr.
        int allowed, exactMatch, notType;  // the link form
        // Depends on the two codes alone: 1005 to 1008 gives 1 in every row, whatever the link
        // form makes of it.
        int expression;                    // the expression form
    };
    constexpr int kQualifier = 3, kNormalizer = 14, kXml = 55, kSdk = 84, kMq = 56, kErp = 45, kExpr = 5;
    const Case cases[] = {
        // Into the qualifiers that read rows as they are, only the same type passes.
        {PLAIN_SOURCE, 1005, kQualifier, 1006, 0, 1, 0, 0},
        {PLAIN_SOURCE, 1005, kQualifier, 1008, 0, 1, 0, 1},  // even when the types convert
        {PLAIN_SOURCE, 1005, kNormalizer, 1008, 0, 1, 0, 1},
        {PLAIN_SOURCE, 1005, kXml, 1008, 0, 1, 0, 1},
        {PLAIN_SOURCE, 1005, kSdk, 1008, 0, 1, 0, 1},
        {PLAIN_SOURCE, 1005, kMq, 1008, 0, 1, 0, 1},
        {PLAIN_SOURCE, 1008, kQualifier, 1008, 1, 0, 0, 1},
        {PLAIN_SOURCE, 1020, kQualifier, 1003, 0, 1, 0, 1},  // NULL is no exception here
        // Into any other transformation the converter decides.
        {PLAIN_SOURCE, 1005, kExpr, 1006, 0, 0, 0, 0},
        {PLAIN_SOURCE, 1005, kExpr, 1008, 1, 0, 0, 1},
        {EXPRESSION, 1005, kQualifier, 1008, 1, 0, 0, 1},
        {PLAIN_SOURCE, 1020, kExpr, 1007, 0, 0, 0, 1},  // only the expression form lets NULL in
        // An ERP qualifier fed from database type 11 takes anything into its string ports.
        {ERP_SOURCE, 1005, kErp, 1003, 1, 0, 0, 1},
        {ERP_SOURCE, 1006, kErp, 1014, 1, 0, 0, 1},
        {ERP_SOURCE, 1007, kErp, 1003, 1, 0, 0, 1},
        {ERP_SOURCE, 1005, kErp, 1008, 0, 1, 0, 1},
        {ERP_SOURCE, 1008, kErp, 1008, 1, 0, 0, 1},
        {PLAIN_SOURCE, 1005, kErp, 1008, 1, 0, 0, 1},  // from another type the converter decides
        {ERP_SOURCE, 1005, kQualifier, 1003, 0, 1, 0, 1},
        // Codes outside the transformation types pass neither form.
        {PLAIN_SOURCE, 1000, kExpr, 1003, 0, 0, 1, 0},
        {PLAIN_SOURCE, 1003, kQualifier, 1021, 0, 0, 1, 0},
        {EXPRESSION, 1021, kExpr, 1020, 0, 0, 1, 0},
        {ERP_SOURCE, 1003, kErp, 1000, 0, 0, 1, 0},
    };
    // The table leans on these two answers. If 1005 did not convert to 1008, the refusals at the
    // qualifiers would no longer show that the same-type rule overrides the converter.
    ASSERT_EQ(QvConverterFactory::isConvertible(1005, 1008), 1);
    ASSERT_EQ(QvConverterFactory::isConvertible(1005, 1006), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " " << c.fromType << " into widget type "
                                          << c.toWidget << " " << c.toType);
        TSourceField sourcePort;
        TWidgetField widgetPort, toPort;
        // A pointer to the common base lets the rest of the loop treat a source port and a
        // transformation port alike.
        TTableField* fromPort = &widgetPort;
        if (c.from == EXPRESSION) {
            // The parent is a widget and not a source, so the same-type rule stays out of it: 1005
            // into a kQualifier port of 1008 passes from here but not from PLAIN_SOURCE.
            widgetPort.setParentTable(widgetOfType(kExpr));
        } else {
            // The two sources differ in the database type given in SetUp, 11 or 2. That alone
            // separates the kErp rows for 1005 to 1008: refused from the first, allowed from the
            // second.
            sourcePort.setParentTable((c.from == ERP_SOURCE ? erpDbd : plainDbd).getSource());
            fromPort = &sourcePort;
        }
        fromPort->m_cDataType = c.fromType;
        toPort.setParentTable(widgetOfType(c.toWidget));
        toPort.m_cDataType = c.toType;

        int exactMatch = -1, notType = -1;
        EXPECT_EQ(TMappingValidator::checkDataTypes(fromPort, &toPort, exactMatch, notType), c.allowed);
        EXPECT_EQ(exactMatch, c.exactMatch);
        EXPECT_EQ(notType, c.notType);
        // Reset because both calls share the variable; otherwise the value left by the link form
        // could pass for an answer of the expression form.
        notType = -1;
        EXPECT_EQ(TMappingValidator::checkDataTypes(fromPort, &toPort, notType), c.expression);
        EXPECT_EQ(notType, c.notType);
    }
}

TEST_F(LinkTypes, PortsOutsideATableAreLeftToTheConverter) {
    TWidgetField from, to;
    from.m_cDataType = 1005;
    to.m_cDataType = 1008;
    int exactMatch = -1, notType = -1;
    // Without a parent table neither port counts as a source or a qualifier, so the pair is judged
    // like an ordinary link, and 1005 converts to 1008.
    EXPECT_EQ(TMappingValidator::checkDataTypes(&from, &to, exactMatch, notType), 1);
    EXPECT_EQ(exactMatch, 0);
    EXPECT_EQ(notType, 0);
    RefAssertScope asserts;
    EXPECT_EQ(TMappingValidator::checkDataTypes(nullptr, &to, exactMatch, notType), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(KeyLinks, AreEqualOnlyWhenAllFourMembersAre) {
    TRepTable tableA, tableB;
    TSourceInstance instanceA, instanceB;
    TWidgetField fieldA, fieldB;

    // Default construction has to null all four pointers, since a record may be compared before it
    // is filled.
    const TLink empty;
    EXPECT_TRUE(empty.m_pkTable == nullptr && empty.m_pkField == nullptr && empty.m_fkTable == nullptr &&
                empty.m_fkField == nullptr);
    TLink base;
    base.m_pkTable = &tableA;
    base.m_pkField = &fieldA;
    base.m_fkTable = &tableB;
    base.m_fkField = &fieldB;
    TLink copy;
    // Assigned after construction on purpose, so that the assignment operator is exercised and not
    // the copy constructor.
    copy = base;
    EXPECT_TRUE(copy == base);
    EXPECT_FALSE(empty == base);
    // Four equal copies, each then changed in a different member. A comparison that skipped one
    // member would find the matching variant equal to base and fail in the loop.
    TLink variants[] = {base, base, base, base};
    variants[0].m_pkTable = &tableB;
    // fieldA and fieldB were given no values, so what tells them apart here is their address: the
    // records compare pointers, not the fields behind them.
    variants[1].m_pkField = &fieldB;
    variants[2].m_fkTable = &tableA;
    variants[3].m_fkField = &fieldA;
    for (const TLink& v : variants) EXPECT_FALSE(v == base);

    const TLinkInst emptyInst;
    EXPECT_TRUE(emptyInst.m_pkInstance == nullptr && emptyInst.m_pkField == nullptr &&
                emptyInst.m_fkInstance == nullptr && emptyInst.m_fkField == nullptr);
    TLinkInst inst;
    inst.m_pkInstance = &instanceA;
    inst.m_pkField = &fieldA;
    inst.m_fkInstance = &instanceB;
    inst.m_fkField = &fieldB;
    TLinkInst instCopy;
    instCopy = inst;
    EXPECT_TRUE(instCopy == inst);
    // The same scheme for the instance form, where instances take the place of tables: the first
    // variant differs from inst in m_pkInstance only.
    TLinkInst instVariants[] = {inst, inst, inst, inst};
    instVariants[0].m_pkInstance = &instanceB;
    instVariants[1].m_pkField = &fieldB;
    instVariants[2].m_fkInstance = &instanceA;
    instVariants[3].m_fkField = &fieldA;
    for (const TLinkInst& v : instVariants) EXPECT_FALSE(v == inst);
}

}  // namespace
