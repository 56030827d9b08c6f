// The table-object comparer over targets and transformations, and its records taken alone.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/compare/tmapdiff.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/keywordimpl.h"
#include "reposit/transformations/trinprop.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/compare/tobjdiff_kit.h"

namespace {

using tobjdiffkit::DiffHost;

// A target-column attribute whose display name is known only for the database types listed.
class NamedOnlyForAttr : public TTargetFieldAttr {
  public:
    NamedOnlyForAttr(uint32_t attrId, std::vector<uint32_t> types) : m_types(std::move(types)) {
        m_attrId = attrId;
    }
    int getAttrIntDisplayName(QvUString& name, QvUString& desc, uint32_t dbType, uint32_t,
                              TRepositoryBase*) override {
        for (uint32_t t : m_types)
            if (t == dbType) {
                name = QvUString::format(u"A%u", m_attrId);
                desc = u"d";
                return 1;
            }
        return 0;
    }
    int getAttrCharDisplayName(QvUString&, QvUString&, uint32_t, uint32_t, TRepositoryBase*) override {
        return 0;
    }

  private:
    std::vector<uint32_t> m_types;
};

class TObjDiffTargets : public ::testing::Test {
  protected:
    DiffHost host{u"R1"};
    DiffHost other{u"R2"};
};

TEST(TObjDiffStatics, ComparableTypesStoredTypeAndNullIds) {
    const struct {
        uint32_t objectType, comparable;
    } cases[] = {{1, 1}, {25, 1}, {2, 2}, {24, 2}, {5, 3}, {14, 3}, {44, 0}, {21, 0}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TCompareTableObjects::getComparableType(c.objectType), c.comparable) << c.objectType;

    DiffHost host(u"R1");
    auto w1 = tobjdiffkit::makeWidget<TExpressionWidget>(host, u"E", 1);
    auto w2 = tobjdiffkit::makeWidget<TExpressionWidget>(host, u"E", 1);
    TCompareTableObjects cmp(7, w1.get(), w2.get(), 0);
    EXPECT_EQ(cmp.m_compareType, 3u);
    EXPECT_EQ(cmp.m_sameId, 1);
    EXPECT_EQ(TCompareTableObjects::isSameID(nullptr, w1.get()), 0);
    EXPECT_EQ(TCompareTableObjects::isSameID(w1.get(), nullptr), 0);

    // Broken preconditions are reported and the comparer carries on without touching null.
    RefAssertScope asserts;
    TCompareTableObjects missing(3, static_cast<TRepTable*>(nullptr), w2.get(), 0);
    EXPECT_GT(asserts.count(), 0u);
    ASSERT_NE(missing.compareObjects(), nullptr);
    EXPECT_TRUE(tobjdiffkit::treeIsEmpty(*missing.m_results));
    asserts.clear();
    TCompareTableObjects wrongKind(1, w1.get(), w2.get(), 0);
    EXPECT_GT(asserts.count(), 0u);
    asserts.clear();
    // Two tables asked the quick question are not a misuse: alike, they answer 0.
    TCompareTableObjects tables(3, w1.get(), w2.get(), 1);
    EXPECT_EQ(tables.areObjectsDifferent(), 0);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST_F(TObjDiffTargets, CaseOnlyNameDifferenceIsNoneButConstraintCaseCounts) {
    auto t1 = tobjdiffkit::makeTarget(host, u"ORDERS", 10);
    auto t2 = tobjdiffkit::makeTarget(other, u"orders", 11);
    t1->setConstraint(u"check (x > 0)");
    t2->setConstraint(u"CHECK (X > 0)");
    TCompareTableObjects cmp(2, t1.get(), t2.get(), 0);
    const TDiffResults* r = cmp.compareObjects();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_diffFlags, 0x200u);
}

TEST_F(TObjDiffTargets, IndexesPairAndAQuickCountCheckStopsTheTargetStep) {
    auto t1 = tobjdiffkit::makeTarget(host, u"T", 10);
    auto t2 = tobjdiffkit::makeTarget(host, u"T", 11);
    tobjdiffkit::addIndex(*t1, u"A", 1, {u"X", u"Y"});
    tobjdiffkit::addIndex(*t1, u"B", 2, {u"X"});
    tobjdiffkit::addIndex(*t2, u"a", 7, {u"Y", u"X"});
    tobjdiffkit::addIndex(*t2, u"B", 8, {u"x"});
    tobjdiffkit::addIndex(*t2, u"C", 9, {u"Z"});
    t2->getKeywords()->append(new TKeyWord(u"PARALLEL", 11, 1));

    TCompareTableObjects full(2, t1.get(), t2.get(), 0);
    const TDiffResults* r = full.compareObjects();
    ASSERT_EQ(r->m_indexDiffs->entries(), 3u);
    TTargetIndex *first = nullptr, *second = nullptr;
    (*r->m_indexDiffs)[0]->getDiffIndexPtrs(first, second);
    EXPECT_EQ(first->m_name, QvUString(u"A"));
    EXPECT_EQ(second->m_name, QvUString(u"a"));
    EXPECT_EQ((*r->m_indexDiffs)[0]->getIndexDiffBits(), 0x8u);  // (X, Y) against (Y, X)
    EXPECT_EQ((*r->m_indexDiffs)[1]->getIndexDiffBits(), 0u);
    (*r->m_indexDiffs)[2]->getDiffIndexPtrs(first, second);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second->m_name, QvUString(u"C"));
    EXPECT_EQ((*r->m_indexDiffs)[2]->getIndexDiffBits(), 0x80000000u);
    ASSERT_EQ(r->m_keyWordDiffs->entries(), 1u);
    EXPECT_EQ((*r->m_keyWordDiffs)[0]->getDiffFlag(), 0x80000000u);

