#!/usr/bin/env python3
"""Checks the Visual Basic module's declarations, since no VB compiler runs
here to do it.

  check_vb_module.py QorCatSSL.bas qorcatssl.h exports.def [DLL...]

The module declares the exports twice: after "#If VBA7 Then" for VBA 7
(32-bit and 64-bit Office), every Declare PtrSafe, and after "#Else" for
VB6 and older VBA, none PtrSafe; no Declare stands outside the two. Each
branch on its own, as its compiler sees it: for each Declare, the name is a
VB_ export of the header, the .def and (given) every DLL's export table (the
32-bit and the 64-bit DLL); it has the header's argument count; each
argument has the VB form the header's type needs (int: ByVal Long; int *:
ByRef Long; char *: ByVal String; unsigned char *: ByRef Byte; a pointer
by value: ByVal LongPtr after VBA7, ByVal Long after #Else); and the bytes
a 32-bit VB pushes add up to the .def's "@n" (VB6 and 32-bit Office both
call the 32-bit DLL). Every VB_ export is declared in each branch. Buffer
sizes: the module's size constants equal the header's, and each
fixed-length string is passed with a size no larger than its length.
"""
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "windows"))
from pe_tools import objdump  # noqa: E402

VBA7, VB6 = "VBA7", "VB6"
# The bytes one argument takes on a 32-bit stack, by its VB form.
BYVAL_BYTES = {"long": 4, "longptr": 4, "string": 4, "integer": 4, "byte": 4,
               "boolean": 4, "single": 4, "double": 8, "currency": 8,
               "date": 8}
# The header's parameter types and the only VB form each may take.
VB_FORM_OF = {"int": ("byval", "long"), "int*": ("byref", "long"),
              "char*": ("byval", "string"),
              "unsignedchar*": ("byref", "byte")}
# A pointer passed by value, as a number: pointer-sized in VBA 7.
POINTER_BY_VALUE = {VBA7: ("byval", "longptr"), VB6: ("byval", "long")}
DECLARE = re.compile(
    r'^\s*(?:Public\s+|Private\s+)?Declare\s+(PtrSafe\s+)?Function\s+(\w+)'
    r'\s+Lib\s+"([^"]+)"\s*(?:Alias\s+"([^"]+)"\s*)?\((.*)\)\s+As\s+(\w+)'
    r'\s*$', re.I)
DIRECTIVE = re.compile(r"^\s*#(If\s+VBA7\s+Then|Else|End\s+If|\w+)", re.I)
CONSTANT = re.compile(r"^\s*(?:Public\s+|Private\s+)?Const\s+(\w+)"
                      r"(?:\s+As\s+\w+)?\s*=\s*(\d+)\s*$", re.I)
FIXED_STRING = re.compile(r"^\s*Dim\s+(\w+)\s+As\s+String\s*\*\s*(\w+)",
                          re.I)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def header_prototypes(text):
    """{VB_ name: [parameter type without const and name]}, and the
    header's size constants."""
    sizes = {name: int(value) for name, value in
             re.findall(r"#define\s+(QORCAT_\w+_SIZE)\s+(\d+)", text)}
    prototypes = {}
    for name, parameters in re.findall(
            r"QORCAT_STDCALL\s+(VB_\w+)\s*\(([^)]*)\)", text):
        types = []
        for parameter in parameters.split(","):
            words = parameter.replace("*", " * ").split()
            words = [w for w in words if w != "const"][:-1]  # drop the name
            types.append("".join(words))
        prototypes[name] = types
    return prototypes, sizes


def def_stack_bytes(text):
    return {name: int(n) for name, n in
            re.findall(r"^\s*(VB_\w+)@(\d+)\s*$", text, re.M)}


def dll_exports(path):
    dump = objdump(path, "-p")
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n")[0]
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table, re.M))


def vb_arguments(text):
    """[(passing, type)] of a Declare's argument list."""
    arguments = []
    for argument in filter(None, (a.strip() for a in text.split(","))):
        match = re.fullmatch(r"(?:(ByVal|ByRef)\s+)?(\w+)(\(\))?\s+As\s+"
                             r"(\w+)", argument, re.I)
        if not match:
            raise ValueError(f"cannot read argument {argument!r}")
        passing = (match.group(1) or "ByRef").lower()  # VB's default
        if match.group(3):
            passing = "array"
        arguments.append((passing, match.group(4).lower()))
    return arguments


def stack_bytes(arguments):
    return sum(BYVAL_BYTES.get(kind, 4) if passing == "byval" else 4
               for passing, kind in arguments)


