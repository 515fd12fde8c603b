// How much CPU a page fetch costs while it waits: a RapidShare row's first
// page request goes to a loopback server that accepts and never answers, and
// the service is stopped after 10 s of real time. The same 10 s in a bare idle
// event loop is measured as the peer. Target: under 2 % of one core.

#include "pipeline/DownloadPipeline.h"
#include "platform/net/HostMap.h"
#include "pipeline/PipelineWindow.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

class BenchWindow : public PipelineWindow
{
public:
    QString txtDownloadDir() const override { return QStringLiteral("/tmp"); }
    int chkCreate() const override { return 0; }
    int chkShutDown() const override { return 0; }
    bool SaveLinkList() override { return true; }
    void ShutdownWindows() override {}
    void RemoveTrayIcon() override {}
    void UnloadForms() override {}
};

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

struct Figure
{
    double wallMs;
    double cpuMs;
    double percent() const { return wallMs > 0 ? 100.0 * cpuMs / wallMs : 0; }
};

template <typename F>
Figure measure(F&& run)
{
    QElapsedTimer wall;
    const double cpu0 = cpuMs();
    wall.start();
    run();
    return Figure{double(wall.elapsed()), cpuMs() - cpu0};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int waitMs = 10000;

    // A server that takes the request and never answers.
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 2;
    }
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            held << s;
    });
    net::HostMap::load(QStringLiteral("rapidshare.com=127.0.0.1:%1").arg(silent.serverPort()));

    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    modDownSession::AddLink(QStringLiteral("http://rapidshare.com/files/1/bench.zip.html"), 1);
    BenchWindow window;
    DownloadPipeline pipeline(window);

    const Figure idle = measure([&] {
        QEventLoop loop;
        QTimer::singleShot(waitMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    });

    // A coarse timer may fire a little early; the fetch must really wait the full time.
    const Figure fetch = measure([&] {
        QTimer::singleShot(waitMs, Qt::PreciseTimer, &pipeline, [&] { pipeline.StopRapidShareDownloads(); });
        pipeline.StartDownloadRapidShareLinks(true);
    });

    LinkCursor row = modDownSession::GetSiteItems(1);
    const QString status = row.FieldText(LinkField::Status);

    std::printf("page fetch waiting on a silent server: wall %.0f ms, cpu %.1f ms, %.3f %% of one core\n",
                fetch.wallMs, fetch.cpuMs, fetch.percent());
    std::printf("idle event loop (peer):                wall %.0f ms, cpu %.1f ms, %.3f %% of one core\n",
                idle.wallMs, idle.cpuMs, idle.percent());
    std::printf("row status after the stop: %s; connections held: %lld\n", qPrintable(status),
                static_cast<long long>(held.size()));
    const bool ok = fetch.percent() < 2.0 && status == QLatin1String("Stopped") && fetch.wallMs >= waitMs;
    std::printf("target under 2 %%: %s\n", ok ? "met" : "NOT MET");
    qDeleteAll(held);
    return ok ? 0 : 1;
}
