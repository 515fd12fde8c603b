/*
 * Reads a DepositFiles link's page for the direct address, the file name, the folder and the wait.
 * The fetch step posts gateway_result=1 to the English page and hands what it receives to the
 * parse step. The parse step then either arms a busy wait, ends the row, or stores the row's
 * fields and arms the countdown.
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

void DownloadPipeline::FetchDepositFilesPage()
{
    const int code = SiteCode::DepositFiles;
    net::XMLHTTP request;
    RunStep(code, ItemStatus::ConnectionError, [&]() -> StepEnd {
        // The English pages carry the texts looked for.
        QString address = Get(Slot(code).rsSite, LinkField::LinkURL);
        // Each language segment is replaced without regard to letter case, so ".../de/files/x" is
        // requested as ".../en/files/x".
        for (const char* language : {"/ru/", "/de/", "/es/", "/pt/"})
            address = ReplaceText(address, QLatin1String(language), QStringLiteral("/en/"));
        QString page;
        const FetchOutcome got =
            FetchPage(code, request, QStringLiteral("POST"), address, QStringLiteral("gateway_result=1"), &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);
        ParseDepositFilesPage(page);
        return std::nullopt;
    });
}

void DownloadPipeline::ParseDepositFilesPage(const QString& page)
{
    const int code = SiteCode::DepositFiles;
    LinkCursor& row = Slot(code).rsSite;
    RunStep(code, ItemStatus::Error, [&]() -> StepEnd {
        // Both busy texts lead to the same 60000 wait and leave the row's fields as they are.
        if (InStr(page, QStringLiteral("We are sorry, but all downloading slots for your country are busy.")) > 0
            || InStr(page, QStringLiteral("Your IP is already downloading a file from our system")) > 0) {
            ArmBusyWait(code, 60000);
            return std::nullopt;
        }
        if (InStr(page, QStringLiteral("Such file does not exist or it has been removed for infringement of copyrights"))
            > 0)
            return RowEnd(ItemStatus::NotFound);

        // The download form's action.
        const int d = InStr(page, QStringLiteral("id=\"download_url\""));
        // Each search starts at the previous marker, and a 0 carries through, so any missing
        // marker leaves q at 0. The quote search starts one past the value's first character. With
        // a at 100, the value starts at 108 and CutAfter returns Mid(page, 108, q - 108).
        const int a = d ? InStr(d, page, QStringLiteral("action=\"")) : 0;
        const int q = a ? InStr(a + 9, page, QStringLiteral("\"")) : 0;
        if (q == 0)
            return RowEnd(ItemStatus::Error);
        Put(row, LinkField::DirectURL, CutAfter(page, a, 8, q));

        const int n = InStr(page, QStringLiteral("File name"));
        const int t = n ? InStr(n, page, QStringLiteral("title=")) : 0;
        const int g = t ? InStr(t, page, QStringLiteral(">")) : 0;
        if (g > 0)
            Put(row, LinkField::LocalFile, modDownSession::CleanFileName(CutAfter(page, t, 6, g)));

        Put(row, LinkField::LocalFilePath, ServiceFolder(QStringLiteral("DepositFiles Files")));

        // The wait the page counts down for its users; without it, the page script's.
        QString wait;
        const int r = InStr(page, QStringLiteral("download_waiter_remain"));
        const int lt = r ? InStr(r, page, QStringLiteral("<")) : 0;
        if (lt > 0) {
            // The cut skips the marker's 22 characters and the two that follow. A non-number there
            // falls back to 60 seconds. When there is no marker, or no "<" after it, the wait
            // comes from GetWaitSeconds.
            wait = CutAfter(page, r, 24, lt);
            if (!IsNumeric(wait))
                wait = QStringLiteral("60");
        } else {
            wait = QString::number(GetWaitSeconds(page));
        }
        ArmSecondsCountdown(code, wait);
        return std::nullopt;
    });
}
