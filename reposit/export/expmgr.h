#pragma once
// The export run's manager. For now it holds the developer's trace: a process-wide switch and
// stream, and the record format every tracing export class writes its numbered steps in.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"

struct TRuntimeClass;
class zostream;

// The values of one trace step, read back in the order they were added: numbers from the
// unsigned list, texts from the string list, flags and pointers-as-tests from the int list.
struct ExportTraceParameters_t {
    ExportTraceParameters_t();

    void addUInts(std::initializer_list<uint32_t> values);
    void addStrings(std::initializer_list<QvUString> values);
    void addInts(std::initializer_list<int> values);
    // Each answers the value at its list's read position and moves on; past the end it reports
    // and answers 0 or an empty text.
    uint32_t nextUInt();
    QvUString nextString();
    int nextInt();

  private:
    std::vector<uint32_t> m_uints;
    std::vector<QvUString> m_strings;
    std::vector<int> m_ints;
    size_t m_uintPos = 0;
    size_t m_stringPos = 0;
    size_t m_intPos = 0;
};

class TExportManager {
  public:
    // The switch and the stream are set before an export starts and read while it runs, from
    // whichever thread runs it. The stream is borrowed (null: nothing is written).
    static void setTraceOn(int on);
    static void setTraceStream(zostream* stream);
    // 0 for a null class; the switch for the export's dependency record class; 0 for any other
    // class, so that only the dependency analysis of an export writes.
    static int isTraceOn(const TRuntimeClass* recordClass);
    // Writes one step record when a stream is set; the switch is the caller's to ask.
    static void traceProcess(const QvUString& className, uint32_t stepIndex, const QvUString& functionName,
                             const QvUString& status);

  private:
    static std::atomic<int> s_traceOn;
    static std::atomic<zostream*> s_traceStream;
};
