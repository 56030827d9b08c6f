#pragma once
// What the session instance XML and comparison tests share: a host that knows the task types, the
// source and target definitions and a source qualifier, and lists a reader and a writer
// definition; a cache that knows one server; and a workflow holding a non-reusable session with a
// target, a source qualifier and its source, whose instance starts as a copy of the session.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/reposit/workflows/tasktestkit.h"

namespace sesinstkit {

enum : uint32_t { kReader = 78, kWriter = 79, kReaderSubType = 5, kWriterSubType = 3 };
enum : uint32_t { kSourceType = 1, kTargetType = 2, kQualifierType = 3 };

// One attribute (id 1, "Output file") with a value.
inline TRepObjectAttr* oneAttribute(const char16_t* value) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(1);
    node->setAttrName(QvUString(u"Output file"));
    node->setValue(QvUString(value));
    node->setFlags(TRepObjectAttr::FL_APPLICABLE);
    return node;
}

// A definition with one base reference (connection number 1, relational) and one attribute.
inline TRepSessionExtension* definition(TRepositoryBase* repository, uint32_t type, uint32_t subType,
                                        const char16_t* name) {
    auto* def = new TRepSessionExtension;
    def->setRepository(repository);
    def->setExtnType(type, subType);
    def->setName(QvUString(name));
    def->setAttributeRoot(oneAttribute(u"out.txt"));
    auto* reference = new TRepCnxRef;
    reference->setConnectionNumber(1);
    reference->setName(QvUString(u"conn"));
    reference->setConnectionType(73);
    // A writer's reference serves targets, a reader's source qualifiers.
    reference->setReferenceLevel(type == kWriter ? TRepCnxRef::kTargetLevel : TRepCnxRef::kDSQLevel);
    reference->setRepository(repository);
    def->addCnxRef(reference);
    return def;
}

class Host : public tasktest::TaskHost {
  public:
    Host() {
        EXPECT_EQ(initObjectTree(), 0);
        for (const tasktest::TypeRow& row : tasktest::typeRows())
            if (TRepObjectType* type = getObjectType(row.type))
                type->setFirstAttr(tasktest::attributeTree(row.type));
        TRepObjectType* session = getObjectType(68);
        delete session->getFirstAttr();
        session->setFirstAttr(sessionTree());
    }
    // The session attributes that validation reads, with values it accepts; 7 and 8 are the
    // source and target connection values.
    static TRepObjectAttr* sessionTree() {
        const std::pair<uint32_t, const char16_t*> rows[] = {
            {1, u"0"},  {2, u"s.log"},      {3, u"/tmp"}, {4, u"0"},      {5, u"0"},
            {6, u"0"},  {7, u""},           {8, u""},     {9, u"0"},      {10, u"0"},
            {11, u"0"}, {12, u"0"},         {13, u"0"},   {14, u"10000"}, {15, u"0"},
            {16, u"0"}, {101, u"12000000"}, {103, u"0"},  {104, u"0"}};
        TRepObjectAttr* first = nullptr;
        TRepObjectAttr* last = nullptr;
        for (const auto& [id, value] : rows) {
            auto* node = new TRepObjectAttr;
            node->setObjectType(68);
            node->setAttrId(id);
            node->setAttrName(QvUString::format(u"Attribute %u", id));
            node->setAttrDataType(id == 2 || id == 3 || id == 7 || id == 8 ? REP_ATTR_DT_TEXT
                                                                           : REP_ATTR_DT_NUMBER);
            node->setValue(QvUString(value));
            node->setFlags(TRepObjectAttr::FL_APPLICABLE);
            if (last == nullptr)
                first = node;
            else
                last->setNext(node);
            last = node;
        }
        return first;
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        tasktest::TaskHost::fetchObjectTypes(out);
        const std::pair<unsigned, const char16_t*> more[] = {{kSourceType, u"Source Definition"},
                                                             {kTargetType, u"Target Definition"},
                                                             {kQualifierType, u"Source Qualifier"},
                                                             {73, u"Relational"}};
        for (const auto& [type, name] : more) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectTypeId(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        out.append(definition(this, kReader, kReaderSubType, u"Relational Reader"));
        out.append(definition(this, kWriter, kWriterSubType, u"Relational Writer"));
        return 0;
    }
};

// A cache that knows the servers "Node_1" (id 8) and "node_1" (id 9); a name finds the first
// server so named, ignoring case.
class Cache : public tasktest::TaskCache {
  public:
    explicit Cache(TRepositoryBase* repository) : tasktest::TaskCache(repository) {
        server.setServerName(QvUString(u"Node_1"));
        other.setServerName(QvUString(u"node_1"));
    }
    TRepServerInfo* getServer(unsigned id, int, int, int) override {
        return id == 8 ? &server : id == 9 ? &other : nullptr;
    }
    unsigned getServerId(const QvUString& name, int) override {
        return name.equalsIgnoreCase(u"Node_1") ? 8 : 0;
    }
    TRepServerInfo server;
    TRepServerInfo other;
};

struct Fixture {
    Fixture() {
        workflow.changeReposit(&host);
        workflow.setCacheManager(&cache);
        session = new TSessionTask;
        session->changeReposit(&host);
        session->setName(QvUString(u"s_load"));
        // The task part keeps a name of its own, which the task-instance element names.
        static_cast<TRepTask*>(session)->setName(QvUString(u"s_load"));
        session->m_reusable = 0;
        session->m_taskType = 68;
        session->setAttributes();
        mapping.setName(QvUString(u"m_load"));
        mapping.setValid(1);
        session->setMapping(&mapping);
        workflow.add(session);
        addInstance(40, u"TGT", kTargetType, 5, u"P5");
        addInstance(30, u"SQ_A", kQualifierType, 2, u"P2", 7);
        addInstance(31, u"SRC", kSourceType, 0, nullptr);
        addExtension(kWriter, kWriterSubType, 40, 40, kTargetType);
        addExtension(kReader, kReaderSubType, 30, 7, kQualifierType);
        addExtension(kReader, kReaderSubType, 31, 7, kSourceType);
        auto* config = new TConfigInstance;
        config->changeReposit(&host);
        config->m_componentType = TComponentInstance::kSessionConfig;
        config->m_objectType = TComponentInstance::kSessionConfigType;
        sessionConfig.m_objectId = 6;
        config->setConfig(&sessionConfig);
        delete config->m_attributeRoot;
        config->m_attributeRoot = switches();
        config->m_session = session;
        session->addComponent(config);
        // An instance of a session that is not reusable is named after it.
        instance = makeInstance(u"s_load");
    }
    ~Fixture() { workflow.setCacheManager(nullptr); }

