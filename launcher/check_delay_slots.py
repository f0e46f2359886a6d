#!/usr/bin/env python3
"""Fails the build when a delay-loaded function's slot would not start out at
its thunk, in the program's code: the first call would jump to null.

  check_delay_slots.py NM PROGRAM

PROGRAM is the linked, not yet stripped program; NM lists its symbols, where
each delay-load import library names its descriptor."""
import re
import struct
import subprocess
import sys


class Image:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        sections, optional_size = struct.unpack_from("<2xH12xH", self.data, pe + 4)
        magic = struct.unpack_from("<H", self.data, pe + 24)[0]
        self.pointer = 8 if magic == 0x20B else 4
        self.base = (struct.unpack_from("<Q", self.data, pe + 48)[0] if self.pointer == 8
                     else struct.unpack_from("<I", self.data, pe + 52)[0])
        self.sections = []
        table = pe + 24 + optional_size
        for i in range(sections):
            name, size, rva, raw_size, raw = struct.unpack_from("<8sIIII", self.data, table + 40 * i)
            flags = struct.unpack_from("<I", self.data, table + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode(), rva, max(size, raw_size), raw, flags))

    def read(self, rva, size):
        for _, start, length, raw, _ in self.sections:
            if start <= rva and rva + size <= start + length:
                return self.data[raw + rva - start:raw + rva - start + size]
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def word(self, rva):
        return struct.unpack("<I", self.read(rva, 4))[0]

    def pointer_at(self, rva):
        return struct.unpack("<Q" if self.pointer == 8 else "<I", self.read(rva, self.pointer))[0]

    def is_code(self, rva):
        IMAGE_SCN_MEM_EXECUTE = 0x20000000
        return any(start <= rva < start + length and flags & IMAGE_SCN_MEM_EXECUTE
                   for _, start, length, _, flags in self.sections)


def descriptors(nm, program):
    symbols = subprocess.run([nm, program], capture_output=True, text=True, check=True).stdout
    for line in symbols.splitlines():
        match = re.match(r"([0-9a-f]+) \S _+DELAY_IMPORT_DESCRIPTOR_(\S+)", line)
        if match:
            yield int(match.group(1), 16), match.group(2)


def main(nm, program):
    image = Image(program)
    faults = []
    found = 0
    for address, library in descriptors(nm, program):
        found += 1
        descriptor = address - image.base
        _, _, _, slots, names = struct.unpack("<5I", image.read(descriptor, 20))
        count = 0
        outside = []
        while image.pointer_at(names + count * image.pointer):
            start = image.pointer_at(slots + count * image.pointer)
            if not image.is_code(start - image.base):
                outside.append(start)
            count += 1
        if outside:
            faults.append(f"{library}: {len(outside)} of {count} slots start outside the code"
                          f" (the first at {outside[0]:#x})")
    if not found:
        faults.append("no delay-load descriptor found")
    for fault in faults:
        print(f"check_delay_slots: {program}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
