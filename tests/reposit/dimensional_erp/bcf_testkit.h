#pragma once
// Folder-node trees over the reference host: a repository whose sequences hand out consecutive
// ids and whose object-name look-up answers a name made from the type and id (both logged and
// scriptable like every host call), and builders for a fetched tree (attached, nothing marked).

#include <string>

#include "reposit/dimensional_erp/tbcfimpl.h"
#include "tests/host/refrepository.h"

namespace bcf_test {

constexpr uint32_t kBcfFolderId = 7;

class BcfRepository : public TRefRepository {
  public:
    BcfRepository() { setProjId(kBcfFolderId); }

    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        const int rc = TRefRepository::getNextSequence(name, firstId, count);
        if (rc == 0) {
            *firstId = next;
            next += count;
        }
        return rc;
    }
    int getObjectName(QvUString& name, unsigned objectType, unsigned objectId, unsigned folderId,
                      unsigned spare, unsigned& number) override {
        const int rc = TRefRepository::getObjectName(name, objectType, objectId, folderId, spare, number);
        if (rc == 0) {
            name = QvUString::format(u"obj%u.%u", objectType, objectId);
            number = objectId + 1000;
        }
        return rc;
    }

    // The names of the logged calls of one operation's family, e.g. all "...BCF" writes.
    std::vector<std::string> callsNamed(std::initializer_list<const char*> names) const {
        std::vector<std::string> out;
        for (const RefCall& c : calls())
            for (const char* n : names)
                if (c.name == n) out.push_back(c.name);
        return out;
    }

    unsigned next = 100;
};

// A root as fetched: its own id as root id, in folder kBcfFolderId.
inline TRepBCF* makeRoot(TRepositoryBase* rep, uint32_t nodeId, const QvUString& name = u"root") {
    auto* root = new TRepBCF;
    root->changeReposit(rep);
    root->setNodeId(nodeId);
    root->setRootId(nodeId);
    root->setSubjectId(kBcfFolderId);
    root->setName(name);
    return root;
}

// A fetched child folder hung under parent (which owns it).
inline TRepBCF* addFolder(TRepBCF& parent, uint32_t nodeId, const QvUString& name) {
    auto* f = new TRepBCF;
    f->changeReposit(parent.getRepository());
    f->setNodeId(nodeId);
    f->setParentId(parent.getNodeId());
    f->setSubjectId(kBcfFolderId);
    f->setName(name);
    f->setDescription(u"about " + name);
    parent.attachChild(f);
    return f;
}

// A fetched leaf hung under parent (which owns it).
inline TRepBusComponent* addLeaf(TRepBCF& parent, uint32_t id, uint32_t type, uint32_t objectId,
                                 uint32_t subtype = 0) {
    auto* l = new TRepBusComponent;
    l->changeReposit(parent.getRepository());
    l->setBusCompId(id);
    l->setSubjectId(kBcfFolderId);
    l->setNodeId(parent.getNodeId());
    l->setRefObjectType(type);
    l->setRefObjectId(objectId);
    l->setRefObjectSubtype(subtype);
    parent.attachChild(l);
    return l;
}

}  // namespace bcf_test
