#include "helper/ModMain.h"

#include "common/AppTexts.h"
#include "common/BooleanText.h"
#include "common/CRegister.h"
#include "common/LinkHandoff.h"
#include "common/modShellEx.h"
#include "helper/DirProcess.h"
#include "helper/modFileFolder.h"
#include "helper/modFirefox.h"
#include "platform/forms/MsgBox.h"
#include "platform/shell/StartReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <optional>

using win32::HKEY_CURRENT_USER;
using win32::HKEY_LOCAL_MACHINE;

namespace ModMain {

QString CommandLine;
bool LogEnabled = false;
QString LogFile;
bool HandedOverDirectly = false;

namespace {

const QString kSettings = QStringLiteral("\\Software\\HaulwiseDownloadManager\\");
const QString kMenuExt =
    QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Download With Haulwise Download Manager");
const QString kBhoKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects");
const QString kBhoClass = QStringLiteral("{D5B72AED-E54A-11D6-B1B2-444553540000}");
const QString kFirefoxExtensions = QStringLiteral("SOFTWARE\\Mozilla\\Firefox\\Extensions");
const QString kCrLf = QStringLiteral("\r\n");
const QString kIntegrationCaption = QStringLiteral("Haulwise Download Manager integeration");
const QString kNotHandedOver = QStringLiteral(" The link was not handed over.");

const CRegister& reg()
{
    static const CRegister r;
    return r;
}

bool isCommand(const char* word)
{
    return CommandLine == QLatin1String(word);
}

void saveFlag(const char* name, bool value)
{
    reg().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, QLatin1String(name),
                         value ? QStringLiteral("true") : QStringLiteral("false"));
}

// A stored flag that is no Boolean text stops the command.
bool toBoolean(const QString& text)
{
    bool ok = false;
    const bool value = BooleanText::ToBoolean(text, &ok);
    if (!ok)
        throw HelperError(QStringLiteral("Type mismatch"));
    return value;
}

struct Browser
{
    const char* flag;          // the settings flag
    const char* folder;        // below the ProgramFiles folder
    const char* program;       // the file that proves it is there
    const char* missing;       // the question when it is not
    const char* filterText;    // the open-file dialog's filter entry
    const char* pattern;       // and its pattern
    const char* title;         // the open-file dialog's title
    const char* invalid;       // the message for a wrong file
    const char* activated;     // the message after "install"
};

const Browser kBrowsers[2] = {
    {"FireFox", "Mozilla FireFox", "firefox", "Can not find FireFox.exe,", "FireFox.exe",
     "firefox firefox-esr firefox-bin", "Open FireFox", " FireFox Integeration Faild...",
     "FireFox integration will be activated next time you start your browser."},
    {"Flock", "Flock", "flock", "Can not find Flock.exe,", "flock.exe", "flock", "Open Flock",
     " Flock Integeration Faild...", "Flock integration will be activated next time you start your browser."},
};

bool isFirefox(const Browser& b)
{
    return &b == &kBrowsers[0];
}

// Whether a file the user located names the browser's program.
bool namesProgram(const Browser& b, const QString& file)
{
    if (isFirefox(b))
        return modFirefox::IsProgramName(file);
    return file.toLower().endsWith(QLatin1String(b.program));
}

// Firefox's extension value, absent or its text.
std::optional<QString> firefoxValue()
{
    win32::HKEY key = 0;
    if (win32::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFirefoxExtensions.toLocal8Bit().constData(), 0, win32::KEY_READ, &key)
        != win32::ERROR_SUCCESS)
        return std::nullopt;
    const win32::LONG rc = win32::RegQueryValueExA(key, ExtensionId, nullptr, nullptr, nullptr, nullptr);
    win32::RegCloseKey(key);
    if (rc != win32::ERROR_SUCCESS)
        return std::nullopt;
    return reg().REGGetSetting(HKEY_LOCAL_MACHINE, kFirefoxExtensions, QLatin1String(ExtensionId), QString());
}

