/*
 * Checks the command line at two levels. Most tables feed argument lists straight to
 * readCommandLine() and compare the action, the errors and the kept platform and display; the
 * usage text is checked on its own. The last two tests start the real binary in an environment
 * stripped of its display settings, one comparing both output streams and the exit code, the other
 * waiting until the window is drawn on a platform that needs no display.
 */
#include "app/command_line.h"

#include <QProcess>
#include <QTest>

using namespace pelorin;

using Action = CommandLine::Action;
// Makes the enum known to Qt's meta-type system, which the Action column and its QFETCH rely on.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// The parser gets the program's name first, as in argv; the rows leave it out.
QStringList withProgram(const QStringList &arguments)
{
    return QStringList{QStringLiteral("pelorin")} + arguments;
}

// Holds no line end of its own, so the rows that expect it add one.
const QString TryLine = QString::fromLatin1(TryHelp);

// The environment of a start without any display: no X11 or Wayland display and no platform
// chosen, as over ssh without -X.
QProcessEnvironment withoutDisplay()
{
    // Starts from the full environment, so everything but the three names below still reaches the
    // child; the test's own environment is not changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// An exitCode of -1 means there was no normal exit: the program did not start, crashed or ran out
// of time.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The real program, run to its end with `arguments` and no display.
Run runProgram(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.start(QStringLiteral(PELORIN_BINARY), arguments);
    // This is also false when the program never started. Either way the row fails on the -1 of an
    // empty Run, and the second wait lets the killed process end before its QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

// QTest runs each slot once for every row that the slot of the same name ending in _data adds.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatTheArgumentsAskFor_data();
    void readsWhatTheArgumentsAskFor();
    void namesEveryWrongArgument_data();
    void namesEveryWrongArgument();
    void keepsThePlatformAndDisplayForTheDisplayCheck_data();
    void keepsThePlatformAndDisplayForTheDisplayCheck();
    void usageSaysWhatTheProgramIsAndWhereItsManualIs();
    void programAnswersOnItsStreamsWithItsExitCode_data();
    void programAnswersOnItsStreamsWithItsExitCode();
    void programStartsWithoutADisplayOnAPlatformThatNeedsNone_data();
    void programStartsWithoutADisplayOnAPlatformThatNeedsNone();
};

void tst_CommandLine::readsWhatTheArgumentsAskFor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");

    QTest::newRow("none") << QStringList{} << Action::Run;
    QTest::newRow("--help") << QStringList{"--help"} << Action::PrintUsage;
    QTest::newRow("-h") << QStringList{"-h"} << Action::PrintUsage;
    QTest::newRow("--version") << QStringList{"--version"} << Action::PrintVersion;
    QTest::newRow("-v") << QStringList{"-v"} << Action::PrintVersion;
    // The order given does not decide: --version comes first here and usage is still printed.
    QTest::newRow("help wins over version")
        << QStringList{"--version", "--help"} << Action::PrintUsage;
    // Options with and without a value are mixed on purpose. If -qwindowtitle did not take its
    // value, 'a title' would be refused as an unexpected argument; if -reverse took one, it would
    // swallow -qwindowtitle.
    QTest::newRow("Qt's options with their values")
        << QStringList{"-platform",   "offscreen",     "-style",  "fusion",
                       "-reverse",    "-qwindowtitle", "a title", "-qwindowgeometry",
                       "600x400+0+0", "-widgetcount"}
        << Action::Run;
    QTest::newRow("Qt's X11 options")
        << QStringList{"-display", ":1",    "-geometry", "600x400", "-title",
                       "t",        "-name", "n",         "-nograb"}
        << Action::Run;
    QTest::newRow("-style=, -stylesheet=, -qmljsdebugger=")
        << QStringList{"-style=fusion", "-stylesheet=a.qss", "-qmljsdebugger=port:3768"}
        << Action::Run;
    // The word after -qwindowtitle is used up as its value before it can count as an option, so
    // the action stays Run.
    QTest::newRow("a Qt option's value that looks like an option")
        << QStringList{"-qwindowtitle", "--help"} << Action::Run;
    QTest::newRow("two leading dashes, as Qt takes them")
        << QStringList{"--platform", "offscreen"} << Action::Run;
    QTest::newRow("Qt's options before --version")
        << QStringList{"-platform", "offscreen", "--version"} << Action::PrintVersion;
}

