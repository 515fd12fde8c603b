// A save of 20,000 records killed at 1,000 random points: the saved list is
// always the old list or the new one, whole.
#include "tests/support/ScriptedMsgBox.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SaveStress, ThousandKillsDuringSavesLeaveTheOldOrTheNewListWhole)
{
    constexpr int kRecords = 20000;
    constexpr int kRounds = 1000;
    // A kill ends the process, not the machine: what must hold is the order of
    // writing and renaming, which tmpfs keeps as any file system does, while
    // its syncs cost nothing, so a thousand rounds fit in a minute or two.
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/haulwise-save-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QByteArray oldEnv = qgetenv("HAULWISE_DATA_DIR");
    qputenv("HAULWISE_DATA_DIR", QFile::encodeName(dir.path()));
    forms::ScriptedMsgBox msg;

    QProcess helper;
    helper.start(QStringLiteral(SAVE_KILL_HELPER), {QStringLiteral("rounds"), QString::number(kRecords)});
    ASSERT_TRUE(helper.waitForStarted(30000));
    auto answer = [&helper]() {
        while (!helper.canReadLine() && helper.state() == QProcess::Running)
            helper.waitForReadyRead(60000);
        return helper.readLine().trimmed();
    };
    const QByteArray ready = answer();
    ASSERT_TRUE(ready.startsWith("READY ")) << ready.constData() << helper.readAllStandardError().constData();
    const int saveMicros = ready.mid(6).toInt();
    ASSERT_GT(saveMicros, 0);
    std::printf("one save: %d us\n", saveMicros);

    // The helper's two lists, each from a save that finished, load whole.
    const QByteArray oldList = readAll(dir.filePath("LinkList.old"));
    const QByteArray newList = readAll(dir.filePath("LinkList.new"));
    ASSERT_NE(oldList, newList);
    for (const QByteArray& bytes : {oldList, newList}) {
        QFile f(modDownSession::LinkListFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(modMain::CreateDownloadList());
        ASSERT_TRUE(modMain::AddSiteRows());
        ASSERT_EQ(modDownSession::LoadLinkList(), kRecords);
    }
    ASSERT_TRUE(msg.shown().isEmpty());

    // Kills spread over the first two and a half saves of each child: before,
    // inside and between the saves of the old and the new list.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> when(0, saveMicros * 5 / 2);
    int sawOld = 0;
    int sawNew = 0;
    for (int round = 0; round < kRounds; ++round) {
        helper.write(QByteArray("kill ") + QByteArray::number(when(random)) + '\n');
        const QByteArray killed = answer();
        ASSERT_EQ(killed, "killed") << "round " << round << ": " << helper.readAllStandardError().constData();
        const QByteArray now = readAll(modDownSession::LinkListFile());
        if (now == oldList)
            ++sawOld;
        else if (now == newList)
            ++sawNew;
        else
            FAIL() << "round " << round << ": the saved list is neither list, " << now.size() << " bytes";
    }
    helper.closeWriteChannel();
    EXPECT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0);
    // Both lists were seen often: the kills came at every stage, not all too early or too late.
    EXPECT_GT(sawOld, kRounds / 10);
    EXPECT_GT(sawNew, kRounds / 10);
    std::printf("old list %d times, new list %d times\n", sawOld, sawNew);

    // What the last kill left loads whole.
    ASSERT_TRUE(modMain::CreateDownloadList());
    ASSERT_TRUE(modMain::AddSiteRows());
    EXPECT_EQ(modDownSession::LoadLinkList(), kRecords);
    EXPECT_TRUE(msg.shown().isEmpty());
    qputenv("HAULWISE_DATA_DIR", oldEnv);
}

} // namespace
