// Feeds arbitrary replies to the reply-head parser and, when the head names
// chunked coding, the body to the chunked decoder: once whole and once cut
// into pieces chosen by the input. Both ways must give the same result.
//
// Input: one byte choosing the cuts, one byte of flags (bit 0: put enough
// header lines before the rest to reach the head size limit), then the reply.
#include "transfer/ChunkedDecoder.h"
#include "transfer/HttpHeadParser.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "reply head: %s\n", what);
    std::abort();
}

// Cuts of 1 to 16 bytes, sizes drawn from a small generator seeded by the input.
QList<QByteArrayView> cut(const QByteArray& bytes, uint8_t seed)
{
    QList<QByteArrayView> pieces;
    uint32_t state = seed * 2654435761u + 1;
    for (qsizetype at = 0; at < bytes.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype n = qMin<qsizetype>(1 + (state >> 16) % 16, bytes.size() - at);
        pieces.append(QByteArrayView(bytes.constData() + at, n));
        at += n;
    }
    return pieces;
}

struct Decoded
{
    ChunkedDecoder::State state;
    QByteArray out;
    qint64 counted;
};

Decoded decode(const QList<QByteArrayView>& pieces)
{
    ChunkedDecoder decoder;
    QByteArray out;
    for (QByteArrayView piece : pieces) {
        if (decoder.feed(piece, [&](const char* d, qsizetype n) {
                out.append(d, n);
                return true;
            }) != ChunkedDecoder::State::More)
            break;
    }
    return {decoder.state(), out, decoder.decoded()};
}

bool sameLength(HttpHeadParser::ContentLength a, HttpHeadParser::ContentLength b)
{
    return a.kind == b.kind && a.value == b.value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    QByteArray reply;
    if (data[1] & 1) {
        reply = "HTTP/1.1 200 OK\r\n";
        while (reply.size() < HttpHeadParser::MaxHeadSize - 64)
            reply += "X-Filler: 0123456789abcdef0123456789abcdef0123456789abcdef\r\n";
    }
    reply.append(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    HttpHeadParser whole;
    whole.feed(reply);
    HttpHeadParser split;
    QByteArray untaken;
    for (QByteArrayView piece : cut(reply, data[0])) {
        if (split.state() == HttpHeadParser::State::NeedMore)
            split.feed(piece);
        else
            untaken.append(piece);
    }

    if (whole.state() != split.state())
        broken("the state depends on the cuts");
    if (whole.state() != HttpHeadParser::State::Complete)
        return 0;
    if (whole.head() != split.head() || whole.body() != split.body() + untaken)
        broken("the head or the body depends on the cuts");
    if (whole.head().contains("\r\n\r\n") || whole.head().size() > HttpHeadParser::MaxHeadSize)
        broken("the head holds an empty line or is too long");
    if (!reply.endsWith(whole.head() + "\r\n\r\n" + whole.body()))
        broken("head and body are not the end of the reply");
    if (whole.statusCode() != split.statusCode() || whole.interimHeads() != split.interimHeads()
        || !sameLength(whole.contentLength(), split.contentLength()) || whole.isChunked() != split.isChunked())
        broken("what the head says depends on the cuts");
    if (whole.statusCode() < 0 || whole.statusCode() > 999)
        broken("status out of range");
    const HttpHeadParser::ContentLength length = whole.contentLength();
    if (length.value < 0 || (length.kind != HttpHeadParser::ContentLength::Value && length.value != 0))
        broken("a length that is no value");

    if (!whole.isChunked())
        return 0;
    const Decoded once = decode({QByteArrayView(whole.body())});
    const Decoded pieces = decode(cut(whole.body(), uint8_t(data[0] ^ 0x5a)));
    if (once.state != pieces.state || once.out != pieces.out)
        broken("the decoded body depends on the cuts");
    if (once.counted != once.out.size() || once.out.size() > whole.body().size())
        broken("decoded count or size is wrong");
    return 0;
}
