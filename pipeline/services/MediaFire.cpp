/*
 * Turns a MediaFire link into a direct address from two pages fetched through one request object.
 * The link's page must contain the "Eo()" call with its brackets. The key after the link's "?"
 * then fetches the dynamic download page, and ReadScript reads that page's script values to build
 * the address. The row gets its name, folder, Waiting status and direct address, and goes straight
 * to the downloader without a countdown.
 */
#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "downloadlist/TextBlanks.h"
#include "downloadlist/modDownSession.h"
#include "pipeline/PageText.h"
#include "pipeline/PipelineRow.h"
#include "platform/net/XMLHTTP.h"

#include <QStringList>

using namespace PageText;
using downloadlist_detail::trimBlanks;
using PipelineRow::Get;
using PipelineRow::Put;

namespace {

const QString kHost = QStringLiteral("www.mediafire.com");

// What the download page's script tells about the file.
struct ScriptValues
{
    QString server; // mL
    QString hash;   // mH
    QString name;   // mY
    // Any piece whose value is 11 characters long counts, and the last such piece wins, even one
    // without "=".
    QString key;    // the last value of 11 characters
};

ScriptValues ReadScript(QString script)
{
    // Semicolons and single quotes go first, so "var mL='s1';" leaves the piece "mL=s1" after the
    // split at "var ".
    script.remove(QLatin1Char(';'));
    script.remove(QLatin1Char('\''));
    ScriptValues v;
    const QStringList pieces = script.split(QStringLiteral("var "), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString& piece : pieces) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const QString value = trimBlanks(eq < 0 ? piece : piece.mid(eq + 1));
        if (value.size() == 11)
            v.key = value;
        if (eq < 0)
            continue;
        const QString name = trimBlanks(piece.left(eq));
        if (name == QLatin1String("mL"))
            v.server = value;
        else if (name == QLatin1String("mH"))
            v.hash = value;
        else if (name == QLatin1String("mY"))
            v.name = value;
    }
    return v;
}

} // namespace

void DownloadPipeline::FetchMediaFirePage()
{
    const int code = SiteCode::MediaFire;
    LinkCursor& row = Slot(code).rsSite;
    net::XMLHTTP request; // both pages go through it
    // Unlike the other services' fetch steps, this one passes ItemStatus::Error to RunStep and
    // NoPageEnd, even for connection failures.
    RunStep(code, ItemStatus::Error, [&]() -> StepEnd {
        const QString link = Get(row, LinkField::LinkURL);
        QString page;
        FetchOutcome got = FetchPage(code, request, QStringLiteral("GET"), link, QString(), &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::Error);
        const int eo = InStr(page, QStringLiteral("Eo()"));
        const int open = eo ? InStr(eo + 5, page, QStringLiteral("(")) : 0;
        const int close = open ? InStr(open + 5, page, QStringLiteral(")")) : 0;
        if (close == 0)
            return RowEnd(ItemStatus::NotFound);

        const int q = InStr(link, QStringLiteral("?"));
        // A link without "?" is sent whole as the key.
        const QString key = q ? Mid(link, q + 1) : link;
        got = FetchPage(code, request, QStringLiteral("GET"),
                        QStringLiteral("http://") + kHost + QStringLiteral("/dynamic/download.php?qk=") + key, QString(),
                        &page);
        if (got != FetchOutcome::Received)
            return NoPageEnd(got, ItemStatus::Error);

        const int s = InStr(page, QStringLiteral("!--"));
        const int f = s ? InStr(s, page, QStringLiteral("function")) : 0;
        if (f == 0)
            return RowEnd(ItemStatus::NotFound);
        const ScriptValues v = ReadScript(CutAfter(page, s, 3, f));

        // When no "\">" follows the marker, the end is 0, the cut's length is negative, and
        // CutAfter fails, which ends the step.
        const int m = InStr(page, QStringLiteral("href=\\\"http://\"+mL+"));
        if (m == 0)
            return RowEnd(ItemStatus::NotFound);
        // The link after the marker must be closed; its text is not needed.
        (void)CutAfter(page, m, 7, InStr(m, page, QStringLiteral("\">")));

        const QString address = QStringLiteral("http://") + v.server + QLatin1Char('/') + v.key + QStringLiteral("g/")
                                + v.hash + QLatin1Char('/') + v.name;

        // An escaped name is not used: the link's last segment and the name's ending instead.
        QString file;
        // A name containing "%" becomes the link's last segment plus the name's last five
        // characters. A link without a slash is used whole.
        if (v.name.contains(QLatin1Char('%'))) {
            const int slash = InStrRev(link, QStringLiteral("/"));
            file = slash ? Mid(link, slash + 1) + v.name.right(5) : link;
        } else {
            file = v.name;
        }
        Put(row, LinkField::LocalFile, modDownSession::CleanFileName(file));
        Put(row, LinkField::LocalFilePath, ServiceFolder(QStringLiteral("MediaFire Files")));
        Put(row, LinkField::Status, ItemStatus::Waiting);
        Put(row, LinkField::DirectURL, address);
        HandOffToDownloader(code - 1, 0, ItemStatus::Waiting);
        return std::nullopt;
    });
}
