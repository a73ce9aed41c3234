"""mirbax serve under load: many WebSocket clients on one acquisition, one of
them stalled, while the server records every sample.

    /usr/bin/python3 bench/serve_load_bench.py --tool build/tools/mirbax [--rate 1e6]
        [--channels 4] [--seconds 20] [--clients 20] [--out FILE.json]

A simulated board sends a running count (sample n carries n mod 65536) at
`rate` samples per second, paced in real time, on loopback only.  From the
start `clients - 1` clients read the envelope stream as the page does (800
columns, 30 frames per second; one of them asks for the blocks too, one
for the strip chart's hour of history) and one connects, shrinks its
receive buffer and never reads until the end.  After
the warm-up the server records `seconds` of it to an .npy file in volts on
the 0 to 1 V range, where a count is volts x 65536 exactly, so every sample
of the file is checked against the one before.  The server's resident
memory is read from /proc/PID/status once a second until the recording
ends.

When the acquisition has stopped, the recording is reviewed as the page
does it, each request timed: what it is (info), its envelope at 800
columns (which reads the whole file) and a window of 65536 scans from its
middle.

The scan-to-screen delay of a message is its receipt (time.time()) minus
the acquisition time of the newest scan it holds: the status's
started_unix_s plus that scan's number over the scan rate (an envelope's
newest scan is scans - 1, a block's first_scan + scans - 1).  The server
and the clients share this machine's clock.

Exit 1 when a sample is lost (a count that does not follow, a file that
does not hold the scans the server counted, or fewer scans than the run's
time gives), when the memory grows beyond its bound after the warm-up, or
when the server or a client fails; the figures are printed either way.

Written in Python, as the server's own tests are: the clients are
websocket-client (Debian's python3-websocket), the file check is a few
lines of numpy, and the clients' cost is the same for every run, so the
figures compare from run to run.  A reading client keeps up easily: each
takes about 0.8 MB/s of envelopes.
"""

import argparse
import http.client
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import numpy
import websocket

HEAD = struct.Struct("<IIIIddd")  # kind, channels, columns|scans, dropped, three f64
ENVELOPE, BLOCK = 1, 2
RANGE_0_TO_1_V = 6  # volts = counts / 65536, exactly
COUNTS_PER_VOLT = 65536.0


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True, help="the mirbax program")
    parser.add_argument("--rate", type=float,
                        default=float(os.environ.get("MIRBAX_SERVE_LOAD_RATE", 1e6)),
                        help="samples per second, all channels together (default 1e6, or "
                             "$MIRBAX_SERVE_LOAD_RATE)")
    parser.add_argument("--channels", type=int, default=4)
    parser.add_argument("--seconds", type=float,
                        default=float(os.environ.get("MIRBAX_SERVE_LOAD_SECONDS", 30)),
                        help="how long the recording runs, after the warm-up (default 30)")
    parser.add_argument("--warm-up", type=float,
                        help="seconds from the start to the recording, after which the memory "
                             "must stay flat (default 60 s at 1e6 samples/s, longer at lower "
                             "rates: the simulated board's transfer log, part of the server's "
                             "process, fills its 100000 lines in about 45 s at 1e6)")
    parser.add_argument("--clients", type=int, default=20, help="WebSocket clients, one stalled")
    parser.add_argument("--memory-bound-kib", type=int, default=4096,
                        help="most the resident memory may grow after the warm-up")
    parser.add_argument("--out", help="the figures as JSON")
    return parser.parse_args()


# ---- The server -----------------------------------------------------------------------


