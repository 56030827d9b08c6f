/*
 * Lets a test script what a repository answers and then see how often it was asked. A test sets
 * callbacks, lists and forced results; the code under test calls the overridden methods, which
 * record the call and hand out the scripted objects. Script and counters sit behind a shared
 * pointer, so a fetch made through a copied handle shows up in the original, whereas kinds,
 * storedPermissions and written belong to each repository object. The helpers at the end build the
 * connections and targets that the callbacks return.
 */
#pragma once
// Doubles for the repository cache manager, overlay and results-view tests: a reference repository
// that serves connections, servers, connection kinds and permissions, whose copies (the handles a
// manager gives its folder caches) share its scripts and counters; and objects with a version.

#include <memory>
#include <tuple>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/trepperm.h"
#include "reposit/object/tverprop.h"
#include "reposit/repository/tsrvinfo.h"
#include "tests/reposit/cache/foldcachetestkit.h"

// What a repository and all its copies share.
struct RepCacheScript {
    // An unset callback makes its fetch deliver null while the return code stays what hostCall
    // gives. A callback should build a new object on each call, because whoever fetches it takes
    // it over.
    std::function<TRepConnection*(unsigned id)> connections;
    std::function<TRepServerInfo*(unsigned id)> servers;
    std::function<TRepTarget*(unsigned id)> targets;
    std::function<TRepDBD*(unsigned id)> dbds;
    std::function<TRepositObject*(unsigned id, int mode)> tasks;
    unsigned dbdOfSource = 0;  // getSourceDBDId's answer
    int folderFailures = 0;    // fetchFolder fails this many times before it succeeds
    int folderFetches = 0;
    int connectionFetches = 0;
    int targetFetches = 0;
    int copies = 0;
};

class RepCacheTestRepository : public FolderTestRepository {
  public:
    // By default each repository gets a script of its own; passing one in is how a copy joins the
    // script of its original.
    explicit RepCacheTestRepository(
        std::shared_ptr<RepCacheScript> script = std::make_shared<RepCacheScript>())
        : m_script(std::move(script)) {
        folder.setFolderName(u"F");
    }
    RepCacheScript& script() { return *m_script; }

