#pragma once
// Sessions to copy and replace: a host that offers readers 5 (the default) and 6 and writer 7,
// readers and writer keeping file information, and lists connections; mappings SRC1, SRC2 -> SQ
// -> TGT with a target LONE that nothing feeds, built alike in as many mappings as a test needs;
// a copy engine that hands one mapping over as another and one connection as another; and a
// catalogue whose copy messages show their number and arguments.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/textlink.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refassert.h"
#include "tests/reposit/validation/mapvalidkit.h"

namespace sesscopy {

inline void installCatalogue() {
    std::unordered_map<int, QvUString> table = {{60003, u"COPY"}, {60004, u"REPLACE"}};
    for (int n : {60002, 60005, 60006, 60007})
        table[n] = QvUString(u"{") + QvUString::format(u"%d", n) + QvUString(u" %s,%s}");
    table[60001] = u"{60001 %s}";
    qvSetMsgCatalogue(std::move(table));
}

class Host : public TRefRepository {
  public:
    Host() { useSequences(300); }
    int getDefaultSessionConfigId(unsigned, unsigned& configId, unsigned&, unsigned&) override {
        configId = 70;
        return 0;
    }
    int fetchSessionConfig(unsigned, unsigned, unsigned, unsigned, unsigned, TRepositObject*& out,
                           eQVShortCutMode) override {
        auto* config = new TSessionConfig;  // the caller's
        config->changeReposit(this);
        out = config;
        return 0;
    }
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        for (auto [type, subtype] : {std::pair{78u, 5u}, std::pair{78u, 6u}, std::pair{79u, 7u}}) {
            auto* e = new TRepSessionExtension;
            e->setExtnType(type, subtype);
            e->setName(QvUString::format(u"E%u", subtype));
            e->setFlags(TRepSessionExtension::kHasFileInfo);
            out.append(e);
        }
        return 0;
    }
    // While refuse is set the extension kinds cannot be listed.
    int refuseExtensionKinds = 0;
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& out) override {
        if (refuseExtensionKinds) return -1;
        for (auto [type, subtype, isDefault] :
             {std::tuple{78u, 5u, 1u}, std::tuple{78u, 6u, 0u}, std::tuple{79u, 7u, 1u}}) {
            auto* link = new TRepDbtyp2Extension;
            link->setDbType(1);
            link->setExtType(type);
            link->setExtSubtype(subtype);
            link->setBitOptions(isDefault);
            out.append(link);
        }
        return 0;
    }
    int listExtensionSubTypesForDbType(int dbType, unsigned extensionType,
                                       RWTPtrOrderedVector<TExtensionType>& subtypes) override {
        if (refuseExtensionKinds) return -1;
        return TRefRepository::listExtensionSubTypesForDbType(dbType, extensionType, subtypes);
    }
    int fetchMapping(unsigned, unsigned, unsigned, TLoaderMapping*& out, eQVShortCutMode, TRepWidget*, int,
                     unsigned) override {
        out = nullptr;
        return -1;
    }
    // The repository's connections: id -> (type, subtype); fetches of refused ids fail.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> connections;
    std::set<uint32_t> refused;
    int fetches = 0;
    int listConnections(RWTPtrOrderedVector<TGenericObject>& out, unsigned objectType, int) override {
        for (const auto& [id, kind] : connections) {
            if (kind.first != objectType) continue;
            auto* summary = new TGenericObject;
            summary->id = id;
            summary->objectType = kind.first;
            summary->objectSubType = kind.second;
            out.append(summary);
        }
        return 0;
    }
    int fetchConnection(unsigned id, TRepConnection*& out) override {
        ++fetches;
        out = nullptr;
        auto found = connections.find(id);
        if (found == connections.end() || refused.count(id) != 0) return -1;
        out = new TRepConnection;
        out->setConnectionId(id);
        out->setObjectType(found->second.first);
        out->setSubType(found->second.second);
        return 0;
    }
};

// A copy engine that hands each object given in `over` over as its counterpart and every other
// object as itself, with a state manager whose copy option a test may fix per object.
class StateManager : public TDefaultCopyStateManager {
  public:
    std::unordered_map<const TRepositObject*, TCopyOption> options;
    TCopyOption getCopyOption(const TRepositObject* object) override {
        auto found = options.find(object);
        return found != options.end() ? found->second : TDefaultCopyStateManager::getCopyOption(object);
    }
};

class Engine : public TDeepCopy {
  public:
    explicit Engine(TRepositoryBase* target) {
        states = new StateManager;
        setCopyStateManager(states);
        setTargetRepository(target);
        setMessageStream(&out);
    }
    TRepositObject* processObject(TRepositObject* object, uint32_t, int*) override {
        auto found = over.find(object);
        return found != over.end() ? found->second : object;
    }
    std::unordered_map<TRepositObject*, TRepositObject*> over;
    StateManager* states;  // the engine's
    zostrstream out;
};

// SRC1, SRC2 -> SQ -> TGT and LONE, in one mapping of the host.
struct MappingKit {
    explicit MappingKit(Host& host) {
        kit.mapping.changeReposit(&host);
        source1 = kit.source("SRC1");
        source2 = kit.source("SRC2");
        qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
        target = kit.target("TGT");
        lonely = kit.target("LONE");
        kit.link(source1, qualifier);
        kit.link(source2, qualifier);
        kit.link(qualifier, target);
        for (TWidgetInstance* i : all()) i->changeReposit(&host);
    }
    std::vector<TWidgetInstance*> all() { return {source1, source2, qualifier, target, lonely}; }

    vkit::Kit kit;
    TSourceInstance* source1 = nullptr;
    TSourceInstance* source2 = nullptr;
    TDataSrcQualInstance* qualifier = nullptr;
    TTargetInstance* target = nullptr;
    TTargetInstance* lonely = nullptr;
};

// A complete session named "s_copy" for the first mapping.
struct Fixture {
    Fixture() {
        installCatalogue();
        host.setDbTypeRegistry(&first.kit.registry);
        session = std::make_unique<TSessionTask>();
        session->changeReposit(&host);
        session->setName(u"s_copy");
        session->m_taskId = 41;
        RefAssertScope quiet;
        EXPECT_EQ(session->createDefaultSession(7, 23, &first.kit.mapping), 0);
    }
    ~Fixture() { host.setDbTypeRegistry(nullptr); }

    // A new session of the host to copy into.
    std::unique_ptr<TSessionTask> blank() {
        auto made = std::make_unique<TSessionTask>();
        made->changeReposit(&host);
        return made;
    }

    Host host;
    MappingKit first{host};
    std::unique_ptr<TSessionTask> session;
};

// "instance id/extension id/widget type" of every extension, in the session's order.
inline std::vector<std::string> extensionsOf(TSessionTask& session) {
    std::vector<std::string> out;
    for (const TRepSessionExtension* e : session.getSessionExtensions())
        out.push_back(std::to_string(e->getSessWidgInstId()) + "/" + std::to_string(e->getExtnId()) + "/" +
                      std::to_string(e->getWidgetType()));
    return out;
}

inline std::vector<std::string> instancesOf(TSessionTask& session) {
    std::vector<std::string> out;
    for (const TSessWidgetInstance* i : session.getSessWidgetInstances())
        out.push_back(std::to_string(i->getInstanceId()) + ":" + i->getInstanceName().toUtf8());
    return out;
}

}  // namespace sesscopy
