/*
 * Stops early when the environment names no display, else shares one set of fonts between
 * application and window.
 */
#include "app/program.h"
#include "app/program_fonts.h"

#include <QApplication>

#include <cstdio>

using namespace pelorin;

int main(int argc, char *argv[])
{
    // Comes before QApplication, which aborts when no platform plugin loads;
    // QT_QPA_PLATFORM=offscreen passes without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("pelorin: no display found (DISPLAY and WAYLAND_DISPLAY are unset); start it "
                   "from a desktop session\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    const WindowFonts fonts = programFonts();
    setUpApplication(fonts);
    // Declared after app so that its widgets are destroyed first, as Qt requires.
    Program program(fonts);
    program.show();
    return QApplication::exec();
}
