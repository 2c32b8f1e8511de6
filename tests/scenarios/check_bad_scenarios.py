#!/usr/bin/env python3
"""qorcat-host refuses each malformed scenario with a message and exit
status 2, without crashing and without listening."""
import os
import subprocess
import sys


def main():
    host, data = sys.argv[1], sys.argv[2]
    directory = os.path.join(data, "bad-scenarios")
    failures = 0
    for name in sorted(os.listdir(directory)):
        run = subprocess.run([host, "--scenario", os.path.join(directory, name)],
                             capture_output=True, text=True, errors="replace",
                             timeout=30)
        if run.returncode != 2 or "qorcat-host:" not in run.stderr or \
                "listening" in run.stdout:
            failures += 1
            print(f"{name}: exit status {run.returncode}\n{run.stdout}{run.stderr}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
