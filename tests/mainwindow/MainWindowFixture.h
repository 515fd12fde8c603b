#pragma once

#include "downloadlist/DownloadList.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "mainwindow/MenuHost.h"
#include "mainwindow/StartUp.h"
#include "mainwindow/SystemTray.h"
#include "mainwindow/frmMain.h"
#include "platform/shell/InstanceLock.h"
#include "platform/forms/Form.h"
#include "tests/support/RecordingProcessStart.h"
#include "tests/support/ScopedDatabase.h"
#include "tests/support/ScriptedMsgBox.h"
#include "tests/support/TrayTestApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/PrintQString.h"

namespace mainwindowtest {

// Records what the main window asks of the menu form.
class RecordingMenus : public MenuHost
{
public:
    QStringList calls;
    QPoint lastPoint;
    void Load() override { calls << QStringLiteral("load"); }
    void Unload() override { calls << QStringLiteral("unload"); }
    void PopupStartMenu(QPoint p) override { calls << QStringLiteral("start menu"); lastPoint = p; }
    void PopupStopMenu(QPoint p) override { calls << QStringLiteral("stop menu"); lastPoint = p; }
    void SystemTray_TrayMouseEvent(int message) override { calls << QString::number(message); }
};

// A main window in a private home, program folder, data folder, runtime
// folder and registry; message boxes scripted, programs never started, the program's
// end counted instead of quitting.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* sub : {"home", "program", "data"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(sub)));
        // One runtime folder (locks, sockets) for the whole test program: the
        // window layer keeps its socket there for the life of the process.
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        qputenv("HAULWISE_RUNTIME_DIR", (runtime.path() + QStringLiteral("/haulwise")).toLocal8Bit());
        qputenv("HOME", path("home").toLocal8Bit());
        qputenv("HAULWISE_DATA_DIR", path("data").toLocal8Bit());
        modMain::OverrideProgramFolder(path("program"));
        // The tray control library lies beside the program, as in the build and an install.
        const QString tray = path("program") + QStringLiteral("/Glimtray.so");
        ASSERT_TRUE(QFileInfo::exists(tray) || QFile::link(QStringLiteral(HAULWISE_GLIMTRAY), tray));
        m_registry = std::make_unique<registry::ScopedDatabase>(path("registry.sqlite"));
        m_previousEnd = forms::Form::setProgramEndHandler([this] { ++programEnds; });
        // The desktop has a tray that shows the icons unless a test takes it away.
        trayHost = std::make_unique<shell::TrayTest::RecordingTrayView>();
        form = std::make_unique<frmMain>();
        form->setMenuHost(&menus);
        connectBalloons();
    }

    void TearDown() override
    {
        form.reset();
        trayHost.reset();
        forms::Form::setProgramEndHandler(m_previousEnd);
        m_registry.reset();
        modMain::OverrideProgramFolder(QString());
    }

    void connectBalloons()
    {
        QObject::connect(form->SystemTray, &SystemTray::BalloonShown,
                         [this](const QString& prompt, const QString&) { balloons << prompt; });
    }

    void load(const QString& commandLine = QString())
    {
        form->CommandLine = commandLine;
        form->Load();
    }

    QString path(const char* sub) const { return m_dir.path() + u'/' + QString::fromLatin1(sub); }
    QString setting(const QString& name) const { return StartUp::GetSetting(name, QStringLiteral("<none>")); }
    QStringList prompts() const
    {
        QStringList out;
        for (const auto& shown : boxes.shown())
            out << shown.prompt;
        return out;
    }
    static QStringList siteLinks(int site)
    {
        QStringList out;
        for (LinkCursor c = modDownSession::GetSiteItems(site); c && !c.Eof(); c.MoveNext())
            out << c.FieldText(LinkField::LinkURL);
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<registry::ScopedDatabase> m_registry;
    std::function<void()> m_previousEnd;
    forms::ScriptedMsgBox boxes;
    shell::RecordingProcessStart starts;
    RecordingMenus menus;
    std::unique_ptr<shell::TrayTest::RecordingTrayView> trayHost; // null: a desktop without a tray
    std::unique_ptr<frmMain> form;
    QStringList balloons;
    int programEnds = 0;
};

inline const QString kRapidLink = QStringLiteral("http://rapidshare.com/files/1/a.zip");
inline const QString kHotLink = QStringLiteral("http://hotfile.com/dl/7/b.rar.html");

} // namespace mainwindowtest
