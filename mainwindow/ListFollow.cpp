#include "mainwindow/ListFollow.h"

#include "common/AppTexts.h"
#include "downloadlist/DownloadList.h"
#include "downloadlist/LinkRecognition.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "mainwindow/CloseRule.h"
#include "mainwindow/ListGuard.h"
#include "mainwindow/frmMain.h"
#include "pipeline/DownloadPipeline.h"
#include "platform/forms/MsgBox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QScopedValueRollback>
#include <QStringList>
#include <QTimer>

#include <cstring>
#include <sys/stat.h>

namespace ListFollow {
namespace {

// The most one hand-over text holds: well inside what a window socket carries.
constexpr qsizetype kTextChars = 512 * 1024;

bool g_busy = false;
bool g_pending = false;
bool g_toldUnguarded = false;
QString g_endMessage;

// The folder the path named when a hand-over to the copy there failed: the
// watch does not try again (each try waits for that copy) until the path changes.
struct Identity
{
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};
Identity g_failedAt;

Identity identityOf(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino};
}

void tell(const QString& text)
{
    // Not from inside the follow: the box's own event loop could run it again.
    QTimer::singleShot(0, qApp, [text] { forms::MsgBox(text, forms::vbExclamation, AppTexts::Title); });
}

// The links of the list as texts a later start's hand-over carries, and those
// no text brings back as the same row (the other copy would not recognise
// them as a link of their service).
struct Links
{
    QStringList texts;
    QStringList left;
};

Links linksOfTheList()
{
    Links links;
    QString text;
    for (int site = 1; site <= SiteCount; ++site) {
        for (LinkCursor rows = modDownSession::GetSiteItems(site); rows && !rows.Eof(); rows.MoveNext()) {
            const QString link = rows.FieldText(LinkField::LinkURL);
            if (link.contains(u' ') || link.contains(QLatin1String("\r\n"))
                || LinkRecognition::SiteForWord(link) != site) {
                links.left << link;
                continue;
            }
            if (!text.isEmpty() && text.size() + link.size() > kTextChars) {
                links.texts << text;
                text.clear();
            }
            // Each on a line of its own, the first too: no text begins as a browser's caught address.
            text += QLatin1String("\r\n") + link;
        }
    }
    if (!text.isEmpty())
        links.texts << text;
    return links;
}

QString handedOverMessage(const QString& folder, const QStringList& left)
{
    QString text = QStringLiteral("Another copy of ") + AppTexts::Title
        + QStringLiteral(" now uses the download list in ") + folder
        + QStringLiteral(". The links of this copy were handed over to it (they start there as new links), and this"
                         " copy ends.");
    if (!left.isEmpty())
        text += QStringLiteral("\r\n\r\nThese links could not be handed over, as the other copy does not take them as"
                               " text; add them there again if you need them:\r\n")
            + left.join(QLatin1String("\r\n"));
    return text;
}

void watchGuard(frmMain& form);

// This copy guards the folder at the path now: the old folder is let go, the
// link box published there, and whatever list the folder holds is taken in.
void adopt(frmMain& form, std::unique_ptr<ListGuard> guard, bool noticed)
{
    guard->Publish(frmMain::hWnd(form.txtCapture));
    // Withdraws its publication where the old folder still is, and lets go of it.
    std::unique_ptr<ListGuard> old = std::exchange(form.ListLock, std::move(guard));
    old.reset();
    g_failedAt = {};
    watchGuard(form);
    // Before the start-up read the list, its save takes the list in itself.
    if (form.ListLoaded)
        modDownSession::LoadLinkListQuietly();
    if (noticed) {
        // At once: a crash from here on loses nothing.
        QString why;
        if (!form.SaveLinkList(&why))
            qWarning().noquote() << "The download list could not be saved:" << why;
    }
}

// The folder at the path can not lock: nothing guards the list there, and
// every save takes in what others saved.
void goUnguarded(frmMain& form, const QString& folder, bool noticed)
{
    form.ListLock.reset();
    g_failedAt = {};
    modDownSession::SetSharedList(true);
    if (form.ListLoaded)
        modDownSession::LoadLinkListQuietly();
    if (noticed) {
        QTimer::singleShot(0, qApp, [folder] { TellUnguarded(folder); });
        QString why;
        if (!form.SaveLinkList(&why))
            qWarning().noquote() << "The download list could not be saved:" << why;
    }
}

Outcome follow(frmMain& form, bool noticed, QString* why)
{
    if (!g_endMessage.isEmpty())
        return Outcome::HandedOver;
    const QString folder = modMain::DataFolder();
    if (!form.ListLock) {
        // Unguarded: the folder is only made again where it went.
        QString problem;
        if (modMain::MakeDataFolder(&problem))
            return Outcome::Kept;
        *why = QStringLiteral("The data folder ") + problem + u'.';
        return Outcome::Failed;
    }
    if (form.ListLock->NamesHeldFolder())
        return Outcome::Kept;
    if (g_busy) {
        *why = QStringLiteral("The data folder ") + folder + QStringLiteral(" is being taken over again.");
        return Outcome::Failed;
    }
    const QScopedValueRollback busy(g_busy, true);
    const QString refused = QStringLiteral("Another copy of ") + AppTexts::Title
        + QStringLiteral(" uses the download list in ") + folder
        + QStringLiteral(" now, and can not be reached from here: the links of this copy were not handed over to it.");
    if (noticed && g_failedAt.valid && identityOf(folder) == g_failedAt) {
        *why = refused;
        return Outcome::Failed;
    }

    QString problem;
    if (!modMain::MakeDataFolder(&problem)) {
        *why = QStringLiteral("The data folder ") + problem + u'.';
        return Outcome::Failed;
    }
    // Put back meanwhile.
    if (form.ListLock->NamesHeldFolder())
        return Outcome::Kept;

    auto guard = std::make_unique<ListGuard>(folder);
    switch (guard->TryTake()) {
    case shell::FolderLock::Failure::None:
        adopt(form, std::move(guard), noticed);
        return Outcome::Kept;
    case shell::FolderLock::Failure::NoLocks:
        goUnguarded(form, folder, noticed);
        return Outcome::Kept;
    case shell::FolderLock::Failure::HeldElsewhere:
        break;
    case shell::FolderLock::Failure::CannotOpen:
        *why = QStringLiteral("The data folder ") + folder + QStringLiteral(" can not be opened: ")
            + QString::fromLocal8Bit(std::strerror(guard->Error())) + u'.';
        return Outcome::Failed;
    }

    // Another copy got there first. Nothing goes on writing here while the
    // links go over, as they would for a later start.
    for (int code = 1; code <= SiteCount; ++code)
        form.Pipeline().StopDownloads(code);
    const Links links = linksOfTheList();
    ListGuard::Outcome outcome = ListGuard::Outcome::HandedOver;
    for (const QString& text : links.texts) {
        outcome = guard->Take(text);
        if (outcome != ListGuard::Outcome::HandedOver)
            break;
    }
    switch (outcome) {
    case ListGuard::Outcome::HandedOver:
        g_endMessage = handedOverMessage(folder, links.left);
        if (noticed) {
            CloseRule::EndHandedOver(form);
            // Ends every running loop, a message box's too.
            QCoreApplication::exit(0);
        }
        return Outcome::HandedOver;
    case ListGuard::Outcome::Guarded:
        // That copy ended meanwhile (with the links handed so far in its list).
        adopt(form, std::move(guard), noticed);
        return Outcome::Kept;
    case ListGuard::Outcome::Unguarded:
        goUnguarded(form, folder, noticed);
        return Outcome::Kept;
    case ListGuard::Outcome::Running:
    case ListGuard::Outcome::Unreachable:
    case ListGuard::Outcome::CannotOpen:
    case ListGuard::Outcome::Terminated: // a second request: the one being handled saves what it can
        break;
    }
    const bool toldBefore = g_failedAt.valid && identityOf(folder) == g_failedAt;
    g_failedAt = identityOf(folder);
    *why = refused;
    if (noticed && !toldBefore)
        tell(refused + QStringLiteral(" This copy keeps them and goes on; its transfers were stopped. Its list can be"
                                      " saved once that copy has ended."));
    return Outcome::Failed;
}

// Looks at the path from the form's events, never inside the guard that may be replaced.
void post(frmMain& form)
{
    if (std::exchange(g_pending, true))
        return;
    QMetaObject::invokeMethod(
        &form,
        [&form] {
            g_pending = false;
            if (form.IsLoaded() && !form.EndRequested) {
                QString why;
                follow(form, true, &why);
            }
        },
        Qt::QueuedConnection);
}

void watchGuard(frmMain& form)
{
    if (form.ListLock)
        form.ListLock->WatchPath([&form] { post(form); });
}

} // namespace

Outcome BeforeSave(frmMain& form, QString* why)
{
    QString reason;
    const Outcome outcome = follow(form, false, &reason);
    if (why)
        *why = reason;
    return outcome;
}

void Watch(frmMain& form)
{
    watchGuard(form);
    // What changed while the start-up ran is looked at once.
    if (form.ListLock && !form.ListLock->NamesHeldFolder())
        post(form);
}

QString EndMessage()
{
    return g_endMessage;
}

void TellUnguarded(const QString& folder)
{
    if (std::exchange(g_toldUnguarded, true))
        return;
    forms::MsgBox(QStringLiteral("The download list in ") + folder
                      + QStringLiteral(" is not guarded: its file system can not lock files. A copy of ")
                      + AppTexts::Title
                      + QStringLiteral(" started from another session may use the same list; each copy takes in the"
                                       " links the other saved when it saves the list."),
                  forms::vbExclamation, AppTexts::Title);
}

} // namespace ListFollow
