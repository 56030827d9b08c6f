// Queries: their criteria lists and copies, and validation against the repository's
// descriptions of the query language.

#include "reposit/deployment/trepqry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/host/refassert.h"
#include "tests/reposit/deployment/depobj_testkit.h"

using namespace depobj_test;

namespace {

QvUStringVector* values(const std::vector<const char16_t*>& texts) {
    auto* list = new RWTValOrderedVector<QvUString>();
    for (const char16_t* t : texts) list->append(QvUString(t));
    return new QvUStringVector(list);
}

// Builds a criterion with one value list for each input. No lists at all ({}) and one list without
// values ({{}}) are different cases, and validation answers them differently. The caller owns the
// result until it is inserted into a query.
TRepQueryParam* criterion(uint32_t paramId, uint32_t operatorId, uint32_t sequence,
                          const std::vector<std::vector<const char16_t*>>& lists = {}) {
    auto* c = new TRepQueryParam();
    c->m_paramId = paramId;
    c->m_operatorId = operatorId;
    c->m_sequence = sequence;
    for (const auto& l : lists) c->m_valueLists.append(values(l));
    return c;
}

// Criteria are kept in order of sequence, here 1, 5, 5. Among equal sequences the earlier
// insertion stays in front, so "second", inserted before "first", takes index 1.
TEST(QueryCriteria, EqualPositionsGoAfterAndTheFirstOfThemIsTakenOut) {
    TRepQuery query;
    TRepQueryParam* first = criterion(1, 0, 5);
    TRepQueryParam* second = criterion(2, 0, 5);
    query.insertQueryParam(second);
    query.insertQueryParam(criterion(3, 0, 1));
    query.insertQueryParam(first);
    ASSERT_EQ(query.getQueryParamCount(), 3u);
    EXPECT_EQ(query.getParams()[1], second);
    EXPECT_EQ(query.getParams()[2], first);
    TRepQueryParam probe;
    probe.m_sequence = 5;
    // The probe was never inserted and shares only the sequence 5, so removal goes by sequence and
    // not by pointer. The criterion taken out now belongs to the caller, hence the unique_ptr.
    std::unique_ptr<TRepQueryParam> removed(query.removeQueryParam(&probe));
    EXPECT_EQ(removed.get(), second) << "whichever object was passed";
    EXPECT_EQ(query.getQueryParamCount(), 2u);
}

// A copy owns its criteria and results: the source can go, and a changed copy leaves it alone.
TEST(QueryCopies, EveryFormOfCopyOutlivesItsSource) {
    auto makeSource = [] {
        auto q = std::make_unique<TRepQuery>();
        q->setObjectId(12);
        q->setObjectName(u"Src");
        q->insertQueryParam(criterion(5, 1, 1, {{u"v"}}));
        auto* result = new TRepQueryResult();
        result->setObjectId(3);
        result->setObjComments(u"seen");
        result->setValid(1);
        result->setVersions(new TRepQueryResult::VersionList());
        result->getVersions()->insert(new TRepVersionProps());
        q->insertQueryResult(result);
        return q;
    };
    using Copier = std::function<std::unique_ptr<TRepQuery>(TRepQuery&)>;
    // Each way of copying goes through the same checks. Assignment and replaceObject begin with a
    // criterion 9 already in the target, so the count of 1 and parameter 5 expected below prove
    // that old criteria are replaced, not added to.
    const std::pair<const char*, Copier> copiers[] = {
        {"copy constructor", [](TRepQuery& s) { return std::make_unique<TRepQuery>(s); }},
        {"assignment",
         [](TRepQuery& s) {
             auto q = std::make_unique<TRepQuery>();
             q->insertQueryParam(criterion(9, 9, 9));
             *q = s;
             return q;
         }},
        {"copyObject",
         [](TRepQuery& s) {
             auto q = std::make_unique<TRepQuery>();
             EXPECT_EQ(q->copyObject(&s, 0, nullptr), 1);
             return q;
         }},
        {"replaceObject",
         [](TRepQuery& s) {
             auto q = std::make_unique<TRepQuery>();
             q->insertQueryParam(criterion(9, 9, 9));
             EXPECT_EQ(q->replaceObject(&s, 0, nullptr), 1);
             return q;
         }},
        {"copyObjectWithoutLock",
         [](TRepQuery& s) {
             return std::unique_ptr<TRepQuery>(TRepQuery::copyObjectWithoutLock(&s, 0, nullptr));
         }},
    };
    for (const auto& [what, copy] : copiers) {
        SCOPED_TRACE(what);
        auto source = makeSource();
        std::unique_ptr<TRepQuery> q = copy(*source);
        ASSERT_NE(q, nullptr);
        // Destroying the source before anything is read means that every value below has to come
        // from the copy's own criteria, value lists and results.
        source.reset();  // the sanitizer sees any entry still shared
        EXPECT_EQ(q->getObjectId(), 12u);
        EXPECT_EQ(utf8(q->getObjectName()), "Src");
        ASSERT_EQ(q->getQueryParamCount(), 1u);
        EXPECT_EQ(q->getParams()[0]->m_paramId, 5u);
        EXPECT_EQ(utf8((*q->getParams()[0]->m_valueLists[0]->getVector())[0]), "v");
        ASSERT_EQ(q->getResults().entries(), 1u);
        const TRepQueryResult* result = q->getResults()[0];
        EXPECT_EQ(result->getObjectId(), 3u);
        ASSERT_NE(result->getVersions(), nullptr);
        EXPECT_EQ(result->getVersions()->entries(), 1u);
        // Kept as found: a deep-copied result starts without its texts and flags.
        EXPECT_TRUE(result->getObjComments().isEmpty());
        EXPECT_EQ(result->getValid(), 0);
    }
}

// Plain members such as the query type are taken over, but the target keeps its own two criteria.
// Had the list been copied as pointers, both queries would hold the same criterion and each would
// destroy it at the end of the test.
TEST(QueryCopies, BitwiseCopyLeavesTheListsToTheReceiver) {
    TRepQuery source, target;
    source.setQueryType(1);
    source.insertQueryParam(criterion(1, 0, 1));
    target.insertQueryParam(criterion(2, 0, 1));
    target.insertQueryParam(criterion(3, 0, 2));
    target.bitwiseCopy(&source);
    EXPECT_EQ(target.getQueryType(), 1u);
    EXPECT_EQ(target.getQueryParamCount(), 2u);
}

// The descriptions of a small query language: parameter 5 with its operators, logical 16.
class QueryValidation : public ::testing::Test {
  protected:
    // The parameter lists every input description, and the operators refer to the same objects.
    // The date description even appears twice in operator 3, so an operator must not destroy its
    // inputs.
    QueryValidation() {
        auto* param = new TQryParam();
        param->m_paramId = 5;
        param->m_name = u"Name";
        auto input = [&](uint32_t kind, uint32_t flags, uint32_t max, uint32_t min) {
            auto* d = new TQryInputDesc();
            d->m_valueKind = kind;
            d->m_validationFlags = flags;
            d->m_maxValue = max;
            d->m_minValue = min;
            param->m_inputDescs.append(d);
            return d;
        };
        // For text the maximum is a length: "abcdefghijk" has 11 characters and fails against 10.
        // For the integer input that follows, the maximum of 100 limits the value itself.
        TQryInputDesc* text = input(TQryInputDesc::kString, TQryInputDesc::kValidateMax, 10, 0);
        TQryInputDesc* number = input(TQryInputDesc::kInteger, TQryInputDesc::kValidateMax, 100, 0);
        // A choice is matched by the second part of its pair, and by number: "007" matches "7",
        // and "abc" reads as 0 and so matches "0". The value "8" matches neither.
        TQryInputDesc* choice = input(TQryInputDesc::kSelectList, 0, 0, 0);
        choice->m_nameValues.append(new TQryNameValPair(u"seven", u"7"));
        choice->m_nameValues.append(new TQryNameValPair(u"zero", u"0"));
        TQryInputDesc* date = input(TQryInputDesc::kDate, TQryInputDesc::kValidateDate, 0, 0);
        TQryInputDesc* named = input(TQryInputDesc::kString, 0, 0, 0);
        // This pair declares the name $X with no value. A criterion using that name needs a value
        // supplied when it is validated.
        named->m_nameValues.append(new TQryNameValPair(u"$X", u""));
        // The minimum is checked and is 0, so an input without values passes. The choice input has
        // no such flag, and leaving it empty is reported with 22525 and the input's number.
        TQryInputDesc* optional = input(TQryInputDesc::kString, TQryInputDesc::kValidateMin, 0, 0);
        auto op = [&](uint32_t id, uint32_t flags, std::initializer_list<TQryInputDesc*> inputs) {
            auto* o = new TQryParamOp();
            o->m_operatorId = id;
            o->m_flags = flags;
            for (TQryInputDesc* d : inputs) o->m_inputDescs.append(d);
            param->insertOperator(o);
        };
        op(1, TQryParamOp::kSingleInput | TQryParamOp::kSingleValue, {text});
        op(2, TQryParamOp::kTwoInput, {number, choice});
        op(3, TQryParamOp::kTwoInput, {date, date});
        op(4, TQryParamOp::kSingleInput, {named});
        op(6, TQryParamOp::kSingleInput, {optional});
        descriptions.append(param);
        // A logical parameter has no operators or inputs, so its criterion is valid only with
        // operator 0 and without value lists.
        auto* logical = new TQryParam();
        logical->m_paramId = 16;
        logical->m_name = u"And";
        descriptions.append(logical);
    }
    ~QueryValidation() override { descriptions.clearAndDestroy(); }

