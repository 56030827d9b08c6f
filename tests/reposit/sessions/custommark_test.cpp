// A value set with the checked setter of a custom transformation, or of its instance, marks what
// the save writes: the transformation, or the instance's mapping.

#include <gtest/gtest.h>

#include "reposit/instances/allinst1.h"
#include "reposit/object/tobjattr.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/sessions/sesspartkit.h"

namespace custommark_test {

// Sets another stored value of the transformation scope through set; 0 when one was taken.
template <class Set>
int changeScope(TRepObjectAttr* root, Set set) {
    TRepObjectAttr* node =
        root != nullptr ? root->find(TMGExternalProcWidget::kTransformationScope) : nullptr;
    if (node == nullptr) return -1;
    for (const char16_t* value : {u"0", u"1", u"2", u"3"})
        if (node->getAttrValue() != QvUString(value) && set(QvUString(value)) == 0) return 0;
    return -1;
}

TEST(CustomSetterMark, ACustomTransformationsSetterMarksItAndItsInstancesSetterMarksTheMapping) {
    RefAssertScope asserts;
    sesspart::SessionKit kit;
    auto* instance = kit.make<TMGExternalProcInstance, TMGExternalProcWidget>("CUSTOM");
    auto* widget = dynamic_cast<TMGExternalProcWidget*>(instance->getWidget());
    ASSERT_NE(widget, nullptr);
    ASSERT_EQ(instance->getMapping(), &kit.mapping);

    widget->setModified(0);
    ASSERT_EQ(changeScope(widget->getAttributes(),
                          [&](const QvUString& v) {
                              return widget->iSetAttribute(TMGExternalProcWidget::kTransformationScope,
                                                           QvUString(), 0, TRepObjectAttr::VK_NUMBER, v);
                          }),
              0)
        << widget->getError().toUtf8();
    EXPECT_NE(widget->isModified(), 0);

    kit.mapping.setModified(0);
    ASSERT_EQ(changeScope(instance->getAttributes(),
                          [&](const QvUString& v) {
                              return instance->iSetAttribute(TMGExternalProcWidget::kTransformationScope,
                                                             QvUString(), 0, TRepObjectAttr::VK_NUMBER, v);
                          }),
              0);
    EXPECT_NE(kit.mapping.isModified(), 0);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

}  // namespace custommark_test
