// Class records, ids, last-saved texts and archive forms of deployment groups, labels and queries.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/deployment/depobjids.h"
#include "reposit/deployment/trepdgrp.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/reposit/deployment/depobj_testkit.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/classlist.h"
#include "tests/support/hostilebytes.h"

using namespace depobj_test;
using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;

namespace {

TEST(DeployObjectClasses, EveryClassIsRegisteredWithItsIdAndBase) {
    const std::vector<ClassListRow> rows = {REPOSIT_DEPLOY_OBJECT_CLASSES(CLASSLIST_ROW)};
    // The classes are matched to the rows by index, so both lists must keep the same order.
    const std::vector<TRuntimeClass*> classes = expectClassesRegistered(rows);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        TRuntimeClass* rc = classes[i];
        // Asserted rather than expected, because the next line calls through the pointer.
        ASSERT_NE(rc, nullptr);
        std::unique_ptr<TObject> made(rc->CreateObject());
        ASSERT_NE(made, nullptr);
        // A default object survives its own archive.
        const Bytes bytes = writeRoot(*made);
        auto back = readRoot(bytes);
        ASSERT_NE(back, nullptr);
        // Comparing bytes works for every class without knowing its members, but a member that the
        // class never writes goes unnoticed. The populated objects further down check stored
        // values with the same method.
        EXPECT_EQ(writeRoot(*back), bytes);
    }
}

TEST(DeployObjectTexts, LastSavedTextsCarryTheIdAsASignedNumberOnly) {
    TRepDeploymentGroup group;
    TRepLabel label;
    TRepQuery query;
    struct Case {
        TRepositObject* object;
        const char* head;
    };
    // The texts are compared in full, including the two spaces after FROM.
    const Case cases[] = {
        {&group, "SELECT LAST_SAVED FROM  OPB_CM_DEPLOY WHERE DEP_GROUP_ID = "},
        {&label, "SELECT LAST_SAVED FROM  OPB_CM_LABEL WHERE LABEL_ID = "},
        {&query, "SELECT LAST_SAVED FROM  OPB_CM_QUERY WHERE QUERY_ID = "},
    };
    for (const Case& c : cases) {
        // The second id does not fit a signed 32-bit number: 0x80000000 is 2147483648 unsigned and
        // must appear as -2147483648. The space after each number belongs to the expected text.
        for (const auto& [id, shown] :
             {std::pair<uint32_t, const char*>{42, "42 "}, {0x80000000u, "-2147483648 "}}) {
            // The old content must be replaced, not added to.
            QvUString text(u"old");
            // The id shown is the fourth part of the RObjectID argument. The other parts and the
            // trailing 77 must leave no trace in the text.
            EXPECT_EQ(c.object->getLastSavedQuery(text, RObjectID(94, 1, 2, id, 1), 77), 0);
            EXPECT_EQ(utf8(text), std::string(c.head) + shown);
        }
    }
    EXPECT_EQ(group.getObjectType(), 94u);
    // A deployed group has a type number of its own but shares its display name with the plain
    // group.
    EXPECT_EQ(TRepDeployedDepGroup().getObjectType(), 96u);
    EXPECT_EQ(label.getObjectType(), 95u);
    EXPECT_EQ(query.getObjectType(), 93u);
    EXPECT_EQ(utf8(TRepDeployedDepGroup().getObjectTypeName()), "Deployment Group");
    EXPECT_EQ(utf8(label.getObjectTypeName()), "Label");
    EXPECT_EQ(utf8(query.getObjectTypeName()), "Query");
    for (TRepositObject* o : {static_cast<TRepositObject*>(&group), static_cast<TRepositObject*>(&label),
                              static_cast<TRepositObject*>(&query)})
        EXPECT_EQ(o->getCurObjVersion(), 1u);
    // These are the values a new label starts with, before any setter has run.
    EXPECT_EQ(label.getLabelType(), 2u);
    EXPECT_EQ(label.getLabelStatus(), 1u);
}

