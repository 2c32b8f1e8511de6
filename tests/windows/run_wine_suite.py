#!/usr/bin/env python3
"""Runs the Windows build under Wine against the Linux host simulator.

  run_wine_suite.py COMMON-OPTIONS suite
      the GoogleTest suite qorcat_wine_tests.exe
  run_wine_suite.py COMMON-OPTIONS --linux-driver EXE --linux-reader-dir DIR wire
      the same series of calls through the Linux and the Windows build,
      each against a host that records every byte it receives; the two
      recordings must be the same bytes, and so must the profiles the two
      runs leave behind.
  run_wine_suite.py COMMON-OPTIONS [--rounds N] kill
      serial number drawers killed at random moments (wine_serials.py)
  run_wine_suite.py COMMON-OPTIONS --linux-drawer EXE profiles
      the same draws through both builds leave the same profile bytes

The 32-bit build runs under wine, the 64-bit one under wine64, each in a
Wine prefix of its own beside its bin directory; which one is read from
the machine of the QorCatSSL.dll in --windows-bin.

Each run of suite or wire starts the simulator on 127.0.0.1:6002 and :17003 (the ports the
library is built for), waits for its "ready" line, and stops it on every
path. Every wait is bounded.
"""
import argparse
import base64
import functools
import os
import shutil
import subprocess
import sys

# The helper modules are imported from the source tree, which stays clean.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
from wire_recording import (Host as SimulatorHost, fresh_directory,  # noqa: E402
                            recordings, run, stored_files)
import wine_serials  # noqa: E402
from pe_tools import machine  # noqa: E402

WINE_BOOT_TIMEOUT_S = 300
# Debian keeps the 64-bit loader out of PATH.
WINE64_LOADER = "/usr/lib/wine/wine64"


def windows_path(path):
    """The path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def Host(args, record_dir=None, certificate_out=None, ports=("6002", "17003"),
         options=()):
    return SimulatorHost(args.host, args.signatures, args.rules, record_dir,
                         certificate_out, ports, options)


@functools.cache
def architecture(windows_bin):
    """"x86" or "x64": the machine of the build in windows_bin."""
    return machine(os.path.join(windows_bin, "QorCatSSL.dll"))


def wine_loader(args):
    """wine for the 32-bit build, wine64 for the x64 build."""
    if architecture(args.windows_bin) == "x64":
        return shutil.which("wine64") or WINE64_LOADER
    return "wine"


def wine_program(args, program, *arguments):
    """The command that runs program (a file in --windows-bin) under the
    Wine loader of the build's machine."""
    return [wine_loader(args), os.path.join(args.windows_bin, program),
            *arguments]


def wine_environment(args):
    env = dict(os.environ)
    if architecture(args.windows_bin) == "x64":
        # Read when the prefix is made: a 64-bit prefix for wine64.
        env["WINEARCH"] = "win64"
    env.update({
        "WINEPREFIX": args.wine_prefix,
        "WINEDEBUG": "-all",
        # No Mono or Gecko installer: the tests need neither.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
    })
    return env


def prepare_wine(args):
    if os.path.isdir(os.path.join(args.wine_prefix, "drive_c")):
        return
    subprocess.run([wine_loader(args), "wineboot", "-i"],
                   env=wine_environment(args),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=WINE_BOOT_TIMEOUT_S, check=True)
    subprocess.run(["wineserver", "-w"], env=wine_environment(args),
                   timeout=WINE_BOOT_TIMEOUT_S)


def pin_hex(line):
    """The digest of a "sha256//BASE64" pin line, as hex."""
    prefix = "sha256//"
    line = line.strip()
    if not line.startswith(prefix):
        raise RuntimeError("not a pin: " + line)
    return base64.b64decode(line[len(prefix):], validate=True).hex()


def run_suite(args):
    work = fresh_directory(os.path.join(args.work, "suite"))
    env = wine_environment(args)
    env.update({
        "QORCATSSL_PROFILE": windows_path(os.path.join(work, "QorCatSSL.INI")),
        "QORMSR32_STATE": os.path.join(work, "QorMSR32.state"),
        "QORCAT_TEST_BMP": windows_path(args.bitmap),
        "QORCAT_TEST_SIGNATURES": windows_path(args.signatures),
        "QORCAT_TEST_READER_DIR": windows_path(args.reader_dir),
        "QORCAT_TEST_WORK": windows_path(work),
        "QORCAT_TEST_VB_MODULE": windows_path(args.vb_module),
    })
    env["QORMSR32_STATE"] = windows_path(env["QORMSR32_STATE"])
    # Every start makes a new identity: one host's certificate, written and
    # stopped at once, is a CA file that trusts no other host.
    other = os.path.join(work, "other-host.pem")
    with Host(args, certificate_out=other, ports=("0",)):
        pass
    host_ca = os.path.join(work, "host.pem")
    env["QORCAT_TEST_HOST_CA"] = windows_path(host_ca)
    env["QORCAT_TEST_OTHER_CA"] = windows_path(other)
    # OWED0001's approvals, and the first try of their reversals, break
    # off: a reversal is owed and a later send delivers it.
    with Host(args, certificate_out=host_ca,
              options=("--owe-reversals", "OWED0001",
                       "--print-pin")) as host:
        env["QORCAT_TEST_HOST_PIN_HEX"] = pin_hex(host.log[0])
        command = wine_program(args, "qorcat_wine_tests.exe")
        if args.gtest_filter:
            command.append("--gtest_filter=" + args.gtest_filter)
        code, output = run(command, env, cwd=args.windows_bin)
    print(output)
    return code


