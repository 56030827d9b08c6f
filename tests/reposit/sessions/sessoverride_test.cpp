// Session-level overrides set through the checked setters, saved through the reference host and
// read back by a new folder cache.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesscfg.h"
#include "tests/reposit/sessions/sessavedkit.h"

namespace sessoverride_test {

using sessavedkit::kQualifierType;
using sessavedkit::kQuery;
using sessavedkit::SavedSampleTest;

// The qualifier's query set by name as text, first through the node's own setter with the
// session marked by the host, then through the instance's checked setter: each value is saved as
// an override, read back by a new cache over the mapping's empty value, and exported.
TEST_F(SavedSampleTest, AQueryOverrideSetWithTheCheckedSetterIsSavedAndExported) {
    TSessionTask* edited = session(*cache);
    ASSERT_NE(edited, nullptr) << host.getError().toUtf8();
    TSessWidgetInstance* qualifier = qualifierOf(edited);
    TRepObjectAttr* node = queryNode(qualifier);
    ASSERT_NE(node, nullptr);
    QvUString error;
    std::string said;

    // The node cannot mark its session: the host does, as it must for any save.
    const QvUString first(u"SELECT ORDER_ID, AMOUNT FROM ORDERS");
    ASSERT_EQ(cache->writeLock(edited), 1);
    ASSERT_EQ(node->iSetAttribute(2, 1, first, error), 0) << error.toUtf8();
    EXPECT_NE(node->isModified(), 0);
    edited->setModified(1);
    ASSERT_EQ(save(said), 0) << said;
    EXPECT_EQ(storedQuery(), first.toUtf8());

    ASSERT_EQ(cache->writeLock(edited), 1);
    edited->setModified(0);
    ASSERT_EQ(qualifier->iSetAttrValue(0, u"Sql Query", 1, queryPartition(qualifier), 2, kQuery, error), 0)
        << error.toUtf8();
    EXPECT_NE(edited->isModified(), 0);
    EXPECT_NE(node->isModified(), 0);
    ASSERT_EQ(save(said), 0) << said;
    EXPECT_EQ(storedQuery(), kQuery.toUtf8());

    TFolderCacheManager fresh(&host, folder.folderId, 0);
    ASSERT_EQ(fresh.connect(), 0);
    TSessionTask* stored = session(fresh);
    ASSERT_NE(stored, nullptr);
    const std::string document = exported(stored);
    EXPECT_NE(document.find("NAME =\"Sql Query\" VALUE =\"" + kQuery.toUtf8() + "\""), std::string::npos)
        << lastExportTrouble;
}

// A value of the wrong kind is refused naming the attribute and the kind to use, and nothing is
// marked.
TEST_F(SavedSampleTest, AValueOfTheWrongKindIsRefusedNamingTheAttributeAndTheKind) {
    // The library's own texts, which are what a host without a catalogue shows.
    struct OwnTexts {
        int previous = qvUseDefaultMsgTexts(1);
        ~OwnTexts() { qvUseDefaultMsgTexts(previous); }
    } ownTexts;
    TSessionTask* edited = session(*cache);
    ASSERT_NE(edited, nullptr) << host.getError().toUtf8();
    TSessWidgetInstance* qualifier = qualifierOf(edited);
    ASSERT_NE(qualifier, nullptr);
    TRepObjectAttr* node = queryNode(qualifier);
    ASSERT_NE(node, nullptr);
    struct Case {
        int byName;
        const char* named;
    };
    for (const Case& c : {Case{1, "Sql Query"}, Case{0, "Sql Query"}}) {
        SCOPED_TRACE(c.byName ? "by name" : "by id");
        QvUString error;
        EXPECT_EQ(qualifier->iSetAttrValue(node->getAttrId(), u"Sql Query", c.byName,
                                           queryPartition(qualifier), 1, kQuery, error),
                  -1);
        const std::string text = error.toUtf8();
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_NE(text.find("value kind 2"), std::string::npos) << text;
        EXPECT_EQ(node->isModified(), 0);
        EXPECT_EQ(node->getAttrValue().toUtf8(), "");
    }
    QvUString error;
    // Kept per partition: a value set on the instance itself would be written nowhere.
    ASSERT_GT(qualifier->getNumberOfPartitions(), 0u);
    TRepObjectAttr* own = qualifier->getAttributeRoot(0)->find(QvUString(u"Sql Query"), 0);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->getAttrScope() & REP_SCOPE_PARTITION, 0);
    EXPECT_EQ(qualifier->iSetAttrValue(0, u"Sql Query", 1, 0, 2, kQuery, error), -1);
    EXPECT_NE(error.toUtf8().find("per partition"), std::string::npos) << error.toUtf8();
    EXPECT_EQ(own->isModified(), 0);
    EXPECT_EQ(qualifier->iSetAttrValue(0, u"No Such Attribute", 1, 0, 2, kQuery, error), -1);
    EXPECT_NE(error.toUtf8().find("No Such Attribute"), std::string::npos) << error.toUtf8();
}