TEST(DeployObjectIds, AnIdIsDrawnOnceFromTheCacheElseTheRepository) {
    struct Kind {
        const char* sequence;
        std::function<std::unique_ptr<TRepSecuredObject>()> make;
    };
    const Kind kinds[] = {
        {"DGROUPSEQ", [] { return std::make_unique<TRepDeploymentGroup>(); }},
        {"LABELSEQ", [] { return std::make_unique<TRepLabel>(); }},
        {"QUERYSEQ", [] { return std::make_unique<TRepQuery>(); }},
    };
    struct Case {
        const char* what;
        uint32_t id;
        bool useCache;
        bool fail;
        int result;
        uint32_t idAfter;
        int cacheCalls;
        int hostCalls;
    };
    // The ids tell the sources apart: 900 comes from the cache and 1 from the repository. The
    // first row makes both sources fail and still succeeds, which shows that an object with an id
    // asks neither. When the cache fails, the repository is not tried in its place, the result is
    // -1 and the id stays 0.
    const Case cases[] = {
        {"id set", 5, true, true, 0, 5, 0, 0},
        {"through the cache", 0, true, false, 0, 900, 1, 0},
        {"through the repository", 0, false, false, 0, 1, 0, 1},
        {"cache fails", 0, true, true, -1, 0, 1, 0},
        {"repository fails", 0, false, true, -1, 0, 0, 1},
    };
    for (const Kind& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.sequence) + " " + c.what);
            // Host and cache are new for each case, so the call counts start from zero.
            TRefRepository host;
            host.useSequences(1);
            // The failure is set on both sources, and the call counts show which of them was
            // asked.
            if (c.fail) host.setResult("getNextSequence", -1);
            SequenceCache cache;
            cache.fail = c.fail;
            auto object = kind.make();
            object->changeReposit(&host);
            object->setObjectId(c.id);
            // A null cache is what sends the request to the repository.
            EXPECT_EQ(object->assignIds(c.useCache ? &cache : nullptr), c.result);
            EXPECT_EQ(object->getObjectId(), c.idAfter);
            EXPECT_EQ(static_cast<int>(cache.asked.size()), c.cacheCalls);
            EXPECT_EQ(host.callCount("getNextSequence"), c.hostCalls);
            for (const std::string& name : cache.asked) EXPECT_EQ(name, kind.sequence);
            // Ids are requested one at a time.
            for (unsigned count : cache.counts) EXPECT_EQ(count, 1u);
            // The host records string arguments with their quotes, hence the added ones. The
            // condition also guards the index, as there is no first call when none was made.
            if (c.hostCalls) EXPECT_EQ(host.calls()[0].args[0], std::string("\"") + kind.sequence + "\"");
        }
    }
}

// The helper takes the folder before the version, which is not the order of the sort keys.
TEST(DeployGroupRefs, ReferencesSortByGroupThenTypeBeforeId) {
    auto ref = [](uint32_t group, uint32_t type, uint32_t id, uint32_t folder, uint32_t version) {
        auto* r = new TRepDeploymentGroupRef();
        r->setDepGroupId(group);
        r->setObjectType(type);
        r->setObjectId(id);
        r->setSubjectId(folder);
        r->setVersionNumber(version);
        return r;
    };
    RWTPtrSortedVector<TRepDeploymentGroupRef> list;
    // Inserted roughly in reverse, so the expected order can only come from the sorting.
    list.insert(ref(2, 1, 1, 1, 1));
    list.insert(ref(1, 5, 1, 1, 1));
    list.insert(ref(1, 3, 9, 1, 1));
    list.insert(ref(1, 3, 9, 1, 0));
    list.insert(ref(1, 3, 2, 7, 1));
    std::vector<std::vector<uint32_t>> order;
    for (const TRepDeploymentGroupRef* r : list)
        order.push_back({r->getDepGroupId(), r->getObjectType(), r->getObjectId(), r->getVersionNumber()});
    // The group decides first, then the type: type 3 with id 9 precedes type 5 with id 1. Id 2 in
    // folder 7 precedes id 9 in folder 1, so the folder does not outrank the id. With all else
    // equal, version 0 comes before version 1.
    EXPECT_EQ(order, (std::vector<std::vector<uint32_t>>{
                         {1, 3, 2, 1}, {1, 3, 9, 0}, {1, 3, 9, 1}, {1, 5, 1, 1}, {2, 1, 1, 1}}));
    // The list holds bare pointers, so the references have to be deleted explicitly.
    list.clearAndDestroy();
}

