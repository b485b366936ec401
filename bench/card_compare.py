#!/usr/bin/env python3
"""Carves a card image like a user's with kovra and PhotoRec in the same run and reports, per format and
overall, for each tool: files found at their start sector, byte-identical, whole with extra bytes, short,
false finds, and the time taken (scan and writing the files, for both tools).

Layouts (--layout):
  mixed (default)  every corpus sample (except file systems) and a few files made by ImageMagick, ffmpeg,
                   sox, lame and zip, in a shuffled order over random data; partial files are mixed in among
                   the whole ones: the corpus's trimmed samples and the first half of some whole ones, each
                   followed by another file as when a newer file was written over the rest. Each file starts
                   right after the one before (back to back, at the next sector), at a 4 KiB boundary, or a
                   few sectors further at a 512-byte boundary.
  fat              the samples copied with mtools onto a FAT32 volume made over random data (1 KiB clusters),
                   trimmed samples last.
  spaced           each sample whole at a sector start, in a shuffled order, with 1 to 16 sectors of random
                   bytes between: the card of today's formats (python3 bench/card_compare.py
                   ../shared/corpus-modern --layout spaced --no-made).

Needs kovra built and testdisk (photorec); ImageMagick, ffmpeg, sox, lame, zip for the made files (those
missing are left out); dosfstools and mtools for --layout fat.
Usage: card_compare.py CORPUS_DIR [--kovra build/bin/kovra] [--work /tmp/kovra-card] [--layout mixed|fat]
       [--size-mib N] [--no-photorec] [--summary FILE.json] [--misses] [--repeat N]"""
import argparse
import hashlib
import json
import os
import random
import shutil
import subprocess
import time

SECTOR = 512


class Item:
    """One file on the card: where it starts, the bytes placed there and whether they are the whole file."""

    def __init__(self, name, fmt, blob, complete, mode=""):
        self.name, self.fmt, self.blob, self.complete, self.mode = name, fmt, blob, complete, mode
        self.start = 0


def corpus_items(corpus):
    items = []
    for root, _, files in os.walk(corpus):
        rel = os.path.relpath(root, corpus)
        if rel.split(os.sep)[0] == "fs":
            continue
        for name in sorted(files):
            if name == "MANIFEST.tsv":
                continue
            path = os.path.join(root, name)
            blob = open(path, "rb").read()
            # Trimmed samples keep headers that state the length of the whole original file.
            items.append(Item(os.path.join(rel, name), rel.split(os.sep)[0], blob, "trimmed" not in name))
    return items


def run_quiet(cmd, cwd=None):
    return subprocess.run(cmd, cwd=cwd, capture_output=True, check=False).returncode == 0


def made_items(work):
    """Files written by real tools, made once into WORK/made and reused."""
    out = os.path.join(work, "made")
    os.makedirs(out, exist_ok=True)
    recipes = []
    for i, (w, h) in enumerate(((4000, 3000), (3264, 2448), (2592, 1944))):
        recipes.append((f"camera-{i}.jpg", "jpg",
                        ["convert", "-seed", str(i), "-size", f"{w}x{h}", "plasma:", "-quality", "92", "{out}"]))
    recipes.append(("plasma.png", "png", ["convert", "-seed", "9", "-size", "800x600", "plasma:", "{out}"]))
    recipes.append(("plasma.tif", "tif", ["convert", "-seed", "8", "-size", "640x480", "plasma:", "{out}"]))
    recipes.append(("anim.gif", "gif", ["convert", "-delay", "20", "-size", "160x120", "xc:red", "xc:green",
                                        "xc:blue", "{out}"]))
    lavfi_v = ["-f", "lavfi", "-i", "testsrc=duration=4:size=640x360:rate=25"]
    lavfi_a = ["-f", "lavfi", "-i", "sine=frequency=440:duration=4"]
    recipes.append(("clip.mp4", "mp4", ["ffmpeg", "-y", *lavfi_v, *lavfi_a, "-c:v", "libx264", "-c:a", "aac",
                                        "-shortest", "{out}"]))
    recipes.append(("clip.mov", "mov", ["ffmpeg", "-y", *lavfi_v, *lavfi_a, "-c:v", "libx264", "-c:a", "aac",
                                        "-shortest", "{out}"]))
    recipes.append(("clip.avi", "avi", ["ffmpeg", "-y", *lavfi_v, *lavfi_a, "-c:v", "mpeg4", "-c:a", "libmp3lame",
                                        "-shortest", "{out}"]))
    recipes.append(("tone.wav", "wav", ["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "5",
                                        "sine", "440"]))
    recipes.append(("tone.mp3", "mp3", ["sh", "-c", "sox -n -r 44100 -c 2 -b 16 -t wav - synth 8 sine 330 | "
                                        "lame --quiet -b 128 - {out}"]))
    recipes.append(("texts.zip", "zip", ["sh", "-c", "cd {dir} && seq 1 20000 > t1.txt && seq 5 7 90000 > t2.txt"
                                         " && rm -f {out} && zip -q {out} t1.txt t2.txt"]))
    items = []
    for name, fmt, cmd in recipes:
        path = os.path.join(out, name)
        if not os.path.exists(path):
            cmd = [c.replace("{out}", path).replace("{dir}", out) for c in cmd]
            if not shutil.which(cmd[0]) or not run_quiet(cmd) or not os.path.exists(path):
                print(f"(left out {name}: {cmd[0]} failed or is missing)")
                continue
        items.append(Item(os.path.join("made", name), fmt, open(path, "rb").read(), True))
    return items


