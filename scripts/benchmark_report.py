"""Turns Google Benchmark JSON files into the ratio tables of
docs/performance.md: each figure next to its reference of the same run."""
import glob
import json
import os
import re
import sys

USB2_HIGH_SPEED = 53.2e6  # bytes per second a high-speed bulk pipe can carry

# (figure, reference, what is compared): rows of the two benchmarks with the
# same arguments are set side by side.
PAIRS = [
    ("BM_ExportedVendorRead", "BM_BareDriverVendorRead", "time",
     "Control transfer round trip: exported frame vs the bare simulated driver call"),
    ("BM_ContinuousThroughPool", "BM_MemcpyOfBuffers", "throughput",
     "Continuous acquisition through the pool vs memcpy of the same bytes"),
    ("BM_ReadDataConversion", "BM_MemcpyOfVolts", "time",
     "ADC_ReadData conversion (one-channel scans) vs memcpy of the doubles it delivers"),
    ("BM_GetScanVAveraging", "BM_MemcpyOfScanCounts", "time",
     "ADC_GetScanV (16 channels, argument: extra conversions each, averaged) vs memcpy of the counts"),
    ("BM_DACOutputFrame", "BM_MemcpyOfAFrame", "time",
     "Waveform queueing (DACOutputFrame) vs memcpy of the frame"),
]


def load(directory):
    rows = {}
    context = None
    for path in sorted(glob.glob(os.path.join(directory, "*.json"))):
        with open(path) as f:
            data = json.load(f)
        if "benchmarks" not in data:
            continue  # the server's load test (serve_load_report)
        context = context or data.get("context", {})
        for row in data.get("benchmarks", []):
            if row.get("run_type", "iteration") != "iteration":
                continue
            row["run_date"] = data.get("context", {}).get("date", "")
            rows[row["name"]] = row
    return rows, context or {}


def split(name):
    base, _, args = name.partition("/")
    args = re.sub(r"(/(real_time|manual_time|min_time:[^/]*|iterations:[0-9]+))+$", "", args)
    return base, args


def ns(row):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[row.get("time_unit", "ns")]
    return row["real_time"] * scale


def fmt_time(value):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value:.3g} ns"


def fmt_rate(value):
    return f"{value / 1e6:.1f} MB/s"


SOAK = "BM_ContinuousSoak"


def soak_report(rows):
    """The soak's figures as a table, or "" when the run had no soak."""
    row = next((r for n, r in rows.items() if split(n)[0] == SOAK), None)
    if row is None:
        return ""
    if row.get("error_occurred"):
        return f"The soak failed: {row.get('error_message', '?')}.\n"
    mib = lambda key: f"{row.get(key, 0) / 1024:.1f} MiB"
    rate = row.get("rate", 0)
    lines = [
        f"Continuous acquisition for {row.get('seconds', 0):.0f} s, {row.get('buffer_bytes', 0) / 1024:.0f} KiB buffers, pattern 1 checked "
        f"sample by sample, the board paced at {rate / 1e6:.1f} M samples/s"
        + ("" if abs(rate * 2 - USB2_HIGH_SPEED) > 1 else ", the USB 2.0 high-speed ceiling of 53.2 MB/s")
        if rate else
        f"Continuous acquisition for {row.get('seconds', 0):.0f} s, {row.get('buffer_bytes', 0) / 1024:.0f} KiB buffers, pattern 1 checked "
        "sample by sample, the board unpaced",
        "",
        "| figure | value |",
        "|---|---|",
        f"| samples checked | {row.get('samples', 0):.4g} ({row.get('MB_per_s', 0):.1f} MB/s) |",
        f"| samples lost | {row.get('lost', 0):.0f} |",
        f"| samples out of order | {row.get('out_of_order', 0):.0f} |",
        f"| resident memory before the start | {mib('rss_before_kib')} |",
        f"| resident memory after 1 s / after the warm-up ({row.get('warm_up_s', 0):.0f} s) / at the end | "
        f"{mib('rss_first_kib')} / {mib('rss_warm_kib')} / {mib('rss_last_kib')} |",
        f"| resident memory growth from the warm-up to the end | "
        f"{row.get('rss_last_kib', 0) - row.get('rss_warm_kib', 0):+.0f} KiB |",
        f"| resident memory at most, after the warm-up / in all ({row.get('rss_samples', 0):.0f} samples, one a second) | "
        f"{mib('rss_max_after_warm_up_kib')} / {mib('rss_max_kib')} |",
        f"| pool buffers at the start / after 1 s / after the warm-up / at the end | {row.get('base_buffers', 0):.0f} / "
        f"{row.get('pool_first', 0):.0f} / {row.get('pool_warm', 0):.0f} / {row.get('pool_last', 0):.0f} |",
        "",
    ]
    return "\n".join(lines)


