#!/usr/bin/env python3
"""The README's language list is what `vellum -s` prints for the delivered
definitions file: the lines after the heading of the list, in the code block
that follows "lists the languages of the definitions file".

Usage: python3 tests/readme_languages.py --bin build/bin
"""

import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADING = "The list of languages currently available in your vellumdef file:\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True)
    args = ap.parse_args()
    r = subprocess.run([os.path.join(args.bin, "vellum"), "-d", os.path.join(ROOT, "share", "vellumdef"), "-s"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = r.stdout.decode("latin-1")
    if r.returncode != 0 or HEADING not in out:
        print("vellum -s failed: %s" % r.stderr.decode("latin-1").strip())
        return 1
    listed = out.split(HEADING, 1)[1]
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    start = readme.find("lists the languages of the definitions file")
    block = readme.find("```\n", start)
    end = readme.find("```\n", block + 4)
    if start < 0 or block < 0 or end < 0:
        print("README.md: no language list found")
        return 1
    shown = readme[block + 4:end]
    if shown != listed:
        want, have = listed.splitlines(), shown.splitlines()
        for n in range(max(len(want), len(have))):
            w = want[n] if n < len(want) else "(nothing)"
            h = have[n] if n < len(have) else "(nothing)"
            if w != h:
                print("README.md language list, line %d:\n  vellum -s: %s\n  README:    %s" % (n + 1, w, h))
                break
        return 1
    print("README language list: %d lines, as vellum -s prints them" % len(listed.splitlines()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
