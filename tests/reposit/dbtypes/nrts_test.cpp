// The registry's build, its look-ups of types and subtypes, plug-in types, host lists and native
// data types, over the library's own rows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvdbtypes.h"
#include "reposit/session_instances/tsesextn.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dbtypes/nrts_testing.h"

using namespace nrtstest;

namespace {

// What a registry holds, flattened for comparing two builds.
std::vector<std::u16string> contentOf(NRTS& registry) {
    // One line of text per item, so a failed comparison prints readable differences and any change
    // of order shows up as well.
    std::vector<std::u16string> out;
    // The numbers are widened to long long to match the %lld directives; those an item does not
    // use print as 0.
    auto add = [&](const QvUString& label, long long a, long long b = 0, long long c = 0) {
        QvUString line;
        line.sprint(u"%s|%lld|%lld|%lld", label.c_str(), a, b, c);
        out.push_back(line.str());
    };
    for (const TRepDBType* type : registry.getDBTypeList()) {
        add(type->getName(), type->getId(), type->getBaseId(), type->getUsage());
        add(type->getNullTextSet() + type->getDateTimeFormat(), type->getHasFlags(), type->getEditFlags(),
            type->getInfoFlags());
        for (const TRepDBSubType* sub : type->getSubTypes()) add(sub->getName(), sub->getId(), sub->getHasFlags());
        for (const TRepKeyType* key : type->getKeyTypes()) add(key->getName(), key->getUsage(), key->getKeyBits());
        for (const TRepFldAttr* attr : type->getFldAttrs()) add(attr->getName(), attr->getId(), attr->getIsInt());
        for (const TRepDbtyp2WidgetAttr* attr : type->getWidgetAttrs())
            add(u"widget", attr->getAttrId(), attr->getFlags(), attr->getValues().entries());
    }
    for (const TRepDataType* type : registry.getDataTypes())
        add(type->getName(), type->getId(), type->getSeqNo(), type->getDBTypeId());
    return out;
}

}  // namespace

TEST(NrtsBuild, BuiltInTypesSitInTheirSlotsAndPluginIdsStartAt17) {
    NRTS registry;
    // Fatal on failure, because the next check indexes slot 16 directly.
    ASSERT_EQ(registry.getDBTypeList().entries(), 17u);
    EXPECT_EQ(registry.findDBType(16), registry.getDBTypeList()[16]);
    EXPECT_EQ(registry.getDBName(16), QvUString(u"Omega Ledger"));
    EXPECT_EQ(registry.findDBType(17), nullptr);
    // The static check goes by the id alone, with 17 as the first plug-in id. isPluginDbType also
    // counts unknown ids such as 999 and looks at a built-in type's own bits, so the two can
    // differ for the same id.
    EXPECT_EQ(NRTS::isTruePluginDBType(16), 0);
    EXPECT_EQ(NRTS::isTruePluginDBType(17), 1);
    EXPECT_EQ(registry.isPluginDbType(999), 1);
    EXPECT_EQ(registry.isNativeQVDBType(999), 0);
    // A built-in row without the native bit counts as a plug-in type.
    EXPECT_EQ(registry.isPluginDbType(3), 1);
    EXPECT_EQ(registry.findDBType(3)->getPluginMark(), 1);
    EXPECT_EQ(registry.isNativeQVDBType(1), 1);
    EXPECT_EQ(registry.findDBType(1)->getPluginMark(), 0);
}

TEST(NrtsBuild, ASecondBuildHoldsTheSameContent) {
    NRTS first;
    NRTS second;
    EXPECT_EQ(contentOf(first), contentOf(second));
    // Data types are numbered within their block and filed under their type.
    const TRepDataType* decimal = nullptr;
    for (const TRepDataType* type : first.getDataTypes())
        if (type->getId() == 1102) decimal = type;
    ASSERT_NE(decimal, nullptr);
    // Numbering starts at 0: in the block that opens at 1101, 1102 is the second id and gets 1.
    EXPECT_EQ(decimal->getSeqNo(), 1u);
    EXPECT_EQ(decimal->getDBTypeId(), 1u);
    EXPECT_EQ(decimal->getPrintKind(), 2u);
    // The id lists are filled only by appends.
    EXPECT_TRUE(first.findDBType(1)->getDataTypeIds().isEmpty());
    // isDataTypeValid answers from the id lists, so it refuses even a type's own data type until
    // some append has filled them.
    EXPECT_EQ(first.isDataTypeValid(1, 1102), 0);
}

