/*
 * Reads a 4Shared file's get page into a direct address, a file name, the folder and a countdown.
 * The fetch step strips the link's query, swaps its "/file" path for "/get", and requests the page
 * with a fresh request object on each attempt. The parse step reports whether the page carried a
 * countdown. A page without one is fetched one more time before the row ends in Error.
 */
#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "pipeline/PageText.h"
#include "pipeline/PipelineRow.h"
#include "platform/net/XMLHTTP.h"

using namespace PageText;
using PipelineRow::Get;
using PipelineRow::Put;

namespace {

const QString kHost = QStringLiteral("4shared.com");

} // namespace

void DownloadPipeline::Fetch4SharedPage()
{
    const int code = SiteCode::FourShared;
    RunStep(code, ItemStatus::ConnectionError, [&]() -> StepEnd {
        // The file's download page, without the link's query.
        QString address = Get(Slot(code).rsSite, LinkField::LinkURL);
        const int query = InStr(address, QStringLiteral("?"));
        // With the "?" at position 28, the address keeps its first 27 characters.
        if (query > 0)
            address = Mid(address, 1, query - 1);
        address = ReplaceText(address, kHost + QStringLiteral("/file"), kHost + QStringLiteral("/get"));

        // A page without its countdown is asked for once more.
        for (bool repeat = false;; repeat = true) {
            net::XMLHTTP request;
            QString page;
            const FetchOutcome got = FetchPage(code, request, QStringLiteral("GET"), address, QString(), &page);
            if (got != FetchOutcome::Received)
                return NoPageEnd(got, ItemStatus::ConnectionError);
            if (Parse4SharedPage(page))
                return std::nullopt;
            if (repeat)
                return RowEnd(ItemStatus::Error);
        }
    });
}

bool DownloadPipeline::Parse4SharedPage(const QString& page)
{
    const int code = SiteCode::FourShared;
    LinkCursor& row = Slot(code).rsSite;
    bool dealtWith = true;
    RunStep(code, ItemStatus::Error, [&]() -> StepEnd {
        if (InStr(page, QStringLiteral("The file link that you requested is not valid")) > 0)
            return RowEnd(ItemStatus::NotFound);
        // "seconds" without "seconds..." shows no countdown either.
        const int s = InStr(page, QStringLiteral("seconds..."));
        if (InStr(page, QStringLiteral("seconds")) == 0 || s == 0) {
            // dealtWith is cleared only here, so every other outcome, including the row's ends,
            // counts as dealt with.
            dealtWith = false;
            return std::nullopt;
        }

        // The wait: the text of the last element before "seconds...".
        const int lt = InStrRev(page, QStringLiteral("<"), s);
        const int gt = InStrRev(page, QStringLiteral(">"), lt);
        QString wait = CutAfter(page, gt, 1, lt);
        if (!IsNumeric(wait))
            wait = QStringLiteral("45");

        // The single-quoted href in front of the download text.
        const int click = InStr(page, QStringLiteral("Click here to download this file"));
        const int q = InStrRev(page, QStringLiteral("'"), click);
        const int h = InStrRev(page, QStringLiteral("href="), q);
        // The cut skips the five characters of "href=" and the opening quote after them.
        Put(row, LinkField::DirectURL, CutAfter(page, h, 6, q));
        const QString url = Get(row, LinkField::DirectURL);
        if (url.isEmpty())
            return RowEnd(ItemStatus::ErrorCapitals, false);

        Put(row, LinkField::LocalFilePath, ServiceFolder(QStringLiteral("4Shared Files")));
        // The name: the address's last segment in front of "?tsid".
        const int t = InStr(url, QStringLiteral("?tsid"));
        // From ".../dl/file.rar?tsid=1" the name is "file.rar". Without "?tsid", no name is put.
        const int slash = t ? InStrRev(url, QStringLiteral("/"), t) : 0;
        if (slash > 0)
            Put(row, LinkField::LocalFile, CutAfter(url, slash, 1, t));

        ArmSecondsCountdown(code, wait);
        return std::nullopt;
    });
    return dealtWith;
}
