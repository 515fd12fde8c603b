/*
 * Checks the text helpers of modMain and modDownSession against tables of inputs and expected
 * outputs, and the folder and file-name helpers of modFiles inside a throwaway folder. The size
 * tests pin a locale through ScopedLocale, so the decimal separator in both directions is known.
 * FolderTest gives each file test its own QTemporaryDir; its path and write helpers lay out files
 * there before modFiles is asked to create folders, pick free names or claim files. Several cases
 * also check that a function taking its path or text by reference leaves its last result in the
 * caller's variable.
 */
#include "downloadlist/modDownSession.h"
#include "downloadlist/modFiles.h"
#include "downloadlist/modMain.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "tests/support/PrintQString.h"
#include "tests/support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace {

using testsupport::ScopedLocale;

TEST(FormatFileSize, Table)
{
    // The C locale fixes the decimal point as "." for the whole table, whatever the machine's own
    // locale is.
    ScopedLocale c(QLocale::c());
    // Below 1024 the value is printed as whole bytes, negatives included. From 1024 up it is
    // scaled to KB, MB or GB with at most two decimals and trailing zeros dropped: 1029/1024 =
    // 1.0049 prints as "1", and 1034/1024 = 1.0098 prints as "1.01". 1048575 stays in KB and
    // rounds to "1024 KB" because it is under 1048576. GB is the largest unit, so 5 TiB prints as
    // "5120 GB".
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 Bytes"},
        {-5, "-5 Bytes"},
        {1000, "1000 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {1073741824, "1 GB"},
        {1610612736, "1.5 GB"},
        {1029, "1 KB"},               // 1.0049
        {1034, "1.01 KB"},            // 1.0098
        {1025000, "1000.98 KB"},      // 1000.9766
        {3200, "3.12 KB"},            // 3.125: a half goes to the even neighbour
        {3456, "3.38 KB"},            // 3.375
        {5LL * 1024 * 1073741824, "5120 GB"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(modMain::FormatFileSize(n), text) << n;
}

TEST(FormatFileSize, FollowsTheLocale)
{
    // A German locale gives a decimal comma. 1048575 shows that no thousands separator is put into
    // "1024".
    ScopedLocale de(QLocale(QLocale::German));
    EXPECT_EQ(modMain::FormatFileSize(1536), "1,5 KB");
    EXPECT_EQ(modMain::FormatFileSize(1048575), "1024 KB") << "no group separator";
    EXPECT_EQ(modMain::FormatFileSize(1610612736), "1,5 GB");
}

TEST(ParseFileSize, Table)
{
    ScopedLocale c(QLocale::c());
    // Only a number, then exactly one space, then a unit in exact case (Bytes, KB, MB or GB) is
    // read. A lower-case unit, a missing or doubled space, TB or a non-number all give 0. Blanks
    // around the text are trimmed and anything after the unit is ignored, so "1.5 KB extra" is 1.5
    // * 1024 = 1536. "  1.5 MB " is 1.5 * 1048576 = 1572864.
    const std::pair<const char*, qint64> cases[] = {
        {"  1.5 MB ", 1572864}, {"15 kb", 0},   {"15KB", 0},       {"15  KB", 0},        {"10 Bytes", 10},
        {"2 GB", 2147483648LL}, {"3 TB", 0},    {"x KB", 0},       {"", 0},              {"1.5 KB extra", 1536},
        {"5000 GB", 5000LL * 1073741824},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(modMain::ParseFileSize(QString::fromUtf8(text)), bytes) << text;

    // ParseFileSize takes its text by non-const reference and trims it in place, so the caller's
    // string changes.
    QString var = "  1 KB  ";
    EXPECT_EQ(modMain::ParseFileSize(var), 1024);
    EXPECT_EQ(var, "1 KB") << "trimmed in the caller's variable";
}

TEST(ParseFileSize, ReadsTheLocalesDecimalComma)
{
    ScopedLocale de(QLocale(QLocale::German));
    // The decimal comma is read the same way it is written. FormatFileSize(1610612736) gives "1,5
    // GB" here, and that parses back to the exact byte count.
    EXPECT_EQ(modMain::ParseFileSize(QStringLiteral("1,5 MB")), 1572864);
    // What we print we read back.
    EXPECT_EQ(modMain::ParseFileSize(modMain::FormatFileSize(1610612736)), 1610612736);
}

TEST(FormatTime, Table)
{
    // Hours are not capped at two digits: 400000 s is 111 h 6 min 40 s. The fractional cases fix
    // the current rounding one by one. 59.5 gives a seconds field of "60" with no carry into the
    // minutes, and 60.5 and 61.5 round to :00 and :02.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"},       {5, "00:00:05"},       {59, "00:00:59"},       {0.5, "00:00:01"},
        {59.5, "00:00:60"},    {60, "00:01:00"},      {75.4, "00:01:15"},     {60.5, "00:01:00"},
        {61.5, "00:01:02"},    {3599, "00:59:59"},    {3600, "01:00:00"},     {7170, "01:59:30"},
        {7199, "01:59:59"},    {7200, "02:00:00"},    {400000, "111:06:40"},
    };
    for (const auto& [s, text] : cases)
        EXPECT_EQ(modMain::FormatTime(s), text) << s;
}

TEST(CleanFileName, Table)
{
    // The listed punctuation, CR, LF, tab and other control characters such as ESC and DEL are
    // removed, not replaced, and the ends are trimmed. "a: b" loses only its colon and keeps the
    // blank.
    const std::pair<const char*, const char*> cases[] = {
        {"a: b", "a b"},
        {"x/y", "xy"},
        {" a ", "a"},
        {"line one\r\nline two", "line oneline two"},
        {"a\rb\nc", "abc"},
        {"\\\"':/?*<>|,name.zip", "name.zip"},
        {"tab\tgoes", "tabgoes"},
        {"esc\x1b and del\x7f.bin", "esc and del.bin"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(modDownSession::CleanFileName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // A NUL would cut the name short where the system opens it.
    EXPECT_EQ(modDownSession::CleanFileName(QString::fromUtf8("victim.bin\0", 11)), "victim.bin");
}

TEST(UrlDecode, Table)
{
    // %XX escapes are decoded as UTF-8 bytes, "+" is left as it is, and a malformed or cut-off
    // escape is kept literally. Input of 1024 characters or more gives an empty string, while 1023
    // passes unchanged. The last case is 1000 + 30 * 3 = 1090 characters before decoding.
    EXPECT_EQ(modDownSession::UrlDecode("a%20b+c"), "a b+c");
    EXPECT_EQ(modDownSession::UrlDecode(""), "");
    EXPECT_EQ(modDownSession::UrlDecode("100%"), "100%");
    EXPECT_EQ(modDownSession::UrlDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(modDownSession::UrlDecode("a?b=%41#%42"), "a?b=A#B");
    EXPECT_EQ(modDownSession::UrlDecode("caf%C3%A9"), QString::fromUtf8("café"));
    EXPECT_EQ(modDownSession::UrlDecode(QString(1023, u'x')), QString(1023, u'x'));
    EXPECT_EQ(modDownSession::UrlDecode(QString(1024, u'x')), "");
    EXPECT_EQ(modDownSession::UrlDecode(QString(1000, u'x') + QString("%41").repeated(30)), "");
}

TEST(GetError, Table)
{
    // Only these three codes have texts. Every other value tried, 503 and -1 among them, returns
    // "SUCCESS".
    EXPECT_EQ(modMain::GetError(404), "HTTP 404-Object Not Found");
    EXPECT_EQ(modMain::GetError(403), "HTTP 403.x - Forbidden: Acess Denied");
    EXPECT_EQ(modMain::GetError(500),
              "HTTP Error 500-Server Error - The server failed to fulfill an apparently valid request");
    for (int code : {200, 399, 402, 408, 413, 503, -1})
        EXPECT_EQ(modMain::GetError(code), "SUCCESS") << code;
}

class FolderTest : public ::testing::Test
{
protected:
    // Builds a path inside the temporary folder; rel may hold subfolders.
    QString path(const QString& rel) const { return dir.path() + u'/' + rel; }
    void write(const QString& rel, const QByteArray& bytes) const
    {
        QFile f(path(rel));
        // An ASSERT inside a void helper returns only from the helper, not from the test that
        // called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // QTemporaryDir removes its folder when the fixture is destroyed, so each test starts with an
    // empty folder.
    QTemporaryDir dir;
};

TEST_F(FolderTest, CreateFolderPath)
{
    // Empty and relative paths are refused. "/" already exists and counts as success. A trailing
    // slash and a doubled slash are accepted, and "a//d" makes "a/d". A path through a regular
    // file fails, and so does one where the system refuses to create the folder.
    EXPECT_FALSE(modFiles::CreateFolderPath(""));
    EXPECT_TRUE(modFiles::CreateFolderPath("/"));
    EXPECT_FALSE(modFiles::CreateFolderPath("relative/dir"));
    EXPECT_TRUE(modFiles::CreateFolderPath(path("a/b/c")));
    EXPECT_TRUE(QDir(path("a/b/c")).exists());
    EXPECT_TRUE(modFiles::CreateFolderPath(path("a/b/c/")));
    EXPECT_TRUE(modFiles::CreateFolderPath(path("a//d")));
    EXPECT_TRUE(QDir(path("a/d")).exists());
    write("file", "x");
    EXPECT_FALSE(modFiles::CreateFolderPath(path("file/sub")));
    EXPECT_FALSE(modFiles::CreateFolderPath("/proc/no-such-folder-here"));
}

TEST_F(FolderTest, GetUniqueFileName)
{
    // A name that is free, or whose existing file is empty, comes back unchanged. Otherwise a "_N"
    // goes before the last extension. A name already ending in "_digits" gets the next number
    // instead ("b_07" becomes "b_8"), and a folder counts as taken.
    write("a.zip", "1");
    write("a_1.zip", "1");
    write("readme", "1");
    write("empty.bin", "");
    write("my_file.txt", "1");
    write("b_07.rar", "1");
    write("c_2_x.zip", "1");
    QDir().mkdir(path("taken.dir"));

    QString p = path("a.zip");
    // "a.zip" and "a_1.zip" both hold data, so the first free candidate is "_2".
    EXPECT_EQ(modFiles::GetUniqueFileName(p), path("a_2.zip"));
    EXPECT_EQ(p, path("a_2.zip")) << "the caller's variable holds the last candidate";

    const std::pair<const char*, const char*> cases[] = {
        {"none.zip", "none.zip"},       {"empty.bin", "empty.bin"},  {"readme", "readme_1"},
        {"my_file.txt", "my_file_1.txt"}, {"b_07.rar", "b_8.rar"},  {"c_2_x.zip", "c_3.zip"},
        {"taken.dir", "taken_1.dir"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(modFiles::GetUniqueFileName(path(in)), path(out)) << in;
}

// A claimed name is held until its descriptor closes: a second claim of it
// moves on, an empty file nobody holds is reused.
TEST_F(FolderTest, ClaimUniqueFile)
{
    write("full.bin", "1");
    write("empty.bin", "");
    ASSERT_TRUE(QFile::link(path("full.bin"), path("link.bin")));
    std::vector<int> held;
    struct Step
    {
        const char* name;
        const char* claimed; // nullptr: refused
        bool keep;           // the claim stays held for the following steps
    };
    // Each step depends on the claims still held from earlier steps: a held name forces the next
    // number, and a released empty file is handed out again. A file with data is never reused. A
    // symbolic link, a name containing a newline and a missing parent folder are all refused with
    // an error text.
    const Step steps[] = {
        {"new.zip", "new.zip", true},
        {"new.zip", "new_1.zip", true},
        {"new.zip", "new_2.zip", false},
        {"new.zip", "new_2.zip", true}, // empty and let go of: reused
        {"full.bin", "full_1.bin", false},
        {"empty.bin", "empty.bin", true},
        {"empty.bin", "empty_1.bin", true},
        {"link.bin", nullptr, false}, // a link is not followed
        {"bad\nname.bin", nullptr, false},
        {"missing/x.bin", nullptr, false},
    };
    for (const Step& s : steps) {
        QString p = path(QString::fromUtf8(s.name));
        QString error;
        const int fd = modFiles::ClaimUniqueFile(p, &error);
        if (!s.claimed) {
            EXPECT_LT(fd, 0) << s.name;
            EXPECT_FALSE(error.isEmpty()) << s.name;
            continue;
        }
        ASSERT_GE(fd, 0) << s.name << ": " << error.toStdString();
        EXPECT_EQ(p, path(QString::fromUtf8(s.claimed))) << s.name;
        // A zero-byte write returns 0 only on an open, writable descriptor.
        EXPECT_EQ(::write(fd, "", 0), 0);
        if (s.keep)
            held.push_back(fd);
        else
            ::close(fd);
    }
    // Claiming past full.bin must not have truncated or written into it.
    EXPECT_EQ(QFileInfo(path("full.bin")).size(), 1);
    for (int fd : held)
        ::close(fd);
}

// The search for a free name is bounded: the last name tried is still
// claimed, and past it the claim gives up saying so, with nothing made and the
// name asked for kept.
TEST_F(FolderTest, ClaimGivesUpAfterTenThousandNames)
{
    // "full.dat", "full_1.dat" ... "full_9998.dat": only the last name tried is free.
    for (int n = 0; n < modFiles::ClaimNamesTried - 1; ++n)
        write(n == 0 ? QStringLiteral("full.dat") : QStringLiteral("full_%1.dat").arg(n), "x");
    // The search tries the base name plus _1 to _9999, 10000 names in all; only the last one is
    // free here.
    QString p = path("full.dat");
    QString error;
    const int fd = modFiles::ClaimUniqueFile(p, &error);
    ASSERT_GE(fd, 0) << error.toStdString();
    EXPECT_EQ(p, path("full_9999.dat"));
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);

    p = path("full.dat");
    error.clear();
    EXPECT_EQ(modFiles::ClaimUniqueFile(p, &error), -1);
    EXPECT_EQ(error, "No free file name for \"" + path("full.dat") + "\" after 10000 tries");
    EXPECT_EQ(p, path("full.dat"));
    // 9999 files were written beforehand and full_9999.dat was claimed, which makes 10000. The
    // refused claim created no file of its own.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 10000) << "the claim left a file behind";
}

TEST_F(FolderTest, UniqueNameCounterGoesPast16Bits)
{
    // 32768 does not fit a signed 16-bit counter, and 99999999999 does not fit 32 bits, so the
    // increment must use a wider integer type.
    write("big_32767.dat", "1");
    write("big_32768.dat", "1");
    EXPECT_EQ(modFiles::GetUniqueFileName(path("big_32767.dat")), path("big_32769.dat"));
    write("huge_99999999999.dat", "1");
    EXPECT_EQ(modFiles::GetUniqueFileName(path("huge_99999999999.dat")), path("huge_100000000000.dat"));
}

} // namespace
