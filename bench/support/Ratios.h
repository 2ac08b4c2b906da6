#pragma once
// The benchmarks' closing lines: every benchmark is measured beside its baseline in the same run,
// and the ratio of the two is printed after the runs. The reporter keeps each run's real time by
// its full name ("BM_X/16/real_time") and by its function name ("BM_X"); with repetitions, the
// median.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
                m_ns[r.run_name.str()] = r.GetAdjustedRealTime();
                m_ns[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // "what: a / b", when both ran.
    void Print(const std::string& what, const std::string& a, const std::string& b) const {
        auto x = m_ns.find(a), y = m_ns.find(b);
        if (x != m_ns.end() && y != m_ns.end() && y->second > 0)
            std::printf("%s: %.2f\n", what.c_str(), x->second / y->second);
    }

private:
    std::map<std::string, double> m_ns;
};

}  // namespace bench_support
