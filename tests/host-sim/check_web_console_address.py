#!/usr/bin/env python3
"""qorcat-host --web PORT listens on 127.0.0.1 alone: in a network
namespace of its own with a second address (a veth pair), the console
answers on 127.0.0.1 and refuses connections to the second address. The
same host given that address (--web ADDRESS:PORT) is reachable there and
warns that anyone who reaches it can drive the host, so the check can tell
the two apart. Exits 77 (skipped) with a message where namespaces cannot be
made (no root, no ip command, a sandbox that forbids them).

  check_web_console_address.py QORCAT_HOST"""
import os
import shutil
import signal
import subprocess
import sys
import time

SKIPPED = 77
NAMESPACE = f"qorcat-web-{os.getpid()}"
ADDRESS = "10.77.29.1"
PEER_ADDRESS = "10.77.29.2"
PORT = 8089
READY_TIMEOUT_S = 20
STOP_TIMEOUT_S = 10
# Connects to sys.argv[1]:sys.argv[2] and says "open" or "refused".
PROBE = """
import socket, sys
try:
    socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=5).close()
    print("open")
except OSError:
    print("refused")
"""


def ip(*args):
    return subprocess.run(["ip", *args], capture_output=True, text=True,
                          timeout=30)


def in_namespace(*command):
    return ["ip", "netns", "exec", NAMESPACE, *command]


def make_namespace():
    """Empty when made, else why not."""
    if shutil.which("ip") is None:
        return "the ip command (iproute2) is missing"
    made = ip("netns", "add", NAMESPACE)
    if made.returncode != 0:
        return "ip netns add failed: " + made.stderr.strip()
    for step in (["link", "set", "lo", "up"],
                 ["link", "add", "qcweb0", "type", "veth", "peer", "name",
                  "qcweb1"],
                 ["addr", "add", ADDRESS + "/24", "dev", "qcweb0"],
                 ["addr", "add", PEER_ADDRESS + "/24", "dev", "qcweb1"],
                 ["link", "set", "qcweb0", "up"],
                 ["link", "set", "qcweb1", "up"]):
        done = ip("netns", "exec", NAMESPACE, "ip", *step)
        if done.returncode != 0:
            return f"ip {' '.join(step)} failed: {done.stderr.strip()}"
    return ""


def reachable(address):
    done = subprocess.run(
        in_namespace(sys.executable, "-c", PROBE, address, str(PORT)),
        capture_output=True, text=True, timeout=30)
    return done.stdout.strip() == "open"


def start_host(program, web):
    """The host in the namespace once it is ready, and its output so far."""
    host = subprocess.Popen(
        in_namespace(program, "--port", "0", "--web", web),
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    deadline = time.monotonic() + READY_TIMEOUT_S
    for line in host.stdout:
        lines.append(line)
        if line.strip() == "ready" or time.monotonic() > deadline:
            break
    return host, lines


def stop(host):
    if host.poll() is None:
        host.send_signal(signal.SIGTERM)
        try:
            host.wait(STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            host.kill()
            host.wait()
    return host.returncode


def main():
    program = os.path.abspath(sys.argv[1])
    failures = []
    why = make_namespace()
    try:
        if why:
            print("SKIPPED: cannot make a network namespace with a second "
                  f"address ({why}); run as root with iproute2 to check that "
                  "the console is not reachable beyond 127.0.0.1")
            return SKIPPED
        host, lines = start_host(program, str(PORT))
        try:
            if not reachable("127.0.0.1"):
                failures.append("the console is not reachable on 127.0.0.1")
            if reachable(ADDRESS):
                failures.append(f"the console bound to 127.0.0.1 is "
                                f"reachable on {ADDRESS}")
            if any("warning" in line for line in lines):
                failures.append("a warning for the loopback address")
        finally:
            if stop(host) != 0:
                failures.append(f"the host exited {host.returncode}")
        host, lines = start_host(program, f"{ADDRESS}:{PORT}")
        try:
            if not reachable(ADDRESS):
                failures.append(f"the console given {ADDRESS} is not "
                                "reachable there")
            if not any("anyone who reaches it can drive the host" in line
                       for line in lines):
                failures.append("no warning for another address:\n" +
                                "".join(lines))
        finally:
            stop(host)
    finally:
        ip("netns", "del", NAMESPACE)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
