// The archive form of every instance kind: one block per class below the instance's own, the
// fields the kinds with members add, the references among them, unknown tags, and hostile bytes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

// Writes instances to the archive, reads them back and compares the result, mostly by writing it
// again and expecting the same bytes. A table of class ids drives the checks that hold for each
// kind. The others script the blocks by hand, to carry values or tags that a plain object would
// not write, or build a mapping whose instances refer to one another. A failed read shows as a
// null root, so tests check the pointer before they use it.
struct Kind {
    // Selects the runtime class that creates the instance, and is also the id the archive root is
    // written under.
    unsigned short classId;
    const char* name;
    // The tags of each block below TWidgetInstance's, base class first.
    std::vector<std::vector<short>> blocks;
};

const std::vector<Kind>& kinds() {
    // The outer braces count blocks and the inner ones list tags: {{}} is one empty block, {{},
    // {}} two empty blocks and {{0}} one block holding tag 0. The tags are those of a freshly
    // created instance, so optional fields that are still unset do not appear.
    static const std::vector<Kind> all = {
        {229, "TSourceInstance", {{}}},       {230, "TTargetInstance", {{0}}},
        {231, "TSPInstance", {{}}},           {232, "TSeqInstance", {{}}},
        {233, "TLookupInstance", {{}}},       {234, "TExpressionInstance", {{}}},
        {235, "TDataSrcQualInstance", {{1}}}, {236, "TJoinerInstance", {{1}}},
        {237, "TFilterInstance", {{}}},       {238, "TAggregateInstance", {{}}},
        {239, "TRankInstance", {{}, {}}},     {240, "TExternalProcInstance", {{}}},
        {241, "TDataDrivenInstance", {{}}},   {242, "TNormalInstance", {{}}},
        {243, "TXMLDSQInstance", {{}}},       {244, "TMappletInstance", {{}}},
        {245, "TERPDSQInstance", {{2}}},      {246, "TInputInstance", {{}}},
        {247, "TOutputInstance", {{}}},       {248, "TActiveExternalProcInstance", {{}, {}}},
        {249, "TRouterInstance", {{}}},       {250, "TMQDSQInstance", {{}}},
        {416, "TSorterInstance", {{}}},       {422, "TSDKDSQInstance", {{}}},
        {424, "TTransControlInstance", {{}}}, {426, "TMGExternalProcInstance", {{}}},
    };
    return all;
}

std::unique_ptr<TWidgetInstance> create(unsigned short classId) {
    // An id that is not registered gives null, which callers must check before using the instance.
    // The object belongs to the caller.
    TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(classId);
    if (rc == nullptr) return nullptr;
    return std::unique_ptr<TWidgetInstance>(dynamic_cast<TWidgetInstance*>(rc->CreateObject()));
}

// How many blocks an object's own form has in all (the root part's first block included).
// Walked by hand: the count of blocks in the bytes is what is checked, which no field table states.
size_t blockCount(const TObject& object) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    // Calling serialize directly writes the blocks one after another with no root around them,
    // which is what lets the loop below count them.
    object.serialize(*w);
    QvBufferArchive r(w->getBuffer(), w->getSize());
    size_t count = 0;
    const unsigned char* p = nullptr;
    size_t avail = 0;
    // Ends when no bytes are left or the archive has failed. Without the failure check, damaged
    // bytes could keep the loop from moving forward.
    while (!r.isFailed() && r.peekPlain(p, avail) && avail > 0) {
        (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
        // Fields are stepped over by tag without knowing their meaning, so the count does not
        // depend on what a kind stores.
        while (!r.isFailed() && !r.isEndOfObject()) {
            r.readTag();
            (void)r.skipField();  // the archive keeps the failure; the root read reports it
        }
        (void)r.readObjectEnd();  // the archive keeps the failure; the root read reports it
        ++count;
    }
    return count;
}

// The instance's TWidgetInstance part as written, then whatever kindBlocks writes, under the
// instance's class id.
Bytes withKindBlocks(const TWidgetInstance& instance, std::function<void(QvArchive&)> kindBlocks) {
    return writeScripted(instance.GetRuntimeClass()->getClassId(), [&](QvArchive& ar) {
        // The qualified call bypasses the virtual one and writes only the common part. A plain
        // serialize call would add the kind's own blocks as well, and the scripted ones would then
        // come on top of them.
        instance.TWidgetInstance::serialize(ar);
        kindBlocks(ar);
    });
}

