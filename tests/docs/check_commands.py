#!/usr/bin/env python3
"""Runs every command that the documentation shows, as a reader would.

The shell blocks of README.md and docs/*.md (fenced ```sh or ```bash), the
exprtest dialogue of the README (a fenced block that starts with
"$ exprtest": its answers must be what exprtest prints) and the EXAMPLES of
every manual page (.nf ... .fi) are run in a fresh copy of the repository's
files, from its top folder, with the programs under test first on PATH.
The blocks of one document share that copy, in the order they are shown, so
that a later block may use what an earlier one wrote.  A block passes when
it ends with status 0 and every file it writes with ">" is not empty.

A few commands cannot run inside the suite (the suite itself, the root-only
package steps, the quarter-hour benchmark); SKIPPED names each with the
check that runs it instead.  A shown command that matches no rule there is
run: nothing is left out silently.

  check_commands.py --bin BINDIR [--keep]
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# (regular expression over one command line, why it is not run here)
SKIPPED = [
    (r"^bash tests/run_all\.sh", "the test suite itself, which runs this check"),
    (r"^(sudo )?tests/install/deb_check\.sh|^sudo apt-get install|^\(cd build(-deb)? && cpack",
     "root-only package steps: .ci/run runs tests/install/deb_check.sh"),
    (r"^tests/install/(install_check|selfpatch_check)\.sh",
     "registered in CTest as check.install and check.selfpatch"),
    (r"^cmake --install ", "tests/install/install_check.sh installs into a prefix"),
    (r"^cmake (-S|--build) ", "builds of the tree: tests/run_all.sh and .ci/run make them"),
    (r"^bench/run( |$)(?!.*--quick)", "the whole comparison takes a quarter of an hour"),
    (r"^bench/book( |$)", "latexmk over a 30,000-line tree, several times: run on demand"),
    (r"^fuzz/run", "tests/run_all.sh runs fuzz/run --ci"),
    (r"^tests/stress/run\.sh", "writes 300 MB; run on demand"),
    (r"^python3 tests/langcheck/run\.py --bin \S+( --table \S+)?$",
     "the whole language check, registered in CTest as check.languages"),
]

# The programs that the documents' commands run.
PROGRAMS = ["vellum", "exprtest", "verbconv", "vellumtex"]

# Files that the examples name as the reader's own: small documents of the
# kind each example expects.
FIXTURES = {
    "paper.tex": "\\documentclass{article}\n\\usepackage{vellum}\n\\begin{document}\n"
                 "The loop:\n%[\nfor (i = 0; i < n; i++)\n\tsum += a[i];\n%]\n"
                 "and the call @f(x)@.\n\\end{document}\n",
    "notes.tex": "\\documentclass{article}\n\\usepackage{vellum}\n\\begin{document}\n"
                 "\\begin{verbatim}\nint main(void) { return 0; }\n\\end{verbatim}\n"
                 "A call: \\verb|exit(1)|.\n\\end{document}\n",
    "prog.c": "#include <stdio.h>\n\nint main(void)\n{\n\tputs(\"hi\");\n\treturn 0;\n}\n",
    "parse.y": "int parse(void)\n{\n\treturn yyparse();\n}\n",
}


def unroff(line):
    """A line of a manual page's example as the reader sees it."""
    line = line.replace("\\-", "-").replace("\\e", "\\").replace("\\(aq", "'")
    return re.sub(r"\\f[BIRP]", "", line)


def markdown_blocks(path):
    """(kind, lines) of every fenced block that holds commands."""
    blocks, cur, kind = [], None, None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        m = re.match(r"^```(\w*)\s*$", line)
        if m and cur is None:
            cur, kind = [], m.group(1)
        elif line.startswith("```") and cur is not None:
            if kind in ("sh", "bash"):
                blocks.append(("sh", cur))
            elif kind == "" and cur and cur[0].startswith("$ exprtest"):
                blocks.append(("exprtest", cur))
            cur = None
        elif cur is not None:
            cur.append(line)
    return blocks


def man_blocks(path):
    blocks, cur, section = [], None, ""
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
        elif line == ".nf" and section == "EXAMPLES":
            cur = []
        elif line == ".fi" and cur is not None:
            cur = [unroff("" if x == ".sp" else x) for x in cur if x == ".sp" or not x.startswith(".")]
            blocks.append(("exprtest" if cur and cur[0].startswith("$ exprtest") else "sh", cur))
            cur = None
        elif cur is not None:
            cur.append(line)
    return blocks


def commands(lines):
    """The command lines of a shell block: comments and blanks left out,
    continuation lines joined, a trailing comment dropped."""
    out, pending = [], ""
    for line in lines:
        if not pending and (not line.strip() or line.lstrip().startswith("#")):
            continue
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        out.append((pending + line).strip())
        pending = ""
    return out


def skipped(cmd):
    for pattern, why in SKIPPED:
        if re.search(pattern, cmd):
            return why
    return None


def strip_comment(cmd):
    # "cmd   # why" in a block: the comment is the documentation's own
    return re.sub(r"\s+#\s.*$", "", cmd)


