#!/usr/bin/env python3
"""Runs golden whole-program cases: a case file names a program and its
arguments (or a shell command line), creates the input files, sets the
environment and modification times, and compares standard output, standard
error and the exit status byte for byte.  See tests/golden/README.md."""

import argparse
import datetime
import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

SECTION = re.compile(r"^--- (?:(file) (\S+)|(stdin|stdout|stderr|status))((?: (?:noeol|esc))*)\s*$")


def decode_escapes(text):
    out = bytearray()
    i = 0
    raw = text.encode("utf-8", "surrogateescape")
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            n = raw[i + 1]
            if n == ord("x") and i + 4 <= len(raw):
                out.append(int(raw[i + 2:i + 4].decode(), 16))
                i += 4
                continue
            simple = {ord("t"): 9, ord("r"): 13, ord("f"): 12, ord("n"): 10, ord("\\"): 92, ord("0"): 0}
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
        out.append(c)
        i += 1
    return bytes(out)


def parse_case(path):
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", "surrogateescape").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    case = {"prog": "vellum", "args": None, "sh": None, "env": [], "mtime": [],
            "files": [], "stdin": b"", "stdout": b"", "stderr": b"", "status": 0}
    i = 0
    while i < len(lines) and not lines[i].startswith("--- "):
        line = lines[i]
        i += 1
        if not line.strip() or line.startswith("#"):
            continue
        key, _, value = line.partition(":")
        key, value = key.strip(), value.strip()
        if key == "prog":
            case["prog"] = value
        elif key == "args":
            case["args"] = shlex.split(value)
        elif key == "sh":
            case["sh"] = value
        elif key == "env":
            name, _, val = value.partition("=")
            case["env"].append((name, val))
        elif key == "mtime":
            name, _, stamp = value.partition(" ")
            case["mtime"].append((name, stamp.strip()))
        else:
            raise SystemExit(f"{path}: unknown header line: {line}")
    while i < len(lines):
        m = SECTION.match(lines[i])
        if not m:
            raise SystemExit(f"{path}:{i + 1}: expected a '--- ' section line")
        kind = m.group(1) or m.group(3)
        name, flags = m.group(2), m.group(4).split()
        i += 1
        body = []
        while i < len(lines) and not SECTION.match(lines[i]):
            body.append(lines[i])
            i += 1
        text = "".join(b + "\n" for b in body)
        if "noeol" in flags and text.endswith("\n"):
            text = text[:-1]
        data = decode_escapes(text) if "esc" in flags else text.encode("utf-8", "surrogateescape")
        if kind == "file":
            case["files"].append((name, data))
        elif kind == "status":
            case["status"] = int(data.decode().strip() or "0")
        else:
            case[kind] = data
    return case


def run_case(path, bindir, update):
    case = parse_case(path)
    with tempfile.TemporaryDirectory(prefix="golden-") as work:
        for name, data in case["files"]:
            full = os.path.join(work, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        env = {"PATH": bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": work, "LC_ALL": "C", "TZ": "UTC"}
        # Sanitizer settings of the test run reach the programs.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        for name, val in case["env"]:
            env[name] = val
        os.environ["TZ"] = env["TZ"]
        time.tzset()
        for name, stamp in case["mtime"]:
            when = datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M")
            t = time.mktime(when.timetuple())
            os.utime(os.path.join(work, name), (t, t))
        if case["sh"] is not None:
            cmd = ["bash", "-c", case["sh"]]
        else:
            cmd = [os.path.join(bindir, case["prog"])] + (case["args"] or [])
        try:
            proc = subprocess.run(cmd, input=case["stdin"], cwd=work, env=env,
                                  capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            print(f"FAIL {path}: timed out")
            return False
    if update:
        for what, data in (("stdout", proc.stdout), ("stderr", proc.stderr)):
            noeol = data and not data.endswith(b"\n")
            sys.stdout.write(f"--- {what}{' noeol' if noeol else ''}\n")
            sys.stdout.flush()
            sys.stdout.buffer.write(data + (b"\n" if noeol else b""))
            sys.stdout.buffer.flush()
        sys.stdout.write(f"--- status\n{proc.returncode}\n")
        return True
    ok = True
    for what, got, want in (("stdout", proc.stdout, case["stdout"]),
                            ("stderr", proc.stderr, case["stderr"])):
        if got != want:
            ok = False
            print(f"FAIL {path}: {what} differs")
            diff = difflib.unified_diff(
                want.decode("utf-8", "backslashreplace").splitlines(keepends=True),
                got.decode("utf-8", "backslashreplace").splitlines(keepends=True),
                "expected", "actual")
            sys.stdout.writelines(d if d.endswith("\n") else d + "\\ (no newline)\n" for d in diff)
    if proc.returncode != case["status"]:
        ok = False
        print(f"FAIL {path}: status {proc.returncode}, expected {case['status']}")
    return ok


def default_programs(built, bindir):
    """Copies of the programs under test, the vellum among them with the
    default definitions path "vellumdef" that the cases expect (the build
    tree's vellum holds the tree's share/vellumdef instead): -d! of the
    built program, run where no VELLUMDEF changes the path in force."""
    import shutil
    for name in ("vellum", "exprtest", "verbconv", "vellumtex"):
        if os.path.exists(os.path.join(built, name)):
            shutil.copy2(os.path.join(built, name), os.path.join(bindir, name))
    vellum = os.path.join(built, "vellum")
    if not os.path.exists(vellum):
        return
    env = {k: v for k, v in os.environ.items() if k != "VELLUMDEF"}
    subprocess.run([vellum, "-d!", "vellumdef"], cwd=bindir, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    os.chmod(os.path.join(bindir, "vellum.new"), 0o755)
    os.replace(os.path.join(bindir, "vellum.new"), os.path.join(bindir, "vellum"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="directory of the built programs")
    ap.add_argument("--update", action="store_true", help="print the actual output instead")
    ap.add_argument("cases", nargs="+")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="golden-bin-") as bindir:
        default_programs(os.path.abspath(args.bin), bindir)
        failed = [c for c in args.cases if not run_case(c, bindir, args.update)]
    if not args.update:
        print(f"{len(args.cases) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