RIG = "BM_RigStream"
RIG_SOAK = "BM_RigSoak"


def rig_soak_report(rows):
    """The soak over the rig (libusb, emulated usbfs, a paced board with a
    bounded FIFO) as a table, or "" when the run had none."""
    row = next((r for n, r in rows.items() if split(n)[0] == RIG_SOAK), None)
    if row is None:
        return ""
    if row.get("error_occurred"):
        return f"The soak over the rig failed: {row.get('error_message', '?')}.\n"
    mib = lambda key: f"{row.get(key, 0) / 1024:.1f} MiB"
    rate = row.get("rate", 0)
    ceiling = "the USB 2.0 high-speed ceiling" if abs(rate * 2 - USB2_HIGH_SPEED) <= 1 else \
        f"{rate * 2 / USB2_HIGH_SPEED:.0%} of the USB 2.0 high-speed ceiling of 53.2 MB/s"
    lines = [
        f"Continuous acquisition over libusb and the rig for {row.get('seconds', 0):.0f} s, "
        f"{row.get('buffer_bytes', 0) / 1024:.0f} KiB buffers, the board paced at {rate / 1e6:.1f} M samples/s "
        f"({rate * 2 / 1e6:.1f} MB/s, {ceiling}) with a {row.get('fifo_bytes', 0) / 1024:.0f} KiB FIFO, "
        "every sample checked against the counting pattern",
        "",
        "| figure | value |",
        "|---|---|",
        f"| samples checked | {row.get('samples', 0):.4g} ({row.get('MB_per_s', 0):.1f} MB/s) |",
        f"| samples lost / out of order | {row.get('lost', 0):.0f} / {row.get('out_of_order', 0):.0f} |",
        f"| FIFO overflows (samples dropped) | {row.get('fifo_overflows', 0):.0f} ({row.get('fifo_dropped', 0):.0f}) |",
        f"| FIFO fill at a transfer's start, at most | {row.get('fifo_most_held_bytes', 0) / 1024:.1f} KiB |",
        f"| endpoint idle (no URB pending), share of the run | {row.get('idle_ms', 0):.1f} ms, "
        f"{100 * row.get('idle_share', 0):.3f} % |",
        f"| URBs served / most pending at once | {row.get('urbs', 0):.0f} / {row.get('in_flight', 0):.0f} |",
        f"| resident memory before / after 1 s / after the warm-up ({row.get('warm_up_s', 0):.0f} s) / at the end | "
        f"{mib('rss_before_kib')} / {mib('rss_first_kib')} / {mib('rss_warm_kib')} / {mib('rss_last_kib')} |",
        f"| resident memory growth from the warm-up to the end (at most after it) | "
        f"{row.get('rss_last_kib', 0) - row.get('rss_warm_kib', 0):+.0f} KiB ({mib('rss_max_after_warm_up_kib')}) |",
        "",
    ]
    return "\n".join(lines)


def rig_report(rows):
    """Streaming over the rig: idle time of the endpoint and throughput, by
    the transfers kept in flight."""
    found = sorted(((int(split(n)[1] or 0), r) for n, r in rows.items() if split(n)[0] == RIG),
                   key=lambda item: item[0])
    if not found:
        return ""
    lines = ["| transfers in flight (MIRBAX_USB_TRANSFERS) | most URBs pending at once | "
             "endpoint idle | idle share of the run | throughput | emulated pipe's rate |",
             "|---|---|---|---|---|---|"]
    for depth, row in found:
        lines.append(f"| {depth} | {row.get('in_flight', 0):.0f} | {row.get('idle_ms', 0):.1f} ms | "
                     f"{100 * row.get('idle_share', 0):.1f} % | {row.get('MB_per_s', 0):.1f} MB/s | "
                     f"{row.get('pipe_MB_per_s', 0):.1f} MB/s |")
    return "\n".join(lines) + "\n"


