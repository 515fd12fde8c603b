#pragma once

#include <QByteArray>
#include <QList>

// Self-checking value texts for the two-process test: a header naming the
// writer and the round, then a body that follows from both. Any cut or mix of
// two writes fails payloadIsWhole.
inline QByteArray racePayload(const QByteArray& writer, int round)
{
    QByteArray text = writer + ':' + QByteArray::number(round) + ':';
    const int length = 500 + (round * 37) % 3000;
    const char base = char('a' + (round + writer.size()) % 26);
    for (int i = 0; i < length; ++i)
        text.append(char(base + i % 7));
    text.append('#');
    return text;
}

inline bool payloadIsWhole(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int round = parts[1].toInt(&ok);
    return ok && text == racePayload(parts[0], round);
}
