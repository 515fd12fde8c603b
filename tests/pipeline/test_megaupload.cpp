// MegaUpload: the probe over a raw socket, the captcha page flow, the post's
// reply, and a pasted link end to end.

#include "tests/pipeline/PipelineFixture.h"
#include "tests/pipeline/ServicePages.h"
#include "tests/support/ScopedHostMapping.h"
#include "tests/support/ScopedTimeSpeed.h"

#include "downloadlist/LinkRecognition.h"
#include "downloadlist/modMain.h"
#include "platform/forms/Timer.h"
#include "platform/net/Winsock.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

namespace pipelinetest {
namespace {

// Shorthand for the MegaUpload site code, used in the calls below.
constexpr int MU = SiteCode::MegaUpload;

// A bare TCP listener for the probe: records the request and answers with
// blocks written one after another. The next block goes out only once the
// client has closed or gapMs have passed, so a client that decides on its
// first block has decided before the second is written.
class RawProbeServer : public QObject
{
public:
    // Reply blocks, written in order, one per gap.
    QList<QByteArray> blocks;
    // When set, the connection is closed as soon as the request is complete, and no block is sent.
    bool closeWithoutReply = false;
    // Milliseconds before the next block. A client that disconnects sooner triggers it at once,
    // but sendFrom writes nothing to a socket that is no longer connected.
    int gapMs = 2000;
    // Every byte received, across all connections. Tests compare it whole, so they expect one
    // connection.
    QByteArray request;
    // Counted on each accepted connection; the probe tests expect exactly one.
    int connections = 0;

    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        // Port 0 lets the system pick a free port, which port() then reports for the host mapping.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept()
    {
        QTcpSocket* s = m_server.nextPendingConnection();
        ++connections;
        // Bytes are appended until the blank line that ends the headers arrives. Only the first
        // complete request on this server is answered; m_answered makes any later one return
        // early.
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            request += s->readAll();
            if (!request.contains("\r\n\r\n") || m_answered)
                return;
            m_answered = true;
            if (closeWithoutReply)
                s->disconnectFromHost();
            else
                sendFrom(s, 0);
        });
    }
    // Writes block i, then arms a single-shot timer for block i+1. Whichever comes first, the
    // timer or the client's disconnect, sends the next block. The "done" property stops the other
    // from sending it twice, and the QPointer stops a write to a deleted socket.
    void sendFrom(QTcpSocket* s, int i)
    {
        if (i >= blocks.size() || s->state() != QAbstractSocket::ConnectedState)
            return;
        s->write(blocks[i]);
        s->flush();
        // After the last block nothing more is scheduled, and the connection stays open.
        if (i + 1 == blocks.size())
            return;
        QPointer<QTcpSocket> guard(s);
        // The timer is parented to the server, so it and its connections are destroyed with the
        // server.
        auto* gap = new QTimer(this);
        gap->setSingleShot(true);
        auto next = [this, guard, i, gap] {
            if (!gap->property("done").toBool() && guard) {
                gap->setProperty("done", true);
                sendFrom(guard, i + 1);
            }
        };
        connect(gap, &QTimer::timeout, this, next);
        connect(s, &QTcpSocket::disconnected, gap, next);
        gap->start(gapMs);
    }

    QTcpServer m_server;
    // Set once the first full request is answered or closed, and never reset.
    bool m_answered = false;
};

class MegaUploadTest : public PipelineTest
{
protected:
    // first is row 0 and second is row 1 in most tests below. Their ids appear in the probe, page,
    // picture, post and file paths.
    const MegaUploadFile first{"ABC123", "holiday.avi", fileContent(3, 'm'), 2};
    const MegaUploadFile second{"XYZ789", "notes.pdf", fileContent(2, 'n'), 1};
};

// ---------------------------------------------------------------- the probe

struct ProbeCase
{
    const char* name;
    QList<QByteArray> blocks;
    const char* status;         // how the row ends
    const char* localFile = ""; // for a transfer started by the probe
    bool closeWithoutReply = false;
};

class MegaUploadProbe : public MegaUploadTest, public ::testing::WithParamInterface<ProbeCase>
{
};

// The links' own host, which the page flow asks when the probe does not lead to the file.
constexpr const char* kPages = "megaupload.com";
// A Location header that points to the file on the files host, where the test server serves
// clip.avi.
const QByteArray kToFile = "Location: http://www123.megaupload.com/files/ABC123/clip.avi\r\n";

