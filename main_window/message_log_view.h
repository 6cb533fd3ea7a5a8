#pragma once

#include <QAbstractScrollArea>

class MessageLog;

// The message log's view, txtMsgLog: read-only, selectable, never wraps, paints only what shows.
class MessageLogView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit MessageLogView(MessageLog *log, QWidget *parent = nullptr);
    ~MessageLogView() override;

    MessageLog *log() const { return m_log; }

private:
    MessageLog *m_log;
};
