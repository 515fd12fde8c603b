// What one big page costs the window's thread: for each service, a row whose
// pages are padded to 500 KiB and to 16 MiB (the request object's cap) goes
// its main road (pages, form posts, captcha, countdown, a 1 KiB file) to
// "Complete", served by the loopback server on a thread of its own. The same
// road with the unpadded pages is the peer measured in the same run.
//
// Printed per service and size (medians of the repetitions): the CPU time of
// the window's thread over the road, the part of it the padding costs (minus
// the peer) in all and a page, and the longest pause of a 10 ms timer on that
// thread. Targets: a 500 KiB page under 20 ms of work; no pause above 250 ms
// with 16 MiB pages. "HotFile-form" pads the inside of the HotFile page's
// form instead (its hidden fields are read out of a form as big as the page).
// Arguments: service names, "500k" or "16m" to measure
// fewer; BENCH_REPEATS sets the repetitions (3).

#include "downloadlist/DownloadList.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "pipeline/DownloadPipeline.h"
#include "bench/pipeline/BenchWindow.h"
#include "pipeline/PipelineWindow.h"
#include "platform/forms/TimeSource.h"
#include "platform/forms/Timer.h"
#include "platform/net/XMLHTTP.h"
#include "tests/pipeline/ServicePages.h"
#include "tests/support/ScopedHostMapping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using namespace pipelinetest;

constexpr qint64 kBigPage = net::XMLHTTP::MaxReplyBytes;
constexpr qint64 kLargeRealPage = 500 * 1024;
constexpr double kStallTargetMs = 250;
constexpr double kWorkTargetMs = 20;
const int kRepeats = qEnvironmentVariableIntValue("BENCH_REPEATS") > 0 ? qEnvironmentVariableIntValue("BENCH_REPEATS") : 3;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Page text that none of the handlers' markers occur in, with some text
// outside ASCII as real pages have, cut to bytes bytes.
QByteArray filler(qint64 bytes)
{
    QByteArray out;
    out.reserve(bytes + 256);
    for (int i = 0; out.size() < bytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "<div class=\"item\"><a href=\"/list/" + n + ".html\" title=\"Item " + n + "\">Item " + n
               + " \xc3\x9c" "bersicht \xe2\x80\x93 caf\xc3\xa9</a> lorem ipsum dolor sit amet, consectetur "
                 "adipiscing elit</div>\n";
    }
    out.truncate(bytes);
    // Never cut a character in two.
    while (!out.isEmpty() && (uchar(out.back()) & 0x80))
        out.chop(1);
    return out;
}