TEST(InstanceKindsArchive, EveryKindWritesABlockPerClassAndRoundTrips) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<TWidgetInstance> instance = create(kind.classId);
        ASSERT_NE(instance, nullptr);
        EXPECT_STREQ(instance->GetRuntimeClass()->m_lpszClassName, kind.name);
        // A name and an id give the common part something to carry; the id is read back below as
        // the object id.
        instance->setInstanceName(u"I");
        instance->setInstanceId(7);
        // TRepositObject's block and TWidgetInstance's come first.
        EXPECT_EQ(blockCount(*instance), 2 + kind.blocks.size());
        // Blocks 0 and 1 are the common ones, so the kind's blocks start at index 2. A rank
        // instance has four in all, and its two are at 2 and 3.
        for (size_t i = 0; i < kind.blocks.size(); ++i)
            EXPECT_EQ(blockTags(*instance, static_cast<int>(2 + i)), kind.blocks[i]) << i;

        const Bytes whole = writeRoot(*instance);
        // Opened before the read, so that the count of 0 at the end covers both reading and
        // writing again.
        RefAssertScope asserts;
        std::unique_ptr<TObject> back = readRoot(whole);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), instance->GetRuntimeClass());
        auto* read = dynamic_cast<TWidgetInstance*>(back.get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getObjectId(), 7u);
        // Equal bytes also cover fields that have no getter to compare.
        EXPECT_EQ(writeRoot(*back), whole);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST(InstanceKindsArchive, EveryKindSurvivesHostileBytes) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<TWidgetInstance> instance = create(kind.classId);
        ASSERT_NE(instance, nullptr);
        // Only the target's block gets a value other than the default, so that its field is not
        // zero in the bytes handed on.
        if (auto* target = dynamic_cast<TTargetInstance*>(instance.get())) target->setTargetLoadOrder(3);
        // Takes a valid stream to start from, with the functions that read it and write the result
        // again.
        expectHostileBytesReadOrFailWithoutHarm(writeRoot(*instance), readRoot, writeRoot);
    }
}

TEST(InstanceKindsArchive, TheTargetLoadOrderIsAlwaysWrittenAndReadBack) {
    TTargetInstance target;
    // The table above already expects tag 0 from a target whose order was never set; here a set
    // value has to survive the trip.
    target.setTargetLoadOrder(4);
    std::unique_ptr<TObject> back = readRoot(writeRoot(target));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dynamic_cast<TTargetInstance&>(*back).getTargetLoadOrder(), 4u);
}

TEST(InstanceKindsArchive, UnknownTagsInsideAKindsBlockAreSkipped) {
    TRankInstance rank;
    const Bytes plain = writeRoot(rank);
    const Bytes newer = withKindBlocks(rank, [](QvArchive& ar) {
        // Two rounds because a rank instance reads two blocks of its own; each gets a string and a
        // number under tags it does not know.
        for (int block = 0; block < 2; ++block) {
            ar.writeObjectBegin();
            ar.writeString(5, u"newer");
            ar.writeUInt(9, 1);
            ar.writeObjectEnd();
        }
    });
    std::unique_ptr<TObject> back = readRoot(newer);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(dynamic_cast<TRankInstance*>(back.get()), nullptr);
    // The result equals a rank without the extra fields, so unknown fields are dropped on reading
    // and not carried into the next write.
    EXPECT_EQ(writeRoot(*back), plain);

    TTargetInstance target;
    const Bytes mixed = withKindBlocks(target, [](QvArchive& ar) {
        ar.writeObjectBegin();
        // The unknown field comes before the known one, so the reader has to skip exactly its
        // length to find tag 0 and the value 11.
        ar.writeString(8, u"newer");
        ar.writeUInt(0, 11);
        ar.writeObjectEnd();
    });
    back = readRoot(mixed);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dynamic_cast<TTargetInstance&>(*back).getTargetLoadOrder(), 11u);
}

