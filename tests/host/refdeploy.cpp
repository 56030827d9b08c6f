#include "tests/host/refdeploy.h"

std::unique_ptr<bindInfo_t> RefDeployData::makeRow(unsigned ints, unsigned texts) {
    auto row = std::make_unique<bindInfo_t>();
    row->init(ints, texts, 0);
    row->intCount = ints;
    row->charCount = texts;
    return row;
}

TRefDeployTableAccess::TRefDeployTableAccess(TRepositoryBase* repository, std::shared_ptr<RefDeployData> data)
    : TDeployTableAccess(repository), m_data(std::move(data)) {
    ++m_data->liveAccesses;
}

TRefDeployTableAccess::~TRefDeployTableAccess() {
    --m_data->liveAccesses;
}

int TRefDeployTableAccess::call(const std::string& name, const std::string& args) {
    m_data->calls.push_back(args.empty() ? name : name + " " + args);
    const int result = m_data->result(name);
    if (result != 0) setError(m_data->errNo, m_data->errText);
    return result;
}

int TRefDeployTableAccess::listSubjects(int global, RWTPtrOrderedVector<existingSubjectInfo_t>&) {
    return call("listSubjects", std::to_string(global));
}

int TRefDeployTableAccess::getTableRowCount(int objectType, int deployMode, unsigned subjectId,
                                            int subjectType, unsigned& count,
                                            const RWTValOrderedVector<int32_t>&) {
    const int rc =
        call("getTableRowCount", std::to_string(objectType) + " " + std::to_string(deployMode) + " " +
                                     std::to_string(subjectId) + " " + std::to_string(subjectType));
    auto it = m_data->rowCounts.find(subjectId);
    count = it == m_data->rowCounts.end() ? 0 : it->second;
    return rc;
}

int TRefDeployTableAccess::fetchShortcutIds(int objectType, unsigned objectId,
                                            RWTPtrOrderedVector<scInfo_t>& out) {
    const int rc = call("fetchShortcutIds", std::to_string(objectType) + " " + std::to_string(objectId));
    if (rc == 0)
        for (const scInfo_t& entry : m_data->shortcutIds) out.append(new scInfo_t(entry));
    return rc;
}

int TRefDeployTableAccess::getDependentFieldIds(int objectType, unsigned objectId,
                                                RWTValOrderedVector<uint32_t>& out) {
    const int rc = call("getDependentFieldIds", std::to_string(objectType) + " " + std::to_string(objectId));
    if (rc == 0) {
        auto it = m_data->fieldIds.find({objectType, objectId});
        if (it != m_data->fieldIds.end())
            for (uint32_t id : it->second) out.append(id);
    }
    return rc;
}

int TRefDeployTableAccess::storeIdMaps(unsigned folderId, RWTPtrOrderedVector<TSeqIdPool>&) {
    return call("storeIdMaps", std::to_string(folderId));
}

int TRefDeployTableAccess::updateDeployedMappings(RWTValOrderedVector<QvUString>& list1,
                                                  RWTValOrderedVector<QvUString>& list2) {
    const int rc = call("updateDeployedMappings");
    for (const QvUString& name : m_data->mappings1) list1.append(name);
    for (const QvUString& name : m_data->mappings2) list2.append(name);
    return rc;
}

int TRefDeployTableAccess::updateDeployedSessions(RWTValOrderedVector<QvUString>& list1,
                                                  RWTValOrderedVector<QvUString>& list2) {
    const int rc = call("updateDeployedSessions");
    for (const QvUString& name : m_data->sessions1) list1.append(name);
    for (const QvUString& name : m_data->sessions2) list2.append(name);
    return rc;
}

int TRefDeployTableAccess::insertTableRows(int tableId, RWTPtrOrderedVector<bindInfo_t>& rows,
                                           TDeployManager*) {
    const int rc = call("insertTableRows", std::to_string(tableId) + " " + std::to_string(rows.entries()));
    if (rc == 0)
        for (bindInfo_t* row : rows)
            m_data->insertedRows[tableId].push_back(std::make_unique<bindInfo_t>(*row));
    return rc;
}

int TRefDeployTableAccess::fetchTableRows(int, int, int, int, unsigned subjectId,
                                          RWTPtrOrderedVector<bindInfo_t>& rows, TFetchCallbackInfo& info,
                                          int tableId) {
    const int rc = call("fetchTableRows", std::to_string(tableId) + " " + std::to_string(subjectId));
    if (rc != 0) return rc;
    auto* manager = static_cast<TDeployManager*>(info.owner);
    for (const auto& stored : m_data->tableRows[tableId]) {
        auto row = std::make_unique<bindInfo_t>(*stored);
        const int skip = manager ? manager->skipItems(tableId, row.get(), 0) : 0;
        if (skip < 0) return -1;
        if (skip == 0) rows.append(row.release());
    }
    info.state = 4;
    return 0;
}

int TRefDeployTableAccess::retainWfSessLogsOf(unsigned newFolderId) {
    return call("retainWfSessLogsOf", std::to_string(newFolderId));
}

int TRefDeployTableAccess::getDeployStartTime(QvUString& text, unsigned& utc) {
    const int rc = call("getDeployStartTime");
    if (rc == 0) {
        text = m_data->startTime;
        utc = m_data->startTimeUtc;
    }
    return rc;
}

int TRefDeployTableAccess::initBindInfo(int tableId, bindInfo_t& row, int) {
    const int rc = call("initBindInfo", std::to_string(tableId));
    if (rc != 0) return rc;
    auto it = m_data->rowShapes.find(tableId);
    if (it == m_data->rowShapes.end()) return -1;
    row.init(it->second.first, it->second.second, 0);
    row.intCount = it->second.first;
    row.charCount = it->second.second;
    return 0;
}
