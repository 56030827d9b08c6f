#pragma once
// The debugger configuration: what a debugging or data-profiling run asks for. The debugging
// client fills it; the library reads it to build the transient workflow and session of the run.
// It owns its per-table records (qvdbgtbl.h); copies are deep.

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvdbgtbl.h"

class QvDebuggerConfig {
  public:
    // What the run executes.
    enum Kind : int { kRunWorklet = 1, kRunSession = 2, kRunMappingSession = 3 };

    QvDebuggerConfig() = default;
    QvDebuggerConfig(const QvDebuggerConfig& other);
    QvDebuggerConfig& operator=(const QvDebuggerConfig& other);
    virtual ~QvDebuggerConfig() = default;

    int getConfigKind() const { return m_kind; }
    void setConfigKind(int kind) { m_kind = kind; }

    unsigned getMappingId() const { return m_mappingId; }
    void setMappingId(unsigned id) { m_mappingId = id; }
    unsigned getFolderId() const { return m_folderId; }
    void setFolderId(unsigned id) { m_folderId = id; }
    unsigned getWorkletId() const { return m_workletId; }
    void setWorkletId(unsigned id) { m_workletId = id; }
    unsigned getSessionId() const { return m_sessionId; }
    void setSessionId(unsigned id) { m_sessionId = id; }
    unsigned getSessConfigId() const { return m_sessConfigId; }
    void setSessConfigId(unsigned id) { m_sessConfigId = id; }

    // The client's two switches that gate building a debug workflow: a non-zero first value
    // refuses the build unless the second is 1.
    int getEntryCheckFirst() const { return m_entryCheckFirst; }
    int getEntryCheckSecond() const { return m_entryCheckSecond; }
    void setEntryCheck(int first, int second) {
        m_entryCheckFirst = first;
        m_entryCheckSecond = second;
    }

    // Session and session-configuration parameters by number; an unset one reads empty.
    QvUString getSessParamValue(int number) const { return lookup(m_sessParams, number); }
    void setSessParam(int number, const QvUString& value) { m_sessParams[number] = value; }
    QvUString getCfgParamValue(int number) const { return lookup(m_cfgParams, number); }
    void setCfgParam(int number, const QvUString& value) { m_cfgParams[number] = value; }

    // ---- tables ----
    // Appends the table (taken over); null is ignored.
    void addTableInfo(QvTableInfo* table);
    // The first table with the key, or null.
    QvTableInfo* getTableInfo(uint32_t key) const;
    const std::vector<std::unique_ptr<QvTableInfo>>& getTables() const { return m_tables; }
    // Hands every table over to the caller and leaves the list empty.
    std::vector<std::unique_ptr<QvTableInfo>> takeTables();
    // The mapplet instances the client shows expanded.
    std::vector<uint32_t>& getExpandedMapplets() { return m_expandedMapplets; }
    const std::vector<uint32_t>& getExpandedMapplets() const { return m_expandedMapplets; }

  private:
    void indexTables();
    static QvUString lookup(const std::map<int, QvUString>& params, int number) {
        auto it = params.find(number);
        return it == params.end() ? QvUString() : it->second;
    }

    int m_kind = 0;
    unsigned m_mappingId = 0;
    unsigned m_folderId = 0;
    unsigned m_workletId = 0;
    unsigned m_sessionId = 0;
    unsigned m_sessConfigId = 0;
    int m_entryCheckFirst = 0;
    int m_entryCheckSecond = 0;
    std::map<int, QvUString> m_sessParams;
    std::map<int, QvUString> m_cfgParams;
    std::vector<std::unique_ptr<QvTableInfo>> m_tables;
    std::unordered_map<uint32_t, QvTableInfo*> m_tableByKey;  // the first table of each key
    std::vector<uint32_t> m_expandedMapplets;
};
