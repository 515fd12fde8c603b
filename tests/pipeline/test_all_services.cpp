// All eight services at once, several rows each: main roads with countdowns,
// busy waits and failures run side by side, and every row ends where its
// script says, through its own service's transfer control.

#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/ScopedTimeSpeed.h"

#include "downloadlist/modMain.h"
#include "transfer/DownloadAsynch.h"

#include <QDir>
#include <QUrl>

#include <map>

namespace pipelinetest {
namespace {

class AllServicesTest : public PipelineTest
{
protected:
    struct Expected
    {
        QString status;
        QString file = {}; // "" when no file is left
        QByteArray content = {};
    };

    // Appends a row and what it must end as.
    void expect(int code, const QString& link, const Expected& e)
    {
        addRows(code, {link});
        m_expected[code].push_back(e);
    }
    void expectMainRoad(int code, int n, int wait)
    {
        const RoadFile f = serveMainRoad(server, code, n, fileContent(2 + n % 3, char('a' + code * 3 + n)), wait);
        ASSERT_FALSE(f.link.isEmpty());
        m_files[f.code].push_back(f);
        expect(code, f.link, {"Complete", downloads() + "/" + f.subFolder + "/" + f.name, f.content});
    }
    std::map<int, std::vector<Expected>> m_expected;
    std::map<int, std::vector<RoadFile>> m_files;
};

TEST_F(AllServicesTest, EveryRowEndsWhereItsScriptSays)
{
    forms::ScopedTimeSpeed fast(30); // five-minute waits in ten seconds; the page time-out stays above 1.5 s
    window.create = 1;
    window.onCaptcha = [] { return QStringLiteral("w4x3"); };
    using namespace SiteCode;

    // RapidShare: a file, a gone file, a wait of a minute before the file.
    expectMainRoad(RapidShare, 1, 2);
    server.route(kRapidHost, "/files/9/gone.zip.html",
                 htmlReply("The file could not be found.  Please check the download link."));
    expect(RapidShare, "http://rapidshare.com/files/9/gone.zip.html", {"Not Found"});
    {
        const RapidShareFile later{"1003", "rs3.bin", fileContent(3, 'r'), 1};
        serveRapidShare(server, later);
        server.enqueue(kRapidHost, later.formPath(), htmlReply("<h1>Error</h1> Please try again in about 1 minutes."));
        m_files[RapidShare].push_back({RapidShare, later.link(), later.name, "RapidShare Files", later.content});
        expect(RapidShare, later.link(), {"Complete", downloads() + "/RapidShare Files/rs3.bin", later.content});
    }

    // Youtube: a video, a gone one, another video.
    expectMainRoad(Youtube, 1, 0);
    server.route("www.youtube.com", "/watch?v=gone", htmlReply("The video you have requested is not available."));
    expect(Youtube, "http://www.youtube.com/watch?v=gone", {"Not Found"});
    expectMainRoad(Youtube, 3, 0);

    // MegaUpload: probe, captcha and post; a page whose link is gone; a probe straight to the file.
    expectMainRoad(MegaUpload, 1, 2);
    {
        const MegaUploadFile gone{"GONE2", "x.bin", {}, 1};
        server.route(kMegaUploadWeb, gone.probePath(), Reply::redirect(302, gone.link().toUtf8()));
        server.route(kMegaUploadWeb, gone.pagePath(), htmlReply("The link you have clicked is not available."));
        expect(MegaUpload, gone.link(), {"Not Found"});
        MegaUploadFile direct{"MU3", "mu3.bin", fileContent(2, 'u'), 1, true};
        serveMegaUpload(server, direct);
        m_files[MegaUpload].push_back({MegaUpload, direct.link(), direct.name, "MegaUpload Files", direct.content});
        expect(MegaUpload, direct.link(), {"Complete", downloads() + "/MegaUpload Files/mu3.bin", direct.content});
    }

    // 4Shared: a file, a link that is not valid, a file.
    expectMainRoad(FourShared, 1, 2);
    server.route("www.4shared.com", "/get/2/ab/f2.html",
                 htmlReply("<p>The file link that you requested is not valid.</p>"));
    expect(FourShared, "http://www.4shared.com/file/2/ab/f2.html", {"Not Found"});
    expectMainRoad(FourShared, 3, 1);

    // MediaFire (started on its own): a file, a page without its script.
    expectMainRoad(MediaFire, 1, 0);
    server.route("www.mediafire.com", "/?mfgone", htmlReply("<p>Invalid or deleted file.</p>"));
    expect(MediaFire, "http://www.mediafire.com/?mfgone", {"Not Found"});

    // DepositFiles: a file, a page that fails, a file.
    expectMainRoad(DepositFiles, 1, 2);
    server.route("depositfiles.com", "/en/files/df2", htmlReply("busy", 503));
    expect(DepositFiles, "http://depositfiles.com/en/files/df2", {"Connection Error"});
    expectMainRoad(DepositFiles, 3, 1);

    // HotFile: a file, a page without its form, a post answered "no slot" first.
    expectMainRoad(HotFile, 1, 2);
    server.route(kHotFileWeb, "/dl/gone/x/g.html", htmlReply("<p>This file is either removed</p>"));
    expect(HotFile, "http://hotfile.com/dl/gone/x/g.html", {"Not Found"});
    {
        const HotFileFile busy{"503", "hf3.bin", fileContent(2, 'b'), 1000};
        server.enqueue(kHotFileWeb, busy.linkPath(), htmlReply(busy.filePage()));
        server.enqueue(kHotFileWeb, busy.linkPath(), htmlReply("<a class=disabled>no slot</a>"));
        server.enqueue(kHotFileWeb, busy.linkPath(), htmlReply(busy.postReply()));
        server.route(kHotFileFiles, busy.filePath(), Reply::ok(busy.content));
        m_files[HotFile].push_back({HotFile, busy.link(), busy.name, "HotFile Files", busy.content});
        expect(HotFile, busy.link(), {"Complete", downloads() + "/HotFile Files/hf3.bin", busy.content});
    }

    // FileFactory: a file, a gone file, a second page saying "try again later" first.
    expectMainRoad(FileFactory, 1, 2);
    server.route(kFileFactoryWeb, "/file/gone/n/g.bin",
                 htmlReply("Sorry, this file is no longer available. It may have been deleted by the uploader, or "
                           "has expired."));
    expect(FileFactory, "http://www.filefactory.com/file/gone/n/g.bin", {"Not Found"});
    {
        const FileFactoryFile later{"ff3", "ff3.bin", fileContent(3, 'z'), 1};
        serveFileFactory(server, later);
        for (const QString& path : {later.secondPath(), "/" + later.secondPath()})
            server.enqueue(kFileFactoryWeb, path, htmlReply("Please try again later"));
        m_files[FileFactory].push_back({FileFactory, later.link(), later.name, "FileFactory Files", later.content});
        expect(FileFactory, later.link(), {"Complete", downloads() + "/FileFactory Files/ff3.bin", later.content});
    }

    // Which control fetched which file: each file's address names its service's host.
    std::map<int, QStringList> fetchedBy;
    for (int code = 1; code <= SiteCount; ++code) {
        DownloadAsynch* control = &p->Downloader(code - 1);
        QObject::connect(control, &DownloadAsynch::FileBegin, control,
                         [&fetchedBy, control, code] { fetchedBy[code] << control->URL(); });
    }

    p->StartAllDownloads();
    p->StartDownloadMediaFireLinks(true);
    const bool done = testsupport::waitUntil([&] { return !p->IsAnyDownloading(); }, 120000);
    for (const auto& [code, rows] : m_expected) {
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(status(code, int(i)), rows[i].status)
                << modMain::SiteNames().value(code - 1).toStdString() << " row " << i << ": "
                << statusLog(code, int(i)).join(" | ").toStdString();
        }
    }
    ASSERT_TRUE(done);