def branches(module):
    """{VBA7: lines, VB6: lines} as each compiler sees the module, and the
    failures of its conditional compilation."""
    seen = {VBA7: [], VB6: []}
    failures, inside = [], None
    for number, line in enumerate(module.splitlines(), 1):
        directive = DIRECTIVE.match(line)
        if directive:
            word = directive.group(1).split()[0].lower()
            if word == "if" and inside is None:
                inside = VBA7
            elif word == "else" and inside == VBA7:
                inside = VB6
            elif word == "end" and inside == VB6:
                inside = None
            else:
                failures.append(f"line {number}: unexpected {line.strip()}")
            continue
        if DECLARE.match(line) and inside is None:
            failures.append(f"line {number}: a Declare outside "
                            f"#If VBA7 ... #Else ... #End If")
        for branch in (VBA7, VB6):
            if inside in (None, branch):
                seen[branch].append(line)
    if inside is not None:
        failures.append("#If VBA7 without its #Else and #End If")
    return seen, failures


def check_declarations(branch, lines, prototypes, stack, exported):
    failures, declared = [], set()
    for line in lines:
        match = DECLARE.match(line)
        if not match:
            continue
        ptr_safe, vb_name, library, alias, arguments, returns = match.groups()
        name = alias or vb_name
        where = f"{branch} {name}:"
        if name in declared:
            failures.append(f"{where} declared twice")
        declared.add(name)
        if bool(ptr_safe) != (branch == VBA7):
            failures.append(f"{where} PtrSafe is required after #If VBA7 "
                            f"and a syntax error in VB6")
        if library.lower() != "qorcatssl.dll":
            failures.append(f"{where} Lib \"{library}\"")
        if name not in prototypes:
            failures.append(f"{where} no stdcall export of that name in the "
                            f"header")
            continue
        for dll, names in exported.items():
            if name not in names:
                failures.append(f"{where} not in {dll}'s export table")
        if returns.lower() != "long":
            failures.append(f"{where} returns {returns}, not Long")
        parsed = vb_arguments(arguments)
        expected = prototypes[name]
        if len(parsed) != len(expected):
            failures.append(f"{where} {len(parsed)} arguments, the header "
                            f"has {len(expected)}")
        for number, (vb, c_type) in enumerate(zip(parsed, expected), 1):
            form = VB_FORM_OF.get(c_type)
            if form is None and c_type.endswith("*"):
                form = POINTER_BY_VALUE[branch]
            if form != vb:
                failures.append(f"{where} argument {number} is {vb[0]} "
                                f"{vb[1]}, the header's {c_type} needs {form}")
        if stack_bytes(parsed) != stack.get(name):
            failures.append(f"{where} pushes {stack_bytes(parsed)} bytes, "
                            f"the .def says @{stack.get(name)}")
    for name in sorted(set(prototypes) - declared):
        failures.append(f"{branch} {name}: not declared")
    return failures, len(declared)


def check_buffer_sizes(module, sizes):
    failures = []
    constants = {}
    for line in module.splitlines():
        match = CONSTANT.match(line)
        if match:
            constants[match.group(1).upper()] = int(match.group(2))
    for name, value in sizes.items():
        if constants.get(name) != value:
            failures.append(f"{name} is {constants.get(name)} in the module, "
                            f"{value} in the header")

    def value_of(token):
        token = token.strip()
        return int(token) if token.isdigit() else constants.get(token.upper())

    # Each fixed-length string, wherever it is passed, must be followed by a
    # size no larger than its length.
    lengths = {}
    for line in module.splitlines():
        match = FIXED_STRING.match(line)
        if match:
            lengths[match.group(1)] = value_of(match.group(2))
            if lengths[match.group(1)] is None:
                failures.append(f"String * {match.group(2)}: unknown length")
        for variable, length in lengths.items():
            for size in re.findall(rf"\b{variable}\s*,\s*([\w]+)\s*\)", line):
                if length is not None and (value_of(size) or 0) > length:
                    failures.append(f"{variable} (String * {length}) passed "
                                    f"with size {size}: {line.strip()}")
    return failures


def main():
    bas, header, definitions = sys.argv[1:4]
    module = read(bas)
    prototypes, sizes = header_prototypes(read(header))
    stack = def_stack_bytes(read(definitions))
    exported = {dll: dll_exports(dll) for dll in sys.argv[4:]}
    seen, failures = branches(module)
    counts = {}
    for branch, lines in seen.items():
        found, counts[branch] = check_declarations(branch, lines, prototypes,
                                                   stack, exported)
        failures += found
    failures += check_buffer_sizes(module, sizes)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{counts[VBA7]} VBA7 and {counts[VB6]} VB6 declarations checked "
          f"against {len(prototypes)} stdcall exports and {len(exported)} "
          f"DLLs; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
