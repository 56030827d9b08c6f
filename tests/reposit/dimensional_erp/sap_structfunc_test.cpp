// SAP structures and functions: look-ups, copies, the lock and last-saved SQL, and their XML
// import and export.

#include <gtest/gtest.h>

#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/dimensional_erp/sap_testkit.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using namespace sap_test;

// Precision 10 and scale 2 are the same for each field made here, and the round-trip test further
// down checks for exactly these values. The callers append the raw pointer to a structure's
// m_fields and do not delete it themselves.
TRepSAPStructureField* makeField(const QvUString& name, uint32_t datatype = 0, uint32_t order = 0) {
    auto* f = new TRepSAPStructureField;
    f->m_name = name;
    f->m_datatype = datatype;
    f->m_precision = 10;
    f->m_scale = 2;
    f->m_order = order;
    return f;
}

// The kind has to match the list the parameter is appended to: 1 for import, 2 for export, 4 for
// changing. Table parameters have kind 3 and a class of their own, so they are not built here. The
// data kind defaults to a structure, which lets a test leave the datatype at no particular value;
// pass SAP_DATA_ABAP where the datatype matters.
TRepSAPFuncParam* makeParam(const QvUString& name, uint32_t kind, const QvUString& definition,
                            uint32_t dataKind = SAP_DATA_STRUCTURE) {
    auto* p = new TRepSAPFuncParam;
    p->m_name = name;
    p->m_kind = kind;
    p->m_definition = definition;
    p->m_dataKind = dataKind;
    return p;
}

// ---- structures ----

TEST(SapStructure, GetFieldIsCaseSensitive) {
    // The constructor takes the subject id first and the structure id second, so this is structure
    // 12 in subject 3.
    TRepSAPStructure s(3, 12, u"BAPIRET");
    s.m_fields.append(makeField(u"Type"));
    EXPECT_EQ(s.getField(u"Type"), s.m_fields[0]);
    EXPECT_EQ(s.getField(u"TYPE"), nullptr);
    // Fields are equal by name alone, with case.
    TRepSAPStructureField a, b;
    a.m_name = u"X";
    b.m_name = u"X";
    // A different order must not disturb equality, so the next check still expects true.
    b.m_order = 4;
    EXPECT_TRUE(a == b);
    b.m_name = u"x";
    EXPECT_FALSE(a == b);
}

