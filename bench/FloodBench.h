#pragma once
// What the flood benchmarks share: a pseudo-terminal whose master side plays
// the device, a writer that floods it, and a run of the benchmarks
// interleaved with the median of each kept for the figures printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace quorvel::bench {

struct FloodPty {
    int master = -1;
    std::string slave;
    FloodPty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || ::grantpt(master) || ::unlockpt(master) || ::ptsname_r(master, name, sizeof name))
            std::abort();
        slave = name;
    }
    ~FloodPty() { ::close(master); }
    FloodPty(const FloodPty&) = delete;
    FloodPty& operator=(const FloodPty&) = delete;
};

// Writes `total` bytes of `chunk` over and over into fd, blocking as the line fills.
inline void writeRepeated(int fd, const char* chunk, std::size_t chunkSize, std::size_t total) {
    std::size_t done = 0;
    while (done < total) {
        const std::size_t at = done % chunkSize;
        const ssize_t n = ::write(fd, chunk + at, std::min(chunkSize - at, total - done));
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            std::abort();
    }
}

// The median bytes per second and CPU time of each benchmark, by its
// arguments when it has some, else by its function's name.
class MedianRates : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates, cpuMs;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median" && r.counters.count("bytes_per_second")) {
                const std::string key = r.run_name.args.empty() ? r.run_name.function_name : r.run_name.args;
                rates[key] = r.counters.at("bytes_per_second");
                cpuMs[key] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The machine may be shared: the benchmarks run interleaved and report their
// aggregates only; flags given on the command line come later and win.
inline void runInterleaved(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

} // namespace quorvel::bench
