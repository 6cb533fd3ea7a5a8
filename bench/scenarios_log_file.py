"""bench/run's save-clear scenario: Save Log... of a full log (its 288 MiB budget) against `cp`
of the saved file on the same disk, with entries arriving during the save, and resident memory
after Clear Log against the fresh window's, in the same process.
"""

import os

from report import kb_to_mb, le, ratio_of, row
from runner import BIN, Series, bench_path, interleave, log


def scenario_save_clear(reps, cache):
    folder = os.path.join(BIN, "save-bench")  # on the disk the build is on
    os.makedirs(folder, exist_ok=True)
    log(f"save-clear: a full log saved into {folder} against cp there; memory after Clear")
    save = Series([bench_path("bench_log_save"), "save", folder], timeout=120)
    clear = Series([bench_path("bench_log_save"), "clear"], timeout=120)
    interleave([save, clear], reps)
    s, c = save.med("save_ms"), save.med("cp_ms")
    mb = save.med("file_bytes")
    row(f"Save a full log ({mb / 2**20:.0f} MiB) vs cp of the file (ms)" if mb else
        "Save a full log vs cp of the file (ms)", s, c, ratio_of(s, c), "<= 2 x",
        le(ratio_of(s, c), 2.0))
    n_ok = sum(1 for r in save.runs if r.get("check_saved") == "1" and r.get("check_size") == "1")
    row("Save: the file written, of the log's size in bytes", f"{n_ok}/{len(save.runs)} runs", "",
        "", "all runs", bool(save.runs) and n_ok == len(save.runs))
    row("Save: largest event-loop gap while entries arrive (ms)", save.med("max_gap_ms"), "", "",
        "(info)", None)
    fresh, cleared = kb_to_mb(clear.med("rss_fresh_kb")), kb_to_mb(clear.med("rss_cleared_kb"))
    row("Clear a full log: resident memory after vs a fresh window (MB)", cleared, fresh,
        None if fresh is None or cleared is None else cleared - fresh, "<= +20 MB",
        None if fresh is None or cleared is None else cleared - fresh <= 20)
    row("Clear a full log: the call (ms)", clear.med("clear_ms"), "", "", "(info)", None)
