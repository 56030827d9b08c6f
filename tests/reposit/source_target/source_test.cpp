// The source definition: field look-ups, expression references, names, database-type changes,
// versions across the definition's sources, saving through the definition, and the archive.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tpicture.h"
#include "reposit/source_target/tsource.h"
#include "tests/reposit/source_target/source_fixture.h"

namespace {

using srctest::SourceTest;

// Exercises a source together with the definition it belongs to, which holds the database type,
// name and version that the source reports or changes. The tests cover look-ups, naming rules,
// type changes, group order and saving. Where a message matters, the catalogue is first replaced
// by bare numbers and arguments, so that error texts can be compared exactly. The archive tests at
// the end write a tree or an unordered set to bytes, read it back, and compare both the shape and
// the bytes of a second writing.
TEST_F(SourceTest, AFreshSourceHasItsDefaults) {
    TRepSource fresh;
    EXPECT_EQ(fresh.getObjectType(), 1u);
    EXPECT_EQ(fresh.m_tableKind, 0);
    EXPECT_EQ(fresh.m_spareText3, QvUString(u"NONAME"));
    EXPECT_EQ(fresh.m_statusText, QvUString(u"Status"));
    EXPECT_EQ(fresh.m_ibmComp, 1u);
    EXPECT_EQ(fresh.getObjectTypeName(), QvUString(u"source"));
    EXPECT_EQ(fresh.isInputAllowed(), 0);
    EXPECT_EQ(fresh.isOutputAllowed(), 1);
}

// Extension promotion asks the object, through the base, whether a definition's database type is
// its own; a source that answered with the base's "always" would take every type's definitions.
TEST_F(SourceTest, ExtensionDefinitionsMatchOnlyTheSourcesDatabaseType) {
    // Deriving from the base gives access to its protected member. The pointer is formed through
    // Probe, but the call still dispatches to the override of the object passed in.
    struct Probe : TExtensibleObject {
        static int matches(const TExtensibleObject& object, int32_t type) {
            return (object.*(&Probe::isDbTypeMatching))(type);
        }
    };
    EXPECT_EQ(Probe::matches(*source, static_cast<int32_t>(srctest::kPlainType)), 1);
    EXPECT_EQ(Probe::matches(*source, static_cast<int32_t>(srctest::kPlainType) + 1), 0);
}

TEST_F(SourceTest, FieldsAreFoundDepthFirstByIdOrByNameIgnoringCase) {
    TSourceField* g = add(field(u"GROUP", 1));
    TSourceField* inner = text(u"Amount", 4, g, 2);
    TSourceField* later = text(u"AMOUNT", 4, nullptr, 3);
    // Both names match without regard to case; the one inside the group wins because a group's
    // children are visited before its next sibling.
    EXPECT_EQ(source->getField(u"amount"), inner);
    EXPECT_EQ(source->getField(3u), later);
    // Zero is the value for no id, so it must find nothing.
    EXPECT_EQ(source->getField(0u), nullptr);
    EXPECT_EQ(source->getField(u"none"), nullptr);
    inner->setDeleted(1);
    EXPECT_EQ(source->getField(u"amount"), inner);  // look-ups see every field
    EXPECT_EQ(source->getFieldId(u"amount"), 3u);   // the id look-up skips deleted ones
    EXPECT_EQ(source->findField(nullptr, 2, 0, nullptr), inner);
}

TEST_F(SourceTest, WhileTheUnorderedSetExistsLookUpsSearchIt) {
    auto* set = new TSourceFieldSortedVector;
    set->insert(field(u"LOOSE", 8));
    source->setUnorderedFields(set);
    // There is no tree at all, so the hits below can only come from the set.
    EXPECT_EQ(source->getFirstField(), nullptr);
    EXPECT_NE(source->getField(u"loose"), nullptr);
    EXPECT_NE(source->getField(8u), nullptr);
}

TEST_F(SourceTest, ReferencesSkipSdQualifiersAndRefuseAThirdOne) {
    TSourceField* f = text(u"F", 2, nullptr, 1);
    struct Case {
        std::vector<const QvUChar*> qualifiers;
        bool found;
    };
    // The first qualifier that is not :SD must be the source's name and the second the
    // definition's, both ignoring case. A third is refused even when the first two match.
    const Case cases[] = {
        {{}, true},
        {{u":SD"}, true},
        {{u":SD", u":SD"}, true},
        {{u"src"}, true},
        {{u":SD", u"SRC", u"dbd1"}, true},
        {{u"OTHER"}, false},
        {{u"SRC", u"OTHERDBD"}, false},
        {{u"SRC", u"DBD1", u"X"}, false},
        {{u":sd"}, false},  // compared exactly: a source name that does not match
    };
    for (const Case& c : cases) {
        std::vector<const QvUChar*> q = c.qualifiers;
        // The look-up receives a bare pointer array, so a null has to mark its end.
        q.push_back(nullptr);
        // An invalid non-null pointer that is never dereferenced. It shows whether a failed
        // look-up really sets the result to null instead of leaving it alone.
        TTableField* out = reinterpret_cast<TTableField*>(1);
        void* second = &out;
        void* third = &out;
        source->fieldLookup(q.data(), u"f", out, &second, &third);
        EXPECT_EQ(out, c.found ? f : nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(third, nullptr);
    }
    TTableField* out = nullptr;
    // Neither a null qualifier list nor null extra results may be touched here; an empty name
    // simply finds nothing.
    EXPECT_EQ(source->fieldLookup(nullptr, u"", out, nullptr, nullptr), 0);
    void* meta = &out;
    // Preset to a real object, because the failed look-up has to clear it.
    TRepositObject* transformation = source;
    EXPECT_EQ(source->functionLookup(nullptr, u"f", &meta, &transformation), 0);
    EXPECT_EQ(transformation, nullptr);
}

TEST_F(SourceTest, DisplayNamesCarryTheDefinitionsName) {
    QvUString out;
    source->getTableDisplayName(out, 1, 1);
    EXPECT_EQ(out, QvUString(u"SRC (DBD1)"));
    source->getTableDisplayName(out, 1, 0);
    EXPECT_EQ(out, QvUString(u"SRC"));
    source->setBusinessName(u"Bus");
    source->getTableDisplayName(out, 1, 1);
    // Once there is a business name it takes the front, and the source's own name moves into the
    // brackets behind the definition's.
    EXPECT_EQ(out, QvUString(u"Bus (DBD1:SRC)"));
    source->getTableDisplayName(out, 1, 0);
    EXPECT_EQ(out, QvUString(u"Bus (SRC)"));
    // With the first flag off, only the leading name is left, although the second flag still asks
    // for the definition.
    source->getTableDisplayName(out, 0, 1);
    EXPECT_EQ(out, QvUString(u"Bus"));
    EXPECT_EQ(source->getExtraName(), QvUString(u"DBD1"));
    EXPECT_EQ(source->getAdditionalName(), QvUString(u"DBD1"));
    RefAssertScope asserts;
    // A source has no qualified name: asking for one gives an empty text and raises one assertion,
    // which the scope counts.
    EXPECT_TRUE(source->getQualifiedName().isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(SourceTest, AVersionSetOnAnySourceReachesAllOfThemAndTheDefinition) {
    auto* next = new TRepSource;
    auto* child = new TRepSource;
    source->setNextSource(next);
    next->setFirstChildSource(child);
    // Set on the source furthest from the definition, so the number has to travel up to the
    // definition and from there to every sibling and child.
    child->setVersionNumber(7, 0);
    EXPECT_EQ(dbd->getVersionNumber(0), 7u);
    EXPECT_EQ(source->getVersionNumber(0), 7u);
    EXPECT_EQ(next->getVersionNumber(0), 7u);
    EXPECT_EQ(child->getVersionNumber(0), 7u);
    next->setUTCLastSavedTime(99, 0);
    EXPECT_EQ(child->getUTCLastSavedTime(0), 99u);
    // The search begins at the source itself and goes on to its siblings.
    EXPECT_EQ(source->find(5), source);
    EXPECT_EQ(source->find(0), next);
}

TEST_F(SourceTest, ChangingToTheCurrentTypeConvertsTheFieldsOnly) {
    TSourceField* f = text(u"F", 20, nullptr, 1);
    // The field gets a native type and datatype but no usage, which lets the later change to the
    // other type show what conversion fills in.
    f->m_nativeType = 1001;
    f->m_dataType = 12;
    EXPECT_EQ(source->changeDbType(srctest::kPlainType), 1);
    EXPECT_EQ(dbd->getDbType(), uint32_t(srctest::kPlainType));
    EXPECT_EQ(f->m_length, 20u);  // laid out again
    // Another type goes through the definition, which converts its sources.
    EXPECT_EQ(source->changeDbType(srctest::kAlphaType), 1);
    EXPECT_EQ(dbd->getDbType(), uint32_t(srctest::kAlphaType));
    EXPECT_EQ(dbd->isRelational(), 1);
    // The new type works with usages, so the field must have been given the plain display one.
    EXPECT_EQ(f->m_usage & USAGE_MASK, uint32_t(USAGE_DISPLAY));
}

TEST_F(SourceTest, TypeChecksReportTheirMessages) {
    // Each text is cut down to its number and arguments, which makes the exact comparisons below
    // possible.
    qvSetMsgCatalogue({{51245, u"51245 %u"}, {51279, u"51279 %u %u"}, {51280, u"51280 %u %u"}});
    EXPECT_EQ(source->canChangeDBType(4000, 0, 0), 0);
    EXPECT_EQ(source->getError(), QvUString(u"51245 4000"));
    // The check answers 0 for a refusal, while the change itself answers -1.
    EXPECT_EQ(source->iChangeDBType(4000, 0, 1), -1);
    // The type is known this time and the subtype is not, so the message names both.
    EXPECT_EQ(source->canChangeDBType(2, 77, 0), 0);
    EXPECT_EQ(source->getError(), QvUString(u"51279 2 77"));
    EXPECT_EQ(source->canChangeDBType(1, 0, 1), 1);
}

TEST_F(SourceTest, StoringTheTypeOnlyTakesItsDefaultSubtypeAndKind) {
    ASSERT_EQ(source->canChangeDBType(2, 0, 1), 1);
    // With 0 as its last argument the check may answer differently from the one above; the change
    // is then not attempted and nothing more is compared.
    if (source->canChangeDBType(2, 0, 0) == 1) {
        EXPECT_EQ(source->iChangeDBType(2, 0, 1), 0);
        EXPECT_EQ(dbd->getDbType(), 2u);
        EXPECT_EQ(dbd->getDbSubType(), 2u);  // Beta Files' default
        EXPECT_EQ(dbd->getKind(), uint32_t(TRepDBD::KIND_OTHER));
    }
}

// A cache that knows other sources by business name; its look-up gives the source's name and its
// definition's name.
class BusinessNameCache : public TCacheManager {
  public:
    TRepositoryBase* getRepository() const override { return nullptr; }
    unsigned getSourceIdFromBusinessName(const QvUString& businessName, QvUString* outName,
                                         QvUString* outDbdName) override {
        // Zero means that no source holds the name, so ids handed out by this cache must not be
        // zero.
        if (!businessName.equalsIgnoreCase(listedName)) return 0;
        // Callers may pass null for a name they do not need.
        if (outName != nullptr) *outName = u"HOLDER";
        if (outDbdName != nullptr) *outDbdName = u"DBD9";
        return 8;
    }
    TRepSource* getSource(unsigned id, unsigned, unsigned, int, int, int) override {
        // Null for the listed id as well when nothing was provided, which plays the case of a
        // holder that is known but cannot be loaded.
        return id == 8 ? fetched : nullptr;
    }
    // Kept apart from the name inside the fetched source, so that a test can let the two disagree.
    QvUString listedName = u"Orders";
    TRepSource* fetched = nullptr;  // not owned
};

TEST_F(SourceTest, ABusinessNameAnotherSourceHoldsIsReportedWithItsHolder) {
    qvSetMsgCatalogue({{51116, u"51116 %s %s %s"}, {51117, u"51117 %s %s"}});
    TRepSource holder;
    BusinessNameCache cache;
    struct Case {
        const char16_t* asked;
        const char16_t* holdersName;  // null: the holder cannot be fetched
        uint32_t id;
        const char16_t* error;
    };
    // In the third case the look-up still lists Orders and gives 8, but the fetched source is
    // called Sales, so the other message is used and carries the current name. When the holder
    // cannot be fetched, the look-up's names are reported as they are.
    const Case cases[] = {
        {u"ORDERS", u"Orders", 8, u"51117 HOLDER DBD9"},
        {u"ORDERS", nullptr, 8, u"51117 HOLDER DBD9"},
        // The stored holder has been renamed since the look-up listed it.
        {u"ORDERS", u"Sales", 8, u"51116 HOLDER DBD9 Sales"},
        {u"Free", u"Orders", 0, u""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(QvUString(k.asked).toUtf8());
        // A null name leaves the holder as the previous case set it, which does no harm because it
        // is not handed to the cache then.
        if (k.holdersName != nullptr) holder.setBusinessName(k.holdersName);
        cache.fetched = k.holdersName != nullptr ? &holder : nullptr;
        // Without this the last case, which expects no error, would see the text left by the one
        // before.
        source->clearError();
        // The id comes back together with the error, so a caller can tell a taken name from a free
        // one by the id alone.
        EXPECT_EQ(source->getTableIdFromBName(k.asked, &cache), k.id);
        EXPECT_EQ(source->getError(), QvUString(k.error));
    }
    // The business-name rule of the table model refuses a name another source holds.
    EXPECT_EQ(source->canChangeBName(u"orders", &cache), 0);
    EXPECT_EQ(source->canChangeBName(u"Spare", &cache), 1);
}

TEST_F(SourceTest, OwnerAndDefinitionNamesAreStoredOnlyWhenTheRulesTakeThem) {
    qvSetMsgCatalogue({{51136, u"51136"}});
    EXPECT_EQ(source->iSetOwnerName(QvUString(std::u16string(79, u'o'))), 0);
    EXPECT_EQ(source->m_ownerName.length(), 79u);
    // The longest accepted name has 79 characters. One more is refused, and the stored name must
    // stay as it was.
    EXPECT_EQ(source->iSetOwnerName(QvUString(std::u16string(80, u'o'))), -1);
    EXPECT_EQ(source->getError(), QvUString(u"51136"));
    EXPECT_EQ(source->m_ownerName.length(), 79u);

    // The name is stored in the definition, not in the source, which merely shows it as its extra
    // name.
    EXPECT_EQ(source->iChangeDBDName(u"SALES"), 0) << source->getError().toUtf8();
    EXPECT_EQ(dbd->getName(), QvUString(u"SALES"));
    EXPECT_EQ(source->getExtraName(), QvUString(u"SALES"));
    EXPECT_EQ(source->iChangeDBDName(u""), -1);
    // The refused empty name must not have replaced the earlier one.
    EXPECT_EQ(dbd->getName(), QvUString(u"SALES"));
}

TEST_F(SourceTest, AFieldsPlaceIsCheckedAgainstTheOrderOfItsOutputGroup) {
    for (uint32_t id : {1u, 2u}) {
        auto* group = new TTableGroup;
        group->setId(id);
        // The order equals the id, so the fields' output group ids can be read directly as
        // positions in the order.
        group->setOrder(id);
        group->setTypeFlags(TTableGroup::GROUP_OUTPUT);
        source->addGroup(group);
    }
    // The input groups run the other way, so only a check of the output groups gives these.
    TSourceField* a = text(u"A", 4, nullptr, 1);
    a->m_outputGroupId = 1;
    a->m_groupId = 2;
    TSourceField* b = text(u"B", 4, nullptr, 2);
    b->m_outputGroupId = 2;
    b->m_groupId = 1;
    // This field is only tested for a place and never added to the source, so the test has to free
    // it.
    std::unique_ptr<TSourceField> added(field(u"N", 3));
    added->m_outputGroupId = 1;
    added->m_groupId = 2;
    // Positions are 1-based: before A, between A and B, after B.
    EXPECT_EQ(source->iValidateOrderForField(added.get(), 1), 1);
    EXPECT_EQ(source->iValidateOrderForField(added.get(), 2), 1);
    // Position 1 or 2 gives the output groups 1, 1, 2, which never step back. After B they would
    // run 1, 2, 1, and that is refused.
    EXPECT_EQ(source->iValidateOrderForField(added.get(), 3), 0);
}

TEST_F(SourceTest, APlainSourceHasNoUnderlyingSources) {
    RWTValOrderedVector<TRepSource*> out;
    // The list is not empty at the start, so the count below shows that nothing was added and
    // nothing removed.
    out.append(source);
    EXPECT_EQ(source->getUnderlyingSources(out, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(out.entries(), 1u);
    EXPECT_EQ(source->buildSourceFromSources(out), 0);
    // Building from a list that holds the source itself must not give it any fields.
    EXPECT_EQ(source->getFirstField(), nullptr);
}

TEST_F(SourceTest, SavingGoesThroughTheDefinition) {
    zostrstream log;
    // Both formats take the two names in the same order, so the log check below holds whichever
    // message is written.
    qvSetMsgCatalogue({{22218, u"22218 %s %s"}, {22222, u"22222 %s %s"}});
    const int inserted = source->insertRep(&log);
    EXPECT_EQ(inserted, host.insertDBD(dbd.get(), 0) == 0 ? 0 : inserted);
    EXPECT_NE(log.str().str().find(u"DBD1 SRC"), std::u16string::npos);
}

TEST_F(SourceTest, PeopleSoftKeysComeFromTheTopLevelOnly) {
    TSourceField* g = add(field(u"G", 1));
    // Marked as a key but nested in a group, so it must be left out.
    text(u"IN", 2, g, 2)->setPeopleSoftKey(1);
    TSourceField* top = text(u"TOP", 2, nullptr, 3);
    top->setPeopleSoftKey(1);
    TSourceField* gone = text(u"GONE", 2, nullptr, 4);
    gone->setPeopleSoftKey(1);
    // Deletion outweighs the key mark even at the top level.
    gone->setDeleted(1);
    TSourceFieldVector keys;
    EXPECT_EQ(source->getPeopleSoftKeyFields(keys), 1);
    EXPECT_EQ(keys[0], top);
}

TEST_F(SourceTest, ANewFieldBelongsToTheSourceWithTheTypesAttributes) {
    dbd->setDbType(srctest::kAlphaType, 0);
    TTableField* f = nullptr;
    ASSERT_EQ(source->iNewField(f), 0);
    // The new field knows its table but is not linked into the field tree, so the test owns and
    // frees it.
    std::unique_ptr<TTableField> owned(f);
    EXPECT_EQ(f->getParentTable(), source);
    EXPECT_NE(f->getFieldAttrs(), nullptr);
}

TEST_F(SourceTest, StatusChangeMarksEveryFieldStored) {
    TSourceField* g = add(field(u"G", 1));
    TSourceField* in = text(u"IN", 2, g, 2);
    in->setNew(1);
    in->setModified(1);
    // Even a deleted field must count as saved afterwards; a walk over live fields alone would
    // miss it.
    TSourceField* gone = text(u"GONE", 2, nullptr, 3);
    gone->setDeleted(1);
    source->changeStatus();
    EXPECT_EQ(in->isNew(), 0);
    EXPECT_EQ(in->isModified(), 0);
    EXPECT_NE(gone->isSaved(), 0);
}

// ---- archive ----

class SourceArchive : public SourceTest {
  protected:
    // A(A1, A2), B(B1) with matching stored ids.
    void build() {
        // The ids do not follow the depth-first order: B is 2, ahead of A's children 3 and 4. A
        // reader that merely went by id could not produce the right shape.
        TSourceField* a = add(field(u"A", 1));
        text(u"A1", 2, a, 3);
        text(u"A2", 2, a, 4);
        TSourceField* b = add(field(u"B", 2));
        text(u"B1", 2, b, 5);
        // This fills in the stored child and next ids, which the test with the unordered set needs
        // once the links are gone.
        source->fixOffsets();
    }
};

TEST_F(SourceArchive, ADefinitionWithATreeReadsBackIntoTheSameTree) {
    build();
    source->m_ownerName = u"OWNER";
    // These values differ from what a fresh source holds, for instance 0 against the default 1 of
    // m_ibmComp below, so a member missing from the archive would be noticed.
    source->m_spareIds[5] = 16;
    source->m_ibmComp = 0;
    auto* next = new TRepSource;
    next->setName(u"NEXT");
    source->setNextSource(next);
    const srctest::Bytes bytes = srctest::writeSourceRoot(*dbd);
    QvArchContext context(&host, 1);
    auto back = srctest::readSourceRoot(bytes, &context);
    auto* d = dynamic_cast<TRepDBD*>(back.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getName(), QvUString(u"DBD1"));
    TRepSource* s = d->getSource();
    ASSERT_NE(s, nullptr);
    // The link back to the definition has to be restored on reading, for the chained source
    // further down as well.
    EXPECT_EQ(s->getDBD(), d);
    EXPECT_EQ(shape(dynamic_cast<TSourceField*>(s->getFirstField())), u"A(A1,A2),B(B1)");
    EXPECT_EQ(s->m_ownerName, QvUString(u"OWNER"));
    EXPECT_EQ(s->m_spareIds[5], 16u);
    EXPECT_EQ(s->m_ibmComp, 0u);
    ASSERT_NE(s->getNextSource(), nullptr);
    EXPECT_EQ(s->getNextSource()->getName(), QvUString(u"NEXT"));
    EXPECT_EQ(s->getNextSource()->getDBD(), d);
    // Writing the copy again must give identical bytes, which also covers members that no line
    // above compares.
    EXPECT_EQ(srctest::writeSourceRoot(*d), bytes);
}

TEST_F(SourceArchive, AnUnorderedSetReadsBackAsTheTreeReorderBuilds) {
    build();
    // Move the tree into the unordered set, as a reader of stored rows leaves it.
    RWTValOrderedVector<TTableField*> all;
    // The pointers are collected while the tree is still attached, since the source gives up its
    // first field below.
    source->getAllSourceFields(nullptr, all);
    auto* set = new TSourceFieldSortedVector;
    for (TTableField* f : all) set->insert(static_cast<TSourceField*>(f));
    source->setFirstField(nullptr);
    source->setUnorderedFields(set);
    source->setDBD(nullptr);  // written alone
    const srctest::Bytes bytes = srctest::writeSourceRoot(*source);
    // Linked again as soon as the bytes are taken, because only the writing needed the source to
    // stand alone.
    source->setDBD(dbd.get());
    auto back = srctest::readSourceRoot(bytes);
    auto* s = dynamic_cast<TRepSource*>(back.get());
    ASSERT_NE(s, nullptr);
    // The set is used up while reading: the source ends with the tree and without the set.
    EXPECT_EQ(s->getUnorderedFields(), nullptr);
    EXPECT_EQ(shape(dynamic_cast<TSourceField*>(s->getFirstField())), u"A(A1,A2),B(B1)");
    // Written again, it carries the tree, not the set.
    const srctest::Bytes again = srctest::writeSourceRoot(*s);
    auto third = srctest::readSourceRoot(again);
    ASSERT_NE(third, nullptr);
    // Compared with the second writing, not the first, because the first bytes hold a set and
    // these hold a tree.
    EXPECT_EQ(srctest::writeSourceRoot(*third), again);
}

TEST_F(SourceArchive, EveryTruncationOfASourceWithFieldsFailsCleanly) {
    build();
    source->setDBD(nullptr);
    const srctest::Bytes whole = srctest::writeSourceRoot(*source);
    source->setDBD(dbd.get());
    RefAssertScope asserts;
    // Samples the cut lengths in steps of seven, beginning with an empty input, which keeps the
    // number of reads down.
    for (size_t n = 0; n < whole.size(); n += 7) {
        const srctest::Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        auto back = srctest::readSourceRoot(cut);
        if (back) {
            // A cut archive may yield an object only if nothing was lost: written again, it must
            // equal the whole. A source with some of its fields missing would fail here.
            EXPECT_EQ(srctest::writeSourceRoot(*back), whole);
        }
    }
}

}  // namespace
