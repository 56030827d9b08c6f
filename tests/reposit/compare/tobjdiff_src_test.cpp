// The table-object comparer over sources, the source fields behind normalizers, and instances of
// two mappings.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/dimensional_erp/tseblbcimpl.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "tests/reposit/compare/tobjdiff_kit.h"

namespace {

using tobjdiffkit::DiffHost;

// The properties of a field that the normalizer comparison must never flag.
constexpr uint32_t kSourceOnlyBits = 0x1 | 0x2 | 0x100 | 0x200 | 0x400 | 0x2000 | 0x40000;

// The two hosts let a test give two objects the same id in different repositories. As fixture
// members they outlive the sources and transformations that a test body creates and that point at
// them.
class TObjDiffSources : public ::testing::Test {
  protected:
    DiffHost host{u"R1"};
    DiffHost other{u"R2"};
};

// The first source holds REC with the children A and B, then KEY; the second holds KEY alone.
// Three one-sided entries and one pair are expected, with the children directly behind their
// group. KEY has id 4 on one side and 9 on the other, so it is the name that pairs it, and a pair
// without differences is still listed, with flag 0.
TEST_F(TObjDiffSources, AOneSidedFieldListsItsFamilyInPreOrder) {
    tobjdiffkit::SourceBox s1 = tobjdiffkit::makeSource(host, u"S", 1, tobjdiffkit::kAllCapsType);
    tobjdiffkit::SourceBox s2 = tobjdiffkit::makeSource(host, u"S", 2, tobjdiffkit::kAllCapsType);
    TSourceField* rec = tobjdiffkit::addSourceField(s1.source, u"REC", 1);
    tobjdiffkit::addSourceField(s1.source, u"A", 2, rec);
    tobjdiffkit::addSourceField(s1.source, u"B", 3, rec);
    tobjdiffkit::addSourceField(s1.source, u"KEY", 4);
    tobjdiffkit::addSourceField(s2.source, u"KEY", 9);

    // The first argument is 1 where sources are compared and 3 for transformations and their
    // instances. The last one is 0 for a full comparison and 1 for quick mode.
    TCompareTableObjects cmp(1, s1.source, s2.source, 0);
    const TDiffResults* r = cmp.compareObjects();
    // The count is asserted, not just expected, because the loop and the checks below index into
    // the list.
    ASSERT_EQ(r->m_fieldDiffs->entries(), 4u);
    const char16_t* expected[] = {u"REC", u"A", u"B"};
    for (size_t i = 0; i < 3; ++i) {
        const TFieldDiff* d = (*r->m_fieldDiffs)[i];
        EXPECT_EQ(d->getTFieldDiffFlag(), 0x80000000u) << i;
        EXPECT_EQ(d->m_field2, nullptr);
        ASSERT_NE(d->m_field1, nullptr);
        EXPECT_EQ(d->m_field1->m_name, QvUString(expected[i]));
    }
    EXPECT_EQ((*r->m_fieldDiffs)[3]->getTFieldDiffFlag(), 0u);
    // Entry 1 is A, one level below REC, so its indent level is 1.
    EXPECT_EQ(TCompareTableObjects::getIndentLevel((*r->m_fieldDiffs)[1]->m_field1), 1);
}

// Both sources have the same fields with the same occurs of 3 on E, so the values cannot cause a
// difference. What differs is the 0x10 capability of their database types, and that alone must
// mark both pairs, G as well as E.
TEST_F(TObjDiffSources, OccursSupportedOnOneSideOnlyFlagsEveryPair) {
    tobjdiffkit::SourceBox s1 = tobjdiffkit::makeSource(host, u"S", 1, tobjdiffkit::kAllCapsType);
    tobjdiffkit::SourceBox s2 = tobjdiffkit::makeSource(host, u"S", 2, tobjdiffkit::kNoOccursType);
    // Confirms the setup first: without one type supporting occurs and the other lacking it, the
    // flags checked below would prove nothing.
    ASSERT_NE(NRTSDbTypeHasOccurs(s1.source), 0);
    ASSERT_EQ(NRTSDbTypeHasOccurs(s2.source), 0);
    for (TRepSource* s : {s1.source, s2.source}) {
        TSourceField* group = tobjdiffkit::addSourceField(s, u"G", 1);
        tobjdiffkit::addSourceField(s, u"E", 2, group)->m_occurs = 3;
    }
    TCompareTableObjects cmp(1, s1.source, s2.source, 0);
    const TDiffResults* r = cmp.compareObjects();
    EXPECT_EQ(r->m_diffFlags, 0x20u);  // the database types
    ASSERT_EQ(r->m_fieldDiffs->entries(), 2u);
    for (const TFieldDiff* d : *r->m_fieldDiffs) EXPECT_EQ(d->getTFieldDiffFlag(), 0x10u);
}

// Pairing by id depends on both sides being the same object. v1 and v2 share object id 1 and the
// repository, while copy has id 1 in another repository and so counts as a different object.
TEST_F(TObjDiffSources, RenamedFieldOfTheSameObjectPairsById) {
    tobjdiffkit::SourceBox v1 = tobjdiffkit::makeSource(host, u"S", 1, tobjdiffkit::kAllCapsType);
    tobjdiffkit::SourceBox v2 = tobjdiffkit::makeSource(host, u"S", 1, tobjdiffkit::kAllCapsType);
    tobjdiffkit::SourceBox copy = tobjdiffkit::makeSource(other, u"S", 1, tobjdiffkit::kAllCapsType);
    tobjdiffkit::addSourceField(v1.source, u"CUSTNO", 7);
    tobjdiffkit::addSourceField(v2.source, u"CUSTOMER_NO", 7);
    tobjdiffkit::addSourceField(copy.source, u"CUSTOMER_NO", 7);

    TCompareTableObjects same(1, v1.source, v2.source, 0);
    const TDiffResults* r = same.compareObjects();
    ASSERT_EQ(r->m_fieldDiffs->entries(), 1u);
    // CUSTNO and CUSTOMER_NO become one pair through field id 7, and 0x4 is the only flag,
    // reported for the changed name.
    EXPECT_EQ((*r->m_fieldDiffs)[0]->getTFieldDiffFlag(), 0x4u);

    TCompareTableObjects across(1, v1.source, copy.source, 0);
    const TDiffResults* c = across.compareObjects();
    // Across repositories the equal field id no longer counts and the names do not match, so each
    // field is listed as one-sided: two entries instead of one pair.
    ASSERT_EQ(c->m_fieldDiffs->entries(), 2u);
    for (const TFieldDiff* d : *c->m_fieldDiffs) EXPECT_EQ(d->getTFieldDiffFlag(), 0x80000000u);
}

// The two layouts differ in offset, length, null type, picture, usage, redefines, referenced field
// and level. A comparison that failed to skip the source-only properties would therefore set bits
// of kSourceOnlyBits, which add up to 0x42703.
TEST_F(TObjDiffSources, FieldsBehindNormalizersSkipTheSourceOnlyProperties) {
    auto n1 = tobjdiffkit::makeWidget<TNormalWidget>(host, u"N", 1);
    auto n2 = tobjdiffkit::makeWidget<TNormalWidget>(host, u"N", 2);
    std::vector<TSourceField*> fields;
    for (TNormalWidget* n : {n1.get(), n2.get()}) {
        // The box lives for one pass of the loop. Its definition must be released before the pass
        // ends, or the layout just given to the normalizer would be destroyed with the box.
        tobjdiffkit::SourceBox layout = tobjdiffkit::makeSource(host, u"L", 5, tobjdiffkit::kAllCapsType);
        TSourceField* f = tobjdiffkit::addSourceField(layout.source, u"F", 1);
        f->m_physicalOffset = n == n1.get() ? 0 : 8;
        f->m_physicalLength = n == n1.get() ? 4 : 6;
        f->m_nullType = n == n1.get() ? 0 : 1;
        f->m_pictureText = n == n1.get() ? u"9(4)" : u"X(6)";
        f->m_usage = n == n1.get() ? 1 : 2;
        f->m_redefines = n == n1.get() ? u"" : u"G";
        f->m_refFieldId = n == n1.get() ? 0 : 1;
        f->m_level = n == n1.get() ? 5 : 10;
        fields.push_back(f);
        n->setNormSource(layout.source);
        layout.dbd.release();  // the normalizer frees its layout through the definition
    }
    TCompareTableObjects cmp(3, n1.get(), n2.get(), 0);
    const TDiffResults* r = cmp.compareObjects();
    ASSERT_EQ(r->m_normalizerFieldDiffs->entries(), 1u);
    // The flag is tested through masks because other differences may set further bits; the test
    // fixes just the bits it names.
    const uint32_t flag = (*r->m_normalizerFieldDiffs)[0]->getTFieldDiffFlag();
    EXPECT_EQ(flag & kSourceOnlyBits, 0u);
    EXPECT_EQ(flag & 0x8u, 0x8u);  // the level is compared behind normalizers too
    EXPECT_EQ(flag & 0x10000000u, 0x10000000u);
}

// A source-column attribute with a display name for every database type.
class NamedSourceAttr : public TSourceFieldAttr {
  public:
    // Sets the id and the integer value but no text, so any m_textValue seen after a comparison
    // was not put there by the test.
    NamedSourceAttr(uint32_t attrId, int value) {
        m_attrId = attrId;
        m_intValue = value;
    }
    // Answers 1 with the same name and description whatever the type arguments are, so the result
    // does not depend on the database type of the source.
    int getAttrIntDisplayName(QvUString& name, QvUString& desc, uint32_t, uint32_t,
                              TRepositoryBase*) override {
        name = u"Link";
        desc = u"multi-value link";
        return 1;
    }
};

// Both attributes hold the integer 4, so by number they are equal. On each side 4 is the id of a
// link with its own name, Contacts or Accounts, and the comparison has to resolve the number to
// that name before it can see a difference.
TEST_F(TObjDiffSources, TheMultiValueLinkNameBecomesTheAttributeText) {
    tobjdiffkit::SourceBox s1 = tobjdiffkit::makeSource(host, u"S", 1, tobjdiffkit::kAllCapsType);
    tobjdiffkit::SourceBox s2 = tobjdiffkit::makeSource(host, u"S", 2, tobjdiffkit::kAllCapsType);
    NamedSourceAttr* attrs[2] = {};
    int i = 0;
    for (TRepSource* s : {s1.source, s2.source}) {
        auto* info = new TRepSEBLInfo;
        auto* link = new TRepSEBLMVLink;
        // Must equal the attribute's integer value below, since the number is what leads to the
        // link.
        link->m_id = 4;
        link->m_name = i == 0 ? u"Contacts" : u"Accounts";
        info->m_mvLinks.append(link);
        s->setSEBLInfo(info);
        TSourceField* f = tobjdiffkit::addSourceField(s, u"F", 1);
        f->createFieldAttrs();
        attrs[i] = new NamedSourceAttr(18, 4);
        f->getFieldAttrs()->insert(attrs[i]);
        ++i;
    }
    TCompareTableObjects cmp(1, s1.source, s2.source, 0);
    const TDiffResults* r = cmp.compareObjects();
    // compareObjects writes the resolved names back into the compared attributes, so these checks
    // hold only after it has run.
    EXPECT_EQ(attrs[0]->m_textValue, QvUString(u"Contacts"));
    EXPECT_EQ(attrs[1]->m_textValue, QvUString(u"Accounts"));
    ASSERT_EQ(r->m_fieldDiffs->entries(), 1u);
    const RWTPtrOrderedVector<TFldAttrDiff>* list = (*r->m_fieldDiffs)[0]->getFldAttrResults();
    ASSERT_EQ(list->entries(), 1u);
    QvUString v1, v2;
    (*list)[0]->getAttrDiffValString(v1, v2);
    EXPECT_EQ(v1, QvUString(u"Contacts"));
    EXPECT_EQ(v2, QvUString(u"Accounts"));
    // The single attribute difference carries 0x4, caused by the two resolved texts.
    EXPECT_EQ((*list)[0]->getTFldAttrDiffFlag(), 0x4u);
}

// ---- instances of two mappings ----

class TObjDiffInstances : public ::testing::Test {
  protected:
    template <class I>
    I* addInstance(TLoaderMapping& mapping, TRepTable* definition, const QvUString& name, uint32_t id) {
        auto* instance = new I;
        instance->setInstanceName(name);
        instance->setInstanceId(id);
        instance->setWidget(definition);
        instance->setMapping(&mapping);
        mapping.m_widgetInstances.append(instance);
        return instance;
    }

