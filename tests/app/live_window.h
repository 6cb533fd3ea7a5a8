#pragma once

// The window as the program builds it (controls, logic and the real socket component), for tests
// against peers of their own on loopback.

#include "app/program.h"
#include "app/program_fonts.h"
#include "support/loopback.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

using namespace pelorin;

constexpr int Patience = 10000; // ms to wait for something that should happen at once

// The program's fonts, with the application set up for them as the program sets it up.
inline WindowFonts setUpLikeTheProgram()
{
    WindowFonts fonts = programFonts();
    setUpApplication(fonts);
    return fonts;
}

// The program, shown on the offscreen platform; `ready` once startup has run.
struct LiveWindow
{
    Program program{setUpLikeTheProgram()};
    frmMain &window = program.window();
    NetSocket *socket = &program.socket();
    bool ready = false;

    LiveWindow()
    {
        window.show();
        ready = QTest::qWaitFor([this] { return !window.txtLocalHost->text().isEmpty(); },
                                Patience);
    }
};
