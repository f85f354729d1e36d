#!/usr/bin/env python3
"""Writes the running-copy dialog's texts as the library's resources hold them, one set a
language, and the resource script that holds each set as an RCDATA resource of its language.

    dialog-texts.py HEADER OUT_DIR TEXT_FILE...

Each text file (resources/texts/LANG.txt) states its language ("language 0x0407") and gives each
text on a line of its own: the text's name in the DialogText enumeration of HEADER, a space, the
text in UTF-8. A file that misses a text, names one the enumeration does not have, or states no
language fails the build.

A set is its texts in UTF-8, one a line, in the enumeration's order, packed: two bytes of its
unpacked size (little-endian), then groups of a flag byte and eight items, lowest bit first; an
item flagged 0 is a byte as it is, one flagged 1 two bytes that repeat an earlier run: the first
byte and the high four bits of the second the distance back (1 to 4095), the low four bits the
length less three (3 to 18). The library unpacks it with every distance and length checked.
"""
import os
import re
import sys

MIN_RUN, MAX_RUN, MAX_DISTANCE = 3, 18, 4095


def text_names(header):
    source = open(header, encoding="utf-8").read()
    body = re.search(r"enum DialogText \{(.*?)TEXT_COUNT", source, re.S)
    names = re.findall(r"^\s*(TEXT_[A-Z_]+),", body.group(1), re.M) if body else []
    ident = re.search(r"^#define IDR_DIALOG_TEXTS (\d+)$", source, re.M)
    if not names or not ident:
        sys.exit(f"dialog-texts.py: no texts or no IDR_DIALOG_TEXTS in {header}")
    return names, int(ident.group(1))


def read_set(path, names):
    language, texts = None, {}
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        found = re.fullmatch(r"language (0x[0-9A-Fa-f]{4})", line)
        if found:
            language = int(found.group(1), 16)
            continue
        name, _, text = line.partition(" ")
        if name not in names or not text:
            sys.exit(f"dialog-texts.py: {path}:{number}: no text of that name, or an empty one")
        texts[name] = text
    missing = [name for name in names if name not in texts]
    if language is None or missing:
        sys.exit(f"dialog-texts.py: {path}: no language stated, or texts missing: {' '.join(missing)}")
    return language, "".join(texts[name] + "\n" for name in names).encode("utf-8")


def pack(data):
    out = bytearray(len(data).to_bytes(2, "little"))
    items, at = [], 0
    while at < len(data):
        best_length, best_distance = 0, 0
        for start in range(max(0, at - MAX_DISTANCE), at):
            length = 0
            while length < MAX_RUN and at + length < len(data) and data[start + length] == data[at + length]:
                length += 1
            if length > best_length:
                best_length, best_distance = length, at - start
        if best_length >= MIN_RUN:
            items.append(bytes([best_distance >> 4, ((best_distance & 15) << 4) | (best_length - MIN_RUN)]))
            at += best_length
        else:
            items.append(data[at:at + 1])
            at += 1
    for group in range(0, len(items), 8):
        flags = 0
        for bit, item in enumerate(items[group:group + 8]):
            flags |= (len(item) == 2) << bit
        out.append(flags)
        for item in items[group:group + 8]:
            out += item
    return bytes(out)


def main():
    header, out_dir, files = sys.argv[1], sys.argv[2], sorted(sys.argv[3:])
    names, ident = text_names(header)
    if len(names) > 255:
        sys.exit("dialog-texts.py: more texts than a set holds")
    os.makedirs(out_dir, exist_ok=True)
    lines = ["// Written by the build from resources/texts: the running-copy dialog's texts, one set a language."]
    for path in files:
        language, data = read_set(path, names)
        if len(data) > 0xFFFF:
            sys.exit(f"dialog-texts.py: {path}: the set is longer than a packed set holds")
        packed = os.path.join(out_dir, os.path.basename(path)[:-4] + ".texts")
        with open(packed, "wb") as file:
            file.write(pack(data))
        lines.append(f"LANGUAGE {language & 0x3FF}, {language >> 10}")
        lines.append(f'{ident} RCDATA "{packed}"')
    with open(os.path.join(out_dir, "dialog_texts.rc"), "w", encoding="ascii") as file:
        file.write("\n".join(lines) + "\n")


main()
