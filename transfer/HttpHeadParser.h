#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Collects the head of an HTTP reply from the pieces in which it arrives and
// parses it, without a socket.
//
// Feed the reply's first bytes piece by piece until the state is no longer
// NeedMore. The head ends at the first empty line (CR LF CR LF). Interim heads
// (status 1xx other than 101) are skipped and the head after them is collected.
// Everything before the final head's empty line counts against MaxHeadSize,
// interim heads included; beyond it the state becomes TooLong.
//
// Once Complete, body() holds the bytes that followed the empty line in the
// piece that completed the head; later pieces are not taken (feed returns the
// state unchanged) and belong to the body, which is the caller's.
//
// Memory is bounded by MaxHeadSize plus one piece.
class HttpHeadParser
{
public:
    enum class State { NeedMore, Complete, TooLong };

    static constexpr qsizetype MaxHeadSize = 100 * 1024;

    // What the head says about the body's length.
    struct ContentLength
    {
        enum Kind {
            Absent,      // no Content-Length header
            Value,       // one value (or equal repeats) of decimal digits
            NotNumeric,  // blank, signed, or holding anything but digits
            Overflow,    // digits beyond a 64-bit signed integer
            Conflicting, // repeated with different values
        };
        Kind kind = Absent;
        qint64 value = 0; // for Value
    };

    State feed(QByteArrayView piece);
    State state() const { return m_state; }
    void reset();

    // Valid once Complete.

    // The final head: the bytes before its empty line (interim heads dropped).
    const QByteArray& head() const { return m_head; }
    const QByteArray& body() const { return m_body; }
    // Interim heads skipped before the final one.
    int interimHeads() const { return m_interim; }
    // The status of a status line "HTTP/<version> <3 digits>...", else 0.
    int statusCode() const { return m_status; }
    // The first value of the header of that name (letter case ignored),
    // without surrounding blanks; empty when absent. Lines without a colon
    // are not headers.
    QByteArray header(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
    ContentLength contentLength() const;
    // The last transfer coding named is "chunked".
    bool isChunked() const;

private:
    void finishHead(qsizetype end);

    State m_state = State::NeedMore;
    QByteArray m_buffer;   // every byte taken so far
    qsizetype m_start = 0; // where the head being collected begins (after interim heads)
    QByteArray m_head;
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    int m_status = 0;
    int m_interim = 0;
};