namespace {

// Where a session keeps what a row of the table sets: the object, and the object a save writes
// it with, which must be locked first.
struct Holder {
    IRepositAttrObject* object = nullptr;
    TRepositObject* saved = nullptr;
};
struct SetterRow {
    const char* kind;
    Holder (*find)(TSessionTask* session, TFolderCacheManager& cache);
    // Which of the object's plain attributes is set: the configuration's differs from the one
    // its session's component overrides.
    int pick = 0;
};

Holder holderOf(IRepositAttrObject* object, TRepositObject* saved) {
    return object == nullptr ? Holder{} : Holder{object, saved};
}
template <class T, class List>
T* firstWithTree(List& list) {
    for (T* item : list) {
        if (item == nullptr) continue;
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(item->getAllAttributes());
        if (all && !all->isEmpty()) return item;
    }
    return nullptr;
}

const SetterRow kSetterRows[] = {
    {"session", [](TSessionTask* s, TFolderCacheManager&) { return holderOf(s, s); }},
    {"session transformation instance",
     [](TSessionTask* s, TFolderCacheManager&) {
         TSessWidgetInstance* found = nullptr;
         for (TSessWidgetInstance* instance : s->getSessWidgetInstances())
             if (instance != nullptr && instance->getWidgetType() == kQualifierType) found = instance;
         return holderOf(found, s);
     }},
    {"component",
     [](TSessionTask* s, TFolderCacheManager&) {
         return holderOf(firstWithTree<TComponentInstance>(s->getComponents()), s);
     }},
    {"session configuration",
     [](TSessionTask*, TFolderCacheManager& c) {
         const unsigned id = c.getSessCfgId(u"default_session_config", 0);
         TSessionConfig* config = id != 0 ? c.getSessCfg(id, 0, 0, 0, 1, 0) : nullptr;
         return holderOf(config, config);
     },
     1},
};

// The pick-th attribute of the object that takes a plain text or number, and the partition it is
// set on.
TRepObjectAttr* plainValue(IRepositAttrObject* object, int pick, uint32_t& partitionId) {
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(object->getAllAttributes());
    if (!all) return nullptr;
    for (TRepObjectAttr* node : *all) {
        if (node == nullptr) continue;
        const int32_t type = node->getAttrType();
        const int32_t data = node->getAttrDataType();
        if (type == REP_ATTR_BOOLEAN || type == REP_ATTR_MULTIVALUED || type == REP_ATTR_PASSWORD) continue;
        if (data != REP_ATTR_DT_TEXT && data != REP_ATTR_DT_NUMBER) continue;
        const bool perPartition = (node->getAttrScope() & REP_SCOPE_PARTITION) != 0;
        if (pick-- > 0) continue;
        partitionId = perPartition && object->getNumberOfPartitions() > 0 ? object->getPartitionId(0) : 0;
        return node;
    }
    return nullptr;
}

}  // namespace

// Every kind a session holds attributes on, set through the checked setter: what the save must
// write is marked, and a new cache reads the value back.
TEST_F(SavedSampleTest, EveryCheckedSetterOfASessionMarksWhatTheSaveWrites) {
    TSessionTask* edited = session(*cache);
    ASSERT_NE(edited, nullptr) << host.getError().toUtf8();
    struct Set {
        const char* kind;
        uint32_t attrId;
        uint32_t partitionId;
        std::string value;
    };
    std::vector<Set> sets;
    for (const SetterRow& row : kSetterRows) {
        SCOPED_TRACE(row.kind);
        const Holder holder = row.find(edited, *cache);
        ASSERT_NE(holder.object, nullptr);
        ASSERT_EQ(cache->writeLock(holder.saved), 1);
        holder.saved->setModified(0);
        uint32_t partitionId = 0;
        TRepObjectAttr* node = plainValue(holder.object, row.pick, partitionId);
        ASSERT_NE(node, nullptr);
        const bool number = node->getAttrDataType() == REP_ATTR_DT_NUMBER;
        // A number the stored value is not.
        const std::string value = number ? std::to_string(qvUToI(node->getAttrValue().c_str()) + 7)
                                         : std::string("set on the ") + row.kind;
        QvUString error;
        ASSERT_EQ(holder.object->iSetAttrValue(node->getAttrId(), QvUString(), 0, partitionId, number ? 1 : 2,
                                               QvUString(value.c_str()), error),
                  0)
            << error.toUtf8();
        EXPECT_NE(node->isModified(), 0);
        EXPECT_NE(holder.saved->isModified(), 0);
        sets.push_back({row.kind, node->getAttrId(), partitionId, value});
    }
    std::string said;
    ASSERT_EQ(save(said), 0) << said;
    TFolderCacheManager fresh(&host, folder.folderId, 0);
    ASSERT_EQ(fresh.connect(), 0);
    TSessionTask* stored = session(fresh);
    ASSERT_NE(stored, nullptr) << host.getError().toUtf8();
    for (size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE(sets[i].kind);
        const Holder holder = kSetterRows[i].find(stored, fresh);
        ASSERT_NE(holder.object, nullptr);
        TRepObjectAttr* root = holder.object->getAttributeRoot(sets[i].partitionId);
        TRepObjectAttr* node = root != nullptr ? root->find(sets[i].attrId, 0) : nullptr;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getAttrValue().toUtf8(), sets[i].value);
    }
}

}  // namespace sessoverride_test
