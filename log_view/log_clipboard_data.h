#pragma once

#include "log/message_log.h"

#include <QMimeData>

#include <vector>

namespace pelorin {

class LogRows;

// A stretch of the message log on the clipboard (Copy, and the selection clipboard), as text/plain.
//
// It holds the log's own storage for those characters, shared, not a copy of them, and builds
// the text only when a program asks for it: copying the whole of a full log costs no more than
// copying a line, and the paste still gets the text as it was at the copy after those lines gave
// way in the log. Kept bytes go out as U+FFFD.
class LogClipboardData final : public QMimeData
{
    Q_OBJECT

public:
    // The characters from offset `from` to `to` of the rows' text (MessageLog::text()).
    LogClipboardData(const LogRows &rows, qsizetype from, qsizetype to);

    qsizetype size() const { return m_size; }
    // How many times a program has had the text built.
    int textBuilds() const { return m_textBuilds; }

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QString buildText() const;

    QString m_header; // the part of the dropped-characters line, which the log does not hold
    std::vector<MessageLog::HeldPiece> m_pieces;
    qsizetype m_size = 0;
    mutable int m_textBuilds = 0;
};

} // namespace pelorin
