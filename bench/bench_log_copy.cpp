// Select All and Copy in a full message log: how long the keys take (with the repaint that
// follows) and how much memory they add, then what a paste costs, and the same selection copied
// as a string (what copying it whole would cost). Prints `key value` lines; not a test.
#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/message_log_view.h"
#include "text/shown_characters.h"

#include "measure.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <cstdio>
#include <malloc.h>

using namespace pelorin;

namespace {

double msSince(long long t0) { return double(bench::nowNs() - t0) / 1e6; }

double heapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double rssMb() { return double(bench::statusKb("VmRSS:")) / 1024.0; }

void key(QWidget *to, Qt::Key k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::ControlModifier);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::ControlModifier);
    QApplication::sendEvent(to, &release);
}

void fill(MessageLog &log, qsizetype end, int *entries)
{
    const QString line = QString(1000, u'y') + u'\n';
    while (log.endPosition() < end)
        log.AppendEntry(QStringLiteral("peer: %1 ").arg((*entries)++) + line);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageLog log;
    MessageLogView view(&log);
    view.setFont(programFonts().window);
    view.resize(351, 261);
    int entries = 0;
    fill(log, log.budget() + MessageLog::ChunkSize, &entries);
    view.show();
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    std::printf("log_chars %lld\n", static_cast<long long>(log.size()));

    const double heap0 = heapMb();
    const double rss0 = rssMb();
    const long long t0 = bench::nowNs();
    key(&view, Qt::Key_A);
    key(&view, Qt::Key_C);
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    std::printf("select_all_copy_ms %.3f\n", msSince(t0));
    std::printf("select_all_copy_heap_mb %.2f\nselect_all_copy_rss_mb %.2f\n", heapMb() - heap0,
                rssMb() - rss0);

    const double rss1 = rssMb();
    const long long t1 = bench::nowNs();
    const qsizetype pasted = QGuiApplication::clipboard()->text().size();
    std::printf("paste_chars %lld\npaste_ms %.1f\npaste_peak_rss_mb %.1f\n",
                static_cast<long long>(pasted), msSince(t1),
                double(bench::statusKb("VmHWM:")) / 1024.0 - rss1);

    const double heap2 = heapMb();
    const long long t2 = bench::nowNs();
    const QString asString = ShownCharacters::forTheOutside(view.selectedText());
    std::printf("copy_as_string_ms %.1f\ncopy_as_string_heap_mb %.1f\n", msSince(t2),
                heapMb() - heap2);

    // The copied lines give way; the copy keeps their storage.
    const double rss3 = rssMb();
    const long long t3 = bench::nowNs();
    fill(log, log.endPosition() + log.budget(), &entries);
    std::printf("refill_ms %.1f\nrefill_rss_mb %.1f\n", msSince(t3), rssMb() - rss3);
    std::printf("paste_after_refill_matches %d\n",
                int(QGuiApplication::clipboard()->text() == asString));
    return 0;
}