// True when the value is gone afterwards.
bool deleteFirefoxValue()
{
    return reg().REGDeleteSetting(HKEY_LOCAL_MACHINE, kFirefoxExtensions, QLatin1String(ExtensionId))
           || !firefoxValue();
}

void restoreFirefoxValue(const std::optional<QString>& before)
{
    if (before)
        reg().REGSaveSetting(HKEY_LOCAL_MACHINE, kFirefoxExtensions, QLatin1String(ExtensionId), *before);
    else
        deleteFirefoxValue();
}

// The extension value and the two files Firefox reads go in place together:
// when one of them can not be written, the files this made are gone again and
// the value is as it was.
bool enableFirefox(const QString& shipped)
{
    const std::optional<QString> before = firefoxValue();
    if (!reg().REGSaveSetting(HKEY_LOCAL_MACHINE, kFirefoxExtensions, QLatin1String(ExtensionId), shipped))
        return false;
    const QString folder = HelperFolder() + QLatin1Char('/');
    if (modFirefox::PutInPlace(folder + modFirefox::PackedExtensionName(),
                               folder + QLatin1String(modFirefox::HostProgram)))
        return true;
    restoreFirefoxValue(before);
    return false;
}

// And out together: while one of the files stays, so does the value.
void disableFirefox()
{
    const std::optional<QString> before = firefoxValue();
    if (!deleteFirefoxValue())
        return;
    if (!modFirefox::Remove())
        restoreFirefoxValue(before);
}

// Asks the user to locate the browser's program; its path, or empty when the
// user gave up or named something else (the flag is then already "false").
QString locateBrowser(const Browser& b)
{
    if (forms::MsgBox(QLatin1String(b.missing) + kCrLf + QStringLiteral("Please locate it"),
                      forms::vbExclamation + forms::vbOKCancel, kIntegrationCaption) == forms::vbCancel) {
        saveFlag(b.flag, false);
        return QString();
    }
    const QString filter = QLatin1String(b.filterText) + QChar(0) + QLatin1String(b.pattern) + QChar(0);
    const QString chosen = modFileFolder::ShowOpenDialog(0, filter, QLatin1String(b.title), false);
    if (chosen.isEmpty() || chosen == QLatin1String("Cancel")) {
        saveFlag(b.flag, false);
        return QString();
    }
    if (!namesProgram(b, chosen) || !QFileInfo(chosen).isFile()) {
        forms::MsgBox(QStringLiteral("Invalid Application...") + kCrLf + QLatin1String(b.invalid), forms::vbCritical,
                      AppTexts::Title);
        saveFlag(b.flag, false);
        return QString();
    }
    return chosen;
}

} // namespace

QString HelperFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString ProgramFilesFolder()
{
    const QString env = qEnvironmentVariable("ProgramFiles");
    return env.isEmpty() ? QStringLiteral("/opt") : env;
}

DirProcess& DirProcess1()
{
    static DirProcess holder;
    return holder;
}

void StartLog(const QString& name)
{
    if (!LogEnabled)
        return;
    LogFile = QDir::tempPath() + QLatin1Char('/') + name;
    QFile f(LogFile);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        QTextStream(&f) << "Log Started at " << QDateTime::currentDateTime().toString() << "\r\n";
}

void WriteLog(const QString& line)
{
    if (!LogEnabled)
        return;
    QFile f(LogFile);
    if (f.open(QIODevice::Append))
        QTextStream(&f) << QDateTime::currentDateTime().toString() << " : " << line << "\r\n";
}

QString GetAppPath()
{
    return reg().REGGetSetting(HKEY_LOCAL_MACHINE, kSettings, QStringLiteral("App Path"), QStringLiteral("nothing"));
}

