#pragma once

#include "helper/ModMain.h"

#include <QByteArray>
#include <QString>

// The native-messaging host Firefox starts for the shipped extension: it
// reads one message (a 32-bit length in native byte order, then that many
// bytes of UTF-8 JSON, {"link": "..."}), hands the link to the helper program
// beside it exactly as a link on the helper's command line, and answers once
// in the same framing: {"ok":true}, or {"ok":false,"error":"..."} with nothing
// handed on. Every wait is bounded, and nothing but the answer reaches its
// standard output.
namespace NativeHost {

// The longest message taken; the extension sends one link.
inline constexpr quint32 MaxMessage = 64 * 1024;
// How long the message may take to arrive; Firefox writes it at once.
inline constexpr int ReadDeadlineMs = 10000;
// How long the helper may take: it may start the main program and wait for it
// that long, and the answer says what it found.
inline constexpr int HelperDeadlineMs = int(ModMain::StartedCopyMs) + 30000;

// The link of a message, or why there is none (error not empty).
struct Request
{
    QString link;
    QString error;
};
// Checks a message's bytes strictly: UTF-8, a JSON object, a text "link"
// without control characters that starts with the browser-caught prefix.
Request ParseMessage(const QByteArray& message);

// The answer's JSON: ok, or the error.
QByteArray Answer(const QString& error);

// The whole host: arguments as Firefox gives them (the manifest's path, the
// extension's identifier), the message from in, the answer to out. The helper
// program is the one in helperFolder. Returns the exit code: 0 when the link
// was handed on.
int Run(int argc, char** argv, int in, int out, const QString& helperFolder);

} // namespace NativeHost
