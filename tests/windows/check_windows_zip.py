#!/usr/bin/env python3
"""Checks the Windows package, QorCatSSL-<version>-win32.zip.

  check_windows_zip.py --zip ZIP --source DIR --windows-bin DIR --work DIR
                       WINE-SUITE-OPTIONS...

Its files are exactly the ones listed below; the header, the .def and the
bindings are the source's; the DLL's export table is the .def's names
(undecorated) and passes the DLL table check; the import library keeps the
stdcall names' "@n" for callers; and the unpacked DLLs pass the Wine
suite's approval tests (the suite's program copied beside them). The
remaining options are passed on to run_wine_suite.py.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONTENTS = {
    "bin/QorCatSSL.dll", "bin/GZIPToolKit.dll", "lib/QorCatSSL.lib",
    "lib/QorCatSSL.def", "include/qorcatssl.h", "bindings/QorCatSsl.cs",
    "bindings/qorcatssl.py", "bindings/QorCatSSL.bas",
    "test-reader/QorMSR32.dll", "README-windows.txt", "host-message.md",
    "LICENSE",
}
SAME_AS_SOURCE = {
    "include/qorcatssl.h": "include/qorcatssl.h",
    "lib/QorCatSSL.def": "src/frame/exports.def",
    "bindings/QorCatSsl.cs": "bindings/QorCatSsl.cs",
    "bindings/qorcatssl.py": "bindings/qorcatssl.py",
    "bindings/QorCatSSL.bas": "bindings/QorCatSSL.bas",
    "host-message.md": "docs/host-message.md",
    "LICENSE": "LICENSE",
}
APPROVAL_TESTS = ("*Approval*:*Bitmap*:*EachNameKeepsItsCallingConvention*:"
                  "*VbModule*")
WINE_SUITE_TIMEOUT_S = 900


def tool(name, *arguments):
    return subprocess.run(["i686-w64-mingw32-" + name, *arguments],
                          check=True, text=True,
                          stdout=subprocess.PIPE).stdout


def def_names(path):
    """{undecorated name: "@n" suffix or ""} of a module-definition file."""
    names = {}
    with open(path) as f:
        exports = f.read().split("EXPORTS", 1)[1]
    for line in exports.split("\n"):
        match = re.fullmatch(r"\s*(\w+)(@\d+)?\s*", line)
        if match:
            names[match.group(1)] = match.group(2) or ""
    return names


def dll_exports(path):
    dump = tool("objdump", "-p", path)
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n")[0]
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table, re.M))


def check_contents(archive, source, unpacked, failures):
    names = {n for n in archive.namelist() if not n.endswith("/")}
    print("contents:\n  " + "\n  ".join(sorted(names)))
    if names != CONTENTS:
        failures.append(f"missing {sorted(CONTENTS - names)}, "
                        f"unexpected {sorted(names - CONTENTS)}")
    for packed, original in SAME_AS_SOURCE.items():
        path = os.path.join(unpacked, packed)
        with open(os.path.join(source, original), "rb") as f:
            expected = f.read()
        if not os.path.exists(path) or open(path, "rb").read() != expected:
            failures.append(f"{packed} is not the source's {original}")


def check_exports(unpacked, failures):
    definitions = def_names(os.path.join(unpacked, "lib/QorCatSSL.def"))
    library = os.path.join(unpacked, "bin/QorCatSSL.dll")
    exported = dll_exports(library)
    if exported != set(definitions):
        failures.append(f"the DLL exports {sorted(exported)}, the .def "
                        f"names {sorted(definitions)}")
    tables = subprocess.run(
        [sys.executable, os.path.join(HERE, "check_dll_tables.py"), library,
         os.path.join(unpacked, "bin/GZIPToolKit.dll")],
        text=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    print(tables.stdout, end="")
    if tables.returncode != 0:
        failures.append("the DLL table check failed")
    # A caller compiled against the header references _VB_Qor_Approval@24
    # (stdcall) and _Qor_Approval (cdecl); the import library must define
    # exactly those, importing from QorCatSSL.dll.
    symbols = set(tool("nm", os.path.join(unpacked, "lib/QorCatSSL.lib"))
                  .split())
    for name, suffix in definitions.items():
        for symbol in ("_" + name + suffix, "__imp__" + name + suffix):
            if symbol not in symbols:
                failures.append(f"lib/QorCatSSL.lib lacks {symbol}")


def run_approvals(args, unpacked, suite_options, failures):
    bin_dir = os.path.join(unpacked, "bin")
    shutil.copy(os.path.join(args.windows_bin, "qorcat_wine_tests.exe"),
                bin_dir)
    command = [sys.executable, os.path.join(HERE, "run_wine_suite.py"),
               *suite_options, "--windows-bin", bin_dir,
               "--reader-dir", os.path.join(unpacked, "test-reader"),
               "--vb-module", os.path.join(unpacked, "bindings/QorCatSSL.bas"),
               "--work", os.path.join(args.work, "suite"),
               "--wine-prefix", os.path.join(os.path.dirname(args.windows_bin),
                                             "wineprefix"),
               "--gtest-filter", APPROVAL_TESTS, "suite"]
    completed = subprocess.run(command, timeout=WINE_SUITE_TIMEOUT_S)
    if completed.returncode != 0:
        failures.append("the unpacked DLL failed the Wine suite's approvals")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--windows-bin", required=True)
    parser.add_argument("--work", required=True)
    args, suite_options = parser.parse_known_args()
    failures = []
    unpacked = os.path.join(args.work, "unpacked")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(unpacked)
    with zipfile.ZipFile(args.zip) as archive:
        archive.extractall(unpacked)
        check_contents(archive, args.source, unpacked, failures)
    if not failures:
        check_exports(unpacked, failures)
    if not failures:
        run_approvals(args, unpacked, suite_options, failures)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
