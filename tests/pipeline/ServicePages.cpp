#include "tests/pipeline/ServicePages.h"

namespace pipelinetest {

using Reply = testsupport::LoopbackHttpServer::Reply;

namespace {

Reply page(const QByteArray& body)
{
    return Reply::ok(body, "text/html");
}

QString host(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

QByteArray MegaUploadFile::page() const
{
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

void serveMegaUpload(testsupport::LoopbackHttpServer& server, const MegaUploadFile& f)
{
    const QString web = host(kMegaUploadWeb);
    server.route(web, f.probePath(),
                 Reply::redirect(302, (f.probeToFile ? f.fileUrl() : f.link()).toUtf8()));
    server.enqueue(web, f.pagePath(), page(f.page()));
    server.enqueue(web, f.pagePath(), page(f.postReply()));
    server.route(host(kMegaUploadCaptcha), QStringLiteral("/gencap.php?") + f.id + QStringLiteral(".gif"),
                 Reply::ok(f.captchaImage(), "image/gif"));
    server.route(host(kMegaUploadFiles), f.filePath(), Reply::ok(f.content));
}

QByteArray HotFileFile::filePage() const
{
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

void serveHotFile(testsupport::LoopbackHttpServer& server, const HotFileFile& f)
{
    server.enqueue(host(kHotFileWeb), f.linkPath(), page(f.filePage()));
    server.enqueue(host(kHotFileWeb), f.linkPath(), page(f.postReply()));
    server.route(host(kHotFileFiles), f.filePath(), Reply::ok(f.content));
}

QByteArray FileFactoryFile::filePage() const
{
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

void serveFileFactory(testsupport::LoopbackHttpServer& server, const FileFactoryFile& f)
{
    server.route(host(kFileFactoryWeb), f.linkPath(), page(f.filePage()));
    // The request object may send the doubled slash as one.
    server.route(host(kFileFactoryWeb), f.secondPath(), page(f.secondPage()));
    server.route(host(kFileFactoryWeb), QLatin1Char('/') + f.secondPath(), page(f.secondPage()));
    server.route(host(kFileFactoryFiles), f.filePath(), Reply::ok(f.content));
}

} // namespace pipelinetest
