#!/usr/bin/env python3
"""Checks the Windows package, QorCatSSL-<version>-windows.zip.

  check_windows_zip.py --zip ZIP --source DIR --windows-bin DIR
                       --windows-x64-bin DIR --work DIR WINE-SUITE-OPTIONS...

Its files are exactly the ones listed below, for both architectures; the
header, the bindings and the 32-bit .def are the source's, the x64 .def
the source's without the "@n" suffixes; in each of x86/ and x64/ the
DLL's export table is the .def's names (undecorated), the DLLs pass the
DLL table check for that machine, the test reader is built for it too,
and the import library defines each name as that machine's callers
reference it (32-bit: "_VB_Qor_Approval@24", the stdcall names keeping
their "@n"; x64: "VB_Qor_Approval"); and the unpacked DLLs of each pass
the Wine suite's approval tests (the suite's program of that build copied
beside them). The remaining options are passed on to run_wine_suite.py.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
from pe_tools import machine, tool  # noqa: E402

ARCHITECTURES = ("x86", "x64")
CONTENTS = {
    "include/qorcatssl.h", "bindings/QorCatSsl.cs", "bindings/qorcatssl.py",
    "bindings/QorCatSSL.bas", "README-windows.txt", "host-message.md",
    "LICENSE",
} | {f"{arch}/{name}" for arch in ARCHITECTURES
     for name in ("QorCatSSL.dll", "GZIPToolKit.dll", "QorCatSSL.lib",
                  "QorCatSSL.def")} | {
    f"test-reader/{arch}/QorMSR32.dll" for arch in ARCHITECTURES}
SAME_AS_SOURCE = {
    "include/qorcatssl.h": "include/qorcatssl.h",
    "x86/QorCatSSL.def": "src/frame/exports.def",
    "bindings/QorCatSsl.cs": "bindings/QorCatSsl.cs",
    "bindings/qorcatssl.py": "bindings/qorcatssl.py",
    "bindings/QorCatSSL.bas": "bindings/QorCatSSL.bas",
    "host-message.md": "docs/host-message.md",
    "LICENSE": "LICENSE",
}
APPROVAL_TESTS = ("*Approval*:*Bitmap*:*EachNameKeepsItsCallingConvention*:"
                  "*VbModule*")
WINE_SUITE_TIMEOUT_S = 900


def undecorated(text):
    """A .def's text without the stdcall "@n" suffixes (ordinals stay)."""
    return re.sub(r"(\w)@\d+", r"\1", text)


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
    dump = tool(machine(path), "objdump", "-p", path)
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n")[0]
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table, re.M))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_contents(archive, source, unpacked, failures):
    names = {n for n in archive.namelist() if not n.endswith("/")}
    print("contents:\n  " + "\n  ".join(sorted(names)))
    if names != CONTENTS:
        failures.append(f"missing {sorted(CONTENTS - names)}, "
                        f"unexpected {sorted(names - CONTENTS)}")
    expected = {packed: read(os.path.join(source, original))
                for packed, original in SAME_AS_SOURCE.items()}
    expected["x64/QorCatSSL.def"] = undecorated(
        expected["x86/QorCatSSL.def"].decode()).encode()
    for packed, content in expected.items():
        path = os.path.join(unpacked, packed)
        if not os.path.exists(path) or read(path) != content:
            failures.append(f"{packed} is not what the source makes of it")


def check_exports(unpacked, arch, failures):
    directory = os.path.join(unpacked, arch)
    definitions = def_names(os.path.join(directory, "QorCatSSL.def"))
    library = os.path.join(directory, "QorCatSSL.dll")
    exported = dll_exports(library)
    if exported != set(definitions):
        failures.append(f"{arch}: the DLL exports {sorted(exported)}, the "
                        f".def names {sorted(definitions)}")
    tables = subprocess.run(
        [sys.executable, os.path.join(HERE, "check_dll_tables.py"),
         "--machine", arch, library,
         os.path.join(directory, "GZIPToolKit.dll")],
        text=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    print(tables.stdout, end="")
    if tables.returncode != 0:
        failures.append(f"{arch}: the DLL table check failed")
    reader = os.path.join(unpacked, "test-reader", arch, "QorMSR32.dll")
    if machine(reader) != arch:
        failures.append(f"test-reader/{arch}/QorMSR32.dll is {machine(reader)}")
    # A 32-bit caller compiled against the header references
    # _VB_Qor_Approval@24 (stdcall) and _Qor_Approval (cdecl); an x64
    # caller VB_Qor_Approval and Qor_Approval. The import library must
    # define exactly those, importing from QorCatSSL.dll.
    symbols = set(tool(arch, "nm", os.path.join(directory, "QorCatSSL.lib"))
                  .split())
    for name, suffix in definitions.items():
        wanted = ((name + suffix, "__imp_" + name + suffix) if arch == "x64"
                  else ("_" + name + suffix, "__imp__" + name + suffix))
        for symbol in wanted:
            if symbol not in symbols:
                failures.append(f"{arch}/QorCatSSL.lib lacks {symbol}")


def run_approvals(build_bin, unpacked, arch, work, suite_options, failures):
    """The Wine suite's approval tests against the unpacked DLLs of arch,
    in the Wine prefix of the build the suite's program comes from."""
    directory = os.path.join(unpacked, arch)
    shutil.copy(os.path.join(build_bin, "qorcat_wine_tests.exe"), directory)
    command = [sys.executable, os.path.join(HERE, "run_wine_suite.py"),
               *suite_options, "--windows-bin", directory,
               "--reader-dir", os.path.join(unpacked, "test-reader", arch),
               "--vb-module", os.path.join(unpacked, "bindings/QorCatSSL.bas"),
               "--work", os.path.join(work, "suite-" + arch),
               "--wine-prefix", os.path.join(os.path.dirname(build_bin),
                                             "wineprefix"),
               "--gtest-filter", APPROVAL_TESTS, "suite"]
    completed = subprocess.run(command, timeout=WINE_SUITE_TIMEOUT_S)
    if completed.returncode != 0:
        failures.append(f"the unpacked {arch} DLL failed the Wine suite's "
                        f"approvals")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--windows-bin", required=True)
    parser.add_argument("--windows-x64-bin", required=True)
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
        for arch in ARCHITECTURES:
            check_exports(unpacked, arch, failures)
    builds = {"x86": args.windows_bin, "x64": args.windows_x64_bin}
    for arch in ARCHITECTURES if not failures else ():
        run_approvals(builds[arch], unpacked, arch, args.work, suite_options,
                      failures)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