def serve_load_report(directory):
    """The figures of bench/serve_load_bench.py as a table, or "" when the run
    had none."""
    path = os.path.join(directory, "serve_load.json")
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        s = json.load(f)["serve_load"]
    m, r = s["memory"], s["readers"]
    load = lambda key: " ".join(f"{x:.2f}" for x in s[key])
    ms = lambda key: f"{1e3 * r[key]:.1f} ms"
    verdict = "passed" if not s["failures"] else "FAILED: " + "; ".join(s["failures"])
    lines = [
        f"{s['clients']} WebSocket clients on one acquisition ({s['clients'] - 1} reading the envelopes "
        f"at 800 columns and 30 frames/s, one of them the blocks too, one the strip chart's hour of "
        f"history; one connected and never reading), "
        f"while the server records every sample to .npy: {s['rate_asked'] / 1e6:g} M samples/s asked "
        f"(target {s['target_rate'] / 1e6:g} M), {s['channels']} channels x {s['scan_rate_set']:.0f} scans/s "
        f"set, {s['seconds']:.0f} s recorded, on loopback. {verdict}.",
        "",
        "| figure | value |",
        "|---|---|",
        f"| machine load average (1, 5, 15 min) before / after | {load('load_average_before')} / "
        f"{load('load_average_after')} |",
        f"| recording: scans in the file / counted by the server / by its time | {s['scans_in_file']} / "
        f"{s['scans_counted']} / ~{s['recording_scans_expected']:.0f} |",
        f"| samples lost (breaks in the running count, values that are no count) | {s['breaks']}, "
        f"{s['not_whole_counts']} |",
        f"| server resident memory first / last / max ({m['samples']} samples, one a second) | "
        f"{m['first_kib'] / 1024:.1f} / {m['last_kib'] / 1024:.1f} / {m['max_kib'] / 1024:.1f} MiB |",
        f"| growth after the warm-up ({s['warm_up_s']:.0f} s), bound | {m['growth_after_warm_up_kib']:+d} KiB, "
        f"{s['memory_bound_kib']} KiB |",
        f"| frames per second of each reading client, lowest / mean / highest | "
        f"{r['frames_per_s_min']:.1f} / {r['frames_per_s_mean']:.1f} / {r['frames_per_s_max']:.1f} |",
        f"| frames dropped: a reading client at most / the stalled client | {r['dropped_frames_max']} / "
        f"{s['stalled_dropped_frames']} |",
        f"| scan-to-screen delay of envelopes, median / 99th percentile / max | {ms('envelope_delay_median_s')} / "
        f"{ms('envelope_delay_p99_s')} / {ms('envelope_delay_max_s')} |",
        f"| scan-to-screen delay of blocks, median / 99th percentile (blocks, dropped) | "
        f"{ms('block_delay_median_s')} / {ms('block_delay_p99_s')} ({r['blocks']}, {r['dropped_blocks']}) |",
    ]
    if "review" in s:
        v = s["review"]
        lines.append(
            f"| review of the recording ({v['bytes'] / 2**20:.0f} MiB, {v['scans']} scans): info / "
            f"envelope of all of it at 800 columns / a window of {v['window_scans']} scans | "
            f"{1e3 * v['info_s']:.1f} ms / {v['envelope_s']:.2f} s / {1e3 * v['window_s']:.1f} ms |")
    lines.append("")
    return "\n".join(lines)


