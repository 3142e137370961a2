#!/usr/bin/env python3
"""Turns the benchmark programs' JSON output into the table and plots of docs/benchmarks.md.

    bench/report.py <results-dir> [--doc docs/benchmarks.md] [--plots docs/benchmarks]
    bench/report.py --soak <soak-results-dir>... [--doc docs/soak.md] [--plots docs/benchmarks]

Reads reader.json, signing.json, gateway.json, sessions.json (and machine.txt) from the results
directory, replaces the part of the document between its two result markers with the tables, and
writes the plots as PNG (throughput per input as grouped bars, scaling by threads, session creation by
registry size). Prints each target with its figure and whether it is met. Plots need matplotlib;
without it the tables are still written and the plots are named as missing.

With --soak it reads the soak.json of each bench/soak.sh run given (one per stack) and writes the
figures of docs/soak.md between its result markers: calls per minute, outcomes by fault kind,
signatures verified, the growth verdicts, the machine's load, and a plot per stack of memory,
descriptors, threads, calls and load over the run (soak-<stack>.png).
"""
import argparse
import json
import math
import os
import re
import sys

BEGIN = "<!-- results:begin (written by bench/report.py) -->"
END = "<!-- results:end -->"
SUFFIXES = re.compile(r"/(min_time|iterations|repeats|threads):[^/]*|/real_time")


