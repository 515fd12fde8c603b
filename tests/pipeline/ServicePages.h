#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

// The services' pages as their handlers read them, and the scripts that put a
// file's pages on the loopback server. No test framework here: the benchmarks
// serve the same pages.
namespace pipelinetest {

using testsupport::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

Reply htmlReply(const QByteArray& body, int status = 200);
Reply hangingReply();
// kb KiB of bytes that differ from their neighbours, made from seed.
QByteArray fileContent(int kb, char seed);
// A file's bytes, or "<missing>".
QByteArray readFile(const QString& path);


// The RapidShare service as the handler knows it: a link page with the
// free-download form, the form's reply with the direct address, the size and
// the countdown, and the file on a download server.
struct RapidShareFile
{
    QString id;
    QString name;
    QByteArray content;
    int waitSeconds = 2;
    bool announceSize = true;

    QString link() const { return QStringLiteral("http://rapidshare.com/files/%1/%2.html").arg(id, name); }
    QString linkPath() const { return QStringLiteral("/files/%1/%2.html").arg(id, name); }
    QString formPath() const { return QStringLiteral("/cgi-bin/dl/%1").arg(id); }
    QString filePath() const { return QStringLiteral("/files/%1/%2").arg(id, name); }
    QByteArray linkPage() const;
    QByteArray freePage() const;
};

constexpr const char* kRapidHost = "rapidshare.com";
constexpr const char* kFileHost = "rs1.rapidshare.com";
// Every other host the services' pages and files are fetched from in the
// tests; all are played by the loopback server, so nothing leaves the machine.
constexpr const char* kServiceHosts[] = {
    "youtube.com",       "www.youtube.com",   "4shared.com",          "www.4shared.com",
    "dc1.4shared.com",   "www.mediafire.com", "dl1.mediafire.com",    "depositfiles.com",
    "www.depositfiles.com", "fileshare5.depositfiles.com", "www.megaupload.com", "www123.megaupload.com",
    "wwwq32.megaupload.com", "hotfile.com", "s1.hotfile.com", "www.filefactory.com", "dl.filefactory.com",
};

// Scripts the service's three replies for a file.
void serveRapidShare(LoopbackHttpServer& server, const RapidShareFile& f, const QByteArray& padding = {});

constexpr const char* kMegaUploadWeb = "www.megaupload.com";
constexpr const char* kMegaUploadFiles = "www123.megaupload.com";
constexpr const char* kMegaUploadCaptcha = "wwwq32.megaupload.com";
constexpr const char* kHotFileWeb = "hotfile.com";
constexpr const char* kHotFileFiles = "s1.hotfile.com";
constexpr const char* kFileFactoryWeb = "www.filefactory.com";
constexpr const char* kFileFactoryFiles = "dl.filefactory.com";

// A file behind the probe (redirected back to its page), the captcha page,
// the captcha picture, the post and its countdown.
struct MegaUploadFile
{
    QString id;
    QString name;
    QByteArray content;
    int waitSeconds = 2;
    // Where the probe sends the row: back to the page (captcha), or to the file.
    bool probeToFile = false;

    QString link() const { return QStringLiteral("http://%1/?d=%2").arg(QLatin1String(kMegaUploadWeb), id); }
    QString pagePath() const { return QStringLiteral("/?d=") + id; }
    QString probePath() const { return QStringLiteral("/mgr_dl.php?d=") + id; }
    QString filePath() const { return QStringLiteral("/files/%1/%2").arg(id, name); }
    QString fileUrl() const { return QStringLiteral("http://%1%2").arg(QLatin1String(kMegaUploadFiles), filePath()); }
    QString captchaUrl() const
    {
        return QStringLiteral("http://%1/gencap.php?%2.gif").arg(QLatin1String(kMegaUploadCaptcha), id);
    }
    QByteArray captchaCode() const { return "CC-" + id.toUtf8(); }
    QByteArray megavar() const { return "MV-" + id.toUtf8(); }
    // Bytes for "CAP.gif"; not necessarily a picture.
    QByteArray captchaImage() const { return "GIF89a-" + id.toUtf8(); }
    QByteArray page() const;
    QByteArray postReply() const;
};
// One probe, page and post per call (the post comes back with the countdown).
void serveMegaUpload(testsupport::LoopbackHttpServer& server, const MegaUploadFile& f,
                     const QByteArray& padding = {});

// A file page with the hidden form and its wait, the post's reply with the link.
struct HotFileFile
{
    QString id;
    QString name;
    QByteArray content;
    int waitMs = 2000;

    QString link() const { return QStringLiteral("http://%1/dl/%2/x/%3.html").arg(QLatin1String(kHotFileWeb), id, name); }
    QString linkPath() const { return QStringLiteral("/dl/%1/x/%2.html").arg(id, name); }
    QString filePath() const { return QStringLiteral("/get/%1/%2").arg(id, name); }
    QString fileUrl() const { return QStringLiteral("http://%1%2").arg(QLatin1String(kHotFileFiles), filePath()); }
    // The body the form's hidden fields make.
    QByteArray formBody() const { return "action=capt&tm=" + id.toUtf8() + "&hash=h" + id.toUtf8(); }
    QByteArray filePage() const;
    QByteArray postReply() const;
};
// The file page for a GET, the reply with the link for the POST, and the file.
void serveHotFile(testsupport::LoopbackHttpServer& server, const HotFileFile& f, const QByteArray& padding = {});

// A file page with its "Download Now" link, the second page with the link and
// the countdown.
struct FileFactoryFile
{
    QString id;
    QString name;
    QByteArray content;
    int waitSeconds = 2;

    QString link() const { return QStringLiteral("http://%1/file/%2/n/%3").arg(QLatin1String(kFileFactoryWeb), id, name); }
    QString linkPath() const { return QStringLiteral("/file/%1/n/%2").arg(id, name); }
    // As the service writes it in its page; asked for after the host and a
    // backslash, which goes out as a slash.
    QString downloadNowText() const { return QStringLiteral("/dlf/f/%1/h/x").arg(id); }
    QString secondPath() const { return downloadNowText(); }
    QString filePath() const { return QStringLiteral("/dl/f/%1/%2").arg(id, name); }
    QString fileUrl() const { return QStringLiteral("http://%1%2").arg(QLatin1String(kFileFactoryFiles), filePath()); }
    QByteArray filePage() const;
    QByteArray secondPage() const;
};
void serveFileFactory(testsupport::LoopbackHttpServer& server, const FileFactoryFile& f,
                      const QByteArray& padding = {});

// One file on its service's main road, for runs across all services.
struct RoadFile
{
    int code = 0;
    QString link;
    QString name;      // the file's name in its folder
    QString subFolder; // the service's folder under the download folder
    QByteArray content;
};
// Scripts file n (unique within its service) of service code with its pages and
// a countdown of waitSeconds where the service counts down. MegaUpload's
// probe sends it to the captcha page. Every page (not the captcha picture,
// not the file) begins with padding; so do those of the serve functions above.
RoadFile serveMainRoad(LoopbackHttpServer& server, int code, int n, const QByteArray& content, int waitSeconds,
                       const QByteArray& padding = {});

} // namespace pipelinetest
