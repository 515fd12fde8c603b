/*
 * Finds links of supported services in free text and adds each new one to the download list.
 * ParseLinks walks the text word by word, asks SiteForWord which site a word belongs to, and hands
 * every match to modDownSession::AddLink, counting the ones it accepts. SiteForWord takes the part
 * after the first "/" and checks it against the kRules table. When the walk ends, the count is
 * shown in a balloon, the list cursor goes back to the first row, and the grid is rebound through
 * the registered LinkWindow, if there is one.
 */
#include "downloadlist/LinkRecognition.h"
#include "common/AppTexts.h"

#include "downloadlist/DownloadList.h"
#include "downloadlist/LinkWindow.h"
#include "platform/forms/MsgBox.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QStringView>

#include <algorithm>

namespace {

// One supported service: its marker picks the rule, and any reject found in the path drops the
// word.
struct Rule
{
    int site;
    QLatin1String marker;
    std::initializer_list<QLatin1String> rejects;
    bool needsWatch; // Youtube keeps only watch pages
};

// SiteForWord stops at the first rule whose marker the word contains, so a word holding two
// markers is judged only by the earlier rule.
const Rule kRules[] = {
    {SiteCode::RapidShare, QLatin1String("rapidshare.com/"), {QLatin1String("progress.html?uploadid")}, false},
    {SiteCode::Youtube,
     QLatin1String("youtube.com/"),
     {QLatin1String("results?search_query"), QLatin1String("action_handle_legacy_signin"),
      QLatin1String("adsense_script.html")},
     true},
    {SiteCode::MegaUpload, QLatin1String("megaupload.com/"), {QLatin1String("mc.php?l=")}, false},
    {SiteCode::FourShared,
     QLatin1String("4shared.com/"),
     {QLatin1String("advertise/banners"), QLatin1String("www/delivery/afr.php?zoneid"),
      QLatin1String("main/frameanonuploadprogressbar.jsp")},
     false},
    {SiteCode::DepositFiles, QLatin1String("depositfiles.com/"), {}, false},
    {SiteCode::HotFile, QLatin1String("hotfile.com/"), {}, false},
    {SiteCode::FileFactory,
     QLatin1String("filefactory.com/"),
     {QLatin1String("upload/"), QLatin1String("ads/"), QLatin1String("premium/index.php?"),
      QLatin1String("takeoverad.html?")},
     false},
};

const QString kTitle = AppTexts::Title;

// What follows the first "/" once the scheme prefixes are gone; false when
// there is no "/".
bool pathOf(const QString& word, QString* path)
{
    QString rest = word;
    rest.replace(QLatin1String("http://www."), QString(), Qt::CaseInsensitive);
    rest.replace(QLatin1String("http://"), QString(), Qt::CaseInsensitive);
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0)
        return false;
    *path = rest.mid(slash + 1);
    return true;
}

int showMessage(const QString& prompt, int buttons)
{
    return forms::MsgBox(prompt, buttons, kTitle);
}

} // namespace

int LinkRecognition::SiteForWord(const QString& word)
{
    if (word.size() < 5)
        return 0;
    QString path;
    if (!pathOf(word, &path) || path.size() < 2)
        return 0;
    for (const Rule& rule : kRules) {
        if (!word.contains(rule.marker, Qt::CaseInsensitive))
            continue;
        for (const QLatin1String& reject : rule.rejects) {
            if (path.contains(reject, Qt::CaseInsensitive))
                return 0;
        }
        // "youtube.com/user/x" has no "watch?" in its path and is dropped.
        if (rule.needsWatch && !path.contains(QLatin1String("watch?"), Qt::CaseInsensitive))
            return 0;
        return rule.site;
    }
    return 0;
}

int LinkRecognition::ParseLinks(const QString& sText, bool /*bShowTip*/, bool isCommand)
{
    // An empty text passes all_of as well, so it counts as blank.
    const bool blank = std::all_of(sText.cbegin(), sText.cend(), [](QChar c) { return c == u' '; });
    if (blank || sText.size() < 5) {
        if (!isCommand)
            showMessage(QStringLiteral("No Supported links Found."), forms::vbExclamation);
        return 0;
    }

    // Words end at a blank or a CR LF pair (a lone CR or LF is part of the
    // word). The text is walked where it lies: a big paste is never copied
    // into lines and words first. A word has no blanks, so none to trim.
    int added = 0;
    const QStringView text(sText);
    qsizetype begin = 0;
    // Each pass takes one word; the last word ends at the text's end with separator 0, and that
    // stops the loop.
    for (qsizetype i = 0;;) {
        qsizetype separator = 0;
        for (; i < text.size(); ++i) {
            if (text[i] == u' ') {
                separator = 1;
                break;
            }
            // Only a full CR LF pair ends a word, and it is skipped as two characters; a CR at the
            // very end stays in the word.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                separator = 2;
                break;
            }
        }
        // Shorter words are never links: dropped without a copy.
        if (i - begin >= 5) {
            const QString word = text.sliced(begin, i - begin).toString();
            const int site = SiteForWord(word);
            // AddLink refuses duplicates and failed appends, so only links that were really added
            // are counted.
            if (site != 0 && modDownSession::AddLink(word, site))
                ++added;
        }
        if (separator == 0)
            break;
        i += separator;
        begin = i;
    }

    LinkWindow* window = modMain::GetLinkWindow();
    if (window && added > 0) {
        const QString prompt =
            added == 1 ? QStringLiteral("1 Link Added") : QString::number(added) + QStringLiteral(" Links Added");
        window->BalloonTipShow(prompt, LinkWindow::BalloonInfo, kTitle, 5000);
    }
    // Runs even when nothing was added, and the grid is rebound then too.
    if (const auto list = modMain::GetDownloadList())
        list->ListCursor().MoveFirst();
    if (window) {
        window->RebindDownloadGrid();
        window->HideMediaFireRow();
    }
    return added;
}
