#!/usr/bin/env python3
"""The command-line conventions of qorcat and qorcat-host: help on standard
output with status 0 at every level, the version, and a table of misuses,
each with its exact exit status and the option or operand its message
names. qorcat-host --listen listens on the address it names and on no
other. Then, against a recording simulator, a misuse that names a missing
file sends nothing while the proper calls that follow are recorded, and
--request sends the same message from a hex text and from raw bytes.

  check_command_line.py QORCAT QORCAT_HOST VERSION SOURCE_DIR"""
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import wire_recording  # noqa: E402

RUN_TIMEOUT_S = 30
ACCOUNT_DIGITS = "9410000000001234"
# One request as hex text and as raw bytes, differing only in the CRC.
HEX_REQUEST = "request-wrong-crc.hex"
RAW_REQUEST = "request-right-crc.bin"
SERIAL_AT = 28

# (program, arguments, exit status, text the message must hold)
MISUSES = [
    ("qorcat", [], 2, "usage: qorcat"),
    ("qorcat", ["frob"], 2, "unknown command frob"),
    ("qorcat", ["approve", "--terminal", "TOOLONGTERMINAL"], 2,
     "--terminal TOOLONGTERMINAL: must be 1 to 8"),
    ("qorcat", ["approve", "--amount", "abc"], 2, "--amount abc: must be"),
    ("qorcat", ["approve", "--amount", "1234567890123"], 2, "--amount"),
    ("qorcat", ["approve", "--code", "D1\x1cX"], 2, "--code D1\\x1CX"),
    ("qorcat", ["approve", "--code"], 2, "--code: needs a value"),
    ("qorcat", ["approve", "--port", "6002"], 2, "--port: unknown option"),
    ("qorcat", ["approve", "--h2=yes"], 2, "--h2: takes no value"),
    ("qorcat", ["approve", "--request", "no-such-request.hex"], 2,
     "--request no-such-request.hex: cannot be read"),
    ("qorcat", ["approve", "--request", "{data}/request-right-crc.bin",
                "--terminal", "TERM0002"], 2,
     "--request: cannot be combined"),
    ("qorcat", ["approve", "--signature-image", "{data}"], 2,
     "--signature-image"),
    ("qorcat", ["approve", "--signature-payload", "AB",
                "--signature-bmp", "x.bmp"], 2,
     "--signature-bmp x.bmp: only one of"),
    ("qorcat", ["approve", "extra"], 2, "extra: unexpected argument"),
    ("qorcat", ["decode"], 2, "FILE: missing"),
    ("qorcat", ["decode", "no-such-file"], 2, "FILE no-such-file: cannot be read"),
    ("qorcat", ["decode", "/dev/null"], 2, "is empty"),
    ("qorcat", ["setup", "DEMO0001"], 2, "SECONDID: missing"),
    ("qorcat", ["setup", "ELEVENCHARS", "SECOND01"], 2, "FIRSTID ELEVENCHARS"),
    ("qorcat", ["rules", "--terminal", "TOOLONGTERMINAL", "dir"], 2,
     "--terminal TOOLONGTERMINAL"),
    ("qorcat", ["rules"], 2, "DIR: missing"),
    ("qorcat", ["load", "--tills", "0"], 2, "--tills 0"),
    ("qorcat", ["config", "--probe=yes"], 2, "--probe: takes no value"),
    ("qorcat", ["reversals", "send", "--host", "127.0.0.3"], 2,
     "--host and ID: go together"),
    ("qorcat", ["reversals", "send", "--host", "a b", "7"], 2,
     "--host a b: must be an IPv4 or IPv6 address or a DNS name"),
    ("qorcat", ["load", "--approvals", "x"], 2, "--approvals x"),
    ("qorcat-host", ["--port", "70000"], 2,
     "--port 70000: must be a whole number from 0 to 65535"),
    ("qorcat-host", ["--port", "-1"], 2, "--port -1"),
    ("qorcat-host", ["--listen", "localhost"], 2,
     "--listen localhost: must be an IPv4 or IPv6 address"),
    ("qorcat-host", ["--listen", "127.0.0.300"], 2, "--listen 127.0.0.300"),
    ("qorcat-host", ["--conversations", "0"], 2, "--conversations 0"),
    ("qorcat-host", ["--tls-version", "2.0"], 2, "--tls-version 2.0"),
    ("qorcat-host", ["--reply", "0G"], 2, "--reply 0G"),
    ("qorcat-host", ["--break-off", "TOOLONGTERMINAL"], 2, "--break-off"),
    ("qorcat-host", ["--scenario", "no-such.json"], 2,
     "--scenario no-such.json: cannot be read"),
    ("qorcat-host", ["--no-such-option"], 2, "--no-such-option: unknown"),
    ("qorcat-host", ["--split", "sideways"], 2, "--split sideways"),
    ("qorcat-host", ["--max-conversations", "0"], 2, "--max-conversations 0"),
    ("qorcat-host", ["--certificate", "no-such.pem"], 2,
     "--certificate no-such.pem: cannot be read"),
    ("qorcat-host", ["--certificate", "{data}/request-right-crc.bin"], 2,
     "--certificate: needs --private-key"),
    ("qorcat-host", ["--private-key", "{data}/request-right-crc.bin"], 2,
     "--private-key: needs --certificate"),
]

