#!/usr/bin/env python3
"""qorcat-host --print-pin prints, as its first line and before "ready",
the pin of the key it serves: "sha256//" and the base64 of the SHA-256
digest of its certificate's DER SubjectPublicKeyInfo, the same value the
openssl command line gives for the certificate it writes with
--certificate-out. The host listens on a free port and is stopped on every
path; every wait is bounded.

  check_printed_pin.py QORCAT_HOST WORK_DIR"""
import os
import subprocess
import sys
import threading

READY_TIMEOUT_S = 20
STOP_TIMEOUT_S = 10
COMMAND_TIMEOUT_S = 30


def served_pin_and_certificate(program, certificate):
    """The host's first line, once it is ready; the certificate is written."""
    process = subprocess.Popen(
        [program, "--port", "0", "--print-pin", "--certificate-out",
         certificate], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        text=True)
    lines = []
    ready = threading.Event()

    def read():
        for line in process.stdout:
            lines.append(line.rstrip("\n"))
            if line.strip() == "ready":
                ready.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        if not ready.wait(READY_TIMEOUT_S):
            raise RuntimeError("host did not get ready: " + repr(lines))
        return lines[0]
    finally:
        process.terminate()
        try:
            process.wait(STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        reader.join(STOP_TIMEOUT_S)


def openssl(arguments, data):
    return subprocess.run(["openssl"] + arguments, input=data,
                          capture_output=True, check=True,
                          timeout=COMMAND_TIMEOUT_S).stdout


def pin_by_openssl(certificate):
    with open(certificate, "rb") as file:
        pem = file.read()
    public_key = openssl(["x509", "-pubkey", "-noout"], pem)
    der = openssl(["pkey", "-pubin", "-outform", "DER"], public_key)
    digest = openssl(["dgst", "-sha256", "-binary"], der)
    return "sha256//" + openssl(["base64", "-A"], digest).decode().strip()


def main():
    program, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    certificate = os.path.join(work, "host.pem")
    printed = served_pin_and_certificate(program, certificate)
    expected = pin_by_openssl(certificate)
    if printed != expected:
        print(f"printed {printed!r}, openssl says {expected!r}")
        return 1
    print("pin", printed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
