/*
 * Turns the downloader's events into the working row of the slot they name: the file size at the
 * start, the progress while it runs, and a final status at the end. Index is the slot index, one
 * less than the service's code, so a completed or failed transfer starts that service's next link
 * with Index + 1, while a stop only ends the row. An event whose index is outside the slots is
 * ignored.
 */
#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "downloadlist/modMain.h"
#include "pipeline/PageText.h"

using namespace PageText;

namespace {

// A transfer's end: the row's final status, and it is no longer in work.
void EndTransferRow(LinkCursor& row, const QString& status)
{
    // SetField's result is not checked here, unlike in PipelineRow::Put.
    row.SetField(LinkField::Status, status);
    row.SetField(LinkField::Speed, QString());
    row.SetField(LinkField::TimeLeft, QString());
    row.SetField(LinkField::IsDownloading, 0);
}

} // namespace

void DownloadPipeline::Downloader_FileBegin(int Index, qint64 iFileSize)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    m_slots[size_t(Index)].rsSite.SetField(LinkField::FileSize, modMain::FormatFileSize(iFileSize));
}

void DownloadPipeline::Downloader_Progress(int Index, double iValue, qint64 iBytesPerSecond, qint64 iDownloadedBytes,
                                           qint64 /*iRemainBytes*/, double iRemainTimeInSeconds)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    LinkCursor& row = m_slots[size_t(Index)].rsSite;
    // -1 means the percentage is unknown, so the Status shows the bytes so far instead;
    // Downloader_Stopped recognises that status by its "so far".
    if (iValue != -1) {
        row.SetField(LinkField::Status, NumberText(iValue));
        row.SetField(LinkField::TimeLeft, modMain::FormatTime(iRemainTimeInSeconds));
    } else {
        row.SetField(LinkField::Status, modMain::FormatFileSize(iDownloadedBytes) + QStringLiteral(" so far"));
        row.SetField(LinkField::TimeLeft, QStringLiteral("?"));
    }
    row.SetField(LinkField::Speed, modMain::FormatFileSize(iBytesPerSecond) + QStringLiteral("/S"));
}

void DownloadPipeline::Downloader_Complete(int Index)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    EndTransferRow(m_slots[size_t(Index)].rsSite, ItemStatus::Complete);
    StartDownloadLinks(Index + 1, false);
}

void DownloadPipeline::Downloader_Error(int Index, const QString& sDesc)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    EndTransferRow(m_slots[size_t(Index)].rsSite, sDesc == ItemStatus::ConnectionError ? ItemStatus::ConnectionError : ItemStatus::Error);
    StartDownloadLinks(Index + 1, false);
}

void DownloadPipeline::Downloader_Stopped(int Index)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    LinkCursor& row = m_slots[size_t(Index)].rsSite;
    QString status = row.FieldText(LinkField::Status);
    // A percentage such as "42.5" becomes "Stopped(42%)", rounded half to even ("43.5" gives 44).
    // An empty status, one that does not start with a digit, or a bytes-so-far status becomes
    // plain Stopped. Text that starts with a digit but is not a number is kept as it is.
    if (status.isEmpty() || !status.at(0).isDigit()
        || status.contains(QLatin1String("so far"), Qt::CaseInsensitive)) {
        status = ItemStatus::Stopped;
    } else if (IsNumeric(status)) {
        const double percent = RoundHalfEven(ToNumber(status));
        status = QStringLiteral("Stopped(%1%)").arg(qint64(percent));
    }
    EndTransferRow(row, status);
}