// The loopback server on a thread of its own, so its work is not the window's.
class ServerThread
{
public:
    ServerThread()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        onServer([this] {
            m_server = new LoopbackHttpServer;
            m_server->listen();
        });
    }
    ~ServerThread()
    {
        onServer([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    void onServer(const std::function<void()>& f)
    {
        QMetaObject::invokeMethod(&m_anchor, f, Qt::BlockingQueuedConnection);
    }
    LoopbackHttpServer& server() { return *m_server; }

private:
    QThread m_thread;
    QObject m_anchor;
    LoopbackHttpServer* m_server = nullptr;
};

struct Run
{
    double cpuMs = 0;
    double wallMs = 0;
    double longestPauseMs = 0;
    QString status;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QString rowStatus(int code, const QString& link)
{
    LinkCursor rows = modDownSession::GetSiteItems(code);
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
        if (rows.FieldText(LinkField::LinkURL) == link)
            return rows.FieldText(LinkField::Status);
    }
    return QStringLiteral("<missing>");
}

bool finalStatus(const QString& s)
{
    return s == QLatin1String("Complete") || s == QLatin1String("Error") || s == QLatin1String("ERROR")
        || s == QLatin1String("Not Found") || s == QLatin1String("Connection Error") || s.startsWith("Stopped");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    qputenv("HAULWISE_DATA_DIR", dir.path().toLocal8Bit());
    // Countdowns of a second take 200 ms; the 50 s page time-out 10 s.
    forms::TimeSource::setSpeed(5);

    ServerThread serverThread;
    const quint16 port = serverThread.server().port();
    for (const char* host : kServiceHosts)
        net::TestHostMap::set(QString::fromLatin1(host), QStringLiteral("127.0.0.1"), port);
    for (const char* host : {kRapidHost, kFileHost})
        net::TestHostMap::set(QString::fromLatin1(host), QStringLiteral("127.0.0.1"), port);

    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    BenchWindow window;
    window.folder = dir.path() + QStringLiteral("/downloads");
    DownloadPipeline pipeline(window);

    int serial = 0;
    // formPadding: HotFile only, the padding goes inside the page's form
    // instead (the form is then as big as the page).
    auto runRoad = [&](int code, const QByteArray& padding, bool formPadding = false) {
        RoadFile f;
        const int n = ++serial;
        serverThread.onServer([&] {
            LoopbackHttpServer& server = serverThread.server();
            if (!formPadding) {
                f = serveMainRoad(server, code, n, fileContent(1, char('a' + n % 20)), 1, padding);
                return;
            }
            const HotFileFile h{QString::number(500 + n), QStringLiteral("hf%1.bin").arg(n), fileContent(1, 'h'), 1000};
            QByteArray page = h.filePage();
            page.insert(page.indexOf("name=f>\n") + 8, padding);
            server.enqueue(QString::fromLatin1(kHotFileWeb), h.linkPath(), htmlReply(page));
            server.enqueue(QString::fromLatin1(kHotFileWeb), h.linkPath(), htmlReply(h.postReply()));
            server.route(QString::fromLatin1(kHotFileFiles), h.filePath(), LoopbackHttpServer::Reply::ok(h.content));
            f.link = h.link();
        });
        modDownSession::AddLink(f.link, code);
        // A fresh count of the shared page time-out, so no earlier road's count cuts this one.
        pipeline.tmrTimeOut().setEnabled(false);

        Run run;
        QEventLoop loop;
        QElapsedTimer wall;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        bool done = false;
        double cpu0 = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            run.longestPauseMs = std::max(run.longestPauseMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.start();
            if (done)
                return;
            const QString s = rowStatus(code, f.link);
            if (finalStatus(s)) {
                run.cpuMs = threadCpuMs() - cpu0;
                run.wallMs = double(wall.nsecsElapsed()) / 1e6;
                run.status = s;
                done = true;
                loop.quit();
            }
        });
        QTimer::singleShot(120000, &loop, [&] {
            run.status = QStringLiteral("not finished in 120 s: ") + rowStatus(code, f.link);
            done = true;
            loop.quit();
        });
        tick.start();
        sinceTick.start();
        wall.start();
        cpu0 = threadCpuMs();
        pipeline.StartDownloadLinks(code, true);
        if (!done)
            loop.exec();
        tick.stop();
        return run;
    };

    const QByteArray filler500k = filler(kLargeRealPage - 512);

    struct Row
    {
        int code;
        const char* name;
        int pages; // pages of the road, each padded
        bool formPadding = false;
    };
    const Row services[] = {{SiteCode::RapidShare, "RapidShare", 2}, {SiteCode::Youtube, "Youtube", 1},
                            {SiteCode::MegaUpload, "MegaUpload", 2}, {SiteCode::FourShared, "4Shared", 1},
                            {SiteCode::MediaFire, "MediaFire", 2},   {SiteCode::DepositFiles, "DepositFiles", 1},
                            {SiteCode::HotFile, "HotFile", 2},       {SiteCode::FileFactory, "FileFactory", 2},
                            {SiteCode::HotFile, "HotFile-form", 1, true}};

    // One road per service first: threads, caches and the first connections.
    for (const Row& s : services)
        runRoad(s.code, {});

    bool ok = true;
    double worstWork = 0;
    double worstStall = 0;
    std::printf("%-13s %-9s %5s %9s %11s %9s %9s %9s  %s\n", "service", "page", "pages", "cpu ms", "padding ms",
                "ms/page", "pause ms", "wall ms", "status");
    // Arguments name the services to measure (all when none), and "500k" or
    // "16m" one page size (both when neither).
    QStringList only = app.arguments().mid(1);
    const bool onlyLarge = only.removeAll(QStringLiteral("500k")) > 0;
    const bool onlyBig = only.removeAll(QStringLiteral("16m")) > 0;
    for (const Row& s : services) {
        if (!only.isEmpty() && !only.contains(QLatin1String(s.name), Qt::CaseInsensitive))
            continue;
        // The padding makes each page of the road this big (give or take its own few hundred bytes).
        struct Size
        {
            const char* label;
            qint64 bytes;
        };
        const Size sizes[] = {{"peer", 0}, {"500 KiB", kLargeRealPage}, {"16 MiB", kBigPage}};
        double peerCpu = 0;
        for (const Size& size : sizes) {
            if ((size.bytes == kLargeRealPage && onlyBig && !onlyLarge)
                || (size.bytes == kBigPage && onlyLarge && !onlyBig))
                continue;
            QByteArray padding;
            if (size.bytes == kLargeRealPage)
                padding = filler500k;
            else if (size.bytes > 0)
                padding = filler(size.bytes - 1024);
            std::vector<double> cpu, pause, wall;
            QString status;
            for (int r = 0; r < kRepeats; ++r) {
                const Run run = runRoad(s.code, padding, s.formPadding);
                cpu.push_back(run.cpuMs);
                pause.push_back(run.longestPauseMs);
                wall.push_back(run.wallMs);
                if (run.status != QLatin1String("Complete"))
                    status = run.status;
            }
            if (status.isEmpty())
                status = QStringLiteral("Complete");
            const double c = median(cpu);
            if (size.bytes == 0)
                peerCpu = c;
            const double paddingCpu = std::max(0.0, c - peerCpu);
            const double perPage = size.bytes ? paddingCpu / s.pages : 0;
            std::printf("%-13s %-9s %5d %9.1f %11.1f %9.1f %9.1f %9.1f  %s\n", s.name, size.label, s.pages, c,
                        paddingCpu, perPage, median(pause), median(wall), qPrintable(status));
            ok = ok && status == QLatin1String("Complete");
            if (size.bytes == kLargeRealPage)
                worstWork = std::max(worstWork, perPage);
            if (size.bytes == kBigPage)
                worstStall = std::max(worstStall, median(pause));
        }
    }
    std::printf("500 KiB page, worst service: %.1f ms of work a page, %.2f of the %.0f ms target\n", worstWork,
                worstWork / kWorkTargetMs, kWorkTargetMs);
    std::printf("16 MiB page, worst service: longest pause %.1f ms, %.2f of the %.0f ms target\n", worstStall,
                worstStall / kStallTargetMs, kStallTargetMs);
    ok = ok && worstWork < kWorkTargetMs && worstStall <= kStallTargetMs;
    std::printf("targets: %s\n", ok ? "met" : "NOT MET");
    return ok ? 0 : 1;
}
