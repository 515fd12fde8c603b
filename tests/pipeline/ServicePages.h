#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>

// The pages of MegaUpload, HotFile and FileFactory as their handlers read
// them, and the scripts that put a file's pages on the loopback server.
namespace pipelinetest {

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
void serveMegaUpload(testsupport::LoopbackHttpServer& server, const MegaUploadFile& f);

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
void serveHotFile(testsupport::LoopbackHttpServer& server, const HotFileFile& f);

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
void serveFileFactory(testsupport::LoopbackHttpServer& server, const FileFactoryFile& f);

} // namespace pipelinetest
