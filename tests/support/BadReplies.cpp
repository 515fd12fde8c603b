/*
 * Builds a table of malformed, hostile and cut-short HTTP replies. Each entry pairs a reply with
 * the end event and file the transfer control must produce, and with the page-fetch outcomes
 * accepted. The rest is support for running that table: serveRedirectTargets answers the addresses
 * the redirect cases lead to, delivered reshapes how the bytes of a reply reach the client,
 * endMatches compares end events with patterns that may end in a star, and residentKiB reads this
 * process's memory so growth across a table run can be checked.
 */
#include "tests/support/BadReplies.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace testsupport {

using Reply = LoopbackHttpServer::Reply;

namespace {

// Wraps bytes that are sent exactly as given. closeAfter defaults to true, so a close ends bodies
// whose length cannot be used. The cases whose own framing ends the body, "chunked" and "body
// long", pass false.
Reply raw(const QByteArray& bytes, bool closeAfter = true)
{
    Reply r = Reply::rawBytes(bytes);
    r.closeAfterReply = closeAfter;
    return r;
}

} // namespace

QList<BadReply> badReplies(const QByteArray& host)
{
    using P = BadReply::Page;
    // The expected end event for a reset is "Error " plus the C library's text for ECONNRESET,
    // decoded in the local encoding, so it follows the platform's wording.
    const QString reset = QStringLiteral("Error ") + QString::fromLocal8Bit(std::strerror(ECONNRESET));
    // A status line and one header without the blank line, so each case can append its own headers
    // and the closing CR LF CR LF.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    QList<BadReply> out;
    // The page fetch reads through the platform's HTTP client, which is more
    // tolerant: it reads a body of unusable length to the close, takes what a
    // broken chunk framing gave, reports status 102 as final, and now takes,
    // now waits out (until the shared time-out) a head it finds too large;
    // a chunked body cut short by a close it takes now as complete, now not.

    // A refusal's file holds the first data of the reply: its head (and
    // whatever came with it, nothing here).
    out.append({"no status line", raw("Content-Type: text/plain\r\n\r\n"), "Error Connection Error",
                QByteArray("Content-Type: text/plain\r\n\r\n"), {P::BadStatus}, {}});
    out.append({"garbage status", raw("HTTP/1.1 abc Whatever\r\nContent-Type: text/plain\r\n\r\n"),
                "Error Connection Error", QByteArray("HTTP/1.1 abc Whatever\r\nContent-Type: text/plain\r\n\r\n"),
                {P::BadStatus}, {}});
    // The transfer refuses bare LF line ends and leaves the file empty, while the page fetch still
    // reads "body".
    out.append({"LF-only line ends", raw("HTTP/1.1 200 OK\nContent-Type: text/plain\nContent-Length: 4\n\nbody"),
                "Error Connection Error", QByteArray(), {P::Received}, "body"});
    // 1 << 20 gives 1,048,576 bytes in one header value, which makes the head too long for the
    // transfer.
    out.append({"1 MB header line", raw(ok + "X-Big: " + QByteArray(1 << 20, 'b') + "\r\nContent-Length: 4\r\n\r\nbody"),
                "Error Reply head too long", QByteArray(), {P::Expired, P::Received}, "body"});
    out.append({"header without colon", raw(ok + "NoColonHere\r\nContent-Length: 4\r\n\r\nbody"), "Complete",
                QByteArray("body"), {P::Received}, "body"});
    out.append({"negative Content-Length", raw(ok + "Content-Length: -5\r\n\r\nbody"), "Complete", QByteArray("body"),
                {P::Received}, "body"});
    out.append({"non-numeric Content-Length", raw(ok + "Content-Length: four\r\n\r\nbody"), "Complete",
                QByteArray("body"), {P::Received}, "body"});
    // The two lengths, 4 and 6, disagree, so the transfer errors out. The page fetch keeps only
    // the first 4 bytes.
    out.append({"duplicated Content-Length", raw(ok + "Content-Length: 4\r\nContent-Length: 6\r\n\r\nbody12"),
                "Error Conflicting Content-Length", QByteArray(), {P::Received}, "body"});
    // Twenty nines is more than a qint64 can hold (its maximum is about 9.2e18), hence "Error
    // Overflow".
    out.append({"overflowing Content-Length", raw(ok + "Content-Length: 99999999999999999999\r\n\r\nbody"),
                "Error Overflow", QByteArray(), {P::Received}, "body"});
    out.append({"Location empty", raw("HTTP/1.1 302 Found\r\nLocation: \r\n\r\n"), "Error Invalid redirect address*",
                QByteArray(), {P::BadStatus}, {}});
    out.append({"Location to another scheme", raw("HTTP/1.1 302 Found\r\nLocation: ftp://" + host + "/dir/n\r\n\r\n"),
                "Error Invalid redirect address*", QByteArray(), {P::BadStatus}, {}});
    // "n1" resolves against "/dir/m" to "/dir/n1", which serveRedirectTargets answers with "next".
    out.append({"Location relative", raw("HTTP/1.1 302 Found\r\nLocation: n1\r\n\r\n"), "Complete",
                QByteArray("next"), {P::Received}, "next"});
    // "../up/./n2" resolves from "/dir/m" to "/up/n2", the second prefix that serveRedirectTargets
    // answers.
    out.append({"Location with ..", raw("HTTP/1.1 303 See Other\r\nLocation: ../up/./n2\r\n\r\n"), "Complete",
                QByteArray("next"), {P::Received}, "next"});
    out.append({"Location absolute path", raw("HTTP/1.1 302 Found\r\nLocation: /dir/n3?a=b\r\n\r\n"), "Complete",
                QByteArray("next"), {P::Received}, "next"});
    // A bare CR and a bare LF sit inside the Location value. The redirect must still end at a
    // "/dir/n" path and complete with "next".
    out.append({"Location with CR LF inside",
                raw("HTTP/1.1 302 Found\r\nLocation: http://" + host + "/dir/n4\rX-Injected: 1\nX-Too: 2\r\n\r\n"),
                "Complete", QByteArray("next"), {P::Received}, "next"});

    Reply shortBody = Reply::ok(QByteArray(100, 's'), "text/plain");
    // The head is ok (17 + 26 = 43 bytes) plus "Content-Length: 100" and the blank line (23
    // bytes), then 40 body bytes: 106 in all. So the file expects 40 's' bytes.
    shortBody.closeAfterBytes = ok.size() + QByteArray("Content-Length: 100\r\n\r\n").size() + 40;
    out.append({"body short then close", shortBody, "Error Connection Error", QByteArray(40, 's'), {P::BadStatus}, {}});
    // Nine bytes follow a length of 4 and the connection stays open, so only the declared length
    // may end the transfer.
    out.append({"body long", raw(ok + "Content-Length: 4\r\n\r\nbodyEXTRA", false), "Complete", QByteArray("body"),
                {P::Received}, "body"});
    // Cuts at the same 106 bytes but resets instead of closing. The file is left unchecked because
    // a reset may drop data on its way.
    Reply resetMid = shortBody;
    resetMid.resetOnClose = true;
    out.append({"reset mid-body", resetMid, reset, std::nullopt, {P::BadStatus}, {}});
    Reply resetFirst = Reply::ok("never");
    // A byte limit of 0 ends the connection before anything is sent, so "never" is never seen and
    // the file stays empty.
    resetFirst.closeAfterBytes = 0;
    resetFirst.resetOnClose = true;
    out.append({"reset before any byte", resetFirst, reset, QByteArray(), {P::BadStatus}, {}});
    Reply closeFirst = Reply::ok("never");
    closeFirst.closeAfterBytes = 0;
    out.append({"close before any byte", closeFirst, "Error Connection Error", QByteArray(), {P::BadStatus}, {}});
    // A default reply that never answers can only end by the time-out, which the page fetch
    // reports as Expired.
    Reply never;
    never.neverAnswer = true;
    out.append({"never answering", never, "Error Connection Error", QByteArray(), {P::Expired}, {}});

    const QByteArray chunkedHead = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // The chunk extension ";x=y" after size 6 must be ignored. Chunks of 4 and 6 bytes give the
    // 10-byte "body, more".
    out.append({"chunked", raw(chunkedHead + "4\r\nbody\r\n6;x=y\r\n, more\r\n0\r\n\r\n", false), "Complete",
                QByteArray("body, more"), {P::Received}, "body, more"});
    // "zz" is no hex size, so the transfer stops with the 4 bytes it already had.
    out.append({"chunked malformed", raw(chunkedHead + "4\r\nbody\r\nzz\r\nmore\r\n0\r\n\r\n", false),
                "Error Malformed chunked body", QByteArray("body"), {P::Received}, "body"});
    // Hex 10 announces 16 bytes but only 4 arrive before the close, leaving "bodymore" in the
    // file.
    out.append({"chunked cut short", raw(chunkedHead + "4\r\nbody\r\n10\r\nmore"), "Error Connection Error",
                QByteArray("bodymore"), {P::Received, P::BadStatus}, {}});
    // The explicit length 37 keeps the NUL byte; a QByteArray built from a C string would stop at
    // it.
    out.append({"NUL bytes in the head",
                raw(ok + QByteArray("X-Nul: a\0b\r\nContent-Length: 4\r\n\r\nbody", 37)), "Complete",
                QByteArray("body"), {P::Received}, "body"});
    Reply tenMB = raw("HTTP/1.1 200 OK\r\nX-Endless: ");
    // 10 << 20 = 10,485,760 generated bytes follow an unterminated header line, so no empty line
    // ever closes the head.
    tenMB.generatedBodySize = 10 << 20;
    out.append({"10 MB head without an empty line", tenMB, "Error Reply head too long", QByteArray(), {P::Expired}, {}});
    // The transfer must skip the interim 100 and 102 replies and complete. The page fetch takes
    // 102 as final and reports BadStatus.
    out.append({"1xx before the real head",
                raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + ok + "Content-Length: 4\r\n\r\nbody"),
                "Complete", QByteArray("body"), {P::BadStatus}, {}});
    return out;
}

