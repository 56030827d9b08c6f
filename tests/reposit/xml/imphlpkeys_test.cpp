// The look-ups among imported objects and the tables that foreign keys bring along: the first
// owner of a field, the depth-first field walk, and the key closure over cycles and long chains.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/imphlp.h"
#include "tests/host/refassert.h"

namespace {

// One column: its id, the field its key refers to (0: not a key), and whether it is deleted.
struct KeysColumn {
    uint32_t id;
    uint32_t refersTo = 0;
    bool deleted = false;
};

// The imported objects of one test, owned here; the list only points at them.
class KeysObjects {
  public:
    ~KeysObjects() { list.clear(); }

    TRepTarget* target(uint32_t id, const std::vector<KeysColumn>& columns) {
        auto target = std::make_unique<TRepTarget>();
        target->m_objectId = id;
        for (const KeysColumn& c : columns) {
            auto* field = new TTargetField;
            field->m_fieldId = c.id;
            field->m_refFieldId = c.refersTo;
            if (c.refersTo != 0) field->m_keyFlags = TTargetField::KEY_FOREIGN;
            field->setDeleted(c.deleted ? 1 : 0);
            target->appendField(field);
        }
        return keep(std::move(target));
    }

    // Top-level fields in order; the fields of children hang below the top-level field of their
    // parent id.
    TRepSource* source(uint32_t id, const std::vector<KeysColumn>& columns,
                       const std::vector<std::pair<uint32_t, KeysColumn>>& children = {}) {
        auto source = std::make_unique<TRepSource>();
        source->m_objectId = id;
        TSourceField* last = nullptr;
        std::vector<TSourceField*> top;
        for (const KeysColumn& c : columns) {
            TSourceField* field = sourceField(c, source.get());
            if (last == nullptr)
                source->setFirstField(field);
            else
                last->m_sibling = field;
            last = field;
            top.push_back(field);
        }
        for (const auto& [parentId, c] : children)
            for (TSourceField* parent : top)
                if (parent->m_fieldId == parentId) {
                    TSourceField* child = sourceField(c, source.get());
                    child->m_parentField = parent;
                    child->m_sibling = parent->m_firstChild;  // children listed in reverse
                    parent->m_firstChild = child;
                }
        return keep(std::move(source));
    }

    static std::string ids(const RWTPtrOrderedVector<TRepositObject>& objects) {
        std::string out;
        for (TRepositObject* o : objects) out += (out.empty() ? "" : " ") + std::to_string(o->getObjectId());
        return out;
    }

    RWTPtrOrderedVector<TRepositObject> list;

