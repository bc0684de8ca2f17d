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

Then the in-document workflow as a new user meets it, with no variable
set (no VELLUMDEF, no TEXINPUTS, no build folder on PATH): in a fresh copy,
the README's quick start, then the commands of its *Code in your own
document* and of the style manual's *Code in the document* exactly as
shown, under each engine their comments name; then
`cmake --install` into a prefix and the same document made with the
installed programs and rule (the "After installing" command and the
EXAMPLES of vellumtex(1)).  Each PDF must show the listings formatted:
their keywords in bold, nothing left to format.

  check_commands.py --bin BINDIR [--keep] [--no-workflow]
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


def shell(cmd, cwd, env, timeout):
    """Runs one command line as the reader's shell would (bash, with
    pipefail, nothing on standard input): its status ("timeout" where it
    ran out of time) and its output."""
    try:
        r = subprocess.run(["bash", "-o", "pipefail", "-c", cmd], cwd=cwd, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        return r.returncode, r.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def failure(cmd, why, output):
    """The report's entry for a command that failed: why, then the last
    lines of what it printed."""
    return "  FAIL  %s: %s\n%s" % (cmd, why, "\n".join("        " + x for x in output.splitlines()[-15:]))


def run_sh(cmds, work, env, report):
    ok = True
    for cmd in cmds:
        cmd = strip_comment(cmd)
        why = skipped(cmd)
        if why:
            report.append("  skip  %s  (%s)" % (cmd, why))
            continue
        status, output = shell(cmd, work, env, 600)
        empty = [t for t in re.findall(r"(?<![0-9&])>\s*([^\s|;&>]+)", cmd)
                 if t != "/dev/null" and not (os.path.isfile(os.path.join(work, t))
                                              and os.path.getsize(os.path.join(work, t)) > 0)]
        if status != 0 or empty:
            ok = False
            report.append(failure(cmd, "status %s%s" % (
                status, ", empty or missing: " + " ".join(empty) if empty else ""), output))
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


def section_blocks(path, heading):
    """The command lines of the shell blocks under the markdown heading that
    begins so (up to the next heading of its level or above)."""
    lines = open(path, encoding="utf-8").read().split("\n")
    level = len(heading) - len(heading.lstrip("#"))
    start = next(i for i, l in enumerate(lines) if l.startswith(heading)) + 1
    end = next((i for i in range(start, len(lines))
                if re.match(r"^#{1,%d} " % level, lines[i])), len(lines))
    cmds, cur = [], None
    for line in lines[start:end]:
        if cur is None and re.match(r"^```(sh|bash)\s*$", line):
            cur = []
        elif cur is not None and line.startswith("```"):
            cmds += commands(cur)
            cur = None
        elif cur is not None:
            cur.append(line)
    return cmds


def engine_variants(cmd):
    """A command and its variants: "... -pdf x.tex   # or -lualatex, -xelatex"
    stands for three commands."""
    m = re.search(r"\s+#\s*or\s+(.*)$", cmd)
    base = strip_comment(cmd)
    if not m:
        return [base]
    flag = re.search(r"\s(-pdf|-lualatex|-xelatex)\b", base).group(1)
    return [base] + [base.replace(flag, alt.strip(), 1) for alt in m.group(1).split(",")]


def readers_env(extra_path=()):
    """A shell of a user who has set nothing: no VELLUMDEF or TEXINPUTS, and
    no folder on PATH that holds a vellum of another build."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("VELLUMDEF", "TEXINPUTS", "VELLUM_COMMANDS", "TEXMFHOME")}
    keep = [d for d in env.get("PATH", "/usr/bin:/bin").split(os.pathsep)
            if d and not any(os.path.exists(os.path.join(d, p)) for p in ("vellum", "vellumtex"))]
    env["PATH"] = os.pathsep.join(list(extra_path) + keep)
    return env


def formatted(pdf, log):
    """The listings of examples/listings.pdf formatted: bold keywords of its
    C and Python listings, and no listing left to format."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "tex"))
    import texlib
    if not os.path.exists(pdf):
        return "no PDF"
    bold = texlib.bold_words(pdf)
    missing = {"static", "return", "def"} - bold
    text = open(log, encoding="latin-1").read() if os.path.exists(log) else ""
    if missing:
        return "not in bold: %s" % " ".join(sorted(missing))
    if re.search(r"listings? needs? formatting", text):
        return "the log says listings need formatting"
    return None


def run_checked(cmd, cwd, env, report, pdf=None):
    status, output = shell(cmd, cwd, env, 1200)
    why = None if status == 0 else "status %s" % status
    if why is None and pdf:
        why = formatted(pdf, pdf[:-4] + ".log")
    report.append(("  ok    %s" % cmd) if why is None else failure(cmd, why, output))
    return why is None


def check_workflow(top):
    work = os.path.join(top, "workflow")
    fresh_copy(work)
    report = []
    ok = True
    env = readers_env()
    readme = os.path.join(ROOT, "README.md")
    examples_pdf = os.path.join(work, "examples", "listings.pdf")

    def clean_examples(base):
        for name in os.listdir(os.path.join(base, "examples")):
            if name.startswith("listings.") and name != "listings.tex" or name.startswith("_vellum-"):
                path = os.path.join(base, "examples", name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)

    for cmd in section_blocks(readme, "## Quick start"):
        if skipped(cmd):
            report.append("  skip  %s  (%s)" % (cmd, skipped(cmd)))
            continue
        ok &= run_checked(cmd, work, env, report)
    shown = section_blocks(readme, "### Code in your own document")
    shown += section_blocks(os.path.join(ROOT, "docs", "style.md"), "## Code in the document")
    for cmd in shown:
        for variant in engine_variants(cmd):
            makes = " -c " not in variant
            if makes:
                clean_examples(work)
            ok &= run_checked(variant, work, env, report, examples_pdf if makes else None)
    # Installed into a prefix: the whole build, then cmake --install.
    prefix = os.path.join(top, "prefix")
    ok &= run_checked("cmake --build build -j 4 >/dev/null", work, env, report)
    ok &= run_checked("cmake --install build --prefix %s >/dev/null" % shlex_quote(prefix), work, env,
                      report)
    installed = readers_env([os.path.join(prefix, "bin")])
    installed["TEXMFHOME"] = os.path.join(prefix, "share", "texmf")
    user = os.path.join(top, "user")
    os.makedirs(os.path.join(user, "examples"))
    for name in ("listings.tex", "hello.c", "run.sh"):
        shutil.copy2(os.path.join(ROOT, "examples", name), os.path.join(user, "examples", name))
    after = re.search(r"After installing: `([^`]*)`", open(readme, encoding="utf-8").read())
    cmds = ["cd examples && " + after.group(1).replace("doc.tex", "listings.tex")] if after else []
    cmds += [c for kind, lines in man_blocks(os.path.join(ROOT, "man", "vellumtex.1"))
             if kind == "sh" for c in commands(lines)]
    for cmd in cmds:
        for variant in engine_variants(cmd):
            clean_examples(user)
            ok &= run_checked(variant, user, installed, report, os.path.join(user, "examples",
                                                                             "listings.pdf"))
    print("%s the in-document workflow, from a fresh copy and installed" % ("ok  " if ok else "FAIL"))
    print("\n".join(report))
    return ok


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the work folders")
    ap.add_argument("--no-workflow", action="store_true",
                    help="leave out the fresh-copy build and install of the in-document workflow")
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
    if not args.no_workflow:
        failed += not check_workflow(top)
    if not args.keep:
        shutil.rmtree(top, ignore_errors=True)
    else:
        print("work folders kept in", top)
    print("check_commands: %d documents failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
