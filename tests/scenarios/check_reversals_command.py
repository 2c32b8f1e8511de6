#!/usr/bin/env python3
"""qorcat reversals list, drop and send against qorcat-host --owe-reversals
on 127.0.0.1:6002: two approvals leave two owed reversals; list shows them
with the account masked; drop asks first and removes only the one named;
a record altered by one byte is shown as one that cannot be opened and is
not sent; a line that is no record ahead of a good one does not hold it
back, and drop removes it by its line number. No file in the client's directory and
nothing the tool prints holds the account number. The host is stopped on
every path and every wait is bounded.

  check_reversals_command.py QORCAT-HOST QORCAT
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

WAIT_S = 50
ACCOUNT = "9410000000001234"
# The account without its first character: what a reversal carries.
ACCOUNT_TEXT = ACCOUNT[1:]
LONG_DIGIT_RUN = re.compile(r"\d{13,}")


def start_host(program, log_path):
    with open(log_path, "wb") as log:
        host = subprocess.Popen(
            [program, "--port", "6002", "--owe-reversals", "TERM0001"],
            stdout=log, stderr=subprocess.STDOUT)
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


class Client:
    def __init__(self, program, env, work):
        self.program, self.env, self.work = program, env, work
        self.printed = ""

    def run(self, *args, stdin=""):
        done = subprocess.run([self.program, *args], env=self.env,
                              cwd=self.work, input=stdin, capture_output=True,
                              text=True, errors="replace", timeout=WAIT_S)
        self.printed += done.stdout + done.stderr
        return done


def check(condition, text, failures):
    if not condition:
        failures.append(text)


def exercise(client, journal, failures):
    for _ in range(2):
        done = client.run("approve", "--code", "D1")
        check("result 98:" in done.stdout, "approve did not give 98", failures)
    listed = client.run("reversals", "list").stdout
    check("2 owed reversal(s)" in listed, "list does not show two", failures)
    check(re.search(r"^1 .* D1 .* 6002 +\*+1234$", listed, re.M),
          "list does not show record 1 masked:\n" + listed, failures)

    declined = client.run("reversals", "drop", "1", stdin="n\n")
    check(declined.returncode == 1, "drop went on without a yes", failures)
    dropped = client.run("reversals", "drop", "--yes", "1")
    check(dropped.returncode == 0, "drop --yes 1 failed", failures)
    missing = client.run("reversals", "drop", "--yes", "1")
    check(missing.returncode == 1, "a second drop of 1 succeeded", failures)
    listed = client.run("reversals", "list").stdout
    check("1 owed reversal(s)" in listed and re.search(r"^2 ", listed, re.M),
          "after the drop, list does not show record 2 alone", failures)

    with open(journal, "rb") as file:
        original = file.read()
    altered = bytearray(original)
    altered[-5] = ord("A") if altered[-5] != ord("A") else ord("B")
    with open(journal, "wb") as file:
        file.write(altered)
    listed = client.run("reversals", "list").stdout
    check("CANNOT BE OPENED" in listed, "list shows an altered record as "
          "if it opened:\n" + listed, failures)
    refused = client.run("reversals", "send")
    check("result 1:" in refused.stdout and "still owed: 1" in refused.stdout,
          "an altered record was not refused", failures)
    with open(journal, "rb") as file:
        check(file.read() == bytes(altered), "the altered record was not kept",
              failures)

    # A line that is no record ahead of record 2: record 2 is delivered
    # all the same, the line is kept and then dropped by its number.
    with open(journal, "wb") as file:
        file.write(b"garbage\n" + original)
    sent = client.run("reversals", "send")
    check("result 1:" in sent.stdout and "still owed: 1" in sent.stdout,
          "send did not deliver record 2 behind a bad line:\n" + sent.stdout,
          failures)
    with open(journal, "rb") as file:
        check(file.read() == b"garbage\n", "the bad line was not kept alone",
              failures)
    listed = client.run("reversals", "list").stdout
    check("line 1: not a record" in listed, "list does not name line 1",
          failures)
    dropped = client.run("reversals", "drop", "--yes", "line:1")
    check(dropped.returncode == 0, "drop --yes line:1 failed:\n" +
          dropped.stdout + dropped.stderr, failures)
    listed = client.run("reversals", "list").stdout
    check("0 owed reversal(s)" in listed, "the journal is not empty",
          failures)

    # A pipe or an endless device in the journal's place: list and send
    # say the journal cannot be read, at once, and nothing aborts.
    os.remove(journal)
    for make in (lambda: os.mkfifo(journal, 0o600),
                 lambda: os.symlink("/dev/zero", journal)):
        make()
        for action in ("list", "send"):
            done = client.run("reversals", action)
            check(done.returncode == 1,
                  f"reversals {action} on a pipe or device: exit status "
                  f"{done.returncode}", failures)
            if action == "list":
                check("cannot be read" in done.stderr,
                      "list does not say the journal cannot be read",
                      failures)
        os.remove(journal)


def main():
    host_program, client_program = sys.argv[1:3]
    failures = []
    with tempfile.TemporaryDirectory(prefix="qorcat-reversals-") as work:
        env = dict(os.environ)
        env["QORCATSSL_PROFILE"] = os.path.join(work, "state", "QorCatSSL.INI")
        env["QORCAT_OWED_REVERSALS"] = "1"
        env.pop("QORCAT_OWED_REVERSAL_KEY", None)
        log_path = os.path.join(work, "host.log")
        host = start_host(host_program, log_path)
        if host is None:
            print("the host did not start")
            return 1
        client = Client(client_program, env, work)
        try:
            exercise(client,
                     os.path.join(work, "state", "QorCatSSL.owed"), failures)
        finally:
            stop(host)
        for directory, _, names in os.walk(os.path.join(work, "state")):
            for name in names:
                with open(os.path.join(directory, name), "rb") as file:
                    check(ACCOUNT_TEXT.encode() not in file.read(),
                          f"{name} holds the account number", failures)
        # approve prints its request annotated; all of it stays masked.
        check(not LONG_DIGIT_RUN.search(client.printed),
              "the tool printed a long run of digits", failures)
    print(client.printed)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