def report(rows, context, serve_load=""):
    lines = []
    host = context.get("host_name", "?")
    cpus = context.get("num_cpus", "?")
    dates = sorted({row.get("run_date", "") for row in rows.values()} - {""})
    when = dates[0] if len(dates) == 1 else f"{dates[0]} to {dates[-1]}" if dates else ""
    lines.append(f"Run on {host} ({cpus} CPUs), {when}; the library in a Release build. "
                 "Times are wall-clock; the machine may be shared, so figures of one run are compared "
                 "with each other only.")
    lines.append("")
    used = set()
    for figure, reference, kind, title in PAIRS:
        pairs = []
        for name, row in rows.items():
            base, args = split(name)
            if base != figure:
                continue
            match = next((r for n, r in rows.items() if split(n) == (reference, args)), None)
            if match:
                pairs.append((args, row, match))
                used.update({name, match["name"]})
        if not pairs:
            continue
        lines.append(f"### {title}")
        lines.append("")
        if kind == "time":
            lines.append("| arguments | figure | reference | ratio (figure / reference) |")
            lines.append("|---|---|---|---|")
            for args, row, match in pairs:
                lines.append(f"| {args} | {fmt_time(ns(row))} | {fmt_time(ns(match))} | {ns(row) / ns(match):.2f} |")
        else:
            lines.append("| arguments | figure | memcpy | ratio to memcpy | ratio to 53.2 MB/s |")
            lines.append("|---|---|---|---|---|")
            for args, row, match in pairs:
                rate, base = row.get("bytes_per_second", 0), match.get("bytes_per_second", 1)
                lines.append(f"| {args} | {fmt_rate(rate)} | {fmt_rate(base)} | {rate / base:.3f} | "
                             f"{rate / USB2_HIGH_SPEED:.1f} |")
        lines.append("")
    soak = soak_report(rows)
    if soak:
        lines.append("### Soak: continuous acquisition")
        lines.append("")
        lines.append(soak)
        used.update(n for n in rows if split(n)[0] == SOAK)
    rig_soak = rig_soak_report(rows)
    if rig_soak:
        lines.append("### Soak over the real libusb-1.0 (the rig)")
        lines.append("")
        lines.append(rig_soak)
        used.update(n for n in rows if split(n)[0] == RIG_SOAK)
    rig = rig_report(rows)
    if rig:
        lines.append("### Streaming over the real libusb-1.0 (the rig), by transfers in flight")
        lines.append("")
        lines.append(rig)
        used.update(n for n in rows if split(n)[0] == RIG)
    if serve_load:
        lines.append("### mirbax serve under load")
        lines.append("")
        lines.append(serve_load)
    rest = [n for n in rows if n not in used]
    if rest:
        lines.append("### Other figures")
        lines.append("")
        lines.append("| benchmark | time | bytes/s | items/s |")
        lines.append("|---|---|---|---|")
        for name in rest:
            row = rows[name]
            bps = row.get("bytes_per_second")
            ips = row.get("items_per_second")
            lines.append(f"| {name} | {fmt_time(ns(row))} | {fmt_rate(bps) if bps else ''} | "
                         f"{f'{ips:.3g}' if ips else ''} |")
        lines.append("")
    return "\n".join(lines)


def replace_between(doc, begin, end, text):
    """Writes `text` between the markers of the page `doc` (if it has them)."""
    with open(doc) as f:
        page = f.read()
    if begin in page and end in page:
        head, _, tail = page.partition(begin)
        _, _, tail = tail.partition(end)
        with open(doc, "w") as f:
            f.write(head + begin + "\n\n" + text + "\n" + end + tail)


def main():
    directory, result_file, doc = sys.argv[1:4]
    reliability = sys.argv[4] if len(sys.argv) > 4 else None
    rows, context = load(directory)
    text = report(rows, context, serve_load_report(directory))
    with open(result_file, "w") as f:
        f.write(text + "\n")
    replace_between(doc, "<!-- results: written by scripts/run-benchmarks.sh -->",
                    "<!-- end of results -->", text)
    soak = soak_report(rows)
    if reliability and soak:
        row = next(r for n, r in rows.items() if split(n)[0] == SOAK)
        when = f"Run on {context.get('host_name', '?')}, {row.get('run_date', '')}; Release build.\n\n"
        replace_between(reliability, "<!-- soak: written by scripts/run-benchmarks.sh -->",
                        "<!-- end of soak -->", when + soak)


if __name__ == "__main__":
    main()
