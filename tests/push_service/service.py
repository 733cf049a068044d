"""The push service run as a test runs it: started on a free port of the
loopback, its address and tokens read from what it prints, and ended by its
pid. Shared by the push service's client tests."""
import os
import re
import signal
import subprocess
import threading
import time


class PushService:
    def __init__(self, binary, *args):
        self.process = subprocess.Popen([binary, "push-service", "--port", "0", *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.out, self.err = [], []
        self._ready = threading.Event()
        threading.Thread(target=self._read, args=(self.process.stdout, self.out, True), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.err, False), daemon=True).start()
        if not self._ready.wait(20):
            self.stop()
            raise RuntimeError("push-service did not start:\n" + "".join(self.out + self.err))
        text = "".join(self.out)
        found = re.search(r"push service at (\w+)://127\.0\.0\.1:(\d+)/", text)
        self.scheme, self.port = found.group(1), int(found.group(2))
        start = re.search(r"push-to-start token[^:]*: ([0-9a-f]+)", text)
        self.push_to_start = start.group(1) if start else None
        ca = re.search(r"curl --cacert (\S+);", text)
        self.ca = ca.group(1) if ca else None

    def _read(self, stream, lines, marks_ready):
        for line in stream:
            lines.append(line)
            if marks_ready and line.startswith("press Ctrl-C"):
                self._ready.set()
        self._ready.set()

    def url(self, path):
        return f"{self.scheme}://127.0.0.1:{self.port}{path}"

    def wait_for(self, text, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in line for line in self.out):
                return True
            time.sleep(0.02)
        return False

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
