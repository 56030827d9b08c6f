/*
 * Lets registration, network and resolution code run with neither a database nor a live name
 * service. Each ServerHost override first calls the reference host, so the call is recorded and a
 * scripted failure is returned at once; only after a result of 0 does it read its own maps.
 * Registrations go in through store() as copies and come out as new copies, so a test can change
 * or delete what it fetched without touching the stored row. ScriptedResolver replaces the current
 * resolver in its constructor and puts the earlier one back in its destructor, so nested resolvers
 * must be destroyed in reverse order.
 */
#pragma once
// What the registration, network and resolution tests share: a reference host that keeps
// registrations in memory, and a resolver that answers from a script instead of the network.

#include <arpa/inet.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/object/locvars.h"
#include "reposit/repository/netresolve.h"
#include "reposit/repository/tsrvinfo.h"
#include "tests/host/refrepository.h"

// Registrations by id; a fetch hands out a copy (the caller's), by kind. Sequences hand out
// consecutive ids from `next`. Every call is still logged, and a scripted result or hook of the
// reference host makes it fail.
class ServerHost : public TRefRepository {
  public:
    ~ServerHost() override {
        // The definitions were taken over, so they are deleted before the vector that holds them.
        // Clearing the pointer matters because the base class destructors still run after this
        // body.
        if (m_serverVariables) m_serverVariables->clearAndDestroy();
        delete m_serverVariables;
        m_serverVariables = nullptr;
    }

    // Keeps a copy of the registration as the stored row.
    void store(const TRepServerObject& object) {
        // The object type decides the static_cast, so an object that reports the hub type must
        // really be a TRepWSHubInfo. Copying through the concrete class keeps the hub part, which
        // a copy as the base type would lose.
        TRepServerObject* copy = nullptr;
        if (object.getObjectType() == REP_OBJTYPE_WS_HUB)
            copy = new TRepWSHubInfo(static_cast<const TRepWSHubInfo&>(object));
        else
            copy = new TRepServerInfo(static_cast<const TRepServerInfo&>(object));
        // Rows are keyed by id alone: storing a second registration under the same id frees the
        // first, even when it is of the other kind.
        m_rows[copy->getServerId()].reset(copy);
    }
    void storeNetwork(const QvUString& name, unsigned id) { m_networks[name.toUtf8()] = id; }
    // The server-variable definitions the repository holds (taken over).
    void addDefinition(uint32_t serverType, uint32_t varId, const QvUString& name, const QvUString& value) {
        // The vector is made with the first definition, so a host that was given none keeps the
        // pointer as it was. That differs from the list without entries made by
        // setEmptyDefinitions().
        if (!m_serverVariables) m_serverVariables = new RWTPtrOrderedVector<TRepServerLocaleVar>(14);
        auto* var = new TRepServerLocaleVar;
        var->setServerType(serverType);
        var->setVarId(varId);
        var->setName(name);
        var->setValue(value);
        var->setUserDefined(1);
        var->setReservedShort(5);
        m_serverVariables->append(var);
    }
    void setEmptyDefinitions() {
        if (!m_serverVariables) m_serverVariables = new RWTPtrOrderedVector<TRepServerLocaleVar>(14);
    }

    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        const int rc = TRefRepository::getNextSequence(name, firstId, count);
        if (rc == 0) {
            *firstId = next;
            // The whole block is reserved: a request for 3 at 500 yields 500, and the next one
            // starts at 503. A scripted failure uses up no ids.
            next += count;
        }
        return rc;
    }
    int findServerObjectId(const QvUString& name, unsigned objectType, unsigned& id) override {
        const int rc = TRefRepository::findServerObjectId(name, objectType, id);
        if (rc != 0) return rc;
        // A miss is a success with id 0, not an error. Rows are walked by ascending id, so if two
        // names of one kind differ only in case, the higher id is returned.
        id = 0;
        for (const auto& [rowId, row] : m_rows)
            if (row->getObjectType() == objectType && row->getServerName().equalsIgnoreCase(name)) id = rowId;
        return 0;
    }
    int fetchServerObject(unsigned id, unsigned objectType, TRepServerObject*& out) override {
        const int rc = TRefRepository::fetchServerObject(id, objectType, out);
        if (rc != 0) return rc;
        auto row = m_rows.find(id);
        // An id that exists under the other kind counts as missing. Unlike the search by name, a
        // miss here is a failure.
        if (row == m_rows.end() || row->second->getObjectType() != objectType) return -1;
        out = copyOf(*row->second);
        return 0;
    }
    int fetchAllServerObjects(unsigned objectType, RWTPtrOrderedVector<TRepServerObject>& out) override {
        const int rc = TRefRepository::fetchAllServerObjects(objectType, out);
        if (rc != 0) return rc;
        // Copies are appended in ascending id order after whatever the caller's vector already
        // holds, and the caller must destroy them.
        for (const auto& [rowId, row] : m_rows)
            if (row->getObjectType() == objectType) out.append(copyOf(*row));
        return 0;
    }
    int findServerNetworkId(const QvUString& name, unsigned& id) override {
        const int rc = TRefRepository::findServerNetworkId(name, id);
        if (rc != 0) return rc;
        // Network names are matched exactly, case included, unlike registration names.
        auto found = m_networks.find(name.toUtf8());
        id = found == m_networks.end() ? 0 : found->second;
        return 0;
    }

    unsigned next = 500;

  private:
    static TRepServerObject* copyOf(const TRepServerObject& row) {
        if (row.getObjectType() == REP_OBJTYPE_WS_HUB)
            return new TRepWSHubInfo(static_cast<const TRepWSHubInfo&>(row));
        return new TRepServerInfo(static_cast<const TRepServerInfo&>(row));
    }

    std::map<unsigned, std::unique_ptr<TRepServerObject>> m_rows;
    std::map<std::string, unsigned> m_networks;
};

// Answers lookups from its tables and counts them; installed for the life of the object.
class ScriptedResolver : public QvNameResolver {
  public:
    ScriptedResolver() { m_previous = qvSetNameResolver(this); }
    ~ScriptedResolver() override { qvSetNameResolver(m_previous); }

    void addName(const std::string& name, const char* dotted) { m_byName[name] = parse(dotted); }
    void addReverse(const char* dotted, const std::string& name) { m_byAddress[parse(dotted)] = name; }

    int addressOf(const std::string& hostName, uint32_t& address) override {
        // Failed lookups are counted too, so a test can tell a lookup that missed from one that
        // was not made.
        ++lookups;
        auto found = m_byName.find(hostName);
        if (found == m_byName.end()) return -1;
        address = found->second;
        return 0;
    }
    int nameOf(uint32_t address, std::string& hostName) override {
        ++lookups;
        auto found = m_byAddress.find(address);
        if (found == m_byAddress.end()) return -1;
        hostName = found->second;
        return 0;
    }

    int lookups = 0;

  private:
    static uint32_t parse(const char* dotted) {
        in_addr a{};
        inet_pton(AF_INET, dotted, &a);
        return a.s_addr;
    }

    QvNameResolver* m_previous = nullptr;
    std::map<std::string, uint32_t> m_byName;
    std::map<uint32_t, std::string> m_byAddress;
};
