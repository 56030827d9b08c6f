/*
 * Copies, assigns and hands over the configuration's table records. The vector owns the records
 * and the map holds plain pointers into them, so every change to the vector must be matched in the
 * map.
 */
#include "reposit/platform/utils/qvdbgcfg.h"

#include <utility>

QvDebuggerConfig::QvDebuggerConfig(const QvDebuggerConfig& other)
    : m_kind(other.m_kind),
      m_mappingId(other.m_mappingId),
      m_folderId(other.m_folderId),
      m_workletId(other.m_workletId),
      m_sessionId(other.m_sessionId),
      m_sessConfigId(other.m_sessConfigId),
      m_entryCheckFirst(other.m_entryCheckFirst),
      m_entryCheckSecond(other.m_entryCheckSecond),
      m_sessParams(other.m_sessParams),
      m_cfgParams(other.m_cfgParams),
      m_expandedMapplets(other.m_expandedMapplets) {
    m_tables.reserve(other.m_tables.size());
    for (const std::unique_ptr<QvTableInfo>& table : other.m_tables)
        if (table) m_tables.push_back(std::make_unique<QvTableInfo>(*table));
    // The other object's map points at its own records, so the index is built afresh from the
    // copies.
    indexTables();
}

QvDebuggerConfig& QvDebuggerConfig::operator=(const QvDebuggerConfig& other) {
    if (this == &other) return *this;
    // The deep copy is made before any member changes, so a failure while copying leaves this
    // object intact.
    QvDebuggerConfig copy(other);
    m_kind = copy.m_kind;
    m_mappingId = copy.m_mappingId;
    m_folderId = copy.m_folderId;
    m_workletId = copy.m_workletId;
    m_sessionId = copy.m_sessionId;
    m_sessConfigId = copy.m_sessConfigId;
    m_entryCheckFirst = copy.m_entryCheckFirst;
    m_entryCheckSecond = copy.m_entryCheckSecond;
    m_sessParams = std::move(copy.m_sessParams);
    m_cfgParams = std::move(copy.m_cfgParams);
    m_tables = std::move(copy.m_tables);
    m_expandedMapplets = std::move(copy.m_expandedMapplets);
    indexTables();
    return *this;
}

void QvDebuggerConfig::addTableInfo(QvTableInfo* table) {
    if (table == nullptr) return;
    m_tables.emplace_back(table);
    // emplace keeps an existing entry: a second table with key 5 joins the list, but lookup still
    // returns the first.
    m_tableByKey.emplace(table->getKey(), table);
}

QvTableInfo* QvDebuggerConfig::getTableInfo(uint32_t key) const {
    auto it = m_tableByKey.find(key);
    return it == m_tableByKey.end() ? nullptr : it->second;
}

std::vector<std::unique_ptr<QvTableInfo>> QvDebuggerConfig::takeTables() {
    std::vector<std::unique_ptr<QvTableInfo>> out = std::move(m_tables);
    m_tables.clear();
    // The caller now owns the records, and stale pointers must not be found.
    m_tableByKey.clear();
    return out;
}

void QvDebuggerConfig::indexTables() {
    m_tableByKey.clear();
    // Walking in list order keeps the first table of a repeated key.
    for (const std::unique_ptr<QvTableInfo>& table : m_tables)
        m_tableByKey.emplace(table->getKey(), table.get());
}
