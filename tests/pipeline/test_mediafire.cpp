// A MediaFire row through its two pages and the download script straight to
// the file, and every way a row ends early.

#include "tests/support/ScopedTimeSpeed.h"
#include "tests/pipeline/PipelineFixture.h"


namespace pipelinetest {
namespace {

// Pages are routed on kPageHost. The file comes from kServerHost, the host that the default
// script's mL names, so the address built from the script leads back to this test server.
constexpr const char* kPageHost = "www.mediafire.com";
constexpr const char* kServerHost = "dl1.mediafire.com";
// A first page that passes. The early-end cases show that a row ends as "Not Found" when this page
// lacks the Eo call or the parenthesis after it.
const QByteArray kFirstPage = "<html><script>Eo(); sk('x3');</script></html>";

// The download script: one statement per variable, the address written by a function after it.
QByteArray scriptPage(const QByteArray& variables =
                          "var mL='dl1.mediafire.com'; var mH='h4sh'; var mY='report.pdf'; var k1='abcdefghijk';",
                      const QByteArray& writer = "document.write(\"<a href=\\\"http://\"+mL+\"/\"+k1+\"g/\"+mH+\"/\"+mY+\"\\\">Download</a>\");")
{
    // The variables and the writer both sit inside an HTML comment, and the writer sits inside
    // function dz. The early-end cases remove "<!--" or rename "function", and each ends the row
    // as "Not Found", so both are needed.
    return "<html><body><!-- var cb=Math.random(); " + variables + " function dz() { " + writer + " } --></body></html>";
}

class MediaFireTest : public PipelineTest
{
protected:
    // The key goes after "?". servePages uses the same key: the first page is "/?key" and the
    // second is download.php with qk set to that key.
    static QString link(const QString& key) { return QStringLiteral("http://www.mediafire.com/?") + key; }
    // Routes for one key: the first reply answers the link itself, and the second answers the
    // download.php request the row makes after it.
    void servePages(const QString& key, const Reply& first, const Reply& second)
    {
        server.route(kPageHost, "/?" + key, first);
        server.route(kPageHost, "/dynamic/download.php?qk=" + key, second);
    }
    // Two rows; the second one's first page lacks its marker, so a service
    // that moved on shows it as "Not Found".
    void addTwoRows(const Reply& first, const Reply& second)
    {
        servePages("one", first, second);
        servePages("gone", htmlReply("<p>Invalid or deleted file.</p>"), htmlReply(""));
        addRows(SiteCode::MediaFire, {link("one"), link("gone")});
    }
};

TEST_F(MediaFireTest, RowGoesThroughBothPagesToCompleteFile)
{
    // With create set to 1, the file is expected in a "MediaFire Files" folder under the downloads
    // folder, as the checks below show.
    window.create = 1;
    const QByteArray report = fileContent(4, 'm');
    servePages("k3yabc1", htmlReply(kFirstPage), htmlReply(scriptPage()));
    // The writer builds the path from k1 followed by "g", then mH, then mY: abcdefghijk plus g,
    // then h4sh, then report.pdf.
    server.route(kServerHost, "/abcdefghijkg/h4sh/report.pdf", Reply::ok(report));
    // MediaFire links are not recognised in pasted text: the row is added as a loaded list would.
    addRows(SiteCode::MediaFire, {link("k3yabc1")});

    // The wait below is for the transfer, which ends after the call returns.
    p->StartDownloadMediaFireLinks(true);
    ASSERT_TRUE(waitStatus(SiteCode::MediaFire, 0, "Complete"));
    // "Waiting" while the transfer connects, not "Connecting...".
    EXPECT_EQ(statusLog(SiteCode::MediaFire, 0).mid(0, 2), QStringList({"Starting...", "Waiting"}));

    const QString folder = downloads() + "/MediaFire Files";
    // The address is the writer's string with mL, k1, mH and mY filled in, and the local name is
    // its last path part.
    EXPECT_EQ(field(SiteCode::MediaFire, 0, LinkField::DirectURL), "http://dl1.mediafire.com/abcdefghijkg/h4sh/report.pdf");
    EXPECT_EQ(field(SiteCode::MediaFire, 0, LinkField::LocalFile), "report.pdf");
    EXPECT_EQ(field(SiteCode::MediaFire, 0, LinkField::LocalFilePath), folder);
    EXPECT_EQ(readFile(folder + "/report.pdf"), report);
    // Exactly three requests: the two pages in order, then the file on the host named in the
    // script.
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requests()[0].target, "/?k3yabc1");
    EXPECT_EQ(server.requests()[1].target, "/dynamic/download.php?qk=k3yabc1");
    EXPECT_EQ(server.requests()[2].host(), kServerHost);
    // Once its only row is complete, the service is idle.
    EXPECT_FALSE(p->IsDownloading(SiteCode::MediaFire));
}

TEST_F(MediaFireTest, AddressAndNameFromTheScript)
{
    // Each case gives its own variable statements to the default writer, together with the address
    // and local name it expects.
    struct Case
    {
        const char* name;
        QByteArray variables;
        const char* address;
        const char* file;
    } cases[] = {
        {"LaterKeyWinsBlanksTrimmed", "var mL=s1; var mH=h; var mY=f.zip; var a=aaaaaaaaaaa; var b=  bbbbbbbbbbb  ;",
         "http://s1/bbbbbbbbbbbg/h/f.zip", "f.zip"},
        {"NamesCompareExactly", "var ml=s1; var MH=h; var mY=f.zip; var a=aaaaaaaaaaa;", "http:///aaaaaaaaaaag//f.zip",
         "f.zip"},
        {"LaterVariableWins", "var mL=s1; var mL=s2; var mH=h; var mY=f.zip;", "http://s2/g/h/f.zip", "f.zip"},
        {"EscapedNameFromTheLink", "var mL=s1; var mH=h; var mY=My%20Report.pdf;", "http://s1/g/h/My%20Report.pdf",
         "caset.pdf"},
    };
    // Tracing the cases: k1 is never set, yet the key in the address is the later of the other two
    // values, bbbbbbbbbbb with its blanks trimmed. ml and MH do not match mL and mH, so the host
    // and hash come out empty. The second mL wins, and with no other value the key part is just
    // "g".
    for (const Case& c : cases) {
        // A new list and a cleared script for each case keep this case's row as row 0 and its
        // pages as the only ones on the "case" route.
        newList();
        server.clearScript();
        servePages("case", htmlReply(kFirstPage), htmlReply(scriptPage(c.variables)));
        addRows(SiteCode::MediaFire, {link("case")});
        p->StartDownloadMediaFireLinks(true);
        // The fields are read as soon as the start returns, without waiting, so the address and
        // name are set within the page stage that the call runs.
        EXPECT_EQ(field(SiteCode::MediaFire, 0, LinkField::DirectURL), c.address) << c.name;
        EXPECT_EQ(field(SiteCode::MediaFire, 0, LinkField::LocalFile), c.file) << c.name;
        // Stopping here leaves the service idle before the next case starts it again.
        p->StopMediaFireDownloads();
    }
}

// A link with no "?" key: the second request's qk carries the whole link. Nothing is routed for
// download.php here, and the row ends as "Error".
TEST_F(MediaFireTest, LinkWithoutQueryIsSentWhole)
{
    server.route(kPageHost, "/file/report", htmlReply(kFirstPage));
    addRows(SiteCode::MediaFire, {"http://www.mediafire.com/file/report"});
    p->StartDownloadMediaFireLinks(true);
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[1].path(), "/dynamic/download.php");
    // Everything after "qk=" in the target is compared, so the whole link must come through
    // exactly.
    EXPECT_EQ(server.requests()[1].target.mid(server.requests()[1].target.indexOf("qk=") + 3),
              "http://www.mediafire.com/file/report");
    EXPECT_EQ(status(SiteCode::MediaFire, 0), "Error");
}

