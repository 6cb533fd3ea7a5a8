#pragma once

#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/message_log_view.h"

#include <QTest>

// The message log's view as the window has it: the size of its place and the window's font.
struct LogViewFixture
{
    explicit LogViewFixture(qsizetype budget = pelorin::MessageLog::DefaultBudget)
        : log(budget)
        , view(&log)
    {
        view.setFont(pelorin::programFonts().window);
        view.resize(351, 261);
    }

    // Shown, active and focused.
    bool show()
    {
        view.show();
        view.activateWindow();
        view.setFocus();
        return QTest::qWaitForWindowExposed(&view);
    }

    pelorin::MessageLog log;
    pelorin::MessageLogView view;
};
