// The checked setter on a session instance and on what it and its session hold: a value stored
// is an override at the holder's level, and the object a save writes is marked, not another.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reposit/session_instances/sesinstkit.h"

namespace {

using sesinstkit::Fixture;

struct SetRow {
    const char* kind;
    IRepositAttrObject* (*holder)(Fixture& f);
    uint32_t attrId;
    int valueKind;
    const char16_t* value;
    int32_t scope;       // the override scope the node takes
    bool instanceLevel;  // the instance and its workflow are marked, the session is not
};

TComponentInstance* configOf(const std::vector<TComponentInstance*>& components) {
    for (TComponentInstance* component : components)
        if (component != nullptr && component->isSessionConfig()) return component;
    return nullptr;
}

const SetRow kRows[] = {
    {"the instance's own value", [](Fixture& f) -> IRepositAttrObject* { return f.instance.get(); }, 2, 2,
     u"run.log", 2, true},
    {"the instance's configuration component",
     [](Fixture& f) -> IRepositAttrObject* { return f.instance->getSessionConfigComponent(); }, 5, 1,
     u"200000", 4, true},
    {"the instance's reader extension",
     [](Fixture& f) -> IRepositAttrObject* { return f.extensionOf(*f.instance, 30); }, 1, 2, u"in.txt", 4,
     true},
    {"the session's reader extension",
     [](Fixture& f) -> IRepositAttrObject* { return f.sessionExtensionOf(30); }, 1, 2, u"in.txt", 4, false},
    {"the session's configuration component",
     [](Fixture& f) -> IRepositAttrObject* { return configOf(f.session->getComponents()); }, 5, 1, u"200000",
     2, false},
};

}  // namespace

TEST(SessionInstanceSetter, AValueSetIsAnOverrideOfItsHolderAndMarksWhatTheSaveWrites) {
    for (const SetRow& row : kRows) {
        SCOPED_TRACE(row.kind);
        Fixture f;
        IRepositAttrObject* holder = row.holder(f);
        ASSERT_NE(holder, nullptr);
        TRepObjectAttr* root = holder->getAttributeRoot(0);
        TRepObjectAttr* node = root != nullptr ? root->find(row.attrId, 0) : nullptr;
        ASSERT_NE(node, nullptr);
        for (TRepositObject* object :
             {static_cast<TRepositObject*>(f.instance.get()), static_cast<TRepositObject*>(&f.workflow),
              static_cast<TRepositObject*>(f.session)})
            object->setModified(0);
        QvUString error;
        ASSERT_EQ(
            holder->iSetAttrValue(row.attrId, QvUString(), 0, 0, row.valueKind, QvUString(row.value), error),
            0)
            << error.toUtf8();
        EXPECT_EQ(node->getAttrValue(), QvUString(row.value));
        EXPECT_NE(node->isModified(), 0);
        EXPECT_EQ(node->getOverrideScope(), row.scope);
        EXPECT_EQ(f.instance->isModified() != 0, row.instanceLevel);
        EXPECT_EQ(f.workflow.isModified() != 0, row.instanceLevel);
        EXPECT_EQ(f.session->isModified() != 0, !row.instanceLevel);
        // What keeps a component's own choice when its holder is read back.
        if (auto* component = dynamic_cast<TComponentInstance*>(holder)) {
            EXPECT_NE(component->getOverrideScope() & (row.instanceLevel ? 4u : 2u), 0u);
        }
    }
}

// Refused, nothing is stored or marked, and the reason names what was asked for.
TEST(SessionInstanceSetter, ARefusedValueChangesNothingAndSaysWhy) {
    Fixture f;
    f.instance->setModified(0);
    f.workflow.setModified(0);
    TRepObjectAttr* node = f.instance->getAttributeRoot(0)->find(2, 0);
    ASSERT_NE(node, nullptr);
    const QvUString before = node->getAttrValue();
    QvUString error;
    // Attribute 2 holds text; asked as a number, and an id no attribute has.
    EXPECT_EQ(f.instance->iSetAttrValue(2, QvUString(), 0, 0, 1, QvUString(u"7"), error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(f.instance->iSetAttrValue(999, QvUString(), 0, 0, 2, QvUString(u"x"), error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(node->getAttrValue(), before);
    EXPECT_EQ(node->isModified(), 0);
    EXPECT_EQ(f.instance->isModified(), 0);
    EXPECT_EQ(f.workflow.isModified(), 0);
}
