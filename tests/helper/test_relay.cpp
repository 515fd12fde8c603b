#include "common/CRegister.h"
#include "tests/platform/shell/ChildReport.h"
#include "tests/support/ScopedDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using win32::HKEY_LOCAL_MACHINE;

namespace {

const QString kSettings = QStringLiteral("\\SOFTWARE\\HaulwiseDownloadManager");

// The helper program as a child, with the test's own registry and runtime folder.
class RelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HAULWISE_REGISTRY", tmp.path() + "/registry.sqlite");
        env.insert("XDG_RUNTIME_DIR", tmp.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        db = std::make_unique<registry::ScopedDatabase>(tmp.path() + "/registry.sqlite");
    }
    void TearDown() override
    {
        if (linkBox.state() != QProcess::NotRunning) {
            linkBox.kill();
            linkBox.waitForFinished();
        }
    }

    QProcess* helper(const QStringList& args)
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(HELPER_PROGRAM), args);
        return p;
    }
    int runHelper(const QStringList& args)
    {
        std::unique_ptr<QProcess> p(helper(args));
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_TRUE(p->readAllStandardError().isEmpty());
        return p->exitCode();
    }
    void startLinkBox()
    {
        linkBox.setProcessEnvironment(env);
        linkBox.start(QStringLiteral(LINK_BOX_CHILD), {tmp.path() + "/received.txt"});
        ASSERT_TRUE(linkBox.waitForReadyRead(60000));
        ASSERT_TRUE(linkBox.readAll().startsWith("READY"));
    }
    QStringList received() const
    {
        QFile f(tmp.path() + "/received.txt");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString setting(const char* name) const
    {
        return CRegister().REGGetSetting(HKEY_LOCAL_MACHINE, kSettings, name, "<none>");
    }

    QTemporaryDir tmp;
    std::unique_ptr<registry::ScopedDatabase> db;
    QProcessEnvironment env;
    QProcess linkBox;
};

TEST_F(RelayTest, TextsReachTheRunningLinkBoxUnchangedEachExactlyOnce)
{
    startLinkBox();
    ASSERT_EQ(runHelper({":TALLYTABPORT:http://rapidshare.com/files/1/a.zip"}), 0);
    EXPECT_EQ(received().join('|').toStdString(), ":TALLYTABPORT:http://rapidshare.com/files/1/a.zip");
    EXPECT_EQ(setting("Helper Path"), QStringLiteral(HELPER_PROGRAM));

    // Many helpers at once, as a browser starts them: each text arrives, once.
    std::vector<std::unique_ptr<QProcess>> running;
    QStringList sent;
    for (int i = 0; i < 50; ++i) {
        sent << QStringLiteral(":TALLYTABPORT:http://hotfile.com/dl/%1/f.rar").arg(i);
        running.emplace_back(helper({sent.last()}));
    }
    for (auto& p : running)
        ASSERT_TRUE(p->waitForFinished(120000));
    QStringList got = received().mid(1);
    got.sort();
    sent.sort();
    EXPECT_EQ(got.join('\n').toStdString(), sent.join('\n').toStdString());
}

TEST_F(RelayTest, WithoutARunningCopyTheMainProgramIsStartedWithTheText)
{
    const QString app = shelltest::placeChild(tmp.path(), "HaulwiseDownloadManager");
    ASSERT_FALSE(app.isEmpty());
    CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "App Path", app);
    CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "AppTextHandle", "123456");
    ASSERT_EQ(runHelper({"http://rapidshare.com/files/2/b.zip", "and", "more"}), 0);
    const shelltest::ChildReport report = shelltest::waitForReport(tmp.path());
    ASSERT_TRUE(report.valid);
    EXPECT_EQ(report.args, QList<QByteArray>({"http://rapidshare.com/files/2/b.zip and more"}));
}

TEST_F(RelayTest, WithNeitherTheTextIsDroppedSilently)
{
    for (const char* handle : std::initializer_list<const char*>{"-1", "not a number", nullptr}) {
        SCOPED_TRACE(handle ? handle : "missing");
        if (handle)
            CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "AppTextHandle", handle);
        CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "App Path", tmp.path() + "/no-such-program");
        EXPECT_EQ(runHelper({"http://rapidshare.com/files/3/c.zip"}), 0);
        EXPECT_FALSE(QFile::exists(tmp.path() + "/child-report.txt"));
    }
}

} // namespace
