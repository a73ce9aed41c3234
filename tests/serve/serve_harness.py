"""Runs `mirbax serve` on simulated boards for a test, on loopback only, and
talks to it: plain HTTP requests (http.client) and a small WebSocket client
(enough of RFC 6455 for the stream: the handshake, masked text frames out,
unmasked frames in)."""

import base64
import http.client
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import tempfile
import time

TOOL = os.environ.get("MIRBAX_TOOL", "mirbax")
START_TIMEOUT_S = 30


class Server:
    """`mirbax --sim BOARDS serve ARGS` in a scratch home; stop() ends it."""

    def __init__(self, *args, sim=("default",), token_file=None, listen="127.0.0.1:0"):
        self.scratch = tempfile.TemporaryDirectory(prefix="mirbax-serve-test-")
        self.home = self.scratch.name
        self.data = os.path.join(self.home, "data")
        self.token_file = token_file or os.path.join(self.home, "token")
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home + "/config",
                   XDG_DATA_HOME=self.home + "/share")
        command = [TOOL, "--sim", *sim, "serve", "--listen", listen, "--token-file",
                   self.token_file, "--data-dir", self.data, *args]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=env)
        self.output = ""
        self.port = None
        deadline = time.monotonic() + START_TIMEOUT_S
        while self.port is None and time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    break
                self.output += chunk.decode()
                match = re.search(r"listening on http://[^:]+:(\d+)/", self.output)
                if match:
                    self.port = int(match.group(1))
            elif self.process.poll() is not None:
                break
        if self.port is None:
            self.stop()
            raise RuntimeError("the server did not start:\n" + self.output + self.stderr)
        # The rest of the greeting (data folder) is read in the background by nobody:
        # it is short and fits the pipe.
        with open(self.token_file) as file:
            self.token = file.read().strip()
        self.host = f"127.0.0.1:{self.port}"

    stderr = ""

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr = self.process.stderr.read().decode() if self.process.stderr else ""
        self.process.stdout.close()
        self.process.stderr.close()
        return self.process.returncode

    def close(self):
        self.stop()
        self.scratch.cleanup()

    def request(self, method, path, body=None, token=True, headers=None, raw_body=None):
        """(status, parsed JSON or text, response headers)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        sent = {"Host": self.host}
        if token is True:
            sent["Authorization"] = "Bearer " + self.token
        elif token:
            sent["Authorization"] = "Bearer " + token
        data = raw_body
        if body is not None:
            data = json.dumps(body).encode()
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        connection.request(method, path, body=data, headers=sent)
        response = connection.getresponse()
        payload = response.read()
        connection.close()
        kind = response.getheader("Content-Type", "")
        parsed = json.loads(payload) if kind.startswith("application/json") else payload
        return response.status, parsed, dict(response.getheaders())

    def boards(self):
        status, boards, _ = self.request("GET", "/api/boards")
        assert status == 200, boards
        return boards

    def serial_of(self, pid):
        return next(b["serial"] for b in self.boards() if b["product_id"] == pid and b["present"])

    def wait_for(self, predicate, timeout=20, what="the condition"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = predicate()
            if value:
                return value
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}")


class WebSocket:
    """A WebSocket client of the server's stream, on loopback."""

    def __init__(self, port, path, host=None, origin=None, timeout=20, token=None):
        if token:
            path += ("&" if "?" in path else "?") + "token=" + token
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        try:
            self._handshake(port, path, host, origin)
        except OSError:
            self.sock.close()
            raise

    def _handshake(self, port, path, host, origin):
        key = base64.b64encode(os.urandom(16)).decode()
        lines = [f"GET {path} HTTP/1.1", f"Host: {host or f'127.0.0.1:{port}'}",
                 "Upgrade: websocket", "Connection: Upgrade", f"Sec-WebSocket-Key: {key}",
                 "Sec-WebSocket-Version: 13"]
        if origin:
            lines.append(f"Origin: {origin}")
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split(b" ")[1]) if head else 0
        self.buffer = b""

    def _read(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the server closed the stream")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def receive(self):
        """(opcode, payload) of the next whole message, its fragments joined; pings are
        answered."""
        opcode, message = None, b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            if first & 0x0F == 9:
                self.send(payload, opcode=10)
                continue
            if first & 0x0F:  # a message's first frame; 0: a continuation
                opcode = first & 0x0F
            message += payload
            if first & 0x80:  # FIN: the message's last frame
                return opcode, message

    def receive_binary(self, kind, limit=400):
        for _ in range(limit):
            opcode, payload = self.receive()
            if opcode == 2 and struct.unpack_from("<I", payload)[0] == kind:
                return payload
        raise AssertionError(f"no binary message of kind {kind}")

    def send(self, payload, opcode=1):
        if isinstance(payload, str):
            payload = payload.encode()
        mask = os.urandom(4)
        head = bytes([0x80 | opcode])
        if len(payload) < 126:
            head += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def close(self):
        self.sock.close()


def envelope(payload):
    """The head of an envelope message and its values per channel."""
    kind, channels, columns, dropped = struct.unpack_from("<4I", payload)
    start, end, scans = struct.unpack_from("<3d", payload, 16)
    values = struct.unpack_from(f"<{channels * columns * 2}f", payload, 40)
    per_channel = [values[c * columns * 2:(c + 1) * columns * 2] for c in range(channels)]
    return dict(channels=channels, columns=columns, dropped=dropped, start=start, end=end,
                scans=scans, values=per_channel)


def block(payload):
    kind, channels, scans, dropped = struct.unpack_from("<4I", payload)
    first, rate, _ = struct.unpack_from("<3d", payload, 16)
    volts = struct.unpack_from(f"<{channels * scans}d", payload, 40)
    return dict(channels=channels, scans=scans, dropped=dropped, first=first, rate=rate,
                volts=volts)