// Objects with every member set, one per class, for the archive checks.
std::vector<std::unique_ptr<TObject>> populatedObjects() {
    std::vector<std::unique_ptr<TObject>> out;
    auto group = std::make_unique<TRepDeployedDepGroup>();
    group->setObjectId(3);
    group->setObjectName(u"G");
    group->setGroupType(1);
    group->setQueryId(4);
    group->setGroupText1(u"t1");
    group->setGroupText2(u"t2");
    group->setDeployedValue(6);
    group->setDeployedText1(u"d1");
    group->setDeployedText2(u"d2");
    out.push_back(std::move(group));
    auto ref = std::make_unique<TRepDeploymentGroupRef>();
    ref->setDepGroupId(3);
    ref->setObjectId(11);
    out.push_back(std::move(ref));
    auto history = std::make_unique<TRepDepGroupHistory>();
    // History and detail records expose their members directly, so they are filled without
    // setters.
    history->m_value1 = 1;
    history->m_key = 2;
    history->m_text2 = u"x";
    history->m_text12 = u"y";
    out.push_back(std::move(history));
    auto detail = std::make_unique<TRepDepGroupHistDetail>();
    detail->m_signed9 = -4;
    detail->m_text8 = u"z";
    out.push_back(std::move(detail));
    auto label = std::make_unique<TRepLabel>();
    label->setObjectName(u"L");
    label->setCreateTime(u"now");
    out.push_back(std::move(label));
    auto labelRef = std::make_unique<TRepLabelRef>();
    labelRef->setLabelId(8);
    labelRef->setLabelName(u"L");
    labelRef->setTimeStamp(u"then");
    out.push_back(std::move(labelRef));
    auto status = std::make_unique<TRepApplyStatus>();
    status->setStatusKind(4);
    status->setStatusKey1(1);
    status->setStatusText(u"why");
    out.push_back(std::move(status));
    auto query = std::make_unique<TRepQuery>();
    query->setObjectName(u"Q");
    auto* criterion = new TRepQueryParam();
    criterion->m_paramId = 2;
    // Each entry of the value lists is a wrapper around its own string vector, so the value itself
    // goes in one level deeper, through getVector.
    criterion->m_valueLists.append(new QvUStringVector(new RWTValOrderedVector<QvUString>()));
    criterion->m_valueLists[0]->getVector()->append(u"v");
    query->insertQueryParam(criterion);
    auto* result = new TRepQueryResult();
    result->setObjectId(5);
    query->insertQueryResult(result);
    out.push_back(std::move(query));
    auto param = std::make_unique<TQryParam>();
    param->m_paramId = 2;
    // This one description is used three more times below: by the parameter's operator, by the
    // standalone operator and as the source of a copy. It must stay alive until the whole list has
    // been used.
    auto* input = new TQryInputDesc();
    input->m_valueKind = 1;
    input->m_nameValues.append(new TQryNameValPair(u"n", u"7"));
    param->m_inputDescs.append(input);
    auto* op = new TQryParamOp();
    op->m_operatorId = 1;
    op->m_flags = 4;
    op->m_inputDescs.append(input);  // the parameter's own input, referred to
    param->insertOperator(op);
    // Moving the pointer leaves the parameter itself where it was, so input remains valid for the
    // records that follow.
    out.push_back(std::move(param));
    // Each record also as a root of its own.
    auto plainGroup = std::make_unique<TRepDeploymentGroup>();
    plainGroup->setGroupText1(u"g");
    out.push_back(std::move(plainGroup));
    auto standaloneOp = std::make_unique<TQryParamOp>();
    standaloneOp->m_name = u"between";
    standaloneOp->m_inputDescs.append(input);  // read back as the operator's own
    out.push_back(std::move(standaloneOp));
    // A copy, because the original already belongs to the parameter.
    out.push_back(std::make_unique<TQryInputDesc>(*input));
    out.push_back(std::make_unique<TQryNameValPair>(u"k", u"v"));
    auto lone = std::make_unique<TRepQueryParam>();
    lone->m_sequence = 3;
    // A value list that exists but holds no values, unlike the filled one in the query above.
    lone->m_valueLists.append(new QvUStringVector(new RWTValOrderedVector<QvUString>()));
    out.push_back(std::move(lone));
    auto loneResult = std::make_unique<TRepQueryResult>();
    loneResult->setObjectId(6);
    out.push_back(std::move(loneResult));
    return out;
}

