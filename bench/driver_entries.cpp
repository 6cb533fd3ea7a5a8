// The driver's entries mode: many short entries straight into the model of a shown window, the
// time of each million, the memory they take, and painting the far end afterwards.

#include "driver_modes.h"
#include "driver_support.h"
#include "log_view/message_log_view.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace pelorin::driver {

using bench::nowNs;
using bench::statusKb;

// Appends through the window, then reports growth against baselines taken before the loop. Entries
// past the last whole million count towards memory but get no time of their own.
int entries(long long count)
{
    App app;
    MessageLog &log = app.log();
    // Read once the window is up, so the program's own memory and any text already logged are
    // subtracted below.
    const long long rssBefore = statusKb("VmRSS:");
    const qsizetype charsBefore = log.size();
    const qsizetype linesBefore = log.lineCount();
    const QString prefix = RemoteHost + QStringLiteral(": ");
    const long long million = 1000000;
    std::vector<double> perMillionMs;
    long long tBlock = nowNs();
    StallMeter stalls;
    stalls.arm();
    for (long long i = 0; i < count; ++i) {
        // Starting at 10000000 keeps the number at eight digits for the first 90 million entries,
        // so the entries are equally long.
        app.window.AppendEntry(prefix + QString::number(10000000 + i));
        if ((i + 1) % 10000 == 0)
            QCoreApplication::processEvents(); // the view's refresh and paint get their turn
        // A million is also a multiple of 10000, so each block's time includes its last round of
        // event processing.
        if ((i + 1) % million == 0) {
            const long long t = nowNs();
            perMillionMs.push_back(ms(t - tBlock));
            tBlock = t;
        }
    }
    stalls.disarm();
    // The condition is never true, so this runs for the full 50 ms, letting pending view work
    // finish before memory is read.
    runUntil([] { return false; }, 50);
    const long long rssEnd = statusKb("VmRSS:");
    const qsizetype chars = log.size() - charsBefore;
    const qsizetype lines = log.lineCount() - linesBefore;
    for (size_t k = 0; k < perMillionMs.size(); ++k)
        std::printf("million_%zu_ms %.3f\n", k + 1, perMillionMs[k]);
    if (perMillionMs.size() >= 2) {
        // Milliseconds per million entries to nanoseconds per entry: 250 ms gives 250.
        out("first_million_ns_per_entry", perMillionMs.front() * 1e6 / double(million));
        out("last_million_ns_per_entry", perMillionMs.back() * 1e6 / double(million));
        out("last_over_first", perMillionMs.back() / perMillionMs.front());
    }
    outI("chars", chars);
    outI("lines", lines);
    outI("log_dropped_chars", log.droppedChars());
    const double rssDelta = double(rssEnd - rssBefore) * 1024.0;
    out("rss_delta_bytes", rssDelta);
    // Three bytes a character plus 32 a line: a 20-character line is allowed 92 bytes.
    out("allowed_bytes", 3.0 * double(chars) + 32.0 * double(lines));
    out("memory_over_allowed", rssDelta / (3.0 * double(chars) + 32.0 * double(lines)));
    out("bytes_per_char_if_lines_cost_32", (rssDelta - 32.0 * double(lines)) / double(chars));
    outI("log_memory_used", log.memoryUsed());
    out("max_gap_ms", stalls.maxGapMs());
    double again = -1, grab = -1;
    const long long paint = scrollToEndAndPaint(app.window.txtMsgLog, &again, &grab);
    out("paint_end_ms", paint < 0 ? -1.0 : ms(paint));
    return 0;
}

} // namespace pelorin::driver
