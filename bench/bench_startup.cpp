// Start-up benchmark, Pelorin's side: the program as app/main.cpp builds it, then it reports when
// the window was first painted (relative to PELORIN_BENCH_T0_NS, CLOCK_MONOTONIC, set by the
// runner just before it started this process) and its memory after a second of idling.
#include "app/program.h"
#include "app/program_fonts.h"
#include "startup_probe.h"

#include <QApplication>

using namespace pelorin;

int main(int argc, char *argv[])
{
    startupMark("main");
    QApplication app(argc, argv);
    startupMark("application");
    const WindowFonts fonts = programFonts();
    setUpApplication(fonts);
    startupMark("set_up");
    Program program(fonts);
    startupMark("built");
    StartupProbe probe(&program.window());
    program.show();
    startupMark("show");
    return QApplication::exec();
}
