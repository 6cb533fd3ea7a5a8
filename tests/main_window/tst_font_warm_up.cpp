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
    const FontWarmUp::Samples &s = FontWarmUp::samples();
    QSet<int> scripts;
    for (std::size_t i = 0; i < s.starts.size(); ++i) {
        const qsizetype from = s.starts[i];
        const qsizetype to = i + 1 < s.starts.size() ? s.starts[i + 1] : s.text.size();
        QVERIFY(to - from == 1 || to - from == 2);
        const char32_t c = to - from == 2
                               ? QChar::surrogateToUcs4(s.text.at(from), s.text.at(from + 1))
                               : s.text.at(from).unicode();
        QVERIFY(QChar::category(c) != QChar::Other_NotAssigned);
        QVERIFY(QChar::category(c) != QChar::Other_PrivateUse);
        scripts.insert(int(QChar::script(c)));
    }
    QCOMPARE(qsizetype(scripts.size()), qsizetype(s.starts.size()));
    // Those random bytes decode to among them: Greek, Hebrew, Arabic, CJK, emoji's plane.
    for (const char32_t c : {0x3b1u, 0x5d0u, 0x627u, 0x4e2du, 0x10900u})
        QVERIFY2(scripts.contains(int(QChar::script(c))), qPrintable(QString::number(c, 16)));
}

void tst_FontWarmUp::itRunsAfterTheFirstShowAndAgainAfterAFontChange()
{
    QWidget widget;
    FontWarmUp warmUp(&widget);
    QTest::qWait(FontWarmUp::DelayMs * 2);
    QVERIFY(!warmUp.done()); // not before the widget shows
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTRY_VERIFY_WITH_TIMEOUT(warmUp.done(), 20000);

    QFont bigger = widget.font();
    bigger.setPointSizeF(bigger.pointSizeF() * 2);
    widget.setFont(bigger);
    QVERIFY(!warmUp.done());
    QTRY_VERIFY_WITH_TIMEOUT(warmUp.done(), 20000);
}

QTEST_MAIN(tst_FontWarmUp)
#include "tst_font_warm_up.moc"
