#!/usr/bin/env python3
"""Watches the soak driver's process from outside and judges its growth (bench/soak.sh runs it).

    soak_watch.py --marker M --program NAME --minutes N --log DRIVER_LOG --out DIR [--every S]
    soak_watch.py --merge --out DIR --driver-status N

The first form finds the process whose environment holds BRISOLT_SOAK_RUN=M and whose command
line names the program (natively the driver itself; under Wine the Windows program's process,
not Wine's server or helpers), samples /proc every S seconds until it ends (resident and virtual
size, open descriptors, threads, the machine's load), reads the driver's own "probe" lines (the
Windows build's handle count and memory as Windows shows them), writes samples.csv and
growth.json, and exits 1 when a figure grows beyond its bound after the warm-up.

Growth is judged by the slope through the samples after the warm-up (the first fifth of the
run, at least a minute), not by the last value: the Theil-Sen slope, the median of the slopes
between every two samples, which a steady leak moves and a single step does not. A figure fails
when its slope is above its bound per hour AND that slope rises by more than the figure's noise
floor over the window (so a short run's settling is not taken for a leak, and a long run's slow
leak is). The second form gathers the driver's figures, the samples and the verdicts into
soak.json for bench/report.py --soak.
"""
import argparse
import csv
import json
import os
import re
import sys
import time

# (bound per hour, noise floor over the window, unit)
BOUNDS = {
    "rss_kib": (8 * 1024, 2 * 1024, "KiB"),
    # Natively glibc reserves 64 MiB of address space for each allocator arena it adds when
    # threads contend (up to eight per processor) and reuses them: the floor there is two
    # arenas (--stack native), so that a step of one is not taken for a leak.
    "vsz_kib": (32 * 1024, 16 * 1024, "KiB"),
    "fds": (6, 3, "descriptors"),
    "threads": (2, 1, "threads"),
    "handles": (60, 20, "handles"),
    "private_kib": (8 * 1024, 2 * 1024, "KiB"),
    "working_set_kib": (8 * 1024, 2 * 1024, "KiB"),
}
SKIP_COMMANDS = ("sh", "bash", "env", "unshare", "python3", "timeout")


def find_process(marker, program):
    token = ("BRISOLT_SOAK_RUN=" + marker).encode()
    best = None
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if token not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        if not args or os.path.basename(args[0]) in SKIP_COMMANDS:
            continue
        if not any(program in a for a in args):
            continue
        rss = status(entry).get("rss_kib", 0)
        if best is None or rss > best[1]:
            best = (entry, rss)
    return best[0] if best else None


