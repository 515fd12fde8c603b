/*
 * Tests how LinkRecognition maps one word to a site id (SiteForWord) and how ParseLinks splits
 * pasted text into CR LF lines and blank-separated words. ParseLinks files each recognised word
 * under its site through modDownSession. FakeLinkWindow stands in for the window: its calls, boxes
 * and balloons lists record every grid call, message box and balloon. ParseTest rebuilds the list
 * with its eight site rows before each test, so every paste starts from empty sites. The last test
 * runs the paste probe in a separate process and checks that a paste of 100,000 links needs little
 * memory beyond the text and the resulting list.
 */
#include "downloadlist/DownloadList.h"
#include "tests/downloadlist/ListHelpers.h"
#include "tests/downloadlist/FakeLinkWindow.h"
#include "downloadlist/LinkRecognition.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class ParseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT failing in SetUp stops the test before its body runs.
        ASSERT_TRUE(modMain::CreateDownloadList());
        ASSERT_TRUE(modMain::AddSiteRows());
    }

    FakeLinkWindow window;
    LinkRecognition recognition;
};

TEST(SiteForWord, RulesTable)
{
    struct Case
    {
        const char* word;
        int site;
    };
    // Matching ignores letter case. A site's excluded paths give 0 rather than the site id: upload
    // progress pages, ads, searches and user pages all give 0. A site with no rule gives 0.
    const Case cases[] = {
        {"http://rapidshare.com/files/1/a.zip", 1},
        {"http://www.RapidShare.com/files/1/a.zip", 1},
        {"http://rapidshare.com/progress.html?uploadid=5", 0},
        {"http://www.youtube.com/watch?v=abc", 2},
        {"http://youtube.com/user/someone", 0},
        {"http://youtube.com/results?search_query=watch?", 0},
        {"http://youtube.com/action_handle_legacy_signin&watch?", 0},
        {"http://youtube.com/adsense_script.html?watch?", 0},
        {"http://megaupload.com/?d=ABC", 3},
        {"http://megaupload.com/mc.php?l=1", 0},
        {"http://4shared.com/file/1/a.html", 4},
        {"http://4shared.com/advertise/banners/x", 0},
        {"http://4shared.com/www/delivery/afr.php?zoneid=3", 0},
        {"http://4shared.com/main/frameAnonUploadProgressBar.jsp", 0},
        {"http://mediafire.com/?abcdef", 0},
        {"http://depositfiles.com/files/abc", 6},
        {"http://hotfile.com/dl/1/a.html", 7},
        {"http://filefactory.com/file/abc", 8},
        {"http://filefactory.com/upload/x", 0},
        {"http://filefactory.com/ads/x", 0},
        {"http://filefactory.com/premium/index.php?x", 0},
        {"http://filefactory.com/takeoverad.html?x", 0},
        // The path starts after the first "/" once "http://" is gone.
        {"http://rapidshare.com/a", 0},
        {"http://rapidshare.com/ab", 1},
        {"https://rapidshare.com/a", 1},
        {"rapidshare.com/files", 1},
        {"xrapidshare.com/", 0},
        // The marker may stand anywhere, even in another address's query.
        {"http://example.org/go?u=http://rapidshare.com/files/1", 1},
        // The first service in table order decides, also when it then rejects.
        {"http://youtube.com/user/x?rapidshare.com/files/1", 1},
        {"http://4shared.com/advertise/banners?hotfile.com/dl/1", 0},
        {"http://rapid", 0},
        {"hotfile.com", 0},
    };
    // The word is passed exactly as it stands, so the cases fix matching on the raw text with no
    // trimming.
    for (const Case& c : cases)
        EXPECT_EQ(LinkRecognition::SiteForWord(QString::fromUtf8(c.word)), c.site) << c.word;
}

