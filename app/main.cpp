/*
 * Settles help, version, refused arguments and a missing display first, each with its own early
 * return, and only then builds the application, its fonts and the window.
 */
#include "app/command_line.h"
#include "app/display_check.h"
#include "app/program.h"
#include "app/program_fonts.h"

#include <QApplication>

#include <cstdio>

using namespace pelorin;

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = readCommandLine(arguments);
    switch (line.action) {
    case CommandLine::Action::PrintUsage:
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::PrintVersion:
        std::fputs(versionText().toLocal8Bit().constData(), stdout);
        return 0;
    // For example, `pelorin --foo` prints "pelorin: unknown option '--foo'" and the hint to
    // stderr, then exits with 2.
    case CommandLine::Action::Refuse:
        for (const QString &error : line.errors)
            std::fprintf(stderr, "pelorin: %s\n", error.toLocal8Bit().constData());
        std::fprintf(stderr, "%s\n", TryHelp);
        return 2;
    case CommandLine::Action::Run: break;
    }

    if (displayMissing(DisplayEnvironment::ofProcess(line.platform, line.display))) {
        std::fputs(NoDisplayMessage, stderr);
        return 1;
    }

    QApplication app(argc, argv);
    // Font lookup needs the QApplication to exist; `program`, declared after `app`, is destroyed
    // before it, as widgets must be.
    const WindowFonts fonts = programFonts();
    setUpApplication(fonts);
    Program program(fonts);
    program.show();
    return QApplication::exec();
}