    // extensionId: what a source qualifier shares with the sources it reads.
    void addInstance(uint32_t id, const char16_t* name, uint32_t type, uint32_t partitionId,
                     const char16_t* partitionName, uint32_t extensionId = 0) {
        auto* widget = new TSessWidgetInstance(id, name, type);
        widget->setExtensionId(extensionId);
        if (partitionId != 0) widget->addPartition(new TWidgetPartition(partitionId, partitionName));
        session->addSessWidgetInstance(widget);
    }
    TRepSessionExtension* addExtension(uint32_t type, uint32_t subType, uint32_t widgetId, uint32_t extnId,
                                       uint32_t widgetType) {
        auto* extension = new TRepSessionExtension;
        extension->setRepository(&host);
        extension->setSessWidgInstId(widgetId);
        extension->setExtnId(extnId);
        extension->setWidgetType(widgetType);
        session->addExtension(extension);
        std::unique_ptr<TRepSessionExtension> def(
            definition(&host, type, subType, type == kReader ? u"Relational Reader" : u"Relational Writer"));
        EXPECT_EQ(1, extension->copyObject(def.get(), 0, nullptr));
        extension->setExtnType(type, subType);
        return extension;
    }
    // The configuration's attributes that validation reads: recovery (208) and constraint-based
    // load (3) off, a block size (5), logs by count, and no error-log connection (209, 210).
    static TRepObjectAttr* switches() {
        TRepObjectAttr* first = nullptr;
        TRepObjectAttr* last = nullptr;
        const std::pair<uint32_t, const char16_t*> rows[] = {
            {208, u"0"}, {3, u"0"},  {5, u"100000"}, {102, u"1"}, {103, u"0"}, {209, u"0"}, {210, u""},
            {211, u""},  {221, u""}, {222, u""},     {223, u""},  {224, u""},  {225, u""}};
        for (const auto& [id, value] : rows) {
            TRepObjectAttr* node = oneAttribute(value);
            node->setAttrId(id);
            node->setAttrName(QvUString::format(u"Attribute %u", id));
            node->setAttrDataType(REP_ATTR_DT_NUMBER);
            if (last == nullptr)
                first = node;
            else
                last->setNext(node);
            last = node;
        }
        return first;
    }
    // An instance of the session in the workflow (not held by it), filled from the session.
    std::unique_ptr<TSessionInstance> makeInstance(const char16_t* name) {
        auto made = std::make_unique<TSessionInstance>();
        made->changeReposit(&host);
        made->setObjectId(4);
        made->setWorkflow(&workflow);
        made->setTask(session);
        made->setObjectName(QvUString(name));
        made->setAttributes();
        made->copyComponentsExtensionsFromSession();
        return made;
    }
    TRepSessionExtension* sessionExtensionOf(uint32_t widgetId) {
        for (TRepSessionExtension* e : session->getSessionExtensions())
            if (e->getSessWidgInstId() == widgetId) return e;
        return nullptr;
    }
    TRepSessionExtension* extensionOf(TSessionInstance& of, uint32_t widgetId) {
        for (TRepSessionExtension* e : of.getExtensions())
            if (e->getSessWidgInstId() == widgetId) return e;
        return nullptr;
    }

    Host host;
    Cache cache{&host};
    TLoaderMapping mapping;
    TSessionConfig sessionConfig;
    TWorkflow workflow{u"wf", 9};
    TSessionTask* session = nullptr;  // the workflow's
    std::unique_ptr<TSessionInstance> instance;
};

// Catalogue texts "<number>" and one " %s" per argument, for the messages checked.
inline void installCatalogue() {
    tasktest::installCatalogue();
    for (int n : {32181, 32189, 32215, 32202}) qvSetMsgText(n, QvUString::format(u"%d %%s %%s", n));
    for (int n : {32190, 32195, 32208}) qvSetMsgText(n, QvUString::format(u"%d %%s %%s %%s", n));
    qvSetMsgText(32204, QvUString(u"32204 %s"));
    for (int n : {22735, 22744, 22730, 22731, 22732, 22718}) qvSetMsgText(n, QvUString::format(u"L%d", n));
    qvSetMsgText(22790, QvUString(u" (required)"));
}

}  // namespace sesinstkit