TEST(NrtsBuild, RowsBreakingTheTableRulesAreReportedAndNotStored) {
    // 18 rows are filled, one more than there are slots; the 19th stays zero and acts as the
    // ending row.
    NDatabaseTypes rows[19] = {};
    for (int i = 0; i < 18; ++i) {
        rows[i].id = i;
        rows[i].name = "Row";
        // Type i owns the 99 ids after its base id: type 1 has base 1100 and the block 1101 to
        // 1199.
        rows[i].baseId = 1000 + 100 * i;
        rows[i].kindMask = 3;
    }
    rows[5].id = 6;  // differs from its index
    // The first id of a block opens it and later ones may leave gaps, so 1150 is kept. 1200 is
    // dropped while block 1100 is open, and 1201 then opens the block of type 2. The zero row ends
    // the table.
    NDataTypes_t dataTypes[] = {
        {1001, 1, 0, 0, 0, "A", 1},  {1002, 1, 0, 0, 0, "B", 1},
        {1101, 1, 0, 0, 0, "C", 1},  {1150, 1, 0, 0, 0, "D", 1},  // inside the block
        {1200, 1, 0, 0, 0, "E", 1},                               // beyond its block's 99 ids
        {1201, 1, 0, 0, 0, "F", 1},  {1301, 1, 0, 0, 0, "G", 1},
        {1401, 1, 0, 0, 0, "H", 1},  {1501, 1, 0, 0, 0, "I", 1},  // block of the refused row 5
        {1601, 1, 0, 0, 0, "J", 1},  {}};
    // Has to come before the registry is constructed, as the build reads whatever tables are
    // installed at that moment. Both counts include the ending row.
    qvInstallDBTypeTables(rows, 19, dataTypes, std::size(dataTypes));
    {
        RefAssertScope asserts;
        NRTS registry;
        // Row 5 and the 18th row are refused; nothing beyond the 17 slots.
        EXPECT_EQ(registry.getDBTypeList().entries(), 16u);
        EXPECT_EQ(registry.findDBType(5), nullptr);
        EXPECT_EQ(registry.findDBType(17), nullptr);
        // With 16 entries the last list position is 15, so after a refused row an id no longer
        // equals its position and types must be looked up by id.
        EXPECT_EQ(registry.findDBType(16)->getId(), 16u);
        std::vector<std::u16string> names;
        for (const TRepDataType* type : registry.getDataTypes()) names.push_back(type->getName().str());
        EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B", u"C", u"D", u"F", u"G", u"H", u"J"}));
        EXPECT_EQ(asserts.count(), 3u) << "the 1200 row, row 5 and row 17";
    }
    // The installed rows are local arrays, so the library's tables go back before this function
    // returns and after the registry is gone.
    qvResetDBTypeTables();
}

