#pragma once

#include <QString>
#include <QStringList>

namespace shell {

// A program's command-line text: its arguments after the program name, joined
// by single blanks. A text started as one argument (as ShellExecuteExA does)
// so arrives unchanged; no quoting is undone.
QString CommandLineText(int argc, const char* const* argv);

// The same from QCoreApplication::arguments(), whose first entry is the program.
QString CommandLineText(const QStringList& arguments);

} // namespace shell
