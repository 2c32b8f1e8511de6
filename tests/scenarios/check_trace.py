#!/usr/bin/env python3
"""qorcat trace on a fixture trace file: all complete records or the last N,
a record cut short left out, the line saying the file is full kept at the
end, and bad arguments refused."""
import os
import subprocess
import sys

FIRST = "first record\n"
SECOND = "second record\n"
THIRD = "third record\n"
FULL = "== trace file full: no more records today\n"

# arguments after the file, texts the output must hold, texts it must not
CASES = [
    ([], [FIRST, SECOND, THIRD, FULL], ["cut short"]),
    (["--last", "2"], [SECOND, THIRD, FULL], [FIRST, "cut short"]),
    (["--last", "1"], [THIRD, FULL], [FIRST, SECOND]),
    (["--last", "9"], [FIRST, SECOND, THIRD, FULL], ["cut short"]),
]


def main():
    client, data = sys.argv[1], sys.argv[2]
    fixture = os.path.join(data, "trace-four-calls.log")
    failures = 0
    for extra, wanted, unwanted in CASES:
        run = subprocess.run([client, "trace", fixture] + extra,
                             capture_output=True, text=True, timeout=30)
        problems = [f"exit status {run.returncode}"] if run.returncode else []
        problems += [f"missing {w!r}" for w in wanted if w not in run.stdout]
        problems += [f"shows {u!r}" for u in unwanted if u in run.stdout]
        if not run.stdout.endswith(THIRD + "== end of call\n" + FULL):
            problems.append("wrong ending")
        if problems:
            failures += 1
            print(f"{extra}: " + "; ".join(problems) + "\n" + run.stdout)
    for bad in (["--last"], ["--last", "x"], [fixture + ".missing"]):
        args = [fixture] + bad if bad[0].startswith("--") else bad
        run = subprocess.run([client, "trace"] + args, capture_output=True,
                             text=True, timeout=30)
        if run.returncode == 0:
            failures += 1
            print(f"{bad}: accepted")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
