/*
 * Tests HttpHeadParser, which collects a reply's bytes until the empty line that ends its head,
 * then reports the status, headers, Content-Length and chunked coding. Each case is fed whole and
 * in pieces of 1, 2, 3 and 5 bytes through feedIn, so a CRLF or empty line split across pieces
 * must not change the result. Bytes past the head end up either in body() or in the rest that
 * feedIn held back, and the checks join the two. Further tests check that only CRLF line endings
 * count, that the head is bounded by MaxHeadSize, and how header lookups treat case, spaces and
 * repeats.
 */
#include "transfer/HttpHeadParser.h"

#include <gtest/gtest.h>

namespace {

using CL = HttpHeadParser::ContentLength;

// Feeds the reply in pieces of the given size (0: whole); rest gets the
// pieces the parser was not given because the head was complete.
HttpHeadParser::State feedIn(HttpHeadParser& p, const QByteArray& reply, qsizetype piece, QByteArray* rest = nullptr)
{
    // A piece size of 0 means one feed call with the whole reply; rest is then left as it was,
    // because the parser has been given every byte past the head.
    if (piece == 0)
        return p.feed(reply);
    qsizetype at = 0;
    // The loop stops as soon as the state leaves NeedMore, so pieces after the one that completed
    // the head, or made it too long, are never fed. Example: a 10-byte reply in pieces of 3 is fed
    // at offsets 0, 3, 6 and 9, and the last slice is qMin(3, 1) = 1 byte.
    for (; at < reply.size() && p.state() == HttpHeadParser::State::NeedMore; at += piece)
        p.feed(QByteArrayView(reply).sliced(at, qMin(piece, reply.size() - at)));
    // After the loop's last step, at can run up to piece-1 bytes past the end, so it is clamped
    // before mid; when the whole reply was fed, rest is empty.
    if (rest)
        *rest = reply.mid(qMin(at, reply.size()));
    return p.state();
}

} // namespace

// body() plus rest must equal the expected body for every piece size, because the piece that
// completes the head may also carry body bytes, and those stay in body().
TEST(HttpHeadParser, SplitsHeadFromBodyWhateverThePieces)
{
    struct Case
    {
        const char* name;
        QByteArray reply;
        int status;
        QByteArray head;
        QByteArray body;
        int interim;
    };
    // A status of 0 is expected when the status line is missing or its code is not all digits.
    // interim counts the 1xx heads skipped before the final one, and 101 counts as final. The NUL
    // case gives explicit sizes (28, 23) so the embedded zero bytes stay in the arrays.
    const Case cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\nbody", 200, "HTTP/1.1 200 OK\r\nContent-Type: x", "body", 0},
        {"no headers, no body", "HTTP/1.0 404 Not Found\r\n\r\n", 404, "HTTP/1.0 404 Not Found", "", 0},
        {"body looks like a head", "HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 302 Found\r\n\r\n", 200, "HTTP/1.1 200 OK",
         "HTTP/1.1 302 Found\r\n\r\n", 0},
        {"interim heads skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nA: b\r\n\r\nzz", 200,
         "HTTP/1.1 200 OK\r\nA: b", "zz", 2},
        {"101 is final", "HTTP/1.1 101 Switching\r\n\r\nrest", 101, "HTTP/1.1 101 Switching", "rest", 0},
        {"garbage status", "HTTP/1.1 2x0 OK\r\n\r\n", 0, "HTTP/1.1 2x0 OK", "", 0},
        {"no status line", "Content-Type: x\r\n\r\nb", 0, "Content-Type: x", "b", 0},
        {"NUL bytes kept", QByteArray("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n\0", 28), 200, QByteArray("HTTP/1.1 200 OK\r\nX: a\0b", 23),
         QByteArray(1, '\0'), 0},
    };
    for (const Case& c : cases) {
        for (qsizetype piece : {0, 1, 2, 3, 5}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            HttpHeadParser p;
            QByteArray rest;
            // ASSERT, because the remaining checks mean nothing unless the head is complete.
            ASSERT_EQ(feedIn(p, c.reply, piece, &rest), HttpHeadParser::State::Complete);
            EXPECT_EQ(p.statusCode(), c.status);
            EXPECT_EQ(p.head(), c.head);
            EXPECT_EQ(p.body() + rest, c.body);
            EXPECT_EQ(p.interimHeads(), c.interim);
            // Later pieces are the caller's.
            EXPECT_EQ(p.feed("more"), HttpHeadParser::State::Complete);
            EXPECT_EQ(p.head(), c.head);
        }
    }
}

