// The archive forms of the business-component metadata: the tags each class writes, readers
// that take tags in any order and pass over unknown ones, fields that travel with relations,
// populated objects under truncation and damaged bytes; and the class list of the folder.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "reposit/dimensional_erp/dimclassids.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dimensional_erp/sebl_testkit.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/classlist.h"
#include "tests/support/hostilebytes.h"

namespace {

using namespace sebl_test;
using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

// A source whose fields do not point back at it: a field written on its own would otherwise
// bring the whole source along, which nothing in an info alone can own.
std::unique_ptr<TRepSource> detachedSource() {
    // The caller has to keep this source alive for as long as any info built on it, because
    // relations hold plain pointers to its fields. The tests declare the source first, so it is
    // destroyed last.
    auto source = makeSource({u"F1", u"F2"});
    // The step to the sibling runs after the field has lost its parent, so the walk relies on the
    // sibling chain alone.
    for (TTableField* f = source->getFirstField(); f; f = f->getSibling(nullptr)) f->setParentTable(nullptr);
    return source;
}

TEST(SeblClasses, EveryClassOfTheFolderIsRegisteredUnderItsIdAndBase) {
    // Both lists expand side by side into one initializer with no comma between them, so each row
    // has to bring its own separator.
    expectClassesRegistered({REPOSIT_DIMENSIONAL_CLASSES(CLASSLIST_ROW) REPOSIT_SEBL_CLASSES(CLASSLIST_ROW)});
}

TEST(SeblArchive, WrittenTagsLeaveOutEmptyListsAndAnUnsetField) {
    // Tag 0 is the highest link id and is written even when it is 0, while an empty list leaves no
    // tag at all.
    EXPECT_EQ(blockTags(TRepSEBLInfo(), 1), (std::vector<short>{0}));
    auto source = detachedSource();
    auto info = makeInfo(*source);
    EXPECT_EQ(blockTags(*info->m_mvLinkRels[0], 1), (std::vector<short>{0, 1, 2}));
    // Without a field tag 0 is missing, but the two link ids at tags 1 and 2 are written although
    // both are 0.
    EXPECT_EQ(blockTags(TRepSEBLMVLinkRel(), 1), (std::vector<short>{1, 2}));
    // Plain members are not left out when empty: a default join still writes all six of its tags.
    EXPECT_EQ(blockTags(TRepSEBLJoin(), 1), (std::vector<short>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(blockTags(TRepSEBLMVLink(), 1), (std::vector<short>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(blockTags(TRepSEBLLink(), 1), (std::vector<short>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    TRepSEBLInfo partial;
    partial.m_links.append(new TRepSEBLLink);
    // Each list has a tag of its own, so a single link adds tag 4 and nothing for the other lists.
    EXPECT_EQ(blockTags(partial, 1), (std::vector<short>{0, 4}));
}

TEST(SeblArchive, InfoReadsTagsInAnyOrderSkipsUnknownOnesAndTakesNoRepository) {
    const Bytes bytes = writeScripted(CLASSID_TRepSEBLInfo, [](QvArchive& ar) {
        // The base object part comes ahead of the block of tags, so the script has to write one
        // before it opens the block.
        TRepositObject().serialize(ar);
        ar.writeObjectBegin();
        TRepSEBLMVLink link;
        link.m_name = u"M";
        link.m_id = 5;
        unsigned h = ar.writeArrayBegin(3, 1);
        ar.writeArrayElement(&link);
        ar.writeArrayEnd(h);
        // Tag 17 means nothing to the info. Its string must be passed over whole, or the number at
        // tag 0 that follows would be read from the wrong place.
        ar.writeString(17, u"from a later version");
        ar.writeUInt(0, 5);
        TRepSEBLJoin join;
        join.m_fkTable = u"FK";
        h = ar.writeArrayBegin(1, 1);
        ar.writeArrayElement(&join);
        ar.writeArrayEnd(h);
        // A repeated list appends.
        TRepSEBLJoin second;
        // Only the second join sets the outer-join flag, so the checks below can tell that the
        // repeated list was added after the first and did not replace it.
        second.m_outerJoin = 1;
        h = ar.writeArrayBegin(1, 1);
        ar.writeArrayElement(&second);
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    });
    TRefRepository host;
    QvArchContext context(&host);
    QvBufferArchive reader(bytes.data(), bytes.size());
    // The context offers the host to the reader, which gives the two repository checks at the end
    // their meaning: the objects could have picked it up and must not.
    reader.setArchContext(&context);
    std::unique_ptr<TObject> object(reader.readRootObject());
    auto* info = dynamic_cast<TRepSEBLInfo*>(object.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getHighestMVLinkId(), 5u);
    ASSERT_EQ(info->m_mvLinks.entries(), 1u);
    EXPECT_EQ(info->m_mvLinks[0]->m_id, 5u);
    EXPECT_EQ(info->m_mvLinks[0]->m_name, QvUString(u"M"));
    ASSERT_EQ(info->m_joins.entries(), 2u);
    EXPECT_EQ(info->m_joins[0]->m_fkTable, QvUString(u"FK"));
    EXPECT_EQ(info->m_joins[0]->m_outerJoin, 0);
    EXPECT_EQ(info->m_joins[1]->m_outerJoin, 1);
    EXPECT_EQ(info->getRepository(), nullptr);
    EXPECT_EQ(info->m_joins[0]->getRepository(), nullptr);
}

TEST(SeblArchive, RelationsSharingAFieldReadBackSharingIt) {
    auto source = detachedSource();
    auto info = makeInfo(*source);
    // This relation was bound to F2. Now both relations point at the one F1 object, which is the
    // case under test.
    info->m_mvLinkRels[1]->setField(fieldOf(*source, u"F1"));
    const Bytes bytes = writeRoot(*info);
    auto object = readRoot(bytes);
    auto* back = dynamic_cast<TRepSEBLInfo*>(object.get());
    ASSERT_NE(back, nullptr);
    TSourceField* field = back->m_mvLinkRels[0]->getField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->m_name, QvUString(u"F1"));
    // This compares pointers, so two separate copies of F1 would fail here even with equal
    // contents.
    EXPECT_EQ(back->m_mvLinkRels[1]->getField(), field);
    EXPECT_EQ(back->m_mvLinkRels[0]->m_destMVLinkId, 2u);
    EXPECT_EQ(writeRoot(*back), bytes);
}

TEST(SeblArchive, ElementsOfAnotherKindOrASecondFieldFailTheRead) {
    const std::function<void(QvArchive&)> infoBodies[] = {
        [](QvArchive& ar) {  // a link in the join list
            // The base part is well formed, so the element of the wrong class is the only reason
            // for the read to fail.
            TRepositObject().serialize(ar);
            ar.writeObjectBegin();
            TRepSEBLLink wrong;
            const unsigned h = ar.writeArrayBegin(1, 1);
            ar.writeArrayElement(&wrong);
            ar.writeArrayEnd(h);
            ar.writeObjectEnd();
        },
    };
    for (const auto& body : infoBodies) {
        // The scope takes in assertion reports raised by the refused read. Their number is not
        // checked, only that no object comes back.
        RefAssertScope asserts;
        EXPECT_EQ(readRoot(writeScripted(CLASSID_TRepSEBLInfo, body)), nullptr);
    }
    const std::function<void(QvArchive&)> relationBodies[] = {
        [](QvArchive& ar) {  // a field that is not a source field
            TRepositObject().serialize(ar);
            ar.writeObjectBegin();
            TRepSEBLLink wrong;
            ar.writeObject(0, &wrong);
            ar.writeObjectEnd();
        },
        [](QvArchive& ar) {  // two fields
            TRepositObject().serialize(ar);
            ar.writeObjectBegin();
            // Both are proper source fields. It is the second value at tag 0 that must be refused,
            // since a relation holds a single field.
            TSourceField first, second;
            ar.writeObject(0, &first);
            ar.writeObject(0, &second);
            ar.writeObjectEnd();
        },
    };
    for (const auto& body : relationBodies) {
        RefAssertScope asserts;
        EXPECT_EQ(readRoot(writeScripted(CLASSID_TRepSEBLMVLinkRel, body)), nullptr);
    }
}

// Populated objects of every class: each writes, reads back to the same bytes, fails cleanly
// when cut anywhere, and survives huge numbers and flipped bytes.
TEST(SeblArchive, PopulatedObjectsRoundTripAndSurviveHostileBytes) {
    // The table below only borrows its objects from the info, which in turn borrows fields from
    // the source, so both must outlive the loop.
    auto source = detachedSource();
    auto filled = makeInfo(*source);
    const std::pair<const char*, const TObject*> objects[] = {
        {"info", filled.get()},
        {"join", filled->m_joins[0]},
        {"relation", filled->m_mvLinkRels[0]},
        {"multi-value link", filled->m_mvLinks[0]},
        {"link", filled->m_links[0]},
    };
    for (const auto& [name, object] : objects) {
        SCOPED_TRACE(name);
        const Bytes whole = writeRoot(*object);
        ASSERT_FALSE(whole.empty());
        {
            // This scope closes before the damaged bytes are tried, so the demand for zero reports
            // covers the intact read alone.
            RefAssertScope asserts;
            auto back = readRoot(whole);
            ASSERT_NE(back, nullptr);
            // Comparing bytes covers every member that is written, without a list of members here
            // that would have to grow with the classes.
            EXPECT_EQ(writeRoot(*back), whole);
            EXPECT_EQ(asserts.count(), 0u);
        }
        expectHostileBytesReadOrFailWithoutHarm(whole, readRoot, writeRoot);
    }
}

}  // namespace
