#pragma once
// What the dimensional-model tests share: a reference repository that answers sequences, the
// exists checks, dimension and target fetches; a cache manager that answers cubes and level
// hierarchies; a revert manager that records what it is told; a registered target class; and
// builders of small dimensions and cubes.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dimensional_erp/tcube.h"
#include "reposit/dimensional_erp/tdimn.h"
#include "reposit/dimensional_erp/tfact.h"
#include "reposit/dimensional_erp/thirarch.h"
#include "reposit/dimensional_erp/tlevel.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/trepuser.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"

namespace dim_test {

// A target that can travel in an archive and be copied, and that records its reverts.
class DimTarget : public TRepTarget {
    QV_DECLARE_SERIAL(DimTarget)

  public:
    DimTarget() = default;
    explicit DimTarget(uint32_t id) { m_objectId = id; }
    int revert(TRevertManager*, uint32_t) override {
        ++m_reverts;
        return m_revertResult;
    }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // A copy carries the id, and nothing of a table.
    int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override {
        return TRepositObject::copyObject(source, flags, copyEngine);
    }
    void bitwiseCopy(const TRepositObject* source) override;
    int m_reverts = 0;
    int m_revertResult = 0;  // what revert answers
};

// The reference host with numbered sequences, scripted exists checks and fetches.
class DimRepository : public TRefRepository {
  public:
    DimRepository() {
        setProjId(2);
        setRepositoryId(9);
        auto* user = new TRepUser;
        user->setUserId(11);
        setUser(user);
    }
    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        const int result = TRefRepository::getNextSequence(name, firstId, count);
        if (result == 0 && firstId) {
            unsigned& last = m_sequences[name];
            *firstId = last + 1;
            last += count;
        }
        return result;
    }
    // The dimension the next fetch hands out (owned by the caller of the fetch).
    std::function<TRepDimension*()> makeDimension;
    int fetchDimension(unsigned id, unsigned version, unsigned refTime, TRepDimension*& out, const void* a,
                       const void* b, const void* c, const void* d, int n1, int n2) override {
        const int result = TRefRepository::fetchDimension(id, version, refTime, out, a, b, c, d, n1, n2);
        if (result == 0 && makeDimension) out = makeDimension();
        return result;
    }
    // A new DimTarget with the id asked for; the id 0 fails as the library's own fetch does.
    int fetchTarget(unsigned id, unsigned version, unsigned refTime, TRepTarget*& target,
                    eQVShortCutMode mode, unsigned lockType) override {
        const int result = hostCall(
            "fetchTarget", {refArg(id), refArg(version), refArg(refTime), refArg(mode), refArg(lockType)});
        if (result != 0 || id == 0) return -1;
        auto* made = new DimTarget(id);
        made->m_revertResult = targetRevertResult;
        target = made;
        return 0;
    }
    // What the revert of each target fetched from now on answers.
    int targetRevertResult = 0;

    std::map<std::string, unsigned> m_sequences;
};

// The host's cache manager: cubes and level hierarchies by id, and the unlocks it was asked for.
class DimCache : public TCacheManager {
  public:
    explicit DimCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    TRepCube* getCube(unsigned id, unsigned, unsigned, int, int, int, unsigned) override {
        cubeAsked.push_back(id);
        return makeCube ? makeCube() : nullptr;
    }
    TRepLevelHierarchy* getLevelInstance(unsigned dimensionId, unsigned hierarchyId, unsigned levelId, int,
                                         int, int) override {
        levelsAsked.push_back({dimensionId, hierarchyId, levelId});
        auto it = levels.find(levelId);
        return it == levels.end() ? nullptr : it->second;
    }
    int readUnlock(TRepositObject*) override {
        unlocks.push_back("read");
        return 1;
    }
    int writeUnlock(TRepositObject*) override {
        unlocks.push_back("write");
        return 1;
    }
    std::function<TRepCube*()> makeCube;  // what getCube hands out (the caller's)
    std::map<uint32_t, TRepLevelHierarchy*> levels;
    std::vector<unsigned> cubeAsked;
    std::vector<std::vector<unsigned>> levelsAsked;
    std::vector<std::string> unlocks;

  private:
    TRepositoryBase* m_repository;
};

// Records what a revert reports and asks.
class DimRevertManager : public TRevertManager {
  public:
    explicit DimRevertManager(TCacheManager* cache) : m_cache(cache) {}
    void reportWarning(unsigned code, const QvUString&) override { messages.push_back(code); }
    void reportError(unsigned code, const QvUString&) override { messages.push_back(code); }
    void setRevertedObject(TRepositObject* object) override { reverted.push_back(object); }
    int isRevertedObject(TRepositObject* object) override {
        for (TRepositObject* o : reverted)
            if (o == object) return 1;
        return 0;
    }
    int confirmRevert(uint32_t type, const QvUString&) override {
        confirmTypes.push_back(type);
        return confirm;
    }
    TCacheManager* getCacheManager() override { return m_cache; }
    void fixUIAfterRevert(TRepositObject*, TRepositObject*) override { ++uiFixes; }

    std::vector<unsigned> messages;
    std::vector<TRepositObject*> reverted;
    std::vector<uint32_t> confirmTypes;
    int confirm = 1;
    int uiFixes = 0;

  private:
    TCacheManager* m_cache;
};

inline TRepLevelHierarchy* node(TRepDimension* dimension, uint32_t levelId) {
    auto* n = new TRepLevelHierarchy(dimension);
    n->m_levelId = levelId;
    return n;
}

inline TRepDimension* dimensionWithLevels(uint32_t id, std::initializer_list<uint32_t> levelIds) {
    auto* d = new TRepDimension;
    d->m_dimensionId = id;
    for (uint32_t levelId : levelIds) {
        auto* l = new TRepLevel;
        l->m_levelId = levelId;
        d->addLevel(l);
    }
    return d;
}

}  // namespace dim_test
