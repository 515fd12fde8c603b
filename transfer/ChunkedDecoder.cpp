/*
 * Runs the chunked decoder's state machine. feed walks each piece through the steps: size line,
 * chunk data, then the CR and the LF after the data. Data bytes go to the sink, and the loop stops
 * once the state is no longer More. takeSizeLine parses a finished line held in m_line and chooses
 * Data with the chunk size, or Done for a zero size.
 */
#include "transfer/ChunkedDecoder.h"

#include <cstring>

namespace {

// Gives the value of one hex digit, or -1 for any other character, which ends the size digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

ChunkedDecoder::State ChunkedDecoder::feed(QByteArrayView piece, const Sink& sink)
{
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (m_state == State::More && p < end) {
        switch (m_step) {
        case Step::SizeLine: {
            const char* lf = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
            // Without an LF in this piece, the rest is kept in m_line and the next piece continues
            // the line.
            const char* stop = lf ? lf + 1 : end;
            // Checked before appending, so m_line never grows past MaxLineSize.
            if (m_line.size() + (stop - p) > MaxLineSize) {
                m_state = State::Malformed;
                break;
            }
            m_line.append(p, stop - p);
            p = stop;
            if (lf && !takeSizeLine())
                m_state = State::Malformed;
            break;
        }
        case Step::Data: {
            const qint64 n = qMin<qint64>(m_left, end - p);
            // On a refusal the counters stay untouched and the rest of the piece is not read.
            if (!sink(p, qsizetype(n)))
                return m_state;
            p += n;
            m_left -= n;
            m_decoded += n;
            if (m_left == 0)
                m_step = Step::DataCr;
            break;
        }
        // Exactly one CR, then one LF, must follow each chunk's data before the next size line.
        case Step::DataCr:
            if (*p++ != '\r')
                m_state = State::Malformed;
            m_step = Step::DataLf;
            break;
        case Step::DataLf:
            if (*p++ != '\n')
                m_state = State::Malformed;
            m_step = Step::SizeLine;
            break;
        }
    }
    return m_state;
}

bool ChunkedDecoder::takeSizeLine()
{
    // m_line ends with LF; it must be "<hex>[blanks][;ext]\r\n".
    const QByteArray line = m_line;
    m_line.clear();
    // The LF must be preceded by a CR; a line of just "\n" is too short.
    if (line.size() < 2 || line[line.size() - 2] != '\r')
        return false;
    const qsizetype last = line.size() - 2;
    qsizetype i = 0;
    qint64 size = 0;
    // Reads hex digits from the start: "1a;x\r\n" gives 1*16 + 10 = 26 and stops at the ';'.
    for (; i < last && hexValue(line[i]) >= 0; ++i) {
        if (i >= 15) // 60 bits is more than any file
            return false;
        size = size * 16 + hexValue(line[i]);
    }
    // A line with no leading digit is malformed.
    if (i == 0)
        return false;
    while (i < last && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i < last && line[i] != ';')
        return false;
    // A bare CR inside the extension is rejected: "5;a\rb\r\n" fails here.
    for (qsizetype j = i; j < last; ++j) {
        if (line[j] == '\r' || line[j] == '\n')
            return false;
    }
    // A zero size ends the body. Any trailer lines after it stay unread because the state is no
    // longer More.
    if (size == 0) {
        m_state = State::Done;
        return true;
    }
    m_left = size;
    m_step = Step::Data;
    return true;
}
