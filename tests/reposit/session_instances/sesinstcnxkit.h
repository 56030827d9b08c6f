#pragma once
// A session instance with the connections it can name: a host that knows the connection types
// by name, their subtypes (relational and application ones with code pages, FTP without) and a
// few connections it fetches by name; a session whose connection cache the test fills; and
// builders for extensions, references, transformation instances and the configuration.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refrepository.h"

namespace sicnxkit {

// Every message a test reads back shows its number and arguments: "n[a|b]".
inline void installMessages() {
    const std::pair<int, int> messages[] = {
        {51317, 2}, {51325, 1}, {51324, 1}, {51364, 1}, {51365, 1}, {51377, 1}, {51378, 1}, {22142, 1},
        {22209, 2}, {12734, 2}, {51077, 2}, {12736, 2}, {12737, 2}, {51078, 2}, {12784, 0}, {32260, 3},
    };
    for (const auto& [number, arguments] : messages) {
        std::u16string format = QvUString::format(u"%d", number).c_str();
        for (int i = 0; i < arguments; ++i) format += i == 0 ? u"[%s" : u"|%s";
        if (arguments > 0) format += u"]";
        qvSetMsgText(number, QvUString(format.c_str()));
    }
}

// Connection texts name types 73 to 77; "Mapping" names a type that is no connection's.
class Host : public TRefRepository {
  public:
    Host() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const char16_t*> rows[] = {
            {21, u"Mapping"}, {73, u"Relational"}, {74, u"Application"}, {75, u"FTP"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        const std::pair<unsigned, unsigned> rows[] = {
            {73, TRepCnxSubtype::HAS_CODE_PAGE | TRepCnxSubtype::IS_RELATIONAL},
            {74, TRepCnxSubtype::HAS_CODE_PAGE},
            {75, 0}};
        for (const auto& [type, options] : rows) {
            auto* entry = new TRepCnxSubtype(type, 1);
            entry->setBitOptions(options);
            out.append(entry);
        }
        return 0;
    }
    // Hands out a new connection of a stored name and type (any type when asked for 0); otherwise
    // fails with the scripted application error.
    int fetchConnectionByName(const QvUString& name, unsigned type, TRepConnection*& out) override {
        out = nullptr;
        hostCall("fetchConnectionByName", {refArg(name), refArg(type)});
        for (const auto& [storedName, storedType] : known)
            if (storedName == name.toUtf8() && (type == 0 || type == storedType)) {
                out = make(storedName, storedType, 900).release();
                return 0;
            }
        setAppErrNo(failureError);
        return -1;
    }
    // User 7 of any name, unless the call is scripted to fail.
    int fetchUserByName(const QvUString& name, TRepUser*& out) override {
        out = nullptr;
        if (hostCall("fetchUserByName", {refArg(name)}) != 0) return -1;
        out = new TRepUser(7, name);
        return 0;
    }
    // Only the connections named in allowed may be used.
    int checkUserPermissions(TRepositObject* object, TRepUser*, unsigned short) override {
        const std::string name = object->getDispName().toUtf8();
        hostCall("checkUserPermissions", {name});
        for (const std::string& permitted : allowed)
            if (permitted == name) return 1;
        return 0;
    }
    std::unique_ptr<TRepConnection> make(const std::string& name, unsigned type, unsigned id,
                                         unsigned codePage = 106) {
        auto connection = std::make_unique<TRepConnection>();
        connection->changeReposit(this);
        connection->setName(QvUString(name.c_str()));
        connection->setObjectType(type);
        connection->setSubType(1);
        connection->setConnectionId(id);
        connection->setCodePage(codePage);
        return connection;
    }
    std::vector<std::pair<std::string, unsigned>> known;
    std::vector<std::string> allowed;
    unsigned failureError = 0;
};

inline TRepObjectAttr* node(uint32_t id, const char16_t* value, int dataType = REP_ATTR_DT_TEXT,
                            TRepObjectAttr* next = nullptr) {
    auto* attr = new TRepObjectAttr;
    attr->setAttrId(id);
    attr->setAttrName(QvUString::format(u"A%u", id));
    attr->setAttrDataType(dataType);
    attr->setValue(QvUString(value));
    attr->setNext(next);
    return attr;
}

// An instance of session "s_Load" with its source and target connection values (7, 8), a
// configuration component whose 209 and 210 name the error-log connection, and the connections
// the test loads into the session's cache (owned here).
struct Fixture {
    Fixture() {
        installMessages();
        session.changeReposit(&host);
        session.setName(u"s_Load");
        session.setAttributeRoot(node(7, u"", REP_ATTR_DT_TEXT, node(8, u"")));
        instance.changeReposit(&host);
        instance.setTask(&session);
        instance.setAttributeRoot(node(7, u"", REP_ATTR_DT_TEXT, node(8, u"")));
        auto* config = new TConfigInstance;
        config->m_componentType = TComponentInstance::kSessionConfig;
        config->m_objectType = TComponentInstance::kSessionConfigType;
        config->m_attributeRoot = node(209, u"0", REP_ATTR_DT_NUMBER, node(210, u""));
        instance.addComponent(config);
    }
    ~Fixture() { session.getLoadedConnections().clear(); }

    TRepConnection* cache(const std::string& name, unsigned type, unsigned id, unsigned codePage = 106) {
        cached.push_back(host.make(name, type, id, codePage));
        session.getLoadedConnections().push_back(cached.back().get());
        return cached.back().get();
    }
    TRepObjectAttr* attr(uint32_t id) { return instance.getAttributeRoot()->find(id); }
    TRepObjectAttr* configAttr(uint32_t id) {
        return instance.getSessionConfigComponent()->m_attributeRoot->find(id);
    }
    // An extension of the instance for transformation instance id under qualifier extension
    // extensionId, with references to the given connections (null: a reference without one).
    TRepSessionExtension* extension(uint32_t type, uint32_t id, uint32_t extensionId,
                                    const std::vector<TRepConnection*>& connections,
                                    uint32_t widgetType = 3) {
        auto* extension = new TRepSessionExtension;
        extension->setExtnType(type, 1);
        extension->setSessWidgInstId(id);
        extension->setExtnId(extensionId);
        extension->setWidgetType(widgetType);
        extension->setRepository(&host);
        uint32_t number = 0;
        for (TRepConnection* connection : connections) {
            TRepCnxRef* reference = extension->createCnxRef();
            reference->setConnectionNumber(++number);
            reference->setRepository(&host);
            if (connection != nullptr) {
                reference->setConnectionObject(connection);
                reference->setConnectionId(connection->getObjectId());
                reference->setConnectionType(connection->getObjectType());
            }
            extension->addCnxRef(reference);
        }
        instance.addExtension(extension);
        return extension;
    }
    // A session transformation instance; its tree is the given chain.
    TSessWidgetInstance* widget(uint32_t id, uint32_t widgetType, uint32_t pipeline, uint32_t extensionId,
                                const char16_t* name, TRepObjectAttr* tree = nullptr) {
        auto* widget = new TSessWidgetInstance;
        widget->setInstanceId(id);
        widget->setWidgetType(widgetType);
        widget->setPipelineId(pipeline);
        widget->setExtensionId(extensionId);
        widget->setInstanceName(QvUString(name));
        if (tree != nullptr) widget->setAttributeRoot(tree);
        session.addSessWidgetInstance(widget);
        return widget;
    }
    int fetches() const { return host.callCount("fetchConnectionByName"); }

    Host host;
    std::vector<std::unique_ptr<TRepConnection>> cached;
    TSessionTask session;
    TSessionInstance instance;
};

}  // namespace sicnxkit