TEST_P(MegaUploadProbe, FirstBlockDecides)
{
    // Timers run 20 times faster, so the row's time-outs pass quickly.
    forms::ScopedTimeSpeed fast(20);
    const ProbeCase& c = GetParam();
    RawProbeServer probe;
    probe.blocks = c.blocks;
    probe.closeWithoutReply = c.closeWithoutReply;
    ASSERT_TRUE(probe.listen());
    // The service's web host now resolves to the raw probe listener instead of the test HTTP
    // server.
    net::TestHostMap::set(kMegaUploadWeb, "127.0.0.1", probe.port());
    // The links' pages on a host of their own; when the probe sends the row
    // there, the file is gone.
    net::TestHostMap::set(kPages, "127.0.0.1", server.port());
    server.route(kPages, "/", htmlReply("Sorry, the link you have clicked is not available."));
    server.route(kMegaUploadFiles, "/files/ABC123/clip.avi", Reply::ok(first.content));
    // The second row has no file identifier: it ends at once, showing the service moved on.
    addRows(MU, {"http://megaupload.com/?d=ABC123&x=1", "http://megaupload.com/list/none"});

    p->StartDownloadMegaUploadLinks(true);
    // Row 1's end is the sign to check row 0. If it never comes, row 0's status log is printed.
    ASSERT_TRUE(waitStatus(MU, 1, "Connection Error", 30000)) << statusLog(MU, 0).join(" | ").toStdString();
    EXPECT_EQ(status(MU, 0), c.status) << statusLog(MU, 0).join(" | ").toStdString();
    EXPECT_EQ(field(MU, 0, LinkField::WaitTimeInSec), "0");
    // A row that never reaches a transfer keeps "?" as its local name.
    EXPECT_EQ(field(MU, 0, LinkField::LocalFile), *c.localFile ? QString(c.localFile) : QString("?"));
    // The probe asks mgr_dl.php for the id alone; the link's "&x=1" is dropped.
    EXPECT_TRUE(probe.request.startsWith("GET /mgr_dl.php?d=ABC123 HTTP/1.1\r\n")) << probe.request.toStdString();
    // One connection: the probe is not repeated after the first reply decides the row.
    EXPECT_EQ(probe.connections, 1);
    EXPECT_FALSE(p->IsDownloading(MU));
    // Only the cases that reach the file: the row goes straight from Starting... to Connecting...,
    // the file lands under the name from the Location, and no captcha is shown.
    if (QString(c.status) == "Complete") {
        EXPECT_EQ(statusLog(MU, 0).mid(0, 2), QStringList({"Starting...", "Connecting..."}));
        EXPECT_EQ(readFile(downloads() + "/clip.avi"), first.content);
        EXPECT_EQ(window.captchaShown, 0);
    }
}

// A 302 whose Location points to the file starts the transfer, whatever its letter case,
// surrounding blanks or position. A Location to the page, or a 200, sends the row through the page
// flow, which finds the file gone. A Location only in a later block, or any other status, ends as
// "Connection Error". A Location without a line end, the word only in header text, or a close
// without a reply ends as "Error".
INSTANTIATE_TEST_SUITE_P(
    Replies, MegaUploadProbe,
    ::testing::Values(
        ProbeCase{"RedirectToTheFile", {"HTTP/1.1 302 Found\r\n" + kToFile + "\r\n"}, "Complete", "clip.avi"},
        ProbeCase{"RedirectToTheFileLowerCase",
                  {"HTTP/1.1 302 Found\r\nlocation:   http://www123.megaupload.com/files/ABC123/clip.avi  \r\n\r\n"},
                  "Complete", "clip.avi"},
        // Back to the file's page: the page flow, which finds the file gone.
        ProbeCase{"RedirectToThePage", {"HTTP/1.1 302 Found\r\nLocation: http://megaupload.com/?d=ABC123\r\n\r\n"},
                  "Not Found"},
        ProbeCase{"PlainOk", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, "Not Found"},
        ProbeCase{"LocationInALaterBlock", {"HTTP/1.1 302 Found\r\n", kToFile + "\r\n"}, "Connection Error"},
        ProbeCase{"OtherStatus", {"HTTP/1.1 404 Not Found\r\n\r\n"}, "Connection Error"},
        ProbeCase{"NoLineEndAfterLocation", {"HTTP/1.1 302 Found\r\nLocation: http://www123.megaupload.com/x.avi"},
                  "Error"},
        ProbeCase{"LocationOnlyInText", {"HTTP/1.1 302 Found\r\nX-Note: see location\r\n\r\n"}, "Error"},
        // Positions beyond 32767 are found like any other.
        ProbeCase{"LocationFarIntoTheBlock",
                  {"HTTP/1.1 302 Found\r\nX-Pad: " + QByteArray(33000, 'p') + "\r\n" + kToFile + "\r\n"}, "Complete",
                  "clip.avi"},
        ProbeCase{"ClosedWithoutAReply", {}, "Error", "", true}),
    CaseName());

