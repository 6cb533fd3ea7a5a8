// Save Log... and Clear Log in a full message log (its budget, 288 MiB), in the program's window
// shown on the offscreen platform. Prints `key value` lines; not a test.
//
//   bench_log_save save DIR    the save, and `cp` of the saved file beside it, on the same disk
//   bench_log_save clear       resident memory: a fresh window, the log full, after Clear
//
// The save goes through LogSaver as the file dialog's choice does, with entries arriving every
// millisecond meanwhile: the largest gap between those ticks says how responsive the window
// stayed.
#include "app/program.h"
#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/log_saver.h"
#include "log_view/message_log_view.h"
#include "main_window/frm_main.h"

#include "measure.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace pelorin;

namespace {

double msSince(long long t0) { return double(bench::nowNs() - t0) / 1e6; }

// Lines of a thousand characters until the oldest give way: the log at its budget.
void fill(MessageLog &log)
{
    const QString line = QString(1000, u'y') + u'\n';
    int entry = 0;
    while (log.droppedChars() == 0)
        log.AppendEntry(QStringLiteral("peer: %1 ").arg(entry++) + line);
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int save(frmMain &window, const QString &dir)
{
    MessageLog &log = *window.messageLog;
    fill(log);
    settle(100);
    const qint64 expected = log.droppedLine().toUtf8().size() + 2 + log.size(); // all ASCII
    const QString path = QDir(dir).filePath(QStringLiteral("bench-save.log"));
    const QString copy = path + QStringLiteral(".cp");
    QFile::remove(path);
    QFile::remove(copy);

    LogSaver &saver = *window.txtMsgLog->saver();
    bool done = false;
    bool ok = false;
    bool progressShown = false;
    QObject::connect(&saver, &LogSaver::finished, [&](bool result) {
        done = true;
        ok = result;
    });
    // Arrivals while the file is written, and how long the loop went without turning.
    QElapsedTimer sinceTick;
    qint64 maxGapNs = 0;
    int arrivals = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        maxGapNs = std::max(maxGapNs, sinceTick.nsecsElapsed());
        sinceTick.start();
        log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("arrival %1").arg(arrivals++));
        progressShown = progressShown || saver.progressDialog() != nullptr;
    });
    const long long t0 = bench::nowNs();
    saver.saveTo(path);
    sinceTick.start();
    tick.start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double saveMs = msSince(t0);
    tick.stop();

    const long long t1 = bench::nowNs();
    const int cp = QProcess::execute(QStringLiteral("cp"), {path, copy});
    const double cpMs = msSince(t1);
    const qint64 size = QFileInfo(path).size();
    std::printf("file_bytes %lld\nsave_ms %.1f\ncp_ms %.1f\n", static_cast<long long>(size), saveMs,
                cpMs);
    std::printf("max_gap_ms %.1f\narrivals %d\nprogress_shown %d\n", double(maxGapNs) / 1e6,
                arrivals, int(progressShown));
    std::printf("check_saved %d\ncheck_size %d\ncheck_cp %d\n", int(ok), int(size == expected),
                int(cp == 0 && QFileInfo(copy).size() == size));
    QFile::remove(path);
    QFile::remove(copy);
    return ok && cp == 0 ? 0 : 1;
}

int clear(frmMain &window)
{
    MessageLog &log = *window.messageLog;
    settle(500);
    const long long fresh = bench::statusKb("VmRSS:");
    fill(log);
    settle(200);
    window.txtMsgLog->viewport()->repaint();
    const long long full = bench::statusKb("VmRSS:");
    const long long t0 = bench::nowNs();
    window.txtMsgLog->clearAction()->trigger();
    const double clearMs = msSince(t0);
    // The storage workers may be making a chunk ahead: it goes once made.
    settle(500);
    window.txtMsgLog->viewport()->repaint();
    const long long cleared = bench::statusKb("VmRSS:");
    std::printf("rss_fresh_kb %lld\nrss_full_kb %lld\nrss_cleared_kb %lld\nclear_ms %.1f\n", fresh,
                full, cleared, clearMs);
    std::printf("check_empty %d\n", int(log.isEmpty() && window.txtMsgLog->rowCount() == 1));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WindowFonts fonts = programFonts();
    setUpApplication(fonts);
    Program program(fonts);
    frmMain &window = program.window();
    window.show();
    QCoreApplication::processEvents();
    const QStringList a = QCoreApplication::arguments();
    if (a.value(1) == QLatin1String("save") && a.size() == 3)
        return save(window, a[2]);
    if (a.value(1) == QLatin1String("clear") && a.size() == 2)
        return clear(window);
    std::fprintf(stderr, "usage: bench_log_save save DIR | bench_log_save clear\n");
    return 64;
}
