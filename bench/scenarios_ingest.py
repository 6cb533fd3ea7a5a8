"""bench/run's scenarios of TCP ingest through the whole program: ingest (against socat), stop
(Stop clicked during a flood), long (one line of 64 MiB), growth (64 MiB to 1 GiB) and content
(each kind of content against socat into tmpfs and /dev/null).
"""

import time

from report import fmt, kb_to_mb, le, ratio_of, row
from runner import MiB, Series, bench_path, driver, interleave, log, median, num, worst


def scenario_ingest(reps, cache):
    log("ingest: 256 MiB of 79-character lines, Pelorin and socat")
    pel = cache.setdefault(("ingest", 256), Series(driver("ingest", 256 * MiB, "lines")))
    ref = cache.setdefault(("socat", 256), Series(driver("ingest-socat", 256 * MiB, "lines")))
    interleave([pel, ref], reps)
    p, r = pel.med("seconds"), ref.med("seconds")
    row("Ingest 256 MiB lines: first byte to last in log (s)", p, r, ratio_of(p, r),
        "<= 1.5 x socat", le(ratio_of(p, r), 1.5))
    n_ok, n = pel.count_true("check_order_checksum")
    n_len, _ = pel.count_true("check_length")
    row("Ingest: every entry's bytes in order (length, checksum)", f"{min(n_ok, n_len)}/{n} runs",
        "", "", "all runs", n > 0 and n_ok == n and n_len == n)
    n_all, _ = pel.count_true("check_all_present")
    row("Ingest: all 256 MiB still in the log (bytes dropped)",
        pel.med("bytes_dropped_by_capacity"), "", "", "0 dropped", n > 0 and n_all == n)
    gaps = pel.values("max_gap_ms")
    row(f"Ingest: largest event-loop gap (ms, worst {fmt(worst(gaps))})", median(gaps), "", "",
        "<= 50 ms every run", le(worst(gaps), 50))
    row("Ingest: peak memory (MB)", kb_to_mb(pel.med("hwm_kb")), "", "", "(info)", None)
    row("Ingest: minor page faults", pel.med("minor_faults"), "", "", "(info)", None)


def scenario_stop(reps, cache):
    log("stop: Stop clicked during a flood")
    s = Series(driver("ingest", 256 * MiB, "lines", "--stop-after", 32 * MiB))
    interleave([s], reps)
    v = s.values("stop_ms")
    measured = [x for x in v if x is not None]
    # A run that saw no close at all is a miss too.
    ok = le(worst(measured), 100) if len(measured) == len(v) and measured else False
    row(f"Stop during flood: click to peer sees close (ms, worst {fmt(worst(v))})", median(v),
        "", "", "<= 100 ms every run", ok)


def scenario_long(reps, cache):
    log("long line: 64 MiB with no line break, against 64 MiB of lines")
    lng = Series(driver("ingest", 64 * MiB, "long"))
    lines = cache.setdefault(("ingest", 64), Series(driver("ingest", 64 * MiB, "lines")))
    interleave([lng, lines], reps)
    pl, pr = lng.med("ns_per_byte"), lines.med("ns_per_byte")
    share = ratio_of(pr, pl)
    row("One long line 64 MiB: ns/byte (ref: 64 MiB of lines)", pl, pr, ratio_of(pl, pr),
        "speed >= 80 % of lines", None if share is None else share >= 0.8)
    n_ok, n = lng.count_true("check_order_checksum")
    row("One long line: bytes in order (length, checksum)", f"{n_ok}/{n} runs", "", "",
        "all runs", n > 0 and n_ok == n)
    gaps = lng.values("max_gap_ms")
    row(f"One long line: largest event-loop gap (ms, worst {fmt(worst(gaps))})", median(gaps),
        "", "", "<= 50 ms every run", le(worst(gaps), 50))
    paint = lng.values("paint_end_ms")
    have = [x for x in paint if x is not None and x >= 0]
    row("One long line: go to its far end and paint (ms)", median(have) if have else "no API yet",
        "", "", "<= 16 ms", le(median(have), 16) if have else None)


