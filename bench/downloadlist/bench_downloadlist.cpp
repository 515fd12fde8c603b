// Times a paste of 1,000 and 10,000 links among ten times as many words of
// noise, a save and a load of 5,000 and 50,000 records, and the clear
// commands' walks (complete rows from the last row back, then failed rows from
// the first on) over one site of 10,000 and 100,000 rows; prints each pair's
// ratio (linear growth gives about 10) and fails above 15.
// The same walks that only read are timed beside the clear walks, and the
// growth of the one is set against the other's (not judged): it shows what
// the deletions add beyond the walk itself.
#include "downloadlist/DownloadList.h"
#include "downloadlist/LinkRecognition.h"
#include "downloadlist/LinkWindow.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The fastest of several runs: the least disturbed by the rest of the machine.
constexpr int kRuns = 9;
constexpr double kLimit = 15.0;

class QuietWindow : public LinkWindow
{
public:
    void BalloonTipShow(const QString&, int, const QString&, int) override {}
    void RebindDownloadGrid() override {}
    void HideMediaFireRow() override {}
};

const char* const kHosts[] = {"rapidshare.com/files/", "www.youtube.com/watch?v=", "megaupload.com/?d=",
                              "4shared.com/file/",      "depositfiles.com/files/", "hotfile.com/dl/",
                              "filefactory.com/file/"};

void freshList()
{
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
}

QString pastedPage(int links)
{
    QString text;
    for (int i = 0; i < links; ++i) {
        text += QStringLiteral("http://%1%2/file%3.zip").arg(QLatin1String(kHosts[i % 7])).arg(i).arg(i);
        for (int w = 0; w < 10; ++w)
            text += QStringLiteral(" noise%1word").arg((i * 10 + w) % 997);
        text += (i % 3 == 2) ? QStringLiteral("\r\n") : QStringLiteral(" ");
    }
    return text;
}

// Fastest milliseconds of kRuns runs of work, each after its own setup.
double bestMs(const std::function<void()>& setup, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int r = 0; r < kRuns; ++r) {
        setup();
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return *std::min_element(ms.begin(), ms.end());
}

// Prints a pair; judged against the limit unless judged is false.
bool report(const char* what, int small, double smallMs, int large, double largeMs, bool judged = true)
{
    const double ratio = largeMs / smallMs;
    const bool ok = ratio < kLimit;
    std::printf("%-6s %6d: %9.2f ms   %6d: %9.2f ms   ratio %5.2f  %s\n", what, small, smallMs, large, largeMs, ratio,
                !judged ? "" : ok ? "ok" : "TOO SLOW (limit 15)");
    return ok || !judged;
}

void fillList(int records)
{
    freshList();
    for (int i = 0; i < records; ++i) {
        modDownSession::AddLink(QStringLiteral("http://%1%2/file%3.zip").arg(QLatin1String(kHosts[i % 7])).arg(i).arg(i),
                                i % 7 + (i % 7 >= 4 ? 2 : 1));
    }
}

// One site of rows whose statuses cycle through kept, complete and failed ones.
void fillForClearing(int records)
{
    static const QString statuses[] = {QStringLiteral("Complete"), QStringLiteral("Waiting"),
                                       QStringLiteral("Connection Error"), QStringLiteral("Complete"),
                                       QStringLiteral("Not Found"), QStringLiteral("Stopped")};
    freshList();
    const auto list = modMain::GetDownloadList();
    LinkItem row;
    row.ItemID = SiteCode::HotFile;
    for (int i = 0; i < records; ++i) {
        row.LinkURL = QStringLiteral("http://hotfile.com/dl/%1/f.rar").arg(i);
        row.Status = statuses[i % 6];
        list->AppendLink(row);
    }
}

bool isFailed(const QString& status)
{
    return status.contains(QLatin1String("error"), Qt::CaseInsensitive) || status == QLatin1String("Not Found");
}