TEST(NrtsTypes, LooksUpTypesAndSubtypes) {
    NRTS registry;
    struct Case {
        unsigned id, subType;
        int kind, valid;
    } cases[] = {
        {1, 0, 0, 1}, {1, 0, 1, 1}, {1, 5, 0, 0},  // no subtypes: only 0 is valid
        {2, 0, 0, 0},                              // has subtypes, none with id 0
        {2, 1, 1, 1}, {2, 1, 2, 0},                // the first subtype 1 is a source one
        {2, 2, 2, 1}, {3, 1, 1, 0},                // type 3 takes no sources
        {999, 0, 0, 0},
    };
    // The kind is 1 for sources, 2 for targets and 0 for either. Only the first subtype with the
    // given id is judged, so 2/1 passes as a source and fails as a target.
    for (const Case& c : cases)
        EXPECT_EQ(registry.isDBSubTypeValid(c.id, c.subType, c.kind), c.valid) << c.id << "/" << c.subType << "/" << c.kind;

    RWTPtrOrderedVector<TListDBTypes> list;
    // Listing needs a side: kind 0 is refused with -1 and adds nothing to the list.
    EXPECT_EQ(registry.listDBTypes(list, 0), -1);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(registry.listDBTypes(list, 2), 0);
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list[0]->id, 1u);  // type 0 takes only sources
    for (const TListDBTypes* row : list) EXPECT_EQ(registry.getDBName(row->id), row->name);
    // The listed rows belong to the caller, who has to free them.
    list.clearAndDestroy();

    // Names match without regard to case, but the side still counts: type 3 is found for kinds 0
    // and 2, while kind 1 gives the unknown type.
    EXPECT_EQ(registry.getDBType(QvUString(u"gamma QUEUE"), 0), 3u);
    EXPECT_EQ(registry.getDBType(QvUString(u"gamma queue"), 1), NRTS::kUnknownType);
    EXPECT_EQ(registry.getDBType(QvUString(u"Gamma Queue"), 2), 3u);
    EXPECT_EQ(registry.getDbSubTypeFromName(2, QvUString(u"delimited")), 2u);
    // An unknown name gives 0, which callers cannot tell from a real subtype 0 by the result
    // alone.
    EXPECT_EQ(registry.getDbSubTypeFromName(2, QvUString(u"none")), 0u);
    EXPECT_EQ(registry.getDBSubTypeName(2, 1), QvUString(u"Fixed Width"));
    EXPECT_EQ(registry.getDefaultDBSubType(2), 2u);
    // The second argument selects one of two null texts that the type holds.
    EXPECT_EQ(registry.getNullString(2, 1), QvUString(u"EMPTY"));
    EXPECT_EQ(registry.getNullString(2, 0), QvUString(u"BLANK"));
    EXPECT_EQ(registry.getTableFieldNameSeparator(2), QvUString(u"/"));
    EXPECT_EQ(registry.getDateTimeFormat(2), QvUString(u"DD/MM/YYYY"));
    QvUString chars;
    EXPECT_EQ(registry.dbTypeGetInvalidCharacters(2, 0, 0, chars), 1);
    EXPECT_EQ(chars, QvUString(u"*?"));
    EXPECT_EQ(registry.dbTypeGetInvalidFirstCharacters(2, 0, 0, chars), 1);
    EXPECT_EQ(chars, QvUString(u"_"));
    EXPECT_EQ(registry.dbTypeGetInvalidCharacters(999, 0, 0, chars), 0);
    EXPECT_EQ(registry.dbTypeGetDsqWidgetType(2, 0, 0), 45u);

    // These two look at every subtype with the id, so type 2 with subtype 1 counts for both sides,
    // whereas isDBSubTypeValid above stops at the first match and refuses it as a target.
    EXPECT_EQ(registry.isSourceDBType(2, 1), 1);
    EXPECT_EQ(registry.isTargetDBType(2, 1), 1);  // a later subtype 1 is a target one
    EXPECT_EQ(registry.isSourceDBType(3, 0), 0);
    EXPECT_EQ(registry.isTargetDBType(0, 0), 0);
    EXPECT_EQ(registry.dbTypeHasSubTypes(3, 2), 1);
    EXPECT_EQ(registry.dbTypeHasSubTypes(1, 0), 0);
    EXPECT_EQ(registry.isDBTypeRelational(1), 1);
    // For an unknown type both calls answer 0 and report it, one assertion each.
    RefAssertScope asserts;
    EXPECT_EQ(registry.isDBTypeRelational(999), 0);
    EXPECT_EQ(registry.dbTypeHasSubTypes(999, 0), 0);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(NrtsPlugins, AppendedTypesAreFoundAndFillTheIdLists) {
    NRTS registry;
    RWTPtrOrderedVector<TRepDBType> first;
    // Data type ids are the base id plus the number in the row: PINT becomes 500000 + 2 = 500002.
    first.append(pluginType(200001, 500000, {{1, 12, u"PSTRING"}, {2, 4, u"PINT"}}));
    registry.appendMMDDBTypes(first);
    TRepDBType* type = registry.findDBType(200001);
    // The registry keeps the very object it was given, not a copy, and owns it from here on; the
    // vector merely still points to it.
    ASSERT_EQ(type, first[0]);
    EXPECT_EQ(registry.getPluginDBTypes().entries(), 1u);
    EXPECT_EQ(registry.isDataTypeValid(200001, 500002), 1);
    EXPECT_EQ(type->getDataTypeIds().entries(), 2u);
    // This overload takes a data type id and returns the type whose block holds it.
    EXPECT_EQ(registry.getDBType(500002u), 200001);
    unsigned id = 0;
    EXPECT_EQ(registry.getNativeType(id, 200001, u"pint", nullptr, 0), 0);
    EXPECT_EQ(id, 500002u);

    // A second append runs the id lists again: every id twice, membership unchanged.
    RWTPtrOrderedVector<TRepDBType> second;
    second.append(pluginType(200002, 500100, {{1, 12, u"QSTRING"}}));
    registry.appendMMDDBTypes(second);
    // Two ids entered by each of two appends make 4. Type 200002 was there for one append only, so
    // it has 1. Code that counts these entries must allow for repeats.
    EXPECT_EQ(type->getDataTypeIds().entries(), 4u);
    EXPECT_EQ(registry.isDataTypeValid(200001, 500001), 1);
    EXPECT_EQ(registry.findDBType(200002)->getDataTypeIds().entries(), 1u);

    // The same type handed over again would be freed twice: refused.
    RefAssertScope asserts;
    // The refusal shows as one report and an unchanged plug-in count.
    registry.appendMMDDBTypes(first);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(registry.getPluginDBTypes().entries(), 2u);
}

