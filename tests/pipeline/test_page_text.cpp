// The handlers' searches: InStr and InStrRev find exactly what QString's
// case-insensitive search finds, on every start, whatever the text holds.

#include "pipeline/PageText.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/PrintQString.h"

namespace {

using PageText::InStr;
using PageText::InStrRev;

// Characters that test the case fold: letters in both cases, the two units
// outside ASCII that fold into it (KELVIN SIGN, LONG S), letters outside
// ASCII, a dotted capital I, surrogate pairs (one with a case fold), lone
// surrogates and the markup the pages are made of.
const std::vector<QString>& pieces()
{
    static const std::vector<QString> p = {
        "a", "A", "k", "K", QString(QChar(0x212a)), "s", "S", QString(QChar(0x17f)), "i", "I",
        QString(QChar(0x130)), QString(QChar(0x131)), QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("\xc3\x89"),
        QString::fromUcs4(U"\U0001006B"), QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428"),
        QString(QChar(0xd800)), QString(QChar(0xdc6b)), "<", ">", "\"", "=", " ", "x", "\n",
    };
    return p;
}

// The units of a text in hex, lone surrogates included.
std::string units(const QString& t)
{
    std::string out;
    for (QChar c : t)
        out += QString::asprintf("%04x ", c.unicode()).toStdString();
    return out;
}

QString randomText(QRandomGenerator& rng, int pieceCount)
{
    QString t;
    for (int i = 0; i < pieceCount; ++i)
        t += pieces()[rng.bounded(int(pieces().size()))];
    return t;
}

// A marker cut from the text with its ASCII letters' case flipped at random,
// or a made-up one.
QString randomMarker(QRandomGenerator& rng, const QString& text)
{
    if (!text.isEmpty() && rng.bounded(3) > 0) {
        const int from = rng.bounded(int(text.size()));
        QString m = text.mid(from, 1 + rng.bounded(6));
        for (QChar& c : m) {
            if (c.unicode() < 0x80 && c.isLetter() && rng.bounded(2))
                c = c.isUpper() ? c.toLower() : c.toUpper();
        }
        return m;
    }
    return randomText(rng, 1 + rng.bounded(4));
}

TEST(PageTextSearch, FindsWhatCaseInsensitiveQStringSearchFinds)
{
    QRandomGenerator rng(20261217);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        // Texts long enough for several eight-unit blocks, and tails.
        const QString text = randomText(rng, rng.bounded(round < 2900 ? 60 : 700));
        const QString what = randomMarker(rng, text);
        for (int start = 1; start <= text.size() + 2; ++start) {
            const qsizetype q = start - 1 <= text.size() ? text.indexOf(what, start - 1, Qt::CaseInsensitive) : -1;
            ASSERT_EQ(InStr(start, text, what), q < 0 ? 0 : int(q) + 1)
                << "text " << units(text) << " marker " << units(what) << " start " << start;
            ++compared;
        }
        for (int start = 1; start <= text.size(); ++start) {
            const qsizetype from = qsizetype(start) - what.size();
            const qsizetype q = from < 0 ? -1 : text.lastIndexOf(what, from, Qt::CaseInsensitive);
            ASSERT_EQ(InStrRev(text, what, start), q < 0 ? 0 : int(q) + 1)
                << "text " << units(text) << " marker " << units(what) << " start " << start;
        }
        const qsizetype last = text.size() >= what.size() ? text.lastIndexOf(what, -1, Qt::CaseInsensitive) : -1;
        ASSERT_EQ(InStrRev(text, what), last < 0 ? 0 : int(last) + 1) << "text " << units(text) << " marker " << units(what);
    }
    EXPECT_GT(compared, 100000);
}

TEST(PageTextSearch, EdgesOfTheText)
{
    const QString page = QStringLiteral("<b>Kelvin \u212a</b> end");
    EXPECT_EQ(InStr(page, "KELVIN"), 4);
    EXPECT_EQ(InStr(page, "k<"), 11); // the sign folds to "k"
    EXPECT_EQ(InStr(page, "END"), 17);
    EXPECT_EQ(InStr(page, "end!"), 0);
    EXPECT_EQ(InStr(page, ""), 1);
    EXPECT_EQ(InStr(21, page, "d"), 0);
    EXPECT_EQ(InStr(20, page, "d"), 0);
    EXPECT_EQ(InStr(19, page, "d"), 19);
    EXPECT_THROW(InStr(0, page, "b"), PageText::HandlerFailure);
    EXPECT_EQ(InStrRev(page, "<"), 12);
    EXPECT_EQ(InStrRev(page, "<", 11), 1);
    EXPECT_EQ(InStrRev(page, "b>", 2), 0);
    EXPECT_THROW(InStrRev(page, "b", 0), PageText::HandlerFailure);
}

