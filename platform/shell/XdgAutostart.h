#pragma once

#include <QString>
#include <QStringList>

// The desktop's autostart entries ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart): a program listed there starts with the session.
namespace shell {

// The entry's file for a name ("<name>.desktop").
QString AutostartEntryPath(const QString& name);

// Writes the entry atomically (a new file renamed over the old one): the
// program started with these arguments, each quoted as the format asks, so
// blanks and other signs in a path stay part of it. False when it could not
// be written; an old entry then stays as it was.
bool WriteAutostartEntry(const QString& name, const QString& displayName, const QString& program,
                         const QStringList& arguments);

// Removes the entry; true when none is left.
bool RemoveAutostartEntry(const QString& name);

// The Exec line's quoting of one argument.
QString QuoteExecArgument(const QString& argument);

} // namespace shell
