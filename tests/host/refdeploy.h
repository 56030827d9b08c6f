#pragma once
// The reference host's table access for deployments: rows kept in memory per table, the answers a
// test scripts for each operation, and a log of the operations called. Every access object a
// reference repository hands out shares its repository's data, so a test scripts the repository
// and then reads back what the manager did.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/deployment/depmgr.h"

struct RefDeployData {
    // Scripted result per operation name (0 when not scripted); a failing operation leaves
    // errNo and errText on the access.
    std::map<std::string, int> results;
    unsigned errNo = 0;
    QvUString errText;
    std::vector<std::string> calls;  // "name arg arg ..." in call order
    int liveAccesses = 0;            // access objects not yet deleted

    // Rows fetchTableRows serves by table id (copies go out, each offered to skipItems first),
    // and rows insertTableRows received.
    std::map<int, std::vector<std::unique_ptr<bindInfo_t>>> tableRows;
    std::map<int, std::vector<std::unique_ptr<bindInfo_t>>> insertedRows;
    // The integer and text column counts of an empty row of a table (initBindInfo).
    std::map<int, std::pair<unsigned, unsigned>> rowShapes;
    std::vector<scInfo_t> shortcutIds;
    std::map<std::pair<int, unsigned>, std::vector<uint32_t>> fieldIds;  // (object type, id)
    std::vector<QvUString> mappings1, mappings2, sessions1, sessions2;
    std::map<unsigned, unsigned> rowCounts;  // by subject id
    QvUString startTime;
    unsigned startTimeUtc = 0;

    int result(const std::string& name) const {
        auto it = results.find(name);
        return it == results.end() ? 0 : it->second;
    }
    // A row of the table's shape holding the given values (integers first, then texts).
    static std::unique_ptr<bindInfo_t> makeRow(unsigned ints, unsigned texts);
};

class TRefDeployTableAccess : public TDeployTableAccess {
  public:
    TRefDeployTableAccess(TRepositoryBase* repository, std::shared_ptr<RefDeployData> data);
    ~TRefDeployTableAccess() override;

    int listSubjects(int global, RWTPtrOrderedVector<existingSubjectInfo_t>& out) override;
    int getTableRowCount(int objectType, int deployMode, unsigned subjectId, int subjectType, unsigned& count,
                         const RWTValOrderedVector<int32_t>& tableFlags) override;
    int fetchShortcutIds(int objectType, unsigned objectId, RWTPtrOrderedVector<scInfo_t>& out) override;
    int getDependentFieldIds(int objectType, unsigned objectId, RWTValOrderedVector<uint32_t>& out) override;
    int storeIdMaps(unsigned folderId, RWTPtrOrderedVector<TSeqIdPool>& pools) override;
    int updateDeployedMappings(RWTValOrderedVector<QvUString>& list1,
                               RWTValOrderedVector<QvUString>& list2) override;
    int updateDeployedSessions(RWTValOrderedVector<QvUString>& list1,
                               RWTValOrderedVector<QvUString>& list2) override;
    int insertTableRows(int tableId, RWTPtrOrderedVector<bindInfo_t>& rows, TDeployManager* manager) override;
    int fetchTableRows(int objectType, int deployMode, int tableIndex, int subjectType, unsigned subjectId,
                       RWTPtrOrderedVector<bindInfo_t>& rows, TFetchCallbackInfo& info, int tableId) override;
    int retainWfSessLogsOf(unsigned newFolderId) override;
    int getDeployStartTime(QvUString& text, unsigned& utc) override;
    int initBindInfo(int tableId, bindInfo_t& row, int flag) override;

  private:
    // Logs the call and answers its scripted result, leaving the scripted error when it fails.
    int call(const std::string& name, const std::string& args = std::string());
    std::shared_ptr<RefDeployData> m_data;
};
