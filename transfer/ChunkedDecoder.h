#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Decodes a body sent with "Transfer-Encoding: chunked" as it streams in, in
// constant memory: only a chunk-size line is ever kept between pieces.
//
// The body ends with the last chunk's size line ("0", extensions allowed);
// trailers after it are not read. Anything else than hex digits, an optional
// extension after ";" or blanks, and CR LF where the framing needs it is
// Malformed, as is a size line longer than MaxLineSize or a size beyond
// 60 bits.
class ChunkedDecoder
{
public:
    enum class State { More, Done, Malformed };

    static constexpr qsizetype MaxLineSize = 4096;

    // Receives the decoded bytes, in order, as they are found; returning false
    // stops the decoding (feed returns at once, the state is unchanged).
    using Sink = std::function<bool(const char* data, qsizetype size)>;

    // Decodes what it can of the piece. Bytes after the end are ignored.
    State feed(QByteArrayView piece, const Sink& sink);
    State state() const { return m_state; }
    // Decoded bytes so far.
    qint64 decoded() const { return m_decoded; }

private:
    enum class Step { SizeLine, Data, DataCr, DataLf };

    bool takeSizeLine();

    State m_state = State::More;
    Step m_step = Step::SizeLine;
    QByteArray m_line;
    qint64 m_left = 0; // bytes left in the current chunk
    qint64 m_decoded = 0;
};