    MessageTexts texts;
    RWTPtrOrderedVector<TQryParam> descriptions;
};

// Validity and permission to save are separate answers. A criterion without an operator is invalid
// but may be saved, while one with an unknown operator is invalid and also stops the save.
TEST_F(QueryValidation, CriteriaAreJudgedAgainstTheirOperatorsInputs) {
    struct Case {
        const char* what;
        uint32_t paramId;
        uint32_t operatorId;
        std::vector<std::vector<const char16_t*>> lists;
        int valid;
        int saveOk;
        const char* errors;
    };
    // Numbers are read without wrapping: 4294967296 is one more than 32 bits can hold, and a wrap
    // to 0 would wrongly pass the limit of 100. Two dates in a single list fill both inputs of
    // operator 3. Error 22524 gives the number found and then the number needed, so three dates
    // for two inputs give "3 2".
    const Case cases[] = {
        {"no operator", 5, 0, {}, 0, 1, "[22522]"},
        {"unknown operator", 5, 8, {{u"a"}}, 0, 0, "[22522]"},
        {"undescribed parameter", 99, 1, {{u"a"}}, 0, 0, "[22521]"},
        {"no parameter", 0, 0, {}, 0, 1, "[22521]"},
        {"logical", 16, 0, {}, 1, 1, ""},
        {"logical with an operator", 16, 1, {}, 0, 0, "[22522]"},
        {"no values", 5, 1, {}, 0, 1, "[22534]"},
        {"short text", 5, 1, {{u"abc"}}, 1, 1, ""},
        {"long text", 5, 1, {{u"abcdefghijk"}}, 0, 0, "[22528 abcdefghijk 10]"},
        {"one value only", 5, 1, {{u"a", u"b"}}, 0, 0, "[22526 1]"},
        {"-1 reads as 4294967295", 5, 2, {{u"-1"}, {u"7"}}, 0, 0, "[22530 -1 100]"},
        {"beyond 32 bits", 5, 2, {{u"4294967296"}, {u"7"}}, 0, 0, "[22530 4294967296 100]"},
        {"007 is 7", 5, 2, {{u"100"}, {u"007"}}, 1, 1, ""},
        {"abc reads as 0", 5, 2, {{u"1"}, {u"abc"}}, 1, 1, ""},
        {"not in the list", 5, 2, {{u"1"}, {u"8"}}, 0, 0, "[22532]"},
        {"an input left empty", 5, 2, {{u"1"}, {}}, 0, 1, "[22525 2]"},
        {"an empty input allowed", 5, 6, {{}}, 1, 1, ""},
        {"too few inputs", 5, 2, {{u"1"}}, 0, 0, "[22524 1 2]"},
        {"a date range", 5, 3, {{u"01/02/2020 10:00:00", u"01/03/2020 10:00:00"}}, 1, 1, ""},
        {"a bad date", 5, 3, {{u"01/02/2020 10:00:00", u"tomorrow"}}, 0, 0, "[22527 tomorrow]"},
        {"three dates for two inputs",
         5,
         3,
         {{u"01/02/2020 10:00:00", u"01/03/2020 10:00:00", u"01/04/2020 10:00:00"}},
         0,
         1,
         "[22524 3 2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TRepQueryParam> crit(criterion(c.paramId, c.operatorId, 1, c.lists));
        // The old error text must be gone after validation, since the valid rows expect an empty
        // one. In the same way, saveOk starts at -1 so that a row fails if the call does not set
        // it.
        crit->m_errorText = u"stale";
        QvUString name(u"stale");
        int saveOk = -1;
        EXPECT_EQ(crit->validate(&descriptions, name, saveOk), c.valid);
        EXPECT_EQ(saveOk, c.saveOk);
        EXPECT_EQ(utf8(crit->m_errorText), c.errors);
    }
}

// Supplied names come without the dollar sign and are matched whatever their case, so "x" answers
// both "$x" and the declared "$X". The replacement is written into the criterion's own value list,
// where "$x" becomes "42".
TEST_F(QueryValidation, NamedValuesReplaceDeclaredNamesIgnoringCase) {
    RWTPtrSortedVector<TQryNameValPair> named;
    // A value for y is on offer, yet the "$Y" row must keep its text: the input declares only $X,
    // and a supplied name alone is not enough for a replacement.
    named.insert(new TQryNameValPair(u"y", u"other"));
    named.insert(new TQryNameValPair(u"x", u"42"));
    struct Case {
        const char16_t* value;
        bool supplied;
        int valid;
        const char* after;
        const char* errors;
    };
    const Case cases[] = {
        {u"$x", true, 1, "42", ""},
        {u"$X", false, 0, "$X", "[22550 $X]"},
        {u"$Y", true, 1, "$Y", ""},  // not declared by the input: left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.value));
        RWTPtrSortedVector<TQryNameValPair> none;
        std::unique_ptr<TRepQueryParam> crit(criterion(5, 4, 1, {{c.value}}));
        int saveOk = 1;
        // This form is handed the parameter's description directly and does no search by id. With
        // the empty list, $X has no value, so the criterion is invalid and its text stays as
        // written.
        EXPECT_EQ(crit->validate(descriptions[0], saveOk, c.supplied ? &named : &none), c.valid);
        EXPECT_EQ(utf8((*crit->m_valueLists[0]->getVector())[0]), c.after);
        EXPECT_EQ(utf8(crit->m_errorText), c.errors);
    }
    named.clearAndDestroy();
}

TEST_F(QueryValidation, TheReportListsEachFailingCriterionAndSetsWhetherTheQueryMaySave) {
    struct Case {
        const char* what;
        // These criteria are created once, with the table, and each query takes over those of its
        // row. A row can therefore be run only once.
        std::vector<TRepQueryParam*> criteria;
        size_t comments;
        int summary;
        int valid;
        int allowSave;
        const char* report;
    };
    // The summary flag adds the closing "(valid Q)" or "(invalid Q)". Criteria that pass leave no
    // entry, so with two of them only "<2 And>" is listed. Comments may have 2000 characters; with
    // 2001 the query is invalid and may not be saved, even without criteria.
    const Case cases[] = {
        {"only an operator missing", {criterion(5, 0, 1)}, 0, 0, 0, 1, "{Q}|<1 Name>[22522]|"},
        {"an undescribed parameter",
         {criterion(99, 1, 1, {{u"a"}})},
         0,
         1,
         0,
         0,
         "{Q}|<1 (undescribed)>[22521]|(invalid Q)"},
        {"comments of 2000", {criterion(16, 0, 1)}, 2000, 1, 1, 1, "{Q}|(valid Q)"},
        {"comments of 2001", {}, 2001, 0, 0, 0, "{Q}|[22519 2000]"},
        {"two criteria, the second failing",
         {criterion(5, 1, 1, {{u"a"}}), criterion(16, 2, 2)},
         0,
         0,
         0,
         0,
         "{Q}|<2 And>[22522]|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRepQuery query;
        query.enableErrorDisplay(0);
        query.setObjectName(u"Q");
        query.setComments(QvUString(c.comments, u'c'));
        for (TRepQueryParam* p : c.criteria) query.insertQueryParam(p);
        // Saving starts out refused, so the rows that expect 1 show that validation itself grants
        // it, also for a query that is invalid only because an operator is missing.
        query.setAllowSave(0);
        QvUString report(u"stale");
        EXPECT_EQ(query.validate(&descriptions, c.summary, report), c.valid);
        EXPECT_EQ(query.canSaveQuery(), c.allowSave);
        EXPECT_EQ(utf8(report), c.report);
    }
}

// A null list and an empty list both give a null result, so a caller can search before any
// descriptions have been loaded.
TEST(QueryDescriptions, LookupsTakeTheFirstMatchAndPairsOrderIgnoringCase) {
    EXPECT_EQ(TRepQuery::getQueryParamDetails(nullptr, 1), nullptr);
    RWTPtrOrderedVector<TQryParam> params;
    EXPECT_EQ(TRepQuery::getOperatorDetails(&params, 1, 1), nullptr);
    auto* param = new TQryParam();
    param->m_paramId = 1;
    auto* first = new TQryParamOp();
    first->m_operatorId = 2;
    auto* second = new TQryParamOp();
    second->m_operatorId = 2;
    param->insertOperator(first);
    // A second operator with the same id is accepted beside the first. Lookup goes in order of
    // insertion and returns the first match.
    param->insertOperator(second);
    params.append(param);
    EXPECT_EQ(TRepQuery::getOperatorDetails(&params, 1, 2), first);
    EXPECT_EQ(param->isOpValidForParamType(2), 1);
    EXPECT_EQ(param->isOpValidForParamType(3), 0);

    TQryInputDesc desc;
    for (const char16_t* n : {u"a", u"b", u"Third"}) desc.m_nameValues.append(new TQryNameValPair(n, u""));
    // "Third" is the last of three pairs and is written in another case, so the search has to go
    // through the whole list and ignore case.
    EXPECT_EQ(desc.containsNameValue(u"third"), 1);
    EXPECT_EQ(desc.containsNameValue(u"fourth"), 0);

    RWTPtrSortedVector<TQryNameValPair> pairs;
    for (const char16_t* n : {u"b", u"A", u"c"}) pairs.insert(new TQryNameValPair(n, u""));
    std::vector<std::string> order;
    for (const TQryNameValPair* p : pairs) order.push_back(utf8(p->getName()));
    EXPECT_EQ(order, (std::vector<std::string>{"A", "b", "c"}));
    pairs.clearAndDestroy();
    params.clearAndDestroy();
}

// The host hands out copies of the descriptions it was given; they outlive the caller's list.
TEST(QueryDescriptions, TheReferenceHostKeepsAndServesCopies) {
    TRefRepository host;
    RWTPtrOrderedVector<TQryParam> out;
    {
        RWTPtrSortedVector<TQryParam> given;
        auto* p = new TQryParam();
        p->m_paramId = 4;
        p->m_name = u"Kind";
        given.insert(p);
        EXPECT_EQ(host.refreshQueryCriteria(7, given), 0);
        // The given descriptions are destroyed before the host is asked for them, so the name read
        // below can only come from the host's own copy.
        given.clearAndDestroy();
    }
    EXPECT_EQ(host.getQueryCriteria(7, out), 0);
    ASSERT_EQ(out.entries(), 1u);
    EXPECT_EQ(utf8(out[0]->m_name), "Kind");
    // Nothing was stored under 8, yet the call still returns 0. It neither adds to the caller's
    // list nor empties it, so the one entry from the previous call remains.
    EXPECT_EQ(host.getQueryCriteria(8, out), 0);
    EXPECT_EQ(out.entries(), 1u);
    // The descriptions handed out belong to the caller, who has to destroy them; the host keeps
    // its own.
    out.clearAndDestroy();
}

}  // namespace
