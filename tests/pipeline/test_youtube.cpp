// A Youtube link from its watch page straight to the transfer, and every way
// the watch page ends a row early.

#include "tests/support/ScopedTimeSpeed.h"
#include "tests/pipeline/PipelineFixture.h"

#include "downloadlist/LinkRecognition.h"
#include "transfer/DownloadAsynch.h"
#include "platform/forms/TimeSource.h"

#include <QDir>
#include <QRegularExpression>

namespace pipelinetest {
namespace {

// Host on which every watch page and video request in these tests is routed.
constexpr const char* kWatchHost = "www.youtube.com";

// Builds a watch page with the three things the parser reads: a title line, the video_id in
// swfArgs and the t= token in the fullscreen address. The default token is percent-encoded, so
// decoding can be checked.
QByteArray watchPage(const QByteArray& titleLine = "<meta name=\"title\" content=\"My Clip: take 2\">\n",
                     const QByteArray& id = "abc123XYZ", const QByteArray& token = "vjVQa1Pp%2Fx")
{
    return "<html><head>\n" + titleLine + "</head><body>\n<script>var swfArgs = {\"video_id\": \"" + id
        + "\", \"l\": 12};\nvar fullscreenUrl = '/watch_fullscreen?video_id=" + id + "&l=12&t=" + token
        + "&sk=1';</script>\n</body></html>";
}

class YoutubeTest : public PipelineTest
{
protected:
    // Link number n, served at /watch?v=n on the watch host by serveWatch.
    static QString link(int n) { return QStringLiteral("http://www.youtube.com/watch?v=%1").arg(n); }
    void serveWatch(int n, const Reply& reply)
    {
        server.route(kWatchHost, QStringLiteral("/watch?v=%1").arg(n), reply);
    }
    // Two rows; the second one's page says the video is gone, so a service
    // that moved on shows it as "Not Found".
    void addTwoRows(const Reply& first)
    {
        serveWatch(1, first);
        serveWatch(2, htmlReply("The video you have requested is not available."));
        addRows(SiteCode::Youtube, {link(1), link(2)});
    }
    // Counts requests for /get_video, each bool adding 0 or 1. A zero count shows the row ended
    // before any transfer started.
    int videoRequests() const
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path() == "/get_video";
        return n;
    }
};

TEST_F(YoutubeTest, PastedLinkGoesFromWatchPageToCompleteFile)
{
    window.create = 1;
    const QByteArray video = fileContent(6, 'y');
    server.route(kWatchHost, "/watch?v=abc123XYZ", htmlReply(watchPage()));
    server.route(kWatchHost, "/get_video", Reply::ok(video));
    LinkRecognition recognition;
    // ParseLinks picks the one link out of the surrounding words and adds it as a Youtube row.
    ASSERT_EQ(recognition.ParseLinks("look: http://www.youtube.com/watch?v=abc123XYZ nice", false, true), 1);

    p->StartDownloadYoutubeLinks(true);
    ASSERT_TRUE(waitStatus(SiteCode::Youtube, 0, "Complete"));
    // The row shows Starting... while its page is fetched, then Connecting... once the transfer
    // begins.
    EXPECT_EQ(statusLog(SiteCode::Youtube, 0).mid(0, 2), QStringList({"Starting...", "Connecting..."}));

    const QString folder = downloads() + "/Youtube Files";
    // The colon in the title "My Clip: take 2" is dropped from the file name, and .flv is added.
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::LocalFile), "My Clip take 2.flv");
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::LocalFilePath), folder);
    // The token decoded, the address otherwise as taken from the page.
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::DirectURL),
              "http://www.youtube.com/get_video?video_id=abc123XYZ&t=vjVQa1Pp/x&asv");
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::WaitTimeInSec), "0");
    // Exactly two requests are expected: the watch page, then the video, both on the watch host.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[1].host(), kWatchHost);
    EXPECT_EQ(server.requests()[1].target, "/get_video?video_id=abc123XYZ&t=vjVQa1Pp/x&asv");
    EXPECT_EQ(readFile(folder + "/My Clip take 2.flv"), video);
    EXPECT_FALSE(p->IsDownloading(SiteCode::Youtube));
}

