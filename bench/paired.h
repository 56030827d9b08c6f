// Paired measurement: the project's code and its anchor run alternately in one process, round
// after round, so that both see the same machine state (heap, caches, frequency). The figure that
// counts is the ratio of the medians; the minimum ratio of a round shows the best case. Wall time
// and CPU time are both kept: on a loaded machine wall time also holds the time a side waited to
// be scheduled, which CPU time leaves out.
//
// Use inside a Google Benchmark function:
//
//   void BM_Parse(benchmark::State& state) {
//       bench::Paired pair("tree parse, 250k elements", 1.3);
//       for (auto _ : state)
//           pair.round([&] { parseIntoTree(doc); }, [&] { bench::bareParse(doc); });
//       pair.report(state);
//   }
//   BENCHMARK(BM_Parse)->Iterations(15)->Unit(benchmark::kMillisecond);
//
// The measure names its size ("deep copy, 10k objects"), so that each row of the table stands on
// its own. A scaling row, where no independent code does the same job, runs the same code at 10n
// as the project side and at n as the anchor, says "scaling n→10n" in its measure, and aims at 10.
//
// CPU time is the calling thread's by default; a measure whose work runs on several threads of
// this process (a server thread answering the client, say) passes Cpu::process.
//
// report() sets the counters project_ms, anchor_ms, ratio, min_ratio, max_ratio, project_cpu_ms,
// anchor_cpu_ms, cpu_ratio and aim; scripts/bench reads them into one table.
//
// Every program that includes this counts the library's assertion reports. A measure whose timed
// rounds report one has timed a failure path rather than the work it names: report() fails it.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "reposit/platform/assert/qvassert.h"

namespace bench {

namespace detail {

// The first few reports are printed as the library's default handler does; the rest are counted.
inline std::atomic<unsigned long> g_assertions{0};
inline void countAssertion(const char* file, int line) {
    if (g_assertions.fetch_add(1, std::memory_order_relaxed) < 5)
        std::fprintf(stderr, "assertion failed: %s:%d\n", file ? file : "?", line);
}
// Installed before main and before any later static of the including file.
inline const bool s_countingAssertions = (qvSetAssertHandler(&countAssertion), true);

}  // namespace detail

// Assertions the library has reported in this process so far.
inline unsigned long assertionCount() {
    return detail::g_assertions.load(std::memory_order_relaxed);
}

enum class Cpu { thread, process };

inline double cpuSeconds(Cpu cpu) {
    timespec ts{};
    clock_gettime(cpu == Cpu::thread ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One side's time for one round, in seconds.
struct Sample {
    double wall = 0;
    double cpu = 0;
};

template <class F>
Sample measure(F&& f, Cpu cpu) {
    const double c0 = cpuSeconds(cpu);
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = cpuSeconds(cpu);
    return {std::chrono::duration<double>(t1 - t0).count(), c1 - c0};
}

// A count as a measure names it: 100, 2k, 10k, 250k, 1M.
inline std::string sizeName(size_t n) {
    if (n >= 1000000 && n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
    if (n >= 1000 && n % 1000 == 0) return std::to_string(n / 1000) + "k";
    return std::to_string(n);
}

class Paired {
  public:
    Paired(std::string measure, double aim, Cpu cpu = Cpu::thread)
        : m_measure(std::move(measure)), m_aim(aim), m_cpu(cpu) {}

    // One round: project then anchor, or anchor then project on every other round so that neither
    // always runs on a warmer cache.
    template <class Project, class Anchor>
    void round(Project&& project, Anchor&& anchor) {
        const bool projectFirst = (m_project.size() % 2) == 0;
        const unsigned long before = assertionCount();
        Sample p, a;
        if (projectFirst) {
            p = measure(project, m_cpu);
            a = measure(anchor, m_cpu);
        } else {
            a = measure(anchor, m_cpu);
            p = measure(project, m_cpu);
        }
        add(p, a, assertionCount() - before);
    }

    // A round measured elsewhere (in a child process, say), with the assertions reported there.
    void add(Sample project, Sample anchor, unsigned long assertions = 0) {
        m_project.push_back(project);
        m_anchor.push_back(anchor);
        m_assertions += assertions;
    }

    bool empty() const { return m_project.empty(); }
    unsigned long assertions() const { return m_assertions; }

    double ratio() const { return median(m_project, &Sample::wall) / median(m_anchor, &Sample::wall); }
    double cpuRatio() const { return median(m_project, &Sample::cpu) / median(m_anchor, &Sample::cpu); }

    double minRatio() const {
        double best = 0;
        for (size_t i = 0; i < m_project.size(); ++i) {
            const double r = m_project[i].wall / m_anchor[i].wall;
            if (i == 0 || r < best) best = r;
        }
        return best;
    }
    // The worst round's wall ratio: with minRatio, the spread around the median.
    double maxRatio() const {
        double worst = 0;
        for (size_t i = 0; i < m_project.size(); ++i)
            worst = std::max(worst, m_project[i].wall / m_anchor[i].wall);
        return worst;
    }

    void report(benchmark::State& state) const {
        state.SetLabel(m_measure);
        if (m_assertions != 0) {
            const std::string message =
                std::to_string(m_assertions) + " assertion(s) reported during the timed rounds";
            state.SkipWithError(message.c_str());
            return;
        }
        if (m_project.empty()) return;
        state.counters["project_ms"] = median(m_project, &Sample::wall) * 1e3;
        state.counters["anchor_ms"] = median(m_anchor, &Sample::wall) * 1e3;
        state.counters["ratio"] = ratio();
        state.counters["min_ratio"] = minRatio();
        state.counters["max_ratio"] = maxRatio();
        state.counters["project_cpu_ms"] = median(m_project, &Sample::cpu) * 1e3;
        state.counters["anchor_cpu_ms"] = median(m_anchor, &Sample::cpu) * 1e3;
        state.counters["cpu_ratio"] = cpuRatio();
        state.counters["aim"] = m_aim;
    }

  private:
    static double median(const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> v;
        v.reserve(samples.size());
        for (const Sample& s : samples) v.push_back(s.*field);
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::string m_measure;
    double m_aim;
    Cpu m_cpu;
    std::vector<Sample> m_project;
    std::vector<Sample> m_anchor;
    unsigned long m_assertions = 0;
};

}  // namespace bench
