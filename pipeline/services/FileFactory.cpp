/*
 * Turns a FileFactory link into a direct address and a countdown in two steps. The fetch step gets
 * the link's page and follows its "Download Now" link, through the same request object, to a
 * second page. It hands that second page to the parse step. The parse step stores the direct
 * address, file name and folder and arms the countdown; otherwise it arms a one-second busy wait
 * or ends the row.
 */
#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "downloadlist/modDownSession.h"
#include "pipeline/PageText.h"
#include "pipeline/PipelineRow.h"
#include "platform/net/XMLHTTP.h"

using namespace PageText;
using PipelineRow::Get;
using PipelineRow::Put;

namespace {

// Host of the second page's address.
const QString kFileFactoryHost = QStringLiteral("www.filefactory.com");

} // namespace

void DownloadPipeline::FetchFileFactoryPage()
{
    const int code = SiteCode::FileFactory;
    SiteSlot& s = Slot(code);
    net::XMLHTTP request; // lives for this call; a request left by stop or time-out goes with it
    RunStep(code, ItemStatus::ConnectionError, [&]() -> StepEnd {
        const QString link = Get(s.rsSite, LinkField::LinkURL);
        QString page;
        FetchOutcome got = FetchPage(code, request, QStringLiteral("GET"), link, QString(), &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);

        if (InStr(page, QStringLiteral("Sorry, this file is no longer available. It may have been deleted by the "
                                       "uploader, or has expired."))
            > 0) {
            // The wait is left as it stands.
            return RowEnd(ItemStatus::NotFound, false);
        }
        if (InStr(page, QStringLiteral("Sorry, there are currently no free download slots available on this server."))
            > 0) {
            ArmBusyWait(code, 60000);
            return std::nullopt;
        }

        const int a = InStr(page, QStringLiteral("alt=\"Download Now\""));
        // The href used is the last one that begins at or before the image's alt text. With h at
        // 50, the link starts at 56 and the closing quote is searched for from 57, so q - h - 6 is
        // the link's length.
        const int h = a ? InStrRev(page, QStringLiteral("href=\""), a) : 0;
        const int q = h ? InStr(h + 7, page, QStringLiteral("\"")) : 0;
        if (!q)
            return RowEnd(ItemStatus::NotFound);
        const QString linkText = Mid(page, h + 6, q - h - 6);

        // Host and link text are joined with a backslash, as the service's
        // pages have always been asked for; the request object reads it as "/".
        request.abort();
        got = FetchPage(code, request, QStringLiteral("GET"),
                        QStringLiteral("http://") + kFileFactoryHost + QLatin1Char('\\') + linkText, QString(), &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);
        ParseFileFactoryPage(page);
        return std::nullopt;
    });
}

void DownloadPipeline::ParseFileFactoryPage(const QString& page)
{
    const int code = SiteCode::FileFactory;
    SiteSlot& s = Slot(code);
    RunStep(code, ItemStatus::Error, [&]() -> StepEnd {
        if (InStr(page, QStringLiteral("Please try again later")) > 0) {
            // Counted down second by second.
            ArmBusyWait(code, 1000);
            return std::nullopt;
        }

        const int d = InStr(page, QStringLiteral("downloadLink"));
        const int h = d ? InStr(d, page, QStringLiteral("href")) : 0;
        // Here the quote search starts at h + 8 while the cut starts at h + 6. When no link is
        // found, the DirectURL field is left untouched.
        const int q = h ? InStr(h + 8, page, QStringLiteral("\"")) : 0;
        if (q)
            Put(s.rsSite, LinkField::DirectURL, Mid(page, h + 6, q - h - 6));
        // An address from an earlier attempt still serves.
        const QString direct = Get(s.rsSite, LinkField::DirectURL);
        if (direct.isEmpty())
            return RowEnd(ItemStatus::Error);

        const QString marker = QStringLiteral("countdown\">");
        const int c = InStr(page, marker);
        QString wait = QStringLiteral("30");
        if (c) {
            // When no "</" follows the marker, e is 0 and the length is negative, which Mid turns
            // into a HandlerFailure. A value that is not a number keeps the 30-second default.
            const int e = InStr(c, page, QStringLiteral("</"));
            const QString w = Mid(page, c + int(marker.size()), e - c - int(marker.size()));
            if (IsNumeric(w))
                wait = w;
        }

        const int slash = InStrRev(direct, QStringLiteral("/"));
        if (slash > 0) {
            Put(s.rsSite, LinkField::LocalFile, modDownSession::CleanFileName(Mid(direct, slash + 1)));
        } else {
            const QString link = Get(s.rsSite, LinkField::LinkURL);
            const int linkSlash = InStrRev(link, QStringLiteral("/"));
            if (linkSlash > 0)
                Put(s.rsSite, LinkField::LocalFile, modDownSession::CleanFileName(Mid(link, linkSlash + 1)));
        }
        Put(s.rsSite, LinkField::LocalFilePath, ServiceFolder(QStringLiteral("FileFactory Files")));
        ArmSecondsCountdown(code, wait);
        return std::nullopt;
    });
}