def run_sh(cmds, work, env, report):
    ok = True
    for cmd in cmds:
        cmd = strip_comment(cmd)
        why = skipped(cmd)
        if why:
            report.append("  skip  %s  (%s)" % (cmd, why))
            continue
        try:
            r = subprocess.run(["bash", "-o", "pipefail", "-c", cmd], cwd=work, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=600)
            status, output = r.returncode, r.stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            status, output = "timeout", ""
        empty = [t for t in re.findall(r"(?<![0-9&])>\s*([^\s|;&>]+)", cmd)
                 if t != "/dev/null" and not (os.path.isfile(os.path.join(work, t))
                                              and os.path.getsize(os.path.join(work, t)) > 0)]
        if status != 0 or empty:
            ok = False
            report.append("  FAIL  %s: status %s%s\n%s" % (
                cmd, status, ", empty or missing: " + " ".join(empty) if empty else "",
                "\n".join("        " + x for x in output.splitlines()[-15:])))
        else:
            report.append("  ok    %s" % cmd)
    return ok


def run_exprtest(lines, work, env, report):
    """A dialogue: "expr: X" and "string: X" lines hold what the reader
    types; exprtest prints its prompts without echoing the answers."""
    inputs, expected = [], []
    lines = list(lines)
    # The last "string: #" ends the strings of a pattern; exprtest then asks
    # for the next pattern, and the reader's end of input ends the run.
    if lines and lines[-1].startswith("string: #"):
        lines += ["", "expr: "]
    for line in lines[1:]:
        m = re.match(r"^(expr|string): ?(.*)$", line)
        if m:
            inputs.append(m.group(2))
            expected.append(m.group(1) + ": ")
        else:
            expected.append(line + "\n")
    r = subprocess.run(["exprtest"], cwd=work, env=env, input=("\n".join(inputs) + "\n").encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    got, want = r.stdout.decode("utf-8", "replace"), "".join(expected)
    if got != want:
        report.append("  FAIL  exprtest dialogue differs:\n--- shown\n%s--- printed\n%s" % (want, got))
        return False
    report.append("  ok    exprtest dialogue (%d answers)" % len(inputs))
    return True


def fresh_copy(dest):
    files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, stdout=subprocess.PIPE,
                           check=True).stdout.decode().split("\0")
    for f in files:
        if not f or not os.path.isfile(os.path.join(ROOT, f)):
            continue
        os.makedirs(os.path.join(dest, os.path.dirname(f)), exist_ok=True)
        shutil.copy2(os.path.join(ROOT, f), os.path.join(dest, f))
    for name, text in FIXTURES.items():
        if not os.path.exists(os.path.join(dest, name)):
            with open(os.path.join(dest, name), "w") as fh:
                fh.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the work folders")
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    docs = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    pages = sorted(glob.glob(os.path.join(ROOT, "man", "*.1")))
    top = tempfile.mkdtemp(prefix="vellum-docs-")
    failed = 0
    for path in docs + pages:
        blocks = man_blocks(path) if path.endswith(".1") else markdown_blocks(path)
        if not blocks:
            continue
        work = os.path.join(top, os.path.basename(path))
        fresh_copy(work)
        # The programs under test stand where the documents' commands
        # name them (build/bin), and an installed vellum is one that finds
        # its definitions file with no option: a copy made with -d!.
        # They are copies: a command that builds the tree (the quick start)
        # writes into the copy's build folder, never into the one under test.
        os.makedirs(os.path.join(work, "build", "bin"), exist_ok=True)
        for prog in PROGRAMS:
            if os.path.exists(os.path.join(bindir, prog)):
                shutil.copy2(os.path.join(bindir, prog), os.path.join(work, "build", "bin", prog))
        installed = os.path.join(work, ".installed")
        os.makedirs(installed)
        env0 = dict(os.environ)
        env0.pop("VELLUMDEF", None)
        subprocess.run([os.path.join(bindir, "vellum"), "-d!", os.path.join(work, "share", "vellumdef")],
                       cwd=installed, env=env0, check=True, stdout=subprocess.DEVNULL)
        os.rename(os.path.join(installed, "vellum.new"), os.path.join(installed, "vellum"))
        os.chmod(os.path.join(installed, "vellum"), 0o755)
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, "bin"), exist_ok=True)
        os.makedirs(os.path.join(home, "lib"), exist_ok=True)
        env = dict(env0, PATH=os.pathsep.join([installed, os.path.join(work, "build", "bin"),
                                               env0.get("PATH", "")]),
                   HOME=home, TEXINPUTS=os.path.join(work, "tex") + "//:")
        env.pop("VELLUM_COMMANDS", None)
        report = []
        ok = True
        for kind, lines in blocks:
            if kind == "exprtest":
                ok &= run_exprtest(lines, work, env, report)
            else:
                ok &= run_sh(commands(lines), work, env, report)
        print("%s %s" % ("ok  " if ok else "FAIL", os.path.relpath(path, ROOT)))
        print("\n".join(report))
        failed += not ok
    if not args.keep:
        shutil.rmtree(top, ignore_errors=True)
    else:
        print("work folders kept in", top)
    print("check_commands: %d documents failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
