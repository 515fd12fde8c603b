/*
 * Takes the reply's bytes into one buffer and searches it for CR LF CR LF. The search starts just
 * before each new piece. On finding one it reads the status line: an interim status moves the
 * head's start past that head, and anything else finishes the head. Finishing splits the head into
 * a status and name/value pairs. The header lookups, Content-Length and chunked checks then read
 * those pairs, letting case differ in names.
 */
#include "transfer/HttpHeadParser.h"

#include <limits>

namespace {

constexpr QByteArrayView kEmptyLine("\r\n\r\n");

int parseStatus(const QByteArray& line)
{
    // "HTTP/1.1 200 OK": a version, one blank, three digits, then a blank or the end.
    if (!line.startsWith("HTTP/"))
        return 0;
    const qsizetype blank = line.indexOf(' ');
    // At least three characters must follow the blank: "HTTP/1.1 20" has its blank at 8 and size
    // 11, below 12, so it gives 0.
    if (blank < 0 || line.size() < blank + 4)
        return 0;
    int code = 0;
    for (qsizetype i = blank + 1; i < blank + 4; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return 0;
        code = code * 10 + (c - '0');
    }
    // "HTTP/1.1 200" ends after the digits and passes; "HTTP/1.1 2000" fails because the fourth
    // character is a digit, not a blank.
    if (line.size() > blank + 4 && line[blank + 4] != ' ')
        return 0;
    return code;
}

bool isInterim(int status)
{
    // An unreadable status line gives 0, which is not interim, so it ends the head like a final
    // status.
    return status >= 100 && status < 200 && status != 101;
}

} // namespace

void HttpHeadParser::reset()
{
    *this = HttpHeadParser();
}

HttpHeadParser::State HttpHeadParser::feed(QByteArrayView piece)
{
    if (m_state != State::NeedMore)
        return m_state;
    // The empty line may straddle two pieces: look back three bytes.
    qsizetype from = qMax<qsizetype>(m_start, m_buffer.size() - 3);
    m_buffer.append(piece.data(), piece.size());
    for (;;) {
        const qsizetype end = QByteArrayView(m_buffer).indexOf(kEmptyLine, from);
        // Bytes before the empty line, interim heads included, are bounded.
        const qsizetype before = end < 0 ? m_buffer.size() - 3 : end;
        // The buffer is freed; every later feed returns TooLong unchanged through the state check
        // above.
        if (before > MaxHeadSize) {
            m_state = State::TooLong;
            m_buffer = QByteArray();
            return m_state;
        }
        if (end < 0)
            return m_state;
        // The empty line found lies at or after m_start, so a CR LF is always found here and
        // lineEnd is never -1.
        const qsizetype lineEnd = m_buffer.indexOf("\r\n", m_start);
        const int status = parseStatus(m_buffer.mid(m_start, lineEnd - m_start));
        if (!isInterim(status)) {
            finishHead(end);
            return m_state;
        }
        ++m_interim;
        // The loop runs again on the same buffer, since one piece can hold an interim head and the
        // final one.
        m_start = end + 4;
        from = m_start;
    }
}

void HttpHeadParser::finishHead(qsizetype end)
{
    m_head = m_buffer.mid(m_start, end - m_start);
    m_body = m_buffer.mid(end + 4);
    m_buffer = QByteArray();
    const QList<QByteArray> lines = m_head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Splitting on LF and dropping a trailing CR also accepts lines ended by a bare LF.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (i == 0) {
            m_status = parseStatus(line);
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A missing colon or one at position 0 (an empty name) means the line is skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        // A name holds no blanks; a folded or odd line is not a header.
        if (name.contains(' ') || name.contains('\t'))
            continue;
        // Repeated names are all kept in arrival order, so headerValues returns every value and
        // header returns the first.
        m_headers.append({name, line.mid(colon + 1).trimmed()});
    }
    m_state = State::Complete;
}

QByteArray HttpHeadParser::header(QByteArrayView name) const
{
    for (const auto& h : m_headers) {
        if (QByteArrayView(h.first).compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QList<QByteArray> HttpHeadParser::headerValues(QByteArrayView name) const
{
    QList<QByteArray> out;
    for (const auto& h : m_headers) {
        if (QByteArrayView(h.first).compare(name, Qt::CaseInsensitive) == 0)
            out.append(h.second);
    }
    return out;
}

HttpHeadParser::ContentLength HttpHeadParser::contentLength() const
{
    ContentLength out;
    const QList<QByteArray> values = headerValues("Content-Length");
    for (const QByteArray& v : values) {
        ContentLength one;
        one.kind = ContentLength::Value;
        if (v.isEmpty())
            one.kind = ContentLength::NotNumeric;
        for (const char c : v) {
            if (c < '0' || c > '9') {
                one.kind = ContentLength::NotNumeric;
                break;
            }
            // Checked before multiplying so nothing overflows: with value 922337203685477580,
            // digit 7 passes (limit 922337203685477580) and gives the maximum, while digit 8
            // lowers the limit to ...579 and gives Overflow.
            if (one.value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10) {
                one.kind = ContentLength::Overflow;
                break;
            }
            one.value = one.value * 10 + (c - '0');
        }
        // One bad value decides the result even after valid ones.
        if (one.kind != ContentLength::Value)
            return ContentLength{one.kind, 0};
        // Values "10" and "10" give Value 10; "10" then "12" give Conflicting.
        if (out.kind == ContentLength::Value && out.value != one.value)
            return ContentLength{ContentLength::Conflicting, 0};
        out = one;
    }
    return out;
}

bool HttpHeadParser::isChunked() const
{
    const QList<QByteArray> values = headerValues("Transfer-Encoding");
    if (values.isEmpty())
        return false;
    // Only the last header's last coding counts: "gzip, chunked" is chunked, "chunked, gzip" is
    // not.
    const QList<QByteArray> codings = values.last().split(',');
    return codings.last().trimmed().compare("chunked", Qt::CaseInsensitive) == 0;
}
