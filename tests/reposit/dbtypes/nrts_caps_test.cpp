// Capability words, field attributes, key types and widget attributes of the registry, and the
// free predicates and attribute adjustments of source and target definitions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tobjattr.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/dbtypes/nrts_testing.h"

using namespace nrtstest;

namespace {

// A repository whose registry is built from the library's rows.
class RegistryHost : public TRefRepository {
  public:
    RegistryHost() { setDbTypeRegistry(&registry); }
    ~RegistryHost() override { setDbTypeRegistry(nullptr); }
    NRTS registry;
};

std::unique_ptr<TestDefinition> definition(RegistryHost& host, unsigned side, uint32_t type, uint32_t subType) {
    auto def = std::make_unique<TestDefinition>(side, type, subType);
    def->changeReposit(&host);
    return def;
}

}  // namespace

TEST(NrtsCapabilities, MembersSharingABitAgree) {
    NRTS r;
    for (unsigned type = 0; type < 17; ++type)
        for (unsigned kind : {0u, 1u, 2u}) {
            const int usage = r.dbTypeHasUsage(type, 0, kind);
            EXPECT_EQ(r.dbTypeHasSigned(type, 0, kind), usage);
            EXPECT_EQ(r.dbTypeHasSignPosition(type, 0, kind), usage);
            EXPECT_EQ(r.dbTypeHasSeparateSign(type, 0, kind), usage);
            EXPECT_EQ(r.dbTypeHasRealDecimal(type, 0, kind), usage);
            const int edit = r.dbTypeEditFieldUsage(type, 0, kind);
            EXPECT_EQ(r.dbTypeEditFieldSigned(type, 0, kind), edit);
            EXPECT_EQ(r.dbTypeEditFieldLeadTrail(type, 0, kind), edit);
            EXPECT_EQ(r.dbTypeEditFieldLevel(type, 0, kind), edit);
            EXPECT_EQ(r.dbTypeEditFieldSeparateSign(type, 0, kind), edit);
            EXPECT_EQ(r.dbTypeEditFieldRealDecimalPoint(type, 0, kind), edit);
            EXPECT_EQ(r.dbTypeHasPhysicalOffset(type, 0, kind), r.dbTypeHasPhysicalLength(type, 0, kind));
        }
    EXPECT_EQ(r.dbTypeHasUsage(1, 0, 0), 1);
    EXPECT_EQ(r.dbTypeHasUsage(0, 0, 0), 0);
    EXPECT_EQ(r.dbTypeEditFieldUsage(1, 0, 0), 1);
    EXPECT_EQ(r.dbTypeEditFieldUsage(0, 0, 0), 0);
}

