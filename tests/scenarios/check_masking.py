#!/usr/bin/env python3
"""The card-masking table end to end: each account shape in each place an
account may stand (data field 3, another field, split across fields 3 and
4, across the 256-byte chunk boundary of a dump, a notice echoing a file
path, a refused command-line value) goes through qorcat against
qorcat-host on 127.0.0.1:6002 with the trace on. Nothing qorcat prints,
nothing the simulator logs and nothing in the trace directory shows more
of it than its last four digits, nor its track data. The host is stopped on
every path and every wait is bounded.

  check_masking.py QORCAT-HOST QORCAT
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

WAIT_S = 50

# name, the account as written, texts that must never be seen
SHAPES = [
    ("plain", "4929381274650195", ["49293812", "38127465"]),
    ("spaces", "4929 3812 7465 0195", ["4929 3812", "3812 7465"]),
    ("dashes", "4929-3812-7465-0195", ["4929-3812", "3812-7465"]),
    ("dots", "4929.3812.7465.0195", ["4929.3812", "3812.7465"]),
    ("slashes", "4929/3812/7465/0195", ["4929/3812", "3812/7465"]),
    ("two eights", "49293812 74650195", ["49293812", "7465"]),
    ("twelve digits", "500000000009", ["50000000"]),
    ("track 2", ";4929381274650195=2512101?", ["49293812", "=2512"]),
    ("track 1", "%B4929381274650195^DOE/J^2512101?", ["49293812", "DOE/J"]),
]


def bcd(number):
    return bytes([(number // 1000) * 16 + (number // 100) % 10,
                  ((number // 10) % 10) * 16 + number % 10])


def request(fields):
    """An approval request with these data fields; the library stamps its
    serial number and CRC."""
    data = b"\x1c" + b"\x1c".join(f.encode() for f in fields)
    length = 44 + len(data) + 3
    header = (b"\x02" + bcd(length) + b"TERM0001" + b" " + b" " * 16 +
              b"0000" + b"D1      " + b"D1" + bcd(length - 41))
    return header + data + b"\x03\x00\x00"


def start_host(program, log_path):
    with open(log_path, "wb") as log:
        host = subprocess.Popen([program, "--port", "6002"], stdout=log,
                                stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            if "ready" in log.read().splitlines():
                return host
        if host.poll() is not None:
            break
        time.sleep(0.05)
    stop(host)
    return None


def stop(host):
    if host.poll() is None:
        host.send_signal(signal.SIGTERM)
        try:
            host.wait(timeout=10)
        except subprocess.TimeoutExpired:
            host.kill()
            host.wait()


def places(account, work, index):
    """qorcat's arguments for each place of the table."""
    digits = "".join(c for c in account if c.isdigit())
    files = {}
    files["field 4"] = request(["01", "0000", "94110000=2512", account,
                                "000000001004", "0"])
    files["split"] = request(["01", "0000", "X" + digits[:4], digits[4:],
                              "000000001004", "0"])
    dump = b"z" * 250 + account.encode()
    paths = {}
    for name, content in files.items():
        paths[name] = os.path.join(work, f"{index}-{name.replace(' ', '')}.bin")
        with open(paths[name], "wb") as file:
            file.write(content)
    dump_path = os.path.join(work, f"{index}-dump.bin")
    with open(dump_path, "wb") as file:
        file.write(dump)
    missing_bmp = os.path.join(work, "sig", account + ".bmp")
    return [
        ("field 3", ["approve", "--account", "9" + account[:36]]),
        ("field 4", ["approve", "--request", paths["field 4"]]),
        ("split 3/4", ["approve", "--request", paths["split"]]),
        ("chunk boundary", ["decode", dump_path]),
        ("notice", ["approve", "--signature-bmp", missing_bmp]),
        ("command-line value", ["approve", "--amount", account]),
    ]


def text_of_directory(directory):
    text = ""
    for root, _, names in os.walk(directory):
        for name in names:
            with open(os.path.join(root, name), "rb") as file:
                text += file.read().decode("utf-8", errors="replace")
    return text


def main():
    host_program, client_program = sys.argv[1:3]
    failures = []
    with tempfile.TemporaryDirectory(prefix="qorcat-masking-") as work:
        env = dict(os.environ)
        env["QORCATSSL_PROFILE"] = os.path.join(work, "state", "QorCatSSL.INI")
        env["QORCAT_TRACE_DIR"] = os.path.join(work, "trace")
        log_path = os.path.join(work, "host.log")
        host = start_host(host_program, log_path)
        if host is None:
            print("the host did not start")
            return 1
        try:
            for index, (shape, account, secrets) in enumerate(SHAPES):
                for place, args in places(account, work, index):
                    # Twelve digits are a valid amount, which is shown.
                    if place == "command-line value" and len(account) == 12:
                        continue
                    done = subprocess.run(
                        [client_program, *args], env=env, cwd=work,
                        capture_output=True, timeout=WAIT_S)
                    printed = (done.stdout + done.stderr).decode(
                        "utf-8", errors="replace")
                    for secret in secrets:
                        if secret in printed:
                            failures.append(
                                f"{shape} in {place}: qorcat shows "
                                f"{secret!r}:\n{printed}")
                    # The shape went through: its last four digits show.
                    pan = account.split("=")[0].split("^")[0]
                    last_four = "".join(c for c in pan if c.isdigit())[-4:]
                    if place == "field 4" and last_four not in printed:
                        failures.append(f"{shape}: field 4 not shown:\n"
                                        f"{printed}")
                    if place == "chunk boundary" and "34 39 32 39" in printed:
                        failures.append(f"{shape}: the dump shows it in hex")
        finally:
            stop(host)
        with open(log_path, encoding="utf-8", errors="replace") as log:
            logged = log.read()
        traced = text_of_directory(os.path.join(work, "trace"))
        if "== call" not in traced:
            failures.append("no trace record was written")
        for shape, _, secrets in SHAPES:
            for secret in secrets:
                if secret in logged:
                    failures.append(f"{shape}: the simulator's log shows "
                                    f"{secret!r}")
                if secret in traced:
                    failures.append(f"{shape}: the trace shows {secret!r}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