TEST(InstanceKindsArchive, TheArchivedWordsOfTheQualifiersAndTheJoinerTravel) {
    // The words have no setter: bytes that carry another value must read back to the same bytes.
    TDataSrcQualInstance dsq;
    TERPDSQInstance erp;
    TJoinerInstance joiner;
    // The qualifiers' words are signed, the joiner's unsigned.
    const std::tuple<TWidgetInstance*, short, bool> cases[] = {
        {&dsq, 1, true}, {&erp, 2, true}, {&joiner, 1, false}};
    for (const auto& [instance, tag, isSigned] : cases) {
        SCOPED_TRACE(instance->GetRuntimeClass()->m_lpszClassName);
        // Structured bindings cannot be captured by name before C++20, so the lambda copies them
        // into captures of its own.
        const Bytes bytes = withKindBlocks(*instance, [tag = tag, isSigned = isSigned](QvArchive& ar) {
            ar.writeObjectBegin();
            if (isSigned)
                ar.writeInt(tag, -41);
            else
                ar.writeUInt(tag, 41);
            ar.writeObjectEnd();
        });
        std::unique_ptr<TObject> back = readRoot(bytes);
        ASSERT_NE(back, nullptr);
        // The word can only be in the second output if the reader stored it.
        EXPECT_EQ(writeRoot(*back), bytes);
        // Guards the check above: if a default instance wrote the same bytes, a reader that
        // ignored the word would pass too.
        EXPECT_NE(writeRoot(*back), writeRoot(*instance));
    }
}

TEST(InstanceKindsArchive, AnEmptyERPQualifierWritesOnlyItsWordAndReadsBackEmpty) {
    TERPDSQInstance erp;
    // Tag 0 holds the program flow and tag 1 the source list. Both are left out while empty, so
    // only the word under tag 2 remains.
    EXPECT_EQ(blockTags(erp, 2), std::vector<short>{2});
    std::unique_ptr<TObject> back = readRoot(writeRoot(erp));
    // The cast gives null for a failed read as well as for an object of another class, so one
    // assertion covers both.
    auto* read = dynamic_cast<TERPDSQInstance*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getProgramFlowInfo(), nullptr);
    EXPECT_TRUE(read->getSourceInstances().isEmpty());
}

TEST(InstanceKindsArchive, AJoinerWithoutItsListReadsBackWithoutOne) {
    TJoinerInstance without;
    // The list is tag 0 and the word tag 1; a null list leaves out its tag altogether.
    EXPECT_EQ(blockTags(without, 2), std::vector<short>{1});
    std::unique_ptr<TObject> back = readRoot(writeRoot(without));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dynamic_cast<TJoinerInstance&>(*back).getArchivedList(), nullptr);

    // An empty list is still a list.
    TJoinerInstance with;
    // The presence of tag 0, not the number of entries, tells a reader that there is a list. The
    // joiner owns and frees the vector.
    with.setArchivedList(new RWTValOrderedVector<TObject*>(0));
    EXPECT_EQ(blockTags(with, 2), (std::vector<short>{0, 1}));
    back = readRoot(writeRoot(with));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(dynamic_cast<TJoinerInstance&>(*back).getArchivedList(), nullptr);
    EXPECT_TRUE(dynamic_cast<TJoinerInstance&>(*back).getArchivedList()->isEmpty());
}

// A mapping that owns its instances, so that the references among them have an owner.
struct Mapping {
    template <class K>
    K* add(uint32_t id) {
        // The instance gets its id and its mapping before it is added, and from then on the
        // mapping owns it.
        auto* instance = new K;
        instance->setInstanceId(id);
        instance->setMapping(&mapping);
        mapping.add(instance);
        return instance;
    }
    template <class K>
    static K* find(TObject& root, uint32_t id) {
        // A root of another class throws from the reference cast, while an instance of another
        // kind under this id gives null, which the caller asserts on.
        return dynamic_cast<K*>(dynamic_cast<TLoaderMapping&>(root).getWidgetInstance(id));
    }
    TLoaderMapping mapping{u"M", 1};
};

