// Downloads one address with the transfer control and prints how long it took
// and the process's peak resident memory:
//   transfer_driver ADDRESS TARGET_FILE
// The address's host goes where HAULWISE_HOSTS points it.
#include "transfer/DownloadAsynch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ADDRESS TARGET_FILE\n", argv[0]);
        return 2;
    }
    DownloadAsynch dl;
    QElapsedTimer clock;
    qint64 bytes = 0;
    QObject::connect(&dl, &DownloadAsynch::Progress, [&](double, qint64, qint64 done, qint64, double) { bytes = done; });
    QObject::connect(&dl, &DownloadAsynch::Complete, [&] { app.exit(0); });
    QObject::connect(&dl, &DownloadAsynch::Error, [&](const QString& desc) {
        std::fprintf(stderr, "transfer failed: %s\n", qPrintable(desc));
        app.exit(1);
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        dl.setURL(QString::fromLocal8Bit(argv[1]));
        dl.setLocalFilePath(QString::fromLocal8Bit(argv[2]));
        dl.setFileSize(0);
        dl.StartDownload(0);
    });
    QTimer::singleShot(600000, [&] {
        std::fprintf(stderr, "transfer did not end within 10 minutes\n");
        app.exit(3);
    });
    const int rc = app.exec();
    const qint64 ms = clock.elapsed();
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("elapsed_ms=%lld bytes=%lld maxrss_kb=%ld\n", static_cast<long long>(ms),
                static_cast<long long>(bytes), usage.ru_maxrss);
    return rc;
}
