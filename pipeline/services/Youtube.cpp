#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "downloadlist/TextBlanks.h"
#include "downloadlist/modDownSession.h"
#include "pipeline/PageText.h"
#include "pipeline/PipelineRow.h"
#include "pipeline/modRandom.h"
#include "platform/net/XMLHTTP.h"

using namespace PageText;
using downloadlist_detail::trimBlanks;
using PipelineRow::Get;
using PipelineRow::Put;

namespace {

const QString kVideoHost = QStringLiteral("www.youtube.com");

// Steps of the watch page that may fail on an odd page without ending the
// row: the value they would give stays as it was.
template <typename Step>
void Skippable(Step&& step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

void DownloadPipeline::FetchYoutubePage()
{
    const int code = SiteCode::Youtube;
    net::XMLHTTP request;
    RunStep(code, ItemStatus::ConnectionError, [&]() -> StepEnd {
        QString page;
        const FetchOutcome got =
            FetchPage(code, request, QStringLiteral("GET"), Get(Slot(code).rsSite, LinkField::LinkURL), QString(), &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);
        ParseYoutubePage(page);
        return std::nullopt;
    });
}

void DownloadPipeline::ParseYoutubePage(const QString& page)
{
    const int code = SiteCode::Youtube;
    LinkCursor& row = Slot(code).rsSite;
    RunStep(code, ItemStatus::Error, [&]() -> StepEnd {
        if (InStr(page, QStringLiteral("The video you have requested is not available")) > 0
            || InStr(page, QStringLiteral("The URL contained a malformed video ID")) > 0)
            return RowEnd(ItemStatus::NotFound);
        if (InStr(page, QStringLiteral("To view this video or group, please verify you are 18 or older by")) > 0)
            return RowEnd(ItemStatus::LoginRequired);
        if (InStr(page, QStringLiteral("Your browser is no longer supported")) > 0)
            return RowEnd(ItemStatus::UpgradeBrowser);

        // The access token: from "&t=" to the next "&".
        QString token;
        const int t = InStr(page, QStringLiteral("&t="));
        const int tEnd = InStr(t + 1, page, QStringLiteral("&"));
        if (tEnd == 0)
            return RowEnd(ItemStatus::Error);
        Skippable([&] { token = modDownSession::UrlDecode(CutAfter(page, t, 3, tEnd)); });

        // The video identifier: the quoted value after the "video_id" key.
        int v = InStr(page, QStringLiteral("\"video_id\""));
        v = InStr(v + 11, page, QStringLiteral("\""));
        const int vEnd = InStr(v + 1, page, QStringLiteral("\""));
        if (vEnd == 0)
            return RowEnd(ItemStatus::Error);
        const QString id = CutAfter(page, v, 1, vEnd);

        const QString address = QStringLiteral("http://") + kVideoHost + QStringLiteral("/get_video?video_id=")
                                + trimBlanks(id) + QStringLiteral("&t=") + trimBlanks(token) + QStringLiteral("&asv");

        // The title: the rest of the line after content= of the title's meta tag.
        QString title;
        bool titled = false;
        const int n = InStr(page, QStringLiteral("name=\"title\""));
        const int c = n ? InStr(n, page, QStringLiteral("content=")) : 0;
        const int lf = c ? InStr(c + 9, page, QStringLiteral("\n")) : 0;
        if (lf > 0)
            Skippable([&] {
                title = modDownSession::CleanFileName(CutAfter(page, c, 9, lf));
                titled = true;
            });
        if (!titled)
            title = QStringLiteral("Youtube %1").arg(modRandom::NextFileNumber());
        title = modDownSession::CleanFileName(title);

        Skippable([&] { Put(row, LinkField::LocalFile, title + QStringLiteral(".flv")); });
        Skippable([&] { Put(row, LinkField::LocalFilePath, ServiceFolder(QStringLiteral("Youtube Files"))); });
        Skippable([&] { Put(row, LinkField::DirectURL, address); });
        // A hand-off that cannot start the transfer would leave the row busy
        // with nothing behind it: it ends like the other failures.
        HandOffToDownloader(code - 1, 0, ItemStatus::Connecting);
        return std::nullopt;
    });
}