    for (const auto& [code, rows] : m_expected) {
        for (const Expected& e : rows) {
            if (!e.file.isEmpty()) {
                EXPECT_EQ(readFile(e.file), e.content) << e.file.toStdString();
            }
        }
        // Nothing but the finished files in the service's folder.
        int files = 0;
        for (const Expected& e : rows)
            files += !e.file.isEmpty();
        EXPECT_EQ(QDir(downloads() + "/" + m_files[code].front().subFolder).entryList(QDir::Files).size(), files);
    }

    const std::map<int, QStringList> fileHosts{
        {RapidShare, {kFileHost}},          {Youtube, {"www.youtube.com"}},
        {MegaUpload, {kMegaUploadFiles}},   {FourShared, {"dc1.4shared.com"}},
        {MediaFire, {"dl1.mediafire.com"}}, {DepositFiles, {"fileshare5.depositfiles.com"}},
        {HotFile, {kHotFileFiles}},         {FileFactory, {kFileFactoryFiles}},
    };
    for (int code = 1; code <= SiteCount; ++code) {
        EXPECT_EQ(fetchedBy[code].size(), qsizetype(m_files[code].size())) << "control " << code - 1;
        for (const QString& url : fetchedBy[code]) {
            const QString host = QUrl(url.startsWith("http") ? url : "http://" + url).host();
            EXPECT_TRUE(fileHosts.at(code).contains(host)) << "control " << code - 1 << " fetched " << url.toStdString();
        }
    }
}

// A name a page gives goes to the transfer control like any other, which
// refuses one that would climb out of the service's folder.
TEST_F(AllServicesTest, NamesFromPagesNeverLeaveTheFolder)
{
    forms::ScopedTimeSpeed fast(20);
    server.route("*", Reply::ok("escaped"));
    struct Case
    {
        int code;
        std::function<void(DownloadPipeline&)> step;
    } cases[] = {
        {SiteCode::MegaUpload,
         [](DownloadPipeline& p) {
             p.ParseMegaUploadPage("<p id=\"downloadlink\"><a href=\"http://www123.megaupload.com/files/..\">x</a> count=0;");
         }},
        {SiteCode::HotFile,
         [](DownloadPipeline& p) {
             p.ParseHotFilePage("<a href=\"http://s1.hotfile.com/get/1/..\" class=\"click_download\">x</a>");
         }},
        {SiteCode::FileFactory,
         [](DownloadPipeline& p) {
             p.ParseFileFactoryPage("<p id=\"downloadLink\"><a href=\"http://dl.filefactory.com/dl/..\">x</a>"
                                    "<b class=\"countdown\">0</b>");
         }},
    };
    for (const Case& c : cases) {
        addRows(c.code, {QStringLiteral("http://x/%1").arg(c.code)});
        p->Slot(c.code).rsSite = row(c.code, 0);
        row(c.code, 0).SetField(LinkField::IsDownloading, 1);
        c.step(*p);
        EXPECT_EQ(field(c.code, 0, LinkField::LocalFile), "..") << c.code;
        EXPECT_TRUE(waitStatus(c.code, 0, "Error")) << c.code << ": " << status(c.code, 0).toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
}

} // namespace
} // namespace pipelinetest
