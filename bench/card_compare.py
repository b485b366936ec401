#!/usr/bin/env python3
"""Carves a realistic card image side by side with PhotoRec and reports, per sample, whether each tool found
it at its start sector and whether what it found holds the whole file.

The card: a FAT32 volume (mkfs.fat over random data) holding every sample of the corpus (copied with mtools),
so files sit at cluster boundaries between others, as on a camera card. Needs kovra built, dosfstools, mtools,
testdisk. Usage: card_compare.py CORPUS_DIR [--kovra build/bin/kovra] [--work /tmp/kovra-card]"""
import argparse
import json
import os
import random
import shutil
import subprocess

SECTOR = 512


def build_card(corpus, path, size_mib):
    rng = random.Random(5)
    with open(path, "wb") as f:
        for _ in range(size_mib):
            f.write(rng.randbytes(1 << 20))
    subprocess.run(["mkfs.fat", "-F", "32", "-s", "2", "-n", "CARD", path], check=True, capture_output=True)
    samples = []
    for root, _, files in os.walk(corpus):
        if os.path.relpath(root, corpus).split(os.sep)[0] == "fs":
            continue
        for name in sorted(files):
            if name == "MANIFEST.tsv":
                continue
            samples.append(os.path.join(root, name))
    # Trimmed samples state the length of the whole original file, so a scanner rightly runs past their end:
    # they go last, where that swallows nothing.
    samples.sort(key=lambda p: ("trimmed" in os.path.basename(p), p))
    for i, s in enumerate(samples):
        subprocess.run(["mcopy", "-i", path, s, f"::F{i:04d}.BIN"], check=True)
    return samples


def kovra_finds(kovra, image, work):
    out = subprocess.run([kovra, "scan", "lost", image, "--json"], capture_output=True, text=True, check=False)
    tree = json.loads(out.stdout)["tree"]
    finds = {}

    def walk(n, group):
        for c in n.get("children", []):
            if c.get("folder"):
                walk(c, c["name"])
            else:
                finds[c["start"]] = (group, c["size"])
    walk(tree, "")
    return finds


def photorec_finds(image, work):
    out = os.path.join(work, "photorec")
    shutil.rmtree(out, ignore_errors=True)
    for d in os.listdir(work):
        if d.startswith("photorec.") and os.path.isdir(os.path.join(work, d)):
            shutil.rmtree(os.path.join(work, d))
    for stale in ("photorec.ses", "photorec.log"):
        if os.path.exists(os.path.join(work, stale)):
            os.remove(os.path.join(work, stale))
    subprocess.run(["photorec", "/log", "/d", out, "/cmd", image, "partition_none,fileopt,everything,enable,search"],
                   capture_output=True, check=False, cwd=work)
    finds = {}
    for d in os.listdir(work):
        if d.startswith("photorec.") and os.path.isdir(os.path.join(work, d)):
            for name in os.listdir(os.path.join(work, d)):
                if name.startswith("f") and "." in name:
                    try:
                        sector = int(name[1:].split(".")[0].split("_")[0])
                    except ValueError:
                        continue
                    finds[sector] = (name.split(".", 1)[1], os.path.getsize(os.path.join(work, d, name)))
    return finds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--kovra", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "kovra"))
    ap.add_argument("--work", default="/tmp/kovra-card")
    ap.add_argument("--size-mib", type=int, default=256)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    image = os.path.join(args.work, "card.img")
    samples = build_card(args.corpus, image, args.size_mib)
    data = open(image, "rb").read()
    k = kovra_finds(args.kovra, image, args.work)
    p = photorec_finds(image, args.work) if shutil.which("photorec") else {}
    rows = []
    totals = {"kovra": [0, 0], "photorec": [0, 0]}
    for s in samples:
        blob = open(s, "rb").read()
        at = data.find(blob[:4096])
        if at < 0 or at % SECTOR:
            continue
        sector = at // SECTOR
        cells = []
        for tool, finds in (("kovra", k), ("photorec", p)):
            f = finds.get(sector)
            if not f:
                cells.append("-")
            else:
                totals[tool][0] += 1
                whole = f[1] >= len(blob)
                totals[tool][1] += whole
                cells.append(f"{f[0]}:{f[1]}{'' if whole else ' SHORT'}")
        rows.append((os.path.relpath(s, args.corpus), len(blob), *cells))
    for r in rows:
        print(f"{r[0]:45s} {r[1]:9d}  kovra {r[2]:28s} photorec {r[3]}")
    n = len(rows)
    for tool, (found, whole) in totals.items():
        print(f"{tool}: found {found}/{n} at their start sector, {whole} whole")


if __name__ == "__main__":
    main()