// The request bytes are compared whole, so both link forms must produce the same request, with or
// without "&x=1".
TEST_F(MegaUploadTest, ProbeRequestIsExactlyTheDownloadManagersRequest)
{
    for (const char* link : {"http://www.megaupload.com/?d=ABC123&x=1", "http://www.megaupload.com/?d=ABC123"}) {
        // A fresh listener for each link keeps request to that link's bytes alone. It answers 404,
        // which ends the row as "Connection Error".
        RawProbeServer probe;
        probe.blocks = {"HTTP/1.1 404 Not Found\r\n\r\n"};
        ASSERT_TRUE(probe.listen());
        net::TestHostMap::set(kMegaUploadWeb, "127.0.0.1", probe.port());
        newList();
        addRows(MU, {link});
        p->StartDownloadMegaUploadLinks(true);
        ASSERT_TRUE(waitStatus(MU, 0, "Connection Error")) << link;
        EXPECT_EQ(probe.request, "GET /mgr_dl.php?d=ABC123 HTTP/1.1\r\n"
                                 "Accept: text/plain,text/html,*/*;q=0.3\r\n"
                                 "Accept-Encoding: *;q=0.1\r\n"
                                 "TE: trailers\r\n"
                                 "Host: www.megaupload.com\r\n"
                                 "Connection:  TE\r\n"
                                 "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n"
                                 "\r\n")
            << link;
    }
}