def build_mixed(items, path, rng, min_mib=0):
    """Places the items in a shuffled order over random data; returns them with their start offsets."""
    whole = [it for it in items if it.complete and len(it.blob) >= 8192]
    # The first half of every fifth whole file larger than 8 KiB, as an older file whose rest was written over.
    cuts = [Item("cut-half:" + it.name, it.fmt, it.blob[: len(it.blob) // 2], False) for it in whole[::5]]
    placed = items + cuts
    rng.shuffle(placed)
    offset = 1 << 20
    for it in placed:
        it.mode = rng.choice(("back-to-back", "4KiB", "512B"))
        aligned = -(-offset // SECTOR) * SECTOR
        if it.mode == "4KiB":
            it.start = -(-offset // 4096) * 4096 + rng.randrange(0, 3) * 4096
        elif it.mode == "512B":
            it.start = aligned + rng.randrange(1, 8) * SECTOR
            if it.start % 4096 == 0:
                it.start += SECTOR
        else:
            it.start = aligned
        offset = it.start + len(it.blob)
    size = max(-(-(offset + (1 << 20)) // (1 << 20)), min_mib) << 20
    card = bytearray()
    for _ in range(size >> 20):
        card += rng.randbytes(1 << 20)
    for it in placed:
        card[it.start:it.start + len(it.blob)] = it.blob
    with open(path, "wb") as f:
        f.write(card)
    return placed


def build_spaced(items, path, rng):
    """Each item at a sector start with random sectors between, in a shuffled order."""
    placed = list(items)
    rng.shuffle(placed)
    offset = 1 << 20
    for it in placed:
        it.mode = "spaced"
        it.start = -(-offset // SECTOR) * SECTOR + rng.randrange(1, 17) * SECTOR
        offset = it.start + len(it.blob)
    size = -(-(offset + (1 << 20)) // (1 << 20)) << 20
    card = bytearray(rng.randbytes(size))
    for it in placed:
        card[it.start:it.start + len(it.blob)] = it.blob
    with open(path, "wb") as f:
        f.write(card)
    return placed


def build_fat(items, path, rng, size_mib):
    with open(path, "wb") as f:
        for _ in range(size_mib):
            f.write(rng.randbytes(1 << 20))
    subprocess.run(["mkfs.fat", "-F", "32", "-s", "2", "-n", "CARD", path], check=True, capture_output=True)
    items = sorted(items, key=lambda it: (not it.complete, it.name))
    tmp = path + ".sample"
    for i, it in enumerate(items):
        with open(tmp, "wb") as f:
            f.write(it.blob)
        subprocess.run(["mcopy", "-i", path, tmp, f"::F{i:04d}.BIN"], check=True)
    os.remove(tmp)
    data = open(path, "rb").read()
    placed = []
    for it in items:
        at = data.find(it.blob[:4096])
        if at >= 0 and at % SECTOR == 0:
            it.start, it.mode = at, "fat"
            placed.append(it)
    return placed


def kovra_finds(kovra, image, work):
    """{start sector: (label, path of the written file)} and the seconds taken to scan and write."""
    out = os.path.join(work, "kovra-out")
    shutil.rmtree(out, ignore_errors=True)
    t = time.monotonic()
    run = subprocess.run([kovra, "-q", "scan", "lost", image, "--formats", "all", "--recover", out, "--json"],
                         capture_output=True, text=True, check=False)
    elapsed = time.monotonic() - t
    finds = {}

    def walk(node):
        for child in node.get("children", []):
            if child.get("folder"):
                walk(child)
            elif child.get("state") == "carved":
                label = child["path"].split("/")[1] if child["path"].count("/") >= 2 else "?"
                finds[child["start"]] = (label, os.path.join(out, child["path"]))
    walk(json.loads(run.stdout[run.stdout.index("{"):])["tree"])
    return finds, elapsed


def photorec_finds(image, work):
    base = os.path.join(work, "photorec")
    for d in os.listdir(work):
        if d.startswith("photorec.") and os.path.isdir(os.path.join(work, d)):
            shutil.rmtree(os.path.join(work, d))
    for stale in ("photorec.ses", "photorec.log"):
        if os.path.exists(os.path.join(work, stale)):
            os.remove(os.path.join(work, stale))
    t = time.monotonic()
    subprocess.run(["photorec", "/log", "/d", base, "/cmd", image, "partition_none,fileopt,everything,enable,search"],
                   capture_output=True, check=False, cwd=work)
    elapsed = time.monotonic() - t
    finds = {}
    for d in os.listdir(work):
        if d.startswith("photorec.") and os.path.isdir(os.path.join(work, d)):
            for name in os.listdir(os.path.join(work, d)):
                if name.startswith("f") and "." in name:
                    try:
                        sector = int(name[1:].split(".")[0].split("_")[0])
                    except ValueError:
                        continue
                    finds[sector] = (name.rsplit(".", 1)[1], os.path.join(work, d, name))
    return finds, elapsed


def judge(item, path):
    """identical, extra (whole with bytes after it), short (a true beginning of the file) or differs."""
    got = open(path, "rb").read()
    want = item.blob
    if got == want:
        return "identical"
    if len(got) > len(want) and got.startswith(want):
        return "extra"
    if len(got) < len(want) and want.startswith(got):
        return "short"
    return "differs"


COLUMNS = ("start", "identical", "extra", "short", "differs")


def covered_by(item, finds, by_start):
    """Names the find that runs over the start of `item`, if any."""
    sector = item.start // SECTOR
    for s in sorted((s for s in finds if s < sector), reverse=True)[:64]:
        size = os.path.getsize(finds[s][1])
        if s * SECTOR + size > item.start:
            what = by_start[s].name if s in by_start else "a false find"
            return f"; inside the {size}-byte {finds[s][0]} find at sector {s} ({what})"
    return ""


def evaluate(placed, finds):
    """Per format counts for the whole files, the partial ones, and the false finds."""
    by_start = {it.start // SECTOR: it for it in placed}
    per = {}
    misses = []
    for it in placed:
        row = per.setdefault(it.fmt, {"n": 0, "partial": 0, "partial_start": 0, "partial_holds": 0,
                                      **{c: 0 for c in COLUMNS}})
        f = finds.get(it.start // SECTOR)
        if not it.complete:
            row["partial"] += 1
            if f:
                row["partial_start"] += 1
                row["partial_holds"] += open(f[1], "rb").read().startswith(it.blob)
            continue
        row["n"] += 1
        if not f:
            misses.append((it, "not found at its start" + covered_by(it, finds, by_start)))
            continue
        row["start"] += 1
        verdict = judge(it, f[1])
        row[verdict] += 1
        if verdict in ("short", "differs"):
            misses.append((it, f"{verdict}: {os.path.getsize(f[1])} of {len(it.blob)} bytes as {f[0]}"))
    extents = sorted((it.start, it.start + len(it.blob)) for it in placed)
    false = {"inside a file": 0, "in free space": 0, "labels": {}}
    for sector, (label, _) in finds.items():
        if sector in by_start:
            continue
        at = sector * SECTOR
        inside = any(a <= at < b for a, b in extents)
        false["inside a file" if inside else "in free space"] += 1
        false["labels"][label] = false["labels"].get(label, 0) + 1
    return per, false, misses


def totals(per):
    t = {}
    for row in per.values():
        for k, v in row.items():
            t[k] = t.get(k, 0) + v
    return t


def pct(a, b):
    return f"{100.0 * a / b:5.1f}%" if b else "    -"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--kovra", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "kovra"))
    ap.add_argument("--work", default="/tmp/kovra-card")
    ap.add_argument("--layout", choices=("mixed", "fat", "spaced"), default="mixed")
    ap.add_argument("--size-mib", type=int, help="card size (default: 256 for --layout fat; for mixed, what the "
                    "files need, the rest random data)")
    ap.add_argument("--seed", type=int, default=5)
    ap.add_argument("--no-photorec", action="store_true")
    ap.add_argument("--no-made", action="store_true", help="only the corpus samples")
    ap.add_argument("--summary", help="write the figures as JSON here")
    ap.add_argument("--repeat", type=int, default=1, help="run each tool this many times, report the fastest")
    ap.add_argument("--misses", action="store_true", help="list each whole file a tool did not give back whole")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    rng = random.Random(args.seed)
    items = corpus_items(args.corpus) + ([] if args.no_made else made_items(args.work))
    image = os.path.join(args.work, "card.img")
    if args.layout == "mixed":
        placed = build_mixed(items, image, rng, args.size_mib or 0)
    elif args.layout == "spaced":
        placed = build_spaced(items, image, rng)
    else:
        placed = build_fat(items, image, rng, args.size_mib or 256)
    size = os.path.getsize(image)
    modes = {}
    for it in placed:
        modes[it.mode] = modes.get(it.mode, 0) + 1
    print(f"card: {size >> 20} MiB, {sum(it.complete for it in placed)} whole and "
          f"{sum(not it.complete for it in placed)} partial files; placed "
          + ", ".join(f"{v} {k}" for k, v in sorted(modes.items())))

    def fastest(run):
        runs = [run() for _ in range(max(1, args.repeat))]
        return runs[-1][0], min(seconds for _, seconds in runs)

    tools = {"kovra": fastest(lambda: kovra_finds(os.path.abspath(args.kovra), image, args.work))}
    if not args.no_photorec:
        if shutil.which("photorec"):
            tools["photorec"] = fastest(lambda: photorec_finds(image, args.work))
        else:
            print("(photorec not installed: apt-get install testdisk)")
    results = {name: (*evaluate(placed, finds), elapsed) for name, (finds, elapsed) in tools.items()}

    fmts = sorted({it.fmt for it in placed})
    head = f"{'format':8s} {'whole':>5s} {'part':>4s}"
    for name in results:
        head += f" | {name:8s} {'start':>5s} {'ident':>5s} {'extra':>5s} {'short':>5s} {'diff':>4s} {'part@':>5s}"
    print(head)
    for fmt in fmts + ["ALL"]:
        line = ""
        for name, (per, _, _, _) in results.items():
            row = totals(per) if fmt == "ALL" else per[fmt]
            if not line:
                line = f"{fmt:8s} {row['n']:5d} {row['partial']:4d}"
            line += (f" | {'':8s} {row['start']:5d} {row['identical']:5d} {row['extra']:5d} {row['short']:5d}"
                     f" {row['differs']:4d} {row['partial_start']:5d}")
        print(line)
    summary = {"card_mib": size >> 20, "files": len(placed), "modes": modes}
    for name, (per, false, misses, elapsed) in results.items():
        t = totals(per)
        whole_ok = t["identical"] + t["extra"]
        labels = ", ".join(f"{k} {v}" for k, v in sorted(false["labels"].items(), key=lambda kv: -kv[1]))
        n_false = false["inside a file"] + false["in free space"]
        print(f"{name}: {t['start'] + t['partial_start']}/{t['n'] + t['partial']} at their start sector "
              f"({t['start']}/{t['n']} whole files, {t['partial_start']}/{t['partial']} partial); whole files "
              f"byte-identical {t['identical']} ({pct(t['identical'], t['n'])}), whole with extra bytes "
              f"{t['extra']}, identical or whole {pct(whole_ok, t['n'])}, short {t['short']}, differing "
              f"{t['differs']}; partial files holding their part {t['partial_holds']}; false finds {n_false} "
              f"({false['inside a file']} inside files, {false['in free space']} in free space: {labels}); "
              f"{elapsed:.2f} s")
        summary[name] = {"per_format": per, "totals": t, "false": false, "seconds": elapsed,
                         "misses": [(it.name, it.mode, why) for it, why in misses]}
        if args.misses:
            for it, why in misses:
                print(f"  {name} miss: {it.name} ({len(it.blob)} bytes, {it.mode}, sector {it.start // SECTOR}):"
                      f" {why}")
    if "photorec" in results and results["kovra"][3] > 0:
        print(f"kovra is {results['photorec'][3] / results['kovra'][3]:.1f}x as fast as photorec")
    if args.summary:
        with open(args.summary, "w") as f:
            json.dump(summary, f, indent=1)


if __name__ == "__main__":
    main()
