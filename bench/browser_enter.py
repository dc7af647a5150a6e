#!/usr/bin/env python3
"""Entering a large directory, side by side with nnn and `ls -l`.

Makes fresh directories of 2,000, 20,000 and 200,000 files (varied long names,
4 of every 7 matching *.rom or *.dsk) and measures, in one run, with the three
programs' runs interleaved and medians of 5:
  lumo: in a pseudo-terminal of 80x25 (bench/ptymeter.py), the time from
    the Enter key on the directory's row to the
    last byte of its listing, and how soon type-ahead answers a key there;
  nnn: its first paint, with the listing, on the same directory;
  `ls -l .` in that directory, its output to /dev/null;
and the peak resident memory of each (the kernel's maximum resident set of
the process, as GNU time reports it). Prints one table and exits non-zero when
lumo misses a mark:
  20,000 files: at most half of nnn's time and 0.3 of ls -l's;
  200,000 files: at most 0.3 of ls -l's time, at most 12 times lumo's own
    time at 20,000, and less peak memory than nnn;
  a type-ahead key at 20,000 files answered, to its last byte, within 5 ms.

nnn is Debian's `nnn`; where it or GNU time is missing, the benchmark
installs it.

Usage: bench/browser_enter.py [BUILD_DIR]
"""

import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from launcher_pty import LUMO, PTYMETER, report  # noqa: E402

SIZES = [2000, 20000, 200000]
ROUNDS = 5

WORDS = ["Metal", "Gear", "Knightmare", "Penguin", "Adventure", "Dragon", "Quest", "Space",
         "Manbow", "Nemesis", "Gradius", "Salamander", "Aleste", "Snatcher", "Vampire", "Killer",
         "Golvellius", "Zanac", "Eggerland", "Mystery", "Castle", "Xak", "Ys", "Undeadline"]
# Four of every seven names match *.rom or *.dsk.
EXTENSIONS = ["rom", "dsk", "txt", "rom", "nfo", "dsk", "png"]

# Main menu Enter opens the picker on the start directory, "b" selects BIG,
# Enter lists it; a space clears the type-ahead text "b", which stays in
# force across the listing; then type-ahead, and F10 ends everything. Each
# type-ahead key moves the highlight (S, SN, S, SP, S: Salamander, Snatcher,
# Salamander, Space, Salamander), so that each has an answer to measure.
ENTER_KEY = 2
TYPE_AHEAD = ["s", "n", "backspace", "p", "backspace"]
LUMO_KEYS = " ".join(["enter", "b", "enter", "space"] + TYPE_AHEAD + ["f10"])


def make_directory(path, files):
    os.makedirs(path)
    rng = random.Random(files)
    for i in range(files):
        title = " ".join(rng.sample(WORDS, 3))
        extension = EXTENSIONS[i % len(EXTENSIONS)]
        disk = f" (disk {i % 3 + 1})" if extension == "dsk" else ""
        fd = os.open(os.path.join(path, f"{title} {i:06d}{disk}.{extension}"), os.O_WRONLY | os.O_CREAT, 0o644)
        os.ftruncate(fd, rng.randrange(1 << 20))  # sparse: no disk space is used
        os.close(fd)


def peak_rss_wrapper(command, out):
    """The command run under GNU time, which writes its peak RSS in kB to out."""
    return ["/usr/bin/time", "-f", "%M", "-o", out, *command]


def ptymeter(keys, command, cwd, env, *options):
    # A listing of 200,000 files may take over a second before its first byte.
    args = [sys.executable, PTYMETER, "-n", "1", "--summary", "--cwd", cwd, "-k", keys,
            "--response-timeout", "30000", "--env", "LANG=C.UTF-8", "--env", "LC_ALL=C.UTF-8", *options]
    for name, value in env.items():
        args += ["--env", f"{name}={value}"]
    out = subprocess.run(args + ["--", *command], check=True, capture_output=True, text=True).stdout
    return json.loads(out)["median"]


def read_kb(path):
    with open(path) as f:
        return int(f.read())


def measure_lumo(start, scratch):
    rss = os.path.join(scratch, "lumo.rss")
    m = ptymeter(LUMO_KEYS, peak_rss_wrapper([LUMO], rss), start, {})
    keys = m["by_position"]
    ahead = keys[ENTER_KEY + 2:ENTER_KEY + 2 + len(TYPE_AHEAD)]
    ahead_ms = None if any(k is None or k["settle_ms"] is None for k in ahead) else max(k["settle_ms"] for k in ahead)
    return {"ms": keys[ENTER_KEY]["settle_ms"], "kb": read_kb(rss), "ahead_ms": ahead_ms}