TEST_F(YoutubeTest, FileNamesFromTheTitle)
{
    // Name used when no title can be read: "Youtube " followed by one to four digits.
    const QRegularExpression numbered(QStringLiteral("^Youtube \\d{1,4}\\.flv$"));
    struct Case
    {
        QByteArray titleLine;
        const char* file; // nullptr: the numbered name
    } cases[] = {
        {"<meta name=\"title\" content=\"Live: at home\">\n", "Live at home.flv"},
        {"<META NAME=\"TITLE\" CONTENT=\"a/b\\\\c*?.<>|\">\r\n", "abc..flv"},
        {"<meta name=\"description\" content=\"not the title\">\n", nullptr},
        {"<meta name=\"title\">\n", nullptr}, // no content= after it
    };
    for (const Case& c : cases) {
        // Each case gets a fresh list, so its row is row 0 again.
        newList();
        addRows(SiteCode::Youtube, {link(1)});
        p->Slot(SiteCode::Youtube).rsSite = row(SiteCode::Youtube, 0);
        // The page is handed straight to ParseYoutubePage with no server. That names the file and
        // starts the transfer, hence Connecting..., which is stopped before the next case.
        p->ParseYoutubePage(watchPage(c.titleLine));
        const QString file = field(SiteCode::Youtube, 0, LinkField::LocalFile);
        if (c.file)
            EXPECT_EQ(file, c.file) << c.titleLine.constData();
        else
            EXPECT_TRUE(numbered.match(file).hasMatch()) << file.toStdString();
        EXPECT_EQ(status(SiteCode::Youtube, 0), "Connecting...");
        p->Downloader(SiteCode::Youtube - 1).StopDownload();
    }
    // A title line that never ends gets the numbered name too.
    newList();
    addRows(SiteCode::Youtube, {link(1)});
    p->Slot(SiteCode::Youtube).rsSite = row(SiteCode::Youtube, 0);
    // The smallest page accepted here: an id, a token between & marks, and a title line with no
    // newline.
    p->ParseYoutubePage("\"video_id\": \"v\" &t=k& <meta name=\"title\" content=\"no line end\">");
    EXPECT_TRUE(numbered.match(field(SiteCode::Youtube, 0, LinkField::LocalFile)).hasMatch());
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::DirectURL), "http://www.youtube.com/get_video?video_id=v&t=k&asv");
    p->Downloader(SiteCode::Youtube - 1).StopDownload();
}

TEST_F(YoutubeTest, TokenAndIdentifierAreTrimmedAndTakenAsWritten)
{
    addRows(SiteCode::Youtube, {link(1)});
    p->Slot(SiteCode::Youtube).rsSite = row(SiteCode::Youtube, 0);
    // No "&t=" at all: the token is the text from the third character to the first "&".
    p->ParseYoutubePage("xxTOK& {\"video_id\":  \" id 7 \" }");
    // The identifier's outer spaces are trimmed while the inner one stays, and it goes into the
    // address as written.
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::DirectURL), "http://www.youtube.com/get_video?video_id=id 7&t=TOK&asv");
    p->Downloader(SiteCode::Youtube - 1).StopDownload();
}

// Each case: the first row's watch page (or its status); what that row ends with.
struct EarlyEnd
{
    const char* name;
    QByteArray page;
    // HTTP status that the first row's watch page is served with.
    int httpStatus;
    const char* status;
};

class YoutubeEarlyEnds : public YoutubeTest, public ::testing::WithParamInterface<EarlyEnd>
{
};

TEST_P(YoutubeEarlyEnds, RowEndsAndServiceMovesOn)
{
    // Row 0 gets the case's page, while row 1's page always reports the video gone.
    addTwoRows(htmlReply(GetParam().page, GetParam().httpStatus));
    p->StartDownloadYoutubeLinks(true);
    EXPECT_EQ(status(SiteCode::Youtube, 0), GetParam().status);
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::WaitTimeInSec), "0");
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::ErrorDesc), "");
    EXPECT_EQ(row(SiteCode::Youtube, 0).FieldInt(LinkField::IsDownloading), 0);
    // Row 1 reaching Not Found shows that the service moved on after row 0 ended.
    EXPECT_EQ(status(SiteCode::Youtube, 1), "Not Found");
    EXPECT_FALSE(p->IsDownloading(SiteCode::Youtube));
    // No video request was made for either row.
    EXPECT_EQ(videoRequests(), 0);
}

