#pragma once

#include "log/held_piece.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <memory>

namespace pelorin {

// Storage for Size characters of the message log's text. A chunk holds one byte a character
// (Latin-1) until a character above U+00FF comes, then two (UTF-16): received text is mostly
// ASCII, and every byte of a flood lands in fresh memory that the kernel has to clear first. On
// Linux the storage is 2 MiB-aligned (StorageReserve::allocate) so that the kernel can back it
// with huge pages.
//
// The storage is shared with the HeldPieces taken from it; a chunk whose storage is held is
// never cleared for reuse, and widening leaves the narrow storage to its holders.
class LogChunk
{
public:
    static constexpr qsizetype Size = qsizetype(1) << 21;
    static constexpr qsizetype NarrowBytes = Size;
    static constexpr qsizetype WideBytes = Size * qsizetype(sizeof(char16_t));

    // Storage of Size characters, taken over: NarrowBytes, or WideBytes when wide. It goes back
    // with StorageReserve::release() once neither the chunk nor a piece holds it.
    LogChunk(void *storage, bool wide);
    LogChunk(LogChunk &&other) noexcept;
    LogChunk &operator=(LogChunk &&other) noexcept;
    LogChunk(const LogChunk &) = delete;
    LogChunk &operator=(const LogChunk &) = delete;
    ~LogChunk() = default;

    qsizetype size() const { return m_size; }
    bool isWide() const { return m_wide; }
    void clear() { m_size = 0; } // keeps the storage, narrow or wide
    // Copies as much of s as is Latin-1 while the chunk is narrow, all of it once it is wide;
    // returns how many characters it took. While narrow, adds to `above7F` how many of those
    // are above U+007F (they take two bytes in UTF-8, the others one): counted with the copy,
    // that costs next to nothing.
    qsizetype append(QStringView s, qsizetype &above7F);
    // Two bytes a character from now on, in `storage` (WideBytes, taken over).
    void widen(void *storage);
    QChar at(qsizetype i) const;
    void appendTo(QString &out, qsizetype from, qsizetype n) const;
    qsizetype storageBytes() const;
    bool isHeld() const { return m_storage.use_count() > 1; }
    HeldPiece hold(qsizetype from, qsizetype n) const;

private:
    std::shared_ptr<void> m_storage;
    bool m_wide = false;
    qsizetype m_size = 0;
};

} // namespace pelorin