def scenario_growth(reps, cache):
    log("growth: 64, 256 and 1024 MiB of lines, Pelorin and socat")
    sizes = [64, 256, 1024]
    pel = {m: cache.setdefault(("ingest", m), Series(driver("ingest", m * MiB, "lines")))
           for m in sizes}
    ref = {m: cache.setdefault(("socat", m), Series(driver("ingest-socat", m * MiB, "lines")))
           for m in sizes}
    # What fresh memory costs here: the log's fill phase writes 272 MB of it, and a run past the
    # capacity writes no more. Measured after 3 s without a run, because a virtual machine may
    # hand memory a process freed back to its host within a second or two, and then writing it
    # again costs far more than writing memory just freed.
    fresh = Series([bench_path("bench_peer"), "touch-memory", "256"])
    # Runs already made by other scenarios count; top up to `reps`.
    for i in range(reps):
        for m in sizes:
            for s in (pel[m], ref[m]):
                if len(s.runs) <= i:
                    s.once()
        time.sleep(3)
        fresh.once()
    per = {}
    for m in sizes:
        p, r = pel[m].med("ns_per_byte"), ref[m].med("ns_per_byte")
        per[m] = p
        row(f"Growth {m} MiB: ns/byte", p, r, ratio_of(p, r), "(ratio is info)", None)
    # Every size runs in the same interleaved turns, each a fresh process after the same pause,
    # so memory is warmed the same way for all of them.
    growth = ratio_of(per[1024], per[256])
    row("Growth: ns/byte at 1024 MiB / at 256 MiB", growth, "", "", "<= 1.1", le(growth, 1.1))
    vals = [v for v in per.values() if v is not None]
    spread = max(vals) / min(vals) if len(vals) == 3 else None
    row("Growth: slowest / fastest ns/byte over the 3 sizes (64 MiB is mostly the fill)", spread,
        "", "", "(info)", None)
    first, again = fresh.med("first_touch_gbps"), fresh.med("second_touch_gbps")
    row("Machine: writing 256 MiB of fresh memory, 3 s after a run (GB/s; ref: again)", first,
        again, ratio_of(first, again), "(info)", None)
    big = pel[1024]
    hwm, at_cap = big.med("hwm_kb"), big.med("rss_at_capacity_kb")
    row("Growth 1024 MiB: peak memory / memory when capacity reached (MB)", kb_to_mb(hwm),
        kb_to_mb(at_cap), ratio_of(hwm, at_cap), "<= 1.05 (flat)", le(ratio_of(hwm, at_cap), 1.05))
    n_ok, n = big.count_true("check_order_checksum")
    row("Growth 1024 MiB: held tail in order (checksum)", f"{n_ok}/{n} runs", "", "", "all runs",
        n > 0 and n_ok == n)


CONTENT_CLASSES = [
    ("lines", "ASCII lines", 1.1),
    ("utf8-3", "3-byte UTF-8 text", 1.5),
    ("utf8-4", "4-byte UTF-8 text", 1.5),
    ("random", "random bytes", 1.5),
    ("lf", "bare LFs", 1.5),
    ("controls", "control-heavy lines", 1.5),
]


def scenario_content(reps, cache):
    log("content: 256 MiB and 1 GiB of each kind of content, Pelorin and socat (tmpfs, /dev/null)")
    series = {}
    for name, _, _ in CONTENT_CLASSES:
        series[name] = (
            cache.setdefault(("ingest", 256) if name == "lines" else ("content", name, 256),
                             Series(driver("ingest", 256 * MiB, name))),
            cache.setdefault(("socat-tmpfs", name, 256),
                             Series(driver("ingest-socat", 256 * MiB, name, "--tmpfs"))),
            cache.setdefault(("socat", 256) if name == "lines" else ("socat", name, 256),
                             Series(driver("ingest-socat", 256 * MiB, name))),
            cache.setdefault(("ingest", 1024) if name == "lines" else ("content", name, 1024),
                             Series(driver("ingest", 1024 * MiB, name))),
        )
    # Interleaved over the classes too; runs other scenarios made count.
    for i in range(reps):
        for name, _, _ in CONTENT_CLASSES:
            for s in series[name]:
                if len(s.runs) <= i:
                    s.once()
    for name, title, goal in CONTENT_CLASSES:
        pel, tmpfs, null, big = series[name]
        p, r, n = pel.med("seconds"), tmpfs.med("seconds"), null.med("seconds")
        row(f"Content {title}, 256 MiB: first byte to last in log (s; ref: socat into tmpfs; "
            f"into /dev/null {fmt(n)})", p, r, ratio_of(p, r), f"<= {goal} x socat tmpfs",
            le(ratio_of(p, r), goal))
        # 256 MiB: the bytes held are exactly the stream's tail, and all of it where the budget
        # holds it (two-byte content holds fewer characters).
        runs = len(pel.runs)
        n_ok = sum(1 for r in pel.runs
                   if num(r, "check_order_checksum") == 1 and num(r, "check_length") == 1)
        n_all, _ = pel.count_true("check_all_present")
        b_ok = sum(1 for r in big.runs
                   if num(r, "check_order_checksum") == 1 and num(r, "check_length") == 1)
        b_runs = len(big.runs)
        t_len, t_runs = tmpfs.count_true("check_length")
        row(f"Content {title}: bytes exact (held tail of 256 MiB, all of it in {n_all}/{runs}; "
            f"of 1 GiB; socat's file {t_len}/{t_runs})",
            f"{n_ok}/{runs}, {b_ok}/{b_runs} runs", "", "", "all runs",
            runs > 0 and b_runs > 0 and n_ok == runs and b_ok == b_runs)
        gaps = pel.values("max_gap_ms") + big.values("max_gap_ms")
        row(f"Content {title}: largest event-loop gap, 256 MiB and 1 GiB (ms, median "
            f"{fmt(median(gaps))})", worst(gaps), "", "", "<= 50 ms every run", le(worst(gaps), 50))
        rss, cap = kb_to_mb(big.med("rss_end_kb")), big.med("log_budget")
        budget = None if cap is None else (cap + 60e6) / MiB
        row(f"Content {title}: memory after 1 GiB (MiB, {fmt(kb_to_mb(big.med('rss_before_kb')))} "
            f"before it; ref: log budget + 60 MB; 1 GiB took {fmt(big.med('seconds'))} s)", rss,
            budget, ratio_of(rss, budget), "<= 1.0", le(ratio_of(rss, budget), 1.0))
