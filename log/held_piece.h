#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <utility>

namespace pelorin {

// Characters of the message log held outside it, as they were when taken, without a copy: a
// piece shares its chunk's storage, and the log never reuses or writes over storage that is
// held, so the text stays as it was after its lines gave way, after the log was cleared and after
// the log is gone.
class HeldPiece
{
public:
    // `size` characters from `from` of Latin-1 storage, or of UTF-16 storage when wide.
    HeldPiece(std::shared_ptr<const void> storage, qsizetype from, qsizetype size, bool wide)
        : m_storage(std::move(storage))
        , m_from(from)
        , m_size(size)
        , m_wide(wide)
    {}

    qsizetype size() const { return m_size; }
    bool isWide() const { return m_wide; }
    // The characters, one byte each (Latin-1) when not wide, two (UTF-16) when wide.
    const uchar *latin1() const { return static_cast<const uchar *>(m_storage.get()) + m_from; }
    const char16_t *utf16() const
    {
        return static_cast<const char16_t *>(m_storage.get()) + m_from;
    }
    void appendTo(QString &out) const;

private:
    std::shared_ptr<const void> m_storage;
    qsizetype m_from;
    qsizetype m_size;
    bool m_wide;
};

} // namespace pelorin
