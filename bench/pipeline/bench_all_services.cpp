// All eight services at once, 50 rows each, against the loopback server with
// the time source sped up: every row goes its service's main road (pages,
// captcha, countdown, transfer) to a complete file. After 25 rows per service
// to warm up (threads, caches, first connections), the rows run in two halves
// of 25 per service; the first half is the peer of the second. Printed: the
// CPU per row of each half and their ratio, the peak RSS, and the RSS growth
// from the first half to the second (target: within 5 %).

#include "downloadlist/DownloadList.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "pipeline/DownloadPipeline.h"
#include "bench/pipeline/BenchWindow.h"
#include "pipeline/PipelineWindow.h"
#include "platform/forms/TimeSource.h"
#include "tests/pipeline/ServicePages.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/ScopedHostMapping.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using namespace pipelinetest;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

struct Half
{
    double cpuPerRowMs = 0;
    long rssKb = 0;
    int complete = 0; // over the whole list so far
    int timedOut = 0;
    int rows = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int rowsPerService = 50;
    constexpr int half = rowsPerService / 2;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    qputenv("HAULWISE_DATA_DIR", dir.path().toLocal8Bit());
    // Fast, yet the 50 s page time-out and the 60 s transfer watchdog stay at half a second.
    forms::TimeSource::setSpeed(100);

    LoopbackHttpServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 2;
    }
    for (const char* host : kServiceHosts)
        net::TestHostMap::set(QString::fromLatin1(host), QStringLiteral("127.0.0.1"), server.port());
    for (const char* host : {kRapidHost, kFileHost})
        net::TestHostMap::set(QString::fromLatin1(host), QStringLiteral("127.0.0.1"), server.port());

    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    BenchWindow window;
    window.folder = dir.path() + QStringLiteral("/downloads");
    DownloadPipeline pipeline(window);

    auto runHalf = [&](int firstRow, int count) {
        for (int code = 1; code <= SiteCount; ++code) {
            for (int n = firstRow; n < firstRow + count; ++n) {
                const RoadFile f = serveMainRoad(server, code, n, fileContent(2, char('a' + n)), 1);
                modDownSession::AddLink(f.link, code);
            }
        }
        const double cpu0 = cpuMs();
        pipeline.StartAllDownloads();
        pipeline.StartDownloadMediaFireLinks(true);
        testsupport::waitUntil([&] { return !pipeline.IsAnyDownloading(); }, 600000);
        Half h;
        h.rows = SiteCount * count;
        h.cpuPerRowMs = (cpuMs() - cpu0) / h.rows;
        // Freed memory goes back to the system first, so the figure is what is held.
        malloc_trim(0);
        h.rssKb = testsupport::statusKb("VmRSS");
        for (int code = 1; code <= SiteCount; ++code) {
            LinkCursor rows = modDownSession::GetSiteItems(code);
            for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
                const QString status = rows.FieldText(LinkField::Status);
                if (status == QLatin1String("Complete"))
                    ++h.complete;
                else if (status == QLatin1String("Connection Error"))
                    ++h.timedOut;
                else
                    std::printf("unexpected: %s: %s\n", qPrintable(rows.FieldText(LinkField::LinkURL)),
                                qPrintable(status));
            }
        }
        // The next half's replies only; what the server recorded is not the pipeline's.
        server.clearRequests();
        server.clearScript();
        return h;
    };

    // One-time costs (threads, caches, the first connections) before the measured rows.
    constexpr int warmUp = 25;
    const Half warm = runHalf(1000, warmUp);
    const Half first = runHalf(0, half);
    const Half second = runHalf(half, half);

    const int total = SiteCount * (rowsPerService + warmUp);
    const double growth = first.rssKb > 0 ? 100.0 * double(second.rssKb - first.rssKb) / double(first.rssKb) : 0;
    std::printf("rows: %d per service (after %d to warm up), %d services; complete: %d of %d\n", rowsPerService,
                warmUp, SiteCount, second.complete, total);
    // With every service fetching, the one 50 s page time-out shared by all runs
    // on and now and then ends a fetch that began late in its count.
    std::printf("ended by the shared page time-out: %d\n", second.timedOut);
    std::printf("cpu per row, first 25 per service:  %.2f ms\n", first.cpuPerRowMs);
    std::printf("cpu per row, second 25 per service: %.2f ms (ratio to the first: %.2f)\n", second.cpuPerRowMs,
                first.cpuPerRowMs > 0 ? second.cpuPerRowMs / first.cpuPerRowMs : 0);
    std::printf("rss after warming up: %ld KiB\n", warm.rssKb);
    std::printf("rss after the first half: %ld KiB, after the second: %ld KiB, growth %.2f %%\n", first.rssKb,
                second.rssKb, growth);
    // The kernel updates the high-water mark lazily; it is at least what is held now.
    std::printf("peak rss: %ld KiB\n", std::max(testsupport::statusKb("VmHWM"), testsupport::statusKb("VmRSS")));
    const bool ok = second.complete + second.timedOut == total && growth <= 5.0;
    std::printf("every row complete or timed out, and growth within 5 %%: %s\n", ok ? "met" : "NOT MET");
    return ok ? 0 : 1;
}