def drive(args, label, command, env, profile, work):
    """One run of the driver against a recording host."""
    record = fresh_directory(os.path.join(work, label + "-wire"))
    rules = fresh_directory(os.path.join(work, label + "-rules"))
    env = dict(env)
    env["QORCATSSL_PROFILE"] = profile
    with Host(args, record):
        code, output = run(command + [rules if label == "linux" else
                                      windows_path(rules)], env)
    if code != 0:
        raise RuntimeError(f"{label} driver failed ({code}):\n{output}")
    return output, recordings(record), stored_files(rules)


def run_wire(args):
    work = fresh_directory(os.path.join(args.work, "wire"))
    linux_profile = os.path.join(work, "linux.INI")
    wine_profile = os.path.join(work, "wine.INI")
    linux_env = dict(os.environ)
    linux_env["LD_LIBRARY_PATH"] = args.linux_reader_dir
    linux_env["QORMSR32_STATE"] = os.path.join(work, "linux-reader.state")
    wine_env = wine_environment(args)
    wine_env["QORMSR32_STATE"] = windows_path(os.path.join(work,
                                                           "wine-reader.state"))
    wine_env["WINEPATH"] = windows_path(args.reader_dir)
    linux_command = [args.linux_driver, args.bitmap]
    wine_command = wine_program(args, "qorcat_wire_driver.exe",
                                windows_path(args.bitmap))

    # A first Linux run leaves a profile behind; the Windows build starts
    # from a copy of it, and the Linux build then runs again from the
    # original, so both draw the same serial numbers.
    drive(args, "warm-up", linux_command, linux_env, linux_profile, work)
    shutil.copyfile(linux_profile, wine_profile)
    wine_output, wine_wire, wine_files = drive(args, "wine", wine_command, wine_env,
                                   windows_path(wine_profile), work)
    linux_env["QORMSR32_STATE"] = os.path.join(work, "linux-reader-2.state")
    linux_output, linux_wire, linux_files = drive(args, "linux", linux_command, linux_env,
                                     linux_profile, work)

    failures = []
    if wine_output.splitlines() != linux_output.splitlines():
        failures.append("results differ:\n--- linux\n" + linux_output +
                        "--- wine\n" + wine_output)
    if len(wine_wire) != len(linux_wire):
        failures.append(f"{len(linux_wire)} conversations on Linux, "
                        f"{len(wine_wire)} under Wine")
    for number, (mine, theirs) in enumerate(zip(sorted(linux_wire),
                                                sorted(wine_wire))):
        if mine != theirs:
            failures.append(f"conversation {number + 1} differs: "
                            f"{len(mine)} bytes on Linux, {len(theirs)} "
                            f"under Wine")
    if not linux_files or wine_files != linux_files:
        failures.append(f"stored rule files differ: {sorted(linux_files)} "
                        f"on Linux, {sorted(wine_files)} under Wine")
    with open(linux_profile, "rb") as a, open(wine_profile, "rb") as b:
        linux_bytes, wine_bytes = a.read(), b.read()
    if linux_bytes != wine_bytes:
        failures.append(f"profiles differ:\n  linux {linux_bytes!r}\n"
                        f"  wine  {wine_bytes!r}")
    print(linux_output)
    print(f"{len(linux_wire)} conversations, "
          f"{sum(len(c) for c in linux_wire)} bytes compared; "
          f"{len(linux_files)} stored rule files")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


def report(failures, shown=20):
    for failure in failures[:shown]:
        print("FAIL:", failure)
    if len(failures) > shown:
        print(f"... and {len(failures) - shown} more failures")
    return 1 if failures else 0


def run_kill(args):
    work = fresh_directory(os.path.join(args.work, "kill"))
    profile = os.path.join(work, "QorCatSSL.INI")
    env = wine_environment(args)
    env["QORCATSSL_PROFILE"] = windows_path(profile)
    command = wine_program(args, "qorcat_serial_drawer.exe", "0")
    return report(wine_serials.kill_rounds(command, env, profile, args.rounds))


def run_profiles(args):
    work = fresh_directory(os.path.join(args.work, "profiles"))
    wine_command = wine_program(args, "qorcat_serial_drawer.exe")
    failures = wine_serials.same_profiles(
        [args.linux_drawer], dict(os.environ), wine_command,
        wine_environment(args), windows_path, work)
    print(f"{len(wine_serials.SAME_PROFILE_CASES)} profiles compared")
    return report(failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--bitmap", required=True)
    parser.add_argument("--windows-bin", required=True)
    parser.add_argument("--reader-dir", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--vb-module", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "bindings",
        "QorCatSSL.bas"))
    parser.add_argument("--gtest-filter")
    parser.add_argument("--wine-prefix",
                        help="default: wineprefix beside --windows-bin")
    parser.add_argument("--linux-driver")
    parser.add_argument("--linux-reader-dir")
    parser.add_argument("--linux-drawer")
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("mode", choices=["suite", "wire", "kill", "profiles"])
    args = parser.parse_args()
    if not args.wine_prefix:
        args.wine_prefix = os.path.join(os.path.dirname(args.windows_bin),
                                        "wineprefix")
    args.signatures = fresh_directory(
        os.path.join(args.work, args.mode + "-signatures"))
    prepare_wine(args)
    modes = {"suite": run_suite, "wire": run_wire, "kill": run_kill,
             "profiles": run_profiles}
    return modes[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