    // Quick mode answers at the count: no index records, and the keyword step never runs.
    TCompareTableObjects quick(2, t1.get(), t2.get(), 1);
    const TDiffResults* q = quick.compareObjects();
    EXPECT_EQ(q->m_indexDiffs->entries(), 0u);
    EXPECT_EQ(q->m_keyWordDiffs->entries(), 0u);
}

TEST_F(TObjDiffTargets, SameObjectPairsFieldsByIdAndACopyElsewhereByName) {
    auto t1 = tobjdiffkit::makeTarget(host, u"T", 10);
    auto t2 = tobjdiffkit::makeTarget(host, u"T", 10);
    auto t3 = tobjdiffkit::makeTarget(other, u"T", 10);
    tobjdiffkit::addTargetField(*t1, u"ID", 1);
    tobjdiffkit::addTargetField(*t1, u"NAME", 2);
    tobjdiffkit::addTargetField(*t2, u"ID", 1);
    tobjdiffkit::addTargetField(*t2, u"FULL_NAME", 2);
    tobjdiffkit::addTargetField(*t3, u"ID", 1);
    tobjdiffkit::addTargetField(*t3, u"FULL_NAME", 2);

    TCompareTableObjects same(2, t1.get(), t2.get(), 0);
    ASSERT_EQ(same.m_sameId, 1);
    const TDiffResults* r = same.compareObjects();
    ASSERT_EQ(r->m_fieldDiffs->entries(), 2u);
    EXPECT_EQ((*r->m_fieldDiffs)[0]->getTFieldDiffFlag(), 0u);
    EXPECT_EQ((*r->m_fieldDiffs)[1]->getTFieldDiffFlag(), 0x4u);

    TCompareTableObjects copy(2, t1.get(), t3.get(), 0);
    ASSERT_EQ(copy.m_sameId, 0);
    const TDiffResults* c = copy.compareObjects();
    ASSERT_EQ(c->m_fieldDiffs->entries(), 3u);
    QvUString n1, n2;
    (*c->m_fieldDiffs)[1]->getDiffFieldNames(n1, n2);
    EXPECT_EQ(n1, QvUString(u"NAME"));
    EXPECT_TRUE(n2.isEmpty());
    (*c->m_fieldDiffs)[2]->getDiffFieldNames(n1, n2);
    EXPECT_TRUE(n1.isEmpty());
    EXPECT_EQ(n2, QvUString(u"FULL_NAME"));
    EXPECT_EQ((*c->m_fieldDiffs)[2]->getTFieldDiffFlag(), 0x80000000u);
}