void serveRedirectTargets(LoopbackHttpServer& server)
{
    // Matching is by prefix, so "/dir/n1" to "/dir/n4" and "/up/n2" all get "next". Any other path
    // gets 404.
    server.setHandler([](const LoopbackHttpServer::Request& r) {
        const QString path = r.path();
        if (path.startsWith(QLatin1String("/dir/n")) || path.startsWith(QLatin1String("/up/n")))
            return Reply::ok("next", "text/plain");
        return Reply::status404();
    });
}

std::string deliveryTestName(Delivery d)
{
    switch (d) {
    case Delivery::Whole: return "Whole";
    case Delivery::OneByteWrites: return "OneByteWrites";
    case Delivery::Dripped: return "Dripped";
    }
    // Reached only for a value outside the three enumerators, which an enum class variable can
    // still hold.
    return "";
}

const char* deliveryName(Delivery d)
{
    switch (d) {
    case Delivery::Whole: return "whole";
    case Delivery::OneByteWrites: return "one-byte writes";
    case Delivery::Dripped: return "dripped";
    }
    return "";
}

// Whole returns the reply unchanged. OneByteWrites sets one-byte pieces up to 400 bytes with no
// pause. Dripped sets 16-byte pieces up to 1024 bytes, with dripPauseMs between them.
LoopbackHttpServer::Reply delivered(LoopbackHttpServer::Reply reply, Delivery d, int dripPauseMs)
{
    switch (d) {
    case Delivery::Whole:
        break;
    case Delivery::OneByteWrites:
        reply.dripEvery = 1;
        reply.dripUntil = 400;
        reply.splitDelayMs = 0;
        break;
    case Delivery::Dripped:
        reply.dripEvery = 16;
        reply.dripUntil = 1024;
        reply.splitDelayMs = dripPauseMs;
        break;
    }
    return reply;
}

// A trailing star is chopped and the rest is matched as a prefix, so "Error Invalid redirect
// address*" accepts any text after "address". A lone "*" matches every event.
bool endMatches(const QString& event, const QString& pattern)
{
    if (pattern.endsWith(u'*'))
        return event.startsWith(pattern.chopped(1));
    return event == pattern;
}

// Reads the VmRSS line of /proc/self/status, for example "VmRSS:   12345 kB". mid(6) and trimmed
// give "12345 kB", and the first space-separated word gives 12345. Returns 0 where the file or the
// line is missing, or the number does not parse.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace testsupport
