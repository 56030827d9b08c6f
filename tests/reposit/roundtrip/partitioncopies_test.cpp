// Each partition of a session's transformation instance or extension keeps a copy of its owner's
// attribute tree. A value the owner sets of its own is the one every copy holds, as a partition
// made or read afterwards is given it; a value kept per partition stays that partition's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/session_instances/tsesextn.h"
#include "tests/host/refassert.h"

namespace partitioncopies_test {
namespace {

// One owner-level setting and one kept per partition, as a plug-in defines them.
TRepObjectAttr* settings() {
    auto* owner = new TRepObjectAttr;  // the caller's, with its sibling
    owner->setAttrId(1);
    owner->setAttrName(u"Owner Level");
    owner->setAttrType(4);
    owner->setAttrDataType(1);
    owner->setValue(u"1");
    auto* partitioned = new TRepObjectAttr;
    partitioned->setAttrId(2);
    partitioned->setAttrName(u"Per Partition");
    partitioned->setAttrType(4);
    partitioned->setAttrDataType(1);
    partitioned->setAttrScope(0x10);
    partitioned->setValue(u"1");
    owner->setNext(partitioned);
    return owner;
}

// The value of that attribute in each partition's copy, in partition order.
std::vector<std::string> copies(TRepSessionExtension& extension, const char16_t* name) {
    std::vector<std::string> out;
    for (TExtnPartition* partition : *extension.getPartitions()) {
        TRepObjectAttr* root = partition->getAttributeRoot(partition->getPartitionId());
        TRepObjectAttr* node = root != nullptr ? root->find(QvUString(name)) : nullptr;
        out.push_back(node != nullptr ? node->getAttrValue().toUtf8() : "none");
    }
    return out;
}

}  // namespace

TEST(PartitionCopies, AValueAnExtensionSetsOfItsOwnIsTheOneItsPartitionsHold) {
    RefAssertScope assertions;
    auto extension = std::make_unique<TRepSessionExtension>();
    extension->setExtnType(78, 1);
    extension->setExtnId(1);
    extension->setSessWidgInstId(2);
    extension->setWidgetType(3);
    extension->setAttributeRoot(settings());
    for (uint32_t id : {1u, 2u}) {
        TExtnPartition* partition = extension->createExtnPartition();
        partition->setPartitionId(id);
        partition->setAttributes();
        extension->addPartition(partition);
    }
    ASSERT_EQ(copies(*extension, u"Owner Level"), (std::vector<std::string>{"1", "1"}));
    QvUString error;
    ASSERT_EQ(extension->iSetAttrValue(0, u"Owner Level", 1, 0, 1, u"7", error), 0) << error.toUtf8();
    EXPECT_EQ(copies(*extension, u"Owner Level"), (std::vector<std::string>{"7", "7"}));
    // A value of one partition's stays its own.
    ASSERT_EQ(extension->iSetAttrValue(0, u"Per Partition", 1, 2, 1, u"9", error), 0) << error.toUtf8();
    EXPECT_EQ(copies(*extension, u"Per Partition"), (std::vector<std::string>{"1", "9"}));
    EXPECT_EQ(assertions.sites(), "");
}

}  // namespace partitioncopies_test
