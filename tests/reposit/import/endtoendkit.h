// A folder of objects saved into a reference host on its own database file, exported to a
// document, and a second host that the document is imported into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refrepository.h"

namespace e2e {

// The reference host with what a save needs of a store: no other client holds a lock, and saved
// definitions, targets and folders become rows that later fetches and look-ups find.
class StoreHost : public TRefRepository {
  public:
    explicit StoreHost(const QvUChar* name) : TRefRepository(name) {}
    int multiPreSaveCheck(unsigned, RWTPtrOrderedVector<RPreSaveChkElem>& checks,
                          RWTPtrOrderedVector<RPreSaveChkReplyElem>*& verdicts) override {
        verdicts = new RWTPtrOrderedVector<RPreSaveChkReplyElem>;  // the caller's
        for (size_t i = 0; i < checks.entries(); ++i) verdicts->append(new RPreSaveChkReplyElem);
        return 0;
    }
    int insertFolder(TRepFolder* folder) override {
        storeFolder(folder->getFolderId(), folder->getFolderName());
        return 0;
    }
    int findFolderId(const QvUString& name, unsigned& id) override {
        return findFolderIdByName(name.c_str(), id);
    }
    // The folders belong to the administrator, who may read and write them.
    int fetchFolder(unsigned id, TRepFolder* folder) override {
        if (fetchFolderById(id, folder) != 0) return -1;
        folder->setOwnerId(1);
        folder->setPermissions(TRepFolder::PARTY_OWNER, TRepFolder::PERM_READ);
        folder->setPermissions(TRepFolder::PARTY_OWNER, TRepFolder::PERM_WRITE);
        return 0;
    }
    int isFolderNew(unsigned) override { return 0; }
    int insertDBD(TRepDBD* dbd, int flag) override {
        if (TRefRepository::insertDBD(dbd, flag) != 0 || storeDBD(*dbd) != 0) return -1;
        if (const TRepSource* source = dbd->getSource())
            storeObjectId(getProjId(), 1, source->getName(), source->getObjectId(), dbd->getName());
        return 0;
    }
    unsigned getSourceDBDId(unsigned sourceId) override {
        unsigned dbdId = 0;
        store().exec(
            "SELECT DBD_ID FROM REF_SOURCE_DBD WHERE SOURCE_ID = ?", {int64_t{sourceId}},
            [&dbdId](const RefSqlRow& row) { dbdId = static_cast<unsigned>(std::get<int64_t>(row[0])); });
        return dbdId;
    }
    int insertTarget(TRepTarget* target, int flag, int flag2) override {
        if (TRefRepository::insertTarget(target, flag, flag2) != 0 || storeTarget(*target) != 0) return -1;
        storeObjectId(getProjId(), 2, target->getName(), target->getObjectId());
        return 0;
    }
    // The kinds this folder holds, which the import looks up by number before it builds anything.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {
            {1, u"Source Definition"}, {2, u"Target Definition"}, {5, u"Expression"}, {21, u"Mapping"},
            {44, u"Mapplet"},          {68, u"Session"},          {70, u"Worklet"},   {71, u"Workflow"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;  // the caller's
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int insertWidget(TRepWidget* widget, int flag, int flag2) override {
        if (TRefRepository::insertWidget(widget, flag, flag2) != 0 || storeWidget(*widget) != 0) return -1;
        storeObjectId(getProjId(), widget->getObjectType(), widget->getName(), widget->getObjectId());
        return 0;
    }

    // The ids of saved objects by folder, kind and name (a source's by its definition's name too),
    // which the copy asks for before it decides between copying and reusing; 0 when none is saved.
    int multiFindObjectId(RWTPtrSortedVector<RMultiFindIdReq>& requests) override {
        if (TRefRepository::multiFindObjectId(requests) != 0) return -1;
        for (RMultiFindIdReq* request : requests) {
            request->objectId = 0;
            const bool byDbd = request->objectType == 1 && !request->extraName.isEmpty();
            std::string sql =
                "SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND NAME = ?";
            std::vector<RefSqlValue> args{int64_t{request->subjectId}, int64_t{request->objectType},
                                          request->name.toUtf8()};
            if (byDbd) {
                sql += " AND DBD_NAME = ?";
                args.emplace_back(request->extraName.toUtf8());
            }
            store().exec(sql + " ORDER BY ROWID LIMIT 1", args, [request](const RefSqlRow& row) {
                request->objectId = static_cast<unsigned>(std::get<int64_t>(row[0]));
            });
        }
        return 0;
    }

    // Saved objects come back as saved: their copies were stored while the save was still under
    // way, so the new and modified marks they carried are cleared here, as rows read from a
    // database would never carry them.
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping* mapping) override {
        const size_t before = replies.entries();
        const int result = TRefRepository::multiObjFetchOnly(requests, replies, mapping);
        for (size_t i = before; result == 0 && i < replies.entries(); ++i)
            if (replies[i]->status == 0) settle(replies[i]->object);
        return result;
    }
    using TRefRepository::fetchWidget;
    int fetchWidget(unsigned id, unsigned version, unsigned refTime, TRepTable*& out, eQVShortCutMode mode,
                    int flag, unsigned lockType) override {
        const int result = TRefRepository::fetchWidget(id, version, refTime, out, mode, flag, lockType);
        if (result == 0) settle(out);
        return result;
    }
    static void settle(TRepositObject* object) {
        if (object == nullptr) return;
        object->changeStatus();
        if (auto* source = dynamic_cast<TRepSource*>(object);
            source != nullptr && source->getDBD() != nullptr)
            source->getDBD()->changeStatus();
    }

    // Opens a fresh database at path and makes the repository ready for saves.
    int open(const std::string& path, unsigned repositoryId, NRTS* registry) {
        std::filesystem::remove(path);
        if (useDatabaseFile(path) != 0) return -1;
        setRepositoryId(repositoryId);
        setDbTypeRegistry(registry);
        auto* user = new TRepUser;  // the repository owns it
        user->setUserId(1);
        user->setUserName(u"Administrator");
        setUser(user);
        useSequences();
        setCodePage(QvLocaleManager::eUTF8);
        setConnected(1);
        return initObjectTree();
    }
    ~StoreHost() override { setDbTypeRegistry(nullptr); }

    // Every row of every table, in a stable order, as text: what a run that changes nothing
    // leaves as it found it.
    std::string snapshot() {
        std::vector<std::string> tables;
        store().exec("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {},
                     [&tables](const RefSqlRow& row) { tables.push_back(std::get<std::string>(row[0])); });
        std::string out;
        for (const std::string& table : tables) {
            std::vector<std::string> rows;
            store().exec("SELECT * FROM \"" + table + "\"", {}, [&rows](const RefSqlRow& row) {
                std::string line;
                for (const RefSqlValue& value : row) {
                    if (const auto* n = std::get_if<int64_t>(&value))
                        line += std::to_string(*n);
                    else if (const auto* t = std::get_if<std::string>(&value))
                        line += *t;
                    else if (const auto* b = std::get_if<std::vector<char>>(&value))
                        line += std::string(b->begin(), b->end());
                    line += '|';
                }
                rows.push_back(std::move(line));
            });
            std::sort(rows.begin(), rows.end());
            out += "[" + table + "]\n";
            for (const std::string& line : rows) out += line + "\n";
        }
        return out;
    }
};

}  // namespace e2e
