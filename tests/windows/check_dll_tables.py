#!/usr/bin/env python3
"""Checks the export and import tables of the Windows DLLs.

  check_dll_tables.py [--machine x86|x64] QorCatSSL.dll GZIPToolKit.dll

The 32-bit and the 64-bit build alike: QorCatSSL.dll exports exactly its
nineteen names, undecorated, imports the compression toolkit by ordinal 5
and nothing from OpenSSL or a C++ or GCC runtime DLL, and carries version
1.3.0.1; GZIPToolKit.dll exports its entry point at ordinal 5. Both DLLs
are built for the same machine (the one --machine names, when given).
"""
import argparse
import os
import re
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_tools import machine, objdump  # noqa: E402
EXPORTS = {
    "Qor_Approval", "VB_Qor_Approval", "H2_Qor_Approval",
    "VB_H2_Qor_Approval", "H2_Secure_Setup", "VB_H2_Secure_Setup",
    "Qor_RuleDownload", "VB_Qor_RuleDownload", "QorCat_SetNoticeHandler",
    "QorCat_Version", "VB_QorCat_Version", "QorCat_ResultText",
    "VB_QorCat_ResultText", "QorCat_BuildMessage", "VB_QorCat_BuildMessage",
    "QorCat_MessageField", "VB_QorCat_MessageField",
    "QorCat_SendOwedReversals", "VB_QorCat_SendOwedReversals",
}
# Windows' own DLLs, and the toolkit.
ALLOWED_IMPORTS = {"gziptoolkit.dll", "kernel32.dll", "msvcrt.dll",
                   "user32.dll", "ws2_32.dll", "secur32.dll", "crypt32.dll",
                   "advapi32.dll"}


def dump(path):
    return objdump(path, "-p")


def exported_names(text):
    table = text.split("[Ordinal/Name Pointer] Table", 1)[1]
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table.split("\n\n")[0],
                          re.M))


def imports(text):
    """{dll name (lower case): [import lines]}"""
    found = {}
    for block in text.split("DLL Name: ")[1:]:
        name, _, rest = block.partition("\n")
        lines = rest.split("\n\n")[0].splitlines()[1:]
        found[name.strip().lower()] = [line.strip() for line in lines]
    return found


def file_version(path):
    """The version in the DLL's fixed version information, as text."""
    with open(path, "rb") as f:
        data = f.read()
    # VS_FIXEDFILEINFO starts with its signature, then the structure
    # version, then the file version's high and low 32-bit halves.
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    high, low = struct.unpack_from("<II", data, at + 8)
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--machine", choices=["x86", "x64"])
    parser.add_argument("library")
    parser.add_argument("toolkit")
    args = parser.parse_args()
    library, toolkit = args.library, args.toolkit
    failures = []
    machines = {machine(library), machine(toolkit)}
    if len(machines) != 1 or (args.machine and machines != {args.machine}):
        failures.append(f"machines {sorted(machines)}, expected "
                        f"{args.machine or 'one'}")
    text = dump(library)
    names = exported_names(text)
    if names != EXPORTS:
        failures.append(f"exports {sorted(names)}")
    imported = imports(text)
    unexpected = set(imported) - ALLOWED_IMPORTS
    if unexpected:
        failures.append(f"unexpected imports {sorted(unexpected)}")
    toolkit_imports = imported.get("gziptoolkit.dll", [])
    # An ordinal import shows as "80000005 5 <none>" (32-bit) or
    # "8000000000000005 000000005 <none>" (64-bit): the ordinal flag (the
    # top bit of the thunk) and ordinal 5, then the ordinal again.
    if not any(re.fullmatch(r"8(?:0{6}|0{14})5\s+0*5\s+<none>", line)
               for line in toolkit_imports) or len(toolkit_imports) != 1:
        failures.append(f"toolkit imports {toolkit_imports}")
    toolkit_text = dump(toolkit)
    if (exported_names(toolkit_text) != {"GzipToolKit_StoreFile"} or
            not re.search(r"^\s*\[\s*0\] \+base\[\s*5\]", toolkit_text, re.M)):
        failures.append("GZIPToolKit.dll does not export its entry point "
                        "at ordinal 5")
    version = file_version(library)
    if version != "1.3.0.1":
        failures.append(f"version resource {version}")
    print("machine:", " ".join(sorted(machines)))
    print("exports:", len(names), " ".join(sorted(names)))
    print("version:", version)
    print("imports:", " ".join(sorted(imported)))
    print("toolkit import:", toolkit_imports)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
