#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "downloadlist/TextBlanks.h"
#include "downloadlist/modMain.h"
#include "pipeline/PageText.h"
#include "pipeline/PipelineRow.h"
#include "pipeline/PipelineWindow.h"
#include "pipeline/modRandom.h"
#include "platform/net/Winsock.h"
#include "platform/net/XMLHTTP.h"
#include "platform/shell/PublishedText.h"

#include <unistd.h>

using namespace PageText;
using PipelineRow::Get;
using PipelineRow::Put;

namespace {

const QString kMegaUploadHost = QStringLiteral("www.megaupload.com");
const QString kFolder = QStringLiteral("MegaUpload Files");

// The captcha picture exactly as received, replacing the last one whole: a
// new file renamed over the name, so that whatever was put there (a link to
// a user's file, a FIFO) is replaced, never written through.
void writeCaptchaFile(const QByteArray& bytes)
{
    const int folder = modMain::OpenDataFolder();
    const bool written = folder >= 0 && shell::PublishedText::Write(folder, modMain::CaptchaFileName, bytes);
    if (folder >= 0)
        ::close(folder);
    if (!written)
        throw HandlerFailure("the captcha picture could not be written");
}

// The value of a form field: the text between the double quote after
// "value=" and the next one; nothing when the page lacks either.
std::optional<QString> formValue(const QString& page, const QString& field)
{
    const int c = InStr(page, field);
    const int v = c ? InStr(c, page, QStringLiteral("value=")) : 0;
    const int q = v ? InStr(v + 8, page, QStringLiteral("\"")) : 0;
    if (!q)
        return std::nullopt;
    return Mid(page, v + 7, q - v - 7);
}

} // namespace

void DownloadPipeline::FetchMegaUploadPage()
{
    const int code = SiteCode::MegaUpload;
    SiteSlot& s = Slot(code);
    if (s.MegaUploadTries < 1) {
        // The download-manager address answers with a redirect: to the file
        // itself, or back to its page.
        RunStep(code, ItemStatus::ConnectionError, [&]() -> StepEnd {
            const QString link = Get(s.rsSite, LinkField::LinkURL);
            const int d = InStr(link, QStringLiteral("d="));
            if (d == 0)
                return RowEnd(ItemStatus::ConnectionError);
            const int amp = InStr(d, link, QStringLiteral("&"));
            const QString id = amp ? Mid(link, d, amp - d) : Mid(link, d);
            s.MegaUploadURL = QStringLiteral("/mgr_dl.php?") + id;
            m_wsMegaUpload->Connect(kMegaUploadHost, QStringLiteral("80"));
            return std::nullopt;
        });
        return;
    }

    net::XMLHTTP request; // lives for this call; a request left by stop or time-out goes with it
    RunStep(code, ItemStatus::ConnectionError, [&]() -> StepEnd {
        s.MegaUploadURL = Get(s.rsSite, LinkField::LinkURL);
        QString page;
        FetchOutcome got = FetchPage(code, request, QStringLiteral("GET"), s.MegaUploadURL, QString(), &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);
        if (InStr(page, QStringLiteral("the link you have clicked is not available")) > 0)
            return RowEnd(ItemStatus::NotFound);

        // The captcha picture: from the last "http://" before "gencap.php" through ".gif".
        const int g = InStr(page, QStringLiteral("gencap.php"));
        const int h = g ? InStrRev(page, QStringLiteral("http://"), g) : 0;
        const int e = h ? InStr(h, page, QStringLiteral(".gif")) : 0;
        if (!e)
            return RowEnd(ItemStatus::NotFound);
        const QString image = Mid(page, h, e - h + 4);

        request.abort();
        QByteArray picture;
        got = FetchPage(code, request, QStringLiteral("GET"), image, QString(), nullptr, &picture);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);
        writeCaptchaFile(picture);

        ShowCaptchaDialog();

        const std::optional<QString> captchaCode = formValue(page, QStringLiteral("captchacode"));
        const std::optional<QString> megavar = formValue(page, QStringLiteral("megavar"));
        if (!captchaCode || !megavar)
            return RowEnd(ItemStatus::NotFound);
        // Sent as the page gave them and as typed, nothing escaped.
        const QString body = QStringLiteral("captchacode=") + *captchaCode + QStringLiteral("&megavar=") + *megavar
                             + QStringLiteral("&captcha=") + sMegaUploadCaptchaString;

        request.abort();
        got = FetchPage(code, request, QStringLiteral("POST"), s.MegaUploadURL, body, &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);
        ParseMegaUploadPage(page);
        return std::nullopt;
    });
}

