#!/usr/bin/env python3
"""Generates the bundled sample: a small, deterministic card image holding JPEG photos made by ImageMagick,
written at sector boundaries between seeded random data and zero areas (as on a formatted card).

Usage: make_sample_image.py OUTDIR [--size-mib N]
Writes OUTDIR/sample-card.img, the originals in OUTDIR/originals/ and OUTDIR/sample-card.txt (where each
photo was placed)."""
import argparse
import os
import random
import subprocess
import sys

SECTOR = 512

PHOTOS = [
    # name, width, height, pattern, quality
    ("sunset", 800, 600, "plasma:orange-purple", 88),
    ("forest", 1024, 768, "plasma:green-brown", 90),
    ("sea", 640, 480, "gradient:navy-skyblue", 85),
    ("city", 1280, 720, "plasma:grey-yellow", 92),
    ("snow", 512, 512, "plasma:white-lightblue", 80),
    ("portrait", 600, 900, "plasma:tan-maroon", 87),
]


def make_photo(path, width, height, pattern, quality, seed):
    cmd = ["convert", "-seed", str(seed), "-size", f"{width}x{height}", pattern, "-strip",
           "-sampling-factor", "2x2", "-quality", str(quality), f"JPEG:{path}"]
    subprocess.run(cmd, check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--size-mib", type=int, default=16)
    args = ap.parse_args()
    os.makedirs(os.path.join(args.outdir, "originals"), exist_ok=True)
    rng = random.Random(20261217)
    sectors = args.size_mib * 1024 * 1024 // SECTOR
    image = bytearray(rng.randbytes(sectors * SECTOR))
    # Zero areas, as left by a format or never written.
    for start, count in ((0, 2048), (sectors // 2, 4096), (sectors - 1024, 1024)):
        image[start * SECTOR:(start + count) * SECTOR] = bytes(count * SECTOR)
    placements = []
    sector = 2048 + 61  # the first photo crosses a 32 KiB chunk boundary
    for i, (name, w, h, pattern, quality) in enumerate(PHOTOS):
        path = os.path.join(args.outdir, "originals", f"{name}.jpg")
        make_photo(path, w, h, pattern, quality, 100 + i)
        data = open(path, "rb").read()
        if sector == sectors // 2:
            sector += 4096
        end = sector * SECTOR + len(data)
        if end > len(image):
            sys.exit("sample image too small for the photos")
        image[sector * SECTOR:end] = data
        placements.append((name, sector, len(data)))
        gap = 300 + rng.randrange(0, 900)
        sector = (end + SECTOR - 1) // SECTOR + gap
    out = os.path.join(args.outdir, "sample-card.img")
    with open(out, "wb") as f:
        f.write(image)
    with open(os.path.join(args.outdir, "sample-card.txt"), "w") as f:
        f.write("photo\tstart_sector\tbytes\n")
        for name, s, n in placements:
            f.write(f"{name}\t{s}\t{n}\n")
    print(f"sample image {out}: {len(image) // (1024 * 1024)} MiB, {len(placements)} photos")


if __name__ == "__main__":
    main()
