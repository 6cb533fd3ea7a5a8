"""The rows of bench/run's table: each scenario adds its figures with row(), and the table is
printed with the machine it ran on and written into bench/README.md between its markers.
"""

import os
import platform
import re
import subprocess
import time

from runner import ROOT, log


ROWS = []


def fmt(x, digits=3):
    if x is None:
        return "n/a"
    if isinstance(x, str):
        return x
    if abs(x) >= 1000:
        return f"{x:,.0f}"
    return f"{x:.{digits}g}"


def row(scenario, figure, reference, ratio, goal, ok):
    ROWS.append((scenario, fmt(figure), fmt(reference), fmt(ratio), goal,
                 "n/a" if ok is None else ("pass" if ok else "FAIL")))


def ratio_of(a, b):
    return a / b if a is not None and b not in (None, 0) else None


def le(x, limit):
    return None if x is None else x <= limit


def kb_to_mb(kb):
    return None if kb is None else kb / 1024


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            m = re.search(r"^model name\s*:\s*(.*)$", f.read(), re.M)
            if m:
                cpu = m.group(1).strip()
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(re.search(r"MemTotal:\s+(\d+)", f.read()).group(1))
            mem = f", {kb / 1024 / 1024:.0f} GB RAM"
    except (OSError, AttributeError):
        pass
    return f"nproc {os.cpu_count()}, {cpu}{mem}, Linux {platform.release()}"


def table(command):
    head = ("scenario", "Pelorin", "reference", "ratio", "goal", "result")
    lines = ["| " + " | ".join(head) + " |", "|" + "|".join("---" for _ in head) + "|"]
    for r in ROWS:
        lines.append("| " + " | ".join(r) + " |")
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, text=True,
                            capture_output=True).stdout.strip()
    return (f"Measured {when} at commit {commit} on {machine()}.\n"
            f"Command: `{command}` (figures are medians; load average at the end: "
            f"{os.getloadavg()[0]:.1f}).\n\n" + "\n".join(lines) + "\n")


def update_readme(text):
    path = os.path.join(ROOT, "bench", "README.md")
    with open(path) as f:
        readme = f.read()
    begin, end = "<!-- last table: written by bench/run -->", "<!-- end of last table -->"
    if begin not in readme or end not in readme:
        log("bench/README.md has no table markers; not updated")
        return
    a = readme.index(begin) + len(begin)
    b = readme.index(end)
    with open(path, "w") as f:
        f.write(readme[:a] + "\n" + text + readme[b:])
