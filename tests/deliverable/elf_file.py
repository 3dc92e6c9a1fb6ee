"""Reads the parts of an ELF file that the loader uses: the header, the program headers, the
program interpreter and the libraries named in the dynamic section. 32- and 64-bit files of
either byte order, so one reader serves every processor we build for.
"""

import struct

PT_LOAD, PT_DYNAMIC, PT_INTERP = 1, 2, 3
DT_NULL, DT_NEEDED, DT_STRTAB = 0, 1, 5


class Elf:
    def __init__(self, data: bytes):
        if data[:4] != b"\x7fELF":
            raise ValueError("not an ELF file")
        self.data = data
        self.elf_class = data[4]
        self.wide = self.elf_class == 2
        self.order = "<" if data[5] == 1 else ">"
        # e_type up to e_shstrndx, behind the 16 identification bytes.
        self.header_format = self.order + ("HHIQQQIHHHHHH" if self.wide else "HHIIIIIHHHHHH")
        (_, self.machine, _, _, phoff, self.shoff, self.flags, _, phentsize, phnum, _,
         self.shnum, _) = struct.unpack_from(self.header_format, data, 16)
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

    def without_section_headers(self) -> bytes:
        """The file as size-stripping tools for small devices leave it: no section-header
        table (e_shoff, e_shnum and e_shstrndx zero) and nothing behind the last segment's
        contents. The loader needs neither, so the program still runs."""
        if self.shoff == 0:
            raise ValueError("the file has no section-header table")
        loaded_end = max(p_offset + p_filesz for _, p_offset, _, p_filesz in self.segments)
        if self.shoff < loaded_end:
            raise ValueError("the section-header table lies inside the segments")
        fields = list(struct.unpack_from(self.header_format, self.data, 16))
        fields[5] = 0  # e_shoff
        fields[11] = 0  # e_shnum
        fields[12] = 0  # e_shstrndx
        stripped = bytearray(self.data[:loaded_end])
        struct.pack_into(self.header_format, stripped, 16, *fields)
        return bytes(stripped)
