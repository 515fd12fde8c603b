#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <string>

namespace testsupport {

// Malformed and hostile replies, with what the transfer control and the page
// fetch must make of each. Every reply is served on the path "/dir/m"; the
// redirect cases lead to "/dir/n..." or "/up/n...", which serve "next".
struct BadReply
{
    enum class Page { Received, BadStatus, Expired };

    QString name;
    LoopbackHttpServer::Reply reply;
    // The transfer's end event ("Complete", "Error <text>"); a trailing "*"
    // stands for any rest of the text.
    QString transferEnd;
    // The target file afterwards; nullopt: not checked (a reset may drop
    // data on its way).
    std::optional<QByteArray> transferFile;
    // The page fetch's outcomes accepted (the platform's HTTP client is not
    // always consistent where a reply is broken), and its text when received.
    QList<Page> page;
    QByteArray pageText;
};

// host: the name the absolute redirect addresses use.
QList<BadReply> badReplies(const QByteArray& host);
// Serves every "/dir/n..." and "/up/n..." path with "next".
void serveRedirectTargets(LoopbackHttpServer& server);

// The clock speed-up the tables run at: high enough for minute-long waits,
// low enough that "the watchdog plus 2 s" is no tight limit in real time.
constexpr double kBadReplySpeed = 10;
// Real milliseconds between dripped pieces (half a second on that clock).
constexpr int kDripPauseMs = 50;

// How a reply reaches the client.
enum class Delivery { Whole, OneByteWrites, Dripped };
const char* deliveryName(Delivery d);
std::string deliveryTestName(Delivery d);
// Cases run before the memory is taken as the baseline of a table run.
constexpr int kWarmUpCases = 3;
// The reply delivered that way: one-byte writes for its first bytes, or
// pieces with pauses of dripPauseMs real milliseconds between them.
LoopbackHttpServer::Reply delivered(LoopbackHttpServer::Reply reply, Delivery d, int dripPauseMs);

// True when the event text is what the pattern asks for (see transferEnd).
bool endMatches(const QString& event, const QString& pattern);

// Resident memory of this process in KiB.
qint64 residentKiB();
// False in an address-sanitizer build, whose quarantine keeps freed memory
// resident: growth then says nothing.
constexpr bool memoryIsMeasurable()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

} // namespace testsupport
