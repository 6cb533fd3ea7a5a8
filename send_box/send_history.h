#pragma once

#include <QList>
#include <QString>

namespace pelorin {

// The texts sent in this run, for Up and Down in the send box; never stored. It holds the last
// MaxTexts of them and at most MaxBytes in all, the oldest going first when either limit is
// passed.
//
// Up steps to older texts and Down to newer ones; at either end a step stays where it is. The
// text being typed when Up is first pressed is kept as if it were the newest, and Down past the
// newest brings it back. Changes made to a text Up brought back are not kept. Sending starts the
// stepping again from the newest.
class SendHistory
{
public:
    static constexpr qsizetype MaxTexts = 100;
    static constexpr qsizetype MaxBytes = qsizetype(64) << 20; // two bytes a UTF-16 unit

    explicit SendHistory(qsizetype maxTexts = MaxTexts, qsizetype maxBytes = MaxBytes);

    // A text was sent. As in a shell, sending the newest text again keeps it once. An empty text
    // is not kept, nor is one larger than the whole limit.
    void add(const QString &text);

    // Up and Down, `typed` being what the box holds: each gives what the box should show.
    QString older(const QString &typed);
    QString newer(const QString &typed);

    const QList<QString> &texts() const { return m_texts; } // the oldest first
    qsizetype bytes() const { return m_bytes; }

private:
    static qsizetype sizeOf(const QString &text) { return text.size() * qsizetype(sizeof(QChar)); }

    QList<QString> m_texts;
    qsizetype m_bytes = 0;
    qsizetype m_maxTexts;
    qsizetype m_maxBytes;
    qsizetype m_position = 0; // in m_texts; its size means the text being typed
    QString m_typed;          // what was being typed when Up was first pressed
};

} // namespace pelorin
