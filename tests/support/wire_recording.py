"""Shared by the scripts that run a wire driver (tests/windows/wire_driver.cpp)
against the host simulator: the simulator started and stopped around one
run, and what the host recorded, with the parts that differ between two
runs (a completion message's clock time and its CRC) masked.

The simulator listens on 127.0.0.1:6002 and :17003 (the ports the library
is built for); every wait is bounded, and the host is stopped on every
path."""
import os
import shutil
import signal
import subprocess
import threading

READY_TIMEOUT_S = 20
RUN_TIMEOUT_S = 300
STOP_TIMEOUT_S = 10
BREAK_OFF_TERMINAL = "BREAK001"

# A completion message: STX, its length 0934 in BCD, ... ETX at 931, the
# CRC at 932-933. Its local date and time (14 characters at 50) differ
# between two runs, and with them the CRC.
COMPLETION_START = b"\x02\x09\x34"
COMPLETION_SIZE = 934
COMPLETION_ETX_AT = 931
COMPLETION_TIME_AT = 50
COMPLETION_TIME_SIZE = 14


class Host:
    """qorcat-host, started and stopped around one run. `options` are
    further command-line options (a TLS version, say)."""

    def __init__(self, program, signatures, rules, record_dir=None,
                 certificate_out=None, ports=("6002", "17003"), options=()):
        command = [program]
        for port in ports:
            command += ["--port", port]
        command += ["--signatures", signatures,
                    "--break-off", BREAK_OFF_TERMINAL, "--rules", rules]
        if record_dir:
            command += ["--record", record_dir]
        if certificate_out:
            command += ["--certificate-out", certificate_out]
        command += list(options)
        self.log = []
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.ready.wait(READY_TIMEOUT_S):
            self.stop()
            raise RuntimeError("host did not get ready:\n" + "".join(self.log))

    def _read(self):
        for line in self.process.stdout:
            self.log.append(line)
            if line.strip() == "ready":
                self.ready.set()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(STOP_TIMEOUT_S)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def fresh_directory(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run(command, env, cwd=None):
    completed = subprocess.run(command, env=env, cwd=cwd, timeout=RUN_TIMEOUT_S,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, errors="replace")
    return completed.returncode, completed.stdout


def mask_completion_times(data):
    """data with each completion message's date, time and CRC zeroed."""
    masked = bytearray(data)
    at = masked.find(COMPLETION_START)
    while at >= 0:
        end = at + COMPLETION_SIZE
        if end <= len(masked) and masked[at + COMPLETION_ETX_AT] == 0x03:
            time_at = at + COMPLETION_TIME_AT
            masked[time_at:time_at + COMPLETION_TIME_SIZE] = \
                b"0" * COMPLETION_TIME_SIZE
            masked[end - 2:end] = b"\0\0"
        at = masked.find(COMPLETION_START, at + 1)
    return bytes(masked)


def recordings(directory):
    """What each recorded conversation received, in order, masked."""
    contents = []
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            contents.append(mask_completion_times(f.read()))
    return contents


def stored_files(directory):
    """{file name: content} of the files a rule download stored."""
    files = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files
