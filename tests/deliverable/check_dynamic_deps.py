#!/usr/bin/env python3
"""Checks a shipped executable: built for the expected processor, and needing at run time
nothing but the C library, libm, libpthread, libdl and its program interpreter.

Reads the ELF file itself (program headers, PT_INTERP, PT_DYNAMIC), the way the loader sees it.
Exit status 0 when the file passes, 1 with one line per problem otherwise.
"""

import argparse
import os
import struct
import sys

ALLOWED_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2"}

PT_LOAD, PT_DYNAMIC, PT_INTERP = 1, 2, 3
DT_NULL, DT_NEEDED, DT_STRTAB = 0, 1, 5

EM_386, EM_ARM, EM_X86_64 = 3, 40, 62
EF_ARM_EABIMASK, EF_ARM_EABI_VER5 = 0xFF000000, 0x05000000
EF_ARM_ABI_FLOAT_SOFT, EF_ARM_ABI_FLOAT_HARD = 0x200, 0x400

# processor -> (ELF class, machine, interpreter)
MACHINES = {
    "x86_64": (2, EM_X86_64, "/lib64/ld-linux-x86-64.so.2"),
    "i686": (1, EM_386, "/lib/ld-linux.so.2"),
    "arm": (1, EM_ARM, "/lib/ld-linux.so.3"),
}


class Elf:
    def __init__(self, data: bytes):
        if data[:4] != b"\x7fELF":
            raise ValueError("not an ELF file")
        self.data = data
        self.elf_class = data[4]
        self.wide = self.elf_class == 2
        self.order = "<" if data[5] == 1 else ">"
        word = "Q" if self.wide else "I"
        if self.wide:
            header = struct.unpack_from(self.order + "HHIQQQIHHHHHH", data, 16)
        else:
            header = struct.unpack_from(self.order + "HHIIIIIHHHHHH", data, 16)
        (_, self.machine, _, _, phoff, _, self.flags, _, phentsize, phnum, _, _, _) = header
        self.word = word
        self.segments = []
        for index in range(phnum):
            at = phoff + index * phentsize
            if self.wide:
                p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ = struct.unpack_from(
                    self.order + "IIQQQQQQ", data, at)
            else:
                p_type, p_offset, p_vaddr, _, p_filesz, _, _, _ = struct.unpack_from(
                    self.order + "IIIIIIII", data, at)
            self.segments.append((p_type, p_offset, p_vaddr, p_filesz))

    def file_offset(self, vaddr: int) -> int:
        for p_type, p_offset, p_vaddr, p_filesz in self.segments:
            if p_type == PT_LOAD and p_vaddr <= vaddr < p_vaddr + p_filesz:
                return p_offset + vaddr - p_vaddr
        raise ValueError(f"address {vaddr:#x} is in no loaded segment")

    def c_string(self, offset: int) -> str:
        end = self.data.index(b"\0", offset)
        return self.data[offset:end].decode("ascii", "replace")

    def interpreter(self):
        for p_type, p_offset, _, p_filesz in self.segments:
            if p_type == PT_INTERP:
                return self.data[p_offset:p_offset + p_filesz].rstrip(b"\0").decode()
        return None

    def needed(self):
        entries = []
        for p_type, p_offset, _, p_filesz in self.segments:
            if p_type != PT_DYNAMIC:
                continue
            size = 16 if self.wide else 8
            fmt = self.order + ("qQ" if self.wide else "iI")
            for at in range(p_offset, p_offset + p_filesz - size + 1, size):
                tag, value = struct.unpack_from(fmt, self.data, at)
                if tag == DT_NULL:
                    break
                entries.append((tag, value))
        strtab = [value for tag, value in entries if tag == DT_STRTAB]
        names = [value for tag, value in entries if tag == DT_NEEDED]
        if names and not strtab:
            raise ValueError("DT_NEEDED without DT_STRTAB")
        base = self.file_offset(strtab[0]) if strtab else 0
        return [self.c_string(base + name) for name in names]


def check(path: str, processor: str):
    problems = []
    with open(path, "rb") as f:
        elf = Elf(f.read())
    name = os.path.basename(path)
    elf_class, machine, interpreter = MACHINES[processor]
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
    allowed = ALLOWED_LIBRARIES | {os.path.basename(interpreter)}
    needed = elf.needed()
    for library in needed:
        if library not in allowed:
            problems.append(f"{name} needs {library}, which is not allowed")
    return needed, actual_interpreter, problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable")
    parser.add_argument("--processor", required=True, choices=sorted(MACHINES))
    args = parser.parse_args()
    try:
        needed, interpreter, problems = check(args.executable, args.processor)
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