// A copy overwrites the identity of the target (subject 8 and structure 99 become 3 and 12, and
// the name changes) but only adds to its field list. Whoever wants an exact duplicate must
// therefore start from a target without fields.
TEST(SapStructure, CopyAppendsAfterTargetFieldsAndKeepsItsSecondText) {
    TRepSAPStructure source(3, 12, u"SRC");
    source.setSecondText(u"source text");
    source.m_fields.append(makeField(u"F1", 0, 1));
    source.m_fields.append(makeField(u"F2", 0, 2));
    TRepSAPStructure target(8, 99, u"OLD");
    target.setSecondText(u"mine");
    target.m_fields.append(makeField(u"T1"));
    target.m_fields.append(makeField(u"T2"));

    source.copy(&target);
    EXPECT_EQ(target.getStructureId(), 12u);
    EXPECT_EQ(target.getSubjectId(0), 3u);
    EXPECT_EQ(target.getName(), QvUString(u"SRC"));
    EXPECT_EQ(target.getSecondText(), QvUString(u"mine"));
    ASSERT_EQ(target.m_fields.entries(), 4u);
    // The two old fields stay in front and the two source fields follow in their own order, which
    // gives 2 + 2 = 4 entries.
    const char16_t* names[] = {u"T1", u"T2", u"F1", u"F2"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(target.m_fields[i]->m_name, QvUString(names[i]));
    // Copies, not shared fields.
    EXPECT_NE(target.m_fields[2], source.m_fields[0]);
    // The order number travels with the field and is not recomputed from the new position: F2 sits
    // at index 3 but still has order 2.
    EXPECT_EQ(target.m_fields[3]->m_order, 2u);
}

TEST(SapStructure, EqualityNeedsTheSameClassAndId) {
    // The objects are picked to separate the id from the rest: a and b share id 12 but differ in
    // subject and name, while a and c share subject and name but differ in id.
    TRepSAPStructure a(3, 12, u"A"), b(4, 12, u"B"), c(3, 13, u"A");
    TRepSAPFunction f;
    f.setFunctionId(12);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    // The function has id 12 as well, so only the difference in class can make this comparison
    // false.
    EXPECT_FALSE(a == static_cast<const TRepositObject&>(f));
}

// ---- SQL ----

constexpr const char16_t* kStructureLockQuery =
    u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.STRUCT_ID, B.LAST_SAVED, "
    u"A.OBJECT_TYPE_ID, "
    u"A.HOSTNAME, A.PROC_ID  FROM OPB_OBJECT_LOCKS A, OPB_SAP_STRUCT B  WHERE  A.OBJECT_ID = B.STRUCT_ID  "
    u"AND  "
    u"B.STRUCT_ID = 12 AND  A.OBJECT_TYPE_ID = 51 AND  B.SUBJECT_ID = 3 AND A.SUBJECT_ID = B.SUBJECT_ID  "
    u"UNION  "
    u"SELECT 0, 0, '', B.STRUCT_ID, B.LAST_SAVED, 51 ,'', 0 FROM OPB_SAP_STRUCT B  WHERE  B.STRUCT_ID = 12 "
    u"AND  "
    u"B.SUBJECT_ID = 3 UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, "
    u"B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  "
    u"WHERE  "
    u"A.OBJECT_ID   = B.VERSIONID   AND  A.OBJECT_TYPE_ID = 28 AND  B.SUBJ_ID =  3 AND A.SUBJECT_ID = "
    u"B.SUBJ_ID  "
    u"UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, "
    u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   "
    u"= "
    u"B.SUBJ_ID   AND  B.SUBJ_ID = 3 AND  A.OBJECT_TYPE_ID =  29 AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT "
    u"A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, "
    u"A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = 9 AND  A.OBJECT_TYPE_ID =  43";

// This differs from the structure's query in the first two SELECTs alone: table OPB_SAP_FUNC,
// column FUNC_ID and object type 52 instead of 51. The second SELECT reads no lock table, so it
// yields the LAST_SAVED row of an existing function even when nobody holds a lock on it. The
// comparison is exact to the blank, so the doubled spaces and the literal that holds a single
// blank belong to the expected text.
constexpr const char16_t* kFunctionLockQuery =
    u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.FUNC_ID, B.LAST_SAVED, "
    u"A.OBJECT_TYPE_ID, "
    u"A.HOSTNAME, A.PROC_ID  FROM OPB_OBJECT_LOCKS A, OPB_SAP_FUNC B  WHERE  A.OBJECT_ID = B.FUNC_ID  AND  "
    u"B.FUNC_ID = 12 AND  A.OBJECT_TYPE_ID = 52 AND  B.SUBJECT_ID = 3 AND A.SUBJECT_ID = B.SUBJECT_ID  UNION "
    u" "
    u"SELECT 0, 0, '', B.FUNC_ID, B.LAST_SAVED, 52 ,'', 0 FROM OPB_SAP_FUNC B  WHERE  B.FUNC_ID = 12 AND  "
    u"B.SUBJECT_ID = 3 UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, "
    u"B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  "
    u"WHERE  "
    u"A.OBJECT_ID   = B.VERSIONID   AND  A.OBJECT_TYPE_ID = 28 AND  B.SUBJ_ID =  3 AND A.SUBJECT_ID = "
    u"B.SUBJ_ID  "
    u"UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, "
    u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   "
    u"= "
    u"B.SUBJ_ID   AND  B.SUBJ_ID = 3 AND  A.OBJECT_TYPE_ID =  29 AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT "
    u"A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, "
    u"A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = 9 AND  A.OBJECT_TYPE_ID =  43";

// Both objects need a repository before they can build the lock query, hence the changeReposit
// calls. The structure gets its ids from the constructor, whereas the function's constructor takes
// only name and description, so its ids 12 and 3 are set separately.
TEST(SapSql, LockQueriesOfStructureAndFunctionAreTheGoldenTexts) {
    SapRepository repository;
    TRepSAPStructure structure(3, 12, u"S");
    structure.changeReposit(&repository);
    TRepSAPFunction function(u"F", u"");
    function.setFunctionId(12);
    function.setSubjectId(3);
    function.changeReposit(&repository);
    QvUString query;
    ASSERT_EQ(structure.getLockValidateQuery(query, 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(query, QvUString(kStructureLockQuery));
    // The same string is passed again on purpose: the function's query has to replace the
    // structure's text, not be appended to it.
    ASSERT_EQ(function.getLockValidateQuery(query, 1), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(query, QvUString(kFunctionLockQuery));
}

// The objects are default-built and have no repository, so the 12 and the 3 in the texts can only
// come from the RObjectID. Unlike the lock query, this one works without a repository. The last
// argument, 77, shows up in neither text.
TEST(SapSql, LastSavedQueriesTakeTheFourIdsAndTheirObjectType) {
    const RObjectID id(51, 9, 3, 12, 1);
    TRepSAPStructure structure;
    TRepSAPFunction function;
    QvUString query;
    ASSERT_EQ(structure.getLastSavedQuery(query, id, 77), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(
        query,
        QvUString(u"SELECT B.LAST_SAVED FROM OPB_SAP_STRUCT B WHERE B.STRUCT_ID = 12 AND B.SUBJECT_ID = 3 "
                  u"UNION SELECT B.CREATION_TIME FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = 12 AND "
                  u"B.OBJECT_TYPE = 51 AND B.SUBJECT_ID = 3 "));
    // The id still says object type 51, yet the expected text has 52: the type in the shortcut
    // part comes from the class that builds the query, not from the id passed in.
    ASSERT_EQ(function.getLastSavedQuery(query, id, 77), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(query,
              QvUString(u"SELECT B.LAST_SAVED FROM OPB_SAP_FUNC B WHERE B.FUNC_ID = 12 AND B.SUBJECT_ID = 3 "
                        u"UNION SELECT B.CREATION_TIME FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = 12 AND "
                        u"B.OBJECT_TYPE = 52 AND B.SUBJECT_ID = 3 "));
}

// No changeReposit call is made here. The failure shows in three ways: the result is -1, one
// assertion is raised, and the caller's string keeps its old content, so a caller must check the
// result before using the string.
TEST(SapSql, LockQueryWithoutRepositoryIsReported) {
    RefAssertScope asserts;
    TRepSAPStructure structure(3, 12, u"S");
    QvUString query(u"unchanged");
    EXPECT_EQ(structure.getLockValidateQuery(query, 0), -1);
    EXPECT_EQ(query, QvUString(u"unchanged"));
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- functions ----

TEST(SapFunction, ParametersWithEqualDefinitionsAreEqualWhateverTheirNames) {
    // Name and kind both differ (P1 with 1, OTHER with 2), which leaves the shared definition as
    // the only ground for equality.
    std::unique_ptr<TRepSAPFuncParam> a(makeParam(u"P1", 1, u"BAPIRET")),
        b(makeParam(u"OTHER", 2, u"BAPIRET"));
    EXPECT_TRUE(*a == *b);
    // Definitions are compared with case, although the XML import matches a definition to a
    // structure's name without it.
    b->m_definition = u"bapiret";
    EXPECT_FALSE(*a == *b);
    TRepSAPTableParam t1, t2;
    t1.m_definition = t2.m_definition = u"ROWS";
    // Only t1 gets a name while t2 keeps its empty one; table parameters, too, are compared by
    // definition.
    t1.m_name = u"A";
    EXPECT_TRUE(t1 == t2);
    EXPECT_FALSE(t1 == static_cast<const TRepositObject&>(*a));
}

// The kind selects which list is searched, and the name is then compared exactly. That is why IN
// is found under kind 1 but not under kind 2, where only the export list is looked at.
TEST(SapFunction, GetParameterFindsByKindAndExactName) {
    TRepSAPFunction f;
    f.m_importParams.append(makeParam(u"IN", 1, u"D"));
    f.m_exportParams.append(makeParam(u"OUT", 2, u"D"));
    f.m_changingParams.append(makeParam(u"CHG", 4, u"D"));
    auto* t = new TRepSAPTableParam;
    t->m_name = u"ROWS";
    f.m_tableParams.append(t);

    EXPECT_EQ(f.getParameter(u"IN", 1), f.m_importParams[0]);
    EXPECT_EQ(f.getParameter(u"OUT", 2), f.m_exportParams[0]);
    EXPECT_EQ(f.getParameter(u"CHG", 4), f.m_changingParams[0]);
    EXPECT_EQ(f.getParameter(u"in", 1), nullptr);
    EXPECT_EQ(f.getParameter(u"IN", 2), nullptr);
    EXPECT_EQ(f.getTableParameter(u"ROWS"), t);
    EXPECT_EQ(f.getTableParameter(u"rows"), nullptr);
    {
        // Kinds that belong to no list, such as 0 and 5, give a quiet null. The inner block ends
        // this scope before the next one opens, so the two assertion counts stay apart.
        RefAssertScope asserts;
        EXPECT_EQ(f.getParameter(u"X", 0), nullptr);
        EXPECT_EQ(f.getParameter(u"X", 5), nullptr);
        EXPECT_EQ(asserts.count(), 0u);
    }
    RefAssertScope asserts;
    // Kind 3 is the table kind. A table parameter called ROWS does exist, but it is reached
    // through getTableParameter; asking for it here returns null and raises an assertion, unlike
    // the other kinds without a list.
    EXPECT_EQ(f.getParameter(u"ROWS", 3), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(SapFunction, CopyAppendsParametersWithoutStructuresAndLeavesTheThirdText) {
    TRepSAPStructure s(3, 5, u"D");
    TRepSAPFunction source(u"BAPI_X", u"does x");
    source.setFunctionId(21);
    source.setSubjectId(3);
    source.setThirdText(u"src");
    source.m_importParams.append(makeParam(u"IN", 1, u"D"));
    // Both the import and the table parameter are linked to a structure so that the checks below
    // can show that the link is dropped by the copy.
    source.m_importParams[0]->setStructure(&s);
    source.m_importParams[0]->m_datatype = kChar;
    auto* t = new TRepSAPTableParam;
    t->m_name = u"ROWS";
    t->m_kind = 3;
    t->setStructure(&s);
    source.m_tableParams.append(t);
    TRepSAPFunction target;
    target.setThirdText(u"kept");
    // The target already holds one import parameter, so the copied one is expected at index 1.
    target.m_importParams.append(makeParam(u"OLD", 1, u"D"));

    source.copy(&target);
    EXPECT_EQ(target.getFunctionId(), 21u);
    EXPECT_EQ(target.getName(), QvUString(u"BAPI_X"));
    EXPECT_EQ(target.getDescription(), QvUString(u"does x"));
    EXPECT_EQ(target.getThirdText(), QvUString(u"kept"));
    ASSERT_EQ(target.m_importParams.entries(), 2u);
    EXPECT_EQ(target.m_importParams[1]->m_name, QvUString(u"IN"));
    EXPECT_EQ(target.m_importParams[1]->m_datatype, kChar);
    // Plain values such as the datatype are copied but the structure pointer is not. Code that
    // needs the link has to set it on the copy again.
    EXPECT_EQ(target.m_importParams[1]->getStructure(), nullptr);
    ASSERT_EQ(target.m_tableParams.entries(), 1u);
    EXPECT_EQ(target.m_tableParams[0]->m_kind, 3u);
    EXPECT_EQ(target.m_tableParams[0]->getStructure(), nullptr);
}

// The structures are collected from all four parameter lists into a list owned by the caller.
// Because the call also clears the links, a second call on the same parameters would find nothing,
// so the first result has to be kept.
TEST(SapFunction, GatherAllDefinitionsListsEachStructureOnceAndClearsTheParameters) {
    TRepSAPStructure s1(3, 5, u"S1"), s2(3, 6, u"S2");
    TRepSAPFunction f;
    f.m_importParams.append(makeParam(u"A", 1, u"S1"));
    f.m_exportParams.append(makeParam(u"B", 2, u"S1"));
    f.m_changingParams.append(makeParam(u"C", 4, u"S2"));
    f.m_importParams[0]->setStructure(&s1);
    f.m_exportParams[0]->setStructure(&s1);
    f.m_changingParams[0]->setStructure(&s2);
    auto* t = new TRepSAPTableParam;
    t->setStructure(&s1);
    f.m_tableParams.append(t);

    RWTValOrderedVector<TRepSAPStructure*> list;
    // Seeding the list with s2 shows that entries already present count as seen. The function
    // refers to s1 three times and to s2 once; s2 is not added again and s1 is added once, so the
    // list ends as s2, s1.
    list.append(&s2);
    f.gatherAllDefinitions(&list);
    ASSERT_EQ(list.entries(), 2u);
    EXPECT_EQ(list[0], &s2);
    EXPECT_EQ(list[1], &s1);
    EXPECT_EQ(f.m_importParams[0]->getStructure(), nullptr);
    EXPECT_EQ(f.m_exportParams[0]->getStructure(), nullptr);
    EXPECT_EQ(f.m_changingParams[0]->getStructure(), nullptr);
    EXPECT_EQ(t->getStructure(), nullptr);
}

// ---- XML: structures and functions under a mapping ----

class SapXmlTest : public ::testing::Test {
  protected:
    // The tests search the import log for message numbers such as 32152, so the messages are
    // installed before each test body runs.
    void SetUp() override { installMessages(); }
    MappingFixture fx;
    // The driver is built from the address of the fixture's repository, and members are
    // initialised in the order they are declared, so fx must stay above it.
    ImportDriver driver{&fx.repository};
};

// The element also has an attribute OTHER that the structure does not know; it must not stop the
// import.
TEST_F(SapXmlTest, StructureImportTakesAnIdAndParksItselfOnTheMapping) {
    std::unique_ptr<TRepositObject> object(
        driver.construct(element(u"SAPSTRUCTURE", {{u"NAME", u"BAPIRET"}, {u"OTHER", u"x"}}), &fx.mapping));
    auto* s = dynamic_cast<TRepSAPStructure*>(object.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getName(), QvUString(u"BAPIRET"));
    // The id is not part of the XML. It is drawn from the repository's sequence, and the last
    // recorded call below confirms which sequence was asked.
    EXPECT_EQ(s->getStructureId(), 100u);
    EXPECT_EQ(s->getSubjectId(0), kFolderId);
    EXPECT_EQ(fx.repository.calls().back().args[0], "\"SAPSTRUCTSEQ\"");
    // A finished structure registers itself on the mapping under the number 75, which is how
    // function parameters read later can find it. The entry is the very object returned by
    // construct, not a copy, and that object is held by the unique_ptr here.
    const auto parked = driver.parked(&fx.mapping);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0].first, 75);
    EXPECT_EQ(parked[0].second, s);
}

TEST_F(SapXmlTest, ImportErrorsFailTheElement) {
    struct Case {
        const char* what;
        TXMLElement element;
        const char* message;
    };
    // The two cases cover both ways to lack a name: the structure has an empty NAME, the function
    // has no NAME attribute at all. Each class reports its own message number.
    const Case cases[] = {
        {"structure without name", element(u"SAPSTRUCTURE", {{u"NAME", u""}}), "32152"},
        {"function without name", element(u"SAPFUNCTION", {{u"DESCRIPTION", u"d"}}), "32154"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new driver for each case starts with an empty log and a failure count of zero, so one
        // case cannot satisfy the checks of the next.
        ImportDriver d(&fx.repository);
        EXPECT_EQ(d.construct(c.element, &fx.mapping), nullptr);
        EXPECT_EQ(d.failed, 1);
        EXPECT_NE(d.log.str().toUtf8().find(c.message), std::string::npos) << d.log.str().toUtf8();
        // A rejected element must leave no entry on the mapping, or later look-ups would meet an
        // object the import has given up.
        EXPECT_TRUE(d.parked(&fx.mapping).empty());
    }
}

TEST_F(SapXmlTest, AFailedIdRequestFailsTheStructureAndTheFunction) {
    // The forced result stays in force for both rounds of the loop. The names are valid, so the
    // refused id is the only reason for either element to fail.
    fx.repository.setResult("getNextSequence", -1);
    for (const char16_t* name : {u"SAPSTRUCTURE", u"SAPFUNCTION"}) {
        ImportDriver d(&fx.repository);
        EXPECT_EQ(d.construct(element(name, {{u"NAME", u"X"}}), &fx.mapping), nullptr);
        EXPECT_EQ(d.failed, 1);
        EXPECT_TRUE(d.parked(&fx.mapping).empty());
    }
}

TEST_F(SapXmlTest, StructureWithoutMappingParentIsRefusedWithAMessage) {
    RefAssertScope asserts;
    // A function serves as the parent because it is a real repository object of the wrong class.
    // The refusal is an ordinary import error, counted and logged, and must raise no assertion.
    TRepSAPFunction notAMapping;
    EXPECT_EQ(driver.construct(element(u"SAPSTRUCTURE", {{u"NAME", u"S"}}), &notAMapping), nullptr);
    EXPECT_EQ(driver.failed, 1);
    EXPECT_NE(driver.log.str().toUtf8().find("SAPSTRUCTURE is not allowed outside a MAPPING"),
              std::string::npos)
        << driver.log.str().toUtf8();
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST_F(SapXmlTest, FieldWithUnknownDatatypeImportsUntypedAndWithoutNameFails) {
    std::unique_ptr<TRepositObject> structure(
        driver.construct(element(u"SAPSTRUCTURE", {{u"NAME", u"S"}}), &fx.mapping));
    ASSERT_NE(structure, nullptr);
    auto* s = static_cast<TRepSAPStructure*>(structure.get());
    // An unknown datatype name is not an error for a field: it is stored as 0 and the rest of the
    // attributes, here the order 4, are still read.
    TRepositObject* f1 = driver.child(
        element(u"SAPSTRUCTUREFIELD", {{u"NAME", u"A"}, {u"DATATYPE", u"nosuch"}, {u"ORDER", u"4"}}), s);
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(s->m_fields[0]->m_datatype, 0u);
    EXPECT_EQ(s->m_fields[0]->m_order, 4u);
    TRepositObject* f2 =
        driver.child(element(u"SAPSTRUCTUREFIELD", {{u"NAME", u"B"}, {u"DATATYPE", u"numc"}}), s);
    ASSERT_NE(f2, nullptr);
    // Datatype names are matched without regard to case, so "numc" finds the NUMC row and gives
    // 2102.
    EXPECT_EQ(s->m_fields[1]->m_datatype, kNumc);
    EXPECT_EQ(driver.failed, 0);
    EXPECT_EQ(driver.child(element(u"SAPSTRUCTUREFIELD", {{u"DATATYPE", u"CHAR"}}), s), nullptr);
    EXPECT_EQ(driver.failed, 1);
    EXPECT_NE(driver.log.str().toUtf8().find("32153"), std::string::npos);
    // The nameless field was refused before it reached the list, so the two good fields remain.
    EXPECT_EQ(s->m_fields.entries(), 2u);
}

TEST_F(SapXmlTest, StructureExportSkipsDeletedFieldsAndRoundTrips) {
    TRepSAPStructure s(3, 12, u"BAPIRET");
    s.m_fields.append(makeField(u"TYPE", kChar, 1));
    s.m_fields.append(makeField(u"GONE", kChar, 2));
    // Datatype 0 stands for an untyped field. It is written as an empty DATATYPE, which the import
    // turns back into 0.
    s.m_fields.append(makeField(u"NOTYPE", 0, 3));
    s.m_fields[1]->setDeleted(1);
    ExportDoc doc;
    TXMLExportContext context(&fx.repository, nullptr, nullptr, nullptr);
    TXMLNode handed;
    // The last argument receives the node made for the structure, so the caller can go on working
    // below it. It is the same node as the first one in the document.
    ASSERT_EQ(s.exportXMLNode(&doc.root, context, &handed), 0);
    EXPECT_EQ(handed, doc.first());
    EXPECT_EQ(ExportDoc::childNames(handed),
              (std::vector<std::string>{"SAPSTRUCTUREFIELD", "SAPSTRUCTUREFIELD"}));
    const TXMLNode field = handed.getFirstChild();
    EXPECT_EQ(ExportDoc::attrNames(field),
              (std::vector<std::string>{"NAME", "DATATYPE", "PRECISION", "SCALE", "ORDER"}));
    EXPECT_EQ(*ExportDoc::attr(field, u"DATATYPE"), QvUString(u"CHAR"));
    // With the deleted field GONE left out, the sibling after TYPE is NOTYPE.
    EXPECT_EQ(*ExportDoc::attr(field.getNextSibling(), u"DATATYPE"), QvUString(u""));

    std::unique_ptr<TRepositObject> back(driver.importTree(handed, &fx.mapping));
    auto* r = dynamic_cast<TRepSAPStructure*>(back.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getName(), s.getName());
    ASSERT_EQ(r->m_fields.entries(), 2u);
    EXPECT_EQ(r->m_fields[0]->m_name, QvUString(u"TYPE"));
    EXPECT_EQ(r->m_fields[0]->m_datatype, kChar);
    EXPECT_EQ(r->m_fields[0]->m_precision, 10u);
    EXPECT_EQ(r->m_fields[0]->m_scale, 2u);
    EXPECT_EQ(r->m_fields[1]->m_datatype, 0u);
    // The order is read back from the XML and not renumbered, so the gap left by the deleted field
    // stays: the second field still has order 3.
    EXPECT_EQ(r->m_fields[1]->m_order, 3u);
}

// Whether a datatype is required depends on SUBTYPE. The structure kinds accept an unknown or
// empty name and store 0, while the ABAP kind must resolve it: "dec" gives 2103, but "nosuch" or
// an empty text fails the parameter. The last case shows that the lower-case spelling of the
// subtype falls under the same rule.
TEST_F(SapXmlTest, ParameterDatatypesByDataKind) {
    struct Case {
        const char16_t* subtype;
        const char16_t* datatype;
        bool ok;
        uint32_t expected;
    };
    const Case cases[] = {
        {u"STRUCTURETYPE", u"nosuch", true, 0}, {u"STRUCTUREFIELDTYPE", u"", true, 0},
        {u"ABAPTYPE", u"dec", true, kDec},      {u"ABAPTYPE", u"nosuch", false, 0},
        {u"abaptype", u"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.subtype).toUtf8() + "/" + QvUString(c.datatype).toUtf8());
        ImportDriver d(&fx.repository);
        TRepSAPFunction f;
        std::unique_ptr<TRepositObject> p(d.construct(
            element(
                u"SAPFUNCPARAM",
                {{u"NAME", u"P"}, {u"TYPE", u"INPUT"}, {u"SUBTYPE", c.subtype}, {u"DATATYPE", c.datatype}}),
            &f));
        EXPECT_EQ(p != nullptr, c.ok);
        if (p) {
            EXPECT_EQ(static_cast<TRepSAPFuncParam*>(p.get())->m_datatype, c.expected);
        }
        if (!c.ok) {
            EXPECT_EQ(d.failed, 1);
            // The message carries the parameter's name, P, after its number, so the log shows
            // which parameter was refused.
            EXPECT_NE(d.log.str().toUtf8().find("32156 P"), std::string::npos);
        }
    }
}

// Parameters are linked to structures while they are being read, by looking through those already
// parked on the mapping. "ROWS" finds "Rows" because case is ignored here.
TEST_F(SapXmlTest, TableParameterFindsAnEarlierStructureIgnoringCaseOnly) {
    std::unique_ptr<TRepositObject> early(
        driver.construct(element(u"SAPSTRUCTURE", {{u"NAME", u"Rows"}}), &fx.mapping));
    ASSERT_NE(early, nullptr);
    std::unique_ptr<TRepositObject> fn(
        driver.construct(element(u"SAPFUNCTION", {{u"NAME", u"F"}}), &fx.mapping));
    ASSERT_NE(fn, nullptr);
    auto* f = static_cast<TRepSAPFunction*>(fn.get());
    ASSERT_NE(driver.child(
                  element(u"SAPTABLEPARAM", {{u"NAME", u"T1"}, {u"TYPE", u"TABLE"}, {u"DEF", u"ROWS"}}), f),
              nullptr);
    ASSERT_NE(driver.child(
                  element(u"SAPTABLEPARAM", {{u"NAME", u"T2"}, {u"TYPE", u"TABLE"}, {u"DEF", u"LATER"}}), f),
              nullptr);
    // A structure whose element comes later is not seen by parameters read before it.
    std::unique_ptr<TRepositObject> later(
        driver.construct(element(u"SAPSTRUCTURE", {{u"NAME", u"LATER"}}), &fx.mapping));
    ASSERT_EQ(f->m_tableParams.entries(), 2u);
    EXPECT_EQ(f->m_tableParams[0]->getStructure(), early.get());
    // The missing structure is no error: T2 is imported with no link, and the link is not filled
    // in when LATER arrives.
    EXPECT_EQ(f->m_tableParams[1]->getStructure(), nullptr);
    EXPECT_EQ(driver.failed, 0);
}

TEST_F(SapXmlTest, ParametersWhoseKindFitsNoListAreErrorsAndFreed) {
    struct Case {
        const char16_t* element;
        const char16_t* type;
    };
    // Each element name accepts only its own kinds: TABLE is refused for a SAPFUNCPARAM and INPUT
    // for a SAPTABLEPARAM, though each is valid for the other.
    const Case cases[] = {{u"SAPFUNCPARAM", u"NONE"},
                          {u"SAPFUNCPARAM", u"TABLE"},
                          {u"SAPTABLEPARAM", u"INPUT"},
                          {u"SAPTABLEPARAM", u"bogus"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.element).toUtf8() + " " + QvUString(c.type).toUtf8());
        ImportDriver d(&fx.repository);
        TRepSAPFunction f;
        EXPECT_EQ(
            d.child(element(c.element, {{u"NAME", u"P"}, {u"TYPE", c.type}, {u"SUBTYPE", u"STRUCTURETYPE"}}),
                    &f),
            nullptr);
        EXPECT_EQ(d.failed, 1);
        EXPECT_NE(d.log.str().toUtf8().find("32174"), std::string::npos);
        EXPECT_EQ(f.m_importParams.entries() + f.m_exportParams.entries() + f.m_changingParams.entries() +
                      f.m_tableParams.entries(),
                  0u);
    }
}

// One parameter goes into each list, each setting something different, so that a value lost on the
// way out or in is noticed. The ABAP parameter needs a real datatype, since without one neither
// its export nor its import would succeed.
TEST_F(SapXmlTest, FunctionRoundTripsThroughXml) {
    TRepSAPFunction f(u"BAPI_GET", u"reads");
    auto* in = makeParam(u"IN", 1, u"", SAP_DATA_ABAP);
    in->m_datatype = kChar;
    in->m_precision = 20;
    in->m_isOptional = 1;
    in->m_defaultValue = u"X";
    in->m_order = 1;
    f.m_importParams.append(in);
    auto* out = makeParam(u"OUT", 2, u"BAPIRET");
    out->m_isReference = 1;
    f.m_exportParams.append(out);
    f.m_changingParams.append(makeParam(u"CHG", 4, u"", SAP_DATA_STRUCTURE_FIELD));
    auto* gone = makeParam(u"GONE", 4, u"");
    gone->setDeleted(1);
    f.m_changingParams.append(gone);
    auto* t = new TRepSAPTableParam;
    t->m_name = u"ROWS";
    // A table parameter is built by hand here, so its kind has to be set explicitly; the import
    // refuses a SAPTABLEPARAM whose type is not a table.
    t->m_kind = 3;
    t->m_definition = u"BAPIRET";
    t->m_order = 3;
    f.m_tableParams.append(t);

    ExportDoc doc;
    TXMLExportContext context(&fx.repository, nullptr, nullptr, nullptr);
    // The out argument may be null when the caller does not need the new node; the test takes it
    // from the document instead.
    ASSERT_EQ(f.exportXMLNode(&doc.root, context, nullptr), 0);
    const TXMLNode node = doc.first();
    // Children are written list by list: import, export, changing, then table. Five parameters
    // were appended, but GONE is deleted, so four elements remain.
    EXPECT_EQ(ExportDoc::childNames(node),
              (std::vector<std::string>{"SAPFUNCPARAM", "SAPFUNCPARAM", "SAPFUNCPARAM", "SAPTABLEPARAM"}));
    EXPECT_EQ(ExportDoc::attrNames(node.getFirstChild()),
              (std::vector<std::string>{"NAME", "TYPE", "ISREFERENCE", "SUBTYPE", "DEF", "DATATYPE",
                                        "PRECISION", "SCALE", "ISOPTIONAL", "DEFAULTVALUE", "ORDER"}));
    EXPECT_EQ(*ExportDoc::attr(node.getFirstChild(), u"SUBTYPE"), QvUString(u"ABAPTYPE"));

    std::unique_ptr<TRepositObject> back(driver.importTree(node, &fx.mapping));
    auto* r = dynamic_cast<TRepSAPFunction*>(back.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(driver.failed, 0) << driver.log.str().toUtf8();
    EXPECT_EQ(r->getDescription(), QvUString(u"reads"));
    ASSERT_EQ(r->m_importParams.entries(), 1u);
    const TRepSAPFuncParam& rin = *r->m_importParams[0];
    EXPECT_EQ(rin.m_datatype, kChar);
    EXPECT_EQ(rin.m_dataKind, SAP_DATA_ABAP);
    EXPECT_EQ(rin.m_precision, 20u);
    EXPECT_EQ(rin.m_isOptional, 1);
    EXPECT_EQ(rin.m_defaultValue, QvUString(u"X"));
    ASSERT_EQ(r->m_exportParams.entries(), 1u);
    EXPECT_EQ(r->m_exportParams[0]->m_isReference, 1);
    // No structure called BAPIRET was imported, yet the definition text survives, so the reference
    // by name does not depend on a link.
    EXPECT_EQ(r->m_exportParams[0]->m_definition, QvUString(u"BAPIRET"));
    ASSERT_EQ(r->m_changingParams.entries(), 1u);
    EXPECT_EQ(r->m_changingParams[0]->m_dataKind, SAP_DATA_STRUCTURE_FIELD);
    ASSERT_EQ(r->m_tableParams.entries(), 1u);
    EXPECT_EQ(r->m_tableParams[0]->m_order, 3u);
}

// A single ABAP parameter whose datatype the registry does not know makes the export of the whole
// function return -1, not just that of the parameter.
TEST_F(SapXmlTest, AbapParameterWithUnknownTypeFailsTheFunctionExport) {
    TRepSAPFunction f(u"F", u"");
    auto* p = makeParam(u"BADTYPE", 1, u"", SAP_DATA_ABAP);
    p->m_datatype = 999;
    f.m_importParams.append(p);
    // Structure-typed parameters export an unknown datatype as an empty text.
    auto* q = makeParam(u"OK", 2, u"S");
    // This id does have a row in the registry, but a hidden one, and its name RAW must not appear
    // in the XML.
    q->m_datatype = kHiddenRaw;
    f.m_exportParams.append(q);
    ExportDoc doc;
    TXMLExportContext context(&fx.repository, nullptr, nullptr, nullptr);
    EXPECT_EQ(f.exportXMLNode(&doc.root, context, nullptr), -1);
    // Only the data kind changes; the datatype stays 999. The export now succeeds, which shows
    // that the strict check belongs to the ABAP kind alone.
    f.m_importParams[0]->m_dataKind = SAP_DATA_STRUCTURE;
    // A second document keeps anything written by the failed attempt out of the look-up below.
    ExportDoc again;
    EXPECT_EQ(f.exportXMLNode(&again.root, context, nullptr), 0);
    // The import parameter is written first, so the sibling after it is the export parameter OK
    // with the hidden datatype.
    EXPECT_EQ(*ExportDoc::attr(again.first().getFirstChild().getNextSibling(), u"DATATYPE"), QvUString(u""));
}

}  // namespace
