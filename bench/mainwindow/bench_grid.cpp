// The download grid with 10,000 link rows under one site against an empty
// grid (site rows only) and a grid with one link row per site: time to bind
// and lay out, the time of a frame in which eight rows (one per working
// service) change their progress and the view repaints what changed, and a
// full repaint. Offscreen. Prints each figure with its ratios to the peers.
#include "downloadlist/DownloadList.h"
#include "downloadlist/modMain.h"
#include "mainwindow/DownloadGrid.h"
#include "pipeline/PageText.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBigSite = 10000;
constexpr int kFrames = 300;
constexpr int kRuns = 5;

// The current list: every site has one row, the first site bigSite rows;
// bigSite 0 leaves the list empty. Answers a cursor on each site's working row.
std::vector<LinkCursor> fillList(int bigSite)
{
    if (bigSite == 0) {
        modMain::CreateDownloadList();
        modMain::AddSiteRows();
        return {};
    }
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    auto list = modMain::GetDownloadList();
    std::vector<LinkCursor> working;
    for (int site = 1; site <= 8; ++site) {
        const int rows = site == 1 ? bigSite : 1;
        LinkCursor last;
        for (int i = 0; i < rows; ++i) {
            LinkItem item;
            item.ItemID = site;
            item.LinkURL = QStringLiteral("http://host%1.example/files/%2/file%2.zip").arg(site).arg(i);
            item.LocalFile = QStringLiteral("?");
            item.Status = QStringLiteral("Waiting");
            item.FileSize = QStringLiteral("?");
            item.WaitTimeInSec = QStringLiteral("0");
            last = list->AppendLink(item);
            // Each service works on its last row, so that all eight are in
            // view at the end of the list.
            if (i == rows - 1)
                working.push_back(last);
        }
    }
    return working;
}

struct Figures
{
    double bindMs = 0;
    double frameMs = 0;     // median
    double frameMaxMs = 0;
    double fullRepaintMs = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Figures measure(int bigSite)
{
    Figures f;
    std::vector<double> binds;
    std::vector<double> frames;
    std::vector<double> full;
    for (int run = 0; run < kRuns; ++run) {
        DownloadGrid grid;
        grid.resize(776, 520);
        grid.FormatDownloadGrid(true);
        grid.show();
        QApplication::processEvents();
        std::vector<LinkCursor> working = fillList(bigSite);

        QElapsedTimer t;
        t.start();
        grid.RebindDownloadGrid();
        grid.HideMediaFireRow();
        grid.ExpandCollapseAllSites();
        grid.scrollToBottom();
        grid.viewport()->repaint();
        binds.push_back(t.nsecsElapsed() / 1e6);

        // Eight transfers, each step a progress report: status, speed, time left.
        for (int frame = 0; !working.empty() && frame < kFrames; ++frame) {
            t.restart();
            for (size_t i = 0; i < working.size(); ++i) {
                LinkCursor& row = working[i];
                const double percent = (frame + int(i) * 7) % 1000 / 10.0;
                row.SetField(LinkField::Status, PageText::NumberText(percent));
                row.SetField(LinkField::Speed, QStringLiteral("%1 KB/S").arg(100 + frame % 50));
                row.SetField(LinkField::TimeLeft, QStringLiteral("00:00:%1").arg(frame % 60, 2, 10, QLatin1Char('0')));
            }
            QApplication::processEvents();
            frames.push_back(t.nsecsElapsed() / 1e6);
        }
        for (int frame = 0; frame < 30; ++frame) {
            t.restart();
            grid.viewport()->repaint();
            full.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    f.bindMs = *std::min_element(binds.begin(), binds.end());
    if (!frames.empty()) {
        f.frameMs = median(frames);
        f.frameMaxMs = *std::max_element(frames.begin(), frames.end());
    }
    f.fullRepaintMs = median(full);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const Figures empty = measure(0);
    const Figures small = measure(1);
    const Figures big = measure(kBigSite);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    auto line = [&](const char* what, double e, double s, double b, bool withEmpty) {
        if (withEmpty)
            std::printf("%-30s %9.3f ms %9.3f ms %9.3f ms %10.2f %10.2f\n", what, e, s, b, ratio(b, e), ratio(b, s));
        else
            std::printf("%-30s %12s %9.3f ms %9.3f ms %10s %10.2f\n", what, "-", s, b, "-", ratio(b, s));
    };
    std::printf("%-30s %12s %12s %12s %10s %10s\n", "", "empty", "8 rows", "10,007 rows", "to empty", "to 8 rows");
    line("bind and lay out (best)", empty.bindMs, small.bindMs, big.bindMs, true);
    line("frame: 8 rows report (median)", 0, small.frameMs, big.frameMs, false);
    line("frame, slowest", 0, small.frameMaxMs, big.frameMaxMs, false);
    line("full repaint of the view", empty.fullRepaintMs, small.fullRepaintMs, big.fullRepaintMs, true);
    return 0;
}
