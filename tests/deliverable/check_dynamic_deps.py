#!/usr/bin/env python3
"""Checks a shipped executable: built for the expected processor, asking for the expected program
interpreter, and needing at run time exactly the libraries listed.

    check_dynamic_deps.py PROGRAM --processor P --interpreter PATH --library NAME [--library ...]

The build passes its list of run-time libraries (ZOLTCTL_RUNTIME_LIBRARIES), which the README
repeats; a listed library that the program does not need makes that list untrue. Reads the ELF file
itself (program headers, PT_INTERP, PT_DYNAMIC), the way the loader sees it. Exit status 0 when
the file passes, 1 with one line per problem otherwise.
"""

import argparse
import os
import struct
import sys

from elf_file import Elf

EM_386, EM_ARM, EM_X86_64 = 3, 40, 62
EF_ARM_EABIMASK, EF_ARM_EABI_VER5 = 0xFF000000, 0x05000000
EF_ARM_ABI_FLOAT_SOFT, EF_ARM_ABI_FLOAT_HARD = 0x200, 0x400

# processor -> (ELF class, machine)
MACHINES = {
    "x86_64": (2, EM_X86_64),
    "i686": (1, EM_386),
    "arm": (1, EM_ARM),
}


def check(path: str, processor: str, interpreter: str, allowed):
    problems = []
    with open(path, "rb") as f:
        elf = Elf(f.read())
    name = os.path.basename(path)
    elf_class, machine = MACHINES[processor]
    if elf.elf_class != elf_class or elf.machine != machine:
        problems.append(f"{name} is built for machine {elf.machine}, class {elf.elf_class}, "
                        f"not for {processor}")
    if machine == EM_ARM:
        if elf.flags & EF_ARM_EABIMASK != EF_ARM_EABI_VER5:
            problems.append(f"{name} is not an EABI version 5 program (flags {elf.flags:#x})")
        if not elf.flags & EF_ARM_ABI_FLOAT_SOFT or elf.flags & EF_ARM_ABI_FLOAT_HARD:
            problems.append(f"{name} does not use software floating point (flags {elf.flags:#x})")
    actual_interpreter = elf.interpreter()
    if actual_interpreter is not None and actual_interpreter != interpreter:
        problems.append(f"{name} asks for the interpreter {actual_interpreter}, not {interpreter}")
    needed = elf.needed()
    for library in needed:
        if library not in allowed:
            problems.append(f"{name} needs {library}, which is not allowed")
    for library in sorted(allowed - set(needed)):
        problems.append(f"{name} does not need {library}, which the list names")
    return needed, actual_interpreter, problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable")
    parser.add_argument("--processor", required=True, choices=sorted(MACHINES))
    parser.add_argument("--interpreter", required=True)
    parser.add_argument("--library", action="append", required=True, dest="libraries")
    args = parser.parse_args()
    try:
        needed, interpreter, problems = check(args.executable, args.processor, args.interpreter,
                                              set(args.libraries))
    except (OSError, ValueError, struct.error) as error:
        print(f"cannot read {args.executable}: {error}")
        return 1
    print(f"interpreter: {interpreter}")
    print(f"needed: {', '.join(needed) if needed else '(none)'}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