    DiffHost host{u"R1"};
};

// Three steps of quick mode: an instance against itself, two instances of one transformation, and
// instances of two transformations with different ports. The last pair is compared in full as
// well, to show what quick mode leaves out.
TEST_F(TObjDiffInstances, QuickModeAnswersAtTheNameChecks) {
    auto e = tobjdiffkit::makeWidget<TExpressionWidget>(host, u"EXP", 3);
    auto copy = tobjdiffkit::makeWidget<TExpressionWidget>(host, u"EXP", 4);
    tobjdiffkit::addPort(*e, u"P");
    tobjdiffkit::addPort(*copy, u"Q");
    // Declared after the transformations, so the mappings are destroyed first, while the
    // definitions behind their instances still exist.
    TLoaderMapping m1, m2;
    TExpressionInstance* i1 = addInstance<TExpressionInstance>(m1, e.get(), u"EXP1", 1);
    TExpressionInstance* i2 = addInstance<TExpressionInstance>(m2, e.get(), u"EXP2", 1);
    TExpressionInstance* i3 = addInstance<TExpressionInstance>(m2, copy.get(), u"EXP3", 2);

    TCompareTableObjects self(3, i1, i1, 1);
    EXPECT_EQ(self.areObjectsDifferent(), 0);
    EXPECT_TRUE(tobjdiffkit::treeIsEmpty(*self.m_results));
    // The same transformation behind both: the names alone decide nothing in quick mode.
    TCompareTableObjects sameWidget(3, i1, i2, 1);
    EXPECT_EQ(sameWidget.areObjectsDifferent(), 0);

    TCompareTableObjects renamed(3, i1, i3, 1);
    EXPECT_EQ(renamed.areObjectsDifferent(), 1);
    // The answer comes with flag 0x1000 set but no list filled: quick mode stops once it knows the
    // objects differ.
    EXPECT_EQ(renamed.m_results->m_diffFlags & 0x1000u, 0x1000u);
    EXPECT_TRUE(tobjdiffkit::treeIsEmpty(*renamed.m_results));

    TCompareTableObjects full(3, i1, i3, 0);
    EXPECT_EQ(full.areObjectsDifferent(), 1);
    // The full run goes on to the ports. P and Q share neither name nor object, so each is listed
    // on its own, which makes two entries.
    EXPECT_EQ(full.m_results->m_fieldDiffs->entries(), 2u);
}

// Each mapping has the sources SA, SB and SC and a qualifier that reads the first two. The
// comparison should split them into SC, listed as unread, and SA and SB, listed as associated in
// the order they were inserted.
TEST_F(TObjDiffInstances, SourcesTheQualifierDoesNotReadAreListedApart) {
    auto dsq = tobjdiffkit::makeWidget<TDataSrcQualWidget>(host, u"SQ", 3);
    tobjdiffkit::addPort(*dsq, u"P");
    tobjdiffkit::SourceBox a = tobjdiffkit::makeSource(host, u"A", 11, tobjdiffkit::kAllCapsType);
    tobjdiffkit::SourceBox b = tobjdiffkit::makeSource(host, u"B", 12, tobjdiffkit::kAllCapsType);
    tobjdiffkit::SourceBox c = tobjdiffkit::makeSource(host, u"C", 13, tobjdiffkit::kAllCapsType);
    TLoaderMapping m1, m2;
    std::vector<TSourceInstance*> read;
    TSourceInstance* unread = nullptr;
    for (TLoaderMapping* m : {&m1, &m2}) {
        TSourceInstance* sa = addInstance<TSourceInstance>(*m, a.source, u"SA", 1);
        TSourceInstance* sb = addInstance<TSourceInstance>(*m, b.source, u"SB", 2);
        TSourceInstance* sc = addInstance<TSourceInstance>(*m, c.source, u"SC", 3);
        auto* q = addInstance<TDataSrcQualInstance>(*m, dsq.get(), u"SQ_AB", 4);
        // Two read sources next to each other: both leave the unread list.
        q->insertSource(sa);
        q->insertSource(sb);
        // Only the first mapping's instances are kept, because the checks look at m_instance1, the
        // side that q1 supplies.
        if (m == &m1) {
            read = {sa, sb};
            unread = sc;
        }
    }
    // The qualifier is the fourth instance added to its mapping, hence index 3; the cast is needed
    // because the list is not typed for qualifiers.
    TDataSrcQualInstance* q1 = dynamic_cast<TDataSrcQualInstance*>(m1.m_widgetInstances[3]);
    TDataSrcQualInstance* q2 = dynamic_cast<TDataSrcQualInstance*>(m2.m_widgetInstances[3]);
    ASSERT_NE(q1, nullptr);
    TCompareTableObjects cmp(3, q1, q2, 0);
    const TDiffResults* r = cmp.compareObjects();
    ASSERT_EQ(r->m_srcInstanceDiffs->entries(), 1u);
    EXPECT_EQ((*r->m_srcInstanceDiffs)[0]->m_instance1, unread);
    // SC exists on both sides with the same name and definition, so it is listed as a pair with no
    // difference.
    EXPECT_EQ((*r->m_srcInstanceDiffs)[0]->getDiffFlag(), 0u);
    ASSERT_EQ(r->m_assocSrcInstanceDiffs->entries(), 2u);
    EXPECT_EQ((*r->m_assocSrcInstanceDiffs)[0]->m_instance1, read[0]);
    EXPECT_EQ((*r->m_assocSrcInstanceDiffs)[1]->m_instance1, read[1]);

    // The second qualifier reads one source fewer: its unread source has no first-side twin
    // among the unread ones, and the step reports the difference.
    q2->deleteSource(dynamic_cast<TSourceInstance*>(m2.m_widgetInstances[1]));
    TCompareTableObjects changed(3, q1, q2, 0);
    EXPECT_EQ(changed.areObjectsDifferent(), 1);
}

}  // namespace