// Each case: the first row's two pages, and what that row ends with.
struct EarlyEnd
{
    const char* name;
    Reply first;
    Reply second;
    // The first row's final status. The second row is always expected to end as "Not Found".
    const char* status;
};

// Runs RowEndsAndServiceMovesOn once for each EarlyEnd value.
class MediaFireEarlyEnds : public MediaFireTest, public ::testing::WithParamInterface<EarlyEnd>
{
};

TEST_P(MediaFireEarlyEnds, RowEndsAndServiceMovesOn)
{
    forms::ScopedTimeSpeed fast(100); // a time-out in half a second
    // Row 0 gets the case's pages. Row 1 fails its first page, so finding it at "Not Found" shows
    // that the service went on past row 0.
    addTwoRows(GetParam().first, GetParam().second);
    p->StartDownloadMediaFireLinks(true);
    // Statuses are read as soon as the start returns, so every end, the time-out included, is
    // reached inside the call.
    EXPECT_EQ(status(SiteCode::MediaFire, 0), GetParam().status);
    // However the row ends, its wait is left at "0" and no address is kept.
    EXPECT_EQ(field(SiteCode::MediaFire, 0, LinkField::WaitTimeInSec), "0");
    EXPECT_EQ(field(SiteCode::MediaFire, 0, LinkField::DirectURL), "");
    EXPECT_EQ(status(SiteCode::MediaFire, 1), "Not Found");
    EXPECT_FALSE(p->IsDownloading(SiteCode::MediaFire));
}

