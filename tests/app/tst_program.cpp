// The program as app/main.cpp starts it: what its show() does to Qt's global thread pool until
// the first frame, and that it always gives the pool its limit back.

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
    void cleanup();
    void thePoolRunsOneThreadForTheFirstFrameAndGetsItsLimitBack_data();
    void thePoolRunsOneThreadForTheFirstFrameAndGetsItsLimitBack();
    void aSecondShowLeavesThePoolAlone();

private:
    WindowFonts m_fonts;
};

void tst_Program::initTestCase()
{
    m_fonts = programFonts();
    setUpApplication(m_fonts);
}

void tst_Program::cleanup() { QThreadPool::globalInstance()->setMaxThreadCount(7); }

void tst_Program::thePoolRunsOneThreadForTheFirstFrameAndGetsItsLimitBack_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("painted");
    QTest::newRow("after the first paint") << 7 << true;
    QTest::newRow("a limit of one stays one") << 1 << true;
    QTest::newRow("the program gone before it painted") << 5 << false;
}

void tst_Program::thePoolRunsOneThreadForTheFirstFrameAndGetsItsLimitBack()
{
    QFETCH(int, limit);
    QFETCH(bool, painted);
    QThreadPool *const pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(limit);

    auto program = std::make_unique<Program>(m_fonts);
    // The log's scroll bar is the tallest control there is: the raster engine would share its
    // fills out among the pool's threads.
    auto *const bar = program->window().findChild<QScrollBar *>();
    QVERIFY(bar);
    PaintWatch watch(bar);
    program->show();
    QCOMPARE(pool->maxThreadCount(), 1);
    if (!painted) {
        program.reset();
        QCOMPARE(pool->maxThreadCount(), limit);
        return;
    }
    QVERIFY(QTest::qWaitForWindowExposed(&program->window()));
    QVERIFY(QTest::qWaitFor([&] { return watch.limitAtFirstPaint != 0; }));
    QCOMPARE(watch.limitAtFirstPaint, 1);
    QTRY_COMPARE(pool->maxThreadCount(), limit);
    program.reset();
    QCOMPARE(pool->maxThreadCount(), limit);
}

// Shown again (after a hide, say) the window is not held up, nor is the pool changed.
void tst_Program::aSecondShowLeavesThePoolAlone()
{
    QThreadPool *const pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(7);
    Program program(m_fonts);
    program.show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.window()));
    QTRY_COMPARE(pool->maxThreadCount(), 7);
    program.window().hide();
    program.show();
    QCOMPARE(pool->maxThreadCount(), 7);
}

QTEST_MAIN(tst_Program)
#include "tst_program.moc"
