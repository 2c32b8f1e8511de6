#!/usr/bin/env python3
"""Runs the benchmarks and prints each measured figure as a ratio against
its baseline from the same run.

Usage: bench/report.py BUILD_DIR [extra benchmark flags]
"""
import json
import subprocess
import sys

# (measured, baseline, what the ratio means, goal)
PAIRS = [
    ("BM_Crc16", "BM_Crc16Bitwise", "speed-up of Crc16 over bit-by-bit",
     lambda r: r >= 5.0, ">= 5"),
    ("BM_HostExchange", "BM_DirectOpenSsl",
     "HostExchange time / direct OpenSSL time", lambda r: r <= 1.05,
     "<= 1.05"),
    ("BM_SealSignature", "BM_SealPrimitives",
     "seal time / its MD5 and 131 DesBlock calls", lambda r: r <= 1.5,
     "<= 1.5"),
    ("BM_DesBlock", "BM_OpenSslLegacyDes",
     "DesBlock time / OpenSSL legacy DES time (key set up per block)",
     lambda r: r <= 2.0, "<= 2"),
]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    out = subprocess.run(
        [f"{build}/bench/qorcat_bench", "--benchmark_format=json",
         *sys.argv[2:]],
        check=True, capture_output=True, text=True).stdout
    times = {b["name"]: b["real_time"] for b in json.loads(out)["benchmarks"]
             if b.get("run_type", "iteration") == "iteration"}
    for name, time in sorted(times.items()):
        print(f"{name:40s} {time:14.1f}")
    for measured, baseline, meaning, goal_met, goal in PAIRS:
        if measured not in times or baseline not in times:
            continue
        if measured.startswith("BM_Crc16"):
            ratio = times[baseline] / times[measured]
        else:
            ratio = times[measured] / times[baseline]
        verdict = "met" if goal_met(ratio) else "NOT MET"
        print(f"{meaning}: {ratio:.3f} (goal {goal}: {verdict})")


if __name__ == "__main__":
    main()