void tst_CommandLine::readsWhatTheArgumentsAskFor()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);

    const CommandLine line = readCommandLine(withProgram(arguments));
    // Errors are compared first, so that a refused row shows its messages and not just a wrong
    // action.
    QCOMPARE(line.errors, QStringList());
    QCOMPARE(line.action, action);
}

void tst_CommandLine::namesEveryWrongArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("a word") << QStringList{"listen"} << QStringList{"unexpected argument 'listen'"};
    QTest::newRow("an unknown long option")
        << QStringList{"--port"} << QStringList{"unknown option '--port'"};
    QTest::newRow("an unknown option with a value")
        << QStringList{"--port=7000"} << QStringList{"unknown option '--port=7000'"};
    // Both -h and -v are known alone, yet together they are looked up as one name.
    QTest::newRow("letters are not bundled")
        << QStringList{"-hv"} << QStringList{"unknown option '-hv'"};
    // The errors do not follow the order typed: 'host' comes first but is listed after '-x'. The
    // valid --help does not rescue the line either, as the action must still be Refuse.
    QTest::newRow("each of several, options first")
        << QStringList{"host", "-x", "--help"}
        << QStringList{"unknown option '-x'", "unexpected argument 'host'"};
    // The -- itself raises no error; it only turns what follows into plain arguments.
    QTest::newRow("after --, an option is an argument")
        << QStringList{"--", "--help"} << QStringList{"unexpected argument '--help'"};
    QTest::newRow("a lone dash") << QStringList{"-"} << QStringList{"unexpected argument '-'"};
    QTest::newRow("an empty argument") << QStringList{""} << QStringList{"unexpected argument ''"};
    QTest::newRow("a Qt option without its value")
        << QStringList{"-platform"} << QStringList{"missing value after '-platform'"};
    QTest::newRow("a value where none is taken")
        << QStringList{"--version=2"} << QStringList{"unexpected value after '--version'"};
    // Qt reads these only as two arguments; it would leave the one it does not know unused.
    QTest::newRow("-platform=")
        << QStringList{"-platform=offscreen"}
        << QStringList{"'-platform=offscreen': give the value of -platform as the next argument"};
    // The message quotes the argument as typed, with two dashes, but names the option with one.
    QTest::newRow("--display=")
        << QStringList{"--display=:1"}
        << QStringList{"'--display=:1': give the value of -display as the next argument"};
    // One error only: the word after the option must not be reported a second time as an
    // unexpected argument.
    QTest::newRow("-qmljsdebugger without =")
        << QStringList{"-qmljsdebugger", "port:3768"}
        << QStringList{"'-qmljsdebugger': give its value after '=' (-qmljsdebugger=VALUE)"};
}

void tst_CommandLine::namesEveryWrongArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, errors);

    const CommandLine line = readCommandLine(withProgram(arguments));
    QCOMPARE(line.action, Action::Refuse);
    // The whole list is compared, so a missing, extra or reordered message fails the row.
    QCOMPARE(line.errors, errors);
}

void tst_CommandLine::keepsThePlatformAndDisplayForTheDisplayCheck_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");

    QTest::newRow("none") << QStringList{} << QString() << QString();
    QTest::newRow("-platform") << QStringList{"-platform", "offscreen"} << "offscreen" << QString();
    // The value is kept whole, with what follows the colon, not cut down to the platform's name.
    QTest::newRow("with options") << QStringList{"-platform", "xcb:nograb"} << "xcb:nograb"
                                  << QString();
    QTest::newRow("-display") << QStringList{"-display", "remote:0"} << QString() << "remote:0";
    // The display is typed first here, while the columns hold the platform first.
    QTest::newRow("both, doubled dashes")
        << QStringList{"--display", ":2", "--platform", "xcb"} << "xcb"
        << ":2";
}

