/*
 * Serves one request of the browser extension. Run checks that the caller named the shipped
 * extension, readMessage takes a 32-bit length and that many bytes under one shared deadline,
 * ParseMessage checks the bytes, and handOn starts the helper with the link and waits for its exit
 * code. The first step that fails sets the error, and the later steps are skipped. Answer turns
 * the error, or its absence, into the JSON that Run frames and writes back, and the exit code
 * follows the same verdict.
 */
#include "helper/NativeHost.h"

#include "common/LinkHandoff.h"
#include "helper/ModMain.h"
#include "platform/shell/FileSystem.h"
#include "platform/shell/ShellExecute.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace NativeHost {
namespace {

using Clock = std::chrono::steady_clock;

// How a bounded read ended: Done with every byte, Short when the input closed first, Late at the
// deadline, Failed on a poll or read error.
enum class ReadEnd { Done, Short, Late, Failed };

// Reads exactly size bytes unless the input ends, fails or the deadline passes.
ReadEnd readExactly(int fd, char* buffer, std::size_t size, Clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < size) {
        // Recomputed on each pass and rounded up, so 0.4 ms left still polls for 1 ms instead of
        // counting as late.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return ReadEnd::Late;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        // An interrupted poll or read is retried, and the deadline still bounds the loop.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ReadEnd::Failed;
        if (ready == 0)
            return ReadEnd::Late;
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return ReadEnd::Failed;
        if (n == 0)
            return ReadEnd::Short;
        got += std::size_t(n);
    }
    return ReadEnd::Done;
}

QString readError(ReadEnd end)
{
    switch (end) {
    case ReadEnd::Short:
        return QStringLiteral("the message was cut short");
    case ReadEnd::Late:
        return QStringLiteral("no message came in time");
    case ReadEnd::Failed:
        return QStringLiteral("the message could not be read");
    case ReadEnd::Done:
        break;
    }
    return {};
}

// One framed message from in; error names what was wrong with it.
QByteArray readMessage(int in, QString* error)
{
    // One deadline covers both the length and the body, so a slow sender does not get
    // ReadDeadlineMs for each.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ReadDeadlineMs);
    quint32 length = 0;
    // The length is read straight into the integer, so it is taken in this machine's byte order,
    // as the framing requires.
    ReadEnd end = readExactly(in, reinterpret_cast<char*>(&length), sizeof length, deadline);
    if (end != ReadEnd::Done) {
        *error = readError(end);
        return {};
    }
    // Refused before any buffer is made: a length of 65537 fails here without allocating, while a
    // length of 0 passes on an empty message.
    if (length > MaxMessage) {
        *error = QStringLiteral("the message is longer than %1 bytes").arg(MaxMessage);
        return {};
    }
    QByteArray message(qsizetype(length), '\0');
    end = readExactly(in, message.data(), std::size_t(length), deadline);
    if (end != ReadEnd::Done) {
        *error = readError(end);
        return {};
    }
    return message;
}

// Hands the link to the helper program as its one argument and waits for its
// verdict: exit code 0 means it reached the main program.
QString handOn(const QString& link, const QString& helperFolder)
{
    const QByteArray program = QFile::encodeName(helperFolder + QStringLiteral("/HaulwiseDownloadManagerHelper"));
    const QByteArray parameter = link.toLocal8Bit();
    // NOCLOSEPROCESS asks for the process handle, which both the wait and the exit code need.
    win32::SHELLEXECUTEINFOA info;
    info.fMask = win32::SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = program.constData();
    info.lpParameters = parameter.constData();
    info.lpDirectory = "/";
    if (!win32::ShellExecuteExA(&info))
        return QStringLiteral("the helper program could not be started");
    // Waits up to HelperDeadlineMs, 300000 + 30000 = 330000 ms, which is enough for a helper that
    // itself waits StartedCopyMs for the main program.
    const std::uint32_t waited = win32::WaitForSingleObject(info.hProcess, HelperDeadlineMs);
    std::uint32_t code = win32::STILL_ACTIVE;
    // The exit code is fetched before the handle is closed, and it only counts when the wait saw
    // the process end.
    win32::GetExitCodeProcess(info.hProcess, &code);
    // A helper still running is left to finish on its own.
    win32::CloseHandle(info.hProcess);
    if (waited != win32::WAIT_OBJECT_0)
        return QStringLiteral("the helper program did not finish in time");
    if (code != 0)
        return QStringLiteral("the link was not handed over (the helper program ended with %1)").arg(code);
    return {};
}

} // namespace

Request ParseMessage(const QByteArray& message)
{
    Request r;
    // Decoding is where the decoder sees an error: overlong forms, surrogates
    // and stray bytes alike.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoded text itself is unused: the decode runs only so that hasError reports invalid
    // UTF-8 before the JSON parser sees the bytes.
    [[maybe_unused]] const QString decoded = utf8.decode(message);
    if (utf8.hasError()) {
        r.error = QStringLiteral("the message is not UTF-8");
        return r;
    }
    QJsonParseError parsed;
    const QJsonDocument json = QJsonDocument::fromJson(message, &parsed);
    if (parsed.error != QJsonParseError::NoError || !json.isObject()) {
        r.error = QStringLiteral("the message is not a JSON object");
        return r;
    }
    const QJsonValue link = json.object().value(QStringLiteral("link"));
    if (!link.isString()) {
        r.error = QStringLiteral("the message holds no link text");
        return r;
    }
    const QString value = link.toString();
    // Any C0 or C1 control character, such as a newline or a tab, fails the whole link.
    for (QChar c : value) {
        if (c.category() == QChar::Other_Control) {
            r.error = QStringLiteral("the link holds control characters");
            return r;
        }
    }
    // The extension sends only links it caught; the prefix also keeps a link
    // from ever reading as one of the helper's command words.
    if (!value.startsWith(LinkHandoff::Prefix, Qt::CaseInsensitive)) {
        r.error = QStringLiteral("the link does not come from the browser's link menu");
        return r;
    }
    r.link = value;
    return r;
}

QByteArray Answer(const QString& error)
{
    QJsonObject answer{{QStringLiteral("ok"), error.isEmpty()}};
    if (!error.isEmpty())
        answer.insert(QStringLiteral("error"), error);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

int Run(int argc, char** argv, int in, int out, const QString& helperFolder)
{
    QString error;
    Request request;
    // Firefox names the extension that asked for the host after the manifest's path.
    if (argc < 3 || std::strcmp(argv[2], ModMain::ExtensionId) != 0) {
        error = QStringLiteral("the host serves only the extension %1").arg(QLatin1String(ModMain::ExtensionId));
    } else {
        const QByteArray message = readMessage(in, &error);
        if (error.isEmpty()) {
            request = ParseMessage(message);
            error = request.error;
        }
    }
    if (error.isEmpty())
        error = handOn(request.link, helperFolder);

    const QByteArray answer = Answer(error);
    // The answer goes out in the same framing as the request: a native-order 32-bit length, then
    // the compact JSON.
    const quint32 length = quint32(answer.size());
    QByteArray framed(reinterpret_cast<const char*>(&length), sizeof length);
    framed += answer;
    shell::WriteAll(out, framed.constData(), framed.size());
    return error.isEmpty() ? 0 : 1;
}

} // namespace NativeHost