TEST_F(ParseTest, ShortOrBlankTextIsRefusedOnlyFromTheAddButton)
{
    // With both flags false, short or blank text brings up the "No Supported links Found." box and
    // nothing else. With both flags true, the same text is ignored without a single window call.
    for (const char* text : {"abc", "          ", ""}) {
        window.calls.clear();
        window.boxes.clear();
        recognition.ParseLinks(text, false, false);
        ASSERT_EQ(window.boxes.size(), 1) << text;
        EXPECT_EQ(window.boxes[0].prompt, "No Supported links Found.");
        EXPECT_EQ(window.boxes[0].buttons, 48);
        EXPECT_EQ(window.boxes[0].title, "Haulwise Download Manager");
        EXPECT_EQ(window.calls, QStringList({"MsgBox"})) << "the grid is not touched";

        window.calls.clear();
        recognition.ParseLinks(text, true, true);
        EXPECT_TRUE(window.calls.isEmpty()) << text;
    }
}

TEST_F(ParseTest, TextWithNothingToAddStillRebindsTheGrid)
{
    // A text of at least the minimum length but holding no links still rebinds the grid and hides
    // that column. There is no balloon, because nothing was added.
    recognition.ParseLinks("\r\n\r\n\r\n", false, false);
    EXPECT_EQ(window.calls, QStringList({"Rebind", "HideMediaFire"}));
    window.calls.clear();
    recognition.ParseLinks("just some words here, no links at all", false, true);
    EXPECT_EQ(window.calls, QStringList({"Rebind", "HideMediaFire"}));
    EXPECT_EQ(listtest::linkCount(), 0);
}

TEST_F(ParseTest, PastedPageFilesLinksUnderTheirServicesAndCountsThem)
{
    // Seven words look like links. The mediafire link and the youtube user page match no rule, and
    // the second rapidshare link differs only in letter case, so it counts as a duplicate. That
    // leaves 4. The double blank after "and" yields an empty word, which is skipped.
    const QString page =
        "Get it here: http://rapidshare.com/files/1/a.zip and  http://www.youtube.com/watch?v=x1\r\n"
        "mirror http://HotFile.com/dl/2/b.html http://mediafire.com/?zzz\r\n"
        "again http://RAPIDSHARE.com/files/1/a.zip http://youtube.com/user/u   http://filefactory.com/file/c\r\n";
    const int added = recognition.ParseLinks(page, false, false);
    EXPECT_EQ(added, 4);
    EXPECT_EQ(listtest::siteLinks(1), QStringList({"http://rapidshare.com/files/1/a.zip"}));
    EXPECT_EQ(listtest::siteLinks(2), QStringList({"http://www.youtube.com/watch?v=x1"}));
    EXPECT_EQ(listtest::siteLinks(7), QStringList({"http://HotFile.com/dl/2/b.html"}));
    EXPECT_EQ(listtest::siteLinks(8), QStringList({"http://filefactory.com/file/c"}));
    EXPECT_EQ(listtest::siteLinks(5), QStringList());
    ASSERT_EQ(window.balloons.size(), 1);
    EXPECT_EQ(window.balloons[0].prompt, "4 Links Added");
    EXPECT_EQ(window.balloons[0].icon, 1);
    EXPECT_EQ(window.balloons[0].title, "Haulwise Download Manager");
    EXPECT_EQ(window.balloons[0].timeoutMs, 5000);
    // The balloon comes before the grid rebind.
    EXPECT_EQ(window.calls, QStringList({"Balloon", "Rebind", "HideMediaFire"}));
}

TEST_F(ParseTest, SameLinkTwiceAddsOneAndSaysSo)
{
    recognition.ParseLinks("http://hotfile.com/dl/9 http://hotfile.com/dl/9", false, false);
    ASSERT_EQ(window.balloons.size(), 1);
    // The balloon uses the singular "Link" for one. When nothing new is added, no balloon is
    // shown.
    EXPECT_EQ(window.balloons[0].prompt, "1 Link Added");
    window.balloons.clear();
    recognition.ParseLinks("http://hotfile.com/dl/9", false, false);
    EXPECT_TRUE(window.balloons.isEmpty()) << "all duplicates: no balloon";
    EXPECT_EQ(listtest::siteLinks(7).size(), 1);
}

