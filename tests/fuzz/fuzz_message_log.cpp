// Appends arbitrary entries to a small log and checks its text and line index against a plain
// string built alongside.
#include "log/message_log.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace pelorin;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype capacity = 1 + ((data[0] << 8) | data[1]) % 4096;
    MessageLog log(capacity);
    QString all; // everything ever appended
    size_t i = 2;
    while (i < size) {
        const uint8_t op = data[i++];
        const size_t length = std::min<size_t>(op >> 1, size - i);
        QString s;
        for (size_t k = 0; k < length; ++k) {
            const uint8_t b = data[i + k];
            // Mostly line breaks and letters, so lines and CR LF pairs are common; now and then
            // a character past U+00FF, which widens its chunk's storage, or a kept byte.
            s += b % 5 == 0    ? QChar(u'\r')
                 : b % 5 == 1  ? QChar(u'\n')
                 : b % 23 == 2 ? QChar(char16_t(0x4E00 + b))
                 : b % 23 == 7 ? QChar(char16_t(0xDC80 + b % 128))
                               : QChar(char16_t(u'a' + b % 26));
        }
        // An op of 0xFF also appends a chunk's worth of text, so that appends cross into new
        // storage chunks and chunks that gave way come back for reuse.
        if (op == 0xFF)
            s += QString(MessageLog::ChunkSize - 3, QChar(u'x'));
        i += length;
        const bool status = op & 1;
        const bool wasEmpty = log.isEmpty();
        if (status)
            log.AppendStatus(s);
        else
            log.AppendEntry(s);
        if (!status || !wasEmpty)
            all += QStringLiteral("\r\n");
        all += s;
    }

    // The budget holds what the characters, the lines and the times are counted at, unless even
    // an empty last line is more than it.
    check(log.size() <= capacity);
    check(log.bytesCounted() <= capacity || log.size() == 0);
    check(log.droppedChars() + log.size() == all.size());
    const QString kept = all.mid(log.droppedChars());
    check(log.textRange(log.beginPosition(), log.endPosition()) == kept);
    check(log.text()
          == (log.droppedChars() ? log.droppedLine() + QStringLiteral("\r\n") : QString()) + kept);

    // Lines: what is kept, split at LF, with a CR before each LF left out.
    qsizetype line = log.firstLine();
    qsizetype start = log.beginPosition();
    for (qsizetype p = log.beginPosition(); p <= log.endPosition(); ++p) {
        const bool atEnd = p == log.endPosition();
        if (!atEnd && all.at(p) != u'\n')
            continue;
        qsizetype end = p;
        if (!atEnd && end > start && all.at(end - 1) == u'\r')
            --end;
        check(line < log.endLine());
        check(log.lineStart(line) == start);
        check(log.lineEnd(line) == end);
        check(log.lineOf(start) == line);
        check(log.longestLine() >= end - start);
        ++line;
        start = p + 1;
    }
    check(line == log.endLine());
    return 0;
}