class Server:
    """`mirbax --sim BOARDSET serve` on 127.0.0.1, port 0, in a scratch home."""

    def __init__(self, tool, scratch, board_set):
        self.data = os.path.join(scratch, "data")
        env = dict(os.environ, HOME=scratch, XDG_CONFIG_HOME=scratch + "/config",
                   XDG_DATA_HOME=scratch + "/share")
        self.token_file = os.path.join(scratch, "token")
        self.process = subprocess.Popen(
            [tool, "--sim", board_set, "serve", "--listen", "127.0.0.1:0",
             "--token-file", self.token_file, "--data-dir", self.data],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.port = self._wait_for_port()
        with open(self.token_file) as file:
            self.token = file.read().strip()

    def _wait_for_port(self):
        output = ""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    break
                output += chunk.decode()
                match = re.search(r"listening on http://[^:]+:(\d+)/", output)
                if match:
                    return int(match.group(1))
            elif self.process.poll() is not None:
                break
        raise RuntimeError("the server did not start: " + output)

    def get_bytes(self, path):
        """The body of a GET that answers bytes (a review's envelope or window)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        connection.request("GET", path, headers={"Authorization": "Bearer " + self.token})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        if response.status != 200:
            raise RuntimeError(f"GET {path}: {response.status} {body[:200]!r}")
        return body

    def request(self, method, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        headers = {"Authorization": "Bearer " + self.token}
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        connection.request(method, path, body=data, headers=headers)
        response = connection.getresponse()
        answer = json.loads(response.read() or b"null")
        connection.close()
        if response.status >= 300:
            raise RuntimeError(f"{method} {path}: {response.status} {answer}")
        return answer

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        return self.process.returncode


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


class MemorySampler(threading.Thread):
    """The server's resident memory, once a second: (seconds from start, KiB)."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.samples, self.stop = pid, [], threading.Event()
        self.start_time = time.monotonic()

    def run(self):
        while not self.stop.is_set():
            self.samples.append((time.monotonic() - self.start_time, resident_kib(self.pid)))
            self.stop.wait(1.0)


# ---- The clients ----------------------------------------------------------------------


class ReadingClient(threading.Thread):
    """Reads the stream as fast as it comes; counts envelopes and how late the
    newest scan of each one arrives."""

    def __init__(self, url, started_unix_s, scan_rate, blocks, stop):
        super().__init__(daemon=True)
        self.url, self.started, self.rate, self.blocks, self.stop = \
            url, started_unix_s, scan_rate, blocks, stop
        self.frames = 0
        self.block_count = 0
        self.dropped_frames = 0
        self.dropped_blocks = 0
        self.envelope_delays = []  # seconds, newest scan of an envelope to its receipt
        self.block_delays = []     # seconds, newest scan of a block to its receipt
        self.error = None
        self.first_frame = self.last_frame = None

    def run(self):
        try:
            ws = websocket.create_connection(self.url, timeout=10)
            while not self.stop.is_set():
                opcode, payload = ws.recv_data()
                received = time.time()
                if opcode == websocket.ABNF.OPCODE_BINARY:
                    self._take(payload, received)
            ws.close()
        except Exception as error:  # reported with the figures; the run fails
            self.error = repr(error)

    def _take(self, payload, received):
        kind, _channels, count, dropped, a, b, c = HEAD.unpack_from(payload)
        if kind == ENVELOPE:
            self.frames += 1
            self.first_frame = self.first_frame or received
            self.last_frame = received
            self.dropped_frames = dropped
            scans = c
            if scans > 0:
                self.envelope_delays.append(received - (self.started + (scans - 1) / self.rate))
        elif kind == BLOCK:
            self.block_count += 1
            self.dropped_blocks = dropped
            first_scan, scan_rate = a, b
            self.block_delays.append(received - (self.started + (first_scan + count - 1) / scan_rate))


class StalledClient:
    """Connects, shrinks its receive buffer and reads nothing until drain()."""

    def __init__(self, url):
        self.closed_by_server = False
        self.ws = websocket.create_connection(
            url, timeout=10, sockopt=((socket.SOL_SOCKET, socket.SO_RCVBUF, 4096),))

    def drain(self, scans_now, seconds=10.0):
        """Reads what is queued until an envelope as new as `scans_now`: the
        most frames the server said it dropped for this client, and the
        envelopes that were queued."""
        dropped, envelopes = 0, 0
        self.ws.settimeout(1.0)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                opcode, payload = self.ws.recv_data()
            except websocket.WebSocketTimeoutException:
                continue
            except (websocket.WebSocketConnectionClosedException, ConnectionError):
                # A reader silent for longer than the server's reader time
                # (it answered no ping) is dropped: what was queued was read.
                self.closed_by_server = True
                break
            if opcode != websocket.ABNF.OPCODE_BINARY:
                continue
            kind, _, _, count, _, _, scans = HEAD.unpack_from(payload)
            if kind == ENVELOPE:
                envelopes += 1
                dropped = max(dropped, count)
                if scans >= scans_now:
                    break
        self.ws.close()
        return dropped, envelopes


# ---- The recording's check ---------------------------------------------------------------


def check_recording(path, channels, scans_counted):
    """Every sample follows the one before (mod 65536), and the file holds the
    scans the server counted.  (samples, breaks, scans in the file, not whole
    counts)."""
    volts = numpy.load(path, mmap_mode="r")
    if volts.ndim != 2 or volts.shape[1] != channels:
        raise RuntimeError(f"{path}: shape {volts.shape}, want (scans, {channels})")
    flat = volts.reshape(-1)
    not_whole = breaks = 0
    previous = None
    for start in range(0, flat.size, 1 << 22):  # 32 MiB at a time
        scaled = numpy.asarray(flat[start:start + (1 << 22)]) * COUNTS_PER_VOLT
        counts = numpy.rint(scaled)
        not_whole += int(numpy.count_nonzero(counts != scaled))
        counts = counts.astype(numpy.int64)
        if previous is not None:
            counts = numpy.concatenate(([previous], counts))
        breaks += int(numpy.count_nonzero(numpy.diff(counts) % 65536 != 1))
        previous = counts[-1]
    return {"samples_in_file": int(flat.size), "scans_in_file": int(volts.shape[0]),
            "scans_counted": int(scans_counted), "breaks": breaks, "not_whole_counts": not_whole}


# ---- The run -----------------------------------------------------------------------------


def board_set(path, rate):
    """A paced 16-input analog board sending the running count, with a FIFO that
    holds a quarter of a second at the rate."""
    fifo = max(131072, int(rate * 2 / 4) // 4096 * 4096)
    with open(path, "w") as file:
        json.dump({"pacing": 1, "boards": [
            {"pid": "8040", "name": "LOAD-ADC", "serial": "0x0000000000000401",
             "options": {"adc_pattern": 1, "adc_fifo_bytes": fifo}}]}, file)


def percentile(values, share):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def run(args, scratch):
    board_file = os.path.join(scratch, "board.json")
    board_set(board_file, args.rate)
    server = Server(args.tool, scratch, board_file)
    figures = {"target_rate": 1e6, "rate_asked": args.rate, "channels": args.channels,
               "clients": args.clients, "seconds": args.seconds, "warm_up_s": args.warm_up,
               "memory_bound_kib": args.memory_bound_kib,
               "load_average_before": os.getloadavg()}
    stop = threading.Event()
    readers = []
    try:
        serial = server.request("GET", "/api/boards")[0]["serial"]
        board = f"/api/boards/{serial}"
        sampler = MemorySampler(server.process.pid)
        sampler.start()
        status = server.request("POST", board + "/acquisition", {
            "channels": [0, args.channels - 1], "range": RANGE_0_TO_1_V,
            "scan_rate": args.rate / args.channels})
        scan_rate, started = status["scan_rate"], status["started_unix_s"]
        figures["scan_rate_set"] = scan_rate
        url = f"ws://127.0.0.1:{server.port}{board}/stream?width=800&fps=30&token={server.token}"
        stalled = StalledClient(url)
        # The first reads blocks too, the second the strip chart's hour of history.
        for i in range(args.clients - 1):
            wish = "&blocks=1" if i == 0 else "&span=3600" if i == 1 else ""
            readers.append(ReadingClient(url + wish, started, scan_rate, i == 0, stop))
        for reader in readers:
            reader.start()
        time.sleep(args.warm_up)
        recording_started = time.time()
        server.request("POST", board + "/recording", {"file": "load.npy", "overwrite": True})
        time.sleep(args.seconds)
        recording = server.request("GET", board + "/recording")
        if recording.get("running"):
            recording = server.request("DELETE", board + "/recording")
        else:  # it ended by itself: told why in the status
            figures["acquisition_status_at_end"] = server.request("GET", board + "/acquisition")
        recording_ended = time.time()
        # The run is over: what the ending costs (the stalled client reading
        # again, the connections closing) is not the run's memory.
        sampler.stop.set()
        sampler.join()
        stop.set()
        scans_now = server.request("GET", board + "/acquisition")["scans"]
        figures["stalled_dropped_frames"], figures["stalled_envelopes_queued"] = \
            stalled.drain(scans_now)
        figures["stalled_closed_by_server"] = stalled.closed_by_server
        final = server.request("DELETE", board + "/acquisition")
        acquisition_ended = time.time()
        for reader in readers:
            reader.join(timeout=15)
        figures["load_average_after"] = os.getloadavg()
        figures["recording"] = recording
        figures["acquisition_scans"] = final["scans"]
        figures["io_status"] = final["io_status"]
        # What the run's time gives: the board is paced in real time from the start.
        figures["acquisition_scans_expected"] = (acquisition_ended - started) * scan_rate
        figures["recording_scans_expected"] = (recording_ended - recording_started) * scan_rate
        figures.update(check_recording(os.path.join(server.data, "load.npy"), args.channels,
                                       recording["scans"]))
        figures["review"] = review_figures(server, "load.npy")
        figures["memory"] = memory_figures(sampler.samples, args.warm_up)
        figures["readers"] = reader_figures(readers, args.seconds)
    finally:
        stop.set()
        figures["server_exit"] = server.stop()
    return figures


def review_figures(server, name):
    """Seconds each review request of the recording takes, as the page asks them."""
    base = f"/api/recordings/{name}"
    began = time.monotonic()
    info = server.request("GET", base + "/info")
    info_s = time.monotonic() - began
    began = time.monotonic()
    envelope = server.get_bytes(base + "/envelope?columns=800")
    envelope_s = time.monotonic() - began
    middle = max(0, info["scans"] // 2 - 32768)
    count = min(65536, info["scans"] - middle)
    began = time.monotonic()
    window = server.get_bytes(base + f"/scans?first={middle}&count={count}")
    window_s = time.monotonic() - began
    head = HEAD.unpack_from(envelope)
    if head[0] != ENVELOPE or head[6] != info["scans"] or HEAD.unpack_from(window)[2] != count:
        raise RuntimeError(f"the review answered {head} and a window of {HEAD.unpack_from(window)[2]}")
    return {"scans": info["scans"], "bytes": os.path.getsize(os.path.join(server.data, name)),
            "info_s": info_s, "envelope_s": envelope_s, "window_scans": count, "window_s": window_s}


def memory_figures(samples, warm_up):
    settled = [kib for t, kib in samples if t >= warm_up]
    if not settled:
        raise RuntimeError("the run ended before the warm-up did")
    return {"series_kib": [kib for _, kib in samples],
            "samples": len(samples), "first_kib": samples[0][1], "last_kib": samples[-1][1],
            "max_kib": max(kib for _, kib in samples), "warm_kib": settled[0],
            "max_after_warm_up_kib": max(settled), "growth_after_warm_up_kib": max(settled) - settled[0]}


def reader_figures(readers, seconds):
    rates = [r.frames / (r.last_frame - r.first_frame) for r in readers
             if r.first_frame and r.last_frame > r.first_frame]
    envelope_delays = [d for r in readers for d in r.envelope_delays]
    block_reader = readers[0]
    return {
        "errors": [r.error for r in readers if r.error],
        "frames_per_s_min": min(rates, default=0), "frames_per_s_max": max(rates, default=0),
        "frames_per_s_mean": sum(rates) / len(rates) if rates else 0,
        "dropped_frames_max": max((r.dropped_frames for r in readers), default=0),
        "envelope_delay_median_s": percentile(envelope_delays, 0.5),
        "envelope_delay_p99_s": percentile(envelope_delays, 0.99),
        "envelope_delay_max_s": max(envelope_delays, default=float("nan")),
        "blocks": block_reader.block_count, "dropped_blocks": block_reader.dropped_blocks,
        "block_delay_median_s": percentile(block_reader.block_delays, 0.5),
        "block_delay_p99_s": percentile(block_reader.block_delays, 0.99),
    }


def verdict(figures):
    """The reasons the run failed; none when it passed."""
    failures = []
    recording = figures["recording"]
    if figures["breaks"] or figures["not_whole_counts"]:
        failures.append(f"{figures['breaks']} breaks in the running count, "
                        f"{figures['not_whole_counts']} values that are no count")
    if figures["scans_in_file"] != recording["scans"] or recording.get("write_failed"):
        failures.append(f"the file holds {figures['scans_in_file']} scans, the server counted "
                        f"{recording['scans']} (write_failed {recording.get('write_failed')})")
    # The board is paced in real time: the scans counted trail the time only by
    # what is still in flight at the end (the FIFO and the pool, well under 1 s).
    shortfall = figures["acquisition_scans_expected"] - figures["acquisition_scans"]
    if shortfall > figures["scan_rate_set"] * 1.0:
        failures.append(f"the acquisition took {figures['acquisition_scans']} scans, "
                        f"{shortfall:.0f} fewer than its time gives")
    if figures["io_status"]:
        failures.append(f"the stream ended with I/O status {figures['io_status']}")
    if figures["scan_rate_set"] * figures["channels"] < figures["rate_asked"] * 0.999:
        failures.append(f"the board was set to {figures['scan_rate_set']} scans/s, "
                        f"less than the {figures['rate_asked'] / figures['channels']} asked")
    memory = figures["memory"]
    if memory["growth_after_warm_up_kib"] > figures["memory_bound_kib"]:
        failures.append(f"resident memory grew {memory['growth_after_warm_up_kib']} KiB after "
                        f"the warm-up, more than {figures['memory_bound_kib']} KiB")
    if figures["readers"]["errors"]:
        failures.append("clients failed: " + "; ".join(figures["readers"]["errors"]))
    if figures["server_exit"] != 0:
        failures.append(f"the server exited with {figures['server_exit']}")
    return failures


def print_figures(f):
    m, r = f["memory"], f["readers"]
    print(f"mirbax serve under load: {f['clients']} clients ({f['clients'] - 1} reading, 1 stalled), "
          f"{f['rate_asked']:.0f} samples/s asked ({f['channels']} channels x "
          f"{f['scan_rate_set']:.0f} scans/s set), {f['seconds']:.0f} s recorded")
    print(f"  load average before / after:  {' '.join(f'{x:.2f}' for x in f['load_average_before'])}"
          f" / {' '.join(f'{x:.2f}' for x in f['load_average_after'])}")
    print(f"  recording: {f['scans_in_file']} scans in the file, {f['scans_counted']} counted, "
          f"~{f['recording_scans_expected']:.0f} by its time; {f['breaks']} breaks in the count")
    print(f"  acquisition: {f['acquisition_scans']} scans, ~{f['acquisition_scans_expected']:.0f} "
          f"by its time, I/O status {f['io_status']}")
    print(f"  server RSS first / last / max: {m['first_kib']} / {m['last_kib']} / {m['max_kib']} KiB; "
          f"after the warm-up {m['warm_kib']} KiB, growth {m['growth_after_warm_up_kib']} KiB "
          f"(bound {f['memory_bound_kib']}), {m['samples']} samples")
    print(f"  reading clients: {r['frames_per_s_min']:.1f} to {r['frames_per_s_max']:.1f} frames/s "
          f"(mean {r['frames_per_s_mean']:.1f}), most dropped frames {r['dropped_frames_max']}")
    print(f"  stalled client: {f['stalled_dropped_frames']} frames dropped, "
          f"{f['stalled_envelopes_queued']} read when it read again"
          + (", then found closed by the server (silent reader)" if f.get("stalled_closed_by_server") else ""))
    print(f"  scan-to-screen delay, envelopes: median {1e3 * r['envelope_delay_median_s']:.1f} ms, "
          f"99th percentile {1e3 * r['envelope_delay_p99_s']:.1f} ms, "
          f"max {1e3 * r['envelope_delay_max_s']:.1f} ms")
    print(f"  scan-to-screen delay, blocks: median {1e3 * r['block_delay_median_s']:.1f} ms, "
          f"99th percentile {1e3 * r['block_delay_p99_s']:.1f} ms "
          f"({r['blocks']} blocks, {r['dropped_blocks']} dropped)")
    v = f["review"]
    print(f"  review of the recording ({v['scans']} scans, {v['bytes'] / 2**20:.0f} MiB): info "
          f"{1e3 * v['info_s']:.1f} ms, envelope of all of it at 800 columns {v['envelope_s']:.2f} s, "
          f"a window of {v['window_scans']} scans {1e3 * v['window_s']:.1f} ms")


def main():
    args = parse_arguments()
    if args.warm_up is None:
        args.warm_up = min(300.0, 60.0 * 1e6 / args.rate)
    if args.channels < 1 or args.clients < 2 or args.seconds < 2:
        sys.exit("want at least 1 channel, 2 clients and 2 s of recording")
    with tempfile.TemporaryDirectory(prefix="mirbax-serve-load-") as scratch:
        figures = run(args, scratch)
    failures = verdict(figures)
    figures["failures"] = failures
    print_figures(figures)
    if args.out:
        with open(args.out, "w") as file:
            json.dump({"serve_load": figures}, file, indent=1)
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
