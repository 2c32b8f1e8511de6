#!/usr/bin/env python3
"""qorcat config: each host setting with its source (compiled in, the
profile, the environment), a value that does not parse (exit 2), how each
host is trusted (--strict exits 3 when not verified), and --probe against a
simulator on 127.0.0.2: its report, a pin that matches and one that does
not (exit 4), and that the simulator received no request and no serial
number was drawn.

  check_config.py QORCAT QORCAT_HOST"""
import os
import socket
import subprocess
import sys
import tempfile

RUN_TIMEOUT_S = 60
PROBE_ADDRESS = "127.0.0.2"
OTHER_PIN = "sha256//" + "A" * 43 + "="


def free_port(address):
    with socket.socket() as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


def run(qorcat, args, env):
    return subprocess.run([qorcat, "config"] + args, capture_output=True,
                          text=True, errors="replace", timeout=RUN_TIMEOUT_S,
                          env=env)


def setting_line(output, key):
    for line in output.splitlines():
        if line.split(" ", 1)[0] == key:
            return line
    return ""


def base_env(profile):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QORCAT")}
    env["QORCATSSL_PROFILE"] = profile
    return env


def check_sources_and_faults(qorcat, directory):
    problems = []
    profile = os.path.join(directory, "QorCatSSL.INI")
    with open(profile, "w", newline="") as out:
        out.write("[QorCatSSL]\r\nHost=127.0.0.2\r\nApprovalPort=7002\r\n")
    env = base_env(profile)
    env["QORCAT_APPROVAL_PORT"] = "7003"
    done = run(qorcat, [], env)
    expected = {
        "Host": f"127.0.0.2  (profile {profile})",
        "ApprovalPort": "7003  (environment QORCAT_APPROVAL_PORT)",
        "BackupHosts": "(none)  (compiled in)",
    }
    for key, text in expected.items():
        if text not in setting_line(done.stdout, key):
            problems.append(f"{key}: {setting_line(done.stdout, key)!r}, "
                            f"expected {text!r}")
    if done.returncode != 0 or "trust of 127.0.0.2: not verified" not in \
            done.stdout:
        problems.append(f"plain config: status {done.returncode}:\n"
                        f"{done.stdout}{done.stderr}")
    strict = run(qorcat, ["--strict"], env)
    if strict.returncode != 3:
        problems.append(f"--strict, not verified: status {strict.returncode}")
    env["QORCAT_TLS_PINS"] = OTHER_PIN
    pinned = run(qorcat, ["--strict"], env)
    if pinned.returncode != 0 or "pinned (1 key)" not in pinned.stdout:
        problems.append(f"--strict, pinned: status {pinned.returncode}:\n"
                        f"{pinned.stdout}")
    env["QORCAT_TLS_PINS"] = "sha256//short"
    wrong = run(qorcat, [], env)
    lines = wrong.stdout.splitlines()
    pin_line = [i for i, line in enumerate(lines) if line.startswith("TlsPins")]
    if wrong.returncode != 2 or not pin_line or \
            not lines[pin_line[0] + 1].startswith("  WRONG: a pin is"):
        problems.append(f"malformed pin: status {wrong.returncode}:\n"
                        f"{wrong.stdout}")
    return problems


def start_simulator(qorcat_host, port):
    host = subprocess.Popen(
        [qorcat_host, "--listen", PROBE_ADDRESS, "--port", str(port),
         "--print-pin"], stdout=subprocess.PIPE, text=True)
    pin = host.stdout.readline().strip()
    while True:
        line = host.stdout.readline()
        if not line or line.startswith("ready"):
            return host, pin


def check_probe(qorcat, qorcat_host, directory):
    problems = []
    port = free_port(PROBE_ADDRESS)
    host, pin = start_simulator(qorcat_host, port)
    try:
        profile = os.path.join(directory, "probe.INI")
        env = base_env(profile)
        env.update({"QORCAT_HOST": PROBE_ADDRESS,
                    "QORCAT_APPROVAL_PORT": str(port),
                    "QORCAT_SECURE_MODULE_PORT": str(port)})
        cases = [("no pins", None, 0, "pins              not pinned"),
                 ("its pin", f"{OTHER_PIN},{pin}", 0,
                  "pins              pin matched"),
                 ("another pin", OTHER_PIN, 4, "NO pin matches")]
        for name, pins, status, expected in cases:
            if pins:
                env["QORCAT_TLS_PINS"] = pins
            done = run(qorcat, ["--probe"], env)
            report = done.stdout
            if done.returncode != status or expected not in report:
                problems.append(f"probe, {name}: status {done.returncode}, "
                                f"expected {status} and {expected!r}:\n"
                                f"{report}{done.stderr}")
        report_lines = ["addresses         127.0.0.2", "TLS               TLS",
                        "subject           /CN=qorcat-host",
                        "ready signal", "ready (hung up; nothing sent)"]
        first = run(qorcat, ["--probe"], {**env, "QORCAT_TLS_PINS": pin})
        for expected in report_lines:
            if expected not in first.stdout:
                problems.append(f"probe report lacks {expected!r}")
        if os.path.exists(profile):
            problems.append("the probe wrote the profile (a serial number)")
    finally:
        host.terminate()
        log, _ = host.communicate(timeout=RUN_TIMEOUT_S)
    conversations = [line for line in log.splitlines()
                     if line.startswith("conversation ")]
    # A probe refused by its pin ends at the handshake; none sends a byte.
    if not conversations or any(
            "received nothing" not in line and "handshake failed" not in line
            for line in conversations):
        problems.append(f"the simulator received a request:\n{log}")
    return problems


def main():
    qorcat, qorcat_host = sys.argv[1:3]
    with tempfile.TemporaryDirectory() as directory:
        problems = check_sources_and_faults(qorcat, directory)
        problems += check_probe(qorcat, qorcat_host, directory)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
