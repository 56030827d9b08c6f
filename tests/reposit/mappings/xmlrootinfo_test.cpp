// The XML metadata information of a target names the root element the target instance's
// "Root Element" attribute holds, and hands over the XML table of its definition.

#include <gtest/gtest.h>

#include "reposit/instances/allinst1.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/object/tobjattr.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/source_target/xsrctarg.h"
#include "tests/host/refassert.h"

namespace {

TEST(XMLTargetMetadataInfo, TheRootElementIsTheTargetInstancesAttribute) {
    TRepTarget target;
    target.m_dbType = 12;
    auto* root = new TRepObjectAttr;
    root->setAttrId(2);
    auto* element = new TRepObjectAttr;
    element->setAttrId(13);
    element->setValue(QvUString(u"Orders"));
    root->setNext(element);
    target.setAttributeTree(root);
    TTargetInstance instance;
    instance.setWidget(&target);
    instance.setAttributes();
    TXMLTargetRepTable table(nullptr);
    QVXMLTargetMetadataInfo info(&table, &instance);
    RefAssertScope asserts;
    EXPECT_EQ(info.getInstance(), &instance);
    EXPECT_EQ(info.getXMLTable(), &table);
    EXPECT_EQ(info.getContext(), static_cast<void*>(&table));
    EXPECT_EQ(info.getRootElementName(), QvUString(u"Orders"));
    EXPECT_EQ(asserts.count(), 0u);

    // Changed on the instance, the instance's value answers.
    instance.getAttributes()->find(static_cast<uint32_t>(13))->setValue(QvUString(u"Lines"));
    EXPECT_EQ(info.getRootElementName(), QvUString(u"Lines"));
}

}  // namespace
