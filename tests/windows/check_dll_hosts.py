#!/usr/bin/env python3
"""The host settings through the DLL, under Wine, against simulators on
127.0.0.2 (the first host) and 127.0.0.3 (the backup) at one free port:

- nothing listening on the first host (127.0.0.4): the backup approves;
- the first host's key matches no pin and the backup's does: the backup
  approves and the first host receives no request; no pin matching: no
  host receives one (-11);
- a CA file with TlsServerName: the name the certificate carries is
  accepted, another name refused before anything is sent (-11);
- an IPv6 host ("[::1]") with a CA file: its certificate names ::1.

Each case is one approval by a small driver; the settings come from its
environment, as a POS program's would.
"""
import argparse
import os
import socket
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_wine_suite  # noqa: E402
from run_wine_suite import fresh_directory, run, windows_path  # noqa: E402

DRIVER = "qorcat_approval_driver.exe"
# Nothing listens on NOBODY.
FIRST, BACKUP, NOBODY = "127.0.0.2", "127.0.0.3", "127.0.0.4"
IPV6 = "::1"
OTHER_PIN = "sha256//" + "A" * 43 + "="
STOP_TIMEOUT_S = 30
# A host logs a conversation once it has closed (after its closing wait of
# up to 2 s); the log is looked at this often, this long at most.
LOG_POLL_S = 0.1
LOG_WAIT_S = 20
OK, NO_READY_SIGNAL = 0, -11


class Simulator:
    """qorcat-host on one address for the whole run (its key, and so its
    pin and certificate, are made when it starts), and the conversation
    lines of its log as they come."""

    def __init__(self, program, address, port, certificate):
        self.process = subprocess.Popen(
            [program, "--listen", address, "--port", str(port),
             "--print-pin", "--certificate-out", certificate],
            stdout=subprocess.PIPE, text=True, errors="replace")
        self.pin = self.process.stdout.readline().strip()
        for line in self.process.stdout:
            if line.startswith("ready"):
                break
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("conversation "):
                self.lines.append(line)

    def requests(self):
        """How many conversations so far received bytes."""
        return len([line for line in self.lines
                    if "received nothing" not in line
                    and "handshake failed" not in line])

    def logged(self, count):
        """Whether the log holds count conversations, waiting for them at
        most LOG_WAIT_S."""
        deadline = time.monotonic() + LOG_WAIT_S
        while len(self.lines) < count and time.monotonic() < deadline:
            time.sleep(LOG_POLL_S)
        return len(self.lines) >= count

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=STOP_TIMEOUT_S)
        self.reader.join(timeout=STOP_TIMEOUT_S)


def free_port(address):
    with socket.socket() as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


def approve(args, work, settings):
    env = run_wine_suite.wine_environment(args)
    for key in list(env):
        if key.startswith("QORCAT_"):
            del env[key]
    env["QORCATSSL_PROFILE"] = windows_path(os.path.join(work, "QorCatSSL.INI"))
    env.update(settings)
    code, output = run(run_wine_suite.wine_program(args, DRIVER), env)
    for line in output.splitlines():
        if line.startswith("result "):
            return int(line.split()[1]), output
    return None, output


def cases(port, pems, pins):
    ports = {"QORCAT_APPROVAL_PORT": str(port)}
    both = {**ports, "QORCAT_HOST": FIRST, "QORCAT_BACKUP_HOSTS": BACKUP}
    trust = {**ports, "QORCAT_HOST": FIRST,
             "QORCAT_TLS_CA_FILE": windows_path(pems[FIRST])}
    ipv6 = {**ports, "QORCAT_HOST": "[::1]",
            "QORCAT_TLS_CA_FILE": windows_path(pems[IPV6])}
    # (name, settings, result, the host that receives the request, the
    # hosts the approval connects to)
    return [
        ("nothing on the first host",
         {**both, "QORCAT_HOST": NOBODY}, OK, BACKUP, [BACKUP]),
        ("the backup's pin only",
         {**both, "QORCAT_TLS_PINS": pins[BACKUP]}, OK, BACKUP,
         [FIRST, BACKUP]),
        ("no pin matches", {**both, "QORCAT_TLS_PINS": OTHER_PIN},
         NO_READY_SIGNAL, None, [FIRST, BACKUP]),
        ("the certificate's name",
         {**trust, "QORCAT_TLS_SERVER_NAME": "qorcat-host.test"}, OK, FIRST,
         [FIRST]),
        ("another name",
         {**trust, "QORCAT_TLS_SERVER_NAME": "other.example.test"},
         NO_READY_SIGNAL, None, [FIRST]),
        ("an IPv6 host checked by its address", ipv6, OK, IPV6, [IPV6]),
    ]


def check_case(args, work, hosts, case):
    name, settings, expected, receiver, contacted = case
    before = {address: (len(host.lines), host.requests())
              for address, host in hosts.items()}
    result, output = approve(args, work, settings)
    problems = []
    if result != expected:
        problems.append(f"{name}: result {result}, expected {expected}:\n"
                        f"{output}")
    for address, host in hosts.items():
        lines, requests = before[address]
        # A host logs each conversation once it has closed: wait for the
        # one this approval made before counting what it received.
        if address in contacted and not host.logged(lines + 1):
            problems.append(f"{name}: {address} logged no conversation")
        received = host.requests() - requests
        wanted = 1 if address == receiver else 0
        if received != wanted:
            problems.append(f"{name}: {address} received {received} "
                            f"requests, expected {wanted}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--windows-bin", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    args.windows_bin = os.path.abspath(args.windows_bin)
    args.wine_prefix = os.path.join(os.path.dirname(args.windows_bin),
                                    "wineprefix")
    run_wine_suite.prepare_wine(args)
    work = fresh_directory(args.work)
    port = free_port(BACKUP)
    pems = {address: os.path.join(work, f"{address.replace(':', '_')}.pem")
            for address in (FIRST, BACKUP, IPV6)}
    hosts = {}
    problems = []
    try:
        for address in (FIRST, BACKUP, IPV6):
            hosts[address] = Simulator(args.host, address, port,
                                       pems[address])
        pins = {address: host.pin for address, host in hosts.items()}
        for case in cases(port, pems, pins):
            problems += check_case(args, work, hosts, case)
    finally:
        for host in hosts.values():
            host.stop()
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
