#!/usr/bin/env python3
"""Draws the seed corpus of every fuzz harness from the real samples and the project's fixtures.

    fuzz/make_seeds.py OUT_DIR [--corpus ../shared/corpus] [--modern-corpus ../shared/corpus-modern]
                       [--kovra build/bin/kovra]

Writes OUT_DIR/<harness>/ (carve, fat, ntfs, exfat, partition, kvi, lznt1, runlist, condition, sources).
Volumes are written in the sparse form the harnesses read (fuzz/FuzzSupport.h): only the sectors that look like structure are
kept (zero sectors and sectors of incompressible file content are dropped), so a 40 MiB FAT32 volume
becomes a seed of a few KiB. Parts whose tools or samples are missing are skipped with a message.
"""
import argparse
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
FIXTURES = os.path.join(REPO, "tests", "fixtures")


def say(text):
    print(f"make_seeds: {text}", file=sys.stderr)


def write(out_dir, harness, name, data):
    folder = os.path.join(out_dir, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def structural(sector):
    """True for sectors worth keeping: not all zero, and not incompressible file content."""
    if not any(sector):
        return False
    return len(zlib.compress(sector, 6)) < len(sector) * 0.9


def sparse(image, keep=None, sector_size=512, max_bytes=1 << 20):
    """The sparse form of `image`: header, then one record per run of kept sectors (at most 127 sectors
    each). `keep(index, sector)` chooses sectors (default: structural); the first and last 8 are always
    considered. The records stop before `max_bytes`."""
    count = len(image) // sector_size
    out = bytearray(b"KSP1" + bytes([sector_size.bit_length() - 1, 0]) + struct.pack("<I", count))
    run_start, run = None, bytearray()

    def flush():
        nonlocal run_start, run
        if run_start is not None and len(out) + 6 + len(run) <= max_bytes:
            out.extend(struct.pack("<IH", run_start, len(run)) + run)
        run_start, run = None, bytearray()

    for i in range(count):
        sector = image[i * sector_size:(i + 1) * sector_size]
        wanted = keep(i, sector) if keep else structural(sector)
        if (i < 8 or i >= count - 8) and any(sector):
            wanted = True
        if not wanted:
            flush()
            continue
        if run_start is None:
            run_start = i
        run.extend(sector)
        if len(run) >= 127 * sector_size:
            flush()
    flush()
    return bytes(out)


def read_maybe_gz(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read()


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def carve_seeds(out, corpus):
    if not os.path.isdir(corpus):
        say(f"no sample corpus at {corpus}: carve seeds from the fixtures only")
        return
    per_kind = {}
    for root, _, files in sorted(os.walk(corpus)):
        for name in sorted(files):
            if name == "MANIFEST.tsv":
                continue
            kind = os.path.relpath(root, corpus).split(os.sep)[0]
            if per_kind.get(kind, 0) >= 3:
                continue
            per_kind[kind] = per_kind.get(kind, 0) + 1
            with open(os.path.join(root, name), "rb") as f:
                data = f.read(256 << 10)
            write(out, "carve", f"{kind}-{per_kind[kind]}", data)


# The content checks' harness: a byte choosing the check (in fuzz/condition_fuzzer.cpp's order), then the file.
CONDITION_CHECKS = {"jpg": 0, "png": 1, "gif": 2, "zip": 3, "docx": 3, "xlsx": 3, "pdf": 4, "mp4": 5, "mov": 5,
                    "3gp": 5, "tif": 6, "tiff": 6, "dng": 6, "nef": 6, "cr2": 6}


def condition_seeds(out, corpus, prefix=""):
    if not os.path.isdir(corpus):
        return
    for kind, check in sorted(CONDITION_CHECKS.items()):
        folder = os.path.join(corpus, kind)
        if not os.path.isdir(folder):
            continue
        for n, name in enumerate(sorted(os.listdir(folder))[:3]):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read(256 << 10)
            write(out, "condition", f"{prefix}{kind}-{n}", bytes([check]) + data)


# Folders of the modern corpus whose samples seed the carve harness, the smallest three of each (cut to the
# harness's input limit): the walkers of WebP, JPEG XL, Photoshop, Matroska, transport streams, FLAC, AAC,
# Opus, 7z and the mimetype-named archives, and the ISO base-media walker with its sample tables over
# HEIF/HEIC, AVIF, CR3, M4A, MOV, MP4, 3GP and a motion photo.
MODERN_CARVE_KINDS = ("webp", "jxl", "psd", "mkv", "webm", "mts", "m2ts", "flac", "aac", "opus", "7z", "epub",
                      "odt", "ods", "heic", "avif", "cr3", "m4a", "mov", "mp4", "3gp", "jpg-motion")
CARVE_MAX_BYTES = 65536


def modern_carve_seeds(out, corpus):
    if not os.path.isdir(corpus):
        say(f"no modern sample corpus at {corpus}: no carve seeds of its formats")
        return
    for kind in MODERN_CARVE_KINDS:
        folder = os.path.join(corpus, kind)
        if not os.path.isdir(folder):
            continue
        names = sorted(os.listdir(folder), key=lambda n: (os.path.getsize(os.path.join(folder, n)), n))
        for i, name in enumerate(names[:3]):
            with open(os.path.join(folder, name), "rb") as f:
                write(out, "carve", f"modern-{kind}-{i + 1}", f.read(CARVE_MAX_BYTES))


def fat_seeds(out, work):
    script = os.path.join(FIXTURES, "fat", "make-fat-volume.sh")
    for kind in ("fat12", "fat16small", "fat16", "fat32"):
        folder = os.path.join(work, kind)
        r = run(["bash", script, kind, folder])
        if r.returncode != 0:
            say(f"{kind} volume not made ({r.stderr.decode(errors='replace').strip()})")
            continue
        with open(os.path.join(folder, "volume.img"), "rb") as f:
            write(out, "fat", kind, sparse(f.read()))


def committed_volume_seeds(out):
    for harness, path in (("exfat", os.path.join(FIXTURES, "exfat", "exfat-volume.img.gz")),
                          ("ntfs", os.path.join(FIXTURES, "ntfs", "ntfs-tools.img.gz"))):
        image = read_maybe_gz(path)
        write(out, harness, os.path.basename(path).split(".")[0], sparse(image))
        # The boot sector alone, and with only the first MiB, reach the early checks quickly.
        write(out, harness, "boot-only", sparse(image[:1 << 20]))


def partition_seeds(out, work):
    folder = os.path.join(work, "partitioned")
    r = run(["bash", os.path.join(FIXTURES, "partitioned", "make-partitioned-images.sh"), folder])
    if r.returncode != 0:
        say(f"partitioned images not made ({r.stderr.decode(errors='replace').strip()[-200:]})")
        return
    for name in ("mbr.img", "gpt.img"):
        with open(os.path.join(folder, name), "rb") as f:
            image = f.read()
        count = len(image) // 512
        # The tables only: the first sectors, every extended boot record, the backup GPT at the end.
        keep = lambda i, s: any(s) and (i < 64 or i >= count - 64 or s[510:512] == b"\x55\xaa")
        write(out, "partition", name, sparse(image, keep))
        write(out, "partition", name + ".head", image[:34 * 512])
    return folder


def kvi_seeds(out, work, kovra, partitioned):
    if not kovra or not os.access(kovra, os.X_OK):
        say("no kovra program given (--kovra): scan-info seeds from the repro folder only")
    else:
        images = [os.path.join(work, k, "volume.img") for k in ("fat12", "fat32")]
        for gz in ("exfat/exfat-volume.img.gz", "ntfs/ntfs-tools.img.gz"):
            path = os.path.join(work, os.path.basename(gz)[:-3])
            with open(path, "wb") as f:
                f.write(read_maybe_gz(os.path.join(FIXTURES, gz)))
            images.append(path)
        for image in images:
            if not os.path.exists(image):
                continue
            kvi = image + ".kvi"
            run([kovra, "scan", "deleted", image, "--save", kvi])
            if os.path.exists(kvi):
                with open(kvi, "rb") as f:
                    write(out, "kvi", os.path.basename(image), f.read())
        carve = os.path.join(out, "carve")
        if os.path.isdir(carve):
            medium = os.path.join(work, "carve.img")
            with open(medium, "wb") as m:
                for name in sorted(os.listdir(carve))[:12]:
                    with open(os.path.join(carve, name), "rb") as f:
                        data = f.read()
                    m.write(data + bytes(-len(data) % 512))
            run([kovra, "scan", "lost", medium, "--save", medium + ".kvi"])
            if os.path.exists(medium + ".kvi"):
                with open(medium + ".kvi", "rb") as f:
                    write(out, "kvi", "lost-scan", f.read())
    repro = os.path.join(REPO, "..", "shared", "repro")
    if os.path.isdir(repro):
        for name in sorted(os.listdir(repro)):
            if name.endswith(".kvi"):
                with open(os.path.join(repro, name), "rb") as f:
                    write(out, "kvi", name, f.read())


def lznt1_seeds(out):
    # Output size (16-bit, minus one) then the stream.
    def chunk(data, compressed):
        return struct.pack("<H", (len(data) - 1) | (0xB000 if compressed else 0x3000)) + data
    literal = bytes([0]) + b"ABCDEFGH"                    # eight literals
    backref = bytes([0x02]) + b"A" + struct.pack("<H", 0x0005) + b"BCDEF"  # a back-reference, then literals
    streams = [chunk(literal, True), chunk(backref, True), chunk(b"plain text" * 8, False),
               chunk(literal, True) + chunk(backref, True) + b"\0\0"]
    for i, s in enumerate(streams):
        write(out, "lznt1", f"stream-{i}", struct.pack("<H", 8191) + s)


def runlist_seeds(out):
    # Start offset, volume clusters - 1, span - 1, then the attribute bytes.
    lists = [bytes([0x11, 0x10, 0x20, 0]),                          # 16 clusters at 32
             bytes([0x21, 0x08, 0x00, 0x01, 0x11, 0x04, 0xF0, 0]),  # two runs, the second backwards
             bytes([0x01, 0x08, 0x11, 0x04, 0x10, 0]),              # a sparse run between
             bytes([0x31, 0x01, 0x00, 0x00, 0x01, 0]) + bytes(8)]
    for i, body in enumerate(lists):
        write(out, "runlist", f"runs-{i}", bytes([0]) + struct.pack("<II", 0xFFFFF, 0xFFFF) + body)


def sources_seeds(out):
    # First byte even: an Expert Witness segment file (after one byte of claimed extra length); odd: a map.
    def descriptor(kind, at, size, end=False):
        d = kind.ljust(16, b"\0") + struct.pack("<QQ", at if end else at + 76 + size, 0 if end else 76 + size)
        d += bytes(40)
        return d + struct.pack("<I", zlib.adler32(d))
    for last in (b"done", b"next"):
        seg = b"EVF\x09\x0d\x0a\xff\x00\x01" + struct.pack("<H", 1) + b"\0\0"
        for kind, size in ((b"volume", 94), (b"sectors", 512), (b"table", 24)):
            seg += descriptor(kind, len(seg), size) + bytes(size)
        seg += descriptor(last, len(seg), 0, end=True)
        write(out, "sources", "segment-" + last.decode(), bytes([0, 0]) + seg)
        write(out, "sources", "segment-cut-" + last.decode(), bytes([0, 3]) + seg[:700])
    write(out, "sources", "map", bytes([1]) + b"# Rescue Logfile\n0x00003000 ? 1\n0x00000000 0x00001000 +\n"
          b"0x00001000 0x00000200 -\n0x00001200 0x00000E00 /\n")
    write(out, "sources", "map-negative", bytes([1]) + b"0x00000000 +\n0x00000000 -0x200 -\n")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out")
    p.add_argument("--corpus", default=os.path.join(REPO, "..", "shared", "corpus"))
    p.add_argument("--modern-corpus", default=os.path.join(REPO, "..", "shared", "corpus-modern"))
    p.add_argument("--kovra", default=os.path.join(REPO, "build", "bin", "kovra"))
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="kovra-seeds-")
    try:
        carve_seeds(args.out, args.corpus)
        condition_seeds(args.out, args.corpus)
        condition_seeds(args.out, args.modern_corpus, "modern-")
        modern_carve_seeds(args.out, args.modern_corpus)
        fat_seeds(args.out, work)
        committed_volume_seeds(args.out)
        partitioned = partition_seeds(args.out, work)
        kvi_seeds(args.out, work, args.kovra, partitioned)
        lznt1_seeds(args.out)
        runlist_seeds(args.out)
        sources_seeds(args.out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for harness in sorted(os.listdir(args.out)):
        folder = os.path.join(args.out, harness)
        files = os.listdir(folder)
        size = sum(os.path.getsize(os.path.join(folder, f)) for f in files)
        say(f"{harness}: {len(files)} seeds, {size} bytes")


if __name__ == "__main__":
    main()
