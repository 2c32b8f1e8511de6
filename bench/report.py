#!/usr/bin/env python3
"""Runs the benchmarks and prints each measured figure as a ratio against
its baseline from the same run.

Usage: bench/report.py BUILD_DIR [extra benchmark flags]

Two kinds of figures:
- pairs of benchmarks (PAIRS): the measured one's time against its
  baseline's, as a speed-up or as a cost ratio;
- benchmarks that run the measured code and its baseline alternately and
  report their own "ratio" counter (and any other counters).
"""
import json
import re
import subprocess
import sys

# (measured, baseline, kind, meaning, goal test, goal text)
# kind "speedup": baseline time / measured time; "cost": measured / baseline.
PAIRS = [
    ("BM_Crc16", "BM_Crc16Bitwise", "speedup",
     "speed-up of Crc16 over bit-by-bit", lambda r: r >= 5.0, ">= 5"),
    ("HostExchange", "DirectOpenSsl", "cost",
     "HostExchange time / direct OpenSSL time", lambda r: r <= 1.05, "<= 1.05"),
    ("BM_SealSignature", "BM_SealPrimitives", "cost",
     "seal time / its MD5 and 131 DesBlock calls", lambda r: r <= 1.5,
     "<= 1.5"),
    ("BM_DesBlock", "BM_OpenSslLegacyDes", "cost",
     "DesBlock time / OpenSSL legacy DES time (key set up per block)",
     lambda r: r <= 2.0, "<= 2"),
    ("RuleDownload", "RuleDownloadPingPong", "speedup",
     "rule download blocks/s / bare TLS ping-pong blocks/s (10,000 records "
     "stored)", lambda r: r >= 0.9, ">= 0.9"),
]

# Alternating benchmarks whose "ratio" counter has a goal.
RATIO_GOALS = {
    "HostExchangeOverDirect": (lambda r: r <= 1.05, "<= 1.05"),
    "ApprovalWithSignatureOverDirect": (lambda r: r <= 1.05, "<= 1.05"),
    # Blocks per second of the download over those of the bare ping-pong.
    "RuleDownloadOverPingPong": (lambda r: r >= 0.9, ">= 0.9"),
    "FailedBlocksOverPingPong": (lambda r: r >= 0.9, ">= 0.9"),
    # With the profile on the disk.
    "ApprovalOverDirect": (lambda r: r <= 1.02, "<= 1.02"),
    "ApprovalWithCSignatureOverDirect": (lambda r: r <= 1.02, "<= 1.02"),
    # An approval with the trace on over the same with it off.
    "TracedApprovalOverUntraced": (lambda r: r <= 1.02, "<= 1.02"),
    # The cost of one stored file over one durable write of its size.
    "StoredFileOverDurableWrite": (lambda r: r <= 1.2, "<= 1.2"),
}

# Alternating benchmarks whose "extra_us" counter (what the library adds,
# in microseconds) has a goal.
EXTRA_GOALS = {
    "ApprovalOverDirect": (lambda us: us <= 300, "<= 300 us"),
    "ApprovalWithCSignatureOverDirect": (lambda us: us <= 300, "<= 300 us"),
}

STANDARD_KEYS = {"name", "run_name", "run_type", "repetitions",
                 "repetition_index", "threads", "iterations", "real_time",
                 "cpu_time", "time_unit", "family_index",
                 "per_family_instance_index", "aggregate_name",
                 "aggregate_unit", "label", "error_occurred", "error_message",
                 "bytes_per_second", "items_per_second"}


# What resuming can save against a TLS 1.2 host: one round trip while it is
# at most the 50 ms pause after the handshake, and the pause beyond that;
# the goal is 90% of it. Against TLS 1.3 and without delay: no slower.
PAUSE_MS = 50


def resumption_goal(tls, rtt_ms):
    """(test of the run's counters, goal text)"""
    if rtt_ms == 0:
        return (lambda r: r["ratio"] <= 1.02 and
                r["library_ms"] - r["direct_ms"] <= 0.3,
                "ratio <= 1.02 and <= 300 us added")
    if tls == 12:
        saving = 0.9 * min(rtt_ms, PAUSE_MS)
        return (lambda r: r["saved_ms"] >= saving, f"saved >= {saving:g} ms")
    return (lambda r: r["ratio"] <= 1.01, "ratio <= 1.01")


def report_resumption(run):
    found = re.search(r"tls:(\d+)/rtt_ms:(\d+)", run.get("run_name", ""))
    if not found or "ratio" not in run:
        return
    tls, rtt_ms = int(found.group(1)), int(found.group(2))
    met, goal = resumption_goal(tls, rtt_ms)
    print(f"resumed vs full, TLS 1.{tls - 10}, {rtt_ms} ms round trip: "
          f"saved {run['saved_ms']:.1f} ms, ratio {run['ratio']:.3f} "
          f"(goal {goal}: {verdict(met(run))})")


def verdict(met):
    return "met" if met else "NOT MET"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    out = subprocess.run(
        [f"{build}/bench/qorcat_bench", "--benchmark_format=json",
         *sys.argv[2:]],
        check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"]
            if b.get("run_type", "iteration") == "iteration"]
    for run in runs:
        run["name"] = run["name"].split("/")[0]
    times = {b["name"]: b["real_time"] for b in runs}
    for run in runs:
        unit = run.get("time_unit", "ns")
        print(f"{run['name']:40s} {run['real_time']:14.3f} {unit}")
        if run.get("label"):
            print(f"    {run['label']}")
        if run.get("error_occurred"):
            print(f"    error: {run.get('error_message')}")
        for key, value in run.items():
            if key not in STANDARD_KEYS:
                print(f"    {key} = {value:g}")
    print()
    for measured, baseline, kind, meaning, goal_met, goal in PAIRS:
        if measured not in times or baseline not in times:
            continue
        ratio = (times[baseline] / times[measured] if kind == "speedup"
                 else times[measured] / times[baseline])
        print(f"{meaning}: {ratio:.3f} (goal {goal}: {verdict(goal_met(ratio))})")
    for run in runs:
        if run["name"] == "ResumedOverFullHandshake":
            report_resumption(run)
            continue
        goal = RATIO_GOALS.get(run["name"])
        if goal and "ratio" in run:
            ratio = run["ratio"]
            print(f"{run['name']} ratio: {ratio:.3f} "
                  f"(goal {goal[1]}: {verdict(goal[0](ratio))})")
        extra = EXTRA_GOALS.get(run["name"])
        for key in ("extra_us", "extra_us_median"):
            if extra and key in run:
                us = run[key]
                kind = "mean" if key == "extra_us" else "median"
                print(f"{run['name']} extra ({kind}): {us:.0f} us "
                      f"(goal {extra[1]}: {verdict(extra[0](us))})")


if __name__ == "__main__":
    main()
