#include "log_view/font_warm_up.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QWidget>

using namespace pelorin;

class tst_FontWarmUp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theSamplesHoldOneAssignedCharacterOfEachScript();
    void itRunsAfterTheFirstPaintAndAgainAfterAFontChange();
    void itPrintsNothingAboutFontsForScriptsNotYetShown();
};

void tst_FontWarmUp::theSamplesHoldOneAssignedCharacterOfEachScript()
{
    const QString &s = FontWarmUp::samples();
    QSet<int> scripts;
    for (const QChar c : s) {
        QVERIFY(c.category() != QChar::Other_NotAssigned);
        scripts.insert(int(c.script()));
    }
    QCOMPARE(qsizetype(scripts.size()), s.size());
    // Those random bytes decode to on nearly every row, among them Greek, Cyrillic, Hebrew,
    // Arabic and NKo.
    for (const char16_t c : {u'\u03b1', u'\u0416', u'\u05d0', u'\u0627', u'\u07c0'})
        QVERIFY2(scripts.contains(int(QChar::script(c))), qPrintable(QString::number(c, 16)));
}

void tst_FontWarmUp::itRunsAfterTheFirstPaintAndAgainAfterAFontChange()
{
    QWidget widget;
    FontWarmUp warmUp(&widget);
    QTest::qWait(FontWarmUp::DelayMs * 2);
    QVERIFY(!warmUp.done()); // not before the widget shows
    widget.show();
    widget.hide(); // shown, but never painted
    QTest::qWait(FontWarmUp::DelayMs * 2);
    QVERIFY(!warmUp.done());
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTRY_VERIFY_WITH_TIMEOUT(warmUp.done(), 20000);

    QFont bigger = widget.font();
    bigger.setPointSizeF(bigger.pointSizeF() * 2);
    widget.setFont(bigger);
    QVERIFY(!warmUp.done());
    QTRY_VERIFY_WITH_TIMEOUT(warmUp.done(), 20000);
}

// Qt warns, on the terminal, about every font that has no OpenType tables for a script that
// needs them (Syriac and Thaana in DejaVu's fonts, for one) when text of that script is first laid
// out. Loading ahead lays out every script at each start, so it would print some twenty lines of
// that at every start, with no such text anywhere. Other warnings still reach the handler.
void tst_FontWarmUp::itPrintsNothingAboutFontsForScriptsNotYetShown()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenType support missing")));
    QWidget widget;
    QFont font = widget.font();
    font.setPointSizeF(23.5); // a size no other test lays out in: Qt warns once per font and size
    widget.setFont(font);
    FontWarmUp warmUp(&widget);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTRY_VERIFY_WITH_TIMEOUT(warmUp.done(), 20000);

    QTest::ignoreMessage(QtWarningMsg, "still heard");
    qWarning("still heard");
}

QTEST_MAIN(tst_FontWarmUp)
#include "tst_font_warm_up.moc"
