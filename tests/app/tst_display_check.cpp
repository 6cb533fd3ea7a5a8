/*
 * Checks displayMissing(), which answers from five strings whether the window system that would be
 * used has no display to reach, and DisplayEnvironment::ofProcess(), which gathers those strings.
 * The table test builds its DisplayEnvironment by hand from a row's texts, so each case states its
 * whole input. The other test sets this process's own variables and then looks at which field each
 * value lands in.
 */
#include "app/display_check.h"

#include <QTest>

using namespace pelorin;

class tst_DisplayCheck : public QObject
{
    Q_OBJECT

private slots:
    void missesADisplayOnlyWhereTheWindowSystemNeedsOne_data();
    void missesADisplayOnlyWhereTheWindowSystemNeedsOne();
    void readsThisProcesssVariables();
};

void tst_DisplayCheck::missesADisplayOnlyWhereTheWindowSystemNeedsOne_data()
{
    // Values in a row are streamed in this column order, and QFETCH finds them by these names. The
    // last column is the answer expected from displayMissing().
    QTest::addColumn<QString>("platformArgument");
    QTest::addColumn<QString>("displayArgument");
    QTest::addColumn<QString>("platformVariable");
    QTest::addColumn<QString>("x11Display");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<bool>("missing");

    // This build's default platform is X11 or Wayland on Linux, where the tests run.
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "" << true;
    // With no platform named, a display of either kind is enough, here X11's and in the next row
    // Wayland's.
    QTest::newRow("DISPLAY") << ""
                             << ""
                             << ""
                             << ":0"
                             << "" << false;
    QTest::newRow("WAYLAND_DISPLAY") << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "wayland-0" << false;
    // The argument does the work of the variable: ":99" with an empty DISPLAY is not missing.
    QTest::newRow("-display") << ""
                              << ":99"
                              << ""
                              << ""
                              << "" << false;
    QTest::newRow("-platform xcb") << "xcb"
                                   << ""
                                   << ""
                                   << ""
                                   << "" << true;
    // Options after the colon must not hide the platform's name: "xcb:nograb" is judged as xcb, so
    // without a display the answer is true.
    QTest::newRow("-platform with options") << "xcb:nograb"
                                            << ""
                                            << ""
                                            << ""
                                            << "" << true;
    QTest::newRow("-platform wayland-egl") << "wayland-egl"
                                           << ""
                                           << ""
                                           << ""
                                           << "" << true;
    QTest::newRow("-platform offscreen") << "offscreen"
                                         << ""
                                         << ""
                                         << ""
                                         << "" << false;
    QTest::newRow("-platform vnc") << "vnc"
                                   << ""
                                   << ""
                                   << ""
                                   << "" << false;
    QTest::newRow("QT_QPA_PLATFORM offscreen") << ""
                                               << ""
                                               << "offscreen"
                                               << ""
                                               << "" << false;
    QTest::newRow("QT_QPA_PLATFORM xcb") << ""
                                         << ""
                                         << "xcb"
                                         << ""
                                         << "" << true;
    // In a list it takes entries that all need a display to make one missing. Here both do; in the
    // next row offscreen does not, so the answer turns false.
    QTest::newRow("a list of X11 and Wayland") << ""
                                               << ""
                                               << "wayland;xcb"
                                               << ""
                                               << "" << true;
    QTest::newRow("a list that falls back to offscreen") << ""
                                                         << ""
                                                         << "wayland;offscreen"
                                                         << ""
                                                         << "" << false;
    // This row and the next swap the same two names, so a check that preferred the variable would
    // get both wrong.
    QTest::newRow("the argument wins over the variable, to offscreen") << "offscreen"
                                                                       << ""
                                                                       << "xcb"
                                                                       << ""
                                                                       << "" << false;
    QTest::newRow("the argument wins over the variable, to xcb") << "xcb"
                                                                 << ""
                                                                 << "offscreen"
                                                                 << ""
                                                                 << "" << true;
}

void tst_DisplayCheck::missesADisplayOnlyWhereTheWindowSystemNeedsOne()
{
    QFETCH(QString, platformArgument);
    QFETCH(QString, displayArgument);
    QFETCH(QString, platformVariable);
    QFETCH(QString, x11Display);
    QFETCH(QString, waylandDisplay);
    QFETCH(bool, missing);

    // The braces fill the fields by position and the five are of the same type, so a changed order
    // would still compile and judge the wrong texts.
    const DisplayEnvironment environment{platformArgument, displayArgument, platformVariable,
                                         x11Display, waylandDisplay};
    QCOMPARE(displayMissing(environment), missing);
}

void tst_DisplayCheck::readsThisProcesssVariables()
{
    // No two of the five values are alike (":7" in the variable, ":8" in the argument), so a field
    // read from the wrong source shows. The variables stay set until the process ends, and a test
    // added after this one would inherit them.
    qputenv("QT_QPA_PLATFORM", "minimal");
    qputenv("DISPLAY", ":7");
    qputenv("WAYLAND_DISPLAY", "wayland-7");
    const DisplayEnvironment environment = DisplayEnvironment::ofProcess(QStringLiteral("xcb"),
                                                                         QStringLiteral(":8"));
    QCOMPARE(environment.platformArgument, QStringLiteral("xcb"));
    QCOMPARE(environment.displayArgument, QStringLiteral(":8"));
    QCOMPARE(environment.platformVariable, QStringLiteral("minimal"));
    QCOMPARE(environment.x11Display, QStringLiteral(":7"));
    QCOMPARE(environment.waylandDisplay, QStringLiteral("wayland-7"));
}

// Creates a QCoreApplication, which loads no platform plugin, so these tests run on a machine
// without a display.
QTEST_GUILESS_MAIN(tst_DisplayCheck)
#include "tst_display_check.moc"
