/*
 * Joins the arguments after the program name with single blanks, decoding argv from the locale's
 * 8-bit encoding and stopping at its first null entry.
 */
#include "platform/shell/CommandLine.h"

namespace shell {

QString CommandLineText(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return CommandLineText(arguments);
}

QString CommandLineText(const QStringList& arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
}

} // namespace shell