// Row 0's probe cannot connect and ends as "Connection Error". Row 1 has no identifier and ends
// the same way, with no status in between.
TEST_F(MegaUploadTest, ProbeThatCannotConnectOrHasNoIdentifier)
{
    // Nothing listens.
    net::TestHostMap::set(kMegaUploadWeb, "127.0.0.1", LoopbackHttpServer::closedPort());
    addRows(MU, {first.link(), "http://www.megaupload.com/files/no-identifier"});
    p->StartDownloadMegaUploadLinks(true);
    ASSERT_TRUE(waitStatus(MU, 1, "Connection Error"));
    EXPECT_EQ(status(MU, 0), "Connection Error");
    EXPECT_EQ(statusLog(MU, 1), QStringList({"Starting...", "Connection Error"}));
    // Neither row reaches any page: the test HTTP server sees no request.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(MegaUploadTest, StopDropsAWaitingProbe)
{
    RawProbeServer probe; // answers nothing
    ASSERT_TRUE(probe.listen());
    net::TestHostMap::set(kMegaUploadWeb, "127.0.0.1", probe.port());
    addRows(MU, {first.link(), second.link()});
    p->StartDownloadMegaUploadLinks(true);
    // Waits until the whole request has arrived, so the stop comes while the probe is waiting for
    // a reply.
    ASSERT_TRUE(testsupport::waitUntil([&] { return probe.request.contains("\r\n\r\n"); }));
    p->StopMegaUploadDownloads();
    EXPECT_EQ(status(MU, 0), "Stopped");
    // The stop closes the probe's socket as well as ending the row.
    EXPECT_EQ(p->ws_MegaUpload().State(), net::sckClosed);
    EXPECT_FALSE(p->IsDownloading(MU));
    // The stop also keeps the service from going on to row 1.
    EXPECT_EQ(status(MU, 1), "Waiting");
}

// ---------------------------------------------------------------- the page flow

TEST_F(MegaUploadTest, PastedLinkGoesThroughProbeCaptchaAndPostToTheFile)
{
    // Timers run 20 times faster, so the countdowns in the expected statuses pass quickly.
    forms::ScopedTimeSpeed fast(20);
    serveMegaUpload(server, first);
    serveMegaUpload(server, second);
    QByteArray pictureSeen;
    // The callback reads CAP.gif at the moment the dialog shows, so pictureSeen ends up holding
    // the last row's picture. It returns "K7 x" as the typed text.
    window.onCaptcha = [&]() -> std::optional<QString> {
        QFile cap(modMain::DataFolder() + "/CAP.gif");
        pictureSeen = cap.open(QIODevice::ReadOnly) ? cap.readAll() : QByteArray();
        return QStringLiteral("K7 x");
    };
    // The two links are found inside surrounding text, and the rows are expected to show these
    // statuses.
    ASSERT_NO_FATAL_FAILURE(pasteAndRun(MU, "get these: " + first.link() + " and " + second.link() + " thanks", 2,
                                        {"Starting...", "Wait 2 Seconds", "Wait 1 Seconds", "Connecting..."}));
    EXPECT_EQ(window.captchaShown, 2);
    EXPECT_EQ(pictureSeen, second.captchaImage()); // the last picture replaced the first
    // The last confirmed text stays on the object after the rows end.
    EXPECT_EQ(p->sMegaUploadCaptchaString, "K7 x");

    // Probe, page, picture, post, file; for each row in turn.
    const auto& reqs = server.requests();
    ASSERT_EQ(reqs.size(), 10);
    EXPECT_EQ(reqs[0].target, "/mgr_dl.php?d=ABC123");
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_EQ(reqs[1].target, "/?d=ABC123");
    EXPECT_EQ(reqs[2].host(), kMegaUploadCaptcha);
    EXPECT_EQ(reqs[2].target, "/gencap.php?ABC123.gif");
    EXPECT_EQ(reqs[3].method, "POST");
    EXPECT_EQ(reqs[3].target, "/?d=ABC123");
    // The post carries the page's two hidden values and the typed text exactly as returned, space
    // included. Content-Length must equal its byte count.
    const QByteArray body = "captchacode=CC-ABC123&megavar=MV-ABC123&captcha=K7 x";
    EXPECT_EQ(reqs[3].body, body);
    EXPECT_EQ(reqs[3].header("Content-Length"), QByteArray::number(body.size()));
    EXPECT_EQ(reqs[3].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(reqs[4].host(), kMegaUploadFiles);
    EXPECT_EQ(reqs[4].path(), first.filePath());

    // Each row keeps its own file's name and address, and its content lands in the downloads
    // folder itself.
    for (const MegaUploadFile* f : {&first, &second}) {
        const int i = f == &first ? 0 : 1;
        EXPECT_EQ(field(MU, i, LinkField::LocalFile), f->name);
        EXPECT_EQ(field(MU, i, LinkField::DirectURL), f->fileUrl());
        EXPECT_EQ(readFile(downloads() + "/" + f->name), f->content);
    }
    // After both rows, the picture file holds row 1's picture.
    QFile cap(modMain::DataFolder() + "/CAP.gif");
    ASSERT_TRUE(cap.open(QIODevice::ReadOnly));
    EXPECT_EQ(cap.readAll(), second.captchaImage());
}

// Whatever is planted under "CAP.gif" (a link to a user's file, a link to a
// file that does not exist) is replaced by the picture, never written
// through: the user's file stays as it was, nothing is made where a link
// points, and the picture the dialog meets is a regular file of the user's alone.
TEST_F(MegaUploadTest, ThePictureReplacesALinkPlantedUnderItsName)
{
    forms::ScopedTimeSpeed fast(20);
    serveMegaUpload(server, first);
    serveMegaUpload(server, second);
    // The link targets sit outside the data folder, in a temporary directory.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString notes = elsewhere.path() + "/notes.txt";
    const QString missing = elsewhere.path() + "/missing.txt";
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("my notes\n");
    }
    const QString cap = modMain::DataFolder() + "/CAP.gif";
    // CAP.gif starts as a symbolic link to the user's notes.
    ASSERT_TRUE(QFile::link(notes, cap));
    QList<QByteArray> seen; // per showing: the picture's mode and bytes
    window.onCaptcha = [&]() -> std::optional<QString> {
        struct stat st {};
        // lstat does not follow a link, so a planted link counts as not regular. A regular file is
        // recorded with its permission bits in octal and its bytes.
        const bool regular = ::lstat(QFile::encodeName(cap).constData(), &st) == 0 && S_ISREG(st.st_mode);
        seen << (regular ? QByteArray::number(st.st_mode & 0777, 8) + ':' + readFile(cap) : "no regular file");
        // The next picture meets a link to a file that does not exist.
        QFile::remove(cap);
        EXPECT_TRUE(QFile::link(missing, cap));
        return QStringLiteral("abcd");
    };
    addRows(MU, {first.link(), second.link()});
    p->StartDownloadMegaUploadLinks(true);
    ASSERT_TRUE(waitStatus(MU, 1, "Complete", 30000)) << statusLog(MU, 1).join(" | ").toStdString();
    // Both showings must have met a regular file that only its owner can read and write, each
    // holding its row's picture.
    EXPECT_EQ(seen.join(" | ").toStdString(),
              ("600:" + first.captchaImage() + " | 600:" + second.captchaImage()).toStdString());
    // The notes keep their text, and the dangling link's target was never created.
    EXPECT_EQ(readFile(notes).toStdString(), "my notes\n");
    EXPECT_FALSE(QFileInfo::exists(missing)) << "a file was made where the link points";
}

TEST_F(MegaUploadTest, ProbeToTheFileSkipsTheCaptchaIntoTheServiceFolder)
{
    forms::ScopedTimeSpeed fast(20);
    // With create set to 1, the file is expected in the "MegaUpload Files" folder.
    window.create = 1;
    MegaUploadFile f = first;
    // With probeToFile set, the row is expected to skip the captcha and go straight from
    // Starting... to Connecting....
    f.probeToFile = true;
    serveMegaUpload(server, f);
    addRows(MU, {f.link()});
    p->StartDownloadMegaUploadLinks(true);
    ASSERT_TRUE(waitStatus(MU, 0, "Complete"));
    EXPECT_EQ(window.captchaShown, 0);
    EXPECT_EQ(statusLog(MU, 0).mid(0, 2), QStringList({"Starting...", "Connecting..."}));
    EXPECT_EQ(readFile(downloads() + "/MegaUpload Files/" + f.name), f.content);
}

// The page flow for f: the probe answers "200 OK"; then the page, the
// picture and the post's reply (null: the usual one).
using MakeReply = std::function<Reply(const MegaUploadFile&)>;
// The probe answers 200, which sends the row into the page flow. The page and the post both go to
// pagePath, first a GET and then a POST, so their replies are queued in that order. A null maker
// gives f's usual reply.
void serveFlow(LoopbackHttpServer& s, const MegaUploadFile& f, const MakeReply& page = nullptr,
               const MakeReply& image = nullptr, const MakeReply& post = nullptr)
{
    s.route(kMegaUploadWeb, f.probePath(), htmlReply("probe"));
    s.enqueue(kMegaUploadWeb, f.pagePath(), page ? page(f) : htmlReply(f.page()));
    s.enqueue(kMegaUploadWeb, f.pagePath(), post ? post(f) : htmlReply(f.postReply()));
    // The picture is fetched from the captcha host under the file's id.
    s.route(kMegaUploadCaptcha, QStringLiteral("/gencap.php?%1.gif").arg(f.id),
            image ? image(f) : Reply::ok(f.captchaImage()));
    s.route(kMegaUploadFiles, f.filePath(), Reply::ok(f.content));
}

// Each case: how the page flow's pages answer; how the row ends.
struct FlowCase
{
    const char* name;
    const char* status;
    // Dialogs expected for the first row alone; the test adds one for the second row.
    int captchaShown;
    // Null makers leave the usual reply in place.
    MakeReply page = nullptr;
    MakeReply image = nullptr;
    MakeReply post = nullptr;
};

class MegaUploadFlowEnds : public MegaUploadTest, public ::testing::WithParamInterface<FlowCase>
{
};

TEST_P(MegaUploadFlowEnds, RowEndsAndServiceMovesOn)
{
    // The 50 s page time-out in 2.5 s; the transfer's watchdog gets 3 s, room for a loaded machine.
    forms::ScopedTimeSpeed fast(20);
    const FlowCase& c = GetParam();
    serveFlow(server, first, c.page, c.image, c.post);
    // Row 1 gets the usual flow, so its Complete shows that the service went on past row 0.
    serveFlow(server, second);
    // Every dialog is confirmed with the same text.
    window.onCaptcha = [] { return QStringLiteral("abcd"); };
    addRows(MU, {first.link(), second.link()});

    p->StartDownloadMegaUploadLinks(true);
    ASSERT_TRUE(waitStatus(MU, 1, "Complete", 30000)) << statusLog(MU, 0).join(" | ").toStdString();
    EXPECT_EQ(status(MU, 0), c.status);
    EXPECT_EQ(field(MU, 0, LinkField::WaitTimeInSec), "0");
    EXPECT_EQ(window.captchaShown, c.captchaShown + 1); // and once for the second row
    // However row 0 ends, its file is never written.
    EXPECT_FALSE(QFile::exists(downloads() + "/" + first.name));
}

// Replaces from with to in the usual page, so one marker goes missing while the rest of the page
// stays.
MakeReply pageWith(const char* from, const char* to)
{
    return [=](const MegaUploadFile& f) { return htmlReply(f.page().replace(from, to)); };
}

// The same reply whatever the file.
MakeReply fixed(const Reply& r)
{
    return [=](const MegaUploadFile&) { return r; };
}

// Page problems found before the dialog end as "Not Found" with no dialog shown. A missing
// captchacode or megavar ends as "Not Found" after one dialog. An error status or a page that
// never answers ends as "Connection Error", after the dialog when it is the post that fails. A
// post reply without a download link ends as "Error".
INSTANTIATE_TEST_SUITE_P(
    Pages, MegaUploadFlowEnds,
    ::testing::Values(
        FlowCase{"LinkNotAvailable", "Not Found", 0, fixed(htmlReply("The link you have clicked is not available."))},
        FlowCase{"NoCaptchaPicture", "Not Found", 0, pageWith("gencap.php", "picture.php")},
        FlowCase{"PictureAddressWithoutHttp", "Not Found", 0, pageWith("http://", "//")},
        FlowCase{"PictureAddressWithoutGif", "Not Found", 0, pageWith(".gif", ".png")},
        // The dialog comes first; the missing field is noticed after it.
        FlowCase{"NoCaptchaCode", "Not Found", 1, pageWith("captchacode", "captchakey")},
        FlowCase{"NoMegavar", "Not Found", 1, pageWith("megavar", "megakey")},
        FlowCase{"PageStatus500", "Connection Error", 0, fixed(htmlReply("oops", 500))},
        FlowCase{"PageNeverAnswers", "Connection Error", 0, fixed(hangingReply())},
        FlowCase{"PictureStatus404", "Connection Error", 0, nullptr, fixed(Reply::status404())},
        FlowCase{"PostStatus500", "Connection Error", 1, nullptr, nullptr, fixed(htmlReply("busy", 500))},
        FlowCase{"PostReplyWithoutDownloadLink", "Error", 1, nullptr, nullptr,
                 fixed(htmlReply("<p>Wrong captcha</p> var count=5;"))}),
    CaseName());

TEST_F(MegaUploadTest, ClosedDialogPostsTheTextLastConfirmed)
{
    const MegaUploadFile third{"QQQ111", "third.bin", fileContent(1, 't'), 1};
    // Every post is answered with "Wrong captcha", so each row ends after its post and the next
    // row asks again.
    for (const MegaUploadFile* f : {&first, &second, &third})
        serveFlow(server, *f, nullptr, nullptr, fixed(htmlReply("<p>Wrong captcha</p>")));
    // Closed, confirmed, closed.
    QList<std::optional<QString>> answers{std::nullopt, QStringLiteral("R2D2"), std::nullopt};
    // Each showing takes the next answer: closed, then "R2D2", then closed.
    window.onCaptcha = [&] { return answers.takeFirst(); };
    addRows(MU, {first.link(), second.link(), third.link()});
    p->StartDownloadMegaUploadLinks(true);
    // Waits for the service to go idle after the third row.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !p->IsDownloading(MU); }));

    QList<QByteArray> posted;
    // Each POST body is cut from "&captcha=" onward, so only the typed text is compared.
    for (const auto& r : server.requests()) {
        if (r.method == "POST")
            posted << r.body.mid(r.body.indexOf("&captcha="));
    }
    // A closed dialog before any confirmation posts an empty text. Once "R2D2" has been confirmed,
    // a closed dialog posts "R2D2" again.
    EXPECT_EQ(posted, QList<QByteArray>({"&captcha=", "&captcha=R2D2", "&captcha=R2D2"}));
    EXPECT_EQ(status(MU, 2), "Error");
}

TEST_F(MegaUploadTest, StopWhileTheDialogIsOpenEndsThePostAsStopped)
{
    serveMegaUpload(server, first);
    serveMegaUpload(server, second);
    // The stop is issued while the dialog is open, and the dialog still returns text afterwards.
    window.onCaptcha = [&] {
        p->StopMegaUploadDownloads();
        return QStringLiteral("late");
    };
    addRows(MU, {first.link(), second.link()});
    p->StartDownloadMegaUploadLinks(true);
    // The probe's reply runs the page flow, which returns once the post's wait has seen the stop.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.captchaShown == 1 && status(MU, 0) == "Stopped"; }));
    // A fixed 300 ms pause, since the condition is never true, so anything still queued gets to
    // run.
    testsupport::waitUntil([] { return false; }, 300); // nothing further happens
    EXPECT_EQ(field(MU, 0, LinkField::WaitTimeInSec), "0");
    EXPECT_FALSE(p->IsDownloading(MU));
    EXPECT_EQ(status(MU, 1), "Waiting");
    // The countdown is left off, so no wait goes on after the stop.
    EXPECT_FALSE(p->Slot(MU).countdown->Enabled());
}

TEST_F(MegaUploadTest, PostReplyGivesAddressNameAndWait)
{
    struct Case
    {
        // Post-reply text handed straight to ParseMegaUploadPage.
        const char* reply;
        const char* directUrl;
        const char* localFile; // "*": a made-up name
        const char* status;
    } cases[] = {
        {"<div id=\"downloadlink\"><a href=\"http://f.megaupload.com/files/1/a.zip\">x</a> var count=45; ",
         "http://f.megaupload.com/files/1/a.zip", "a.zip", "Wait 45 Seconds"},
        {"<div id=\"DownloadLink\"><a href=\"http://f.megaupload.com/files/1/b.zip\">x</a>",
         "http://f.megaupload.com/files/1/b.zip", "b.zip", "Wait 46 Seconds"},
        {"<div id=\"downloadlink\"><a href=\"http://f.megaupload.com/files/1/\">x</a> count=3;",
         "http://f.megaupload.com/files/1/", "", "Wait 3 Seconds"},
        {"<div id=\"downloadlink\"><a href=\"nowhere\">x</a> count=3;", "nowhere", "*", "Wait 3 Seconds"},
        {"<div id=\"downloadlink\"><a href=\"http://f/x\">x</a> count=soon;", "http://f/x", "x", "Wait soon Seconds"},
    };
    // The id is matched in any letter case ("DownloadLink"). A reply without a count still gives
    // the listed wait. An address ending in "/" gives an empty name. One without "/" gives
    // "MegaUploadFile" plus one to four digits. A count that is no number goes into the status as
    // it stands.
    addRows(MU, {first.link()});
    for (const Case& c : cases) {
        // Each round points the slot at row 0, the row that ParseMegaUploadPage writes to.
        p->Slot(MU).rsSite = row(MU, 0);
        p->ParseMegaUploadPage(c.reply);
        EXPECT_EQ(status(MU, 0), c.status) << c.reply;
        EXPECT_EQ(field(MU, 0, LinkField::DirectURL), c.directUrl) << c.reply;
        const QString name = field(MU, 0, LinkField::LocalFile);
        if (QString(c.localFile) == "*")
            EXPECT_TRUE(QRegularExpression("^MegaUploadFile \\d{1,4}$").match(name).hasMatch()) << name.toStdString();
        else
            EXPECT_EQ(name, c.localFile) << c.reply;
        // Without create set, the path is the downloads folder itself.
        EXPECT_EQ(field(MU, 0, LinkField::LocalFilePath), downloads());
        // Each parse starts a one-second countdown; the loop turns it off so that no tick runs
        // between cases.
        EXPECT_TRUE(p->Slot(MU).countdown->Enabled());
        EXPECT_EQ(p->Slot(MU).countdown->Interval(), 1000);
        p->Slot(MU).countdown->setEnabled(false);
    }
    // A wait that is no number fails at the first tick.
    p->tmrMegaUpload_Timer();
    EXPECT_EQ(status(MU, 0), "Error");
}

} // namespace
} // namespace pipelinetest
