#!/usr/bin/env python3
"""Checks a DFXML report against the image it describes: for every fileobject with byte runs and an MD5,
the bytes the runs point at must hash to that MD5. Prints "<matching> <mismatching> <without runs>" and
the paths that do not match, one per line."""
import hashlib
import sys
import xml.etree.ElementTree as ET

NS = {"d": "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML"}
report, image = sys.argv[1], sys.argv[2]
with open(image, "rb") as f:
    medium = f.read()
good, bad, without, mismatched = 0, 0, 0, []
for fo in ET.parse(report).getroot().findall("d:fileobject", NS):
    runs = fo.findall("d:byte_runs/d:byte_run", NS)
    md5 = fo.find("d:hashdigest[@type='md5']", NS)
    if not runs or md5 is None:
        without += 1
        continue
    data = bytearray(int(fo.find("d:filesize", NS).text))
    for r in runs:
        at, img, n = int(r.get("file_offset")), int(r.get("img_offset")), int(r.get("len"))
        data[at:at + n] = medium[img:img + n]
    if hashlib.md5(data).hexdigest() == md5.text:
        good += 1
    else:
        bad += 1
        mismatched.append(fo.find("d:filename", NS).text)
print(good, bad, without)
for path in mismatched:
    print(path)
