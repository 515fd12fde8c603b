#include "mainwindow/StartUp.h"

#include "common/AppTexts.h"
#include "common/LinkHandoff.h"
#include "common/CRegister.h"
#include "downloadlist/modDownSession.h"
#include "mainwindow/AppSkin.h"
#include "mainwindow/ButtonGlyph.h"
#include "mainwindow/DownloadGrid.h"
#include "mainwindow/HandoffReceiver.h"
#include "mainwindow/MainCommands.h"
#include "mainwindow/MenuHost.h"
#include "mainwindow/SystemTray.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMenu.h"
#include "mainwindow/modHook.h"
#include "platform/forms/LoggedMsgBox.h"
#include "platform/forms/MsgBox.h"
#include "platform/forms/WidgetMsgBox.h"
#include "platform/shell/CommandLine.h"
#include "platform/shell/InstanceLock.h"
#include "platform/shell/SystemPowerOff.h"
#include "platform/shell/TerminationRequest.h"
#include "platform/win/WinUser.h"

#include <QApplication>
#include <QDir>

#include <unistd.h>

namespace StartUp {
namespace {

const QString kSettingsKey = QString::fromLatin1(SettingsKey);

QString defaultDownloadFolder()
{
    return QDir::homePath() + QStringLiteral("/Sharing Downloads");
}

void failed()
{
    forms::MsgBox(QStringLiteral("Error While Intializing."), forms::vbCritical, AppTexts::Title);
}

void InitializeMainWindow(frmMain& form)
{
    // Each step stands alone: a failing one is passed over.
    modHook::SetWheelTarget(form.DownloadGrid);
    modHook::HookWindow(frmMain::hWnd(&form), true);
    form.SystemTray->setIconHandle(ButtonGlyph::AppIcon());
    form.SystemTray->Create(frmMain::hWnd(&form));
    form.FormatDownloadGrid(true);
    form.resize(800, 495);
}

} // namespace

QString MutexName()
{
    return QStringLiteral("CorvantisHaulwiseDownloadManager") + QStringLiteral("HaulwiseDownloadManager");
}

QString GetSetting(const QString& name, const QString& defaultValue)
{
    return CRegister().REGGetSetting(win32::HKEY_LOCAL_MACHINE, kSettingsKey, name, defaultValue);
}

bool SaveSetting(const QString& name, const QString& value)
{
    return CRegister().REGSaveSetting(win32::HKEY_LOCAL_MACHINE, kSettingsKey, name, value);
}

void Form_Load(frmMain& form)
{
    const QString command = form.CommandLine;

    // Starts run one at a time up to the point where a new copy has published
    // its link box, so that starts at the same moment find that copy instead
    // of each becoming one.
    shell::InstanceLock startGate(MutexName() + QStringLiteral(".start"));
    startGate.acquire();

    // A running copy takes the links.
    const QString handleText = GetSetting(QStringLiteral("AppTextHandle"), QString());
    bool numeric = false;
    const qint32 handle = handleText.trimmed().toInt(&numeric);
    if (!handleText.isEmpty() && !command.isEmpty()) {
        // A handle that is no number is as stale as one of a window long gone.
        if (numeric && LinkHandoff::IsLinkBox(handle)) {
            // A copy that ended before it took the text answers 0: then this
            // start goes on and keeps the links itself.
            if (LinkHandoff::Send(handle, command)) {
                form.EndRequested = true;
                return;
            }
        }
    }
    if (command.isEmpty() && shell::InstanceLock::isHeldElsewhere(MutexName())) {
        // Where no tray shows the running copy's icon, its window comes forward.
        if (numeric && LinkHandoff::IsLinkBox(handle))
            LinkHandoff::AskToShow(handle);
        forms::MsgBox(AppTexts::Title + QStringLiteral(" is already running, Check it in the system tray."),
                      forms::vbExclamation, AppTexts::Title);
        form.EndRequested = true;
        return;
    }

    form.InstanceMutex = std::make_unique<shell::InstanceLock>(MutexName());
    form.InstanceMutex->tryAcquire();
    SaveSetting(QStringLiteral("App Path"), QCoreApplication::applicationFilePath());
    SaveSetting(QStringLiteral("AppTextHandle"), QString::number(frmMain::hWnd(form.txtCapture)));
    startGate.release();

    InitializeMainWindow(form);
    if (MenuHost* menus = form.menuHost())
        menus->Load();

    const QString folder = GetSetting(QStringLiteral("DownDir"), defaultDownloadFolder());
    form.txtDownloadDir->setText(folder);
    if (!QDir(folder).exists() && !QDir().mkdir(folder))
        return failed();

    bool ok = false;
    const int createSubDir = GetSetting(QStringLiteral("CreatSubDir"), QStringLiteral("0")).trimmed().toInt(&ok);
    if (!ok || !form.chkCreate->setValue(createSubDir))
        return failed();

    form.StartAfterCatch = ToBoolean(GetSetting(QStringLiteral("StartAfterCatch"), QStringLiteral("False")), &ok);
    if (!ok)
        return failed();
    form.DoNothing = ToBoolean(GetSetting(QStringLiteral("DoNothing"), QStringLiteral("True")), &ok);
    if (!ok)
        return failed();

    modDownSession::LoadLinkList();
    form.ListLoaded = true;
    form.DownloadGrid->ExpandSitesWithLinks();

    if (!command.isEmpty()) {
        form.BalloonTipShow(AppTexts::Title + QStringLiteral(" is here!"), 1, QStringLiteral("HaulwiseDownloadManager"),
                            3000);
        if (!(HandoffReceiver::IsPrefixed(command) && form.DoNothing))
            form.ParseLinks(HandoffReceiver::LinkText(command), true, true);
        // Into the tray; to the taskbar where there is no tray.
        form.StartHidden = true;
        form.HideToTray();
    }
}

int Main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HaulwiseDownloadManager"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    // The program ends when no form is left, not when the last window hides.
    QApplication::setQuitOnLastWindowClosed(false);
    AppSkin::Apply(app);

    if (!forms::installLoggedMsgBoxFromEnvironment())
        forms::installWidgetMsgBox();
    shell::installSystemPowerOff();
    // A termination request (the session ending, kill) closes the program as
    // its Close button does, so the list is saved. Taken from here on; it is
    // acted on once the event loop runs.
    shell::onTerminationRequest([] {
        if (frmMain* main = frmMain::Instance(); main && main->IsLoaded())
            main->ExitProgram();
        else
            QCoreApplication::quit();
    });

    frmMain form;
    frmMenu menus;
    form.setMenuHost(&menus);
    MainCommands commands(form);
    form.setWindowCommands(&commands);
    form.CommandLine = shell::CommandLineText(argc, argv);
    form.Load();
    if (form.EndRequested)
        return 0;
    if (!form.StartHidden)
        form.show();
    return app.exec();
}

} // namespace StartUp