TEST_F(TObjDiffTargets, AttributesAreComparedOnlyWhereADisplayNameIsKnown) {
    auto t1 = tobjdiffkit::makeTarget(host, u"T", 10, tobjdiffkit::kAllCapsType);
    auto t2 = tobjdiffkit::makeTarget(host, u"T", 11, tobjdiffkit::kNoOccursType);
    TTargetField* f1 = tobjdiffkit::addTargetField(*t1, u"F", 1);
    TTargetField* f2 = tobjdiffkit::addTargetField(*t2, u"F", 1);
    f1->createFieldAttrs();
    f2->createFieldAttrs();
    // 40: named only for the second side's type; 41: named for neither.
    f1->getFieldAttrs()->insert(new NamedOnlyForAttr(40, {tobjdiffkit::kNoOccursType}));
    f1->getFieldAttrs()->insert(new NamedOnlyForAttr(41, {}));
    f2->getFieldAttrs()->insert(new NamedOnlyForAttr(40, {tobjdiffkit::kNoOccursType}));
    f2->getFieldAttrs()->insert(new NamedOnlyForAttr(41, {}));

    TCompareTableObjects cmp(2, t1.get(), t2.get(), 0);
    const TDiffResults* r = cmp.compareObjects();
    ASSERT_EQ(r->m_fieldDiffs->entries(), 1u);
    const RWTPtrOrderedVector<TFldAttrDiff>* attrs = (*r->m_fieldDiffs)[0]->getFldAttrResults();
    ASSERT_EQ(attrs->entries(), 1u);
    const TFldAttrDiff* only = (*attrs)[0];
    EXPECT_EQ(only->m_attr1, nullptr);
    ASSERT_NE(only->m_attr2, nullptr);
    EXPECT_EQ(only->m_attr2->m_attrId, 40u);
    EXPECT_EQ(only->getTFldAttrDiffFlag(), 0x80000000u);
}

TEST_F(TObjDiffTargets, CompareObjectsTwiceBuildsAnEqualSecondTree) {
    auto t1 = tobjdiffkit::makeTarget(host, u"T", 10);
    auto t2 = tobjdiffkit::makeTarget(other, u"T2", 11);
    tobjdiffkit::addTargetField(*t1, u"A", 1)->m_precision = 10;
    tobjdiffkit::addTargetField(*t2, u"A", 1)->m_precision = 12;
    tobjdiffkit::addTargetField(*t2, u"B", 2);
    tobjdiffkit::addIndex(*t1, u"I", 1, {u"A"});
    auto* domain = new TRepMMDMxtnDomain;
    domain->setName(u"D");
    host.domains.append(domain);

    TCompareTableObjects cmp(2, t1.get(), t2.get(), 0);
    auto shape = [](const TDiffResults* r) {
        std::vector<uint32_t> out{r->m_diffFlags};
        for (const TFieldDiff* f : *r->m_fieldDiffs) out.push_back(f->getTFieldDiffFlag());
        for (const TIndexDiff* i : *r->m_indexDiffs) out.push_back(i->getIndexDiffBits());
        out.push_back(static_cast<uint32_t>(r->m_domainDiffs->entries()));
        return out;
    };
    RefAssertScope asserts;
    const std::vector<uint32_t> first = shape(cmp.compareObjects());
    const std::vector<uint32_t> second = shape(cmp.compareObjects());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, (std::vector<uint32_t>{0x2, 0x40, 0x80000000u, 0x80000000u, 1}));
    EXPECT_EQ(asserts.count(), 0u);
}

