"""The Windows DLLs' machine, and the MinGW binutils that read them.

A 32-bit DLL is read with the i686 tools, a 64-bit one with the x86_64
tools, chosen from the machine field of the DLL's own PE header.
"""
import struct
import subprocess

MACHINES = {0x14C: "x86", 0x8664: "x64"}
TOOL_PREFIX = {"x86": "i686-w64-mingw32-", "x64": "x86_64-w64-mingw32-"}


def machine(path):
    """"x86" or "x64" for a PE file; ValueError for anything else."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ" or len(head) < 0x40:
        raise ValueError(f"{path}: not a PE file")
    at = struct.unpack_from("<I", head, 0x3C)[0]
    if head[at:at + 4] != b"PE\0\0":
        raise ValueError(f"{path}: no PE header")
    code = struct.unpack_from("<H", head, at + 4)[0]
    if code not in MACHINES:
        raise ValueError(f"{path}: machine {code:#x}")
    return MACHINES[code]


def tool(architecture, name, *arguments):
    """The output of the binutils program name for that architecture."""
    return subprocess.run([TOOL_PREFIX[architecture] + name, *arguments],
                          check=True, text=True,
                          stdout=subprocess.PIPE).stdout


def objdump(path, *options):
    return tool(machine(path), "objdump", *options, path)
