#pragma once

#include <QString>
#include <QStringList>

namespace pelorin {

// What the program's arguments ask for. They are read before the application object exists, so
// that --help and --version work without a display.
struct CommandLine
{
    enum class Action { Run, PrintUsage, PrintVersion, Refuse };

    Action action = Action::Run;
    // Where the action is Refuse: one line for each argument that is wrong, naming it.
    QStringList errors;
    // The values of Qt's -platform and -display where they are given, for the display check.
    QString platform;
    QString display;
};

// Reads `arguments` (the program's name first, as in argv). Qt's own options (-platform NAME,
// -style NAME, -reverse and the others QGuiApplication and QApplication take) are accepted and
// left in argv for QApplication; -h/--help and -v/--version ask for the texts below; anything
// else is refused, and so is the whole command line with it.
CommandLine readCommandLine(const QStringList &arguments);

// What --help prints: what the program is, its options, and where its manual is installed.
QString usageText();

// What --version prints: "pelorin" and the project's version.
QString versionText();

// The line printed after the errors of a refused command line.
inline constexpr char TryHelp[] = "Try 'pelorin --help'.";

} // namespace pelorin
