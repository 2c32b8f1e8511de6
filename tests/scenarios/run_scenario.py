#!/usr/bin/env python3
"""Runs one scenario file end to end: starts qorcat-host --scenario FILE on
127.0.0.1, runs the qorcat client with the scenario's arguments and checks
that the export's result is the one the scenario expects. The host is
stopped on every path, and every wait is bounded."""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

LISTEN_WAIT_S = 10
CLIENT_WAIT_S = 50
STOP_WAIT_S = 10
# The account qorcat approve sends unless told otherwise; the host's output
# must never hold it whole.
DEFAULT_ACCOUNT_NUMBER = "9410000000001234"
RESULT_LINE = re.compile(r"^\S+ result (-?\d+):", re.MULTILINE)
# qorcat approve's documented exit status for each result.
APPROVE_EXIT_STATUS = {0: 0, 97: 1, 99: 1, 2: 3, -11: 3, -22: 3, -23: 3,
                       -30: 3, -31: 3, 98: 4, 1: 5}
# CTest's SKIP_RETURN_CODE for this script.
SKIPPED = 77
READER_FILE = "libQorMSR32.so"


def wait_for_listeners(host, log_path, ports):
    deadline = time.monotonic() + LISTEN_WAIT_S
    # "ready" comes last, once the host takes SIGTERM as a request to stop;
    # a scenario without ports has only that line.
    wanted = {f"listening on 127.0.0.1:{port}" for port in ports} | {"ready"}
    while time.monotonic() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            lines = set(log.read().splitlines())
        if wanted <= lines:
            return True
        if host.poll() is not None:
            return False
        time.sleep(0.05)
    return False


# While another program (a test of another build) holds a fixed port, the
# host cannot listen; it is started again, for at most a minute.
START_ATTEMPTS = 30
RETRY_PAUSE_S = 2


def start_host(options, log_path, ports):
    for _ in range(START_ATTEMPTS):
        with open(log_path, "wb") as log:
            host = subprocess.Popen(
                [options.host, "--scenario", options.scenario, "--signatures",
                 os.path.dirname(log_path)],
                stdout=log, stderr=subprocess.STDOUT)
        if wait_for_listeners(host, log_path, ports):
            return host
        stop(host)
        with open(log_path, encoding="utf-8", errors="replace") as log:
            text = log.read()
        if "cannot listen" not in text:
            print(text)
            return None
        time.sleep(RETRY_PAUSE_S)
    return None


def stop(host):
    if host.poll() is None:
        host.send_signal(signal.SIGTERM)
        try:
            host.wait(timeout=STOP_WAIT_S)
        except subprocess.TimeoutExpired:
            host.kill()
            host.wait()


def written_files(work):
    for directory, _, names in os.walk(work):
        for name in names:
            yield os.path.join(directory, name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--reader", action="append", default=[],
                        help="NAME=DIRECTORY of a card-reader library")
    options = parser.parse_args()

    with open(options.scenario, encoding="utf-8") as file:
        scenario = json.load(file)
    readers = dict(item.split("=", 1) for item in options.reader)
    ports = [host["port"] for host in scenario["hosts"]]

    with tempfile.TemporaryDirectory(prefix="qorcat-scenario-") as work:
        env = dict(os.environ)
        env["QORCATSSL_PROFILE"] = os.path.join(work, "QorCatSSL.INI")
        env["QORMSR32_STATE"] = os.path.join(work, "QorMSR32.state")
        reader = scenario.get("reader", "substitute")
        if reader == "none":
            reader_directory = os.path.join(work, "no-reader")
            os.mkdir(reader_directory)
        else:
            reader_directory = readers[reader]
            if not os.path.exists(os.path.join(reader_directory, READER_FILE)):
                # A test variant of the card reader, built with the tests
                # but not by scripts/demo.sh.
                print(f"skipped: this scenario needs the card reader "
                      f"'{reader}' ({reader_directory}/{READER_FILE}), which "
                      f"is not built; build the whole tree (cmake --build "
                      f"build) to run it")
                return SKIPPED
        env["LD_LIBRARY_PATH"] = os.pathsep.join(
            filter(None, [reader_directory, env.get("LD_LIBRARY_PATH")]))
        env.update(scenario.get("env", {}))

        log_path = os.path.join(work, "host.log")
        steps = [scenario] + scenario.get("then", [])
        host = start_host(options, log_path, ports)
        clients = []
        try:
            if host is None:
                print("the host did not start listening on", ports)
                return 1
            for step in steps:
                client_args = [arg.replace("{work}", work)
                               for arg in step["client"]]
                try:
                    client = subprocess.run(
                        [options.client] + client_args, env=env, cwd=work,
                        capture_output=True, text=True, errors="replace",
                        timeout=CLIENT_WAIT_S)
                except subprocess.TimeoutExpired:
                    print("the client did not finish in", CLIENT_WAIT_S, "s")
                    return 1
                clients.append((client_args, client, step["expect"]))
        finally:
            if host is not None:
                stop(host)
            with open(log_path, encoding="utf-8", errors="replace") as log:
                host_output = log.read()
            print("== host\n" + host_output)

        for client_args, client, expect in clients:
            print("== client", " ".join(client_args))
            print(client.stdout + client.stderr)
            found = RESULT_LINE.search(client.stdout)
            if found is None:
                print("no result line in the client's output")
                return 1
            if int(found.group(1)) != expect:
                print(f"result {found.group(1)}, expected {expect}")
                return 1
            if wrong_crc_in_request_as_sent(client.stdout):
                print("the request as sent is shown with a wrong CRC")
                return 1
            expected_status = (APPROVE_EXIT_STATUS.get(expect, 5)
                               if client_args[0] == "approve" else
                               0 if expect == 0 else 1)
            if client.returncode != expected_status:
                print(f"exit status {client.returncode}, expected "
                      f"{expected_status}")
                return 1
            if DEFAULT_ACCOUNT_NUMBER in client.stdout + client.stderr:
                print("the client printed the account number unmasked")
                return 1
        if host.returncode != 0:
            print(f"the host ended with status {host.returncode}")
            return 1
        if DEFAULT_ACCOUNT_NUMBER in host_output:
            print("the host printed the account number unmasked")
            return 1
        if any(DEFAULT_ACCOUNT_NUMBER.encode() in open(path, "rb").read()
               for path in written_files(work)):
            print("a file in the client's directory holds the account number")
            return 1
        print("every result as expected")
        return 0


def wrong_crc_in_request_as_sent(output):
    """True when the "request as sent" block of qorcat's output flags its
    CRC: the library stamps every request it sends, also when a reversal
    has since written its own serial number into the request buffer."""
    block = re.search(r"^request as sent:\n((?:  .*\n)*)", output, re.M)
    return block is not None and re.search(
        r"^  CRC .*WRONG", block.group(1), re.M) is not None


if __name__ == "__main__":
    sys.exit(main())
