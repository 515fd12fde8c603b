/*
 * Renders the HTML each service handler parses and scripts it on the loopback server by host and
 * path. Each service struct derives its paths and addresses from id and name, and its page methods
 * build the bodies from them. The serve functions attach those bodies with route, or with enqueue
 * where one path is fetched more than once and must answer differently each time, such as a page
 * and the reply to its post. serveMainRoad switches on the site code, scripts file n's pages and
 * returns the link to paste, the expected file name and the service folder.
 */
#include "tests/pipeline/ServicePages.h"

#include "downloadlist/DownloadList.h"

#include <QFile>

namespace pipelinetest {

namespace {

QString host(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

QByteArray RapidShareFile::linkPage() const
{
    // The form posts to formPath on rapidshare.com, the second route serveRapidShare adds.
    return "<html><body><h1>" + name.toUtf8() + "</h1>\n<form id=\"ff\" action=\"http://rapidshare.com"
        + formPath().toUtf8() + "\" method=\"post\">\n<input type=\"submit\" value=\"Free user\" /></form>\n</body></html>";
}

QByteArray RapidShareFile::freePage() const
{
    QByteArray page = "<html><body>\n";
    // The size is rounded up to whole KB: 2048 bytes give 2 KB and 2049 give 3 KB.
    if (announceSize)
        page += "<p class=\"downloadlink\">" + link().toUtf8() + " <font>| "
            + QByteArray::number((content.size() + 1023) / 1024) + " KB</font></p>\n";
    // The countdown value c and the form action on kFileHost carry the wait and the file's direct
    // address.
    page += "<script>var c=" + QByteArray::number(waitSeconds) + "; function count() {}</script>\n"
            "<form name=\"dlf\" action=\"http://" + QByteArray(kFileHost) + filePath().toUtf8()
        + "\" method=\"post\"><input type=\"submit\" value=\"Download\" /></form>\n</body></html>";
    return page;
}

Reply htmlReply(const QByteArray& body, int status)
{
    Reply r = Reply::ok(body, "text/html");
    // Only the status of the ok reply is changed, so an error such as 503 still carries its HTML
    // body.
    r.status = status;
    return r;
}

QByteArray fileContent(int kb, char seed)
{
    // Each byte is seed + 7·i cut to a char, so neighbouring bytes always differ and the pattern
    // repeats every 256 bytes. kb = 2 gives 2048 bytes.
    QByteArray b(kb * 1024, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(seed + i * 7);
    return b;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>" instead of empty, so a mismatch shows
    // which case it was.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

Reply hangingReply()
{
    Reply r;
    // Only neverAnswer is set on a default Reply, so the request gets no answer.
    r.neverAnswer = true;
    return r;
}

void serveRapidShare(LoopbackHttpServer& server, const RapidShareFile& f, const QByteArray& padding)
{
    // Pages on kRapidHost get padding; the file bytes on kFileHost never do, so the downloaded
    // content compares exactly.
    server.route(QString::fromLatin1(kRapidHost), f.linkPath(), htmlReply(padding + f.linkPage()));
    server.route(QString::fromLatin1(kRapidHost), f.formPath(), htmlReply(padding + f.freePage()));
    server.route(QString::fromLatin1(kFileHost), f.filePath(), Reply::ok(f.content));
}

QByteArray MegaUploadFile::page() const
{
    // captchacode and megavar are built from id, and the picture's address is captchaUrl, the
    // route serveMegaUpload adds on the captcha host.
    return "<html><body><h1>Please enter the captcha</h1>\n"
           "<form method=\"POST\" id=\"captchaform\">\n"
           "<input type=\"hidden\" name=\"captchacode\" value=\"" + captchaCode() + "\">\n"
           "<input type=\"hidden\" name=\"megavar\" value=\"" + megavar() + "\">\n"
           "<img src=\"" + captchaUrl().toUtf8() + "\" border=\"0\">\n"
           "<input type=\"text\" name=\"captcha\" maxlength=\"4\"></form>\n</body></html>";
}

QByteArray MegaUploadFile::postReply() const
{
    return "<html><body>\n<div id=\"downloadlink\"><a href=\"" + fileUrl().toUtf8() + "\">Download</a></div>\n"
           "<script>var count=" + QByteArray::number(waitSeconds) + "; function tick() {}</script>\n</body></html>";
}

void serveMegaUpload(testsupport::LoopbackHttpServer& server, const MegaUploadFile& f, const QByteArray& padding)
{
    const QString web = host(kMegaUploadWeb);
    // With probeToFile, the probe redirects straight to the file and skips the captcha; otherwise
    // it goes back to the link page.
    server.route(web, f.probePath(),
                 Reply::redirect(302, (f.probeToFile ? f.fileUrl() : f.link()).toUtf8()));
    // Both replies are queued on pagePath: the first request gets the captcha page, the second,
    // the post, gets the link and countdown.
    server.enqueue(web, f.pagePath(), htmlReply(padding + f.page()));
    server.enqueue(web, f.pagePath(), htmlReply(padding + f.postReply()));
    server.route(host(kMegaUploadCaptcha), QStringLiteral("/gencap.php?") + f.id + QStringLiteral(".gif"),
                 Reply::ok(f.captchaImage(), "image/gif"));
    server.route(host(kMegaUploadFiles), f.filePath(), Reply::ok(f.content));
}

QByteArray HotFileFile::filePage() const
{
    // The form posts back to linkPath with the hidden fields formBody spells out. The wait is
    // added in milliseconds to the current time as timerend.
    return "<html><body><table>\n<form style=\"margin:0;\" action=\"" + linkPath().toUtf8()
           + "\" method=post name=f>\n"
             "<input type=hidden name=action value=capt>"
             "<input type=hidden name=tm value=" + id.toUtf8() + ">"
             "<input type=hidden name=hash value=h" + id.toUtf8() + ">\n"
             "<tr><td>Free download</td></tr></form></table>\n"
             "<script>var d = new Date(); timerend=d.getTime()+" + QByteArray::number(waitMs) + ";</script>\n"
             "</body></html>";
}

QByteArray HotFileFile::postReply() const
{
    return "<html><body><table><tr><td><a href=\"" + fileUrl().toUtf8()
           + "\" class=\"click_download\">Click here to download</a></td></tr></table></body></html>";
}

void serveHotFile(testsupport::LoopbackHttpServer& server, const HotFileFile& f, const QByteArray& padding)
{
    // The GET and the POST share linkPath, so the two queued replies go out in that order.
    server.enqueue(host(kHotFileWeb), f.linkPath(), htmlReply(padding + f.filePage()));
    server.enqueue(host(kHotFileWeb), f.linkPath(), htmlReply(padding + f.postReply()));
    server.route(host(kHotFileFiles), f.filePath(), Reply::ok(f.content));
}

QByteArray FileFactoryFile::filePage() const
{
    // The href is downloadNowText, a path without a host.
    return "<html><body><div id=\"basicLink\">\n<a href=\"" + downloadNowText().toUtf8()
           + "\" class=\"download\"><img src=\"/img/dn.gif\" alt=\"Download Now\" /></a>\n</div></body></html>";
}

QByteArray FileFactoryFile::secondPage() const
{
    return "<html><body>\n<p id=\"downloadLink\"><a href=\"" + fileUrl().toUtf8()
           + "\">Click here to begin your download</a></p>\n"
             "<p>Your download will start in <span class=\"countdown\">" + QByteArray::number(waitSeconds)
           + "</span> seconds</p>\n</body></html>";
}

void serveFileFactory(testsupport::LoopbackHttpServer& server, const FileFactoryFile& f, const QByteArray& padding)
{
    server.route(host(kFileFactoryWeb), f.linkPath(), htmlReply(padding + f.filePage()));
    // The request object may send the doubled slash as one.
    server.route(host(kFileFactoryWeb), f.secondPath(), htmlReply(padding + f.secondPage()));
    // With the extra slash, ff1's second path becomes //dlf/f/ff1/h/x.
    server.route(host(kFileFactoryWeb), QLatin1Char('/') + f.secondPath(), htmlReply(padding + f.secondPage()));
    server.route(host(kFileFactoryFiles), f.filePath(), Reply::ok(f.content));
}

RoadFile serveMainRoad(LoopbackHttpServer& server, int code, int n, const QByteArray& content, int waitSeconds,
                       const QByteArray& padding)
{
    // n goes into ids, names and paths, so file n does not collide with another file of the same
    // service.
    const QByteArray num = QByteArray::number(n);
    const QByteArray wait = QByteArray::number(waitSeconds);
    RoadFile f;
    f.code = code;
    f.content = content;
    switch (code) {
    case SiteCode::RapidShare: {
        // The id is 1000 + n: n = 1 gives link path /files/1001/rs1.bin.html.
        const RapidShareFile r{QString::number(1000 + n), QStringLiteral("rs%1.bin").arg(n), content, waitSeconds};
        serveRapidShare(server, r, padding);
        f.link = r.link();
        f.name = r.name;
        f.subFolder = QStringLiteral("RapidShare Files");
        break;
    }
    case SiteCode::Youtube: {
        const QByteArray id = "yt" + num;
        const QByteArray token = "tok" + num;
        // The watch page carries the title "Clip n", video_id and token t. The get_video route
        // below answers only a request that passes both back with &asv.
        server.route(QStringLiteral("www.youtube.com"), QStringLiteral("/watch?v=") + QString::fromLatin1(id),
                     htmlReply(padding + "<html><head>\n<meta name=\"title\" content=\"Clip " + num
                               + "\">\n</head><body>\n<script>var swfArgs = {\"video_id\": \"" + id
                               + "\", \"l\": 12};\nvar fullscreenUrl = '/watch_fullscreen?video_id=" + id + "&l=12&t="
                               + token + "&sk=1';</script>\n</body></html>"));
        server.route(QStringLiteral("www.youtube.com"),
                     QString::fromLatin1("/get_video?video_id=" + id + "&t=" + token + "&asv"), Reply::ok(content));
        f.link = QStringLiteral("http://www.youtube.com/watch?v=") + QString::fromLatin1(id);
        // The name comes from the page title plus .flv, for example Clip 1.flv.
        f.name = QStringLiteral("Clip %1.flv").arg(n);
        f.subFolder = QStringLiteral("Youtube Files");
        break;
    }
    case SiteCode::MegaUpload: {
        // probeToFile keeps its default, so the probe leads to the captcha page.
        const MegaUploadFile m{QStringLiteral("MU%1").arg(n), QStringLiteral("mu%1.bin").arg(n), content, waitSeconds};
        serveMegaUpload(server, m, padding);
        f.link = m.link();
        f.name = m.name;
        f.subFolder = QStringLiteral("MegaUpload Files");
        break;
    }
    case SiteCode::FourShared: {
        // The link uses /file/ but the page is routed at /get/, so only a request rewritten to
        // /get/ reaches it. The timer shows the wait.
        server.route(QStringLiteral("www.4shared.com"), QStringLiteral("/get/%1/ab/f%1.html").arg(n),
                     htmlReply(padding + "<html><body>\n<div class=\"timer\"><b>" + wait
                               + "</b> seconds...</div>\n<a href='http://dc1.4shared.com/download/" + num + "/fs" + num
                               + ".bin?tsid=1' class=\"dbtn\">Click here to download this file</a>\n</body></html>"));
        server.route(QStringLiteral("dc1.4shared.com"), QStringLiteral("/download/%1/fs%1.bin").arg(n), Reply::ok(content));
        f.link = QStringLiteral("http://www.4shared.com/file/%1/ab/f%1.html").arg(n);
        f.name = QStringLiteral("fs%1.bin").arg(n);
        f.subFolder = QStringLiteral("4Shared Files");
        break;
    }
    case SiteCode::MediaFire: {
        const QString key = QStringLiteral("mfkey%1").arg(n);
        server.route(QStringLiteral("www.mediafire.com"), QStringLiteral("/?") + key,
                     htmlReply(padding + "<html><script>Eo(); sk('x3');</script></html>"));
        server.route(QStringLiteral("www.mediafire.com"), QStringLiteral("/dynamic/download.php?qk=") + key,
                     htmlReply(padding + "<html><body><!-- var cb=Math.random(); var mL='dl1.mediafire.com'; var mH='h" + num
                               + "'; var mY='mf" + num + ".bin'; var k1='abcdefghijk'; function dz() { "
                               "document.write(\"<a href=\\\"http://\"+mL+\"/\"+k1+\"g/\"+mH+\"/\"+mY+\"\\\">Download</a>\"); "
                               "} --></body></html>"));
        server.route(QStringLiteral("dl1.mediafire.com"), QStringLiteral("/abcdefghijkg/h%1/mf%1.bin").arg(n),
                     Reply::ok(content));
        f.link = QStringLiteral("http://www.mediafire.com/?") + key;
        f.name = QStringLiteral("mf%1.bin").arg(n);
        f.subFolder = QStringLiteral("MediaFire Files");
        break;
    }
    case SiteCode::DepositFiles: {
        const QByteArray name = "df" + num + ".bin";
        // The name appears in the title and bold text, the wait in both the span and c, and the
        // hidden form's action points at fileshare5 with auth-n.
        server.route(QStringLiteral("depositfiles.com"), QStringLiteral("/en/files/df%1").arg(n),
                     htmlReply(padding + "<html><body>\n<div class=\"info\">File name: <b title=\"" + name + "\">" + name
                               + "</b></div>\n<div>Please wait <span id=\"download_waiter_remain\">" + wait
                               + "</span> seconds</div>\n<script>var c=" + wait
                               + ";</script>\n<div id=\"download_url\" style=\"display:none\"><form action=\""
                                 "http://fileshare5.depositfiles.com/auth-" + num + "/" + name
                               + "\" method=\"get\"><input type=\"submit\" value=\"Download\"></form></div>\n"
                                 "</body></html>"));
        server.route(QStringLiteral("fileshare5.depositfiles.com"), QStringLiteral("/auth-%1/df%1.bin").arg(n),
                     Reply::ok(content));
        f.link = QStringLiteral("http://depositfiles.com/en/files/df%1").arg(n);
        f.name = QString::fromLatin1(name);
        f.subFolder = QStringLiteral("DepositFiles Files");
        break;
    }
    case SiteCode::HotFile: {
        // The HotFile id is 500 + n, and the wait is converted to milliseconds: 2 s gives 2000.
        const HotFileFile h{QString::number(500 + n), QStringLiteral("hf%1.bin").arg(n), content, waitSeconds * 1000};
        serveHotFile(server, h, padding);
        f.link = h.link();
        f.name = h.name;
        f.subFolder = QStringLiteral("HotFile Files");
        break;
    }
    case SiteCode::FileFactory: {
        const FileFactoryFile ff{QStringLiteral("ff%1").arg(n), QStringLiteral("ff%1.bin").arg(n), content, waitSeconds};
        serveFileFactory(server, ff, padding);
        f.link = ff.link();
        f.name = ff.name;
        f.subFolder = QStringLiteral("FileFactory Files");
        break;
    }
    // Any other code leaves link, name and folder empty.
    default:
        break;
    }
    return f;
}

} // namespace pipelinetest