// NotAvailable and OldBrowser put their message before a complete watch page, so the message
// checks come before any parsing. AgeGate differs in case and wording from the text in
// AgeGateAndMalformedId, yet still ends as Login Required. The three Error cases lack the token's
// closing &, any & at all, or the id's closing quote. Any status other than 200 gives Connection
// Error even with a good page.
INSTANTIATE_TEST_SUITE_P(
    Pages, YoutubeEarlyEnds,
    ::testing::Values(
        EarlyEnd{"NotAvailable", "<p>The video you have requested is not available.</p>" + watchPage(), 200, "Not Found"},
        EarlyEnd{"MalformedId", "The URL contained a malformed video ID.", 200, "Not Found"},
        // The first test wins.
        EarlyEnd{"AgeGateAndMalformedId",
                 "To view this video or group, please verify you are 18 or older by signing in. "
                 "The URL contained a malformed video ID.",
                 200, "Not Found"},
        EarlyEnd{"AgeGate", "to view this video or group, please verify you are 18 or older by logging in", 200,
                 "Login Required"},
        EarlyEnd{"OldBrowser", "Your browser is no longer supported." + watchPage(), 200, "Upgrade IE Browser"},
        EarlyEnd{"TokenWithoutEnd", "{\"video_id\": \"abc\"} '/watch?l=1&t=tok'", 200, "Error"},
        EarlyEnd{"NoAmpersandAnywhere", "{\"video_id\": \"abc\"}", 200, "Error"},
        EarlyEnd{"IdWithoutClosingQuote", "'/w?l=1&t=tok&sk=1' {\"video_id\": \"abc", 200, "Error"},
        EarlyEnd{"Status404", watchPage(), 404, "Connection Error"},
        EarlyEnd{"Status500", watchPage(), 500, "Connection Error"}),
    CaseName());

TEST_F(YoutubeTest, TimeOutAndRefusedAddressEndInConnectionError)
{
    forms::ScopedTimeSpeed fast(100); // the 50 s time-out in half a second
    // The watch page never answers, so row 0 waits out the time-out.
    addTwoRows(hangingReply());
    p->StartDownloadYoutubeLinks(true);
    EXPECT_EQ(status(SiteCode::Youtube, 0), "Connection Error");
    EXPECT_EQ(status(SiteCode::Youtube, 1), "Not Found");

    // A link the request object refuses fails before any request.
    serveWatch(4, htmlReply("The video you have requested is not available."));
    addRows(SiteCode::Youtube, {"youtube.com/watch?v=3", link(4)});
    const int before = server.requestCount();
    p->StartDownloadYoutubeLinks(true);
    EXPECT_EQ(status(SiteCode::Youtube, 2), "Connection Error");
    EXPECT_EQ(status(SiteCode::Youtube, 3), "Not Found");
    // Only row 3's page was requested.
    EXPECT_EQ(server.requestCount(), before + 1);
}

TEST_F(YoutubeTest, StopDuringPageFetchLeavesServiceIdle)
{
    addTwoRows(hangingReply());
    // Stops the service the moment the page request reaches the server, while its reply still
    // hangs.
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, p.get(), [this] { p->StopYoutubeDownloads(); });
    p->StartDownloadYoutubeLinks(true);
    EXPECT_EQ(status(SiteCode::Youtube, 0), "Stopped");
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::WaitTimeInSec), "0");
    // A stop does not move on, so row 1 stays Waiting.
    EXPECT_EQ(status(SiteCode::Youtube, 1), "Waiting");
    EXPECT_FALSE(p->IsDownloading(SiteCode::Youtube));
}

} // namespace
} // namespace pipelinetest