int SendUrl(const QString& text)
{
    bool ok = false;
    const QString handleText =
        reg().REGGetSetting(HKEY_LOCAL_MACHINE, kSettings, QStringLiteral("AppTextHandle"), QStringLiteral("-1"));
    const qint64 handle = handleText.trimmed().toLongLong(&ok);
    // A handle that is no number is as stale as one of a window long gone:
    // the main program is started with the text.
    if (ok && handle >= INT32_MIN && handle <= INT32_MAX && LinkHandoff::IsLinkBox(qint32(handle))
        && LinkHandoff::Send(qint32(handle), text))
        return 0;
    const QString appPath = GetAppPath();
    if (appPath == QLatin1String("nothing")) {
        forms::MsgBox(AppTexts::Title + QStringLiteral(" can not be started: its settings name no program to start. Start"
                                                       " it once yourself, then try again.")
                          + kNotHandedOver,
                      forms::vbCritical, AppTexts::Title);
        return 1;
    }
    if (!QFileInfo(appPath).isFile()) {
        forms::MsgBox(AppTexts::Title + QStringLiteral(" can not be started: there is no program at ") + appPath
                          + u'.' + kNotHandedOver,
                      forms::vbCritical, AppTexts::Title);
        return 1;
    }
    // The program started says when it has taken the link; one that ends
    // without saying so has shown why, and its exit code is passed on.
    using Outcome = shell::StartReport::Result::Outcome;
    const shell::StartReport::Result started = shell::StartReport::startAndWait(
        appPath, CommandLine, modShellEx::GetParentFolder(appPath), StartedCopyMs);
    switch (started.outcome) {
    case Outcome::Taken: return 0;
    case Outcome::Ended: return int(started.exitCode);
    case Outcome::TimedOut:
        std::fprintf(stderr, "%s did not take the link within %lld s.\n", qPrintable(appPath),
                     static_cast<long long>(StartedCopyMs / 1000));
        return 1;
    case Outcome::NotStarted: break;
    }
    forms::MsgBox(AppTexts::Title + QStringLiteral(" can not be started from ") + appPath + u'.' + kNotHandedOver,
                  forms::vbCritical, AppTexts::Title);
    return 1;
}

void IntegrateIE(bool Enable)
{
    if (Enable) {
        reg().REGSaveSetting(HKEY_CURRENT_USER, kMenuExt, QStringLiteral("*"),
                             HelperFolder() + QStringLiteral("/IE Integeration/IEExt.htm"));
        reg().REGSaveDWordSetting(HKEY_CURRENT_USER, kMenuExt, QStringLiteral("Contexts"), 51);
        reg().REGCreateKey(HKEY_LOCAL_MACHINE, kBhoKey);
        reg().REGCreateKey(HKEY_LOCAL_MACHINE, kBhoKey + QLatin1Char('\\') + kBhoClass);
        saveFlag("IE", true);
        if (isCommand("install"))
            forms::MsgBox(QStringLiteral("IE integration will be activated next time you start your browser."),
                          forms::vbExclamation, AppTexts::Title);
        WriteLog(QStringLiteral("IE Integerated"));
    } else {
        reg().REGDeleteSetting(HKEY_CURRENT_USER, kMenuExt, QString());
        reg().REGDeleteSetting(HKEY_LOCAL_MACHINE, kBhoKey + QLatin1Char('\\') + kBhoClass, QString());
        if (!isCommand("uninstall"))
            saveFlag("IE", false);
        WriteLog(QStringLiteral("IE Integeration removed"));
    }
}

void IntegrateMozilla(int Browser, bool Enable)
{
    if (Browser != 0 && Browser != 1)
        return;
    const struct Browser& b = kBrowsers[Browser];
    const QString defaultFolder = ProgramFilesFolder() + QLatin1Char('/') + QLatin1String(b.folder);
    const QString extensionPath = QStringLiteral("/extensions/") + QLatin1String(ExtensionId);
    QString flockTarget = defaultFolder + extensionPath;

    const bool found = isFirefox(b) ? !modFirefox::ProgramFolder().isEmpty()
                                    : QFileInfo(defaultFolder + QLatin1Char('/') + QLatin1String(b.program)).isFile();
    if (!found) {
        if (isCommand("install")) {
            saveFlag(b.flag, false);
            return;
        }
        if (Enable) {
            const QString located = locateBrowser(b);
            if (located.isEmpty())
                return;
            // The extension lands beside the located program, in its extensions folder.
            flockTarget = QFileInfo(located).absolutePath() + extensionPath;
        }
    }

    const QString shipped = HelperFolder() + QStringLiteral("/Mozz Integration");
    if (Enable) {
        if (Browser == 0) {
            if (!enableFirefox(shipped)) {
                saveFlag(b.flag, false);
                return;
            }
        } else {
            DirProcess1().CopyDir(shipped, flockTarget);
        }
        saveFlag(b.flag, true);
        if (isCommand("install"))
            forms::MsgBox(QLatin1String(b.activated), forms::vbExclamation, AppTexts::Title);
    } else {
        if (Browser == 0) {
            disableFirefox();
        } else {
            WriteLog(QStringLiteral("DELETING flock Path: ") + flockTarget);
            if (QFileInfo(flockTarget).isDir())
                DirProcess1().DeleteDir(flockTarget);
        }
        if (!isCommand("uninstall"))
            saveFlag(b.flag, false);
    }
}

