/*
 * Writes and removes XDG autostart desktop entries. The path comes from XDG_CONFIG_HOME or else
 * the home folder. The Exec line quotes each argument and then escapes the whole line as a
 * desktop-file value. The file goes through QSaveFile, so it replaces the old entry only on
 * commit.
 */
#include "platform/shell/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace shell {
namespace {

QString autostartFolder()
{
    // An unset, empty or relative value falls back to ~/.config.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Only an absolute path counts; anything else means the default.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

// A desktop file's string value: backslash and line breaks escaped.
QString escapeValue(const QString& value)
{
    QString out;
    for (QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

} // namespace

QString AutostartEntryPath(const QString& name)
{
    return autostartFolder() + u'/' + name + QStringLiteral(".desktop");
}

QString QuoteExecArgument(const QString& argument)
{
    // Field codes start with "%"; a literal one is doubled. Inside quotes the
    // four signs the format reserves take a backslash.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=");
    QString text = argument;
    // Doubled before the quoting check, so "a%b" becomes "a%%b" and a percent sign alone does not
    // force quotes.
    text.replace(u'%', QStringLiteral("%%"));
    // An empty argument must be quoted, giving "".
    bool needsQuotes = text.isEmpty();
    for (QChar c : text)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return text;
    QString quoted = QStringLiteral("\"");
    for (QChar c : text) {
        // Example: my "app" becomes "my \"app\"".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

bool WriteAutostartEntry(const QString& name, const QString& displayName, const QString& program,
                         const QStringList& arguments)
{
    const QString path = AutostartEntryPath(name);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QStringList exec{QuoteExecArgument(program)};
    for (const QString& a : arguments)
        exec << QuoteExecArgument(a);
    // escapeValue runs after quoting, so a backslash added by quoting is doubled again: an
    // argument C:\x is quoted as "C:\\x" and written as "C:\\\\x".
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=") + escapeValue(displayName)
                         + QStringLiteral("\nExec=") + escapeValue(exec.join(u' '))
                         + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

bool RemoveAutostartEntry(const QString& name)
{
    const QString path = AutostartEntryPath(name);
    // A missing file counts as success, and removing it twice answers true both times.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace shell
