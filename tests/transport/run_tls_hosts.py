#!/usr/bin/env python3
"""Hosts of every era against the library: the wire driver's calls through
every export, once against each host of the table below, each played by
qorcat-host with its own TLS version, ciphers and certificate, or cutting
every message it sends into records of its own choosing.

Every reachable host must get the results of a host with no TLS settings
(0, and 99 for the approval that breaks off) and receive the same bytes
(each run starts from the same serial number). A host that refuses the
client's handshake must be contacted exactly once per call and receive
nothing.

  run_tls_hosts.py --host QORCAT_HOST --rules DIR --bitmap BMP --work DIR
                   --linux-driver EXE --linux-reader-dir DIR
                   [--windows-bin DIR --reader-dir DIR]

With --windows-bin, the Windows build's driver runs under Wine instead of
the Linux driver.
"""
import argparse
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "windows"))
from wire_recording import (BREAK_OFF_TERMINAL, Host,  # noqa: E402
                            fresh_directory, recordings, run, stored_files)

LEGACY_CERTIFICATE = "--legacy-certificate"
RSA_CERTIFICATE = "--rsa-certificate"


def split(how, pause_ms=0):
    return ["--split", how, "--split-pause", str(pause_ms)]


def tls(version, ciphers=None, certificate=None):
    options = ["--tls-version", version]
    if ciphers:
        options += ["--tls-ciphers", ciphers]
    if certificate:
        options.append(certificate)
    return options


# name, host options, reached by the Linux build, reached by the Windows
# build (None: not played under Wine). Under Wine the TLS 1.3 host is the
# one that refuses: the DLL's Schannel credentials never offer TLS 1.3.
HOSTS = [
    ("TLS 1.0, ECDHE-RSA-AES256-SHA, RSA-1024 SHA-1",
     tls("1.0", "ECDHE-RSA-AES256-SHA", LEGACY_CERTIFICATE), True, True),
    ("TLS 1.0, AES128-SHA (RSA key exchange), RSA-1024 SHA-1",
     tls("1.0", "AES128-SHA", LEGACY_CERTIFICATE), True, True),
    ("TLS 1.1, ECDHE-RSA-AES128-SHA",
     tls("1.1", "ECDHE-RSA-AES128-SHA", RSA_CERTIFICATE), True, True),
    ("TLS 1.2", tls("1.2"), True, True),
    ("TLS 1.3", tls("1.3"), True, False),
    ("TLS 1.2 offering only AES256-SHA256, which the client never names",
     tls("1.2", "AES256-SHA256", RSA_CERTIFICATE), False, None),
    # A message may come in several records: each is read until it is
    # whole, and the conversation goes as it goes with the message whole.
    ("each message's first byte in a record of its own",
     split("first-byte"), True, True),
    ("every byte in a record of its own", split("bytes"), True, True),
    ("records of 1 to 7 bytes, 1 ms apart", split("random", 1), True, True),
    ("each message in two halves, 300 ms apart", split("halves", 300),
     True, True),
    # TLS 1.0 with a CBC suite, whose hosts sent every record after the
    # first as one byte and the rest (against the BEAST attack).
    ("TLS 1.0, AES128-SHA, records split 1/n-1",
     tls("1.0", "AES128-SHA", LEGACY_CERTIFICATE) + split("first-byte"),
     True, True),
]
# One line per call of the driver: "<export> ...: <result>".
CALLS = 9


RESULT_LINE = re.compile(r"^(\S[^:]*): (-?\d+)$", re.MULTILINE)


def results(output):
    """[(call, result)] from the driver's output; Wine's own messages on
    the same stream are not results."""
    return [(call, int(result)) for call, result in RESULT_LINE.findall(output)]


def expected_result(call):
    return 99 if BREAK_OFF_TERMINAL in call else 0


