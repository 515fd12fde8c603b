// The handlers' searches for markers a big page lacks, against QString's own
// case-insensitive search of the same page in the same run: the CPU time of
// six missing markers over an 8 Mi-character page (least of BENCH_REPEATS
// runs, 5 by default), and the ratio. Target: below 1/3 of the folding search.

#include "pipeline/PageText.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The least CPU time of a few runs: the machine's other work cannot lengthen it much.
template <typename F>
double leastCpuMs(int repeats, F&& run)
{
    double best = 1e12;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = threadCpuMs();
        run();
        best = std::min(best, threadCpuMs() - t0);
    }
    return best;
}

} // namespace

int main()
{
    const int asked = qEnvironmentVariableIntValue("BENCH_REPEATS");
    const int repeats = asked > 0 ? asked : 5;
    QString page;
    page.reserve(8 << 20);
    for (int i = 0; page.size() < (8 << 20); ++i)
        page += QStringLiteral("<div class=\"item\"><a href=\"/list/%1.html\">Item %1 \u00dcbersicht \u2013 "
                               "caf\u00e9</a> lorem ipsum</div>\n")
                    .arg(i);
    const QString markers[] = {">|", "var c=", "&t=", "<h1>Error</h1>", "seconds...", "form name=\"dlf\" action=\""};
    double ours = 0;
    double folding = 0;
    int wrong = 0;
    for (const QString& m : markers) {
        ours += leastCpuMs(repeats, [&] { wrong += PageText::InStr(page, m) != 0; });
        folding += leastCpuMs(repeats, [&] { wrong += page.indexOf(m, 0, Qt::CaseInsensitive) != -1; });
    }
    std::printf("six missing markers over %lld characters: %.1f ms, folding search %.1f ms, ratio %.3f (target below "
                "0.333)\n",
                static_cast<long long>(page.size()), ours, folding, ours / folding);
    if (wrong) {
        std::printf("a marker was found that the page does not hold\n");
        return 1;
    }
    return 0;
}
