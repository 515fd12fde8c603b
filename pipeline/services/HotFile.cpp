#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "downloadlist/TextBlanks.h"
#include "pipeline/PageText.h"
#include "pipeline/PipelineRow.h"
#include "platform/net/XMLHTTP.h"


#include <cmath>

using namespace PageText;
using PipelineRow::Get;
using PipelineRow::Put;

namespace {

// The hidden fields of the download form as a form body: "a=1&b=2". The
// pieces between the fields' starts are taken one at a time and changed in
// place: a form as big as its page is copied once, not a dozen times.
QString hiddenFields(QStringView form)
{
    const QString field = QStringLiteral("<input type=hidden");
    QString body;
    for (qsizetype from = 0;;) {
        const qsizetype next = form.indexOf(field, from, Qt::CaseInsensitive);
        QString piece = form.sliced(from, (next < 0 ? form.size() : next) - from).toString();
        if (!piece.isEmpty()) {
            piece = ReplaceText(std::move(piece), QStringLiteral("name="), QString());
            piece = ReplaceText(std::move(piece), QStringLiteral(">"), QString());
            piece = ReplaceText(std::move(piece), QStringLiteral(" value="), QStringLiteral("="));
            piece = ReplaceText(std::move(piece), QStringLiteral("\r\n"), QString());
            piece = ReplaceText(std::move(piece), QStringLiteral("\r"), QString());
            piece = ReplaceText(std::move(piece), QStringLiteral("\n"), QString());
            // Without its leading and trailing blanks.
            qsizetype b = 0;
            qsizetype e = piece.size();
            while (b < e && piece[b] == u' ')
                ++b;
            while (e > b && piece[e - 1] == u' ')
                --e;
            piece.truncate(e);
            piece.remove(0, b);
            if (body.isEmpty())
                body = std::move(piece);
            else
                body += piece;
            body += QLatin1Char('&');
        }
        if (next < 0)
            break;
        from = next + field.size();
    }
    if (body.endsWith(QLatin1Char('&')))
        body.chop(1);
    return body;
}

// The page's wait in milliseconds as seconds ("30000" gives "30"); "30" when
// the page has none that reads as a number.
QString waitSeconds(const QString& page)
{
    const QString marker = QStringLiteral("timerend=d.getTime()+");
    const int t = InStr(page, marker);
    const int e = t ? InStr(t, page, QStringLiteral(";")) : 0;
    if (!e)
        return QStringLiteral("30");
    const QString ms = CutAfter(page, t, int(marker.size()), e);
    if (!IsNumeric(ms))
        return QStringLiteral("30");
    const double whole = RoundHalfEven(ToNumber(ms));
    if (std::fabs(whole) > 9e15)
        throw HandlerFailure("wait out of range");
    return NumberText(whole / 1000);
}

} // namespace

void DownloadPipeline::FetchHotFilePage()
{
    const int code = SiteCode::HotFile;
    SiteSlot& s = Slot(code);
    net::XMLHTTP request; // lives for this call; a request left by stop or time-out goes with it
    RunStep(code, ItemStatus::ConnectionError, [&]() -> StepEnd {
        const QString link = Get(s.rsSite, LinkField::LinkURL);
        QString page;
        if (s.HotFileStep == 1) {
            request.abort();
            const FetchOutcome got = FetchPage(code, request, QStringLiteral("POST"), link, s.HotFileFormData, &page);
            if (got != FetchOutcome::Received)
                return NoPageEnd(got, ItemStatus::ConnectionError);
            ParseHotFilePage(page);
            return std::nullopt;
        }

        const FetchOutcome got = FetchPage(code, request, QStringLiteral("GET"), link, QString(), &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::ConnectionError);

        const int p = InStr(page, QStringLiteral("name=f>"));
        const int r = p ? InStr(p, page, QStringLiteral("<tr>")) : 0;
        if (!r)
            return RowEnd(ItemStatus::NotFound);
        // The form as Mid would cut it, read where it lies.
        if (r - p - 9 < 0)
            throw HandlerFailure("cut of negative length");
        s.HotFileFormData = hiddenFields(QStringView(page).mid(p + 7, r - p - 9));

        ArmSecondsCountdown(code, waitSeconds(page));
        // The countdown's end posts the form.
        s.HotFileStep += 1;
        return std::nullopt;
    });
}

void DownloadPipeline::ParseHotFilePage(const QString& page)
{
    const int code = SiteCode::HotFile;
    SiteSlot& s = Slot(code);
    RunStep(code, ItemStatus::Error, [&]() -> StepEnd {
        if (page.isEmpty())
            return RowEnd(ItemStatus::NotFound);
        if (InStr(page, QStringLiteral("class=disabled")) > 0) {
            // No slot free: post the same form again in five minutes; the
            // row keeps its status until the first tick.
            ArmCountdown(code, QString(), QStringLiteral("300"), 1000, false);
            s.HotFileStep = 1;
            return std::nullopt;
        }
        const int c = InStr(page, QStringLiteral("click_download"));
        if (c > 0) {
            s.HotFileStep += 1;
            // The link in the double quotes in front of the marker.
            const QString href = QStringLiteral("href=\"");
            const int q = InStrRev(page, QStringLiteral("\""), c - 2);
            const int h = InStrRev(page, href, q);
            // A marker without a link: nothing would carry the row on.
            if (h == 0)
                return RowEnd(ItemStatus::Error);
            Put(s.rsSite, LinkField::DirectURL, CutAfter(page, h, int(href.size()), q));
        }
        const QString direct = Get(s.rsSite, LinkField::DirectURL);
        if (downloadlist_detail::trimBlanks(direct).isEmpty())
            return RowEnd(ItemStatus::Error);

        Put(s.rsSite, LinkField::LocalFilePath, ServiceFolder(QStringLiteral("HotFile Files")));
        const int slash = InStrRev(direct, QStringLiteral("/"));
        if (slash > 0) {
            Put(s.rsSite, LinkField::LocalFile, Mid(direct, slash + 1));
        } else {
            const QString link = Get(s.rsSite, LinkField::LinkURL);
            const int linkSlash = InStrRev(link, QStringLiteral("/"));
            if (linkSlash > 0)
                Put(s.rsSite, LinkField::LocalFile, Mid(link, linkSlash + 1));
        }
        HandOffToDownloader(code - 1, 0, ItemStatus::Connecting);
        return std::nullopt;
    });
}
