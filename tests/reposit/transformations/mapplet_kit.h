#pragma once
// What the mapplet tests share: a mapping that records what its mapplet transformation asks of
// it, and a mapplet transformation with the catalogue's attributes, holding such a mapping.

#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/reposit/object/attr_testutil.h"
#include "tests/reposit/transformations/twcopy_kit.h"

namespace mplkit {

// Records the calls a mapplet transformation makes on its mapping, in order.
class RecordingMapping : public TLoaderMapping {
  public:
    explicit RecordingMapping(std::vector<std::string>* log = nullptr) : m_log(log) {}

    int validateMapping(zostream*, int flag) override {
        note("validateMapping:" + std::to_string(flag));
        return valid;
    }
    void cleanUpAnalyzeDependencies() override {
        note("cleanUpAnalyzeDependencies");
        TLoaderMapping::cleanUpAnalyzeDependencies();
    }
    void propagateParentID(uint32_t id, uint32_t version, int flag) override {
        note("propagateParentID:" + std::to_string(id) + "," + std::to_string(version) + "," +
             std::to_string(flag));
    }
    int updateMappletWidget(int flag) override {
        note("updateMappletWidget:" + std::to_string(flag));
        return 0;
    }
    int assignIds(TCacheManager*) override {
        note("assignIds");
        if (getMappingId() == 0) setMappingId(idToAssign, 0);
        return 0;
    }
    int setIds(TDeepCopy*, uint32_t) override {
        note("setIds");
        if (idToSet != 0) setMappingId(idToSet, 0);
        return 1;
    }
    int countIds(TRepositObject* source, TDeepCopy*, int, int, int) override {
        note(std::string("countIds:") + (source == nullptr ? "none" : source == this ? "own" : "other"));
        return countResult;
    }
    int exportXMLNode(TXMLNode*, TXMLExportContext&, TXMLNode*) override {
        note("exportXMLNode");
        return 7;
    }
    void setParentLocked(int locked) override { note("setParentLocked:" + std::to_string(locked)); }
    void changeStatus() override { note("changeStatus"); }
    int doRevertChildren(TRevertManager*, TDepGraph*, int) override { return childrenNeedRevert; }
    int revertChildren(TRevertManager*, TDepGraph*, TDependency*, uint32_t) override {
        note("revertChildren");
        return revertChildrenResult;
    }

    int valid = 1;
    uint32_t idToAssign = 0;
    uint32_t idToSet = 0;
    int childrenNeedRevert = 0;
    int revertChildrenResult = 0;
    int countResult = 1;

  private:
    void note(const std::string& call) {
        if (m_log != nullptr) m_log->push_back(call);
    }
    std::vector<std::string>* m_log;
};

// A mapplet transformation "MPL" (id 12, folder 41, version 3) with the catalogue's attributes,
// holding a recording mapping.
inline std::unique_ptr<TMappletWidget> mapplet(TRepositoryBase* host, std::vector<std::string>* log = nullptr,
                                               uint32_t id = 12) {
    auto w = std::make_unique<TMappletWidget>();
    w->setName(u"MPL");
    w->setDescription(u"mpl description");
    w->m_objectId = id;
    w->m_subjectId = 41;
    w->setVersionNumber(3, 0);
    w->changeReposit(host);
    w->setAttributeTree(catalogueTree(44).release());
    w->adoptMapping(new RecordingMapping(log));
    w->getMapping()->changeReposit(host);
    return w;
}

inline RecordingMapping& mappingOf(const TMappletWidget& w) {
    return *dynamic_cast<RecordingMapping*>(w.getMapping());
}

// An instance of the kind, with the widget type and instance id given, added to the mapping.
template <class I>
I* addInstance(TLoaderMapping& mapping, uint32_t widgetType, uint32_t instanceId) {
    auto* instance = new I;
    instance->setObjectType(widgetType);
    instance->setInstanceId(instanceId);
    instance->setInstanceName(QvUString::format(u"I%u", instanceId));
    mapping.add(instance);
    return instance;
}

}  // namespace mplkit
