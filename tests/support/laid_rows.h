#pragma once

#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/log_row_layout.h"
#include "log_view/log_row_painter.h"
#include "log_view/log_rows.h"

#include <QStringList>
#include <QWidget>

// Entries laid out as rows in the window's font, measured with every font their letters need,
// without a view.
struct LaidRows
{
    pelorin::MessageLog log;
    pelorin::LogRows rows{log};
    QWidget widget;
    pelorin::LogRowLayout layout{rows, widget};
    pelorin::LogRowPainter painter{layout, widget};

    explicit LaidRows(const QStringList &lines)
    {
        widget.setFont(pelorin::programFonts().window);
        layout.updateMetrics();
        layout.measureInk();
        for (const QString &line : lines)
            log.AppendEntry(line);
    }
};