class Runner:
    def __init__(self, args):
        self.args = args
        self.work = fresh_directory(args.work)
        self.signatures = fresh_directory(os.path.join(self.work, "signatures"))
        self.profile = os.path.join(self.work, "start.INI")
        self.runs = 0
        self.wine = None
        if args.windows_bin:
            import run_wine_suite
            self.wine = run_wine_suite
            args.wine_prefix = os.path.join(os.path.dirname(args.windows_bin),
                                            "wineprefix")
            run_wine_suite.prepare_wine(args)

    def command(self, rules):
        if self.wine:
            to_windows = self.wine.windows_path
            return self.wine.wine_program(
                self.args, "qorcat_wire_driver.exe",
                to_windows(self.args.bitmap), to_windows(rules))
        return [self.args.linux_driver, self.args.bitmap, rules]

    def environment(self, profile, reader_state):
        if self.wine:
            env = self.wine.wine_environment(self.args)
            env["WINEPATH"] = self.wine.windows_path(self.args.reader_dir)
            env["QORCATSSL_PROFILE"] = self.wine.windows_path(profile)
            env["QORMSR32_STATE"] = self.wine.windows_path(reader_state)
            return env
        env = dict(os.environ)
        env["LD_LIBRARY_PATH"] = self.args.linux_reader_dir
        env["QORCATSSL_PROFILE"] = profile
        env["QORMSR32_STATE"] = reader_state
        return env

    def drive(self, label, options):
        """One run of the driver from the starting profile, against a host
        with these options: (results, recordings, stored rule files)."""
        self.runs += 1
        run_dir = fresh_directory(os.path.join(self.work, f"run-{self.runs}"))
        record = fresh_directory(os.path.join(run_dir, "wire"))
        rules = fresh_directory(os.path.join(run_dir, "rules"))
        profile = os.path.join(run_dir, "QorCatSSL.INI")
        if os.path.exists(self.profile):
            shutil.copyfile(self.profile, profile)
        env = self.environment(profile,
                               os.path.join(run_dir, "QorMSR32.state"))
        with Host(self.args.host, self.signatures, self.args.rules, record,
                  options=options):
            code, output = run(self.command(rules), env)
        if code != 0:
            raise RuntimeError(f"{label}: driver failed ({code}):\n{output}")
        if not os.path.exists(self.profile):
            shutil.copyfile(profile, self.profile)
        return results(output), recordings(record), stored_files(rules)


def check_reached(name, reference, outcome):
    failures = []
    calls, wire, files = outcome
    for call, result in calls:
        if result != expected_result(call):
            failures.append(f"{name}: {call} gave {result}")
    if len(calls) != CALLS:
        failures.append(f"{name}: {len(calls)} results, not {CALLS}")
    if wire != reference[1]:
        failures.append(f"{name}: the host received other bytes "
                        f"({len(wire)} conversations, "
                        f"{sum(map(len, wire))} bytes; reference "
                        f"{len(reference[1])}, "
                        f"{sum(map(len, reference[1]))})")
    if not files or files != reference[2]:
        failures.append(f"{name}: stored rule files differ")
    return failures


def check_refused(name, outcome):
    calls, wire, _ = outcome
    failures = [f"{name}: {call} gave {result}, not a refusal"
                for call, result in calls if result >= 0]
    # One connection per call, and never a byte of a request.
    if len(wire) != len(calls) or any(wire):
        failures.append(f"{name}: {len(wire)} connections for {len(calls)} "
                        f"calls, {sum(map(len, wire))} bytes received")
    return failures


def main():
    parser = argparse.ArgumentParser()
    for option in ("--host", "--rules", "--bitmap", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--linux-driver")
    parser.add_argument("--linux-reader-dir")
    parser.add_argument("--windows-bin")
    parser.add_argument("--reader-dir")
    args = parser.parse_args()
    runner = Runner(args)

    # A first run leaves the profile every later run starts from; the
    # second, from that profile against a host without TLS settings, is
    # the reference.
    runner.drive("warm-up", [])
    reference = runner.drive("reference", [])
    failures = check_reached("reference", reference, reference)
    for name, options, reached_on_linux, reached_under_wine in HOSTS:
        reached = reached_under_wine if runner.wine else reached_on_linux
        if reached is None:
            continue
        outcome = runner.drive(name, options)
        failures += (check_reached(name, reference, outcome) if reached
                     else check_refused(name, outcome))
        verdict = "to be reached" if reached else "to be refused"
        print(f"{name} ({verdict}): {len(outcome[1])} conversations, "
              f"{sum(map(len, outcome[1]))} bytes")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
