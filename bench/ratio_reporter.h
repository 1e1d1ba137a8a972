// Console reporter that also keeps each benchmark's rate, so a program can print the
// ratios it is about, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void PrintRatio(const std::string& label, const std::string& a, const std::string& b) const
    {
        if (rates.count(a) && rates.count(b) && rates.at(b) > 0)
            std::printf("%-60s %8.3f\n", label.c_str(), rates.at(a) / rates.at(b));
    }
    std::map<std::string, double> rates;
    std::map<std::string, double> times;
};