TEST_F(ParseTest, OnlyCrLfEndsALineAndOnlyABlankEndsAWord)
{
    // A tab is not a word separator. The whole two-link word goes to the first rule in table order
    // that matches, site 1.
    recognition.ParseLinks("http://hotfile.com/dl/1\thttp://rapidshare.com/files/2", false, false);
    EXPECT_EQ(listtest::siteLinks(1), QStringList({"http://hotfile.com/dl/1\thttp://rapidshare.com/files/2"}))
        << "RapidShare comes first in the rules";
    recognition.ParseLinks("http://hotfile.com/dl/3\n http://hotfile.com/dl/4\nhttp://hotfile.com/dl/5", false,
                           false);
    // A lone LF neither ends a line nor splits a word. "\n " ends a word only at the blank, so the
    // LF stays at the end of the first link.
    EXPECT_EQ(listtest::siteLinks(7), QStringList({"http://hotfile.com/dl/3\n", "http://hotfile.com/dl/4\nhttp://hotfile.com/dl/5"}));
}

TEST_F(ParseTest, ManyLinksAreNotLimitedTo16Bits)
{
    QString text;
    for (int i = 0; i < 33000; ++i)
        text += QStringLiteral("http://hotfile.com/dl/%1 ").arg(i);
    // 33000 is above 32767, the largest signed 16-bit count.
    EXPECT_EQ(recognition.ParseLinks(text, false, false), 33000);
    ASSERT_EQ(window.balloons.size(), 1);
    EXPECT_EQ(window.balloons[0].prompt, "33000 Links Added");
}

// The words of a text are the pieces between blanks of its CR LF lines,
// wherever the separators stand.
TEST_F(ParseTest, WordsAreThePiecesBetweenBlanksOfCrLfLines)
{
    const QString a = "http://hotfile.com/dl/a";
    const QString b = "http://rapidshare.com/files/b";
    const QString texts[] = {
        a + "\r\n" + b,
        "\r\n" + a + "  " + b + " ",
        a + "\r\r\n" + b + "\r",
        " " + a + "\r\n\r\n\n" + b + "\r\n",
        "abcd " + a + " wxyz\r\nhttp://x " + b,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Each text starts from a fresh list, so links from an earlier text cannot count as
        // duplicates.
        ASSERT_TRUE(modMain::CreateDownloadList());
        ASSERT_TRUE(modMain::AddSiteRows());
        // Index 0 is unused so that the array can be indexed by site id, 1 to SiteCount. The
        // expected words come from SiteForWord itself, so this test checks the splitting, not the
        // rules.
        QStringList expected[SiteCount + 1];
        for (const QString& line : text.split("\r\n")) {
            for (const QString& word : line.split(' ')) {
                const int site = LinkRecognition::SiteForWord(word);
                if (site != 0)
                    expected[site] << word;
            }
        }
        recognition.ParseLinks(text, false, true);
        for (int site = 1; site <= SiteCount; ++site)
            EXPECT_EQ(listtest::siteLinks(site), expected[site]) << "site " << site;
    }
}

// Pasting 100,000 links, in a process of its own: beyond the text and the
// list, the paste needs next to nothing (the text is walked in place, not
// copied into lines and words first).
TEST(PasteMemory, HundredThousandLinksNeedLittleBeyondTheTextAndTheList)
{
    QProcess probe;
    probe.start(QStringLiteral(PASTE_PROBE), {QStringLiteral("100000")});
    // The probe fills a fresh list with 100,000 links, so it gets a generous two-minute limit.
    ASSERT_TRUE(probe.waitForFinished(120000));
    const QString out = QString::fromLatin1(probe.readAllStandardOutput()).trimmed();
    const QRegularExpressionMatch m =
        QRegularExpression("text=(\\d+) held=(\\d+) peak=(\\d+) after=(\\d+) added=(\\d+)").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    const long text = m.captured(1).toLong();
    const long peak = m.captured(3).toLong();
    const long after = m.captured(4).toLong();
    EXPECT_EQ(m.captured(5).toInt(), 100000);
    // The list's own size is the resident memory after the paste minus the memory held before it
    // started.
    std::printf("paste of 100,000 links: text %ld KiB, list %ld KiB, peak above text and list %ld KiB\n", text,
                after - m.captured(2).toLong(), peak - after);
    // At most twice the text is the requirement; a copy into lines alone takes
    // about one and a half times the text, so a quarter shows none is made.
    EXPECT_LE(peak - after, text / 4) << out.toStdString();
}

} // namespace
