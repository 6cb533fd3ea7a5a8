// The benchmark driver: the real window, connection logic and socket component in this process,
// shown on the offscreen platform so that painting happens, driven as a user would (fields set,
// buttons clicked). Peers are separate processes on 127.0.0.1 (bench_peer, socat).
//
//   pelorin_bench ingest BYTES PATTERN [--stop-after BYTES]
//   pelorin_bench ingest-socat BYTES PATTERN [--tmpfs]
//   pelorin_bench entries COUNT
//   pelorin_bench udp COUNT SIZE INTERVAL_US
//   pelorin_bench udp-socat COUNT SIZE INTERVAL_US
//   pelorin_bench send BYTES
//   pelorin_bench send-socat BYTES
//
// Two variables make ingest wait for assistive technology (bench/run's ingest-a11y):
// PELORIN_BENCH_GO_FILE: before Start, wait until this file exists, changing the remote-host field
// meanwhile (each change is a text-changed event, so a listener can tell that Qt's accessibility
// bridge sends it events before the flood starts). PELORIN_BENCH_HOLD_FILE: after the figures,
// keep the window and its event loop until this file exists, so that the listener can read the
// log's accessible text at the end.
//
// PELORIN_BENCH_EVENTS=1 adds the slowest events the loop delivered (event_timing.h).
//
// PATTERN names the content the peer sends (stream_pattern.h): lines, long, utf8-3, utf8-4,
// random, lf, controls.
//
// Each run prints "key value" lines; bench/run collects them. A line "error ..." means the run
// could not measure what it should; "check_* 0" means a measured property did not hold.
//
// This file reads the arguments and runs the mode (driver_modes.h); the modes are in
// driver_ingest.cpp, driver_entries.cpp, driver_udp.cpp and driver_send.cpp, what they share in
// driver_support.{h,cpp}.

#include "driver_modes.h"
#include "event_timing.h"
#include "stream_pattern.h"

#include <QStringList>

#include <cstdio>

using namespace pelorin::driver;

namespace {

bool patternArg(const QString &s, bench::Pattern *out)
{
    return bench::patternFromName(s.toStdString(), out);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication qapp(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    const QString mode = a.value(1);
    int rc = 64;
    bench::Pattern pattern = bench::Pattern::Lines;
    if (mode == QLatin1String("ingest") && a.size() >= 4 && patternArg(a[3], &pattern)) {
        unsigned long long stopAfter = 0;
        if (a.size() >= 6 && a[4] == QLatin1String("--stop-after"))
            stopAfter = a[5].toULongLong();
        rc = ingest(a[2].toULongLong(), pattern, stopAfter);
    } else if (mode == QLatin1String("ingest-socat") && (a.size() == 4 || a.size() == 5)
               && patternArg(a[3], &pattern)) {
        const bool tmpfs = a.size() == 5 && a[4] == QLatin1String("--tmpfs");
        if (a.size() == 5 && !tmpfs)
            std::fprintf(stderr, "usage: see the comment at the top of pelorin_bench.cpp\n");
        else
            rc = ingestSocat(a[2].toULongLong(), pattern, tmpfs);
    } else if (mode == QLatin1String("entries") && a.size() == 3) {
        rc = entries(a[2].toLongLong());
    } else if ((mode == QLatin1String("udp") || mode == QLatin1String("udp-socat"))
               && a.size() == 5) {
        rc = udp(a[2].toLongLong(), a[3].toInt(), a[4].toLong(),
                 mode == QLatin1String("udp-socat"));
    } else if (mode == QLatin1String("send") && a.size() == 3) {
        rc = sendText(a[2].toLongLong());
    } else if (mode == QLatin1String("send-socat") && a.size() == 3) {
        rc = sendSocat(a[2].toLongLong());
    } else {
        std::fprintf(stderr, "usage: see the comment at the top of pelorin_bench.cpp\n");
    }
    if (!qEnvironmentVariableIsEmpty("PELORIN_BENCH_EVENTS"))
        qapp.printSlowest(12);
    std::fflush(stdout);
    return rc;
}