def load(directory, name):
    path = os.path.join(directory, name + ".json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def ns(bm):
    return bm["real_time"] * {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[bm["time_unit"]]


class Results:
    """The median of every benchmark (or its one run in a short run), by plain name and threads."""

    def __init__(self, data):
        self.data = data
        self.by_name = {}
        if data is None:
            return
        medians = {}
        singles = {}
        for bm in data["benchmarks"]:
            if bm.get("error_occurred"):
                continue
            key = (SUFFIXES.sub("", bm.get("run_name", bm["name"])), bm.get("threads", 1))
            if bm.get("run_type") == "aggregate":
                if bm.get("aggregate_name") == "median":
                    medians[key] = bm
            elif not bm["name"].endswith(("_BigO", "_RMS")):
                singles.setdefault(key, bm)
        self.by_name = dict(singles)
        self.by_name.update(medians)

    def get(self, name, threads=1):
        return self.by_name.get((name, threads))

    def time(self, name, threads=1):
        bm = self.get(name, threads)
        return ns(bm) if bm else None

    def counter(self, name, counter, threads=1):
        bm = self.get(name, threads)
        return bm.get(counter) if bm else None

    def context(self, key, default="?"):
        return self.data["context"].get(key, default) if self.data else default


def fmt_time(value):
    if value is None:
        return "n/a"
    if value >= 1e6:
        return "%.2f ms" % (value / 1e6)
    if value >= 1e3:
        return "%.1f µs" % (value / 1e3)
    return "%.0f ns" % value


def fmt_ratio(value):
    return "n/a" if value is None else "%.2f" % value


def fmt_bytes(value):
    if value is None:
        return "n/a"
    if value >= 1 << 20:
        return "%.2f MiB" % (value / (1 << 20))
    if value >= 1 << 10:
        return "%.1f KiB" % (value / (1 << 10))
    return "%d B" % value


def ratio(a, b):
    return a / b if a is not None and b else None


class Targets:
    def __init__(self):
        self.rows = []

    def add(self, what, figure, met):
        self.rows.append((what, figure, "n/a" if met is None else ("met" if met else "MISSED")))


def reader_section(reader, targets, out):
    if reader.data is None:
        out.append("_No reader results._\n")
        return []
    inputs = []
    for (name, _), _bm in reader.by_name.items():
        m = re.match(r"json/([^/]+)/reader$", name)
        if m:
            inputs.append(m.group(1))
    order = ["gateway-login", "gateway-contacts", "gateway-refusal-big5", "orders-64k", "mixed-1m",
             "twitter-big5", "canada", "citm-catalog"]
    inputs.sort(key=lambda n: order.index(n) if n in order else len(order))
    out.append("| input | bytes (CP950) | reader | MB/s | reader without conversion | conversion calls | "
               "RapidJSON DOM | nlohmann::json | iconv + RapidJSON | reader / RapidJSON | reader / nlohmann |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    plot = []
    worst_rapid, worst_nlohmann = 0.0, 0.0
    for name in inputs:
        base = "json/%s/" % name
        bm = reader.get(base + "reader")
        size = bm.get("document_bytes")
        t = reader.time(base + "reader")
        t_plain = reader.time(base + "reader-no-conversion")
        t_rapid = reader.time(base + "rapidjson")
        t_nl = reader.time(base + "nlohmann")
        t_iconv = reader.time(base + "iconv+rapidjson")
        calls = bm.get("conversion_calls")
        r_rapid, r_nl = ratio(t, t_rapid), ratio(t, t_nl)
        worst_rapid = max(worst_rapid, r_rapid or 0)
        worst_nlohmann = max(worst_nlohmann, r_nl or 0)
        out.append("| %s | %s | %s | %.0f | %s | %s | %s | %s | %s | %s | %s |" % (
            name, fmt_bytes(size), fmt_time(t), size / t * 1e3 if t else 0, fmt_time(t_plain),
            "%.0f" % calls if calls is not None else "n/a", fmt_time(t_rapid), fmt_time(t_nl),
            fmt_time(t_iconv) if t_iconv else "–", fmt_ratio(r_rapid), fmt_ratio(r_nl)))
        plot.append((name, size, t, t_plain, t_rapid, t_nl))
        targets.add("reader on %s within 2x of RapidJSON, faster than nlohmann" % name,
                    "%s of RapidJSON, %s of nlohmann" % (fmt_ratio(r_rapid), fmt_ratio(r_nl)),
                    r_rapid is not None and r_nl is not None and r_rapid <= 2.0 and r_nl < 1.0)
        if name in ("gateway-login", "gateway-contacts", "orders-64k", "canada") and calls is not None:
            pass
    ascii_calls = [reader.get("json/%s/reader" % n).get("conversion_calls") for n in inputs
                   if n in ("gateway-login", "gateway-contacts", "canada")]
    if ascii_calls:
        targets.add("an answer of ASCII bytes only needs no conversion call",
                    "%s calls per parse (gateway-login, gateway-contacts, canada)" % ", ".join("%.0f" % c for c in ascii_calls),
                    all(c == 0 for c in ascii_calls))
    out.append("")
    out.append("Times are medians per document; MB/s is the reader's, on the code page 950 bytes. "
               "The other parsers read the same content as UTF-8 (made from the CP950 form, so both hold "
               "the same characters). Conversion calls are the platform conversions the reader made per "
               "parse (0: the text was ASCII and went straight to the parser).")
    out.append("")
    return plot


def conversion_section(reader, out):
    rows = []
    for (name, _), _bm in reader.by_name.items():
        m = re.match(r"convert/([^/]+)/([^/]+)/library$", name)
        if m:
            rows.append((m.group(1), m.group(2)))
    if not rows:
        return
    out.append("| text | direction | library | glibc iconv | library / iconv |")
    out.append("|---|---|---:|---:|---:|")
    for text, direction in sorted(rows):
        lib = reader.time("convert/%s/%s/library" % (text, direction))
        ic = reader.time("convert/%s/%s/iconv" % (text, direction))
        out.append("| %s | %s | %s | %s | %s |" % (text, direction, fmt_time(lib), fmt_time(ic), fmt_ratio(ratio(lib, ic))))
    out.append("")


def body_section(reader, out):
    builder = reader.time("body/login/builder")
    if builder is None:
        return
    nl = reader.time("body/login/nlohmann")
    rj = reader.time("body/login/rapidjson")
    out.append("| Login request body (8 members) | time | library / this |")
    out.append("|---|---:|---:|")
    out.append("| JsonTextBuilder (the library) | %s | 1.00 |" % fmt_time(builder))
    out.append("| nlohmann::ordered_json, dump() | %s | %s |" % (fmt_time(nl), fmt_ratio(ratio(builder, nl))))
    out.append("| RapidJSON Writer | %s | %s |" % (fmt_time(rj), fmt_ratio(ratio(builder, rj))))
    out.append("")


def strings_section(reader, out):
    arg = reader.time("bstr/argument/library")
    if arg is None:
        return
    rows = [("argument string from the text to sign (54 bytes)", arg, reader.time("bstr/argument/iconv")),
            ("reply string read back as text (190 bytes)", reader.time("bstr/reply/library"), reader.time("bstr/reply/iconv"))]
    out.append("| component string (BSTR) | library | by hand with iconv | library / iconv |")
    out.append("|---|---:|---:|---:|")
    for label, lib, alt in rows:
        out.append("| %s | %s | %s | %s |" % (label, fmt_time(lib), fmt_time(alt), fmt_ratio(ratio(lib, alt))))
    out.append("")
    address = reader.time("host/client-address")
    if address is not None:
        out.append("The local IPv4 address that every gateway request carries is looked up anew for each request "
                   "(getifaddrs on POSIX): %s per request." % fmt_time(address))
        out.append("")


def signing_section(signing, targets, out):
    if signing.data is None:
        out.append("_No signing results._\n")
        return
    out.append("| component | SignPkcs7 export | entry point called directly | library's cost (paired) | share |")
    out.append("|---|---:|---:|---:|---:|")
    for key, label in (("double", "test double, fixed reply"), ("rsa2048", "development component, RSA-2048")):
        lib = signing.time("sign/%s/library" % key)
        direct = signing.time("sign/%s/direct" % key)
        over = signing.counter("sign/%s/paired" % key, "overhead_ns")
        pct = signing.counter("sign/%s/paired" % key, "overhead_percent")
        if lib is None:
            out.append("| %s | missing | missing | missing | missing |" % label)
            targets.add("SignPkcs7 overhead with the %s" % label, "missing: not measured", None)
            continue
        out.append("| %s | %s | %s | %s | %s |" % (label, fmt_time(lib), fmt_time(direct), fmt_time(over),
                                                   "%.2f %%" % pct if pct is not None else "n/a"))
        if key == "double":
            targets.add("the library adds under 2 µs to SignPkcs7 (fixed-reply double)", fmt_time(over),
                        over is not None and over < 2000)
        else:
            targets.add("the library adds under 2 % to SignPkcs7 (RSA-2048 component)",
                        "%.2f %% (%s)" % (pct, fmt_time(over)) if pct is not None else "n/a",
                        pct is not None and pct < 2.0)
    out.append("")
    out.append("The paired figure alternates the two calls in one loop and times each, so both meet the "
               "machine in the same state; its difference of means is the library's cost (the frame, the "
               "argument and reply strings, the lock, reading the reply, copying the signature).")
    out.append("")


def gateway_section(gateway, targets, out):
    if gateway.data is None:
        out.append("_No gateway results._\n")
        return
    login = gateway.time("gateway/login/library")
    post = gateway.time("gateway/login/curl-post")
    shared = gateway.time("gateway/login/curl-post-shared-trust")
    r_plain = gateway.counter("gateway/login/paired", "ratio")
    r_shared = gateway.counter("gateway/login/paired-shared-trust", "ratio")
    out.append("| exchange, fresh connection each | time | Login / this (paired) |")
    out.append("|---|---:|---:|")
    out.append("| Login through the library | %s | 1.00 |" % fmt_time(login))
    out.append("| plain libcurl POST of the same bytes (libcurl's defaults) | %s | %s |" % (fmt_time(post), fmt_ratio(r_plain)))
    out.append("| plain libcurl POST, CA bundle parsed once per thread | %s | %s |" % (fmt_time(shared), fmt_ratio(r_shared)))
    out.append("")
    targets.add("Login costs within 5 % of the plain libcurl POST",
                "%s of the plain POST (%s of the POST that keeps its parsed CA bundle per thread)" % (
                    fmt_ratio(r_plain), fmt_ratio(r_shared)),
                r_plain is not None and r_plain <= 1.05)


def scaling_section(gateway, signing, targets, out, cores):
    rows = []
    base = {}
    out.append("| threads (one session each) | Login/s | speed-up | plain POST/s | POST, CA kept per thread/s | "
               "SignPkcs7/s (double) | direct, serialised/s (double) | SignPkcs7/s (RSA) | direct, serialised/s (RSA) |")
    out.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    series = {}
    for threads in (1, 2, 4, 8):
        def rate(results, name):
            bm = results.get(name, threads) if results.data else None
            return bm.get("items_per_second") if bm else None
        values = [rate(gateway, "gateway/threads/login"), rate(gateway, "gateway/threads/curl-post"),
                  rate(gateway, "gateway/threads/curl-post-shared-trust"),
                  rate(signing, "sign/double/threads/library"), rate(signing, "sign/double/threads/direct-serialised"),
                  rate(signing, "sign/rsa2048/threads/library"), rate(signing, "sign/rsa2048/threads/direct-serialised")]
        for i, v in enumerate(values):
            series.setdefault(i, []).append((threads, v))
        if threads == 1:
            base = values[0]
        speed = ratio(values[0], base)
        out.append("| %d | %s | %s | %s |" % (threads, "%.0f" % values[0] if values[0] else "n/a", fmt_ratio(speed),
                                              " | ".join("%.0f" % v if v else "n/a" for v in values[1:])))
        rows.append((threads, speed))
    out.append("")
    eight = dict(rows).get(8)
    targets.add("gateway throughput on 8 threads at least 4x that of 1 thread (%s)" % cores,
                "%s x" % fmt_ratio(eight), eight is not None and eight >= 4.0)
    return series


def sessions_section(sessions, targets, out):
    if sessions.data is None:
        out.append("_No session results._\n")
        return []
    points = []
    for (name, _), bm in sessions.by_name.items():
        m = re.match(r"sessions/create/(\d+)$", name)
        if m:
            points.append((int(m.group(1)), ns(bm)))
    points.sort()
    out.append("| sessions already made | Brisolt_CreateInstance |")
    out.append("|---:|---:|")
    for n, t in points:
        out.append("| %s | %s |" % ("{:,}".format(n), fmt_time(t)))
    memory = sessions.counter("sessions/memory", "bytes_per_session")
    out.append("")
    if len(points) >= 2:
        (n0, t0), (n1, t1) = points[0], points[-1]
        grow = t1 / t0
        log_grow = math.log(n1) / math.log(n0)
        out.append("From %s to %s sessions the time grows %.2fx; a logarithmic cost grows %.2fx over that "
                   "range, a linear one %.0fx." % ("{:,}".format(n0), "{:,}".format(n1), grow, log_grow, n1 / n0))
        # Logarithmic within a generous margin: far below any power of the size.
        targets.add("Brisolt_CreateInstance stays logarithmic", "%.2fx from %s to %s sessions (log: %.2fx, linear: %.0fx)" % (
            grow, "{:,}".format(n0), "{:,}".format(n1), log_grow, n1 / n0), grow <= 2.0 * log_grow)
    out.append("")
    out.append("One session takes %s of heap (the session, its texts, its registry and handle entries)." % fmt_bytes(memory))
    out.append("")
    targets.add("a session costs under 2 KiB", fmt_bytes(memory), memory is not None and memory < 2048)
    return points


def median(values):
    values = sorted(values)
    n = len(values)
    if n == 0:
        return None
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2


def slope(points):
    """Least-squares slope of (x, y) points: time against the round-trip time is round trips."""
    if len(points) < 2:
        return None
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    sxx = sum((x - mx) ** 2 for x, _ in points)
    if sxx == 0:
        return None
    return sum((x - mx) * (y - my) for x, y in points) / sxx


class Latency:
    """The round-trip program's runs: operation, TLS versions and delay to the first and later calls."""

    def __init__(self, data):
        self.data = data
        self.runs = {}
        self.operations = []
        self.delays = set()
        for run in (data or {}).get("runs", []):
            key = (run["operation"], run["versions"], run["delay_ms"])
            self.runs[key] = run
            self.delays.add(run["delay_ms"])
            if run["operation"] not in self.operations:
                self.operations.append(run["operation"])
        self.delays = sorted(self.delays)

    def table_delay(self):
        return min(self.delays, key=lambda d: abs(d - 25)) if self.delays else None

    def ms(self, operation, versions, delay, phase):
        run = self.runs.get((operation, versions, delay))
        if run is None or "failed" in run:
            return None
        if phase == "first":
            return run["first"]["ms"]
        return median([call["ms"] for call in run["later"]])

    def round_trips(self, operation, versions, phase):
        points = []
        for delay in self.delays:
            value = self.ms(operation, versions, delay, phase)
            if value is not None:
                points.append((2.0 * delay, value))
        return slope(points)

    def resumed(self, operation, versions, phase):
        calls = []
        for delay in self.delays:
            run = self.runs.get((operation, versions, delay))
            if run and "failed" not in run:
                calls += [run["first"]] if phase == "first" else run["later"]
        return sum(c["resumed"] for c in calls), sum(c["connections"] for c in calls)

    def failures(self):
        """(versions, failure text) of the runs that could not be made, once per TLS versions."""
        seen = {}
        for (op, versions, _), run in self.runs.items():
            if "failed" in run:
                seen.setdefault(versions, "%s: %s" % (op, run["failed"]))
        return sorted(seen.items())

    def exchanges(self, operation):
        for (op, _, _), run in self.runs.items():
            if op == operation:
                return run["exchanges"]
        return 0


def fmt_rt(value):
    return "–" if value is None else "%.2f" % value


def latency_section(latency, wine, targets, out):
    """Round trips per operation; returns what the plot needs."""
    if not latency.data:
        out.append("(no round-trip figures: bench.latency did not run)")
        out.append("")
        return None
    delay = latency.table_delay()
    rtt = 2.0 * delay
    out.append("Slow link: the test gateway's delaying relay, %d ms each way (round-trip time %d ms) for the "
               "table; time against the round-trip time fitted over delays of %s ms each way for the round trips. "
               "Load average %s at the start, %s at the end." % (
                   delay, rtt, ", ".join(str(d) for d in latency.delays),
                   latency.data.get("load_at_start", "?"), latency.data.get("load_at_end", "?")))
    out.append("")
    for title, source in (("POSIX (libcurl, OpenSSL)", latency), ("Windows DLL under Wine (WinINet)", wine)):
        if source is None or not source.data:
            if source is latency:
                continue
            out.append("**%s**: not measured in this run." % title)
            out.append("")
            continue
        d = source.table_delay()
        r = 2.0 * d
        if source is wine:
            out.append("**%s**, %d ms each way; load average %s at the start, %s at the end." % (
                title, d, source.data.get("load_at_start", "?"), source.data.get("load_at_end", "?")))
        else:
            out.append("**%s**" % title)
        out.append("")
        out.append("| operation | exchanges | floor, fresh connections | TLS 1.2 first | TLS 1.2 later | TLS 1.3 first | TLS 1.3 later | round trips (slope): 1.2 first, 1.2 later, 1.3 first, 1.3 later | later handshakes resumed |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---|---:|")
        for op in source.operations:
            n = source.exchanges(op)
            cells = []
            slopes = []
            for versions in ("1.2", "1.3"):
                for phase in ("first", "later"):
                    value = source.ms(op, versions, d, phase)
                    failed = "failed" in source.runs.get((op, versions, d), {})
                    cells.append("fails" if failed else "–" if value is None else "%.2f" % (value / r))
                    slopes.append(fmt_rt(source.round_trips(op, versions, phase)))
            resumed = [source.resumed(op, v, "later") for v in ("1.2", "1.3")]
            out.append("| %s | %d | %d (%d with full TLS 1.2 handshakes) | %s | %s | %s | %s | %s | %s |" % (
                op, n, 3 * n, 4 * n, cells[0], cells[1], cells[2], cells[3], ", ".join(slopes),
                ", ".join("%d/%d" % rc for rc in resumed)))
        out.append("")
        for versions, text in source.failures():
            out.append("TLS %s only: the calls fail on this stack (first failure: %s)." % (versions, text))
            out.append("")
        if source is latency:
            worst = None
            for op in source.operations:
                n = source.exchanges(op)
                for versions in ("1.2", "1.3"):
                    value = source.round_trips(op, versions, "later")
                    if value is None:
                        continue
                    excess = value - 3 * n
                    if worst is None or excess > worst[0]:
                        worst = (excess, op, versions, value, 3 * n)
            if worst:
                targets.add("POSIX: every operation after the first exchange with its host at the floor, 3 round trips "
                            "per exchange on TLS 1.2 (resumed) and TLS 1.3",
                            "largest excess %+.2f round trips (%s, TLS %s: %.2f for a floor of %d)" % worst,
                            "met" if worst[0] <= 0.3 else "not met")
    out.append("Times are the measured wall-clock time of one call divided by the round-trip time; \"first\" is the "
               "operation's first exchange with its host in a fresh library copy (Login and CorvaneInvoke: the first "
               "exchange of the copy, which also parses the CA bundle), \"later\" the median of the calls after it. "
               "The slope of time against the round-trip time is the number of round trips, free of the constant CPU "
               "time of the client, the server and the component double.")
    out.append("")
    return latency


def latency_plot(plt, directory, latency, wine, made):
    if latency is None:
        return
    sources = [("POSIX", latency)] + ([("Wine", wine)] if wine is not None and wine.data else [])
    fig, axes = plt.subplots(1, len(sources), figsize=(5.5 * len(sources), 4.5), squeeze=False)
    for ax, (name, source) in zip(axes[0], sources):
        xs = [2 * d for d in source.delays]
        for versions, colour in (("1.2", "tab:blue"), ("1.3", "tab:orange")):
            for phase, style in (("first", "o--"), ("later", "s-")):
                ys = [source.ms("Login", versions, d, phase) for d in source.delays]
                rt = source.round_trips("Login", versions, phase)
                ax.plot(xs, ys, style, color=colour,
                        label="TLS %s, %s (slope %s)" % (versions, phase, fmt_rt(rt)))
        top = max(xs) if xs else 1
        for trips in (3, 4):
            ax.plot([0, top], [0, trips * top], ":", color="grey")
            ax.annotate("%d round trips" % trips, (top, trips * top), fontsize=8, ha="right", va="bottom")
        ax.set_xlabel("round-trip time of the link (ms)")
        ax.set_ylabel("Login, one call (ms)")
        ax.set_title("%s: Login against the delay" % name)
        ax.set_xlim(left=0)
        ax.set_ylim(bottom=0)
        ax.legend(fontsize=7, loc="upper left")
    fig.tight_layout()
    path = os.path.join(directory, "round-trips.png")
    fig.savefig(path, dpi=110)
    plt.close(fig)
    made.append(path)


def plots(directory, reader_plot, scaling, session_points, latency=None, wine=None):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return ["(plots not made: matplotlib is missing; install python3-matplotlib)"]
    os.makedirs(directory, exist_ok=True)
    made = []
    if reader_plot:
        # One group of bars per input: the inputs are unrelated documents, so nothing lies
        # between them to draw a line through.
        rows = sorted(reader_plot, key=lambda r: r[1])
        series = ((2, "reader (with conversion)"), (3, "reader without conversion"),
                  (4, "RapidJSON DOM"), (5, "nlohmann::json"))
        fig, ax = plt.subplots(figsize=(max(8, 1.3 * len(rows)), 4.5))
        width = 0.8 / len(series)
        for k, (index, label) in enumerate(series):
            xs = [i + (k - (len(series) - 1) / 2) * width for i in range(len(rows))]
            ax.bar(xs, [r[1] / r[index] * 1e3 if r[index] else 0 for r in rows], width, label=label)
        ax.set_xticks(range(len(rows)))
        ax.set_xticklabels(["%s\n%s" % (r[0], fmt_bytes(r[1])) for r in rows], fontsize=7)
        ax.set_ylabel("throughput (MB/s)")
        ax.set_title("JSON parse throughput by input")
        ax.grid(True, axis="y", alpha=0.3)
        ax.set_ylim(top=ax.get_ylim()[1] * 1.25)  # room for the legend above the bars
        ax.legend(fontsize=8, ncol=2, loc="upper left")
        fig.tight_layout()
        path = os.path.join(directory, "reader-throughput.png")
        fig.savefig(path, dpi=110)
        plt.close(fig)
        made.append(path)
    if scaling:
        fig, axes = plt.subplots(1, 2, figsize=(11, 4.5))
        labels = ["Login (library)", "plain POST (libcurl defaults)", "plain POST, CA bundle kept per thread",
                  "SignPkcs7, double", "direct, serialised, double", "SignPkcs7, RSA-2048", "direct, serialised, RSA-2048"]
        for i in (0, 1, 2):
            pts = [(t, v) for t, v in scaling.get(i, []) if v]
            if pts:
                axes[0].plot([p[0] for p in pts], [p[1] for p in pts], marker="o", label=labels[i])
        base = [v for t, v in scaling.get(0, []) if t == 1 and v]
        if base:
            axes[0].plot([1, 2, 4, 8], [base[0] * t for t in (1, 2, 4, 8)], linestyle=":", color="grey", label="linear")
        axes[0].set_title("Gateway exchanges by threads")
        axes[0].set_xlabel("threads (one session each)")
        axes[0].set_ylabel("exchanges per second")
        axes[0].set_xscale("log", base=2)
        axes[0].set_yscale("log")
        for i in (3, 4, 5, 6):
            pts = [(t, v) for t, v in scaling.get(i, []) if v]
            if pts:
                axes[1].plot([p[0] for p in pts], [p[1] for p in pts], marker="o", label=labels[i])
        axes[1].set_title("Signing by threads (serialised by design)")
        axes[1].set_xlabel("threads (one session each)")
        axes[1].set_ylabel("signatures per second")
        axes[1].set_xscale("log", base=2)
        axes[1].set_yscale("log")
        for ax in axes:
            ax.set_xticks([1, 2, 4, 8])
            ax.set_xticklabels(["1", "2", "4", "8"])
            ax.grid(True, which="both", alpha=0.3)
            ax.legend(fontsize=7)
        fig.tight_layout()
        path = os.path.join(directory, "scaling-by-threads.png")
        fig.savefig(path, dpi=110)
        plt.close(fig)
        made.append(path)
    if session_points:
        fig, ax = plt.subplots(figsize=(6, 4))
        ax.plot([p[0] for p in session_points], [p[1] for p in session_points], marker="o")
        ax.set_xscale("log")
        ax.set_ylim(bottom=0)
        ax.set_xlabel("sessions already made")
        ax.set_ylabel("Brisolt_CreateInstance (ns)")
        ax.set_title("Session creation by registry size")
        ax.grid(True, which="both", alpha=0.3)
        fig.tight_layout()
        path = os.path.join(directory, "sessions-create.png")
        fig.savefig(path, dpi=110)
        plt.close(fig)
        made.append(path)
    latency_plot(plt, directory, latency, wine, made)
    return made


def write_between_markers(doc, title, begin, end, lines):
    """Replaces the part of `doc` between its two markers by `lines` (which hold the markers);
    a document without them gets the lines at its end, a missing one is made with `title`."""
    text = open(doc).read() if os.path.exists(doc) else "%s\n\n%s\n%s\n" % (title, begin, end)
    if begin in text and end in text:
        text = text[:text.index(begin)] + "\n".join(lines) + text[text.index(end) + len(end):]
    else:
        text = text.rstrip() + "\n\n" + "\n".join(lines) + "\n"
    with open(doc, "w") as f:
        f.write(text)


SOAK_BEGIN = "<!-- soak-results:begin (written by bench/report.py --soak) -->"
SOAK_END = "<!-- soak-results:end -->"
STACK_NAMES = {"native": "libBrisoltLib.so (native)", "asan": "libBrisoltLib.so with ASan+UBSan+LSan",
               "wine": "BrisoltLib.dll under Wine"}
FIGURE_NAMES = {"rss_kib": "resident memory (KiB)", "vsz_kib": "virtual size (KiB)", "fds": "open descriptors",
                "threads": "threads", "handles": "handles (Windows)", "private_kib": "private bytes (KiB, Windows)",
                "working_set_kib": "working set (KiB, Windows)"}


def soak_stack(soak):
    return (soak.get("machine") or {}).get("stack", "?")


def soak_section(soak, out):
    driver = soak.get("driver") or {}
    growth = soak.get("growth") or {}
    machine = soak.get("machine") or {}
    samples = soak.get("samples") or []
    stack = soak_stack(soak)
    out.append("### %s" % STACK_NAMES.get(stack, stack))
    out.append("")
    loads = sorted(r["load1"] for r in samples if r.get("load1") is not None)
    minutes = driver.get("calls_by_minute") or []
    full = minutes[:-1] if len(minutes) > 1 else minutes
    out.append("| | |")
    out.append("|---|---|")
    out.append("| run | %s, commit %s, %.1f minutes, %s sessions on as many threads, faults armed for %.0f%% of the calls, "
               "the service port closed for everyone %s times |" % (
                   machine.get("date", "?"), machine.get("commit", "?"), driver.get("seconds", 0) / 60.0,
                   driver.get("sessions", "?"), 100 * driver.get("fault_rate", 0), driver.get("refused_windows", 0)))
    out.append("| machine | %s; %s |" % (machine.get("cpu", "?"), machine.get("memory", "?")))
    if machine.get("strings"):
        out.append("| process | %s |" % machine["strings"])
    if loads:
        out.append("| load (1 min) | %s; sampled: min %.1f, median %.1f, max %.1f |" % (
            machine.get("load", "?"), loads[0], loads[len(loads) // 2], loads[-1]))
    out.append("| calls | %d in %d rounds of the whole flow: **%.0f per minute** (full minutes: %s to %s) |" % (
        driver.get("calls", 0), driver.get("rounds", 0), driver.get("calls_per_minute", 0),
        min(full) if full else "?", max(full) if full else "?"))
    sig = driver.get("signatures") or {}
    out.append("| signatures | %d PKCS#7 and %d PKCS#1 verified with OpenSSL over the bytes signed (%s of them), "
               "**%d that do not verify** |" % (sig.get("pkcs7_verified", 0), sig.get("pkcs1_verified", 0),
                                                sig.get("sampled", "?"), sig.get("unverified", 0)))
    out.append("| undocumented outcomes | **%d** |" % driver.get("undocumented", 0))
    out.append("| verdict | %s |" % ("passed" if soak.get("driver_status") == 0 and not any(
        f.get("verdict") == "GROWS" for f in (growth.get("figures") or {}).values()) else "FAILED"))
    out.append("")
    for line in driver.get("undocumented_first") or []:
        out.append("    " + line)
    if driver.get("undocumented_first"):
        out.append("")
    kinds = {}
    for label, o in (driver.get("outcomes_by_fault") or {}).items():
        if label.startswith("refused ("):
            kind, target = "refused", label[len("refused "):].strip("()")
        elif label.startswith("ended connection"):
            kind, target = "ended connection", label[len("ended connection "):]
        else:
            kind, _, target = label.partition(" ")
        k = kinds.setdefault(kind, {"targets": set(), "calls": 0, "documented": 0, "undocumented": 0})
        if target:
            k["targets"].add(target)
        for key in ("calls", "documented", "undocumented"):
            k[key] += o.get(key, 0)
    out.append("Outcomes by the fault the call met (\"none\": no fault armed for it; \"refused\": the port closed "
               "for everyone while it ran; \"ended connection\": a connection a closing or a cut answer had ended, "
               "taken up again):")
    out.append("")
    out.append("| fault | aimed at (or its value) | calls | as documented | undocumented |")
    out.append("|---|---|---:|---:|---:|")
    for kind in sorted(kinds, key=lambda k: (k == "none", k)):
        k = kinds[kind]
        out.append("| %s | %s | %d | %d | %d |" % (kind, ", ".join(sorted(k["targets"])) or "", k["calls"],
                                                  k["documented"], k["undocumented"]))
    out.append("")
    figures = growth.get("figures") or {}
    if figures:
        out.append("Growth after the warm-up (%.0f s), judged by the Theil-Sen slope:" % growth.get("warmup_seconds", 0))
        out.append("")
        out.append("| figure | start | at warm-up | end | max | slope per hour | bound per hour | rise over the window (floor) | |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|---|")
        for name, f in figures.items():
            out.append("| %s | %s | %s | %s | %s | %+.0f | %s | %+.0f (%s) | %s |" % (
                FIGURE_NAMES.get(name, name), f.get("first"), f.get("at_warmup", ""), f.get("last"), f.get("max", ""),
                f.get("slope_per_hour", 0), f.get("bound_per_hour"), f.get("rise", 0), f.get("noise_floor"),
                f.get("verdict")))
        out.append("")


def soak_plot(plt, directory, soak):
    samples = soak.get("samples") or []
    if not samples:
        return None
    probes = soak.get("probes") or []
    driver = soak.get("driver") or {}
    growth = soak.get("growth") or {}
    stack = soak_stack(soak)
    t = [r["t"] / 60 for r in samples]
    fig, axes = plt.subplots(3, 1, figsize=(9, 8), sharex=True)
    mem = axes[0]
    mem.plot(t, [r["rss_kib"] / 1024 for r in samples], label="resident (RSS)", color="tab:blue")
    if any(p.get("working_set_kib") for p in probes):
        mem.plot([p["t"] / 60 for p in probes if p.get("working_set_kib")],
                 [p["working_set_kib"] / 1024 for p in probes if p.get("working_set_kib")],
                 label="working set (Windows)", color="tab:cyan", linestyle="--")
    mem.set_ylabel("MiB")
    vsz = mem.twinx()
    vsz.plot(t, [r["vsz_kib"] / 1024 for r in samples], label="virtual size (right)", color="tab:gray", alpha=0.7)
    vsz.set_ylabel("virtual size (MiB)")
    lines = mem.get_lines() + vsz.get_lines()
    mem.legend(lines, [l.get_label() for l in lines], fontsize=8, loc="lower right")
    mem.set_title("%s: %s sessions, faults for %.0f%% of the calls" % (
        STACK_NAMES.get(stack, stack), driver.get("sessions", "?"), 100 * driver.get("fault_rate", 0)))
    fds = axes[1]
    fds.plot(t, [r["fds"] for r in samples], label="open descriptors", color="tab:orange")
    fds.plot(t, [r["threads"] for r in samples], label="threads", color="tab:green")
    if any(p.get("handles") for p in probes):
        handles = fds.twinx()
        handles.plot([p["t"] / 60 for p in probes if p.get("handles")], [p["handles"] for p in probes if p.get("handles")],
                     label="handles (right)", color="tab:red")
        handles.set_ylabel("handles")
    fds.set_ylabel("count")
    fds.set_ylim(bottom=0)
    fds.legend(fontsize=8, loc="lower right")
    work = axes[2]
    minutes = driver.get("calls_by_minute") or []
    bars = work.bar([i + 0.5 for i in range(len(minutes))], minutes, width=0.8, color="tab:purple", alpha=0.5,
                    label="calls in the minute")
    work.set_ylabel("calls per minute")
    load = work.twinx()
    load.plot(t, [r["load1"] for r in samples], color="black", label="machine load, 1 min (right)")
    load.set_ylabel("load")
    load.set_ylim(bottom=0)
    work.legend([bars] + load.get_lines(), [bars.get_label()] + [l.get_label() for l in load.get_lines()],
                fontsize=8, loc="lower right")
    work.set_xlabel("minutes")
    warm = growth.get("warmup_seconds")
    for ax in axes:
        ax.grid(True, alpha=0.3)
        if warm:
            ax.axvspan(0, warm / 60, color="0.9", zorder=0)
    axes[0].text(0.01, 0.95, "warm-up", transform=axes[0].transAxes, fontsize=7, va="top")
    fig.tight_layout()
    path = os.path.join(directory, "soak-%s.png" % stack)
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path


def soak_report(directories, doc, plot_dir):
    runs = []
    for directory in directories:
        path = os.path.join(directory, "soak.json")
        if not os.path.exists(path):
            sys.exit("report: no soak.json in %s" % directory)
        with open(path) as f:
            runs.append(json.load(f))
    out = [SOAK_BEGIN, ""]
    for soak in runs:
        soak_section(soak, out)
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        os.makedirs(plot_dir, exist_ok=True)
        for soak in runs:
            path = soak_plot(plt, plot_dir, soak)
            if path:
                out.append("![%s](%s)" % (os.path.basename(path)[:-4], os.path.relpath(path, os.path.dirname(doc))))
                out.append("")
    except ImportError:
        out.append("(plots not made: matplotlib is missing; install python3-matplotlib)")
        out.append("")
    out.append(SOAK_END)
    write_between_markers(doc, "# The soak run", SOAK_BEGIN, SOAK_END, out)
    print("wrote %s with %d run(s), plots in %s" % (doc, len(runs), plot_dir))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results", nargs="+")
    parser.add_argument("--doc", default=None)
    parser.add_argument("--plots", default=None)
    parser.add_argument("--soak", action="store_true", help="the results are bench/soak.sh runs")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if args.soak:
        soak_report(args.results, args.doc or os.path.join(root, "docs", "soak.md"),
                    args.plots or os.path.join(root, "docs", "benchmarks"))
        return
    if len(args.results) != 1:
        parser.error("one results directory, or --soak with the soak runs' directories")
    args.results = args.results[0]
    doc = args.doc or os.path.join(root, "docs", "benchmarks.md")
    plot_dir = args.plots or os.path.join(root, "docs", "benchmarks")

    reader = Results(load(args.results, "reader"))
    signing = Results(load(args.results, "signing"))
    gateway = Results(load(args.results, "gateway"))
    sessions = Results(load(args.results, "sessions"))
    latency = Latency(load(args.results, "latency"))
    wine_data = load(args.results, "latency-wine")
    wine = Latency(wine_data) if wine_data else None
    any_data = next((r for r in (reader, signing, gateway, sessions) if r.data), None)
    if any_data is None and not latency.data:
        sys.exit("report: no results in %s" % args.results)
    any_data = any_data or reader

    targets = Targets()
    out = [BEGIN, ""]
    machine_file = os.path.join(args.results, "machine.txt")
    if os.path.exists(machine_file):
        out.append("### The run")
        out.append("")
        out.append("```")
        out.append(open(machine_file).read().rstrip())
        out.append("```")
        out.append("")
    cores = "%s cores allowed (%s)" % (any_data.context("brisolt_cores_allowed"), any_data.context("brisolt_cpus_allowed"))
    short = any_data.context("brisolt_short_run") == "yes" or bool((latency.data or {}).get("short_run"))
    if short:
        out.append("**Short run (smoke): a few iterations each; these figures are not measurements.**")
        out.append("")

    body = []
    body.append("### JSON reader")
    body.append("")
    reader_plot = reader_section(reader, targets, body)
    body.append("### Code-page conversion")
    body.append("")
    conversion_section(reader, body)
    body.append("### Request bodies")
    body.append("")
    body_section(reader, body)
    body.append("### Component strings and the local address")
    body.append("")
    strings_section(reader, body)
    body.append("### Signing")
    body.append("")
    signing_section(signing, targets, body)
    body.append("### Gateway exchange")
    body.append("")
    gateway_section(gateway, targets, body)
    body.append("### Scaling by threads")
    body.append("")
    scaling = scaling_section(gateway, signing, targets, body, cores)
    body.append("Gateway and signing figures are measured on %s; load average at the start of each program: "
                "reader %s, signing %s, gateway %s, sessions %s." % (
                    cores, reader.context("brisolt_load_average_at_start"), signing.context("brisolt_load_average_at_start"),
                    gateway.context("brisolt_load_average_at_start"), sessions.context("brisolt_load_average_at_start")))
    body.append("")
    body.append("### Sessions")
    body.append("")
    session_points = sessions_section(sessions, targets, body)
    body.append("### Round trips per operation")
    body.append("")
    latency_plot_data = latency_section(latency, wine, targets, body)

    made = plots(plot_dir, reader_plot, scaling, session_points, latency_plot_data, wine)

    out.append("### Targets")
    out.append("")
    out.append("| target | figure | |")
    out.append("|---|---|---|")
    for what, figure, met in targets.rows:
        out.append("| %s | %s | %s |" % (what, figure, met))
    out.append("")
    out.extend(body)
    out.append("### Plots")
    out.append("")
    for path in made:
        if path.endswith(".png"):
            rel = os.path.relpath(path, os.path.dirname(doc))
            out.append("![%s](%s)" % (os.path.basename(path)[:-4], rel))
            out.append("")
        else:
            out.append(path)
            out.append("")
    out.append(END)
    write_between_markers(doc, "# Benchmarks", BEGIN, END, out)

    width = max(len(w) for w, _, _ in targets.rows) if targets.rows else 0
    for what, figure, met in targets.rows:
        print("%-*s  %-8s %s" % (width, what, met, figure))
    print("wrote %s and %d plot(s) in %s" % (doc, len([p for p in made if p.endswith('.png')]), plot_dir))


if __name__ == "__main__":
    main()