HELP_LEVELS = [
    ("qorcat", []), ("qorcat", ["approve"]), ("qorcat", ["setup"]),
    ("qorcat", ["rules"]), ("qorcat", ["decode"]), ("qorcat", ["trace"]),
    ("qorcat", ["reversals"]), ("qorcat", ["load"]), ("qorcat", ["config"]),
    ("qorcat-host", []),
]


def run(command, env=None):
    return subprocess.run(command, capture_output=True, text=True,
                          errors="replace", timeout=RUN_TIMEOUT_S, env=env)


def check_help_and_version(programs, version):
    problems = []
    for program, level in HELP_LEVELS:
        for flag in ("--help", "-h"):
            done = run([programs[program]] + level + [flag])
            if done.returncode != 0 or not done.stdout.startswith("usage:") \
                    or done.stderr:
                problems.append(f"{program} {' '.join(level)} {flag}: status "
                                f"{done.returncode}, stderr {done.stderr!r}")
    # qorcat also names the version of the library the loader found.
    versions = {"qorcat": f"qorcat {version} (library {version})\n",
                "qorcat-host": f"qorcat-host {version}\n"}
    for program, expected in versions.items():
        done = run([programs[program], "--version"])
        if done.returncode != 0 or done.stdout != expected:
            problems.append(f"{program} --version: {done.stdout!r}")
    return problems


def check_misuses(programs, data):
    problems = []
    for program, args, status, named in MISUSES:
        args = [arg.replace("{data}", data) for arg in args]
        done = run([programs[program]] + args)
        if done.returncode != status or named not in done.stderr:
            problems.append(f"{program} {args}: status {done.returncode}, "
                            f"expected {status} naming {named!r}:\n"
                            f"{done.stderr}")
    # A refused account is not repeated: it may be a card number.
    done = run([programs["qorcat"], "approve", "--account",
                ACCOUNT_DIGITS * 3])
    if done.returncode != 2 or "--account" not in done.stderr or \
            ACCOUNT_DIGITS in done.stdout + done.stderr:
        problems.append(f"refused account: {done.returncode} {done.stderr}")
    return problems


LISTEN_READY_TIMEOUT_S = 20
# (--listen ADDRESS, the address printed, an address it must not answer on)
LISTEN_CASES = [
    ("::1", "[::1]", ("127.0.0.1", socket.AF_INET)),
    ("[::1]", "[::1]", ("127.0.0.1", socket.AF_INET)),
    ("127.0.0.2", "127.0.0.2", ("127.0.0.1", socket.AF_INET)),
]