TEST(PageTextSearch, ReplaceTextReplacesWhatQStringReplaceReplaces)
{
    QRandomGenerator rng(4711);
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(rng, rng.bounded(round < 2900 ? 40 : 600));
        const QString what = randomMarker(rng, text);
        const QString with = randomText(rng, rng.bounded(4));
        QString expected = text;
        expected.replace(what, with, Qt::CaseInsensitive);
        ASSERT_EQ(PageText::ReplaceText(text, what, with), expected)
            << "text " << units(text) << " what " << units(what) << " with " << units(with);
        // Handed over, the text is changed in place with the same result.
        QString own = text;
        own.detach();
        ASSERT_EQ(PageText::ReplaceText(std::move(own), what, with), expected);
    }
    EXPECT_EQ(PageText::ReplaceText("abc", "", "x"), "abc");
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// A handler runs a dozen searches over a page, most of them to its end when a
// marker is missing; on a big page each must be one quick pass, not a pass
// that folds every character as QString's case-insensitive search does. The
// work is counted, not timed (bench_page_text measures the time).
TEST(PageTextSearch, MissingMarkersInABigPageFoldAFractionOfIt)
{
    QString page;
    for (int i = 0; page.size() < (1 << 20); ++i)
        page += QStringLiteral("<div class=\"item\"><a href=\"/list/%1.html\">Item %1 \u00dcbersicht \u2013 caf\u00e9</a> "
                               "lorem ipsum</div>\n")
                    .arg(i);
    const QString markers[] = {">|", "var c=", "&t=", "<h1>Error</h1>", "seconds...", "form name=\"dlf\" action=\""};
    for (const QString& m : markers) {
        const qint64 before = PageText::FoldedComparisons();
        EXPECT_EQ(InStr(page, m), 0) << m.toStdString();
        EXPECT_EQ(InStrRev(page, m), 0) << m.toStdString();
        const qint64 folded = PageText::FoldedComparisons() - before;
        EXPECT_LT(folded, page.size() / 4) << m.toStdString() << ": both ways fold " << folded << " of "
                                            << page.size() << " characters";
    }
    // The count is honest: a marker outside ASCII is searched by folding.
    const qint64 before = PageText::FoldedComparisons();
    EXPECT_EQ(InStr(page, QStringLiteral("\u00e9<h1>")), 0);
    EXPECT_GE(PageText::FoldedComparisons() - before, page.size());
}

// A form as big as its page loses a character every few: one pass, not a move
// of the whole rest of the text for every thousand matches.
TEST(PageTextSearch, ReplacingManyMatchesInABigTextIsOnePass)
{
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "compares the costs of optimised code only";
#endif
    QString form;
    form.reserve(16 << 20);
    for (int i = 0; form.size() < (16 << 20); ++i)
        form += QStringLiteral("<input type=hidden name=f%1 value=%1>\r\n").arg(i);
    // Both change a copy of their own in place; the copies are made untimed.
    QString ours;
    QString theirs;
    double oursMs = 1e12;
    double theirsMs = 1e12;
    for (int i = 0; i < 3; ++i) {
        QString a = form;
        a.detach();
        double t0 = threadCpuMs();
        ours = PageText::ReplaceText(std::move(a), ">", QString());
        oursMs = std::min(oursMs, threadCpuMs() - t0);
        QString b = form;
        b.detach();
        t0 = threadCpuMs();
        b.replace(">", QString(), Qt::CaseInsensitive);
        theirsMs = std::min(theirsMs, threadCpuMs() - t0);
        theirs = b;
    }
    std::printf("%lld matches removed from %lld characters: %.1f ms, QString::replace %.1f ms\n",
                static_cast<long long>(form.size() - ours.size()), static_cast<long long>(form.size()), oursMs, theirsMs);
    EXPECT_TRUE(ours == theirs);
    EXPECT_LT(oursMs, theirsMs / 5);
}

} // namespace
