/*
 * Checks that the sample text holds one assigned character for each script, and that the warm-up
 * waits until its widget is shown, then runs again after the widget's font changes.
 */
#include "main_window/font_warm_up.h"

#include <QSet>
#include <QTest>
#include <QWidget>

using namespace pelorin;

class tst_FontWarmUp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theSamplesHoldOneAssignedCharacterOfEachScript();
    void itRunsAfterTheFirstShowAndAgainAfterAFontChange();
};

void tst_FontWarmUp::theSamplesHoldOneAssignedCharacterOfEachScript()
{
    const QString &s = FontWarmUp::samples();
    QSet<int> scripts;
    for (const QChar c : s) {
        QVERIFY(c.category() != QChar::Other_NotAssigned);
        scripts.insert(int(c.script()));
    }
    // Equal sizes mean that no two samples share a script, as the set drops duplicates.
    QCOMPARE(qsizetype(scripts.size()), s.size());
    // Those random bytes decode to on nearly every row, among them Greek, Cyrillic, Hebrew,
    // Arabic and NKo.
    for (const char16_t c : {u'\u03b1', u'\u0416', u'\u05d0', u'\u0627', u'\u07c0'})
        QVERIFY2(scripts.contains(int(QChar::script(c))), qPrintable(QString::number(c, 16)));
}

void tst_FontWarmUp::itRunsAfterTheFirstShowAndAgainAfterAFontChange()
{
    QWidget widget;
    FontWarmUp warmUp(&widget);
    // Twice the delay, so that a timer started at construction would have fired by now.
    QTest::qWait(FontWarmUp::DelayMs * 2);
    QVERIFY(!warmUp.done()); // not before the widget shows
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTRY_VERIFY_WITH_TIMEOUT(warmUp.done(), 20000);

    QFont bigger = widget.font();
    bigger.setPointSizeF(bigger.pointSizeF() * 2);
    widget.setFont(bigger);
    // Must be false as soon as setFont() returns, or the wait below would pass on the first run's
    // result.
    QVERIFY(!warmUp.done());
    QTRY_VERIFY_WITH_TIMEOUT(warmUp.done(), 20000);
}

QTEST_MAIN(tst_FontWarmUp)
#include "tst_font_warm_up.moc"
