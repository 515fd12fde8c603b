// Feeds arbitrary text to link recognition. Every row it files must be a
// link its own rules file under that site, once per site in any letter case,
// and the count it returns must match the rows added.
#include "downloadlist/DownloadList.h"
#include "downloadlist/LinkRecognition.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "tests/downloadlist/FakeLinkWindow.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "link recognition: %s %s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the caller: a command line or the paste box.
    const bool isCommand = data[0] & 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    FakeLinkWindow window;
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    LinkRecognition recognition;
    const int added = recognition.ParseLinks(text, false, isCommand);

    int rows = 0;
    for (int site = 1; site <= SiteCount; ++site) {
        QSet<QString> seen;
        for (LinkCursor c = modDownSession::GetSiteItems(site); !c.Eof(); c.MoveNext()) {
            ++rows;
            const QString url = c.FieldText(LinkField::LinkURL);
            if (LinkRecognition::SiteForWord(url) != site)
                broken("filed under the wrong site:", url);
            if (url.contains(QStringLiteral("\r\n")) || url.contains(u' '))
                broken("a link holds a separator:", url);
            if (seen.contains(url.toLower()))
                broken("duplicate link:", url);
            seen.insert(url.toLower());
        }
    }
    if (rows != added)
        broken("the count returned differs from the rows added");
    if (added > 0 && window.balloons.isEmpty())
        broken("links were added without a balloon");
    return 0;
}