// ---- transformations ----

TEST(TObjDiffPorts, ExpressionsIgnoreOuterBlanksAndCaseAndSortKeysSetBothBits) {
    DiffHost host(u"R1");
    auto e1 = tobjdiffkit::makeWidget<TExpressionWidget>(host, u"E", 1);
    auto e2 = tobjdiffkit::makeWidget<TExpressionWidget>(host, u"E", 2);
    const struct {
        const char16_t* first;
        const char16_t* second;
        bool differs;
    } exprs[] = {
        {u"a + b", u" \t a + b\r\n", false}, {u"a + b", u"A + B", false}, {u"a + b", u"a - b", true}};
    for (const auto& c : exprs) {
        const QvUString name = QvUString::format(u"P%u", static_cast<unsigned>(e1->getPorts()->entries()));
        tobjdiffkit::setExpression(*e1, tobjdiffkit::addPort(*e1, name), c.first);
        tobjdiffkit::setExpression(*e2, tobjdiffkit::addPort(*e2, name), c.second);
    }
    TCompareTableObjects cmp(3, e1.get(), e2.get(), 0);
    const TDiffResults* r = cmp.compareObjects();
    ASSERT_EQ(r->m_fieldDiffs->entries(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(((*r->m_fieldDiffs)[i]->getTFieldDiffFlag() & 0x400000u) != 0, exprs[i].differs) << i;

    auto s1 = tobjdiffkit::makeWidget<TSorterWidget>(host, u"S", 3);
    auto s2 = tobjdiffkit::makeWidget<TSorterWidget>(host, u"S", 4);
    tobjdiffkit::addPort(*s1, u"K")->m_kindFlags = 0x1;
    tobjdiffkit::addPort(*s2, u"K")->m_kindFlags = 0x0;
    tobjdiffkit::addPort(*s1, u"D")->m_kindFlags = 0x1 | 0x2;
    tobjdiffkit::addPort(*s2, u"D")->m_kindFlags = 0x1;
    TCompareTableObjects sorters(3, s1.get(), s2.get(), 0);
    const TDiffResults* s = sorters.compareObjects();
    ASSERT_EQ(s->m_fieldDiffs->entries(), 2u);
    EXPECT_EQ((*s->m_fieldDiffs)[0]->getTFieldDiffFlag(), 0x2000000u | 0x4000000u);
    EXPECT_EQ((*s->m_fieldDiffs)[1]->getTFieldDiffFlag(), 0x4000000u);
}

namespace {
TRepObjectAttr* objAttrNode(uint32_t id, const QvUString& name, const QvUString& value, int32_t type = 1) {
    auto* a = new TRepObjectAttr;
    a->setAttrId(id);
    a->setAttrName(name);
    a->setValue(value);
    a->setAttrType(type);
    return a;
}

// An external procedure's tree: the procedure type, then module, procedure and location.
TRepObjectAttr* procedureTree(const QvUString& procedureType) {
    TRepObjectAttr* root = objAttrNode(1, u"Procedure Type", procedureType);
    TRepObjectAttr* module = objAttrNode(2, u"Module", u"mod");
    TRepObjectAttr* procedure = objAttrNode(3, u"Procedure", u"proc");
    root->setNext(module);
    module->setNext(procedure);
    procedure->setNext(objAttrNode(4, u"Runtime Location", u""));
    return root;
}

TRepInitProp* initProp(uint32_t index, const QvUString& name, const QvUString& value, int hiddenEdit) {
    auto* p = new TRepInitProp(index, name, value);
    p->m_propId = index;
    p->m_editFlags[3] = hiddenEdit;
    return p;
}
}  // namespace

TEST(TObjDiffProps, UserPropertiesFollowTheProcedureType) {
    DiffHost host(u"R1");
    auto w = tobjdiffkit::makeWidget<TExternalProcWidget>(host, u"X", 1);
    TCompareTableObjects cmp(3, w.get(), w.get(), 0);
    std::unique_ptr<TRepObjectAttr> type2(objAttrNode(1, u"Procedure Type", u"2"));
    std::unique_ptr<TRepObjectAttr> type1(objAttrNode(1, u"Procedure Type", u"1"));
    std::unique_ptr<TRepObjectAttr> noType(objAttrNode(7, u"Other", u"2"));
    const struct {
        uint32_t index;
        int hiddenEdit;
        TRepObjectAttr* tree;
        int hidden;
    } cases[] = {
        {20, 1, type2.get(), 0}, {20, 0, type2.get(), 0},  {20, 1, type1.get(), 1}, {21, 0, type1.get(), 0},
        {5, 0, type2.get(), 1},  {20, 0, noType.get(), 1}, {20, 0, nullptr, 1},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TRepInitProp> p(initProp(c.index, u"P", u"v", c.hiddenEdit));
        EXPECT_EQ(cmp.isHiddenProps(p.get(), c.tree), c.hidden) << c.index << "/" << c.hiddenEdit;
    }
    EXPECT_EQ(cmp.isHiddenProps(nullptr, type2.get()), 1);

    // Through a comparison: a hidden-edited user property is compared under type 2 only.
    RefAssertScope asserts;
    for (const char16_t* procedureType : {u"2", u"1"}) {
        auto w1 = tobjdiffkit::makeWidget<TExternalProcWidget>(host, u"X", 1);
        auto w2 = tobjdiffkit::makeWidget<TExternalProcWidget>(host, u"X", 2);
        for (TRepWidget* widget : {static_cast<TRepWidget*>(w1.get()), static_cast<TRepWidget*>(w2.get())}) {
            widget->setAttributeTree(procedureTree(procedureType));
            auto* props = new TRepInitProps;
            EXPECT_EQ(1, props->insert(initProp(20, u"USER", widget == w1.get() ? u"a" : u"b", 1)));
            widget->setInitProps(props);
        }
        TCompareTableObjects both(3, w1.get(), w2.get(), 0);
        const TDiffResults* r = both.compareObjects();
        const bool compared = QvUString(procedureType) == QvUString(u"2");
        ASSERT_EQ(r->m_initPropDiffs->entries(), compared ? 1u : 0u) << QvUString(procedureType).toUtf8();
        if (compared) {
            EXPECT_EQ((*r->m_initPropDiffs)[0]->getTRepInitPropDiffFlag(), 0x4u);
        }
    }
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(TObjDiffObjAttrs, BooleanValuesCompareAsNumbersAndStaleMarksAreRefreshed) {
    const struct {
        int32_t type;
        const char16_t* v1;
        const char16_t* v2;
        uint32_t flag;
    } cases[] = {{5, u"1", u"01", 0}, {1, u"1", u"01", 0x2}, {5, u"1", u"0", 0x2}, {2, u"abc", u"ABC", 0}};
    for (const auto& c : cases) {
        std::unique_ptr<TRepObjectAttr> a(objAttrNode(3, u"Flag", c.v1, c.type));
        std::unique_ptr<TRepObjectAttr> b(objAttrNode(3, u"Flag", c.v2, c.type));
        TRepObjAttrDiff record(a.get(), b.get());
        EXPECT_EQ(record.getObjAttrDiffFlag(), c.flag) << c.type;
    }
    TRepObjAttrDiff missing(nullptr, nullptr);
    EXPECT_EQ(missing.getObjAttrDiffFlag(), 0x80000000u);

    // An attribute that an earlier validation marked as not applying is compared again once
    // the comparison refreshes the marks.
    DiffHost host(u"R1");
    auto w1 = tobjdiffkit::makeWidget<TExpressionWidget>(host, u"E", 1);
    auto w2 = tobjdiffkit::makeWidget<TExpressionWidget>(host, u"E", 2);
    for (TRepWidget* w : {static_cast<TRepWidget*>(w1.get()), static_cast<TRepWidget*>(w2.get())}) {
        tobjdiffkit::addPort(*w, u"P");
        TRepObjectAttr* root = objAttrNode(9, u"Tracing", w == w1.get() ? u"Normal" : u"Terse");
        w->setAttributeTree(root);
        root->setFlags(root->getFlags() & ~TRepObjectAttr::FL_APPLICABLE);
    }
    TCompareTableObjects cmp(3, w1.get(), w2.get(), 0);
    const TDiffResults* r = cmp.compareObjects();
    ASSERT_EQ(r->m_objAttrDiffs->entries(), 1u);
    EXPECT_EQ((*r->m_objAttrDiffs)[0]->getObjAttrDiffFlag(), 0x2u);
    EXPECT_NE(w1->getAttributes()->isApplicable(), 0);
}

// ---- single records ----

TEST(TObjDiffRecords, FlatFilesShortcutsAndKeywords) {
    TRepFileDesc delimited, fixed;
    delimited.setDelimited(1);
    delimited.setDelimiterText(u";");
    delimited.setSkipRows(2);
    delimited.setCodePageId(4);
    delimited.setQuoteKind(2);
    fixed.setNullCharRepeated(1);
    fixed.setPadBytes(3);
    fixed.setLineSequential(1);
    TFlatFileDiff kinds(&delimited, &fixed);
    EXPECT_EQ(kinds.getFlatFileDiffFlag() & 0x1u, 0x1u);
    EXPECT_EQ(kinds.getFlatFileDiffFlag() & ~(0x1u | 0x2u | 0x80u), 0u);

    TRepFileDesc fixed2;
    fixed2.setFlag(0x1);  // the null character given as a number
    fixed2.setFlag(0x8);
    TFlatFileDiff widths(&fixed, &fixed2);
    EXPECT_EQ(widths.getFlatFileDiffFlag(), 0x100u | 0x400u | 0x800u | 0x1000u | 0x2000u);
    TFlatFileDiff oneSide(&fixed, nullptr);
    EXPECT_EQ(oneSide.getFlatFileDiffFlag(), 0x80000000u);

    TRepShortCut s1, s2;
    s1.m_name = s2.m_name = u"ORDERS";
    s1.m_refFolderName = u"Shared";
    s2.m_refFolderName = u"SHARED";
    s1.m_refRepositoryName = u"R";
    s2.m_refRepositoryName = u"R";
    EXPECT_EQ(TShortcutDiff(&s1, &s2).getShortcutDiffFlag(), 0u);
    s2.m_refRepositoryName = u"Q";
    s2.m_name = u"ITEMS";
    EXPECT_EQ(TShortcutDiff(&s1, &s2).getShortcutDiffFlag(), 0x1u | 0x8u);
    EXPECT_EQ(TShortcutDiff(nullptr, nullptr).getShortcutDiffFlag(), 0u);
    EXPECT_EQ(TShortcutDiff(&s1, nullptr).getShortcutDiffFlag(), 0x80000000u);

    TKeyWord k1(u"PARALLEL", 1, 1), k2(u"parallel", 2, 2), k3(u"NOLOGGING", 2, 3);
    TKeyWordDiff same(&k1, &k2), other(&k1, &k3);
    EXPECT_EQ(same.getDiffFlag(), 0u);
    EXPECT_FALSE(same == other);  // complete pairs need both names equal
    TKeyWordDiff alone(&k1, nullptr);
    EXPECT_TRUE(alone == same);
}

TEST(TObjDiffDomains, OneSidedDomainListsItsClientVisibleValuesAndAFailedListingIsKept) {
    DiffHost host(u"R1");
    DiffHost other(u"R2");
    auto t1 = tobjdiffkit::makeTarget(host, u"T", 10);
    auto t2 = tobjdiffkit::makeTarget(other, u"T", 10);
    auto* domain = new TRepMMDMxtnDomain;
    domain->setName(u"Audit");
    domain->setDomainId(5);
    domain->setVendorId(2);
    host.domains.append(domain);
    auto value = [](const QvUString& name, uint32_t domainId, uint32_t flags) {
        auto* v = new TRepMMDMetaExt;
        v->setName(name);
        v->setDomainId(domainId);
        v->setVendorId(2);
        v->setFlags(flags);
        return v;
    };
    t1->addMetaExtVal(value(u"Owner", 5, TRepMMDMetaExt::FL_CLIENT_VISIBLE));
    t1->addMetaExtVal(
        value(u"Ticket", 5, TRepMMDMetaExt::FL_CLIENT_VISIBLE | TRepMMDMetaExt::FL_CLIENT_EDITABLE));
    t1->addMetaExtVal(value(u"Internal", 5, 0));
    t1->addMetaExtVal(value(u"Unset", 5, TRepMMDMetaExt::FL_CLIENT_VISIBLE | TRepMMDMetaExt::FL_NONE_GIVEN));
    t1->addMetaExtVal(value(u"Elsewhere", 6, TRepMMDMetaExt::FL_CLIENT_VISIBLE));

    TCompareTableObjects cmp(2, t1.get(), t2.get(), 0);
    const TDiffResults* r = cmp.compareObjects();
    EXPECT_EQ(cmp.getDiffExceptionCode(), 0u);
    ASSERT_EQ(r->m_domainDiffs->entries(), 1u);
    const TRepMMDMxtnDomainDiff* d = (*r->m_domainDiffs)[0];
    EXPECT_EQ(d->getTRepMMDMxtnDomainDiffFlag(), 0u);
    ASSERT_EQ(d->getTRepMMDMetaExtDiffList()->entries(), 2u);
    for (const TRepMMDMetaExtDiff* v : *d->getTRepMMDMetaExtDiffList()) {
        TRepMMDMetaExt *a = nullptr, *b = nullptr;
        v->getTRepMMDMetaExtPtrs(a, b);
        EXPECT_NE(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(v->getTRepMMDMetaExtFlag(), 0x80000000u);
    }

    other.failDomains = true;
    TCompareTableObjects failing(2, t1.get(), t2.get(), 0);
    const TDiffResults* f = failing.compareObjects();
    EXPECT_EQ(failing.getDiffExceptionCode(), 1u);
    EXPECT_EQ(f->m_domainDiffs->entries(), 0u);
}

TEST(TObjDiffDomains, MappingModeComparesTheMappingsValues) {
    DiffHost host(u"R1");
    TLoaderMapping m1, m2;
    TRepMMDMxtnDomain d1, d2, renamed;
    for (TRepMMDMxtnDomain* d : {&d1, &d2, &renamed}) {
        d->setName(d == &renamed ? u"Other" : u"Audit");
        d->setDomainId(5);
        d->setVendorId(2);
    }
    int side = 0;
    for (TLoaderMapping* m : {&m1, &m2}) {
        m->changeReposit(&host);
        auto* v = new TRepMMDMetaExt;
        v->setName(u"Owner");
        v->setDomainId(5);
        v->setVendorId(2);
        v->setFlags(TRepMMDMetaExt::FL_CLIENT_VISIBLE);
        v->setValue(side++ == 0 ? u"ann" : u"bob");
        m->addMetaExtVal(v);
    }
    TRepMMDMxtnDomainDiff names(&m1, &m2, &d1, &renamed);
    EXPECT_EQ(names.compare(1, 1), 1);
    EXPECT_EQ(names.getTRepMMDMxtnDomainDiffFlag(), 1u);
    EXPECT_EQ(names.getTRepMMDMetaExtDiffList()->entries(), 0u);

    TRepMMDMxtnDomainDiff values(&m1, &m2, &d1, &d2);
    EXPECT_EQ(values.compare(0, 1), 1);
    EXPECT_EQ(values.getTRepMMDMxtnDomainDiffFlag(), 0u);
    ASSERT_EQ(values.getTRepMMDMetaExtDiffList()->entries(), 1u);
    EXPECT_EQ((*values.getTRepMMDMetaExtDiffList())[0]->getTRepMMDMetaExtFlag(), 0x4u);
}

}  // namespace

namespace tobjdiff_sample_test {

// Every comparable object of a saved folder, and every instance of its mapping, compared with its
// stored copy read back through a second cache: each comparison finds the two alike and makes no
// misuse report (a host gives what the comparison asks for and nothing is missing).
TEST(CompareSavedObjects, StoredCopiesCompareAlikeWithoutMisuseReports) {
    RefAssertScope asserts;
    NRTS registry;
    TRefRepository host(u"Sample");
    ASSERT_EQ(host.open("", 1, &registry), 0);
    SampleFolder folder;
    std::string why;
    ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, folder, why), 0) << why;
    asserts.clear();
    TFolderCacheManager stored(&host, folder.folderId, 0);
    ASSERT_EQ(stored.connect(), 0);
    size_t compared = 0;
    for (TRepositObject* object : folder.made) {
        auto* mine = dynamic_cast<TRepTable*>(object);
        const uint32_t type =
            mine != nullptr ? TCompareTableObjects::getComparableType(mine->getObjectType()) : 0;
        if (type == 0) continue;
        SCOPED_TRACE(mine->getDispName().toUtf8());
        auto* theirs = dynamic_cast<TRepTable*>(fetchSampleCounterpart(stored, object));
        ASSERT_NE(theirs, nullptr);
        TCompareTableObjects comparer(type, mine, theirs, 0);
        const TDiffResults* results = comparer.compareObjects();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->m_diffFlags, 0u);
        TCompareTableObjects quick(type, mine, theirs, 1);
        EXPECT_EQ(quick.areObjectsDifferent(), 0);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        asserts.clear();
        ++compared;
    }
    EXPECT_GE(compared, 4u);  // sources, target, expression
    for (TRepositObject* object : folder.made) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(object);
        if (mapping == nullptr) continue;
        auto* copy = dynamic_cast<TLoaderMapping*>(fetchSampleCounterpart(stored, object));
        ASSERT_NE(copy, nullptr);
        for (TWidgetInstance* instance : mapping->getWidgetInstances()) {
            SCOPED_TRACE(instance->getInstanceName().toUtf8());
            TWidgetInstance* other =
                copy->findInstanceByName(instance->getInstanceName(), instance->getObjectType());
            ASSERT_NE(other, nullptr);
            const uint32_t type =
                instance->getWidget() != nullptr
                    ? TCompareTableObjects::getComparableType(instance->getWidget()->getObjectType())
                    : 0;
            if (type == 0) continue;
            TCompareTableObjects comparer(type, instance, other, 0);
            const TDiffResults* results = comparer.compareObjects();
            ASSERT_NE(results, nullptr);
            EXPECT_EQ(results->m_diffFlags, 0u);
            TCompareTableObjects quick(type, instance, other, 1);
            EXPECT_EQ(quick.areObjectsDifferent(), 0);
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
            asserts.clear();
        }
        TCompareMappings both(mapping, copy);
        const TMapDiffResults* diff = both.compareMappings();
        ASSERT_NE(diff, nullptr);
        EXPECT_EQ(diff->m_mappingDiffFlag, 0u);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

}  // namespace tobjdiff_sample_test
