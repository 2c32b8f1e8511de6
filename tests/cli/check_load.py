#!/usr/bin/env python3
"""qorcat load against the simulator: 20 tills side by side, each a process
with its own profile, all approvals complete, each till's serial numbers
its own and in order (from the CSV), and the simulator's log holding each
conversation whole, never interleaved with another's lines. Then against a
TLS host that is not the simulator: refused without --yes-real-host, and
nothing sent.

  check_load.py QORCAT QORCAT_HOST SOURCE_DIR WORK_DIR"""
import csv
import os
import re
import socket
import ssl
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from wire_recording import Host, fresh_directory  # noqa: E402

TILLS = 20
APPROVALS = 5
RUN_TIMEOUT_S = 120
TILL_ID = re.compile(r"TILL\d{4}")


def run(command):
    return subprocess.run(command, capture_output=True, text=True,
                          errors="replace", timeout=RUN_TIMEOUT_S)


def conversations_in_log(lines):
    """The log's records: each a conversation's notes, its header line and
    its indented dump."""
    records, current = [], []
    for line in lines:
        if line.startswith("port ") and current and not current[-1].startswith(
                "port "):
            records.append(current)
            current = []
        current.append(line)
    if current:
        records.append(current)
    return [r for r in records if any(l.startswith("conversation ") for l in r)]


def check_load_against_simulator(qorcat, host_program, source, work):
    failures = []
    table = os.path.join(work, "load.csv")
    with Host(host_program, fresh_directory(os.path.join(work, "sig")),
              os.path.join(source, "tools", "host-sim", "sample-rules")) as host:
        done = run([qorcat, "load", "--tills", str(TILLS), "--approvals",
                    str(APPROVALS), "--csv", table])
    if done.returncode != 0:
        failures.append(f"load exited {done.returncode}:\n{done.stdout}"
                        f"{done.stderr}")
    expected = TILLS * APPROVALS
    if f"{expected} of {expected} approvals" not in done.stdout or \
            "latency ms: median" not in done.stdout:
        failures.append(f"no summary:\n{done.stdout}")
    with open(table, newline="") as f:
        rows = list(csv.DictReader(f))
    if len(rows) != expected or any(r["result"] != "0" for r in rows):
        failures.append(f"CSV: {len(rows)} rows, results "
                        f"{sorted(set(r['result'] for r in rows))}")
    for till in range(1, TILLS + 1):
        serials = [int(r["serial"]) for r in rows if r["till"] == str(till)]
        if serials != list(range(1, APPROVALS + 1)):
            failures.append(f"till {till}: serials {serials}")
    records = conversations_in_log(host.log)
    for record in records:
        tills = set(TILL_ID.findall("".join(record)))
        if len(tills) > 1:
            failures.append("a conversation's lines mix tills "
                            f"{sorted(tills)}:\n{''.join(record)}")
            break
    with_till = [r for r in records if TILL_ID.search("".join(r))]
    if len(with_till) != expected:
        failures.append(f"{len(with_till)} whole conversations in the log, "
                        f"not {expected}")
    return failures


class OtherTlsHost:
    """A TLS host on 127.0.0.1:6002 whose certificate names another host;
    counts the application bytes it receives."""

    def __init__(self, work):
        key = os.path.join(work, "other.key")
        cert = os.path.join(work, "other.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec",
                        "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", key, "-out", cert, "-days", "2",
                        "-subj", "/CN=acquirer-host"],
                       check=True, capture_output=True, timeout=30)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.listener = socket.create_server(("127.0.0.1", 6002))
        self.listener.settimeout(0.2)
        self.received = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.listener.accept()
            except OSError:
                continue
            try:
                connection.settimeout(5)
                with self.context.wrap_socket(connection,
                                              server_side=True) as tls:
                    tls.sendall(b"\x02\x05")
                    while data := tls.recv(4096):
                        self.received += len(data)
            except OSError:
                pass

    def close(self):
        self.stopping.set()
        self.thread.join(10)
        self.listener.close()


def check_other_host_refused(qorcat, work):
    failures = []
    other = OtherTlsHost(work)
    try:
        refused = run([qorcat, "load", "--tills", "2", "--approvals", "1"])
    finally:
        other.close()
    if refused.returncode != 3 or "--yes-real-host" not in refused.stderr:
        failures.append(f"other host: exit {refused.returncode}, "
                        f"{refused.stderr!r}")
    if other.received:
        failures.append(f"other host received {other.received} bytes")
    return failures


def main():
    qorcat, host_program, source, work = sys.argv[1:5]
    work = fresh_directory(work)
    failures = check_load_against_simulator(qorcat, host_program, source, work)
    failures += check_other_host_refused(qorcat, work)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