TEST(DeployObjectArchive, PopulatedObjectsRoundTripAndSurviveHostileBytes) {
    // The loop keeps the whole vector alive until it ends. The standalone operator needs this,
    // since it refers to an input held by another element.
    for (const auto& object : populatedObjects()) {
        SCOPED_TRACE(object->GetRuntimeClass()->getClassName());
        const Bytes whole = writeRoot(*object);
        // Without this, two empty archives would compare as equal and prove nothing.
        ASSERT_FALSE(whole.empty());
        auto back = readRoot(whole);
        ASSERT_NE(back, nullptr);
        // Equal bytes after a second writing show that reading lost none of what was written.
        EXPECT_EQ(writeRoot(*back), whole);
        expectHostileBytesReadOrFailWithoutHarm(whole, readRoot, writeRoot);
    }
}

TEST(DeployObjectArchive, BlocksWriteTheirTagsInTheirOrder) {
    // The second argument of blockTags is the number of leading base class blocks to pass over.
    // This record has none, so it is 0.
    TRepDepGroupHistory history;
    // Members in declaration order sit under tags 1, 3, 4, 2, 10, 5-9, 11, 12; written by tag.
    EXPECT_EQ(blockTags(history, 0), (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    history.m_key = 9;
    history.m_text10 = u"ten";
    auto back = readRoot(writeRoot(history));
    auto* read = msgs_test::as<TRepDepGroupHistory>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_key, 9u);
    EXPECT_EQ(utf8(read->m_text10), "ten");
    EXPECT_TRUE(*read == history);

    // Each member under its tag: numbers and texts set to their member's position.
    TRepDepGroupHistory numbered;
    // Together the two arrays cover the twelve members, and each is given its own position from 1
    // to 12. No value occurs twice, so a member written under another's tag is bound to show.
    uint32_t* numbers[] = {&numbered.m_value1, &numbered.m_key,    &numbered.m_value4,
                           &numbered.m_value8, &numbered.m_value9, &numbered.m_value11};
    const uint32_t numberPositions[] = {1, 2, 3, 9, 10, 11};
    for (size_t i = 0; i < 6; ++i) *numbers[i] = numberPositions[i];
    QvUString* texts[] = {&numbered.m_text2, &numbered.m_text10, &numbered.m_text5,
                          &numbered.m_text6, &numbered.m_text7,  &numbered.m_text12};
    const char16_t* textPositions[] = {u"4", u"5", u"6", u"7", u"8", u"12"};
    for (size_t i = 0; i < 6; ++i) *texts[i] = textPositions[i];
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    // Serialized directly instead of through writeRoot, so the bytes can be read by hand from the
    // start of the object.
    numbered.serialize(*w);
    QvBufferArchive r(w->getBuffer(), w->getSize());
    (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
    // Read by hand rather than through the class's field table: the test checks that table's output.
    std::vector<std::string> memberByTag;
    while (!r.isEndOfObject()) {
        const short tag = r.readTag();
        // Tags 2, 5 to 7, 10 and 12 carry texts and the other six carry numbers. The value has to
        // be read with the matching call before the next tag can be read.
        const bool isText = tag == 2 || (tag >= 5 && tag <= 7) || tag == 10 || tag == 12;
        memberByTag.push_back(std::to_string(tag) + ":" +
                              (isText ? utf8(r.readString()) : std::to_string(r.readUInt())));
    }
    // Each entry is the tag and then the member's position. For example, m_text2 is fourth in
    // position but has tag 2, giving "2:4", and m_value8 is ninth with tag 8, giving "8:9".
    EXPECT_EQ(memberByTag, (std::vector<std::string>{"1:1", "2:4", "3:2", "4:3", "5:6", "6:7", "7:8", "8:9",
                                                     "9:10", "10:5", "11:11", "12:12"}));

    EXPECT_EQ(blockTags(TRepDepGroupHistDetail(), 0), (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    TRepQuery query;
    // After the TRepositObject and TRepSecuredObject blocks.
    EXPECT_EQ(blockTags(query, 2), (std::vector<short>{1, 4, 5, 2, 3})) << "empty lists are written too";
    TRepQueryParam criterion;
    EXPECT_EQ(blockTags(criterion, 0), (std::vector<short>{1, 2, 3, 4})) << "no tag 5 without values";
    EXPECT_EQ(blockTags(TRepLabel(), 2), (std::vector<short>{1, 2, 3}));
    // Three blocks are passed over here, because the plain group's block also comes before the
    // deployed group's own.
    EXPECT_EQ(blockTags(TRepDeployedDepGroup(), 3), (std::vector<short>{1, 2, 3}));
}

TEST(DeployObjectArchive, ReadObjectsKeepWhatTheArchiveCarriesOnly) {
    TRepApplyStatus status;
    status.setStatusKind(2);
    status.setStatusText(u"t");
    // Set only so that its absence after reading means something.
    status.setStatusMessage(u"composed");
    auto statusBack = readRoot(writeRoot(status));
    auto* s = msgs_test::as<TRepApplyStatus>(statusBack);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getStatusKind(), 2u);
    EXPECT_EQ(utf8(s->getStatusText()), "t");
    EXPECT_TRUE(s->getStatusMessage().isEmpty()) << "the composed message does not travel";

    TRepQueryResult result;
    // The id is the one value expected to come back. The others are given values that differ from
    // the expected defaults, so a member that did travel would be noticed.
    result.setObjectId(4);
    result.setObjComments(u"c");
    result.setBizName(u"b");
    result.setValid(1);
    result.setInvalidated(1);
    result.setVersions(new TRepQueryResult::VersionList());
    // With an entry in the list, the null pointer after reading cannot be mistaken for an empty
    // list that was kept.
    result.getVersions()->insert(new TRepVersionProps());
    auto resultBack = readRoot(writeRoot(result));
    auto* r = msgs_test::as<TRepQueryResult>(resultBack);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getObjectId(), 4u);
    EXPECT_TRUE(r->getObjComments().isEmpty());
    EXPECT_TRUE(r->getBizName().isEmpty());
    // Both flags were set to 1 before writing, and the sum checks that both came back as 0.
    EXPECT_EQ(r->getValid() + r->getInvalidated(), 0);
    EXPECT_EQ(r->getVersions(), nullptr);

    TQryParamOp op;
    // When both input flags are set the larger count wins, giving 3 and not 1 or 4. The value
    // flags in the second check add no inputs, giving 0.
    op.m_flags = TQryParamOp::kSingleInput | TQryParamOp::kThreeInput;
    EXPECT_EQ(op.getInputCount(), 3u);
    op.m_flags = TQryParamOp::kSingleValue | TQryParamOp::kMultiValue;
    EXPECT_EQ(op.getInputCount(), 0u);
}

// Input descriptions an operator reads are its own and its copies': freed once, whoever goes last.
TEST(DeployObjectArchive, InputsReadByAnOperatorOutliveItWhileACopyHoldsThem) {
    // Lives on the stack, so an operator that deleted an input merely appended to it would break
    // at once.
    TQryInputDesc hostInput;
    hostInput.m_name = u"in";
    TQryParamOp op;
    op.m_operatorId = 3;
    op.m_flags = TQryParamOp::kSingleInput;
    op.m_inputDescs.append(&hostInput);
    auto back = readRoot(writeRoot(op));
    auto* read = msgs_test::as<TQryParamOp>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->m_inputDescs.entries(), 1u);
    // Reading must create a new description, not find its way back to the one that was written.
    EXPECT_NE(read->m_inputDescs[0], &hostInput);
    // The copy is made while the original still exists, and the original goes first. The name is
    // then read through the copy, which works only if the copy keeps the description alive.
    auto copy = std::make_unique<TQryParamOp>(*read);
    back.reset();
    EXPECT_EQ(utf8(copy->m_inputDescs[0]->m_name), "in");
    copy.reset();  // the sanitizer sees a leak or a double free here
    EXPECT_EQ(utf8(hostInput.m_name), "in") << "the host's input stays the host's";

    // A copied parameter's operators refer to the copy's own inputs.
    auto params = populatedObjects();
    TQryParam* param = nullptr;
    // Takes the first parameter in the list; once one is found the remaining elements are skipped.
    for (const auto& o : params)
        if (!param) param = dynamic_cast<TQryParam*>(o.get());
    ASSERT_NE(param, nullptr);
    // The copy has to be made before the list is cleared, because param points into it.
    TQryParam paramCopy(*param);
    // Destroys the original parameter along with its inputs, so a pointer still leading to them
    // from the copy would now dangle.
    params.clear();
    ASSERT_EQ(paramCopy.m_operators.entries(), 1u);
    // Compares addresses, not contents: an operator with an equal but separate input would fail.
    // The original's operator referred to input 0, so the copy's must refer to the copy's input 0.
    EXPECT_EQ(paramCopy.m_operators[0]->m_inputDescs[0], paramCopy.m_inputDescs[0]);
}

}  // namespace
