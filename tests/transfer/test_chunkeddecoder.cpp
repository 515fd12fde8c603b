/*
 * Tests a chunked transfer-encoding decoder. Each body is fed whole and then in slices of 1, 2 and
 * 7 bytes, and every run must reach the same final state and hand the same bytes to the sink. A
 * second test checks that a sink which refuses data stops the decoding.
 */
#include "transfer/ChunkedDecoder.h"

#include <gtest/gtest.h>

namespace {

struct Outcome
{
    ChunkedDecoder::State state;
    QByteArray out;
};

// Builds a fresh decoder for each run. A piece of 0 feeds the body in one call; otherwise it goes
// in slices of piece bytes with a shorter last slice. For example, 10 bytes with piece 7 become
// the slices [0,7) and [7,10).
Outcome decode(const QByteArray& body, qsizetype piece)
{
    ChunkedDecoder d;
    QByteArray out;
    const auto sink = [&](const char* data, qsizetype n) {
        out.append(data, n);
        return true;
    };
    if (piece == 0)
        d.feed(body, sink);
    for (qsizetype at = 0; piece > 0 && at < body.size(); at += piece)
        d.feed(QByteArrayView(body).sliced(at, qMin(piece, body.size() - at)), sink);
    // decoded() must equal exactly the bytes the sink accepted, so the count cannot run ahead of
    // what was delivered.
    EXPECT_EQ(d.decoded(), out.size());
    return {d.state(), out};
}

} // namespace

TEST(ChunkedDecoder, DecodesOrRefusesWhateverThePieces)
{
    using S = ChunkedDecoder::State;
    struct Case
    {
        const char* name;
        QByteArray body;
        S state;
        QByteArray out;
    };
    const Case cases[] = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", S::Done, "hello world"},
        {"hex, extension, blanks", "A ;name=v\r\n0123456789\r\n00\r\n", S::Done, "0123456789"},
        {"upper-case hex", "1F\r\n" + QByteArray(31, 'x') + "\r\n0\r\n", S::Done, QByteArray(31, 'x')},
        {"framing inside the data is data", "7\r\n0\r\n\r\nab\r\n0\r\n\r\n", S::Done, "0\r\n\r\nab"},
        {"bytes after the end ignored", "1\r\na\r\n0\r\nTrailer: x\r\n\r\nJUNK", S::Done, "a"},
        {"cut short", "5\r\nhel", S::More, "hel"},
        {"no size", "\r\nabc", S::Malformed, ""},
        {"not hex", "zz\r\nab\r\n", S::Malformed, ""},
        {"negative", "-1\r\n", S::Malformed, ""},
        {"LF only", "3\nabc\n0\n\n", S::Malformed, ""},
        {"data longer than said", "3\r\nabcd\r\n0\r\n\r\n", S::Malformed, "abc"},
        {"size too large", "1000000000000000\r\n", S::Malformed, ""},
        {"endless size line", QByteArray("1;") + QByteArray(10000, 'e'), S::Malformed, ""},
        {"bare CR in the extension", "1;a\rb\r\nx\r\n0\r\n\r\n", S::Malformed, ""},
    };
    for (const Case& c : cases) {
        // Piece 0 is the whole-body run. The others put chunk sizes, CRLFs and extensions across
        // feed boundaries.
        for (qsizetype piece : {0, 1, 2, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Outcome o = decode(c.body, piece);
            EXPECT_EQ(o.state, c.state);
            EXPECT_EQ(o.out, c.out);
        }
    }
}

TEST(ChunkedDecoder, ASinkThatRefusesStopsTheDecoding)
{
    ChunkedDecoder d;
    int calls = 0;
    // The sink returns ++calls < 1, so it refuses on its very first call. Decoding stops in More,
    // and decoded() stays 0 because refused bytes are never counted.
    EXPECT_EQ(d.feed("3\r\nabc\r\n3\r\ndef\r\n", [&](const char*, qsizetype) { return ++calls < 1; }),
              ChunkedDecoder::State::More);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d.decoded(), 0);
}
