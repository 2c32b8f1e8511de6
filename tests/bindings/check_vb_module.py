#!/usr/bin/env python3
"""Checks the Visual Basic module's declarations, since no VB compiler runs
here to do it.

  check_vb_module.py QorCatSSL.bas qorcatssl.h exports.def [QorCatSSL.dll]

For each Declare: the name is a VB_ export of the header, the .def and
(given) the DLL's export table; it has the header's argument count; each
argument has the VB form the header's type needs (int: ByVal Long; int *:
ByRef Long; char *: ByVal String; unsigned char *: ByRef Byte); and the
bytes VB pushes add up to the .def's "@n". Every VB_ export is declared.
Buffer sizes: the module's size constants equal the header's, and each
fixed-length string is passed with a size no larger than its length.
"""
import re
import subprocess
import sys

OBJDUMP = "i686-w64-mingw32-objdump"
# The bytes one argument takes on the stack, by its VB form.
BYVAL_BYTES = {"long": 4, "string": 4, "integer": 4, "byte": 4,
               "boolean": 4, "single": 4, "double": 8, "currency": 8,
               "date": 8}
# The header's parameter types and the only VB form each may take.
VB_FORM_OF = {"int": ("byval", "long"), "int*": ("byref", "long"),
              "char*": ("byval", "string"),
              "unsignedchar*": ("byref", "byte")}
DECLARE = re.compile(
    r'^\s*(?:Public\s+|Private\s+)?Declare\s+Function\s+(\w+)\s+Lib\s+'
    r'"([^"]+)"\s*(?:Alias\s+"([^"]+)"\s*)?\((.*)\)\s+As\s+(\w+)\s*$', re.I)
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
    dump = subprocess.run([OBJDUMP, "-p", path], check=True, text=True,
                          stdout=subprocess.PIPE).stdout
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


def check_declarations(module, prototypes, stack, exported):
    failures, declared = [], set()
    for line in module.splitlines():
        match = DECLARE.match(line)
        if not match:
            continue
        vb_name, library, alias, arguments, returns = match.groups()
        name = alias or vb_name
        declared.add(name)
        where = f"{name}:"
        if library.lower() != "qorcatssl.dll":
            failures.append(f"{where} Lib \"{library}\"")
        if name not in prototypes:
            failures.append(f"{where} no stdcall export of that name in the "
                            f"header")
            continue
        if exported is not None and name not in exported:
            failures.append(f"{where} not in the DLL's export table")
        if returns.lower() != "long":
            failures.append(f"{where} returns {returns}, not Long")
        parsed = vb_arguments(arguments)
        expected = prototypes[name]
        if len(parsed) != len(expected):
            failures.append(f"{where} {len(parsed)} arguments, the header "
                            f"has {len(expected)}")
        for number, (vb, c_type) in enumerate(zip(parsed, expected), 1):
            if VB_FORM_OF.get(c_type) != vb:
                failures.append(f"{where} argument {number} is {vb[0]} "
                                f"{vb[1]}, the header's {c_type} needs "
                                f"{VB_FORM_OF.get(c_type)}")
        if stack_bytes(parsed) != stack.get(name):
            failures.append(f"{where} pushes {stack_bytes(parsed)} bytes, "
                            f"the .def says @{stack.get(name)}")
    for name in sorted(set(prototypes) - declared):
        failures.append(f"{name}: not declared")
    return failures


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
    dll = sys.argv[4] if len(sys.argv) > 4 else None
    module = read(bas)
    prototypes, sizes = header_prototypes(read(header))
    stack = def_stack_bytes(read(definitions))
    exported = dll_exports(dll) if dll else None
    failures = (check_declarations(module, prototypes, stack, exported) +
                check_buffer_sizes(module, sizes))
    for failure in failures:
        print("FAIL:", failure)
    declared = sum(1 for line in module.splitlines() if DECLARE.match(line))
    print(f"{declared} declarations checked against {len(prototypes)} "
          f"stdcall exports; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
