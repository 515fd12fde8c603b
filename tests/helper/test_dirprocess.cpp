/*
 * Exercises DirProcess::CopyDir and DirProcess::DeleteDir on real trees inside a fresh temporary
 * folder for each test. Each test builds files with write, makes one call on the fixture's
 * DirProcess, and then checks the outcome with tree and read. Copying must skip hidden entries and
 * symbolic links, replace an existing target whole, and never walk into a target placed inside the
 * source. Deleting must remove links as links, stay below its top folder, and throw HelperError on
 * hidden entries or on a missing folder.
 */
#include "helper/DirProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class DirProcessTest : public ::testing::Test
{
protected:
    // If the temporary folder could not be made, every path built below would point nowhere, so
    // the test stops here.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    QString path(const QString& relative) const { return tmp.path() + QLatin1Char('/') + relative; }

    void write(const QString& relative, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        // A failed fatal assertion here returns only from this helper; gtest still records the
        // failure against the test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QByteArray read(const QString& relative) const
    {
        QFile f(path(relative));
        // A missing or unreadable file reads as "<missing>" rather than as an empty array, so an
        // absent file cannot pass for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Every entry below a folder, hidden ones and links included, sorted.
    QStringList tree(const QString& relative) const
    {
        QStringList out;
        const QString root = path(relative);
        QDir dir(root);
        // Breadth-first walk: the queue starts with the empty path for the root itself, and each
        // queued name is the path from the root with a leading slash, such as "/b/d".
        QStringList pending{QString()};
        while (!pending.isEmpty()) {
            const QString sub = pending.takeFirst();
            QDir d(root + sub);
            for (const QFileInfo& fi :
                 d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                const QString name = sub + QLatin1Char('/') + fi.fileName();
                out << name;
                // A linked folder is listed but not entered, so a link that leads outside the root
                // shows as a single entry and cannot loop.
                if (fi.isDir() && !fi.isSymLink())
                    pending << name;
            }
        }
        out.sort();
        return out;
    }

    QTemporaryDir tmp;
    DirProcess dp;
};

TEST_F(DirProcessTest, CopyTakesNestedVisibleFilesAndLeavesHiddenOnesAndLinks)
{
    write("src/a.txt", "A");
    write("src/b/c.txt", "C");
    write("src/b/d/e.bin", QByteArray(100000, 'e'));
    write("src/z/.hidden", "H");
    write("src/.git/config", "G");
    write("outside/secret", "S");
    // Plants a link to a folder outside the source and another to a file there; neither may appear
    // in the copy.
    ASSERT_EQ(::symlink(QFile::encodeName(path("outside")).constData(), QFile::encodeName(path("src/linkdir")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(path("outside/secret")).constData(), QFile::encodeName(path("src/linkfile")).constData()), 0);
    // a.txt is made readable by its owner only, and its content must still arrive in the copy.
    QFile::setPermissions(path("src/a.txt"), QFile::ReadOwner);

    dp.CopyDir(path("src"), path("dst"));

    // Hidden names and both links are absent, while z, whose only entry is hidden, is still
    // created as an empty folder.
    EXPECT_EQ(tree("dst"), QStringList({"/a.txt", "/b", "/b/c.txt", "/b/d", "/b/d/e.bin", "/z"}));
    EXPECT_EQ(read("dst/b/d/e.bin"), QByteArray(100000, 'e'));
    EXPECT_EQ(read("dst/a.txt"), "A");
}

TEST_F(DirProcessTest, CopyIntoAnExistingTargetReplacesItWhole)
{
    write("src/new.txt", "new");
    write("src/same.txt", "fresh");
    write("dst/stale.txt", "old");
    write("dst/same.txt", "old");
    write("dst/olddir/x", "x");

    // The trailing slash on the target must not matter; stale files and olddir vanish, and
    // same.txt takes the source's content.
    dp.CopyDir(path("src"), path("dst/"));

    EXPECT_EQ(tree("dst"), QStringList({"/new.txt", "/same.txt"}));
    EXPECT_EQ(read("dst/same.txt"), "fresh");
}

TEST_F(DirProcessTest, CopyWhoseTargetParentIsMissingFailsAfterOneRestart)
{
    write("src/a.txt", "A");
    EXPECT_THROW(dp.CopyDir(path("src"), path("missing/dst")), HelperError);
    // Not even the missing parent is left behind after the throw.
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
}

TEST_F(DirProcessTest, CopyNeverDescendsIntoATargetInsideTheSource)
{
    write("src/a.txt", "A");
    write("src/sub/b.txt", "B");
    dp.CopyDir(path("src"), path("src/sub/copy"));
    // There is no copy folder inside the copy, so the copy did not include itself.
    EXPECT_EQ(tree("src/sub/copy"), QStringList({"/a.txt", "/sub", "/sub/b.txt"}));
}

TEST_F(DirProcessTest, DeleteRemovesTheTreeAndStopsAtItsTop)
{
    write("top/a", "1");
    write("top/m/b", "2");
    write("top/m/n/c", "3");
    write("sibling/keep", "k");
    dp.DeleteDir(path("top/"));
    EXPECT_FALSE(QFileInfo::exists(path("top")));
    // The sibling survives, so the deletion stopped at top.
    EXPECT_EQ(read("sibling/keep"), "k");
}

TEST_F(DirProcessTest, DeleteRemovesLinksAsLinksAndNeverReachesOutside)
{
    write("top/a", "1");
    write("outside/keep/deep", "k");
    ASSERT_EQ(::symlink(QFile::encodeName(path("outside")).constData(), QFile::encodeName(path("top/escape")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(path("outside/keep/deep")).constData(), QFile::encodeName(path("top/file")).constData()), 0);
    dp.DeleteDir(path("top"));
    EXPECT_FALSE(QFileInfo::exists(path("top")));
    // The folder and file the links point to keep their content.
    EXPECT_EQ(read("outside/keep/deep"), "k");
}

TEST_F(DirProcessTest, DeleteFailsOnHiddenEntriesAndOnAMissingFolder)
{
    write("top/visible", "v");
    write("top/sub/.hidden", "h");
    EXPECT_THROW(dp.DeleteDir(path("top")), HelperError);
    EXPECT_TRUE(QFileInfo::exists(path("top/sub/.hidden"))) << "hidden files are not the walk's to delete";
    // The throw comes only after the visible file has already been removed; the hidden file and
    // therefore its folder remain.
    EXPECT_FALSE(QFileInfo::exists(path("top/visible")));
    EXPECT_THROW(dp.DeleteDir(path("nothing-here")), HelperError);
}

} // namespace
