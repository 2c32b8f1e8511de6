#!/usr/bin/env python3
"""qorcat decode on fixture messages: the CRC is judged right or wrong, the
account is masked down to its last four digits, and a cut-short message is
reported without a crash. The exit status is 1 when a check fails."""
import os
import subprocess
import sys

ACCOUNT = "9410000000001234"
MASKED = "************1234"

# fixture, a line the output must hold, whether the account is shown
# masked, the exit status
CASES = [
    ("request-wrong-crc.hex", "CRC               13 E5 (WRONG: should be EC E5)", True, 1),
    ("request-right-crc.bin", "CRC               EC E5 (right)", True, 0),
    ("request-cut-short.bin", "(WRONG: 60 bytes present)", False, 1),
]


def main():
    client, data = sys.argv[1], sys.argv[2]
    failures = 0
    for fixture, wanted, masked, status in CASES:
        run = subprocess.run([client, "decode", os.path.join(data, fixture)],
                             capture_output=True, text=True, errors="replace",
                             timeout=30)
        output = run.stdout + run.stderr
        problems = []
        if run.returncode != status:
            problems.append(f"exit status {run.returncode}, not {status}")
        if wanted not in output:
            problems.append(f"no line holding {wanted!r}")
        if ACCOUNT in output:
            problems.append("the account number appears unmasked")
        if masked and MASKED not in output:
            problems.append("the masked account is missing")
        if problems:
            failures += 1
            print(f"{fixture}: " + "; ".join(problems) + "\n" + output)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