def measure_nnn(big, scratch):
    # nnn keeps its settings under HOME; "q" ends it.
    # It paints its frame at once and the listing after it has read the
    # directory, which takes over a second at 200,000 files: its first paint
    # ends after three seconds of quiet.
    env = {"HOME": scratch}
    settle = ["--first-settle", "3000"]
    timed = ptymeter("q", ["nnn", big], scratch, env, *settle)
    rss = os.path.join(scratch, "nnn.rss")
    ptymeter("q", peak_rss_wrapper(["nnn", big], rss), scratch, env, *settle)
    return {"ms": timed["first_paint_ms"], "kb": read_kb(rss)}


def measure_ls(big, scratch):
    rss = os.path.join(scratch, "ls.rss")
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(["ls", "-l", "."], cwd=big, stdout=null, check=True)
        elapsed = time.perf_counter() - start
        subprocess.run(peak_rss_wrapper(["ls", "-l", "."], rss), cwd=big, stdout=null, check=True)
    return {"ms": round(elapsed * 1000, 3), "kb": read_kb(rss)}


def ensure_installed(program, package):
    if shutil.which(program):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", package], check=True)


def median(runs, field):
    values = [r[field] for r in runs]
    return None if any(v is None for v in values) else statistics.median(values)


def main():
    ensure_installed("nnn", "nnn")
    ensure_installed("/usr/bin/time", "time")
    tree = tempfile.mkdtemp(prefix="lumo-bench-")
    try:
        results = {}
        for files in SIZES:
            start = os.path.join(tree, str(files))
            big = os.path.join(start, "big")
            make_directory(big, files)
            scratch = os.path.join(tree, f"scratch{files}")
            os.makedirs(scratch)
            # One unmeasured round, so that every program meets a warm cache.
            measure_lumo(start, scratch), measure_nnn(big, scratch), measure_ls(big, scratch)
            runs = {"lumo": [], "nnn": [], "ls": []}
            for _ in range(ROUNDS):
                runs["lumo"].append(measure_lumo(start, scratch))
                runs["nnn"].append(measure_nnn(big, scratch))
                runs["ls"].append(measure_ls(big, scratch))
            results[files] = {name: {"ms": median(r, "ms"), "mb": median(r, "kb") / 1024} for name, r in runs.items()}
            results[files]["lumo"]["ahead_ms"] = median(runs["lumo"], "ahead_ms")
            shutil.rmtree(start, ignore_errors=True)

        print(f"medians of {ROUNDS}, ms and peak resident MB")
        print(f"{'files':>8}{'lumo Enter':>14}{'nnn paint':>14}{'ls -l':>14}{'lumo MB':>10}{'nnn MB':>10}{'ls MB':>10}"
              f"{'lumo/nnn':>10}{'lumo/ls':>10}")
        for files, r in results.items():
            lumo, nnn, ls = r["lumo"], r["nnn"], r["ls"]
            print(f"{files:>8}{lumo['ms']!s:>14}{nnn['ms']!s:>14}{ls['ms']!s:>14}"
                  f"{lumo['mb']:>10.1f}{nnn['mb']:>10.1f}{ls['mb']:>10.1f}"
                  f"{ratio(lumo['ms'], nnn['ms']):>10}{ratio(lumo['ms'], ls['ms']):>10}")
        print(f"lumo, slowest type-ahead key at 20000 files: {results[20000]['lumo']['ahead_ms']} ms")

        failures = []
        mid, large = results[20000], results[200000]
        if not within(mid["lumo"]["ms"], mid["nnn"]["ms"], 0.5):
            failures.append("20000 files: entering takes more than half of nnn's first paint")
        if not within(mid["lumo"]["ms"], mid["ls"]["ms"], 0.3):
            failures.append("20000 files: entering takes more than 0.3 of ls -l's time")
        if not within(large["lumo"]["ms"], large["ls"]["ms"], 0.3):
            failures.append("200000 files: entering takes more than 0.3 of ls -l's time")
        if not within(large["lumo"]["ms"], mid["lumo"]["ms"], 12):
            failures.append("200000 files: entering takes more than 12 times as long as at 20000")
        if not large["lumo"]["mb"] < large["nnn"]["mb"]:
            failures.append("200000 files: more peak memory than nnn")
        if not within(mid["lumo"]["ahead_ms"], 5, 1):
            failures.append("20000 files: a type-ahead key answered later than 5 ms")
        return report(failures)
    finally:
        shutil.rmtree(tree, ignore_errors=True)


def within(value, mark, share):
    return value is not None and mark is not None and value <= mark * share


def ratio(a, b):
    return "-" if a is None or not b else f"{a / b:.2f}"


if __name__ == "__main__":
    sys.exit(main())