TEST(InstanceKindsArchive, ReferencesAmongTheMappingsInstancesComeBackAsTheSameObjects) {
    Mapping m;
    // Met through the references first; the mapping's list claims them afterwards.
    auto* erp = m.add<TERPDSQInstance>(1);
    auto* joiner = m.add<TJoinerInstance>(2);
    auto* source = m.add<TSourceInstance>(3);
    auto* other = m.add<TExpressionInstance>(4);
    // The source is referred to twice, here and in the joiner's list below, and both references
    // must lead to one object after reading.
    erp->addSourceInstance(source);
    // The flow points back at the qualifier that holds it, so the objects form a circle the
    // archive has to close.
    erp->setProgramFlowInfo(new TERPDSQProgramFlowInfo(erp));
    auto* list = new RWTValOrderedVector<TObject*>(2);
    // Id 4 goes in before id 3, so the index checks below would notice a list rebuilt in the
    // mapping's order.
    list->append(other);
    list->append(source);
    joiner->setArchivedList(list);
    EXPECT_EQ(blockTags(*erp, 2), (std::vector<short>{0, 1, 2}));

    const Bytes whole = writeRoot(m.mapping);
    RefAssertScope asserts;
    std::unique_ptr<TObject> back = readRoot(whole);
    ASSERT_NE(back, nullptr);
    auto* erpBack = Mapping::find<TERPDSQInstance>(*back, 1);
    auto* joinerBack = Mapping::find<TJoinerInstance>(*back, 2);
    auto* sourceBack = Mapping::find<TSourceInstance>(*back, 3);
    auto* otherBack = Mapping::find<TExpressionInstance>(*back, 4);
    ASSERT_TRUE(erpBack && joinerBack && sourceBack && otherBack);
    ASSERT_EQ(erpBack->getSourceInstances().entries(), 1u);
    EXPECT_EQ(erpBack->getSourceInstances()[0], sourceBack);
    ASSERT_NE(erpBack->getProgramFlowInfo(), nullptr);
    // The back pointer must lead to the qualifier that was read, not to a second copy of it.
    EXPECT_EQ(erpBack->getProgramFlowInfo()->getERPDSQInstance(), erpBack);
    ASSERT_NE(joinerBack->getArchivedList(), nullptr);
    ASSERT_EQ(joinerBack->getArchivedList()->entries(), 2u);
    EXPECT_EQ((*joinerBack->getArchivedList())[0], otherBack);
    EXPECT_EQ((*joinerBack->getArchivedList())[1], sourceBack);
    EXPECT_EQ(writeRoot(*back), whole);
    EXPECT_EQ(asserts.count(), 0u);
    expectHostileBytesReadOrFailWithoutHarm(whole, readRoot, writeRoot);
}

TEST(InstanceKindsArchive, AReferencedObjectThatNobodyOwnsFailsTheRead) {
    TSourceInstance source;
    TERPDSQInstance erp;
    // The source stands outside a mapping, so when the qualifier or the joiner is written as the
    // root, the stream has a reference to it but nothing that owns it.
    erp.addSourceInstance(&source);
    TJoinerInstance joiner;
    auto* list = new RWTValOrderedVector<TObject*>(1);
    list->append(&source);
    joiner.setArchivedList(list);
    for (TWidgetInstance* instance :
         {static_cast<TWidgetInstance*>(&erp), static_cast<TWidgetInstance*>(&joiner)}) {
        RefAssertScope asserts;
        // The read gives up the whole root; it does not return an instance with the reference left
        // out.
        EXPECT_EQ(readRoot(writeRoot(*instance)), nullptr) << instance->GetRuntimeClass()->m_lpszClassName;
    }
    // The joiner's list holds only references: the source is not freed with it.
    joiner.setArchivedList(nullptr);
}

TEST(InstanceKindsArchive, ASecondProgramFlowFailsTheRead) {
    TERPDSQInstance erp;
    const Bytes bytes = withKindBlocks(erp, [](QvArchive& ar) {
        // Made with no qualifier, so that the repeated field is the only unusual thing in the
        // bytes. Both live until the block has been written.
        TERPDSQProgramFlowInfo first(nullptr), second(nullptr);
        ar.writeObjectBegin();
        ar.writeObject(0, &first);
        // Repeats tag 0 within one block. A qualifier holds a single flow, so the reader refuses
        // the stream and keeps neither the first nor the second.
        ar.writeObject(0, &second);
        ar.writeObjectEnd();
    });
    RefAssertScope asserts;
    EXPECT_EQ(readRoot(bytes), nullptr);
}

}  // namespace
