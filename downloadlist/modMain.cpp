/*
 * Keeps the program's shared state in file-scope globals: the one download list, the site names,
 * the link window and an override for the program folder. CreateDownloadList has to run before
 * AddSiteRows, which appends one site row per name with IDs 1 to 8 in name order. GetDownloadList
 * hands the same shared list to every caller. The data folder comes from the environment, and
 * MakeDataFolder makes it and refuses one the user does not own. The other helpers format and
 * parse sizes and times in the current locale and map HTTP status codes to messages.
 */
#include "downloadlist/modMain.h"

#include "downloadlist/DownloadList.h"
#include "downloadlist/TextBlanks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using downloadlist_detail::trimBlanks;

namespace {

// Empty until CreateDownloadList runs, so GetDownloadList returns null before then.
std::shared_ptr<DownloadList> g_list;
QStringList g_siteNames;
LinkWindow* g_linkWindow = nullptr;
QString g_programFolder;

// Group separators are left out, so 1234 is written as "1234", never with a separator inside it.
QLocale numberLocale()
{
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
    return loc;
}

// "nobody, user id 65534"; the number alone for a user without a name.
QString ownerName(uid_t uid)
{
    // Fixed buffer: if the entry does not fit, getpwuid_r fails with ERANGE and only the "user id"
    // text is returned.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    const QString id = QStringLiteral("user id %1").arg(uid);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name) + QStringLiteral(", ") + id;
    return id;
}

// The sign goes before the zero-padded magnitude, so -5 gives "-05"; longer values are not cut, so
// 123 stays "123".
QString twoDigits(qint64 v)
{
    const QString digits = QString::number(v < 0 ? -v : v).rightJustified(2, u'0');
    return v < 0 ? QStringLiteral("-") + digits : digits;
}

} // namespace