void tst_CommandLine::keepsThePlatformAndDisplayForTheDisplayCheck()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(QString, display);

    const CommandLine line = readCommandLine(withProgram(arguments));
    QCOMPARE(line.action, Action::Run);
    QCOMPARE(line.platform, platform);
    QCOMPARE(line.display, display);
}

void tst_CommandLine::usageSaysWhatTheProgramIsAndWhereItsManualIs()
{
    const QString usage = usageText();
    QVERIFY(usage.startsWith(QLatin1String("Usage: pelorin [--help | --version]\n")));
    QVERIFY(usage.contains(QLatin1String("desktop tool for exercising a network peer")));
    QVERIFY(usage.contains(QLatin1String("takes no other arguments")));
    QVERIFY(usage.contains(QLatin1String("  /usr/share/doc/pelorin/README.md\n")));
    // The macro has to be a string literal, since it is joined to its neighbours at compile time.
    QVERIFY(usage.contains(QStringLiteral("  " PELORIN_INSTALLED_README "\n")));
    QVERIFY(usage.contains(QLatin1String("pelorin(1)")));
    // Keeps the text within an 80-column terminal; the line that is too long is printed on
    // failure.
    for (const QString &line : usage.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

void tst_CommandLine::programAnswersOnItsStreamsWithItsExitCode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Usage and version must work without a display, as each row here runs without one.
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usageText() << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringLiteral("pelorin " PELORIN_VERSION "\n") << QString();
    // Wrong arguments give exit code 2 and a missing display gives 1; both leave standard output
    // empty.
    QTest::newRow("an unknown option") << QStringList{"--listen"} << 2 << QString()
                                       << "pelorin: unknown option '--listen'\n" + TryLine + "\n";
    // Each wrong argument has its own line, and the hint follows once at the end.
    QTest::newRow("an argument")
        << QStringList{"127.0.0.1", "7000"} << 2 << QString()
        << "pelorin: unexpected argument '127.0.0.1'\npelorin: unexpected argument '7000'\n"
               + TryLine + "\n";
    QTest::newRow("none, without a display")
        << QStringList{} << 1 << QString()
        << QStringLiteral("pelorin: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                          "start it from a desktop session\n");
    QTest::newRow("on X11, without a display")
        << QStringList{"-platform", "xcb"} << 1 << QString()
        << QStringLiteral("pelorin: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                          "start it from a desktop session\n");
}

void tst_CommandLine::programAnswersOnItsStreamsWithItsExitCode()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Run run = runProgram(arguments);
    // Standard error goes first because a failed QCOMPARE ends the test, and the program's own
    // message explains more than its exit code.
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, exitCode);
}

void tst_CommandLine::programStartsWithoutADisplayOnAPlatformThatNeedsNone_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen"};
    QTest::newRow("with other Qt options") << QStringList{
        "--platform", "offscreen", "-style=fusion", "-reverse", "-qwindowtitle", "t"};
}

void tst_CommandLine::programStartsWithoutADisplayOnAPlatformThatNeedsNone()
{
    QFETCH(QStringList, arguments);

    // Qt says when it draws the window; the program is ended once it has.
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.widgets.painting=true"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PELORIN_BINARY), arguments);
    QVERIFY(process.waitForStarted());
    QByteArray err;
    bool drawn = false;
    // Each read drains the stream, so the output is gathered in `err` and searched whole: a
    // message may arrive in two pieces. An ended program also stops the wait, so an early exit
    // fails at once instead of after 30 seconds.
    const auto drawnOrEnded = [&] {
        err += process.readAllStandardError();
        drawn = err.contains("Drawing QRegion(") && err.contains("name=\"frmMain\")");
        return drawn || process.state() == QProcess::NotRunning;
    };
    // The condition is evaluated again and again with the event loop running in between, which is
    // what brings in new output and state changes.
    QTRY_VERIFY_WITH_TIMEOUT(drawnOrEnded(), 30000);
    // Must be read before kill(), after which the process no longer counts as running. A program
    // that drew its window and then quit by itself fails the check below.
    const bool running = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished();
    QVERIFY2(drawn && running, err.constData());
    QVERIFY(!err.contains("no display"));
}

// Runs on a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
