// The program as app/main.cpp starts it: what its show() does to Qt's global thread pool.

#include "app/program.h"
#include "app/program_fonts.h"

#include <QEvent>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace pelorin;

namespace {

// Notes the global pool's limit when the widget it watches is first painted.
class PaintWatch final : public QObject
{
public:
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    int limitAtFirstPaint = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && limitAtFirstPaint == 0)
            limitAtFirstPaint = QThreadPool::globalInstance()->maxThreadCount();
        return false;
    }
};

} // namespace

class tst_Program : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void thePoolRunsOneThreadThatStays();
    void aSecondShowLeavesThePoolAlone();

private:
    WindowFonts m_fonts;
};

void tst_Program::initTestCase()
{
    m_fonts = programFonts();
    setUpApplication(m_fonts);
}

// One thread from the first frame on, started by it and kept: no thread starts later, when the
// program may be out of descriptors.
void tst_Program::thePoolRunsOneThreadThatStays()
{
    QThreadPool *const pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(7);
    Program program(m_fonts);
    // The log's scroll bar is the tallest control there is: the raster engine would share its
    // fills out among the pool's threads.
    auto *const bar = program.window().findChild<QScrollBar *>();
    QVERIFY(bar);
    PaintWatch watch(bar);
    program.show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.window()));
    QVERIFY(QTest::qWaitFor([&] { return watch.limitAtFirstPaint != 0; }));
    QCOMPARE(watch.limitAtFirstPaint, 1);
    QTest::qWait(100);
    QCOMPARE(pool->maxThreadCount(), 1);
    QCOMPARE(pool->expiryTimeout(), -1);
}

// Shown again (after a hide, say) the window leaves the pool as it is.
void tst_Program::aSecondShowLeavesThePoolAlone()
{
    QThreadPool *const pool = QThreadPool::globalInstance();
    Program program(m_fonts);
    program.show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.window()));
    pool->setMaxThreadCount(3);
    program.window().hide();
    program.show();
    QCOMPARE(pool->maxThreadCount(), 3);
}

QTEST_MAIN(tst_Program)
#include "tst_program.moc"