TEST(HttpHeadParser, WaitsForTheEmptyLineAndBoundsTheHead)
{
    HttpHeadParser lfOnly;
    // Bare LF endings never end the head; only CRLF CRLF does, so the parser keeps asking for
    // more.
    EXPECT_EQ(lfOnly.feed("HTTP/1.1 200 OK\nContent-Type: x\n\nbody"), HttpHeadParser::State::NeedMore);

    // Exactly at the bound, with the empty line split over two pieces: fine.
    const QByteArray atLimit = "HTTP/1.1 200 OK\r\nX: " + QByteArray(HttpHeadParser::MaxHeadSize - 20, 'a');
    // 20 is the length of "HTTP/1.1 200 OK\r\nX: " (15 + 2 + 3), so atLimit is exactly MaxHeadSize
    // bytes.
    ASSERT_EQ(atLimit.size(), HttpHeadParser::MaxHeadSize);
    HttpHeadParser fits;
    // The closing CRLF CRLF lies past the bound, yet the head still completes, so the terminator
    // bytes do not count toward MaxHeadSize here.
    EXPECT_EQ(fits.feed(atLimit + "\r\n"), HttpHeadParser::State::NeedMore);
    EXPECT_EQ(fits.feed("\r\nbody"), HttpHeadParser::State::Complete);
    EXPECT_EQ(fits.body(), "body");

    // One byte more, whole or dripped, and an endless stream of interim heads.
    const QByteArray over = atLimit + "b\r\n\r\n";
    // Whether the reply is fed whole, a byte at a time or in large blocks, the one extra head byte
    // must give TooLong.
    for (qsizetype piece : {0, 1, 4096}) {
        HttpHeadParser p;
        EXPECT_EQ(feedIn(p, over, piece), HttpHeadParser::State::TooLong) << piece;
    }
    HttpHeadParser endless;
    // The loop stops as soon as the state turns. 10000 heads of 25 bytes make 250000 bytes, which
    // the test expects to pass the bound, so skipped interim heads count toward it.
    for (int i = 0; i < 10000 && endless.state() == HttpHeadParser::State::NeedMore; ++i)
        endless.feed("HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(endless.state(), HttpHeadParser::State::TooLong);
    // No empty line at all: the state turns as soon as the bound is passed.
    HttpHeadParser noEnd;
    QByteArray block(64 * 1024, 'h');
    // One 64 KiB block without an empty line is still NeedMore and a second makes it TooLong, so
    // this test expects MaxHeadSize to lie between 64 KiB and 128 KiB.
    EXPECT_EQ(noEnd.feed(block), HttpHeadParser::State::NeedMore);
    EXPECT_EQ(noEnd.feed(block), HttpHeadParser::State::TooLong);
}

TEST(HttpHeadParser, HeadersContentLengthAndChunked)
{
    struct Case
    {
        const char* name;
        QByteArray headers;
        CL::Kind kind;
        qint64 value;
        bool chunked;
    };
    // Absent means no Content-Length line, Value carries the number, Conflicting marks differing
    // repeats, NotNumeric covers a sign, trailing junk or a blank value, and Overflow covers
    // anything past the largest qint64. value stays 0 in every kind but Value. A name must start
    // the line and be followed by a colon. Only a Transfer-Encoding whose last coding is chunked,
    // in any letter case, counts as chunked.
    const Case cases[] = {
        {"none", "Content-Type: x", CL::Absent, 0, false},
        {"value, name in any case", "content-length:  42 ", CL::Value, 42, false},
        {"last line", "A: b\r\nContent-Length: 7", CL::Value, 7, false},
        {"equal repeats", "Content-Length: 5\r\nContent-Length: 5", CL::Value, 5, false},
        {"different repeats", "Content-Length: 5\r\nContent-Length: 6", CL::Conflicting, 0, false},
        {"negative", "Content-Length: -5", CL::NotNumeric, 0, false},
        {"not a number", "Content-Length: 12abc", CL::NotNumeric, 0, false},
        {"blank", "Content-Length:", CL::NotNumeric, 0, false},
        {"largest", "Content-Length: 9223372036854775807", CL::Value, 9223372036854775807LL, false},
        {"overflow", "Content-Length: 9223372036854775808", CL::Overflow, 0, false},
        {"in another header's value", "X-Note: Content-Length: 9", CL::Absent, 0, false},
        {"without colon ignored", "Content-Length 9\r\nGarbage", CL::Absent, 0, false},
        {"chunked", "Transfer-Encoding: Chunked", CL::Absent, 0, true},
        {"chunked last", "Transfer-Encoding: gzip, chunked\r\nContent-Length: 3", CL::Value, 3, true},
        {"chunked not last", "Transfer-Encoding: chunked, gzip", CL::Absent, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeadParser p;
        // Each case's lines are wrapped in a status line and the closing empty line, so the whole
        // head arrives in one feed.
        ASSERT_EQ(p.feed("HTTP/1.1 200 OK\r\n" + c.headers + "\r\n\r\n"), HttpHeadParser::State::Complete);
        EXPECT_EQ(p.contentLength().kind, c.kind);
        EXPECT_EQ(p.contentLength().value, c.value);
        EXPECT_EQ(p.isChunked(), c.chunked);
    }
    HttpHeadParser p;
    // header() matches names in any case and trims spaces around the value but keeps inner ones;
    // headerValues keeps every repeat in order; a missing name gives an empty array.
    p.feed("HTTP/1.1 302 Found\r\nLOCATION:  /a b \r\nX: 1\r\nX: 2\r\n\r\n");
    EXPECT_EQ(p.header("location"), "/a b");
    EXPECT_EQ(p.headerValues("x"), (QList<QByteArray>{"1", "2"}));
    EXPECT_TRUE(p.header("missing").isEmpty());
}