TEST(NrtsPlugins, AgentCacheHoldKeepsTheRegistryUnchanged) {
    TRepAgentCache cache;
    auto* registry = new NRTS;
    // Taken before the append, to show below that no data type slipped in either.
    const size_t dataTypes = registry->getDataTypes().entries();
    cache.setNRTS(registry);
    ASSERT_EQ(cache.getNRTS(), registry);
    EXPECT_EQ(registry->isHeldByAgentCache(), 1);
    RWTPtrOrderedVector<TRepDBType> types;
    types.append(pluginType(200001, 500000, {{1, 12, u"PSTRING"}}));
    // Once an agent cache holds the registry, an append leaves types, data types and id lists as
    // they were and does not take over the caller's types.
    registry->appendMMDDBTypes(types);
    EXPECT_EQ(registry->findDBType(200001), nullptr);
    EXPECT_EQ(registry->getDBTypeList().entries(), 17u);
    EXPECT_EQ(registry->getDataTypes().entries(), dataTypes);
    EXPECT_TRUE(registry->findDBType(1)->getDataTypeIds().isEmpty());
    RWTPtrSortedVector<TRepCnxSubtype> kinds;
    registry->setConnectionTypesListPtr(&kinds);
    RefAssertScope asserts;
    // An empty list would give 0 as well, so it is the report for an unset list, counted next,
    // that shows the pointer was ignored.
    EXPECT_EQ(registry->isConnectionValid(1, 1), 0) << "the list was not taken";
    EXPECT_EQ(asserts.count(), 1u);
    types.clearAndDestroy();  // not taken: still the caller's
}

TEST(NrtsPlugins, TypesVectorHandsOutTheRegistrysOwnList) {
    NRTS registry;
    // The call replaces this pointer with the address of the registry's list, and a null to start
    // with is accepted.
    RWTPtrOrderedVector<TRepDBType>* list = nullptr;
    registry.getNDBTypesVector(list);
    EXPECT_EQ(list, &registry.getDBTypeList());
    registry.getNDBTypesVector(list);  // its own list survives
    EXPECT_EQ(list->entries(), 17u);

    // Allocated on the heap because the call deletes the vector it is handed. Afterwards the
    // pointer names the registry's own list, which the caller must not delete.
    auto* mine = new RWTPtrOrderedVector<TRepDBType>;
    mine->append(registry.findDBType(1));
    registry.getNDBTypesVector(mine);  // the caller's vector goes, the type stays
    EXPECT_EQ(mine, &registry.getDBTypeList());
    EXPECT_EQ(registry.findDBType(1)->getName(), QvUString(u"Alpha Tables"));
}

