/*
 * Locates Firefox's program folder, and puts in place or removes two per-user files under
 * $HOME/.mozilla: the packed extension and the native-messaging host manifest. Every path starts
 * from homeFolder. When no home is found, each path comes out empty, which PutInPlace treats as
 * failure and Remove treats as nothing to do. Removal goes through a Folder handle: it names the
 * file relative to that folder and checks it without following links, so only a regular file is
 * unlinked.
 */
#include "helper/modFirefox.h"

#include "helper/ModMain.h"
#include "platform/shell/FileSystem.h"
#include "platform/shell/PublishedText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modFirefox {
namespace {

// The packed extension is small; anything much larger is not ours.
constexpr qint64 kMaxPackedExtension = 16 * 1024 * 1024;

bool holdsProgram(const QString& folder)
{
    for (const QString& name : ProgramNames()) {
        if (QFileInfo(folder + u'/' + name).isFile())
            return true;
    }
    return false;
}

// $HOME as the session gives it, so that a test or a portable setup can move it.
QString homeFolder()
{
    // $HOME counts only when it is absolute. Otherwise the password entry of the effective user is
    // used, and an entry that is not absolute gives an empty home.
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return home;
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_dir && pw->pw_dir[0] == '/' ? QFile::decodeName(pw->pw_dir) : QString();
}

QString mozillaFolder()
{
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.mozilla");
}

// An open handle on a folder (made 0700 when missing), or -1.
class Folder
{
public:
    Folder(const QString& path, bool make)
    {
        if (path.isEmpty())
            return;
        const QByteArray native = QFile::encodeName(path);
        // A missing folder is made first, with mode 0700. O_DIRECTORY makes the open fail, leaving
        // -1, when the path is not a folder.
        if (make && !shell::MakeFolderPath(native, 0700))
            return;
        m_fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Folder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return m_fd; }

