#include "reposit/export/expmgr.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepobj.h"

std::atomic<int> TExportManager::s_traceOn{0};
std::atomic<zostream*> TExportManager::s_traceStream{nullptr};

ExportTraceParameters_t::ExportTraceParameters_t() {
    m_uints.reserve(64);
    m_strings.reserve(64);
    m_ints.reserve(64);
}

void ExportTraceParameters_t::addUInts(std::initializer_list<uint32_t> values) {
    m_uints.insert(m_uints.end(), values.begin(), values.end());
}

void ExportTraceParameters_t::addStrings(std::initializer_list<QvUString> values) {
    m_strings.insert(m_strings.end(), values.begin(), values.end());
}

void ExportTraceParameters_t::addInts(std::initializer_list<int> values) {
    m_ints.insert(m_ints.end(), values.begin(), values.end());
}

uint32_t ExportTraceParameters_t::nextUInt() {
    if (!QVASSERT(m_uintPos < m_uints.size())) return 0;
    return m_uints[m_uintPos++];
}

QvUString ExportTraceParameters_t::nextString() {
    if (!QVASSERT(m_stringPos < m_strings.size())) return QvUString();
    return m_strings[m_stringPos++];
}

int ExportTraceParameters_t::nextInt() {
    if (!QVASSERT(m_intPos < m_ints.size())) return 0;
    return m_ints[m_intPos++];
}

void TExportManager::setTraceOn(int on) {
    s_traceOn.store(on);
}

void TExportManager::setTraceStream(zostream* stream) {
    s_traceStream.store(stream);
}

int TExportManager::isTraceOn(const TRuntimeClass* recordClass) {
    if (recordClass == nullptr) return 0;
    if (recordClass != QV_RUNTIME_CLASS(TExportDep)) return 0;
    return s_traceOn.load();
}

void TExportManager::traceProcess(const QvUString& className, uint32_t stepIndex,
                                  const QvUString& functionName, const QvUString& status) {
    zostream* out = s_traceStream.load();
    if (out == nullptr) return;
    QvUString line;
    line.sprint(u"Class: %s,  Index: %d,  Function: %s\n", className.c_str(), static_cast<int>(stepIndex),
                functionName.c_str());
    *out << line;
    if (!status.isEmpty()) {
        QvUString statusLine;
        statusLine.sprint(u"Status: %s\n", status.c_str());
        *out << statusLine;
    }
    *out << endl;
}