def status(pid):
    figures = {}
    try:
        with open("/proc/%s/status" % pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key == "VmRSS":
                    figures["rss_kib"] = int(value.split()[0])
                elif key == "VmSize":
                    figures["vsz_kib"] = int(value.split()[0])
                elif key == "Threads":
                    figures["threads"] = int(value)
        figures["fds"] = len(os.listdir("/proc/%s/fd" % pid))
    except OSError:
        return {}
    return figures


def load1():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def sample(args):
    deadline = time.time() + 120
    pid = None
    while pid is None and time.time() < deadline:
        pid = find_process(args.marker, args.program)
        if pid is None:
            time.sleep(0.5)
    if pid is None:
        print("soak_watch: the driver's process never appeared", file=sys.stderr)
        return 1
    start = time.time()
    rows = []
    while True:
        figures = status(pid)
        if not figures:
            # Under Wine the process may be replaced once while it starts; follow the new one.
            again = find_process(args.marker, args.program)
            if again is None or again == pid:
                break
            pid = again
            continue
        figures["t"] = round(time.time() - start, 1)
        figures["load1"] = load1()
        rows.append(figures)
        time.sleep(args.every)
    probes = read_probes(args.log)
    write_samples(args.out, rows, probes)
    if args.stack in ("native", "asan"):
        BOUNDS["vsz_kib"] = (32 * 1024, 128 * 1024, "KiB")
    verdicts = judge(rows, probes, args.minutes * 60)
    if args.stack == "asan":
        # AddressSanitizer keeps freed memory in its quarantine (256 MiB) before reusing it, so
        # memory rises there without a leak; LeakSanitizer judges leaks when the process ends.
        for name in ("rss_kib", "vsz_kib"):
            if name in verdicts["figures"] and verdicts["figures"][name]["verdict"] == "GROWS":
                verdicts["figures"][name]["verdict"] = "not judged (quarantine; LeakSanitizer at exit)"
    with open(os.path.join(args.out, "growth.json"), "w") as f:
        json.dump(verdicts, f, indent=1)
    failed = [name for name, v in verdicts["figures"].items() if v["verdict"] == "GROWS"]
    for name, v in verdicts["figures"].items():
        print("soak_watch: %-12s slope %+10.1f %s/h (bound %s), rise %+9.1f over the window (floor %s): %s" % (
            name, v["slope_per_hour"], v["unit"], v["bound_per_hour"], v["rise"], v["noise_floor"], v["verdict"]))
    return 1 if failed else 0


def read_probes(log):
    probes = []
    try:
        with open(log, errors="replace") as f:
            for line in f:
                if line.startswith("probe "):
                    row = dict(re.findall(r"(\w+)=([0-9.]+)", line))
                    probe = {"t": float(row.pop("t"))}
                    if "handles" in row:
                        probe["handles"] = int(row["handles"])
                    if "private_bytes" in row:
                        probe["private_kib"] = int(row["private_bytes"]) // 1024
                    if "working_set" in row:
                        probe["working_set_kib"] = int(row["working_set"]) // 1024
                    if "win_threads" in row:
                        probe["win_threads"] = int(row["win_threads"])
                    probes.append(probe)
    except OSError:
        pass
    return probes


def write_samples(directory, rows, probes):
    with open(os.path.join(directory, "samples.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["t", "rss_kib", "vsz_kib", "fds", "threads", "load1"])
        for r in rows:
            w.writerow([r["t"], r.get("rss_kib"), r.get("vsz_kib"), r.get("fds"), r.get("threads"), r["load1"]])
    if probes:
        with open(os.path.join(directory, "probes.csv"), "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["t", "handles", "private_kib", "working_set_kib", "win_threads"])
            for p in probes:
                w.writerow([p["t"], p.get("handles"), p.get("private_kib"), p.get("working_set_kib"), p.get("win_threads")])


def fit(points):
    """The Theil-Sen slope: the median of the slopes between every two samples. A steady leak
    shows in it whole; a single step (a new allocator arena, a cache filled once) does not."""
    n = len(points)
    if n < 3:
        return None
    slopes = sorted((b[1] - a[1]) / (b[0] - a[0]) for i, a in enumerate(points) for b in points[i + 1:]
                    if b[0] > a[0])
    if not slopes:
        return None
    middle = len(slopes) // 2
    return slopes[middle] if len(slopes) % 2 else (slopes[middle - 1] + slopes[middle]) / 2


def judge(rows, probes, planned):
    duration = max([r["t"] for r in rows] + [planned * 0])
    warmup = max(60.0, 0.2 * duration)
    out = {"warmup_seconds": warmup, "seconds": duration, "figures": {}}
    series = {name: [(r["t"], r[name]) for r in rows if name in r] for name in ("rss_kib", "vsz_kib", "fds", "threads")}
    for name in ("handles", "private_kib", "working_set_kib"):
        if any(name in p for p in probes):
            series[name] = [(p["t"], p[name]) for p in probes if name in p]
    for name, points in series.items():
        bound, floor, unit = BOUNDS[name]
        after = [p for p in points if p[0] >= warmup]
        slope = fit(after)
        if slope is None:
            out["figures"][name] = {"unit": unit, "bound_per_hour": bound, "noise_floor": floor,
                                    "slope_per_hour": 0.0, "rise": 0.0, "samples": len(after),
                                    "first": points[0][1] if points else None, "last": points[-1][1] if points else None,
                                    "verdict": "TOO SHORT"}
            continue
        per_hour = slope * 3600
        rise = slope * (after[-1][0] - after[0][0])
        grows = per_hour > bound and rise > floor
        out["figures"][name] = {"unit": unit, "bound_per_hour": bound, "noise_floor": floor,
                                "slope_per_hour": round(per_hour, 1), "rise": round(rise, 1),
                                "samples": len(after), "first": points[0][1], "at_warmup": after[0][1],
                                "last": points[-1][1], "max": max(p[1] for p in points),
                                "verdict": "GROWS" if grows else "flat"}
    return out


def merge(args):
    def read_json(name):
        try:
            with open(os.path.join(args.out, name)) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def read_csv(name):
        try:
            with open(os.path.join(args.out, name)) as f:
                return [{k: (float(v) if v not in ("", "None") else None) for k, v in row.items()} for row in csv.DictReader(f)]
        except OSError:
            return []

    machine = {}
    try:
        with open(os.path.join(args.out, "machine.txt")) as f:
            for line in f:
                key, _, value = line.partition(":")
                machine.setdefault(key.strip(), []).append(value.strip())
    except OSError:
        pass
    soak = {"driver": read_json("driver.json"), "growth": read_json("growth.json"),
            "samples": read_csv("samples.csv"), "probes": read_csv("probes.csv"),
            "machine": {k: " / ".join(v) for k, v in machine.items()}, "driver_status": args.driver_status}
    with open(os.path.join(args.out, "soak.json"), "w") as f:
        json.dump(soak, f, indent=1, ensure_ascii=False)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marker")
    parser.add_argument("--program")
    parser.add_argument("--minutes", type=float, default=0)
    parser.add_argument("--every", type=float, default=5)
    parser.add_argument("--log")
    parser.add_argument("--machine")
    parser.add_argument("--out", required=True)
    parser.add_argument("--stack", default="native")
    parser.add_argument("--merge", action="store_true")
    parser.add_argument("--driver-status", type=int, default=0)
    args = parser.parse_args()
    if args.merge:
        return merge(args)
    if not args.marker or not args.program or not args.log:
        parser.error("--marker, --program and --log are needed to watch")
    return sample(args)


if __name__ == "__main__":
    sys.exit(main())
