// The business-component metadata of a source: the SEBLSRCINFO element both ways, link ids in
// document order, binding relations to fields, copies and their rebinding, and the look-ups.

#include <gtest/gtest.h>

#include "tests/host/refassert.h"
#include "tests/reposit/dimensional_erp/sebl_testkit.h"

namespace {

using namespace sebl_test;

class SeblTest : public ::testing::Test {
  protected:
    // The host comes before the driver that keeps its address. Members are destroyed in reverse
    // order, so the driver goes first and the host last.
    TRefRepository host;
    // F3 is a spare: the relations of makeInfo use F1 and F2, so a test can look for a field or an
    // id that no relation holds.
    std::unique_ptr<TRepSource> source = makeSource({u"F1", u"F2", u"F3"});
    SeblImportDriver driver{&host};
};

// ---- export ----

TEST_F(SeblTest, ExportWritesJoinsLinksMultiValueLinksThenRelationsWithTheirAttributesInOrder) {
    auto info = makeInfo(*source);
    auto out = exportInfo(*info, source.get(), &host);
    ASSERT_EQ(out->result, 0);
    // Relations store link ids but are written with link names, so ids 1 and 2 come out as ML1 and
    // ML2. The two kinds of absence differ: the empty DESTCOL of J1 is still written, whereas the
    // second relation has no destination link and leaves DESTMVLINK out altogether.
    EXPECT_EQ(narrow(out->text()),
              "SEBLSRCINFO{}["
              "SEBLJOIN{NAME=J1,PKTABLE=PK1,FKTABLE=FK1,SRCCOL=SC1,DESTCOL=,OUTERJOINREL=YES} "
              "SEBLJOIN{NAME=J2,PKTABLE=PK2,FKTABLE=FK2,SRCCOL=SC2,DESTCOL=DC2,OUTERJOINREL=NO} "
              "SEBLLINK{NAME=L1,PARENTBC=Parent,CHILDBC=Child,DESTBCBASETABLE=BASE,SRCCOL=S,DESTCOL=D,"
              "INTERCHILDCOL=IC,INTERPARENTCOL=IP,INTERTABLE=IT,PRIMARYID=P1} "
              "SEBLLINK{NAME=L2,PARENTBC=Parent,CHILDBC=Child,DESTBCBASETABLE=BASE,SRCCOL=S,DESTCOL=D,"
              "INTERCHILDCOL=IC,INTERPARENTCOL=IP,INTERTABLE=IT,PRIMARYID=P2} "
              "SEBLMVLINK{BCNAME=Account,MVLINK=ML1,DESTLINK=DL,DESTBC=Contact,SRCFIELD=Id,PRIMARYID=PrimId} "
              "SEBLMVLINK{BCNAME=Account,MVLINK=ML2,DESTLINK=DL,DESTBC=Contact,SRCFIELD=Id,PRIMARYID=PrimId} "
              "SEBLMVLINKREL{SRCMVLINK=ML1,DESTMVLINK=ML2,FIELD=F1} "
              "SEBLMVLINKREL{SRCMVLINK=ML2,FIELD=F2}]");
}

TEST_F(SeblTest, RelationOnADeletedFieldIsNotExported) {
    auto info = makeInfo(*source);
    // The relation stays bound to the field. The deleted mark alone is what keeps it out of the
    // export.
    fieldOf(*source, u"F1")->setDeleted(1);
    auto out = exportInfo(*info, source.get(), &host);
    ASSERT_EQ(out->result, 0);
    const std::string text = narrow(out->text());
    EXPECT_EQ(text.find("FIELD=F1"), std::string::npos) << text;
    // The other relation must still be written: leaving one out neither ends the list nor turns
    // the result into a failure.
    EXPECT_NE(text.find("SEBLMVLINKREL{SRCMVLINK=ML2,FIELD=F2}"), std::string::npos) << text;
}

// A relation may name links the document never gave, or lose its field when a copy is rebound
// to a source without it: the first is written with its field alone and reads back the same, the
// second is left out; neither is a misuse.
TEST_F(SeblTest, RelationsWithoutKnownLinksOrWithoutAFieldExportWithoutAMisuseReport) {
    auto info = driver.begin(source.get());
    ASSERT_NE(info, nullptr);
    // No link called NONE has been read, so the name resolves to id 0 and the relation is left
    // with its field alone.
    driver.child(*info, seblElement(u"SEBLMVLINKREL", {{u"SRCMVLINK", u"NONE"}, {u"FIELD", u"F1"}}),
                 source.get());
    driver.child(*info, seblElement(u"SEBLMVLINKREL", {{u"DESTMVLINK", u"NONE"}, {u"FIELD", u"F2"}}),
                 source.get());
    // Binding must come before the copy, because deepCopy takes over the field pointers and
    // updateMVLinks needs a bound field to know which name to look for.
    driver.bind(*info, source.get());
    ASSERT_EQ(driver.failed, 0);
    std::unique_ptr<TRepSEBLInfo> copy(info->deepCopy());
    ASSERT_NE(copy, nullptr);
    auto withoutF2 = makeSource({u"F1"});
    // F1 is found in the new source, F2 is not, so the second relation of the copy ends up without
    // a field while the original keeps both.
    copy->updateMVLinks(withoutF2.get());
    ASSERT_EQ(copy->m_mvLinkRels[1]->getField(), nullptr);

    // Opened only now, the scope counts reports from the exports and the import below and from
    // nothing in the preparation.
    RefAssertScope asserts;
    auto out = exportInfo(*info, source.get(), &host);
    ASSERT_EQ(out->result, 0);
    EXPECT_EQ(narrow(out->text()), "SEBLSRCINFO{}[SEBLMVLINKREL{FIELD=F1} SEBLMVLINKREL{FIELD=F2}]");
    auto back = driver.importNode(out->node, source.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(driver.failed, 0);
    EXPECT_EQ(exportInfo(*back, source.get(), &host)->text(), out->text());
    auto copied = exportInfo(*copy, withoutF2.get(), &host);
    ASSERT_EQ(copied->result, 0);
    // The unbound relation is dropped without a trace, yet the export still answers 0.
    EXPECT_EQ(narrow(copied->text()), "SEBLSRCINFO{}[SEBLMVLINKREL{FIELD=F1}]");
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST_F(SeblTest, EmptyInfoExportsABareElement) {
    TRepSEBLInfo info;
    auto out = exportInfo(info, source.get(), &host);
    EXPECT_EQ(out->result, 0);
    EXPECT_EQ(narrow(out->text()), "SEBLSRCINFO{}");
}

// ---- import ----

TEST_F(SeblTest, MultiValueLinksTakeIdsInDocumentOrder) {
    auto info = driver.begin(source.get());
    ASSERT_NE(info, nullptr);
    std::vector<TRepositObject*> answers;
    for (const char16_t* name : {u"A", u"B", u"C"})
        answers.push_back(driver.child(*info, seblElement(u"SEBLMVLINK", {{u"MVLINK", name}}), source.get()));
    ASSERT_EQ(info->m_mvLinks.entries(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        // Ids start at 1, which leaves 0 free to mean no link.
        EXPECT_EQ(info->m_mvLinks[i]->m_id, i + 1);
        // A link element answers with the new link itself. A relation element, in contrast,
        // answers with the info, as the next test shows.
        EXPECT_EQ(answers[i], info->m_mvLinks[i]);
    }
    // The highest id is worked out again from the list: links 1, 2 and 3 give 3, and the next id
    // handed out is then 4.
    info->setHighestMVLinkId();
    EXPECT_EQ(info->getHighestMVLinkId(), 3u);
    EXPECT_EQ(info->nextMVLinkId(), 4u);
    EXPECT_EQ(driver.failed, 0);
}

TEST_F(SeblTest, RelationFindsOnlyLinksReadBeforeItAndTheLastOfANameCounts) {
    auto info = driver.begin(source.get());
    ASSERT_NE(info, nullptr);
    driver.child(*info, seblElement(u"SEBLMVLINK", {{u"MVLINK", u"A"}}), source.get());
    // The two links named A get ids 1 and 2, so a relation naming A afterwards must end up with 2.
    driver.child(*info, seblElement(u"SEBLMVLINK", {{u"MVLINK", u"A"}}), source.get());
    TRepositObject* handler = driver.child(
        *info,
        seblElement(u"SEBLMVLINKREL", {{u"SRCMVLINK", u"A"}, {u"DESTMVLINK", u"B"}, {u"FIELD", u"F1"}}),
        source.get());
    // B gets id 3 only now, too late for the relation above, whose destination id stays 0.
    driver.child(*info, seblElement(u"SEBLMVLINK", {{u"MVLINK", u"B"}}), source.get());
    // Names compare exactly.
    driver.child(
        *info,
        seblElement(u"SEBLMVLINKREL", {{u"SRCMVLINK", u"b"}, {u"DESTMVLINK", u"B"}, {u"FIELD", u"F2"}}),
        source.get());
    // The info answers for the relation element, so a caller cannot use the returned object to
    // reach the new relation.
    EXPECT_EQ(handler, info.get());
    ASSERT_EQ(info->m_mvLinkRels.entries(), 2u);
    EXPECT_EQ(info->m_mvLinkRels[0]->m_srcMVLinkId, 2u);
    EXPECT_EQ(info->m_mvLinkRels[0]->m_destMVLinkId, 0u);
    // The name b does not match B, so the source id is 0, while the exact B gives 3.
    EXPECT_EQ(info->m_mvLinkRels[1]->m_srcMVLinkId, 0u);
    EXPECT_EQ(info->m_mvLinkRels[1]->m_destMVLinkId, 3u);
    EXPECT_EQ(info->m_mvLinkRels[0]->getField(), nullptr);  // bound in pass 8 only

    // Link names are settled while reading, but field names wait for the binding pass. A call for
    // pass 7 must therefore leave both relations unbound.
    driver.bind(*info, source.get(), 7);
    EXPECT_EQ(info->m_mvLinkRels[0]->getField(), nullptr);
    driver.bind(*info, source.get());
    EXPECT_EQ(info->m_mvLinkRels[0]->getField(), fieldOf(*source, u"F1"));
    EXPECT_EQ(info->m_mvLinkRels[1]->getField(), fieldOf(*source, u"F2"));
    EXPECT_EQ(driver.failed, 0);
}

TEST_F(SeblTest, JoinAttributesReadInAnyOrderAndOuterJoinIsYesIgnoringCase) {
    auto info = driver.begin(source.get());
    ASSERT_NE(info, nullptr);
    struct Case {
        const char16_t* word;
        int32_t expected;
    };
    // Only the whole word counts, in either case: Y, NO and an empty value all give 0.
    for (const Case& c : {Case{u"yes", 1}, Case{u"YES", 1}, Case{u"Y", 0}, Case{u"NO", 0}, Case{u"", 0}}) {
        // The attribute nobody knows must be passed over without failing the import, and PKTABLE
        // is not given, so it has to stay empty.
        driver.child(*info,
                     seblElement(u"SEBLJOIN", {{u"OUTERJOINREL", c.word},
                                               {u"DESTCOL", u"D"},
                                               {u"UNKNOWNATTR", u"x"},
                                               {u"FKTABLE", u"FK"},
                                               {u"NAME", u"J"}}),
                     source.get());
    }
    // Each round adds one join at the end, so the position in the list matches the position of the
    // word.
    ASSERT_EQ(info->m_joins.entries(), 5u);
    const int32_t expected[] = {1, 1, 0, 0, 0};
    for (size_t i = 0; i < 5; ++i) {
        const TRepSEBLJoin* j = info->m_joins[i];
        EXPECT_EQ(j->m_outerJoin, expected[i]) << i;
        EXPECT_EQ(j->m_name, QvUString(u"J"));
        EXPECT_EQ(j->m_fkTable, QvUString(u"FK"));
        EXPECT_EQ(j->m_destCol, QvUString(u"D"));
        EXPECT_TRUE(j->m_pkTable.isEmpty());
        // Joins read from XML get the repository of the import, unlike those read from an archive,
        // which have none.
        EXPECT_EQ(j->getRepository(), &host);
    }
    EXPECT_EQ(driver.failed, 0);
}

TEST_F(SeblTest, ExportedInfoReadsBackAndExportsTheSame) {
    auto info = makeInfo(*source);
    auto first = exportInfo(*info, source.get(), &host);
    ASSERT_EQ(first->result, 0);
    auto back = driver.importNode(first->node, source.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(driver.failed, 0);
    // The exported text carries neither this number nor the link ids. They are rebuilt from the
    // order of the elements, and agree with the original because its links were numbered 1 and 2
    // in the same order.
    EXPECT_EQ(back->getHighestMVLinkId(), 2u);
    ASSERT_EQ(back->m_mvLinkRels.entries(), 2u);
    // The same source is passed to the import, so the relation must be bound to the very field
    // object the original uses.
    EXPECT_EQ(back->m_mvLinkRels[0]->getField(), fieldOf(*source, u"F1"));
    EXPECT_EQ(back->m_mvLinkRels[0]->m_srcMVLinkId, 1u);
    EXPECT_EQ(back->m_mvLinkRels[0]->m_destMVLinkId, 2u);
    auto second = exportInfo(*back, source.get(), &host);
    EXPECT_EQ(second->text(), first->text());
}

TEST_F(SeblTest, UnknownFieldReportsItsNameAsArgumentAndStopsTheBinding) {
    auto info = driver.begin(source.get());
    ASSERT_NE(info, nullptr);
    driver.child(*info, seblElement(u"SEBLMVLINK", {{u"MVLINK", u"A"}}), source.get());
    // The name carries conversions of its own: it must come out as written.
    for (const char16_t* field : {u"f1", u"NO_%s_%d", u"F3"})
        driver.child(*info, seblElement(u"SEBLMVLINKREL", {{u"SRCMVLINK", u"A"}, {u"FIELD", field}}),
                     source.get());
    // Reading takes any field name without complaint. An unknown one is noticed only when binding
    // looks it up.
    ASSERT_EQ(driver.failed, 0);
    driver.bind(*info, source.get());
    EXPECT_EQ(driver.failed, 1);
    // Look-up by name ignores case, as the source's does.
    EXPECT_EQ(info->m_mvLinkRels[0]->getField(), fieldOf(*source, u"F1"));
    // The second name is the one that fails. F3 does exist in the source, so the third relation
    // stays unbound only because the loop ended before reaching it.
    EXPECT_EQ(info->m_mvLinkRels[1]->getField(), nullptr);
    EXPECT_EQ(info->m_mvLinkRels[2]->getField(), nullptr);  // binding stopped
    const std::string log = driver.log.str().toUtf8();
    EXPECT_NE(log.find("Error: Field NO_%s_%d refered by multivalued link not found"), std::string::npos)
        << log;
}

TEST_F(SeblTest, ChildOfNoKindTheInfoHoldsFailsTheImportAndIsFreed) {
    auto info = driver.begin(source.get());
    ASSERT_NE(info, nullptr);
    // The refused children may raise assertion reports. The scope takes them in, and the test
    // judges by the answer and the failed flag.
    RefAssertScope asserts;
    // This element is a known kind in the wrong place, whereas the second case below uses a name
    // that stands for no class at all.
    EXPECT_EQ(driver.child(*info, seblElement(u"SEBLSRCINFO", {}), source.get()), nullptr);
    EXPECT_EQ(driver.failed, 1);
    // The refused child must not have been added to a list on the way.
    EXPECT_EQ(info->isEmpty(), 1);
    // The flag is cleared by hand so that the second case has to set it again by itself.
    driver.failed = 0;
    EXPECT_EQ(driver.child(*info, seblElement(u"NOSUCHELEMENT", {}), source.get()), nullptr);
    EXPECT_EQ(driver.failed, 1);
    EXPECT_EQ(info->isEmpty(), 1);
}

// ---- copies ----

TEST_F(SeblTest, DeepCopyThenUpdateRebindsRelationsByFieldName) {
    auto info = makeInfo(*source);
    // The copy has its own joins, links and relations, but its relations still point at the fields
    // of the old source until updateMVLinks moves them.
    std::unique_ptr<TRepSEBLInfo> copy(info->deepCopy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getHighestMVLinkId(), 2u);
    ASSERT_EQ(copy->m_mvLinkRels.entries(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Shared elements would let a change in one info show up in the other, so each pointer
        // must differ. The field pointers checked next are the exception.
        EXPECT_NE(copy->m_mvLinkRels[i], info->m_mvLinkRels[i]);
        EXPECT_EQ(copy->m_mvLinkRels[i]->getField(), info->m_mvLinkRels[i]->getField());
        EXPECT_NE(copy->m_joins[i], info->m_joins[i]);
        EXPECT_NE(copy->m_links[i], info->m_links[i]);
        EXPECT_NE(copy->m_mvLinks[i], info->m_mvLinks[i]);
    }
    // The new source names the fields in another order and has no F2.
    auto other = makeSource({u"F3", u"f1"});
    copy->updateMVLinks(other.get());
    EXPECT_EQ(copy->m_mvLinkRels[0]->getField(), fieldOf(*other, u"F1"));
    // In this source f1 comes second and has id 2, while F1 was first in the old one. A look-up by
    // id would have picked F3, so this shows that the name decides.
    EXPECT_EQ(copy->m_mvLinkRels[0]->getField()->m_fieldId, 2u);
    EXPECT_EQ(copy->m_mvLinkRels[1]->getField(), nullptr);
    // A relation without a field stays without one.
    copy->updateMVLinks(source.get());
    EXPECT_EQ(copy->m_mvLinkRels[0]->getField(), fieldOf(*source, u"F1"));
    EXPECT_EQ(copy->m_mvLinkRels[1]->getField(), nullptr);
    // The original is untouched.
    EXPECT_EQ(info->m_mvLinkRels[1]->getField(), fieldOf(*source, u"F2"));
}

TEST_F(SeblTest, CopyEngineCopyEqualsDeepCopy) {
    auto info = makeInfo(*source);
    // The repository is set before copying so that the last two checks can tell the copies apart:
    // the engine copy carries it over, the deep copy does not.
    info->changeReposit(&host);
    std::unique_ptr<TRepSEBLInfo> deep(info->deepCopy());
    // The engine answers with a base pointer that the caller owns. The cast below only borrows it.
    std::unique_ptr<TRepositObject> made(info->createDeepCopy(0, nullptr));
    auto* engine = dynamic_cast<TRepSEBLInfo*>(made.get());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->getHighestMVLinkId(), deep->getHighestMVLinkId());
    EXPECT_EQ(exportInfo(*engine, source.get(), &host)->text(),
              exportInfo(*deep, source.get(), &host)->text());
    EXPECT_EQ(exportInfo(*engine, source.get(), &host)->text(),
              exportInfo(*info, source.get(), &host)->text());
    // Equal text is not enough: it shows names and not link ids, and it cannot tell one F1 object
    // from another, so these are compared directly.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(engine->m_joins[i], info->m_joins[i]);
        EXPECT_EQ(engine->m_mvLinks[i]->m_id, deep->m_mvLinks[i]->m_id);
        EXPECT_EQ(engine->m_mvLinkRels[i]->getField(), deep->m_mvLinkRels[i]->getField());
    }
    // The engine copies the object part too; deepCopy starts afresh.
    EXPECT_EQ(engine->getRepository(), &host);
    EXPECT_EQ(deep->getRepository(), nullptr);
}

TEST_F(SeblTest, EngineCopyOfARelationKeepsAFieldItAlreadyHas) {
    TRepSEBLMVLinkRel from;
    from.setField(fieldOf(*source, u"F1"));
    from.m_srcMVLinkId = 4;
    TRepSEBLMVLinkRel bound;
    // The target already has F2 while the relation it copies from has F1, so the checks can tell a
    // kept field from a copied one.
    bound.setField(fieldOf(*source, u"F2"));
    EXPECT_EQ(bound.copyObject(&from, 0, nullptr), 1);
    EXPECT_EQ(bound.getField(), fieldOf(*source, u"F2"));
    // Only the field is held back. The link id 4 is copied over the old value all the same.
    EXPECT_EQ(bound.m_srcMVLinkId, 4u);
    TRepSEBLMVLinkRel fresh;
    EXPECT_EQ(fresh.copyObject(&from, 0, nullptr), 1);
    // With no field of its own, the target takes the one of the relation it copies from.
    EXPECT_EQ(fresh.getField(), fieldOf(*source, u"F1"));
}

TEST_F(SeblTest, EngineCopyRefusesItselfAnotherClassAndAFilledInfo) {
    auto info = makeInfo(*source);
    TRepSEBLJoin join;
    // Each of the three refused calls below answers 0 and raises one report, which adds up to the
    // count of 3 at the end.
    RefAssertScope asserts;
    EXPECT_EQ(info->copyObject(info.get(), 0, nullptr), 0);
    EXPECT_EQ(info->copyObject(&join, 0, nullptr), 0);
    auto target = makeInfo(*source);
    EXPECT_EQ(target->copyObject(info.get(), 0, nullptr), 0);
    // Had the copy gone ahead by appending, there would be four joins here instead of two.
    EXPECT_EQ(target->m_joins.entries(), 2u);
    EXPECT_EQ(asserts.count(), 3u);
}

// ---- look-ups and comparisons ----

TEST_F(SeblTest, LookUps) {
    auto info = makeInfo(*source);
    info->m_mvLinkRels.append(new TRepSEBLMVLinkRel);  // no field: never found
    EXPECT_EQ(info->getMVLinkName(2), QvUString(u"ML2"));
    // An unknown id gives an empty name and not an error, as the null answers do for the other
    // look-ups.
    EXPECT_TRUE(info->getMVLinkName(9).isEmpty());
    EXPECT_EQ(info->getMVLink(1), info->m_mvLinks[0]);
    EXPECT_EQ(info->getMVLink(0), nullptr);
    EXPECT_EQ(info->getLink(u"L2"), info->m_links[1]);
    // Link names compare exactly, unlike field names, which are found whatever their case.
    EXPECT_EQ(info->getLink(u"l2"), nullptr);
    // The argument is a field id and not a link id: 2 is F2, which the second relation holds. F3
    // has id 3 but no relation, so that look-up gives null.
    EXPECT_EQ(info->getMVLinkRel(2), info->m_mvLinkRels[1]);
    EXPECT_EQ(info->getMVLinkRel(3), nullptr);
    // Id 0 must not match the relation without a field that was added above.
    EXPECT_EQ(info->getMVLinkRel(0), nullptr);
    EXPECT_EQ(info->isEmpty(), 0);
    EXPECT_EQ(TRepSEBLInfo().isEmpty(), 1);

    info->m_mvLinks[0]->m_id = 7;
    info->setHighestMVLinkId();
    // With ids 7 and 2 in the list, taking the last link or counting the entries would both give
    // 2. The largest id is what counts.
    EXPECT_EQ(info->getHighestMVLinkId(), 7u);
    TRepSEBLInfo none;
    // An id is handed out first so that the next call has something to undo: with no links in the
    // list the highest id must go back to 0.
    none.nextMVLinkId();
    none.setHighestMVLinkId();
    EXPECT_EQ(none.getHighestMVLinkId(), 0u);
}

TEST_F(SeblTest, EqualityOfEachKind) {
    TRepSEBLJoin a, b;
    a.m_name = u"one";
    a.m_fkTable = u"T";
    b.m_name = u"two";
    b.m_fkTable = u"T";
    // Joins are equal when their foreign-key tables are, so the different names do not matter.
    EXPECT_EQ(a == b, 1);
    b.m_fkTable = u"t";
    EXPECT_EQ(a == b, 0);
    EXPECT_EQ(a < b, 1);  // 'T' before 't' by code unit
    EXPECT_EQ(b < a, 0);
    // The join list finds and removes by foreign-key table.
    RWTPtrOrderedVector<TRepSEBLJoin> joins;
    joins.append(&a);
    joins.append(&b);
    TRepSEBLJoin probe;
    probe.m_fkTable = u"t";
    // The list compares contents and not addresses, so a probe carrying only the table name is
    // enough to find b at position 1.
    EXPECT_EQ(joins.index(&probe), 1u);
    // What comes back is the stored join and not the probe, so the caller can go on to use or free
    // the right object.
    EXPECT_EQ(joins.remove(&probe), &b);
    // The joins live on the stack, so the list must just let go of them and not delete them.
    joins.clear();

    TRepSEBLMVLink m1, m2;
    m1.m_id = m2.m_id = 3;
    m2.m_name = u"other";
    // Multi-value links compare by id alone, so the different name makes no difference.
    EXPECT_EQ(m1 == m2, 1);
    m2.m_id = 4;
    EXPECT_EQ(m1 == m2, 0);

    TRepSEBLLink l1, l2;
    l1.m_name = l2.m_name = u"L";
    l2.m_primaryId = u"x";
    // Links compare by name alone and mind its case; the primary id is ignored.
    EXPECT_EQ(l1 == l2, 1);
    l2.m_name = u"l";
    EXPECT_EQ(l1 == l2, 0);
    // The cast selects the comparison with any repository object, where another class is never
    // equal.
    EXPECT_EQ(l1 == static_cast<const TRepositObject&>(m1), 0);

    auto other = makeSource({u"X", u"Y"});  // ids 1 and 2 again
    TRepSEBLMVLinkRel r1, r2, unbound;
    r1.setField(fieldOf(*source, u"F2"));
    r2.setField(fieldOf(*other, u"Y"));
    // F2 and Y belong to different sources and have different names, but both have field id 2, and
    // that id is what is compared. X has id 1 and so differs.
    EXPECT_EQ(r1 == r2, 1);
    r2.setField(fieldOf(*other, u"X"));
    EXPECT_EQ(r1 == r2, 0);
    // A relation without a field is not equal even to itself, so a search that relies on this
    // comparison can never find one.
    EXPECT_EQ(unbound == unbound, 0);
    EXPECT_EQ(r1 == unbound, 0);
}

TEST_F(SeblTest, ResetClearsEveryMember) {
    auto info = makeInfo(*source);
    // The references reach into the info, which keeps its elements: reset empties each in place
    // and takes none out of its list.
    TRepSEBLJoin& j = *info->m_joins[0];
    j.reset();
    EXPECT_TRUE(j.m_name.isEmpty() && j.m_pkTable.isEmpty() && j.m_fkTable.isEmpty() && j.m_srcCol.isEmpty());
    EXPECT_EQ(j.m_outerJoin, 0);
    TRepSEBLLink& l = *info->m_links[0];
    l.reset();
    EXPECT_TRUE(l.m_name.isEmpty() && l.m_interTable.isEmpty() && l.m_primaryId.isEmpty());
    TRepSEBLMVLink& m = *info->m_mvLinks[0];
    m.reset();
    EXPECT_TRUE(m.m_name.isEmpty() && m.m_primaryId.isEmpty());
    // The id goes back to 0, the value that stands for no link, so a cleared link cannot be
    // mistaken for a numbered one.
    EXPECT_EQ(m.m_id, 0u);
    TRepSEBLMVLinkRel& r = *info->m_mvLinkRels[0];
    r.reset();
    // Clearing takes the relation back to the unbound state, with no field and with 0 for both
    // link ids.
    EXPECT_EQ(r.getField(), nullptr);
    EXPECT_EQ(r.m_srcMVLinkId + r.m_destMVLinkId, 0u);
}

}  // namespace
