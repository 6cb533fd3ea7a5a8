"""bench/run's scenarios besides ingest: entries (10 million into the shown window's log), udp
(paced datagrams, against socat), send (10 and 64 MiB texts pasted and sent, against socat
sending the same file) and startup (the window against a minimal Qt Widgets window on an X
server).
"""

from report import fmt, kb_to_mb, le, ratio_of, row
from runner import MiB, Series, bench_path, driver, interleave, log, median, worst
from xdisplay import x_display


def scenario_entries(reps, cache):
    log("entries: 10 million short entries into the shown window's log")
    s = Series(driver("entries", 10_000_000))
    interleave([s], reps)
    first, last = s.med("first_million_ns_per_entry"), s.med("last_million_ns_per_entry")
    row("10 M entries: last million vs first (ns/entry)", last, first, ratio_of(last, first),
        "<= 1.2", le(ratio_of(last, first), 1.2))
    used, allowed = s.med("rss_delta_bytes"), s.med("allowed_bytes")
    row("10 M entries: memory (MB; ref: 3 B/char + 32 B/line)", used and used / 1e6,
        allowed and allowed / 1e6, ratio_of(used, allowed), "<= 1.0", le(ratio_of(used, allowed), 1.0))


def scenario_udp(reps, cache):
    log("udp: 100,000 datagrams of 100 bytes, one every 20 us, Pelorin and socat")
    args = (100_000, 100, 20)
    pel = Series(driver("udp", *args))
    ref = Series(driver("udp-socat", *args))
    interleave([pel, ref], reps)
    row("UDP 100k x 100 B: datagrams shown (ref: socat received)", pel.med("shown"),
        ref.med("shown"), ratio_of(pel.med("shown"), ref.med("shown")), "(info)", None)
    n_ok, n = pel.count_true("check_all_delivered_shown")
    row(f"UDP: every datagram the kernel delivered is shown (kernel drops: "
        f"{fmt(pel.med('kernel_drops'))}, socat's: {fmt(ref.med('kernel_drops'))})",
        f"{n_ok}/{n} runs", "", "", "all runs", n > 0 and n_ok == n)


def scenario_send(reps, cache):
    log("sending: 10 and 64 MiB texts pasted and sent with Enter, Pelorin and socat")
    sizes = (10, 64)
    pel = {m: Series(driver("send", m * MiB)) for m in sizes}
    ref = {m: Series(driver("send-socat", m * MiB)) for m in sizes}
    interleave([pel[m] for m in sizes] + [ref[m] for m in sizes], reps)
    s = pel[10]
    set_paint = median([a + b if a is not None and b is not None else None
                        for a, b in zip(s.values("settext_ms"), s.values("settext_paint_ms"))])
    paste_paint = median([a + b if a is not None and b is not None and a >= 0 else None
                          for a, b in zip(s.values("paste_ms"), s.values("paste_paint_ms"))])
    row("Send 10 MiB: setText + first paint of the box (ms)", set_paint, "", "", "<= 100 ms",
        le(set_paint, 100))
    row("Send 10 MiB: paste + first paint of the box (ms)", paste_paint, "", "", "<= 100 ms",
        le(paste_paint, 100))
    for m in sizes:
        p, r = pel[m], ref[m]
        first = worst(p.values("first_byte_ms"))
        row(f"Send {m} MiB: Enter to the peer's first byte (ms; worst run; ref: socat's start)",
            first, r.med("first_byte_ms"), "", "<= 10 ms", le(first, 10))
        row(f"Send {m} MiB: Enter to the peer's last byte (ms; ref: socat's start)",
            p.med("delivery_ms"), r.med("delivery_ms"),
            ratio_of(p.med("delivery_ms"), r.med("delivery_ms")), "<= 1.5 x socat",
            le(ratio_of(p.med("delivery_ms"), r.med("delivery_ms")), 1.5))
        gap = worst(p.values("send_gap_ms"))
        row(f"Send {m} MiB: largest event-loop gap, Enter to delivered (ms; worst run)", gap,
            "", "", "<= 50 ms", le(gap, 50))
        n_ok, n = p.count_true("check_exact")
        r_ok, r_n = r.count_true("check_exact")
        row(f"Send {m} MiB: the peer got exactly the text (socat: {r_ok}/{r_n})",
            f"{n_ok}/{n} runs", "", "", "all runs", n > 0 and n_ok == n)


def scenario_startup(reps, cache):
    # On an X server (DISPLAY's, or a private Xvfb), both programs with the same environment.
    with x_display() as xenv:
        log(f"start-up: Pelorin's window against a minimal Qt Widgets window, on {xenv['DISPLAY']}")
        pel = Series([bench_path("bench_startup")], timeout=60, env=xenv)
        ref = Series([bench_path("bench_minimal")], timeout=60, env=xenv)
        interleave([pel, ref], max(15, reps * 3))
    p, r = pel.med("shown_ms"), ref.med("shown_ms")
    row("Start-up on Xvfb: process start to first frame on the X server (ms)", p, r,
        ratio_of(p, r), "<= 1.3 x", le(ratio_of(p, r), 1.3))
    pm, rm = kb_to_mb(pel.med("idle_rss_kb")), kb_to_mb(ref.med("idle_rss_kb"))
    row("Start-up: memory at idle (MB)", pm, rm, None if pm is None or rm is None else pm - rm,
        "<= +15 MB", None if pm is None or rm is None else pm - rm <= 15)