namespace modMain {

bool CreateDownloadList()
{
    g_list = std::make_shared<DownloadList>();
    return g_list != nullptr;
}

bool AddSiteRows()
{
    // The names are set even when no list exists, so SiteNames is filled whatever happens next.
    g_siteNames = {QStringLiteral("RapidShare"), QStringLiteral("Youtube"),    QStringLiteral("MegaUpload"),
                   QStringLiteral("4Shared"),    QStringLiteral("MediaFire"),  QStringLiteral("DepositFiles"),
                   QStringLiteral("HotFile"),    QStringLiteral("FileFactory")};
    if (!g_list)
        return false;
    bool ok = true;
    for (int i = 0; i < g_siteNames.size(); ++i)
        ok = g_list->AppendSiteRow({i + 1, g_siteNames[i], QStringLiteral("0 Active, 0 Total")}) && ok;
    return ok;
}

std::shared_ptr<DownloadList> GetDownloadList()
{
    return g_list;
}

const QStringList& SiteNames()
{
    return g_siteNames;
}

QString ProgramFolder()
{
    // The override wins, then the application's folder; without a QCoreApplication, the folder of
    // the resolved executable.
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

void OverrideProgramFolder(const QString& folder)
{
    g_programFolder = folder;
}

QString DataFolder()
{
    // Returned as it stands, even when relative; MakeDataFolder is what refuses a relative path.
    const QString dir = qEnvironmentVariable("HAULWISE_DATA_DIR");
    if (!dir.isEmpty())
        return dir;
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and to be ignored.
    if (base.isEmpty() || !base.startsWith(u'/'))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    // With XDG_DATA_HOME unset and home "/home/a", this gives "/home/a/.local/share/haulwise".
    return base + QStringLiteral("/haulwise");
}

bool MakeDataFolder(QString* errorText)
{
    const QString folder = DataFolder();
    auto refuse = [&](const QString& why) {
        if (errorText)
            *errorText = folder + u' ' + why;
        return false;
    };
    // A relative path would give one list per working folder, and "~/x" a
    // folder named "~": nothing is made for such a path.
    if (!folder.startsWith(u'/'))
        return refuse(QStringLiteral("is no absolute path (HAULWISE_DATA_DIR)"));
    const QByteArray native = QFile::encodeName(folder);
    // Parents are made with default modes and the result is ignored; a failure shows up in the
    // mkdir below.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    // Made here, the user's list is the user's alone.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QStringLiteral("can not be made: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Judged by the folder the path names: a link to a folder of the user's
    // own means that folder. Its mode is changed on the folder opened, never
    // by a path that could be pointed elsewhere meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR)
            return refuse(QStringLiteral("is not a folder"));
        return refuse(QStringLiteral("can not be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat st {};
    QString problem;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem = QStringLiteral("is not a folder");
    } else if (st.st_uid != ::geteuid()) {
        // Another user's folder: that user could read the list, plant one, or
        // hold its guard so that no start of ours runs.
        problem = QStringLiteral("belongs to another user (%1): the download list is kept only in a folder of"
                                 " your own")
                      .arg(ownerName(st.st_uid));
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        problem = QStringLiteral("is open to other users and can not be closed to them: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    // True when no problem was found; otherwise refuse fills errorText and yields false.
    return problem.isEmpty() || refuse(problem);
}

int OpenDataFolder()
{
    // -1 on failure; the caller owns and must close the descriptor.
    return ::open(QFile::encodeName(DataFolder()).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

void SetLinkWindow(LinkWindow* window)
{
    g_linkWindow = window;
}

LinkWindow* GetLinkWindow()
{
    return g_linkWindow;
}

QString FormatFileSize(qint64 bytes)
{
    const QLocale loc = numberLocale();
    if (bytes < 1024)
        return loc.toString(bytes) + QStringLiteral(" Bytes");

    // The largest unit not above the size is chosen: 1536 bytes is shown in KB, 5 MB in MB.
    qint64 unit = 1024;
    QString name = QStringLiteral(" KB");
    if (bytes >= 1073741824) {
        unit = 1073741824;
        name = QStringLiteral(" GB");
    } else if (bytes >= 1048576) {
        unit = 1048576;
        name = QStringLiteral(" MB");
    }
    // Hundredths of the unit, a half going to the even neighbour; exact in
    // integers so that no binary fraction tips a half either way.
    const __int128 scaled = static_cast<__int128>(bytes) * 100;
    // Traced for 1536 bytes: 153600 / 1024 = 150, rest 0, so 150 hundredths, one decimal, "1.5
    // KB". For 1029 bytes: 100 rest 500, and 1000 < 1024, so 100 hundredths and "1 KB".
    qint64 hundredths = qint64(scaled / unit);
    const __int128 rest = scaled % unit;
    if (rest * 2 > unit || (rest * 2 == unit && (hundredths % 2) != 0))
        ++hundredths;
    // Trailing zeros are dropped: 200 hundredths shows no decimals, 150 shows one, 153 shows two.
    const int decimals = hundredths % 100 == 0 ? 0 : (hundredths % 10 == 0 ? 1 : 2);
    return loc.toString(double(hundredths) / 100.0, 'f', decimals) + name;
}

qint64 ParseFileSize(QString& text)
{
    // text is trimmed in place, which is why the reference form exists.
    text = trimBlanks(text);
    // Split on single spaces: "1.5 KB" gives the number and the unit, and anything after them is
    // ignored. A missing or unknown unit gives 0.
    const QStringList pieces = text.split(u' ');
    if (pieces.size() < 2)
        return 0;
    const QString& unitName = pieces[1];
    double unit = 0;
    if (unitName == QLatin1String("Bytes"))
        unit = 1;
    else if (unitName == QLatin1String("KB"))
        unit = 1024;
    else if (unitName == QLatin1String("MB"))
        unit = 1048576;
    else if (unitName == QLatin1String("GB"))
        unit = 1073741824;
    else
        return 0;
    bool ok = false;
    // The number is read in the current locale, the same one FormatFileSize writes with.
    const double number = QLocale().toDouble(pieces[0], &ok);
    if (!ok)
        return 0;
    const double bytes = number * unit;
    // The bound keeps qRound64 inside qint64; any value outside it or not finite gives 0, like any
    // parse failure.
    if (!std::isfinite(bytes) || std::fabs(bytes) > 9.0e18)
        return 0;
    return qRound64(bytes);
}

qint64 ParseFileSize(const QString& text)
{
    QString copy = text;
    return ParseFileSize(copy);
}

QString FormatTime(double seconds)
{
    // Non-finite or very large values give an empty string.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15)
        return {};
    // Under a minute the seconds round half up: 12.5 gives "00:00:13".
    if (seconds < 60)
        return QStringLiteral("00:00:") + twoDigits(qint64(std::floor(seconds + 0.5)));
    // nearbyint in the default rounding mode rounds half to even: 90.5 gives 90, so "00:01:30".
    const qint64 whole = qint64(std::nearbyint(seconds)); // half to even
    if (seconds < 3600)
        return QStringLiteral("00:") + twoDigits(whole / 60) + u':' + twoDigits(whole % 60);
    // Hours are not capped: 90000 seconds gives "25:00:00".
    return twoDigits(whole / 3600) + u':' + twoDigits(whole % 3600 / 60) + u':' + twoDigits(whole % 60);
}

QString GetError(int ErrNum)
{
    switch (ErrNum) {
    case 400: return QStringLiteral("HTTP 400-Bad Request");
    case 401: return QStringLiteral("HTTP 401.x-You are not authorized to view this page");
    case 403: return QStringLiteral("HTTP 403.x - Forbidden: Acess Denied");
    case 404: return QStringLiteral("HTTP 404-Object Not Found");
    case 405: return QStringLiteral("HTTP 405 - Resource Not Allowed");
    case 406: return QStringLiteral("HTTP Error 406 - Not Acceptable");
    case 407: return QStringLiteral("HTTP 407 - Proxy Authentication Required");
    case 410: return QStringLiteral("HTTP Error 410 - Permanently not available");
    case 412: return QStringLiteral("HTTP 412 - Precondition Failed");
    case 414: return QStringLiteral("HTTP 414 - Request - URI Too Long");
    case 500: return QStringLiteral("HTTP Error 500-Server Error - The server failed to fulfill an apparently valid request");
    case 501: return QStringLiteral("Error 501 - Not implemented");
    case 502: return QStringLiteral("HTTP 502 - Bad Gateway");
    // Every code not listed, including other errors such as 503, gives "SUCCESS".
    default: return QStringLiteral("SUCCESS");
    }
}

} // namespace modMain
