#!/usr/bin/env python3
"""Writes a benchmark package with a manifest "files_ext.xml" that marks no
member as a program, so the launcher only extracts.

usage: make_package.py PACKAGE [TOTAL_MIB]   several members, some stored,
                                             some deflated, with data that
                                             compresses the way firmware
                                             bundles do (a mix of
                                             incompressible, text-like,
                                             sparse and low-entropy blocks),
                                             all listed; TOTAL_MIB is the
                                             content size (320, about 200 MB
                                             of package)
       make_package.py PACKAGE --small COUNT  COUNT small deflated members
                                             of 1 to 8 KiB, all listed
       make_package.py PACKAGE --unlisted     a manifest that lists
                                             nothing, beside one small member
"""
import random
import sys
import zipfile

BLOCK = 64 * 1024
SEED = 20261215

# (name, share of the total, compression, block mix: weights of random /
# text / zero / low-entropy blocks).  The launcher creates each member's file
# directly in its folder, so the names are flat.
MEMBERS = [
    ("image_a.bin", 0.25, zipfile.ZIP_DEFLATED, (3, 2, 1, 2)),
    ("image_b.bin", 0.15, zipfile.ZIP_STORED, (1, 0, 0, 0)),
    ("tools.img", 0.20, zipfile.ZIP_DEFLATED, (1, 4, 2, 1)),
    ("wizard.exe", 0.15, zipfile.ZIP_DEFLATED, (2, 3, 1, 2)),
    ("resources.pak", 0.15, zipfile.ZIP_STORED, (2, 1, 1, 1)),
    ("strings.txt", 0.10, zipfile.ZIP_DEFLATED, (0, 1, 0, 0)),
]
LOADER_CFG = b"[loader]\r\nimage=image_a.bin\r\nretries=3\r\n"


def text_block(rng, counter):
    words = ("sector", "vendor", "flash", "table", "offset", "revision",
             "checksum", "drive", "model", "boot", "segment", "entry")
    lines = []
    size = 0
    while size < BLOCK:
        line = "%08X %s=%d %s\r\n" % (
            counter + size, rng.choice(words), rng.randrange(10000),
            " ".join(rng.choice(words) for _ in range(rng.randrange(2, 8))))
        lines.append(line)
        size += len(line)
    return "".join(lines).encode("ascii")[:BLOCK]


def low_entropy_block(rng):
    alphabet = bytes(rng.randrange(256) for _ in range(8))
    return bytes(rng.choices(alphabet, k=BLOCK))


def blocks(rng, size, mix):
    kinds = rng.choices(range(4), weights=mix, k=(size + BLOCK - 1) // BLOCK)
    done = 0
    for kind in kinds:
        if kind == 0:
            block = rng.randbytes(BLOCK)
        elif kind == 1:
            block = text_block(rng, done)
        elif kind == 2:
            block = bytes(BLOCK)
        else:
            block = low_entropy_block(rng)
        block = block[:size - done]
        done += len(block)
        yield block


def manifest(names):
    entries = "".join('    <file name="%s" exe="false"/>\n' % name for name in names)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<velmora_launcher>\n'
            '  <extract_files>\n%s  </extract_files>\n</velmora_launcher>\n'
            % entries).encode("utf-8")


def member_info(name, compression):
    # A fixed time stamp keeps the package the same from run to run.
    info = zipfile.ZipInfo(name, date_time=(2026, 12, 15, 0, 0, 0))
    info.compress_type = compression
    return info


def write_firmware_bundle(package, rng, total):
    names = [name for name, *_ in MEMBERS] + ["loader.cfg"]
    package.writestr(member_info("files_ext.xml", zipfile.ZIP_DEFLATED), manifest(names))
    package.writestr(member_info("loader.cfg", zipfile.ZIP_DEFLATED), LOADER_CFG)
    for name, share, compression, mix in MEMBERS:
        info = member_info(name, compression)
        with package.open(info, "w") as member:
            for block in blocks(rng, int(total * share), mix):
                member.write(block)


def write_small_members(package, rng, count):
    names = ["part%05d.bin" % i for i in range(count)]
    package.writestr(member_info("files_ext.xml", zipfile.ZIP_DEFLATED), manifest(names))
    for name in names:
        size = rng.randrange(1024, 8 * 1024)
        # Half random, half text-like: a member deflates to about 60%.
        text = b"".join(b"%08X entry=%d\r\n" % (i, rng.randrange(10000)) for i in range(size // 32 + 1))
        data = (rng.randbytes(size // 2) + text)[:size]
        package.writestr(member_info(name, zipfile.ZIP_DEFLATED), data)


def main():
    args = sys.argv[1:]
    if not args or len(args) > 3:
        sys.exit(__doc__)
    rng = random.Random(SEED)
    with zipfile.ZipFile(args[0], "w") as package:
        if args[1:2] == ["--small"] and len(args) == 3:
            write_small_members(package, rng, int(args[2]))
        elif args[1:] == ["--unlisted"]:
            package.writestr(member_info("files_ext.xml", zipfile.ZIP_DEFLATED), manifest([]))
            package.writestr(member_info("loader.cfg", zipfile.ZIP_DEFLATED), LOADER_CFG)
        elif len(args) <= 2 and "--small" not in args:
            total = int(args[1] if len(args) == 2 else 320) * 1024 * 1024
            write_firmware_bundle(package, rng, total)
        else:
            sys.exit(__doc__)


if __name__ == "__main__":
    main()
