#include "message_log_view.h"

#include "message_log.h"

MessageLogView::MessageLogView(MessageLog *log, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_log(log)
{}

MessageLogView::~MessageLogView() = default;