TEST(NrtsHostLists, UnsetListsAnswerZeroAndSetOnesAreSearched) {
    NRTS registry;
    {
        RefAssertScope asserts;
        EXPECT_EQ(registry.isSessExtValid(78, 1), 0);
        EXPECT_EQ(registry.isSessExtAttrValid(78, 1, 3), 0);
        EXPECT_EQ(registry.isConnectionAttrValid(0, 5, 1), 0);  // no shortcut for zero ids
        EXPECT_EQ(registry.isSQLConnectionType(4, 1), 0);
        EXPECT_EQ(asserts.count(), 4u);
        // A zero id settles these three calls before the list is needed: either id being 0 makes a
        // connection valid, and type 0 is never an SQL one. The count therefore stays at 4.
        EXPECT_EQ(registry.isConnectionValid(0, 5), 1);
        EXPECT_EQ(registry.isConnectionValid(5, 0), 1);
        EXPECT_EQ(registry.isSQLConnectionType(0, 1), 0);
        EXPECT_EQ(asserts.count(), 4u);
    }
    RWTPtrOrderedVector<TRepSessionExtension> extensions;
    auto* reader = new TRepSessionExtension;
    // Extensions are matched on the pair of numbers: 78/4 is found below, 78/5 is not.
    reader->setExtnType(78, 4);
    extensions.append(reader);
    RWTPtrSortedVector<TRepCnxSubtype> kinds;
    auto* relational = new TRepCnxSubtype(1, 7);
    // isSQLConnectionType answers from this bit, so the kind 2/3, listed without it, gives 0.
    relational->setBitOptions(TRepCnxSubtype::IS_RELATIONAL);
    auto* attribute = new TRepObjectAttr;
    attribute->setAttrId(11);
    relational->setAttributes(attribute);
    kinds.insert(relational);
    kinds.insert(new TRepCnxSubtype(2, 3));
    // The registry is given pointers to the lists, so both have to stay alive during the queries,
    // and their elements remain for the test to free.
    registry.setSessExtListPtr(&extensions);
    registry.setConnectionTypesListPtr(&kinds);
    EXPECT_EQ(registry.isSessExtValid(78, 4), 1);
    EXPECT_EQ(registry.isSessExtValid(78, 5), 0);
    EXPECT_EQ(registry.isSessExtAttrValid(78, 4, 3), 0);  // no attribute tree
    EXPECT_EQ(registry.isConnectionValid(1, 7), 1);
    EXPECT_EQ(registry.isConnectionValid(1, 8), 0);
    EXPECT_EQ(registry.isConnectionAttrValid(1, 7, 11), 1);
    EXPECT_EQ(registry.isConnectionAttrValid(1, 7, 12), 0);
    EXPECT_EQ(registry.isSQLConnectionType(1, 7), 1);
    EXPECT_EQ(registry.isSQLConnectionType(2, 3), 0);
    extensions.clearAndDestroy();
    kinds.clearAndDestroy();
}

