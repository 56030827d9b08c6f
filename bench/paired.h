// Paired measurement: the project's code and its anchor run alternately in one process, round
// after round, so that both see the same machine state (heap, caches, frequency). The figure that
// counts is the ratio of the medians; the minimum ratio of a round shows the best case.
//
// Use inside a Google Benchmark function:
//
//   void BM_Parse(benchmark::State& state) {
//       bench::Paired pair("tree parse", 1.3);
//       for (auto _ : state)
//           pair.round([&] { parseIntoTree(doc); }, [&] { bareXerces(doc); });
//       pair.report(state);
//   }
//   BENCHMARK(BM_Parse)->Iterations(15)->Unit(benchmark::kMillisecond);
//
// report() sets the counters project_ms, anchor_ms, ratio, min_ratio and aim; scripts/bench reads
// them into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class Paired {
  public:
    Paired(std::string measure, double aim) : m_measure(std::move(measure)), m_aim(aim) {}

    // One round: project then anchor, or anchor then project on every other round so that neither
    // always runs on a warmer cache.
    template <class Project, class Anchor>
    void round(Project&& project, Anchor&& anchor) {
        const bool projectFirst = (m_project.size() % 2) == 0;
        double p = 0, a = 0;
        if (projectFirst) {
            p = time(project);
            a = time(anchor);
        } else {
            a = time(anchor);
            p = time(project);
        }
        m_project.push_back(p);
        m_anchor.push_back(a);
    }

    double ratio() const { return median(m_project) / median(m_anchor); }

    double minRatio() const {
        double best = 0;
        for (size_t i = 0; i < m_project.size(); ++i) {
            const double r = m_project[i] / m_anchor[i];
            if (i == 0 || r < best) best = r;
        }
        return best;
    }

    void report(benchmark::State& state) const {
        if (m_project.empty()) return;
        state.counters["project_ms"] = median(m_project) * 1e3;
        state.counters["anchor_ms"] = median(m_anchor) * 1e3;
        state.counters["ratio"] = ratio();
        state.counters["min_ratio"] = minRatio();
        state.counters["aim"] = m_aim;
        state.SetLabel(m_measure);
    }

  private:
    template <class F>
    static double time(F& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(t1 - t0).count();
    }

    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::string m_measure;
    double m_aim;
    std::vector<double> m_project;
    std::vector<double> m_anchor;
};

}  // namespace bench