// A first page without the Eo call or its parenthesis, or a script without its comment, function
// or address marker, ends as "Not Found". An unclosed address or an HTTP error status ends as
// "Error". A second page that never answers ends as "Connection Error" after the faster time-out.
INSTANTIATE_TEST_SUITE_P(
    Pages, MediaFireEarlyEnds,
    ::testing::Values(
        EarlyEnd{"NoEoCall", htmlReply("<script>sk('x3');</script>"), htmlReply(scriptPage()), "Not Found"},
        EarlyEnd{"NoParenthesisAfterEo", htmlReply("Eo(); nothing"), htmlReply(scriptPage()), "Not Found"},
        EarlyEnd{"NoCommentStart", htmlReply(kFirstPage), htmlReply(scriptPage().replace("<!--", "<")), "Not Found"},
        EarlyEnd{"NoFunction", htmlReply(kFirstPage), htmlReply(scriptPage().replace("function", "fn")), "Not Found"},
        EarlyEnd{"NoAddressMarker", htmlReply(kFirstPage), htmlReply(scriptPage({}, "go(mL);")), "Not Found"},
        EarlyEnd{"AddressNotClosed", htmlReply(kFirstPage),
                 htmlReply(scriptPage({}, "document.write(\"<a href=\\\"http://\"+mL+\"/\"+mY);")), "Error"},
        EarlyEnd{"FirstPageStatus404", htmlReply(kFirstPage, 404), htmlReply(scriptPage()), "Error"},
        EarlyEnd{"SecondPageStatus500", htmlReply(kFirstPage), htmlReply(scriptPage(), 500), "Error"},
        EarlyEnd{"SecondPageTimeOut", htmlReply(kFirstPage), hangingReply(), "Connection Error"}),
    CaseName());

TEST_F(MediaFireTest, StopDuringPageFetchLeavesServiceIdle)
{
    addTwoRows(htmlReply(kFirstPage), hangingReply());
    // When the server receives request 1, which is row 0's second page, the stop is issued while
    // that page hangs unanswered.
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, p.get(), [this](int index) {
        if (index == 1)
            p->StopMediaFireDownloads();
    });
    p->StartDownloadMediaFireLinks(true);
    // Row 0 ends as "Stopped", row 1 never starts, and no request follows the two pages.
    EXPECT_EQ(status(SiteCode::MediaFire, 0), "Stopped");
    EXPECT_EQ(status(SiteCode::MediaFire, 1), "Waiting");
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_FALSE(p->IsDownloading(SiteCode::MediaFire));
}

} // namespace
} // namespace pipelinetest