TEST(NrtsCapabilities, WordsComeFromTheTypeThenTheFirstMatchingSubtype) {
    NRTS r;
    struct Case {
        unsigned type, subType, kind, bits;
        int has;
    } cases[] = {
        {3, 1, 2, 0x1, 1},   // the type's own word on its side
        {3, 1, 1, 0x1, 0},   // the type is target-only: its word is ignored...
        {3, 1, 1, 0x20, 1},  // ...and the source subtype decides
        {3, 1, 1, 0x40, 0},
        {2, 1, 2, 0x2, 1},   // the first target subtype 1 is consulted
        {2, 1, 2, 0x4, 0},   // and no later one
        {2, 1, 1, 0x2, 0},   // the target subtype is passed over for sources
        {2, 1, 0, 0x1, 1},   // kind 0: the first subtype of that id
        {2, 7, 0, 0x1, 0},
        {999, 0, 0, 0x1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.isDbHasFlagSet(c.type, c.subType, c.kind, c.bits), c.has)
            << c.type << "/" << c.subType << "/" << c.kind << "/" << c.bits;

    // The Edit members of the has word answer from it: type 1's edit word lacks the bit.
    EXPECT_EQ(r.dbTypeEditPivot(1, 0, 0), 1);
    EXPECT_EQ(r.isDbEditFlagSet(1, 0, 0, 0x20), 0);
    EXPECT_EQ(r.dbTypeHasPivot(1, 0, 0), 1);

    EXPECT_EQ(r.dbTypeInfoAllowsIndex(1, 0, 0), 1);
    EXPECT_EQ(r.dbTypeAllowsForeignKey(1, 0, 0), 0);
    EXPECT_EQ(r.dbTypeInfoHasXMLInfo(2, 0, 0), 1);
    EXPECT_EQ(r.dbTypeAllowsForeignKey(2, 0, 0), 0);
    EXPECT_EQ(r.dbTypeAllowsForeignKey(0, 0, 0), 1);
    EXPECT_EQ(r.dbTypeCanSelectMultipleFields(0, 0, 0), 1);
    EXPECT_EQ(r.dbTypeInfoCanAddNewField(2, 0, 1), 0);  // source bit set
    EXPECT_EQ(r.dbTypeInfoCanAddNewField(2, 0, 2), 1);

    unsigned has = 9, info = 9, edit = 9;
    EXPECT_EQ(r.getNRTSFlags(2, 1, 2, has, info, edit), 0);
    EXPECT_EQ(has, 0x100u | 0x2u);
    EXPECT_EQ(edit, 0x40000u | 0x4u);
    EXPECT_EQ(info, 0x10u | 0x200000u | 0x8000u | 0x4u);
    EXPECT_EQ(r.getNRTSFlags(3, 1, 1, has, info, edit), 0);
    EXPECT_EQ(has, 0x20u);
    EXPECT_EQ(r.getNRTSFlags(999, 0, 0, has, info, edit), -1);
    EXPECT_EQ(has | info | edit, 0u);

    RefAssertScope asserts;
    EXPECT_EQ(r.isDbEditFlagSet(999, 0, 0, 1), 0);
    EXPECT_EQ(r.isDbInfoFlagSet(999, 0, 0, 1), 0);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(NrtsFieldAttributes, ListsAndFindsAttributesBySideAndValueType) {
    NRTS r;
    // Kind mask 0 applies to both sides when listing, yet the validity check takes it only for
    // kind 0.
    EXPECT_EQ(r.isFldAttrValid(2, 0, 4, 1), 0);
    EXPECT_EQ(r.isFldAttrValid(2, 0, 4, 0), 1);
    EXPECT_EQ(r.isFldAttrValid(2, 0, 5, 1), 1);
    EXPECT_EQ(r.isFldAttrValid(2, 2, 10, 2), 1);  // the subtype's own attribute
    EXPECT_EQ(r.isFldAttrValid(2, 2, 10, 1), 0);
    EXPECT_EQ(r.isFldAttrValid(3, 0, 4, 1), 0);   // the type takes no sources
    EXPECT_EQ(r.isFldAttrValid(999, 0, 4, 0), 0);

    RWTPtrOrderedVector<fieldAttributeInfo> list;
    // Encoding (both sides), Offset, and the subtype's Encoding Id; Skip Rows is a target one.
    EXPECT_EQ(r.listFieldAttrs(2, 2, 1, list), 3);
    ASSERT_EQ(list.entries(), 3u);
    EXPECT_STREQ(list[0]->name, "Encoding");
    EXPECT_EQ(list[0]->id, 4u);
    EXPECT_EQ(list[1]->valueType, 1);
    EXPECT_EQ(r.listFieldAttrs(2, 2, 2, list), 6);  // appended: Encoding, Skip Rows, Encoding Id
    EXPECT_STREQ(list[4]->description, "Rows skipped at the start");
    EXPECT_EQ(r.listFieldAttrs(999, 0, 0, list), 6);
    list.clearAndDestroy();

    QvUString name, description;
    struct Case {
        unsigned type, subType, kind, attr;
        int displayableOnly, wantInt, found;
        const char16_t* name;
    } cases[] = {
        {1, 0, 2, 3, 0, 0, 1, u"Label"},
        {1, 0, 1, 3, 0, 1, 1, u"Label Size"},
        {1, 0, 1, 3, 0, 0, 0, nullptr},  // the character one is a target attribute
        {1, 0, 0, 2, 0, 1, 1, u"Width"},
        {1, 0, 0, 2, 1, 1, 0, nullptr},  // left out of displayable-only answers
        {1, 0, 0, 2, 0, 0, 0, nullptr},  // never the other value type
        {2, 2, 2, 10, 0, 1, 1, u"Skip Rows"},
        {999, 0, 0, 1, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const int got = c.wantInt
                            ? r.getFieldAttrIntDisplayName(name, description, c.type, c.subType, c.kind, c.attr,
                                                           c.displayableOnly)
                            : r.getFieldAttrCharDisplayName(name, description, c.type, c.subType, c.kind, c.attr,
                                                            c.displayableOnly);
        EXPECT_EQ(got, c.found) << c.type << "/" << c.attr << "/" << c.kind;
        if (c.found) {
            EXPECT_EQ(name, QvUString(c.name));
        }
    }
}

TEST(NrtsKeyTypes, MatchTheKindExactly) {
    NRTS r;
    RWTValOrderedVector<unsigned> codes;
    EXPECT_EQ(r.getValidKeyTypes(1, 0, 0, codes), 5);
    EXPECT_EQ(std::vector<unsigned>(codes.begin(), codes.end()), (std::vector<unsigned>{1, 1, 8, 2, 4}));
    codes.clear();
    EXPECT_EQ(r.getValidKeyTypes(1, 0, 1, codes), 2);
    EXPECT_EQ(std::vector<unsigned>(codes.begin(), codes.end()), (std::vector<unsigned>{1, 8}));
    RWTValOrderedVector<QvUString> names;
    EXPECT_EQ(r.getKeyTypeStrings(1, 0, 0, names), 0);
    EXPECT_EQ(r.getKeyTypeStrings(1, 0, 3, names), 1);
    EXPECT_EQ(names[0], QvUString(u"SHARED KEY"));
    QvUString name;
    EXPECT_EQ(r.getKeyTypeName(1, 0, 8, 1, name), 1);
    EXPECT_EQ(name, QvUString(u"FOREIGN KEY"));
    EXPECT_EQ(r.getKeyTypeName(1, 0, 8, 2, name), 0);
    unsigned code = 0;
    EXPECT_EQ(r.getKeyType(1, 0, QvUString(u"foreign key"), 2, code), 1);
    EXPECT_EQ(code, 2u);
    EXPECT_EQ(r.getKeyType(999, 0, QvUString(u"foreign key"), 2, code), 0);
    RefAssertScope asserts;
    codes.clear();
    EXPECT_EQ(r.getValidKeyTypes(999, 0, 0, codes), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(NrtsWidgetAttributes, SubtypeEntriesReplaceTheTypes) {
    NRTS r;
    TRepWidgetAttrList out;
    EXPECT_EQ(r.getNRTSDbtyp2WidgetAttrs(2, 2, 1, out), 0);
    std::vector<std::pair<unsigned, unsigned>> got;
    for (const TRepDbtyp2WidgetAttr* attr : out) got.emplace_back(attr->getAttrId(), attr->getFlags());
    EXPECT_EQ(got, (std::vector<std::pair<unsigned, unsigned>>{{5, 0x1}, {6, 0xC}, {7, 0xA}, {9, 0x10000000}}));
    EXPECT_EQ(r.getNRTSDbtyp2WidgetAttrs(2, 0, 2, out), 0);
    ASSERT_EQ(out.entries(), 1u);
    EXPECT_EQ(out[0]->getValues().entries(), 1u);
    EXPECT_EQ(out[0]->getValues()[0]->getIndex(), 2u);
    EXPECT_EQ(r.getNRTSDbtyp2WidgetAttrs(999, 0, 1, out), -1);
    EXPECT_TRUE(out.isEmpty());
    RefAssertScope asserts;
    EXPECT_EQ(r.getNRTSDbtyp2WidgetAttrs(2, 0, 0, out), 0);  // kind 0 is reported; target entries
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(out.entries(), 1u);
}

TEST(NrtsDefinitions, FreePredicatesReadTheCacheFilledOnce) {
    RegistryHost host;
    auto source = definition(host, 1, 1, 0);
    EXPECT_EQ(source->isNRTSFlagsInitialized(), 0);
    EXPECT_EQ(NRTSDbTypeHasUsage(source.get()), 1);
    EXPECT_EQ(source->isNRTSFlagsInitialized(), 1);
    EXPECT_EQ(NRTSDbTypeIsRelational(source.get()), 1);
    EXPECT_EQ(NRTSDbTypeIsPlugin(source.get()), 0);
    EXPECT_EQ(NRTSDbTypeAllowsForeignKey(source.get()), 0);
    EXPECT_EQ(NRTSDbTypeEditPivot(source.get()), 1);
    // The cache is kept until it is refreshed.
    source->m_type = 3;
    EXPECT_EQ(NRTSDbTypeHasUsage(source.get()), 1);
    source->initNRTSFlags(1);
    EXPECT_EQ(NRTSDbTypeHasUsage(source.get()), 0);
    EXPECT_EQ(NRTSDbTypeIsPlugin(source.get()), 1);
    EXPECT_EQ(NRTSDbTypeHasGroups(source.get()), 0);  // a target-only type and no subtype 0
    source->resetNRTSFlags();
    EXPECT_EQ(source->isNRTSFlagsInitialized(), 0);
    EXPECT_EQ(source->getNRTSHasFlags(), 0u);

    auto beta = definition(host, 1, 2, 0);
    auto betaTarget = definition(host, 2, 2, 0);
    EXPECT_EQ(NRTSDbTypeInfoCanAddNewField(beta.get()), 0);
    EXPECT_EQ(NRTSDbTypeInfoCanAddNewField(betaTarget.get()), 1);

    RefAssertScope asserts;
    EXPECT_EQ(NRTSDbTypeHasUsage(nullptr), 0);
    EXPECT_EQ(NRTSDbTypeInfoCanAddNewField(nullptr), 0);
    EXPECT_EQ(NRTSDbTypeValidateAtts(nullptr, nullptr), 1);
    EXPECT_EQ(asserts.count(), 3u);
}

TEST(NrtsDefinitions, ValidateAttsCarriesWidgetSettingsOntoTheTree) {
    RegistryHost host;
    auto source = definition(host, 1, 2, 2);
    // A tree of the source definition's attributes 5, 6, 7 and 9; 6 and 7 are multi-valued.
    auto node = [](uint32_t id, int32_t kind) {
        auto* n = new TRepObjectAttr;
        n->setObjectType(1);
        n->setAttrId(id);
        n->setAttrType(kind);
        n->setValue(u"0");
        return n;
    };
    std::unique_ptr<TRepObjectAttr> root(node(5, REP_ATTR_BOOLEAN));
    TRepObjectAttr* six = node(6, REP_ATTR_MULTIVALUED);
    TRepObjectAttr* seven = node(7, REP_ATTR_MULTIVALUED);
    TRepObjectAttr* nine = node(9, REP_ATTR_MULTIVALUED);
    root->setNext(six);
    six->setNext(seven);
    seven->setNext(nine);
    nine->addMultiValue(new TRepMultivaluedAttr(u"old", 1));

    EXPECT_EQ(NRTSDbTypeValidateAtts(source.get(), root.get()), 1);
    // 5: read-only, not used, an empty allowed-value list.
    EXPECT_EQ(root->getCheckState(TRepSourceTarget::kMarkReadOnly), 1);
    EXPECT_EQ(root->isUsed(), 0);
    ASSERT_NE(root->getMultiValues(), nullptr);
    EXPECT_TRUE(root->getMultiValues()->isEmpty());
    // 6: the subtype's entry with one allowed value sets the value and the override scope.
    EXPECT_EQ(six->getCheckState(TRepSourceTarget::kMarkHidden), 1);
    EXPECT_EQ(six->isUsed(), 1);
    EXPECT_EQ(six->getAttrValue(), QvUString(u"7"));
    EXPECT_EQ(six->getOverrideScope(), 1);
    ASSERT_EQ(six->getMultiValues()->entries(), 1u);
    EXPECT_EQ((*six->getMultiValues())[0]->getIndex(), 7u);
    // 7: three allowed values leave the value alone.
    EXPECT_EQ(seven->getCheckState(TRepSourceTarget::kMarkDisabled), 1);
    EXPECT_EQ(seven->getAttrValue(), QvUString(u"0"));
    EXPECT_EQ(seven->getOverrideScope(), 0);
    EXPECT_EQ(seven->getMultiValues()->entries(), 3u);
    // 9: every value allowed, so the node's own list goes.
    EXPECT_EQ(nine->getMultiValues(), nullptr);

    // An attribute the tree lacks is skipped.
    std::unique_ptr<TRepObjectAttr> small(node(7, REP_ATTR_MULTIVALUED));
    RefAssertScope asserts;
    EXPECT_EQ(NRTSDbTypeValidateAtts(source.get(), small.get()), 1);
    EXPECT_EQ(small->getMultiValues()->entries(), 3u);
    EXPECT_EQ(asserts.count(), 0u);
}