    TRepositoryBase* deepCopyRepository() override {
        hostCall("deepCopyRepository", {});
        ++m_script->copies;
        // The copy takes over script, name, id and folder. Its kinds, storedPermissions and
        // written start empty, so permission data set on the original is not visible through the
        // copy.
        auto* copy = new RepCacheTestRepository(m_script);
        copy->setRepName(getRepName());
        copy->setRepositoryId(getRepositID());
        copy->folder.assign(folder);
        return copy;
    }
    int fetchFolder(unsigned folderId, TRepFolder* out) override {
        // The count goes up before the failure check, so failed attempts are included: one
        // scripted failure followed by a success gives 2.
        ++m_script->folderFetches;
        if (m_script->folderFailures > 0) {
            --m_script->folderFailures;
            return -1;
        }
        return FolderTestRepository::fetchFolder(folderId, out);
    }
    int fetchConnection(unsigned id, TRepConnection*& out) override {
        ++m_script->connectionFetches;
        const int rc = hostCall("fetchConnection", {refArg(id)});
        // The object is delivered whatever the return code is, so a test can combine an error with
        // a filled result. The server, target and DBD fetches work the same way.
        out = m_script->connections ? m_script->connections(id) : nullptr;
        return rc;
    }
    int FetchRepServerInfo(unsigned id, TRepServerInfo*& out) override {
        const int rc = hostCall("FetchRepServerInfo", {refArg(id)});
        out = m_script->servers ? m_script->servers(id) : nullptr;
        return rc;
    }
    int fetchTarget(unsigned id, unsigned version, unsigned refTime, TRepTarget*& out, eQVShortCutMode mode,
                    unsigned lockType) override {
        ++m_script->targetFetches;
        const int rc = hostCall(
            "fetchTarget", {refArg(id), refArg(version), refArg(refTime), refArg(mode), refArg(lockType)});
        out = m_script->targets ? m_script->targets(id) : nullptr;
        return rc;
    }
    int fetchDBD(unsigned id, unsigned version, unsigned refTime, TRepDBD*& out, eQVShortCutMode mode,
                 unsigned lockType) override {
        const int rc = hostCall(
            "fetchDBD", {refArg(id), refArg(version), refArg(refTime), refArg(mode), refArg(lockType)});
        out = m_script->dbds ? m_script->dbds(id) : nullptr;
        return rc;
    }
    unsigned getSourceDBDId(unsigned sourceId) override {
        hostCall("getSourceDBDId", {refArg(sourceId)});
        // The answer is the same for every source, and the result of hostCall is not used.
        return m_script->dbdOfSource;
    }
    int findServerId(const QvUString& name, unsigned& id) override {
        const int rc = hostCall("findServerId", {refArg(name)});
        id = idOf(name);
        return rc;
    }
    int listConnectionSubTypes(unsigned type, RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        const int rc = hostCall("listConnectionSubTypes", {refArg(type)});
        // Unlike the object fetches, a failed listing leaves the output list untouched.
        if (rc != 0) return rc;
        for (const auto& [t, sub, bits] : kinds) {
            if (t != type) continue;
            auto* kind = new TRepCnxSubtype(t, sub);
            kind->setBitOptions(bits);
            out.append(kind);
        }
        return rc;
    }
    int fetchPermissions(TRepositObject* object, unsigned short userType, unsigned userId,
                         RWTPtrOrderedVector<TPermField>& out) override {
        const int rc = TRefRepository::fetchPermissions(object, userType, userId, out);
        // Each call appends fresh copies, since the receiver frees the entries of its list. The
        // stored entries are given for any object and user, and even when the return code is an
        // error.
        for (const TPermField& p : storedPermissions) out.append(new TPermField(p));
        return rc;
    }
    int updateObjectPermissions(TRepUser* user, TRepositObject* object,
                                RWTPtrOrderedVector<TPermField>& permissions) override {
        // Cleared on each call, so written shows the last write and not a sum of all. It is filled
        // before the base class answers and therefore also records a write that fails.
        written.clear();
        for (const TPermField* p : permissions)
            written.emplace_back(p->getUserType(), p->getUserId(), p->getPermissions());
        return TRefRepository::updateObjectPermissions(user, object, permissions);
    }

    // Connection kinds: (type, subtype, flag word).
    std::vector<std::tuple<unsigned, unsigned, unsigned>> kinds;
    std::vector<TPermField> storedPermissions;
    // The entries of the last permissions write: (user type, id, bits).
    std::vector<std::tuple<unsigned, unsigned, unsigned>> written;

  private:
    // Shared with the copies, so the script lives until the last of them is gone.
    std::shared_ptr<RepCacheScript> m_script;
};

// A connection of a repository, with its identity and name.
inline TRepConnection* makeConnection(TRepositoryBase* repository, unsigned id, const QvUString& name,
                                      unsigned type = 73, unsigned subtype = 1) {
    // The new object belongs to the caller until a manager takes it. It is not marked new; tests
    // that need an insert set that themselves.
    auto* connection = new TRepConnection;
    connection->changeReposit(repository);
    connection->setConnectionId(id);
    connection->setName(name);
    connection->setObjectType(type);
    connection->setSubType(subtype);
    return connection;
}

// A target with a version, a reference time and a visibility, counted on deletion.
class VersionedTarget : public Counted<TRepTarget> {
  public:
    // The counter may be left out when a test does not follow deletions.
    VersionedTarget(unsigned version, int latest, int* deletions = nullptr)
        : Counted<TRepTarget>(deletions), m_version(version), m_latest(latest) {}
    // The version comes from m_version and not from m_props, and the argument is ignored, so
    // setting a version in the properties does not change this answer.
    uint32_t getVersionNumber(int) const override { return m_version; }
    uint32_t getIsVisible(int) const override { return m_latest; }
    TRepVersionProps* getVersionProps(int) const override {
        // The const getter hands out the member itself, so edits made through the pointer land in
        // m_props, where tests read them. The pointer is valid as long as the target.
        return const_cast<TRepFatVersionProps*>(&m_props);
    }
    unsigned m_version;
    int m_latest;
    TRepFatVersionProps m_props;
};
