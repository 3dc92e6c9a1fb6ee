#!/usr/bin/env python3
"""Runs a built program's -h where its own file cannot serve as the source of its version:

    unreadable          a copy with mode 0711, started by an unprivileged user
    no-section-headers  a copy without its section-header table, as size-stripping tools leave it
    through-loader      started through its program interpreter, so /proc/self/exe is the loader

Each must print the help text with the title line "<name> v<version>" and exit 0. -h sends
nothing to the network, so the program runs on the host.

    help_without_program_file.py CASE --program PATH --version A.B.C.D [--emulator "qemu-arm ..."]

Exit status 0 when the case passes, 77 when it cannot be made here, 1 otherwise.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from elf_file import Elf

SKIP = 77
UNPRIVILEGED = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class Skip(Exception):
    pass


def unreadable(program, work, emulator):
    if emulator:
        raise Skip("the emulator has to read the program file to load it")
    if os.geteuid() != 0 or not os.path.exists(UNPRIVILEGED[0]):
        raise Skip("needs root and setpriv to start the program as another user")
    # Nobody may pass through the folder, but not read the file.
    os.chmod(work, 0o755)
    copy = os.path.join(work, os.path.basename(program))
    shutil.copyfile(program, copy)
    os.chmod(copy, 0o711)
    if subprocess.run(UNPRIVILEGED + ["/bin/sh", "-c", 'test ! -r "$1" && test -x "$1"', "-",
                                      copy], cwd="/").returncode != 0:
        raise Skip("the unprivileged user can read the copy or cannot execute it")
    return UNPRIVILEGED + [copy, "-h"], os.path.basename(program)


def no_section_headers(program, work, emulator):
    with open(program, "rb") as f:
        stripped = Elf(f.read()).without_section_headers()
    copy = os.path.join(work, os.path.basename(program))
    with open(copy, "wb") as f:
        f.write(stripped)
    os.chmod(copy, 0o755)
    if Elf(stripped).shoff != 0:
        raise AssertionError("the copy still has a section-header table")
    return emulator + [copy, "-h"], os.path.basename(program)


def through_loader(program, work, emulator):
    with open(program, "rb") as f:
        interpreter = Elf(f.read()).interpreter()
    if interpreter is None:
        raise Skip("the program has no interpreter")
    # The emulator looks for the loaded program's files under its -L prefix, but not for the
    # program it is told to start.
    if "-L" in emulator[:-1]:
        interpreter = emulator[emulator.index("-L") + 1] + interpreter
    if not os.path.exists(interpreter):
        raise Skip(f"{interpreter} is not installed")
    return emulator + [interpreter, program, "-h"], None


CASES = {
    "unreadable": unreadable,
    "no-section-headers": no_section_headers,
    "through-loader": through_loader,
}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    emulator = shlex.split(args.emulator)

    with tempfile.TemporaryDirectory(prefix="zolt-help-") as work:
        try:
            argv, name = CASES[args.case](os.path.abspath(args.program), work, emulator)
        except Skip as reason:
            print(f"SKIP: {reason}")
            return SKIP
        print("running:", shlex.join(argv))
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, cwd="/")
    output = done.stdout.decode(errors="replace")
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}")
    # The title is the display name, " v" and the version; through the loader the name is the
    # loader's, so only the version part is fixed there.
    title = re.escape(name) if name else r"\S+"
    if not re.search(rf"^{title} v{re.escape(args.version)}$", output, re.MULTILINE):
        problems.append(f"no title line ending in ' v{args.version}'")
    if not re.search(r"^Usage:$", output, re.MULTILINE):
        problems.append("no usage section")
    if problems:
        print("\n".join(problems))
        print("--- stdout\n" + output + "--- stderr\n" + done.stderr.decode(errors="replace"))
        return 1
    print(next(line for line in output.splitlines() if line.endswith(" v" + args.version)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
