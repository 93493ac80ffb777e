#!/usr/bin/env python3
"""Simplified and traditional forms of Chinese characters: variants.txt.

    python3 tools/sources/unihan.py --out VARIANTS_TXT [--unihan FILE]

Reads the Unicode Character Database's Unihan_Variants.txt (Debian package
unicode-data, Unicode licence; bzip2-compressed there) and writes one line per
character that has a simplified or a traditional form:

    character TAB simplified form TAB traditional forms (space-separated)

The simplified field is empty when the character is already simplified; the
traditional forms keep Unihan's order (a simplified character that is also a
traditional one lists itself among them).
"""
import argparse
import bz2
import sys

DEFAULT = "/usr/share/unicode/Unihan_Variants.txt.bz2"


def code_to_char(code):
    return chr(int(code[2:], 16))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--unihan", default=DEFAULT)
    args = parser.parse_args(argv)
    simplified = {}
    traditional = {}
    with bz2.open(args.unihan, "rt", encoding="utf-8") as source:
        for line in source:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t")
            if field == "kSimplifiedVariant":
                # Some characters list several simplified forms; the first is
                # the usual one.
                simplified[code_to_char(code)] = code_to_char(value.split()[0])
            elif field == "kTraditionalVariant":
                traditional[code_to_char(code)] = [code_to_char(v) for v in value.split()]
    with open(args.out, "w", encoding="utf-8") as out:
        for character in sorted(set(simplified) | set(traditional)):
            own = simplified.get(character, "")
            if own == character:
                own = ""
            out.write(f"{character}\t{own}\t{' '.join(traditional.get(character, []))}\n")
    print(f"unihan: {len(simplified)} simplified and {len(traditional)} traditional forms",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