TEST(NrtsNative, LooksUpDataTypesByIdNameAndCode) {
    NRTS registry;
    unsigned id = 0;
    int odbc = 0;
    // A name no type has still yields the block's first type of the code.
    EXPECT_EQ(registry.getBestNativeType(1, 1, id, u"NOSUCH"), 0);
    EXPECT_EQ(id, 1101u);
    EXPECT_EQ(registry.getBestNativeType(1, 1, id, u"char"), 0);
    EXPECT_EQ(id, 1108u);
    EXPECT_EQ(registry.getBestNativeType(77, 1, id, nullptr), -1);
    QvUString name;
    EXPECT_EQ(registry.getTypeName(8, 1, name), 0);
    EXPECT_EQ(name, QvUString(u"DOUBLE PRECISION"));
    EXPECT_EQ(registry.getBestTypeName(3, 0, 2, name), 0);
    // The name comes back as stored, with its (p,s) pattern still in place.
    EXPECT_EQ(name, QvUString(u"MONEY(p,s)"));

    // withCode decides whether a code is passed at all or a null pointer. In prefix mode the code
    // is an input that must match; in exact mode it is an output, so the 0 given with "char" comes
    // back as 1.
    struct Case {
        const char16_t* name;
        int prefixMode;
        bool withCode;
        int code;
        int result;
        unsigned id;
    } cases[] = {
        {u"secretchar", 0, false, 0, -1, 0},  // hidden
        {u"char", 0, true, 0, 0, 1108},
        {u"CHAR", 1, false, 0, -1, 0},       // prefix mode needs a code
        {u"CHAR", 1, true, 1, 0, 1108},      // a later exact name beats the earlier prefix
        {u"CHA", 1, true, 1, 0, 1101},       // the first prefix wins
        {u"cha", 1, true, 1, -1, 0},         // prefixes compare with case
        {u"SECRET", 1, true, 1, 0, 1107},    // hidden types take part in prefix mode
        {u"CHA", 1, true, 12, -1, 0},
    };
    for (const Case& c : cases) {
        unsigned found = 0;
        // A copy, because the call may write to it.
        int code = c.code;
        EXPECT_EQ(registry.getNativeType(found, 1, c.name, c.withCode ? &code : nullptr, c.prefixMode), c.result)
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        if (c.result == 0) {
            EXPECT_EQ(found, c.id);
        }
        if (c.result == 0 && c.prefixMode == 0) {
            EXPECT_EQ(code, 1);
        }
    }
    // An unknown type fails even though its name is a common one.
    unsigned untouched = 0;
    EXPECT_EQ(registry.getNativeType(untouched, 999, u"CHAR", nullptr, 0), -1);

    EXPECT_EQ(registry.getODBCDataType(1107, odbc), -1);  // hidden
    EXPECT_EQ(registry.getODBCDataType(1102, odbc), 0);
    EXPECT_EQ(odbc, 3);
    int value = 0;
    EXPECT_EQ(registry.getPrecision(1102, value), 0);
    EXPECT_EQ(value, 18);
    EXPECT_EQ(registry.getScale(1102, value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(registry.getPrintFlags(1104), 4);
    EXPECT_EQ(registry.getPrintFlags(1303), 0);
    // The result is the requested bits that are set, not a plain 1: asking for 0x6 gives 0x6 since
    // 1102 has both.
    EXPECT_EQ(registry.isFlagSet(1102, 0x6), 0x6);
    EXPECT_EQ(registry.isFlagSet(1107, 0x80), 0);

    // The base id belongs to the type although no data type carries it. 999 lies below the lowest
    // block and gives -1.
    EXPECT_EQ(registry.getDBType(1100u), 1);  // the base id itself
    EXPECT_EQ(registry.getDBType(999u), -1);
    RWTValOrderedVector<unsigned> all;
    // The two lists differ by the one hidden type: 4 ids against 3 names.
    EXPECT_EQ(registry.listAllDatatypes(2, all), 4);  // hidden included
    RWTPtrSortedVector<QvUString> names;
    EXPECT_EQ(registry.getDBTypeNames(2, names), 0);
    EXPECT_EQ(names.entries(), 3u);  // hidden left out
    // The name strings are allocated for the caller, who has to free them.
    names.clearAndDestroy();
}

TEST(NrtsNative, FlagValueGivesScaleOrPrecisionOnly) {
    NRTS registry;
    struct Case {
        int flag, result, out;
    } cases[] = {{2, 1, 2}, {4, 1, 18}, {1, 0, -1}, {8, 0, -1}};
    for (const Case& c : cases) {
        // Starts at 99, a value the call never gives here, so that the -1 is seen to be written
        // even when the result is 0.
        int out = 99;
        // For 1102, flag 2 yields the scale 2 and flag 4 the precision 18; the other flags have no
        // number to give.
        EXPECT_EQ(registry.getFlagValue(1, 1102, c.flag, out), c.result) << c.flag;
        EXPECT_EQ(out, c.out) << c.flag;
    }
    int out = 99;
    EXPECT_EQ(registry.getFlagValue(999, 1102, 2, out), 0);
    EXPECT_EQ(out, -1);
}

TEST(NrtsNative, ConversionFindsHiddenTypesOnlyForItself) {
    NRTS registry;
    unsigned converted = 0;
    // Same code in the target: the first type of that code.
    EXPECT_EQ(registry.convertNativeType(1101, converted, 2), 0);
    EXPECT_EQ(converted, 1203u);
    // The target lacks the code; the name finds its hidden type.
    EXPECT_EQ(registry.convertNativeType(1303, converted, 2), 0);
    EXPECT_EQ(converted, 1203u);
    unsigned id = 0;
    EXPECT_EQ(registry.getNativeType(id, 2, u"SECRETCHAR", nullptr, 0), -1) << "hidden outside the conversion";
    // A hidden source has neither name nor code.
    EXPECT_EQ(registry.convertNativeType(1107, converted, 2), -1);
    // A known source does not help when the target type is unknown.
    EXPECT_EQ(registry.convertNativeType(1102, converted, 999), -1);
}

TEST(NrtsNative, BaseIdZeroHasNoBestType) {
    NRTS registry;
    RWTPtrOrderedVector<TRepDBType> types;
    // A base id of 0 means the type has no block to search, so its one data type is not found even
    // though code 12 matches.
    types.append(pluginType(300, 0, {{1, 12, u"ZSTRING"}}));
    registry.appendMMDDBTypes(types);
    unsigned id = 0;
    EXPECT_EQ(registry.getBestNativeType(12, 300, id, nullptr), -1);
    RWTPtrSortedVector<QvUString> names;
    // The missing block is no error here: the call succeeds and the list stays empty.
    EXPECT_EQ(registry.getDBTypeNames(300, names), 0);
    EXPECT_TRUE(names.isEmpty());
}

TEST(NrtsNative, MakeTypeComposesPrecisionAndScale) {
    NRTS registry;
    // The data type's print kind decides the form. DECIMAL drops a zero scale and writes * for a
    // zero precision, MONEY writes both numbers once either is set, and CHARX takes the precision
    // alone and ignores the scale.
    struct Case {
        unsigned id;
        int precision, scale;
        const char16_t* text;
    } cases[] = {
        {1102, 10, 2, u"DECIMAL(10,2)"},
        {1102, 10, 0, u"DECIMAL(10)"},
        {1102, 0, 2, u"DECIMAL(*,2)"},
        {1102, 0, 0, u"DECIMAL"},
        {1104, 10, 0, u"MONEY(10,0)"},
        {1104, 0, 3, u"MONEY(*,3)"},
        {1101, 10, 0, u"CHARX(10)"},
        {1101, 0, 5, u"CHARX"},
        {1106, 10, 2, u"INTERVAL(3) DAY TO SECOND"},  // print flags 0: the name as stored
        {1103, 10, 2, u"DOUBLE PRECISION"},
        {1105, 10, 0, u"NUMBER(10)"},
    };
    for (const Case& c : cases) {
        // Neither 0 nor -1, so a result of 0 must have been written by the call.
        int result = -2;
        EXPECT_EQ(typeText(registry, c.id, c.precision, c.scale, &result), std::u16string(c.text)) << c.id;
        EXPECT_EQ(result, 0);
    }
    int result = 0;
    // A hidden type is refused with -1 and leaves the text empty.
    EXPECT_EQ(typeText(registry, 1107, 10, 0, &result), u"");
    EXPECT_EQ(result, -1);

    // A long name is composed whole: no fixed buffer cuts it.
    RWTPtrOrderedVector<TRepDBType> types;
    std::u16string longName(200, u'W');
    types.append(pluginType(400, 700000, {{1, 12, (longName + u"(n)").c_str()}}));
    // Print kind 1 puts the precision in place of the stored (n), so 12 turns the 200 letters and
    // "(n)" into the same letters and "(12)".
    types[0]->getDataTypes()[0]->setPrintKind(1);
    registry.appendMMDDBTypes(types);
    EXPECT_EQ(typeText(registry, 700001, 12, 0), longName + u"(12)");
}
