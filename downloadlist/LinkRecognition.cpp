#include "downloadlist/LinkRecognition.h"
#include "common/AppTexts.h"

#include "downloadlist/DownloadList.h"
#include "downloadlist/LinkWindow.h"
#include "platform/forms/MsgBox.h"
#include "downloadlist/TextBlanks.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QStringList>

namespace {

struct Rule
{
    int site;
    QLatin1String marker;
    std::initializer_list<QLatin1String> rejects;
    bool needsWatch; // Youtube keeps only watch pages
};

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
        if (rule.needsWatch && !path.contains(QLatin1String("watch?"), Qt::CaseInsensitive))
            return 0;
        return rule.site;
    }
    return 0;
}

int LinkRecognition::ParseLinks(const QString& sText, bool /*bShowTip*/, bool isCommand)
{
    using downloadlist_detail::trimBlanks;
    if (trimBlanks(sText).isEmpty() || sText.size() < 5) {
        if (!isCommand)
            showMessage(QStringLiteral("No Supported links Found."), forms::vbExclamation);
        return 0;
    }

    int added = 0;
    const QStringList lines = sText.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        const QStringList words = line.split(u' ');
        for (const QString& raw : words) {
            const QString word = trimBlanks(raw);
            const int site = SiteForWord(word);
            if (site != 0 && modDownSession::AddLink(word, site))
                ++added;
        }
    }

    LinkWindow* window = modMain::GetLinkWindow();
    if (window && added > 0) {
        const QString prompt =
            added == 1 ? QStringLiteral("1 Link Added") : QString::number(added) + QStringLiteral(" Links Added");
        window->BalloonTipShow(prompt, LinkWindow::BalloonInfo, kTitle, 5000);
    }
    if (const auto list = modMain::GetDownloadList())
        list->ListCursor().MoveFirst();
    if (window) {
        window->RebindDownloadGrid();
        window->HideMediaFireRow();
    }
    return added;
}
