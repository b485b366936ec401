#!/usr/bin/env bash
# Makes an NTFS volume image with many files for the memory benchmark, with the real tools: mkntfs formats
# it, ntfs-3g mounts it (FUSE, needs root or fuse rights) and the files are created through the mount.
# FILES small files (their bytes kept in their records) go into folders of 1,000 (a few sub-folders deep), with names of mixed length as a
# camera or a user gives them; then every tenth file is deleted, so the scan lists deleted entries as well.
# Usage: bench/make_ntfs_volume.sh IMAGE [FILES]      (default 1,000,000 files; about 3 minutes per million)
set -euo pipefail
img="$1"
files="${2:-1000000}"
for tool in mkntfs ntfs-3g python3; do
  command -v "$tool" > /dev/null || { echo "make_ntfs_volume: $tool is missing (apt-get install ntfs-3g)" >&2; exit 2; }
done
# About 1.2 KiB of metadata a file (the 1 KiB MFT record and its index entry), plus room.
size_mib=$(( files * 13 / 10240 + 64 ))
mnt="$(mktemp -d)"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rmdir "$mnt"' EXIT
rm -f "$img.part"
truncate -s "${size_mib}M" "$img.part"
mkntfs -F -f -q -L bench "$img.part" > /dev/null 2>&1
ntfs-3g "$img.part" "$mnt"
python3 - "$mnt" "$files" <<'EOF'
import os, sys, time
top, files = sys.argv[1], int(sys.argv[2])
names = ["IMG_{n:07d}.JPG", "DSC{n:05d}.NEF", "Holiday photo {n} from the beach.jpeg",
         "scan-{n:08d}.pdf", "VID_2019071{d}_{n:06d}.mp4", "{n}.png", "Report on item number {n}, final.docx"]
start = time.time()
made = []
for n in range(files):
    if n % 1000 == 0:
        folder = os.path.join(top, f"year{n // 100000:02d}", f"album {n // 1000:05d}")
        os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, names[n % len(names)].format(n=n, d=n % 10))
    with open(path, "wb") as f:  # a few bytes, kept in the file's record: empty files are not listed
        f.write(b"kovra bench\n" * (1 + n % 8))
    if n % 10 == 7:
        made.append(path)
    if n % 100000 == 99999:
        print(f"  {n + 1} files, {time.time() - start:.0f} s", flush=True)
for path in made:
    os.unlink(path)
print(f"{files} files made, {len(made)} of them deleted again, {time.time() - start:.0f} s")
EOF
umount "$mnt"
mv "$img.part" "$img"
