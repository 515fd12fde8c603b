#include "mainwindow/StartUp.h"

#include "common/AppTexts.h"
#include "common/LinkHandoff.h"
#include "common/CRegister.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "mainwindow/AppSkin.h"
#include "mainwindow/ButtonGlyph.h"
#include "mainwindow/CloseRule.h"
#include "mainwindow/DownloadGrid.h"
#include "mainwindow/HandoffReceiver.h"
#include "mainwindow/ListFollow.h"
#include "mainwindow/ListGuard.h"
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
#include "platform/shell/StartReport.h"
#include "platform/shell/SystemPowerOff.h"
#include "platform/registry/RegistryStore.h"
#include "platform/shell/TerminationRequest.h"
#include "platform/win/RuntimeFolder.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowTable.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstring>
#include <unistd.h>

namespace StartUp {
namespace {

const QString kSettingsKey = QString::fromLatin1(SettingsKey);
// How long a later start waits for a closing copy to let go of the lock.
constexpr qint64 kClosingCopyMs = 15000;
// How long a start waits for the starts before it. Each of them is bounded
// (its hand-over, the closing copy, the guard, the settings), so a longer wait
// means one of them was stopped: the start goes on without its turn, which
// the locks behind keep safe.
constexpr qint64 kStartGateMs = 90000;
constexpr int kLockRetryMs = 100;
// Tries at writing the settings, each as long as the settings' busy time-out.
constexpr int kSettingsAttempts = 3;

QString defaultDownloadFolder()
{
    return QDir::homePath() + QStringLiteral("/Sharing Downloads");
}

// Takes the command line's links into the list: a prefixed address only when
// the flag to do nothing with caught links was read as set. Whoever started
// this program to take them hears that they are taken.
void takeCommandLine(frmMain& form, bool doNothingRead)
{
    const QString& command = form.CommandLine;
    if (!(HandoffReceiver::IsPrefixed(command) && doNothingRead && form.DoNothing))
        form.ParseLinks(HandoffReceiver::LinkText(command), true, true);
    shell::StartReport::taken();
}

// The command line went to a running copy: this start ends, with success.
void handedOver(frmMain& form)
{
    shell::StartReport::taken();
    form.EndRequested = true;
}

// Ends the start-up on a bad setting or download folder. The links this start
// was given are taken in all the same: the saved list is not read, and a save
// adds them to it (frmMain::SaveLinkList).
void failed(frmMain& form)
{
    forms::MsgBox(QStringLiteral("Error While Intializing."), forms::vbCritical, AppTexts::Title);
    if (!form.CommandLine.isEmpty())
        takeCommandLine(form, false);
}

// Ends the start-up with one message that says why this copy can not run,
// and that the links it was given went nowhere.
void refuse(frmMain& form, const QString& why)
{
    forms::MsgBox(why + (form.CommandLine.isEmpty() ? QString() : QStringLiteral(" The links were not handed over.")),
                  forms::vbCritical, AppTexts::Title);
    form.EndRequested = true;
    form.StartRefused = true;
}

// A termination request ended a wait of the start-up: it ends without a
// question, and with a failure, as nothing it was given was delivered.
void terminated(frmMain& form)
{
    form.EndRequested = true;
    form.StartRefused = true;
}

QString folderProblem(win::RuntimeFolderProblem problem)
{
    switch (problem) {
    case win::RuntimeFolderProblem::NotAbsolute: return QStringLiteral("is no absolute path");
    case win::RuntimeFolderProblem::CannotMake: return QStringLiteral("can not be made");
    case win::RuntimeFolderProblem::NotAFolder: return QStringLiteral("is not a folder");
    case win::RuntimeFolderProblem::OtherOwner: return QStringLiteral("belongs to another user");
    case win::RuntimeFolderProblem::OpenToOthers: return QStringLiteral("is open to other users");
    case win::RuntimeFolderProblem::None: break;
    }
    return QString();
}

QString cannotOpen(const QString& file)
{
    return AppTexts::Title + QStringLiteral(" can not start: its lock file ") + file + QStringLiteral(" can not be opened.");
}

// Hands the command line to the running copy's link box: the one the
// settings name, else the one its lock's file names. False when neither takes it.
bool handOver(const QString& command, QList<QByteArray> candidates)
{
    for (int i = 0; i < candidates.size(); ++i) {
        bool numeric = false;
        const qint32 handle = candidates[i].trimmed().toInt(&numeric);
        // A handle that is no number is as stale as one of a window long gone.
        if (!numeric || (i > 0 && candidates[i].trimmed() == candidates[0].trimmed())
            || !LinkHandoff::IsLinkBox(handle))
            continue;
        // A copy that ended before it took the text answers 0: then the next
        // door is tried, and at last this start goes on and keeps the links.
        if (LinkHandoff::Send(handle, command))
            return true;
    }
    return false;
}

// Asks the running copy's link box (the one the settings name, else the one
// its lock's file names) to bring its window forward.
void askToShow()
{
    for (const QByteArray& candidate : {GetSetting(QStringLiteral("AppTextHandle"), QString()).toLocal8Bit(),
                                        shell::InstanceLock::published(MutexName())}) {
        bool numeric = false;
        const qint32 handle = candidate.trimmed().toInt(&numeric);
        if (numeric && LinkHandoff::IsLinkBox(handle)) {
            LinkHandoff::AskToShow(handle);
            return;
        }
    }
}

bool handOver(const QString& command)
{
    return handOver(command, {GetSetting(QStringLiteral("AppTextHandle"), QString()).toLocal8Bit(),
                              shell::InstanceLock::published(MutexName())});
}

enum class Wait { Taken, TimedOut, Terminated, Failed };

// Waits for another holder to let go of the lock, at most timeoutMs.
Wait waitForLock(shell::InstanceLock& lock, qint64 timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!lock.tryAcquire()) {
        if (!lock.heldElsewhere())
            return Wait::Failed;
        if (waited.elapsed() > timeoutMs)
            return Wait::TimedOut;
        if (!shell::sleepUnlessTerminated(kLockRetryMs))
            return Wait::Terminated;
    }
    return Wait::Taken;
}

// Writes where the helper program finds this copy. A write the settings'
// busy time-out gave up on is tried again a few times: another program may
// hold the file for a while.
bool publishSettings(const QString& box)
{
    for (int attempt = 1;; ++attempt) {
        if (SaveSetting(QStringLiteral("App Path"), QCoreApplication::applicationFilePath())
            && SaveSetting(QStringLiteral("AppTextHandle"), box))
            return true;
        if (attempt == kSettingsAttempts || registry::isReadOnly())
            return false;
        QThread::msleep(500);
    }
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
    return LinkHandoff::InstanceLockName();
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

    // Only a private folder of the user's own can hold the lock that keeps a
    // second copy from running: without it this start is refused, not run unguarded.
    const win::RuntimeFolderCheck runtime = win::checkRuntimeFolder();
    if (!runtime.usable())
        return refuse(form, AppTexts::Title + QStringLiteral(" can not start: the folder ") + runtime.path + u' '
                                + folderProblem(runtime.problem)
                                + QStringLiteral(", and only a private folder of your own can keep it from running twice."));

    // Starts run one at a time up to the point where a new copy has published
    // its link box, so that starts at the same moment find that copy instead
    // of each becoming one.
    shell::InstanceLock startGate(MutexName() + QStringLiteral(".start"));
    switch (waitForLock(startGate, kStartGateMs)) {
    case Wait::Taken:
    case Wait::TimedOut: break;
    case Wait::Terminated: return terminated(form);
    case Wait::Failed: return refuse(form, cannotOpen(startGate.path()));
    }

    // A running copy takes the links.
    if (!command.isEmpty() && handOver(command))
        return handedOver(form);
    if (shell::terminationPending())
        return terminated(form);

    form.InstanceMutex = std::make_unique<shell::InstanceLock>(MutexName());
    if (!form.InstanceMutex->tryAcquire()) {
        if (!form.InstanceMutex->heldElsewhere()) {
            startGate.release();
            return refuse(form, cannotOpen(form.InstanceMutex->path()));
        }
        if (command.isEmpty()) {
            startGate.release();
            // Where no tray shows the running copy's icon, its window comes forward.
            askToShow();
            forms::MsgBox(AppTexts::Title + QStringLiteral(" is already running, Check it in the system tray."),
                          forms::vbExclamation, AppTexts::Title);
            form.EndRequested = true;
            return;
        }
        // It took no links: a copy that is closing lets go of the lock once it
        // has saved its list; any other copy is never joined by a second one.
        // Later starts wait at the gate meanwhile, and find whoever wins.
        switch (waitForLock(*form.InstanceMutex, kClosingCopyMs)) {
        case Wait::Taken: break;
        case Wait::Terminated: return terminated(form);
        case Wait::Failed:
            startGate.release();
            return refuse(form, cannotOpen(form.InstanceMutex->path()));
        case Wait::TimedOut:
            startGate.release();
            forms::MsgBox(AppTexts::Title + QStringLiteral(" is already running (") + form.InstanceMutex->path()
                              + QStringLiteral("), but it does not answer: the links were not handed over."),
                          forms::vbExclamation, AppTexts::Title);
            form.EndRequested = true;
            form.StartRefused = true;
            return;
        }
    }

    // The saved list is guarded where it lives: a copy of another session
    // (another runtime folder, or one removed under it) may use it already.
    QString dataProblem;
    if (!modMain::MakeDataFolder(&dataProblem)) {
        startGate.release();
        return refuse(form, AppTexts::Title + QStringLiteral(" can not start: its data folder ") + dataProblem + u'.');
    }
    form.ListLock = std::make_unique<ListGuard>(modMain::DataFolder());
    bool unguarded = false;
    switch (form.ListLock->Take(command)) {
    case ListGuard::Outcome::Guarded:
        break;
    case ListGuard::Outcome::Unguarded:
        // A folder whose file system can not lock: nothing to guard with, the
        // start goes on, and each save takes in what another copy saved.
        form.ListLock.reset();
        modDownSession::SetSharedList(true);
        unguarded = true;
        break;
    case ListGuard::Outcome::HandedOver: return handedOver(form);
    case ListGuard::Outcome::Terminated: return terminated(form);
    case ListGuard::Outcome::Running:
        startGate.release();
        forms::MsgBox(AppTexts::Title + QStringLiteral(" is already running, Check it in the system tray."),
                      forms::vbExclamation, AppTexts::Title);
        form.EndRequested = true;
        return;
    case ListGuard::Outcome::Unreachable:
        startGate.release();
        return refuse(form, AppTexts::Title + QStringLiteral(" can not start: another copy of it, which can not be"
                                                             " reached from here, uses the download list in ")
                                + form.ListLock->Folder() + u'.');
    case ListGuard::Outcome::CannotOpen:
        startGate.release();
        return refuse(form, AppTexts::Title + QStringLiteral(" can not start: its data folder ")
                                + form.ListLock->Folder() + QStringLiteral(" can not be opened: ")
                                + QString::fromLocal8Bit(std::strerror(form.ListLock->Error())) + u'.');
    }

    // Links handed to a box that nobody else can reach would go nowhere.
    const win32::HWND box = frmMain::hWnd(form.txtCapture);
    QString windows;
    if (!win::reachableFromOtherProcesses(box, &windows)) {
        startGate.release();
        return refuse(form, AppTexts::Title + QStringLiteral(" can not start: it can not receive links in the folder ")
                                + windows + u'.');
    }
    // Beside the locks the link box is named too: later starts find this copy
    // even when the settings can not be written, and from other sessions.
    form.InstanceMutex->publish(QByteArray::number(box));
    if (form.ListLock)
        form.ListLock->Publish(box);
    const bool published = publishSettings(QString::number(box));
    startGate.release();

    InitializeMainWindow(form);
    if (MenuHost* menus = form.menuHost())
        menus->Load();
    // Links may arrive while a message waits: the list is there to take them.
    if (unguarded)
        ListFollow::TellUnguarded(modMain::DataFolder());
    if (!published)
        forms::MsgBox(AppTexts::Title + QStringLiteral(" could not save its settings in ") + registry::databasePath()
                          + QStringLiteral(": the file is locked by another program or read-only. Links caught in the"
                                           " browser may not reach it."),
                      forms::vbExclamation, AppTexts::Title);

    const QString folder = GetSetting(QStringLiteral("DownDir"), defaultDownloadFolder());
    form.txtDownloadDir->setText(folder);
    if (!QDir(folder).exists() && !QDir().mkdir(folder))
        return failed(form);

    bool ok = false;
    const int createSubDir = GetSetting(QStringLiteral("CreatSubDir"), QStringLiteral("0")).trimmed().toInt(&ok);
    if (!ok || !form.chkCreate->setValue(createSubDir))
        return failed(form);

    form.StartAfterCatch = ToBoolean(GetSetting(QStringLiteral("StartAfterCatch"), QStringLiteral("False")), &ok);
    if (!ok)
        return failed(form);
    form.DoNothing = ToBoolean(GetSetting(QStringLiteral("DoNothing"), QStringLiteral("True")), &ok);
    if (!ok)
        return failed(form);

    // Before the load: a damaged list is out of the way before its message
    // lets hand-offs in, and a save from then on must keep what they bring.
    form.ListLoaded = true;
    modDownSession::LoadLinkList();
    form.DownloadGrid->ExpandSitesWithLinks();

    if (!command.isEmpty()) {
        form.BalloonTipShow(AppTexts::Title + QStringLiteral(" is here!"), 1, QStringLiteral("HaulwiseDownloadManager"),
                            3000);
        takeCommandLine(form, true);
        // Into the tray; to the taskbar where there is no tray.
        form.StartHidden = true;
        form.HideToTray();
    }
}

int Main(int argc, char** argv)
{
    // Before anything can start a program of its own.
    shell::StartReport::adopt();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HaulwiseDownloadManager"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    // The program ends when no form is left, not when the last window hides.
    QApplication::setQuitOnLastWindowClosed(false);
    AppSkin::Apply(app);

    const bool unattended = forms::installLoggedMsgBoxFromEnvironment();
    if (!unattended)
        forms::installWidgetMsgBox();
    shell::installSystemPowerOff();
    // A termination request (the session ending, kill) stops the downloads,
    // saves the list and ends without a question. Taken from here on; it is
    // acted on in the first event loop that runs, a start-up message box's too.
    static bool startingUp = false;
    static bool endAfterStartUp = false;
    static bool terminating = false;
    shell::onTerminationRequest([unattended] {
        terminating = true;
        if (startingUp) {
            // A start-up message box waits. The start-up finishes first, so
            // that what it took in (the saved list, the command line, links
            // handed over meanwhile) is in the save; no later box waits.
            endAfterStartUp = true;
            if (!unattended)
                forms::setMsgBoxBackend(nullptr);
        } else if (frmMain* main = frmMain::Instance(); main && main->IsLoaded()) {
            CloseRule::TerminationRequest(*main);
        }
        // Ends every running loop at once: quit does nothing before the main
        // loop runs, and a box left waiting would keep the program up.
        QCoreApplication::exit(0);
    });

    frmMain form;
    frmMenu menus;
    form.setMenuHost(&menus);
    MainCommands commands(form);
    form.setWindowCommands(&commands);
    form.CommandLine = shell::CommandLineText(argc, argv);
    startingUp = true;
    form.Load();
    startingUp = false;
    // A start that did not deliver its links says so, however it ended.
    if (form.StartRefused)
        return 1;
    if (endAfterStartUp) {
        if (form.IsLoaded())
            CloseRule::TerminationRequest(form);
        return 0;
    }
    if (form.EndRequested || !form.IsLoaded())
        return 0;
    if (!form.StartHidden)
        form.show();
    ListFollow::Watch(form);
    const int code = app.exec();
    if (const QString handedOver = ListFollow::EndMessage(); !handedOver.isEmpty()) {
        // Later starts find the copy that took the links while this one says so.
        form.ListLock.reset();
        form.InstanceMutex.reset();
        if (terminating)
            qWarning().noquote() << handedOver;
        else
            forms::MsgBox(handedOver, forms::vbInformation, AppTexts::Title);
    }
    return code;
}

} // namespace StartUp