// The walks of the clear-complete and clear-errors commands, deleting when
// asked to; the rows left (or, reading only, the rows they would delete).
int clearCompleteThenErrors(bool deleting = true)
{
    int matched = 0;
    LinkCursor c = modDownSession::GetSiteItems(SiteCode::HotFile);
    c.MoveLast();
    for (int i = 0, n = c.RecordCount(); i < n + 1; ++i) {
        if (c.FieldText(LinkField::Status) == QLatin1String("Complete"))
            deleting ? void(c.Delete()) : void(++matched);
        c.MovePrevious();
    }
    c = modDownSession::GetSiteItems(SiteCode::HotFile);
    for (int i = 0, n = c.RecordCount(); i < n; ++i) {
        if (isFailed(c.FieldText(LinkField::Status)))
            deleting ? void(c.Delete()) : void(++matched);
        c.MoveNext();
    }
    return deleting ? c.RecordCount() : matched;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("HAULWISE_DATA_DIR", QFile::encodeName(dir.path()));
    QuietWindow window;
    modMain::SetLinkWindow(&window);
    LinkRecognition recognition;
    bool ok = true;

    double parseMs[2];
    const int parseSizes[2] = {1000, 10000};
    for (int k = 0; k < 2; ++k) {
        const QString page = pastedPage(parseSizes[k]);
        int added = 0;
        parseMs[k] = bestMs(freshList, [&] { added = recognition.ParseLinks(page, false, false); });
        if (added != parseSizes[k]) {
            std::printf("parse of %d links added %d\n", parseSizes[k], added);
            ok = false;
        }
    }
    ok = report("parse", parseSizes[0], parseMs[0], parseSizes[1], parseMs[1]) && ok;

    double saveMs[2];
    double loadMs[2];
    const int listSizes[2] = {5000, 50000};
    for (int k = 0; k < 2; ++k) {
        fillList(listSizes[k]);
        saveMs[k] = bestMs([] {}, [&] {
            if (!modDownSession::SaveLinkList())
                ok = false;
        });
        int loaded = 0;
        loadMs[k] = bestMs(freshList, [&] { loaded = modDownSession::LoadLinkList(); });
        if (loaded != listSizes[k]) {
            std::printf("load of %d records gave %d\n", listSizes[k], loaded);
            ok = false;
        }
    }
    ok = report("save", listSizes[0], saveMs[0], listSizes[1], saveMs[1]) && ok;
    ok = report("load", listSizes[0], loadMs[0], listSizes[1], loadMs[1]) && ok;

    double clearMs[2];
    double readMs[2];
    const int clearSizes[2] = {10000, 100000};
    for (int k = 0; k < 2; ++k) {
        int left = 0;
        // A view follows the list as the grid's item model would.
        int removals = 0;
        clearMs[k] = bestMs(
            [&] {
                fillForClearing(clearSizes[k]);
                QObject::connect(modMain::GetDownloadList().get(), &DownloadList::linkRowRemoved,
                                 [&](int, int) { ++removals; });
            },
            [&] { left = clearCompleteThenErrors(); });
        if (left != clearSizes[k] / 3) {
            std::printf("clearing %d rows left %d\n", clearSizes[k], left);
            ok = false;
        }
        int matched = 0;
        readMs[k] = bestMs([&] { fillForClearing(clearSizes[k]); }, [&] { matched = clearCompleteThenErrors(false); });
        if (matched != clearSizes[k] - clearSizes[k] / 3) {
            std::printf("reading %d rows matched %d\n", clearSizes[k], matched);
            ok = false;
        }
    }
    ok = report("clear", clearSizes[0], clearMs[0], clearSizes[1], clearMs[1]) && ok;
    report("read", clearSizes[0], readMs[0], clearSizes[1], readMs[1], false);
    std::printf("clear growth / read growth: %.2f\n", (clearMs[1] / clearMs[0]) / (readMs[1] / readMs[0]));

    modMain::SetLinkWindow(nullptr);
    return ok ? 0 : 1;
}