    bool holdsRegularFile(const QByteArray& name) const
    {
        struct stat st {};
        // With AT_SYMLINK_NOFOLLOW, a link, even one to a regular file, does not count as a
        // regular file here.
        return m_fd >= 0 && ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    // True when no regular file is left under name.
    bool removeRegularFile(const QByteArray& name) const
    {
        if (m_fd < 0)
            return false;
        if (!holdsRegularFile(name))
            return true;
        // Also succeeds when the unlink failed but the file is gone anyway, for example because
        // something else removed it meanwhile.
        return ::unlinkat(m_fd, name.constData(), 0) == 0 || !holdsRegularFile(name);
    }

private:
    int m_fd = -1;
};

QByteArray nameOf(const QString& file)
{
    return QFile::encodeName(QFileInfo(file).fileName());
}

QString folderOf(const QString& file)
{
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

// True when no regular file is left under the file's name.
bool removeRegular(const QString& file)
{
    struct stat st {};
    // lstat does not follow a final link. A missing file, or a parent that is not a folder, counts
    // as already removed.
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    // Anything but a regular file, such as a link or a folder, is left in place and reported as no
    // regular file left.
    if (!S_ISREG(st.st_mode))
        return true;
    return Folder(folderOf(file), false).removeRegularFile(nameOf(file));
}

QByteArray readPackedExtension(const QString& path)
{
    QFile f(path);
    // Empty files, unreadable files and files over 16 MiB all give an empty array, which
    // PutInPlace takes as failure.
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0 || f.size() > kMaxPackedExtension)
        return {};
    return f.readAll();
}

} // namespace

QStringList ProgramNames()
{
    return {QStringLiteral("firefox"), QStringLiteral("firefox-esr"), QStringLiteral("firefox-bin")};
}

bool IsProgramName(const QString& path)
{
    const QString lower = path.toLower();
    for (const QString& name : ProgramNames()) {
        // A plain suffix test on the lowered path: "/usr/bin/Firefox" and "firefox-bin" both pass.
        if (lower.endsWith(name))
            return true;
    }
    return false;
}

QStringList FixedPlaces()
{
    // The stand-in folder first, where the other browsers' stand-ins are too.
    return {ModMain::ProgramFilesFolder() + QStringLiteral("/Mozilla FireFox"), QStringLiteral("/usr/lib/firefox-esr"),
            QStringLiteral("/usr/lib/firefox"), QStringLiteral("/opt/firefox")};
}

QString FindProgramFolder(const QStringList& places, const QString& searchPath)
{
    for (const QString& place : places) {
        if (holdsProgram(place))
            return place;
    }
    for (const QString& dir : searchPath.split(u':', Qt::SkipEmptyParts)) {
        // A relative entry depends on where the helper happens to run.
        if (!QDir::isAbsolutePath(dir))
            continue;
        for (const char* name : {"firefox", "firefox-esr"}) {
            const QFileInfo found(dir + u'/' + QLatin1String(name));
            if (!found.isFile() || !found.isExecutable())
                continue;
            // Links are resolved first, so /usr/bin/firefox linking to /usr/lib/firefox/firefox
            // yields /usr/lib/firefox, which must then hold one of ProgramNames.
            const QString folder = QFileInfo(found.canonicalFilePath()).absolutePath();
            if (holdsProgram(folder))
                return folder;
        }
    }
    return {};
}

QString ProgramFolder()
{
    // With $ProgramFiles set, neither the fixed places nor PATH are searched.
    if (!qEnvironmentVariableIsEmpty("ProgramFiles")) {
        const QString folder = ModMain::ProgramFilesFolder() + QStringLiteral("/Mozilla FireFox");
        return QFileInfo(folder + QStringLiteral("/firefox")).isFile() ? folder : QString();
    }
    return FindProgramFolder(FixedPlaces(), qEnvironmentVariable("PATH"));
}

QString PackedExtensionName()
{
    return QLatin1String(ModMain::ExtensionId) + QStringLiteral(".xpi");
}

QString ExtensionFile()
{
    const QString mozilla = mozillaFolder();
    return mozilla.isEmpty() ? QString()
                             : mozilla + QStringLiteral("/extensions/") + QLatin1String(FirefoxId) + u'/'
                                   + PackedExtensionName();
}

QString HostManifestFile()
{
    const QString mozilla = mozillaFolder();
    return mozilla.isEmpty() ? QString()
                             : mozilla + QStringLiteral("/native-messaging-hosts/") + QLatin1String(HostName)
                                   + QStringLiteral(".json");
}

QByteArray HostManifest(const QString& hostProgram)
{
    QJsonObject manifest;
    manifest.insert(QStringLiteral("name"), QLatin1String(HostName));
    manifest.insert(QStringLiteral("description"), QStringLiteral("Hands links to Haulwise Download Manager"));
    manifest.insert(QStringLiteral("path"), hostProgram);
    manifest.insert(QStringLiteral("type"), QStringLiteral("stdio"));
    manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{QLatin1String(ModMain::ExtensionId)});
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

bool PutInPlace(const QString& packedExtension, const QString& hostProgram)
{
    const QString extensionFile = ExtensionFile();
    const QString manifestFile = HostManifestFile();
    const QByteArray packed = readPackedExtension(packedExtension);
    // The source is read before anything is written, so a bad packed extension leaves both places
    // untouched.
    if (packed.isEmpty() || extensionFile.isEmpty() || manifestFile.isEmpty())
        return false;

    const Folder extensions(folderOf(extensionFile), true);
    // Recorded before the write replaces the file, so a failed manifest later removes only an
    // extension this call created; an older one stays replaced.
    const bool extensionWasThere = extensions.holdsRegularFile(nameOf(extensionFile));
    if (!shell::PublishedText::Write(extensions.fd(), nameOf(extensionFile), packed))
        return false;

    const Folder hosts(folderOf(manifestFile), true);
    if (shell::PublishedText::Write(hosts.fd(), nameOf(manifestFile), HostManifest(hostProgram)))
        return true;
    // Only the extension is rolled back, since the manifest write is the last step and nothing
    // else of this call is in place.
    if (!extensionWasThere)
        extensions.removeRegularFile(nameOf(extensionFile));
    return false;
}

bool Remove()
{
    const QString extensionFile = ExtensionFile();
    const QString manifestFile = HostManifestFile();
    if (extensionFile.isEmpty() || manifestFile.isEmpty())
        return true; // no home: nothing of ours can be there
    // Both removals run before the results are combined, so a failure on the manifest does not
    // keep the extension from being removed.
    const bool noManifest = removeRegular(manifestFile);
    const bool noExtension = removeRegular(extensionFile);
    return noManifest && noExtension;
}

} // namespace modFirefox
