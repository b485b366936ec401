#!/usr/bin/env python3
"""Generates benchmark images: `sparse` (mostly random data with zero areas and a few JPEGs) or `dense`
(a camera card: JPEG after JPEG). Deterministic. Usage: make_bench_image.py KIND OUT SIZE_MIB"""
import os
import random
import subprocess
import sys
import tempfile

SECTOR = 512


def photos(tmp, count):
    out = []
    for i in range(count):
        path = os.path.join(tmp, f"p{i}.jpg")
        subprocess.run(["convert", "-seed", str(i), "-size", f"{1600 + 64 * i}x1200", "plasma:", "-quality", "92",
                        f"JPEG:{path}"], check=True)
        out.append(open(path, "rb").read())
    return out


def main():
    kind, out, size_mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = random.Random(7)
    total = size_mib << 20
    with tempfile.TemporaryDirectory() as tmp:
        jpegs = photos(tmp, 8)
    with open(out, "wb") as f:
        written = 0
        while written < total:
            if kind == "dense" or rng.random() < 0.02:
                data = rng.choice(jpegs)
            elif rng.random() < 0.2:
                data = bytes(rng.randrange(1, 64) << 20)
            else:
                data = rng.randbytes(rng.randrange(1, 16) << 20)
            data = data[: total - written]
            pad = (-len(data)) % SECTOR
            f.write(data + rng.randbytes(pad))
            written += len(data) + pad


if __name__ == "__main__":
    main()