void IntegrateAll(bool Enable)
{
    IntegrateIE(Enable);
    IntegrateMozilla(0, Enable);
    IntegrateMozilla(1, Enable);
}

void UpdateIntegration()
{
    const auto flag = [](const char* name) {
        return toBoolean(reg().REGGetSetting(HKEY_LOCAL_MACHINE, kSettings, QLatin1String(name), QStringLiteral("true")));
    };
    const bool ie = flag("IE");
    const bool firefox = flag("FireFox");
    const bool flock = flag("Flock");
    IntegrateIE(ie);
    IntegrateMozilla(0, firefox);
    IntegrateMozilla(1, flock);
}

int Main(const QString& commandLine)
{
    LogEnabled = false;
    HandedOverDirectly = false;
    // The log's name needs the local time: not worth reading the time zone for
    // at every relay while the log is off.
    if (LogEnabled) {
        const QTime now = QTime::currentTime();
        const QDate today = QDate::currentDate();
        StartLog(QStringLiteral("run%1%2%3%4%5%6")
                     .arg(now.hour()).arg(now.minute()).arg(now.second())
                     .arg(today.day()).arg(today.month()).arg(today.year()));
    }
    CommandLine = commandLine;
    // The relay runs at every caught navigation. A running copy found through
    // its lock takes the link without the settings being opened: the catcher
    // started this program by the "Helper Path" they hold, so writing it again
    // would change nothing, and opening them is most of a relay's cost.
    if (!CommandLine.trimmed().isEmpty() && !isCommand("install") && !isCommand("updateintegeration")
        && !isCommand("uninstall")) {
        const qint32 box = LinkHandoff::PublishedLinkBox();
        HandedOverDirectly = LinkHandoff::IsLinkBox(box) && LinkHandoff::Send(box, CommandLine);
        if (HandedOverDirectly)
            return 0;
    }
    reg().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, QStringLiteral("Helper Path"),
                         QCoreApplication::applicationFilePath());
    if (CommandLine.trimmed().isEmpty())
        return 0;
    try {
        if (isCommand("install")) {
            WriteLog(QStringLiteral("Install Integeration started"));
            forms::MsgBox(QStringLiteral("To avoid connection errors, Please add HaulwiseDownloadManager to your "
                                         "Firewall trusted list."),
                          forms::vbExclamation, QStringLiteral("HaulwiseDownloadManager Installer"));
            IntegrateAll(true);
        } else if (isCommand("updateintegeration")) {
            WriteLog(QStringLiteral("Update Integeration started"));
            UpdateIntegration();
        } else if (isCommand("uninstall")) {
            WriteLog(QStringLiteral("Uninstall Integeration started"));
            IntegrateAll(false);
        } else {
            WriteLog(QStringLiteral("Url Add started"));
            const int delivered = SendUrl(CommandLine);
            WriteLog(QStringLiteral("Url sent.."));
            return delivered;
        }
    } catch (const HelperError& e) {
        forms::MsgBox(e.text(), forms::vbCritical, QStringLiteral("HaulwiseDownloadManagerHelper"));
        return 1;
    }
    return 0;
}

} // namespace ModMain
