#pragma once

// The window as the program builds it (controls, logic and the real socket component), for tests
// against peers of their own on loopback.

#include "program.h"
#include "program_fonts.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

constexpr int Patience = 10000; // ms to wait for something that should happen at once

// Sockets open in this process. Only sockets: Qt's worker threads come and go with an event
// descriptor each.
inline int openSockets()
{
    const QDir dir(QStringLiteral("/proc/self/fd"));
    int sockets = 0;
    for (const QString &name : dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        sockets += QFile::symLinkTarget(dir.filePath(name)).contains(QStringLiteral("socket:"));
    return sockets;
}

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