def connects(address, family, port):
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.settimeout(5)
        try:
            probe.connect((address, port))
            return True
        except OSError:
            return False


def listened_port(host, printed):
    """The port of the host's "listening on" line, once it is ready."""
    deadline = time.monotonic() + LISTEN_READY_TIMEOUT_S
    port = None
    for line in host.stdout:
        if line.startswith("listening on " + printed + ":"):
            port = int(line.rsplit(":", 1)[1])
        if line.strip() == "ready" or time.monotonic() > deadline:
            break
    return port


def check_listen(programs):
    problems = []
    for given, printed, (other, other_family) in LISTEN_CASES:
        host = subprocess.Popen(
            [programs["qorcat-host"], "--listen", given, "--port", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            port = listened_port(host, printed)
            bare = printed.strip("[]")
            family = socket.AF_INET6 if ":" in bare else socket.AF_INET
            if port is None:
                problems.append(f"--listen {given}: no 'listening on "
                                f"{printed}:PORT' line")
            elif not connects(bare, family, port):
                problems.append(f"--listen {given}: {bare}:{port} refused")
            elif connects(other, other_family, port):
                problems.append(f"--listen {given}: answers on {other} too")
        finally:
            host.terminate()
            host.wait(timeout=RUN_TIMEOUT_S)
    return problems


def without_serial_and_crc(message):
    """The message with what the library stamps (serial number at 28-31,
    CRC in the last two bytes) zeroed."""
    masked = bytearray(message)
    masked[SERIAL_AT:SERIAL_AT + 4] = bytes(4)
    masked[-2:] = bytes(2)
    return bytes(masked)


def check_against_recording_host(programs, source, data):
    """Misuses naming a missing file reach no host; the proper calls after
    them are the only conversations the host records. --request sends the
    same message from a hex text and from raw bytes."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="qorcat-cli-") as work:
        record = wire_recording.fresh_directory(os.path.join(work, "record"))
        env = dict(os.environ,
                   QORCATSSL_PROFILE=os.path.join(work, "QorCatSSL.INI"))
        with wire_recording.Host(programs["qorcat-host"], work,
                                 os.path.join(source, "tools/host-sim/sample-rules"),
                                 record_dir=record, ports=("6002",)):
            for missing in (["--signature-image", "missing.bmp"],
                            ["--request", "missing.hex"]):
                done = run([programs["qorcat"], "approve"] + missing, env)
                if done.returncode != 2 or missing[0] not in done.stderr:
                    problems.append(f"approve {missing}: {done.returncode}")
            image = os.path.join(source, "tools/samples/signature.bmp")
            for proper in (["--signature-image", image],
                           ["--request", os.path.join(data, HEX_REQUEST)],
                           ["--request", os.path.join(data, RAW_REQUEST)]):
                done = run([programs["qorcat"], "approve"] + proper, env)
                if done.returncode != 0:
                    problems.append(f"approve {proper}: {done.returncode}\n"
                                    f"{done.stdout}{done.stderr}")
        recorded = wire_recording.recordings(record)
        if len(recorded) != 3:
            return problems + [f"the host recorded {len(recorded)} "
                               f"conversations, not 3"]
        with open(os.path.join(data, RAW_REQUEST), "rb") as raw:
            expected = without_serial_and_crc(raw.read())
        for received in recorded[1:]:
            if without_serial_and_crc(received[:len(expected)]) != expected:
                problems.append("--request sent other bytes than the file "
                                f"holds: {received[:len(expected)].hex()}")
    return problems


def main():
    qorcat, host, version, source = sys.argv[1:5]
    programs = {"qorcat": qorcat, "qorcat-host": host}
    data = os.path.join(source, "tests/scenarios/data")
    problems = (check_help_and_version(programs, version) +
                check_misuses(programs, data) +
                check_listen(programs) +
                check_against_recording_host(programs, source, data))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
