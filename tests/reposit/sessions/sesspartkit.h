#pragma once
// A session bound to a mapping of real instance kinds, for the partitioning tests: one session
// transformation instance per mapping instance (ids in the order given), a session
// configuration with its recovery (208) and CBLO (3) switches, the commit kind (13), and a
// catalogue whose texts show each message's number and arguments as "{n a,b}".

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessstg.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/reposit/validation/mapvalidkit.h"

namespace sesspart {

inline TRepObjectAttr* numberAttr(uint32_t id, const QvUChar* value) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setAttrType(REP_ATTR_BOOLEAN);
    node->setAttrDataType(REP_ATTR_DT_NUMBER);
    node->setValue(value);
    return node;
}

// Messages of the partitioning and their argument formats.
inline void installCatalogue() {
    std::unordered_map<int, QvUString> table = {{51254, u"P"}};
    const std::pair<int, const char16_t*> rows[] = {
        {32203, u"{32203 %u,%u,%s,%s}"},
        {32255, u"{32255 %s}"},
        {32259, u"{32259 %s}"},
        {32261, u"{32261 %s}"},
        {51061, u"{51061}"},
        {51062, u"{51062}"},
        {51063, u"{51063}"},
        {51065, u"{51065 %d}"},
        {51066, u"{51066}"},
        {51068, u"{51068}"},
        {51079, u"{51079}"},
        {51107, u"{51107 %s,%u}"},
        {51407, u"{51407 %s}"},
        {51408, u"{51408 %s}"},
        {51409, u"{51409 %s}"},
        {51410, u"{51410 %s}"},
        {51411, u"{51411 %s}"},
        {51422, u"{51422 %s}"},
    };
    for (const auto& [number, text] : rows) table[number] = QvUString(text);
    qvSetMsgCatalogue(std::move(table));
}

inline std::string text(const QvUString& s) {
    return s.toUtf8();
}

class SessionKit : public vkit::Kit {
  public:
    // commit: the session's commit kind ("0" source based, "1" target based).
    explicit SessionKit(const QvUChar* commit = u"1") {
        installCatalogue();
        session.changeReposit(&repository);
        session.setMapping(&mapping);
        session.setName(u"s_load");
        session.setAttributeRoot(numberAttr(13, commit));
        auto* config = new TConfigInstance;
        config->m_objectType = TComponentInstance::kSessionConfigType;
        config->m_componentType = TComponentInstance::kSessionConfig;
        TRepObjectAttr* cblo = numberAttr(3, u"0");
        cblo->setNext(numberAttr(208, u"0"));
        config->m_attributeRoot = cblo;
        session.addComponent(config);
    }
    ~SessionKit() { session.setMapping(nullptr); }

    // One session instance per mapping instance, ids 1, 2, ... in the order given.
    void bind(std::initializer_list<TWidgetInstance*> instances) {
        for (TWidgetInstance* instance : instances) {
            auto* bound =
                new TSessWidgetInstance(++m_lastId, instance->getInstanceName(), instance->getWidgetType());
            bound->changeReposit(&repository);
            bound->setWidgetInstance(instance);
            bound->setSessionInstanceId(m_lastId);
            // The transformation instance's values as the session's own, as a new session has them.
            if (instance->getAttributes() != nullptr)
                bound->setAttributes();
            else
                bound->setAttributeRoot(numberAttr(900, u"0"));
            session.addSessWidgetInstance(bound);
        }
        session.fixWidgetInstances();
    }
    TSessWidgetInstance* of(TWidgetInstance* instance) {
        return dynamic_cast<TSessWidgetInstance*>(instance->getSessionAttrObject()->getRepositObject());
    }
    // The partition names and ids of an instance, "name:id" joined by spaces.
    std::string partitions(TWidgetInstance* instance) {
        std::string out;
        for (const TWidgetPartition* p : of(instance)->getPartitions())
            out += (out.empty() ? "" : " ") + text(p->getPartitionNameText()) + ":" +
                   std::to_string(p->getPartitionId());
        return out;
    }
    int process() {
        session.findAllDeadZones();
        return session.processGraph(nullptr, 0);
    }

    TSessionTask session;

  private:
    uint32_t m_lastId = 0;
};

}  // namespace sesspart