  private:
    static TSourceField* sourceField(const KeysColumn& c, TRepSource* source) {
        auto* field = new TSourceField;
        field->m_fieldId = c.id;
        field->m_refFieldId = c.refersTo;
        if (c.refersTo != 0) field->m_keyType = TSourceField::KEY_FOREIGN;
        field->setDeleted(c.deleted ? 1 : 0);
        field->setParentTable(source);
        return field;
    }
    template <class T>
    T* keep(std::unique_ptr<T> object) {
        T* raw = object.get();
        m_owned.push_back(std::move(object));
        list.append(raw);
        return raw;
    }
    std::vector<std::unique_ptr<TRepositObject>> m_owned;
};

TEST(ImpHelperKeys, LookUpsAnswerTheFirstMatchAmongTheObjects) {
    KeysObjects objects;
    objects.source(10, {{1}, {2}}, {{2, {3}}});
    objects.target(20, {{5}, {6}});
    objects.source(11, {{2}, {7}});  // field 2 again: the first source keeps it
    objects.target(21, {{6}, {8}});
    struct Case {
        const char* what;
        unsigned fieldId;
        unsigned source;
        unsigned target;
    } cases[] = {
        {"a second top-level field", 2, 10, 0},
        {"a later source's own field", 7, 11, 0},
        {"a child field is not among the top-level ones", 3, 0, 0},
        {"a target field, first target first", 6, 0, 20},
        {"a later target's own field", 8, 0, 21},
        {"an id no table has", 99, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TXMLImpHelper::findSourceId(c.fieldId, objects.list), c.source);
        EXPECT_EQ(TXMLImpHelper::findTargetId(c.fieldId, objects.list), c.target);
    }

    // The same id under two types, and twice under one.
    TRepTarget* sameIdTarget = objects.target(10, {});
    TRepTarget* secondTarget20 = objects.target(20, {});
    EXPECT_EQ(TXMLImpHelper::getObject(1, 10, objects.list), objects.list[0]);
    EXPECT_EQ(TXMLImpHelper::getObject(2, 10, objects.list), sameIdTarget);
    EXPECT_EQ(TXMLImpHelper::getObject(2, 20, objects.list), objects.list[1]);
    EXPECT_NE(TXMLImpHelper::getObject(2, 20, objects.list), secondTarget20);
    EXPECT_EQ(TXMLImpHelper::getObject(1, 20, objects.list), nullptr);
}

TEST(ImpHelperKeys, ANullEntryIsReportedAndPassedOver) {
    KeysObjects objects;
    objects.list.append(nullptr);
    TRepTarget* target = objects.target(20, {{5}});
    RefAssertScope asserts;
    EXPECT_EQ(TXMLImpHelper::getObject(2, 20, objects.list), target);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(TXMLImpHelper::findTargetId(5, objects.list), 20u);
}

TEST(ImpHelperKeys, SourceFieldsComeDepthFirstAndASiblingChainStopsAtAListedField) {
    KeysObjects objects;
    // 1 (children 12, 11), 2, 3 (child 31).
    TRepSource* source = objects.source(10, {{1}, {2}, {3}}, {{1, {11}}, {1, {12}}, {3, {31}}});
    auto idsOf = [](const RWTValOrderedVector<TTableField*>& fields) {
        std::string out;
        for (TTableField* f : fields) out += (out.empty() ? "" : " ") + std::to_string(f->m_fieldId);
        return out;
    };
    TTableField* first = source->getFirstField();
    TTableField* second = first->getSibling(nullptr);

    RWTValOrderedVector<TTableField*> all;
    TXMLImpHelper::getAllSourceFields(source, all, first);
    EXPECT_EQ(idsOf(all), "1 12 11 2 3 31");

    RWTValOrderedVector<TTableField*> fromSecond;
    fromSecond.append(second->getSibling(nullptr));  // 3 is there already: the walk stops before it
    TXMLImpHelper::getAllSourceFields(source, fromSecond, second);
    EXPECT_EQ(idsOf(fromSecond), "3 2");

    RWTValOrderedVector<TTableField*> none;
    TXMLImpHelper::getAllSourceFields(source, none, nullptr);
    EXPECT_EQ(none.entries(), 0u);

    // A chain that runs back into itself ends.
    auto* third = dynamic_cast<TSourceField*>(second->getSibling(nullptr));
    TSourceField* saved = third->m_sibling;
    third->m_sibling = dynamic_cast<TSourceField*>(first);
    RWTValOrderedVector<TTableField*> looped;
    TXMLImpHelper::getAllSourceFields(source, looped, first);
    third->m_sibling = saved;
    EXPECT_EQ(idsOf(looped), "1 12 11 2 3 31");
}

TEST(ImpHelperKeys, TargetsReferringToEachOtherListBothAndEnd) {
    KeysObjects objects;
    objects.target(1, {{11}, {12, 21}});
    objects.target(2, {{21}, {22, 11}});
    struct Case {
        size_t start;
        const char* expected;
    } cases[] = {{0, "2 1"}, {1, "1 2"}};
    for (const Case& c : cases) {
        RWTPtrOrderedVector<TRepositObject> out;
        EXPECT_EQ(TXMLImpHelper::getDependentTargets(objects.list[c.start], objects.list, out), 0);
        EXPECT_EQ(KeysObjects::ids(out), c.expected);
    }
}

TEST(ImpHelperKeys, TheClosureFollowsLiveKeysDepthFirstInKeyOrder) {
    KeysObjects objects;
    // 1 refers to 2, then 3 (twice), then through a deleted column to 6; 2 refers to 4; 3 to 5
    // and to 2 again; a key to a field no imported table has is passed over.
    objects.target(1, {{10, 20}, {11, 30}, {12, 31}, {13, 60, true}, {14, 999}});
    objects.target(2, {{20}, {21, 40}});
    objects.target(3, {{30}, {31}, {32, 50}, {33, 20}});
    objects.target(4, {{40}});
    objects.target(5, {{50}});
    objects.target(6, {{60}});
    RWTPtrOrderedVector<TRepositObject> out;
    out.append(objects.list[4]);  // already listed: not listed again, not followed
    EXPECT_EQ(TXMLImpHelper::getDependentTargets(objects.list[0], objects.list, out), 0);
    EXPECT_EQ(KeysObjects::ids(out), "5 2 4 3");

    // Sources walk their whole field tree; a deleted child key is not followed.
    KeysObjects sources;
    sources.source(1, {{10}}, {{10, {11, 20}}, {10, {12, 30, true}}});
    sources.source(2, {{20}});
    sources.source(3, {{30}});
    RWTPtrOrderedVector<TRepositObject> fromSource;
    EXPECT_EQ(TXMLImpHelper::getDependentSources(sources.list[0], sources.list, fromSource), 0);
    EXPECT_EQ(KeysObjects::ids(fromSource), "2");

    // Objects of the other kind give nothing.
    RWTPtrOrderedVector<TRepositObject> wrongKind;
    EXPECT_EQ(TXMLImpHelper::getDependentSources(objects.list[0], objects.list, wrongKind), 0);
    EXPECT_EQ(TXMLImpHelper::getDependentTargets(sources.list[0], sources.list, wrongKind), 0);
    EXPECT_EQ(wrongKind.entries(), 0u);
}

TEST(ImpHelperKeys, ATableReferringToManyListsEachOnceInKeyOrder) {
    KeysObjects objects;
    std::vector<KeysColumn> keys;
    std::string expected;
    for (uint32_t t = 1; t <= 20; ++t) {
        objects.target(t, {{t * 10}});
        keys.push_back({1000 + t, t * 10});
        expected += (expected.empty() ? "" : " ") + std::to_string(t);
    }
    // Repeats of early and late tables after the first twenty keys.
    for (uint32_t t : {3u, 17u, 20u, 1u}) keys.push_back({2000 + t, t * 10});
    TRepTarget* many = objects.target(100, keys);
    RWTPtrOrderedVector<TRepositObject> out;
    EXPECT_EQ(TXMLImpHelper::getDependentTargets(many, objects.list, out), 0);
    EXPECT_EQ(KeysObjects::ids(out), expected);
}

TEST(ImpHelperKeys, ALongChainOfSourcesIsWalkedWhole) {
    constexpr uint32_t kCount = 10000;
    KeysObjects objects;
    for (uint32_t i = 1; i <= kCount; ++i) {
        std::vector<KeysColumn> columns{{i * 2}};
        if (i < kCount) columns.push_back({i * 2 + 1, (i + 1) * 2});
        objects.source(i, columns);
    }
    RWTPtrOrderedVector<TRepositObject> out;
    EXPECT_EQ(TXMLImpHelper::getDependentSources(objects.list[0], objects.list, out), 0);
    ASSERT_EQ(out.entries(), size_t{kCount - 1});
    for (uint32_t i = 0; i + 1 < kCount; ++i)
        if (out[i]->getObjectId() != i + 2) FAIL() << "position " << i << " holds " << out[i]->getObjectId();
}

}  // namespace
