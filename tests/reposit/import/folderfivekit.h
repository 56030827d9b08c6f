// A repository that knows only the source kind and one folder, "F" (id 5), and a cache manager
// standing for that folder: the least a nested import of a source needs.
#pragma once

#include <gtest/gtest.h>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace folderfive {

class FolderFiveHost : public TRefRepository {
  public:
    xh::TableNRTS registry;
    FolderFiveHost() : TRefRepository(u"R") {
        registry.types = {{QvUString(u"Oracle"), 4}};
        setDbTypeRegistry(&registry);
        setUser(new TRepUser);  // ids of a database definition are drawn for a user
        EXPECT_EQ(initObjectTree(), 0);
    }
    ~FolderFiveHost() override { setDbTypeRegistry(nullptr); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        auto* entry = new TRepObjectType;
        entry->setObjectType(1);
        entry->setObjectName(QvUString(u"Source Definition"));
        out.append(entry);
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int findFolderId(const QvUString& name, unsigned& id) override {
        if (!name.equalsIgnoreCase(QvUString(u"F"))) return -1;
        id = 5;
        return 0;
    }
    int fetchFolder(unsigned id, TRepFolder* folder) override {
        if (id != 5) return -1;
        folder->setFolderName(QvUString(u"F"));
        folder->setFolderId(5);
        return 0;
    }
};

class FolderFiveCache : public TCacheManager {
  public:
    explicit FolderFiveCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return 5; }

  private:
    TRepositoryBase* m_repository;
};

}  // namespace folderfive
