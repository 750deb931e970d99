// Learning's cost: reads the MIDI files named on the command line, then
// learns them as --learn does (reading, key, chords, patterns, successions)
// `runs` times, and prints the median CPU time of one learning and the peak
// resident memory beside the files' size.
//
// Usage: palimora_learn_bench RUNS FILE...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "LearnedTemplate.h"

namespace
{
double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
}

int main(int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: palimora_learn_bench RUNS FILE...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<LearnedFile> files;
    qsizetype bytes = 0;
    for (int i = 2; i < argc; ++i)
    {
        std::string error;
        files.push_back(readLearnedFile(argv[i], error));
        if (!error.empty())
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        bytes += files.back().bytes.size();
    }
    std::vector<double> times;
    int segments = 0;
    for (int run = 0; run < runs; ++run)
    {
        const double start = cpuMilliseconds();
        const LearnedTemplate learned = learnFromFiles(files);
        if (!learned.error.empty())
        {
            std::fprintf(stderr, "%s\n", learned.error.c_str());
            return 1;
        }
        const Template model = templateOfLearned(learned);
        times.push_back(cpuMilliseconds() - start);
        segments = static_cast<int>(model.tokens.size());
    }
    std::ranges::sort(times);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d segments from %lld bytes: %.2f ms of CPU a learning (median of %d), peak %.1f MiB\n", segments,
                static_cast<long long>(bytes), times[times.size() / 2], runs, static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}
