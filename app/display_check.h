#pragma once

#include <QString>

namespace pelorin {

// The window systems that need a display server, X11 and Wayland, and whether one is named.
// Asked before the application object exists, so that a start without a display ends with a
// sentence on the terminal instead of Qt's abort. Every other platform (offscreen, minimal,
// eglfs, macOS's, Windows') is left to start.
struct DisplayEnvironment
{
    QString platformArgument; // -platform's value; empty without
    QString displayArgument;  // -display's value; empty without
    QString platformVariable; // QT_QPA_PLATFORM
    QString x11Display;       // DISPLAY
    QString waylandDisplay;   // WAYLAND_DISPLAY

    // This process's variables, with the arguments given.
    static DisplayEnvironment ofProcess(const QString &platformArgument,
                                        const QString &displayArgument);
};

// Whether the platform Qt will load (the argument's, else the variable's, else this system's
// default) is X11 or Wayland, or a list of nothing else, while no display is named.
bool displayMissing(const DisplayEnvironment &environment);

// What the program prints where the display is missing.
inline constexpr char NoDisplayMessage[] =
    "pelorin: no display found (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop "
    "session\n";

} // namespace pelorin
