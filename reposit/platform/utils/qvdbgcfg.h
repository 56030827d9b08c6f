#pragma once
// The debugger configuration: what a debugging or data-profiling run asks for. The debugging
// client fills it; the library reads it to build the transient workflow and session of the run.
// The per-table records of the run join this header with the debugger helper.

#include <map>

#include "reposit/platform/i18n/qvustring.h"

class QvDebuggerConfig {
  public:
    // What the run executes.
    enum Kind : int { kRunWorklet = 1, kRunSession = 2, kRunMappingSession = 3 };

    QvDebuggerConfig() = default;
    QvDebuggerConfig(const QvDebuggerConfig&) = default;
    QvDebuggerConfig& operator=(const QvDebuggerConfig&) = default;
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

  private:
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
};