void DownloadPipeline::ParseMegaUploadPage(const QString& page)
{
    const int code = SiteCode::MegaUpload;
    SiteSlot& s = Slot(code);
    RunStep(code, ItemStatus::Error, [&]() -> StepEnd {
        const int d = InStr(page, QStringLiteral("downloadlink\""));
        const int h = d ? InStr(d, page, QStringLiteral("href=")) : 0;
        const int q = h ? InStr(h + 7, page, QStringLiteral("\"")) : 0;
        if (!q)
            return RowEnd(ItemStatus::Error);
        const QString direct = Mid(page, h + 6, q - h - 6);
        Put(s.rsSite, LinkField::DirectURL, direct);

        const int slash = InStrRev(direct, QStringLiteral("/"));
        Put(s.rsSite, LinkField::LocalFile,
            slash >= 1 ? Mid(direct, slash + 1)
                       : QStringLiteral("MegaUploadFile %1").arg(modRandom::NextFileNumber()));

        // Taken as it stands: a wait that is no number fails in the countdown.
        const int k = InStr(page, QStringLiteral("count="));
        const int m = k ? InStr(k, page, QStringLiteral(";")) : 0;
        const QString wait = m ? Mid(page, k + 6, m - k - 6) : QStringLiteral("46");

        Put(s.rsSite, LinkField::LocalFilePath, ServiceFolder(kFolder));
        ArmSecondsCountdown(code, wait);
        return std::nullopt;
    });
}

void DownloadPipeline::ws_MegaUpload_Connect()
{
    const QString request = QStringLiteral("GET ") + Slot(SiteCode::MegaUpload).MegaUploadURL
                            + QStringLiteral(" HTTP/1.1\r\n"
                                             "Accept: text/plain,text/html,*/*;q=0.3\r\n"
                                             "Accept-Encoding: *;q=0.1\r\n"
                                             "TE: trailers\r\n"
                                             "Host: ")
                            + kMegaUploadHost
                            + QStringLiteral("\r\n"
                                             "Connection:  TE\r\n"
                                             "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n"
                                             "\r\n");
    m_wsMegaUpload->SendData(request); // a failed send shows as the socket's error
}

void DownloadPipeline::ws_MegaUpload_DataArrival(qint64 /*bytesTotal*/)
{
    const int code = SiteCode::MegaUpload;
    SiteSlot& s = Slot(code);
    // The first block decides; whatever follows is never read.
    const QString reply = QString::fromLocal8Bit(m_wsMegaUpload->GetData());
    m_wsMegaUpload->Close();

    RunStep(code, ItemStatus::Error, [&]() -> StepEnd {
        if (InStr(reply, QStringLiteral("302 Found")) > 0 && InStr(reply, QStringLiteral("location")) > 0) {
            const int a = InStr(reply, QStringLiteral("Location:"));
            const int b = InStr(a, reply, QStringLiteral("\r\n"));
            const QString target = downloadlist_detail::trimBlanks(Mid(reply, a + 9, b - a - 9));
            const QString base = ReplaceText(s.MegaUploadURL, QStringLiteral("mgr_dl.php"), QString());
            if (InStr(target, base) > 0) {
                // Back to the file's page: the captcha road.
                ++s.MegaUploadTries;
                FetchMegaUploadPage();
                return std::nullopt;
            }
            // The file itself, at once.
            const int slash = InStrRev(target, QStringLiteral("/"));
            if (slash > 0)
                Put(s.rsSite, LinkField::LocalFile, Mid(target, slash + 1));
            Put(s.rsSite, LinkField::LocalFilePath, ServiceFolder(kFolder));
            Put(s.rsSite, LinkField::DirectURL, target);
            HandOffToDownloader(code - 1, 0, ItemStatus::Connecting);
            return std::nullopt;
        }
        if (InStr(reply, QStringLiteral("200 OK")) > 0) {
            ++s.MegaUploadTries;
            FetchMegaUploadPage();
            return std::nullopt;
        }
        return RowEnd(ItemStatus::ConnectionError);
    });
}

void DownloadPipeline::ws_MegaUpload_Error(int /*Number*/, const QString& /*Description*/)
{
    GiveUpRow(SiteCode::MegaUpload, ItemStatus::ConnectionError);
}

void DownloadPipeline::ws_MegaUpload_Close()
{
    // Closed before a byte came: nothing is left that could carry the row on.
    GiveUpRow(SiteCode::MegaUpload, ItemStatus::Error);
}

void DownloadPipeline::ShowCaptchaDialog()
{
    // Clicks, timers and transfer events run inside the dialog as inside a page wait.
    ++m_waitDepth;
    const std::optional<QString> typed = m_window.ShowCaptchaDialog();
    --m_waitDepth;
    if (typed)
        sMegaUploadCaptchaString = *typed;
}
