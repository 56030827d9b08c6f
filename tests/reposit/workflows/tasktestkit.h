#pragma once
// What the task tests share: a repository whose object types are the task types (each with an
// attribute tree of ids 1 to 5), a folder cache that answers the name look-ups from a table, a
// revert manager that keeps its codes, catalogue texts that show each message's number and
// arguments, and a task factory per class id.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/workflows/alltask.h"
#include "tests/host/refrepository.h"

namespace tasktest {

struct TypeRow {
    unsigned type;
    const char16_t* name;
};
inline const std::vector<TypeRow>& typeRows() {
    static const std::vector<TypeRow> rows = {
        {58, u"Command"}, {59, u"Decision"}, {60, u"Event-Wait"}, {61, u"Event-Raise"}, {62, u"Start"},
        {63, u"Abort"},   {64, u"Stop"},     {65, u"Email"},      {67, u"Assignment"},  {91, u"Control"},
        {68, u"Session"}, {70, u"Worklet"},  {71, u"Workflow"},   {29, u"Folder"},
    };
    return rows;
}

// A tree of ids 1 to 5 (siblings) of the object type, each holding value i as text.
inline TRepObjectAttr* attributeTree(unsigned type) {
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id = 1; id <= 5; ++id) {
        auto* node = new TRepObjectAttr;
        node->setObjectType(static_cast<int32_t>(type));
        node->setAttrId(id);
        node->setAttrName(QvUString::format(u"Attribute %u", id));
        node->setValue(QvUString(u"0"));
        node->setFlags(TRepObjectAttr::FL_APPLICABLE);
        if (last == nullptr)
            first = node;
        else
            last->setNext(node);
        last = node;
    }
    return first;
}

// Attributes 1 to 10 of a workflow holding values its validation accepts: a short text, a log
// file, mode 0, five logs, a log directory and zeros.
inline TRepObjectAttr* workflowAttributeTree() {
    const char16_t* values[] = {u"text", u"wf.log", u"0", u"5", u"/logs/", u"0", u"0", u"0", u"0", u"0"};
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id = 1; id <= 10; ++id) {
        auto* node = new TRepObjectAttr;
        node->setObjectType(71);
        node->setAttrId(id);
        node->setAttrName(QvUString::format(u"Attribute %u", id));
        node->setValue(QvUString(values[id - 1]));
        node->setFlags(TRepObjectAttr::FL_APPLICABLE);
        if (last == nullptr)
            first = node;
        else
            last->setNext(node);
        last = node;
    }
    return first;
}

class TaskHost : public TRefRepository {
  public:
    TaskHost() : TRefRepository(u"repo_a") {
        setProjId(41);
        setRepositoryId(77);
        useSequences(100);
        setUser(new TRepUser);
        EXPECT_EQ(initObjectTree(), 0);
        for (const TypeRow& row : typeRows())
            if (TRepObjectType* type = getObjectType(row.type)) type->setFirstAttr(attributeTree(row.type));
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (const TypeRow& row : typeRows()) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(row.type);
            entry->setObjectTypeId(row.type);
            entry->setObjectName(QvUString(row.name));
            out.append(entry);
        }
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
};

// Answers task look-ups by name from a table; sequences are counted here when asked.
class TaskCache : public TCacheManager {
  public:
    explicit TaskCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    int getTaskId(const QvUString& name, unsigned, unsigned& id, unsigned&, unsigned&, QvUString*,
                  int) override {
        auto found = ids.find(name.toUtf8());
        id = found == ids.end() ? 0 : found->second;
        return 0;
    }
    using TCacheManager::getTaskId;
    TRepTask* getTask(unsigned id, unsigned, unsigned, int, int, int, int) override {
        auto found = tasks.find(id);
        return found == tasks.end() ? nullptr : found->second;
    }
    int getNextSequence(const char* name, unsigned* first, unsigned count) override {
        draws.push_back(std::string(name) + ":" + std::to_string(count));
        if (first != nullptr) *first = nextId;
        return sequenceResult;
    }
    unsigned isNameUsed(TRepositObject*) override { return nameUsed; }

    std::map<std::string, unsigned> ids;
    std::map<unsigned, TRepTask*> tasks;  // not owned
    std::vector<std::string> draws;
    unsigned nextId = 500;
    int sequenceResult = 0;
    unsigned nameUsed = 0;

  private:
    TRepositoryBase* m_repository;
};

class RecordingRevert : public TRevertManager {
  public:
    explicit RecordingRevert(TCacheManager* cache) : m_cache(cache) {}
    void reportWarning(unsigned code, const QvUString&) override { codes.push_back(code); }
    void reportError(unsigned code, const QvUString&) override { codes.push_back(code); }
    TCacheManager* getCacheManager() override { return m_cache; }
    void setRevertedObject(TRepositObject* object) override { reverted.push_back(object); }
    int isRevertedObject(TRepositObject* object) override {
        for (TRepositObject* r : reverted)
            if (r == object) return 1;
        return 0;
    }
    std::vector<unsigned> codes;
    std::vector<TRepositObject*> reverted;  // not owned

  private:
    TCacheManager* m_cache;
};

// Catalogue texts "<number>" followed by one " %s" per argument, for the messages checked.
inline void installCatalogue() {
    for (int n : {22203, 22204, 22205, 22206, 22207, 22208, 32503, 32507, 32191, 32193})
        qvSetMsgText(n, QvUString::format(u"%d %%s %%s", n));
    for (int n : {12663, 12614, 12664, 12618, 32502, 32506, 32210, 32244})
        qvSetMsgText(n, QvUString::format(u"%d %%s", n));
    qvSetMsgText(32218, QvUString(u"32218 %s %s"));
    qvSetMsgText(32262, QvUString(u"32262 %s %d %s"));
    for (int n : {32458, 32459, 32460, 32461, 32462, 32463, 32464, 32465, 32513, 32514, 32515, 32516, 32661,
                  32662, 32497, 51306})
        qvSetMsgText(n, QvUString::format(u"%d", n));
}

// A new task of the registered class id, in host, with its attribute tree; null when the id is
// not a task class.
inline std::unique_ptr<TRepTask> makeTask(unsigned short classId, TRepositoryBase* host) {
    TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(classId);
    if (rc == nullptr) return nullptr;
    std::unique_ptr<TRepTask> task(dynamic_cast<TRepTask*>(rc->CreateObject()));
    if (task == nullptr) return nullptr;
    task->changeReposit(host);
    if (host != nullptr && task->getTaskType() != 0) task->initNewTask();
    task->setName(QvUString(u"T"));
    return task;
}

}  // namespace tasktest
