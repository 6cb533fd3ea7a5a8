// Appends arbitrary entries to a small log and checks its text, its line index and its entries
// (kinds, byte counts, bytes) against a plain string and list built alongside; then clears it.
#include "log/message_log.h"
#include "text/utf8_stream.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace pelorin;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// An entry as appended: where it starts in `all`, where its data starts, its kind and its data.
struct Appended
{
    qsizetype start;
    qsizetype dataStart;
    EntryKind kind;
    QString data;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype capacity = 1 + ((data[0] << 8) | data[1]) % 4096;
    MessageLog log(capacity);
    QString all; // everything ever appended
    std::vector<Appended> entries;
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
        // Entries are errors, sent or received, by their length.
        const auto kind = status ? EntryKind::Status : EntryKind(1 + length % 3);
        const bool wasEmpty = log.isEmpty();
        const QString head = isData(kind) ? QStringLiteral("p: ") : QString();
        if (status)
            log.AppendStatus(s);
        else if (isData(kind))
            log.AppendEntry(head, s, kind);
        else
            log.AppendEntry(s, kind);
        if (!status || !wasEmpty)
            all += QStringLiteral("\r\n");
        // An empty status on an empty log leaves its place to the next entry.
        if (!entries.empty() && entries.back().start == all.size())
            entries.pop_back();
        entries.push_back({all.size(), all.size() + head.size(), kind, s});
        all += head + s;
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

    // Every line held knows its entry, its kind and whether it is the entry's first.
    std::size_t owner = 0;
    for (qsizetype l = log.firstLine(); l < log.endLine(); ++l) {
        const qsizetype at = log.lineStart(l);
        while (owner < entries.size() && entries[owner].start <= at)
            ++owner;
        const MessageLog::LineEntry entry = log.lineEntry(l);
        if (owner == 0) {
            check(entry.entry == -1);
            continue;
        }
        const Appended &appended = entries[owner - 1];
        check(entry.entry == qsizetype(owner - 1));
        check(entry.kind == appended.kind);
        // Its first line is the one it starts on, also when that line's head gave way.
        const qsizetype lf = all.indexOf(u'\n', appended.start);
        check(entry.first == (lf < 0 || lf >= at));
    }
    // A data entry wholly held gives back its bytes and their count.
    for (qsizetype n = log.firstEntry(); n < log.endEntry(); ++n) {
        const Appended &appended = entries[std::size_t(n)];
        check(log.entry(n).kind == appended.kind);
        if (!isData(appended.kind) || appended.dataStart < log.beginPosition())
            continue;
        const QByteArray bytes = Utf8Stream::encode(appended.data);
        check(log.entry(n).byteCount == bytes.size());
        check(log.entryBytes(n) == bytes);
    }

    // Cleared, it is a fresh log.
    log.clear();
    check(log.isEmpty() && log.text().isEmpty() && log.droppedChars() == 0);
    check(log.endEntry() == 0 && log.lineCount() == 1);
    // A status line has no line break before it (a tiny budget may not keep even its one
    // character).
    log.AppendStatus(QStringLiteral("x"));
    check(log.endPosition() == 1 && log.firstEntry() == 0 && log.endEntry() == 1);
    return 0;
}
