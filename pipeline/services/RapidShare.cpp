#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "pipeline/PageText.h"
#include "pipeline/PipelineRow.h"
#include "pipeline/modRandom.h"
#include "platform/forms/Timer.h"
#include "platform/net/XMLHTTP.h"

using namespace PageText;
using PipelineRow::Get;
using PipelineRow::Put;

void DownloadPipeline::FetchRapidSharePage()
{
    const int code = SiteCode::RapidShare;
    net::XMLHTTP request; // lives for this call; a request left by stop or time-out goes with it
    // Time-out, a status other than 200, no free-download form, a refused request: "Connection Error".
    RunStep(code, ItemStatus::ConnectionError, [&]() -> StepEnd {
        QString page;
        const QString link = Get(Slot(code).rsSite, LinkField::LinkURL);
        FetchOutcome got = FetchPage(code, request, QStringLiteral("GET"), link, QString(), &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);
        if (InStr(page, QStringLiteral("The file could not be found.  Please check the download link.")) > 0)
            return RowEnd(ItemStatus::NotFound);
        const int f = InStr(page, QStringLiteral("form id=\"ff\""));
        const int a = f ? InStr(f, page, QStringLiteral("action=")) : 0;
        const int m = a ? InStr(a, page, QStringLiteral("method=")) : 0;
        if (!(f && a && m))
            return RowEnd(ItemStatus::ConnectionError);
        // The action's value, between its quotes, in front of " method=".
        const QString form = Mid(page, a + 8, m - a - 10);
        got = FetchPage(code, request, QStringLiteral("POST"), form, QStringLiteral("dl.start=Free"), &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);
        ParseRapidSharePage(page);
        return std::nullopt;
    });
}

void DownloadPipeline::ParseRapidSharePage(const QString& page)
{
    const int code = SiteCode::RapidShare;
    SiteSlot& s = Slot(code);
    RunStep(code, ItemStatus::Error, [&]() -> StepEnd {
        if (InStr(page, QStringLiteral("<h1>Error</h1>")) > 0) {
            const int i = InStr(page, QStringLiteral("minutes"));
            if (InStr(page, QStringLiteral("The file could not be found")) > 0) {
                Put(s.rsSite, LinkField::ErrorDesc,
                    QStringLiteral("The file could not be found, It may be deleted by the owner or expired."));
                return RowEnd(ItemStatus::NotFound);
            }
            if (i > 1 && InStrRev(page, QStringLiteral(" "), i - 1) > 0) {
                // The word in front of "minutes": "... try again in about 12 minutes".
                const int before = i > 2 ? InStrRev(page, QStringLiteral(" "), i - 2) : 0;
                QString m = Mid(page, before + 1, i - before - 2);
                if (!IsNumeric(m))
                    m = QStringLiteral("5");
                // When the minutes are over the page step runs again.
                ArmCountdown(code, ItemStatus::WaitPrefix + m + ItemStatus::MinutesSuffix,
                             NumberText(ToNumber(m) * 60), 60000, false);
                return std::nullopt;
            }
        }

        const QString marker = QStringLiteral("form name=\"dlf\" action=\"");
        const int p = InStr(page, marker);
        if (p > 0) {
            const int q = InStr(p + 26, page, QStringLiteral("\""));
            if (q > 0)
                Put(s.rsSite, LinkField::DirectURL, CutAfter(page, p, int(marker.size()), q));
        }

        const QString link = Get(s.rsSite, LinkField::LinkURL);
        const int k = InStrRev(link, QStringLiteral("/"));
        if (k == 0)
            Put(s.rsSite, LinkField::LocalFile, QStringLiteral("Rapid %1").arg(modRandom::NextFileNumber()));
        else
            Put(s.rsSite, LinkField::LocalFile,
                modDownSession::CleanFileName(ReplaceText(Mid(link, k + 1), QStringLiteral(".html"), QString())));

        Put(s.rsSite, LinkField::FileSize, QStringLiteral("?"));
        const int sp = InStr(page, QStringLiteral(">|"));
        const int sq = sp ? InStr(sp, page, QStringLiteral("KB<")) : 0;
        if (sp && sq) {
            const QString kb = Mid(page, sp + 2, sq - sp - 2);
            if (IsNumeric(kb)) {
                const double bytes = RoundHalfEven(ToNumber(kb) * 1024);
                // Byte counts are 64-bit: files of 2 GB and more are sizes like any
                // other; only a figure no byte count can hold fails.
                if (!(bytes >= -0x1p63 && bytes < 0x1p63))
                    throw HandlerFailure("size out of range");
                Put(s.rsSite, LinkField::FileSize, modMain::FormatFileSize(qint64(bytes)));
            }
        }

        Put(s.rsSite, LinkField::LocalFilePath, ServiceFolder(QStringLiteral("RapidShare Files")));

        // Armed even without a direct address: the hand-off then fails and moves on.
        ArmSecondsCountdown(code, QString::number(GetWaitSeconds(page)));
        return std::nullopt;
    });
}
