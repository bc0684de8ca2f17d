#!/usr/bin/env python3
"""Real-code check of the delivered language definitions.

For every language of share/vellumdef, formats real source files that a
Debian package installs (or, where Debian has none, that a package of the
npm registry ships) with `vellum -i -l LANG -d share/vellumdef` and checks
the result:

  - the run ends with status 0 and writes nothing to standard error;
  - every source line gives exactly one formatted line;
  - \\C{}/\\CE{} and \\S{}/\\SE{} alternate and never overlap, and nothing is
    still open at the end of the file (unless the table says the file
    really ends inside a comment or string);
  - keywords are marked;
  - for languages with procedures, the number of \\index{ entries agrees
    with an independent count (a regular expression over the source lines,
    see languages.py) within the tolerance stated there;
  - for languages that the table gives a Pygments lexer (pyg), every
    non-blank character gets a class from vellum's output (comment, string,
    keyword, other code) and one from Pygments' tokens (lexcompare.py,
    pyglex.py; Debian's python3-pygments).  The check prints the agreement
    per language and its three most common disagreements, each with a line
    that shows it, and fails when comment, string and code agree on less
    than 97 % of the characters, unless the table states a reason (lex_gap)
    and the figure reached (lex_min), which then holds.  Each compared
    language needs 3 files from 2 packages.  The comparison takes every
    file of a source up to FILE_LIMIT (the other checks a spread-out pick),
    reports each language's worst file and its longest run of wrong class
    (consecutive characters whose classes disagree, in lines), and fails
    when that run goes beyond its line, unless the table names the
    construct (spread_gap) and the length it reaches (spread_max).

Files that are not installed are fetched once into a cache directory with
`apt-get download` + `dpkg -x` (or `npm pack`, or read out of a jar) and
reused by later runs.  Prints one line per file, then "N passed, N failed".

Usage: python3 tests/langcheck/run.py --bin build/bin [--defs FILE]
       [--cache DIR] [--only LANG,LANG] [--no-compare] [--table FILE]

  --only Perl,Ruby   checks and compares only these languages (names as in
                     languages.py, any letter case)
  --no-compare       leaves out the comparison with Pygments
  --diff N           shows up to N lines per language where the lexers
                     disagree, with vellum's and Pygments' class under
                     every character (c comment, s string, k keyword,
                     o code; pyglex.py explains Pygments' other letters)
  --table FILE       writes the agreement table (Markdown rows) to FILE
"""

import argparse
import concurrent.futures
import fnmatch
import glob
import os
import re
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import lexcompare  # noqa: E402
from faults import CASES  # noqa: E402
from languages import FILE_FLOOR, LANGUAGES  # noqa: E402

# Comment, string and code must agree with Pygments on this share of the
# non-blank characters, unless the table states a reason and a lower figure.
MIN_AGREEMENT = 0.97

# A compared file of at least this many characters must reach the
# language's agreement by itself.
FILE_MIN_CHARS = 500

# Files of a package larger than this are left out of the check.
FILE_LIMIT = 256 * 1024

MARK_RE = re.compile(r"\\(CE|C|SE|S)\{\}")


class Fetcher:
    """Finds the files of a source: installed, or unpacked into the cache."""

    def __init__(self, cache):
        self.cache = cache
        self.apt_updated = False

    def _run(self, cmd, cwd):
        return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)

    def deb_tree(self, package):
        """Unpacks a Debian package (without installing it); returns its root."""
        root = os.path.join(self.cache, "deb", package)
        if os.path.isdir(os.path.join(root, "usr")):
            return root
        work = os.path.join(self.cache, "debfiles")
        os.makedirs(work, exist_ok=True)
        for old in glob.glob(os.path.join(work, package + "_*.deb")):
            os.remove(old)
        r = self._run(["apt-get", "download", "-q", package], work)
        if r.returncode != 0 and not self.apt_updated:
            self.apt_updated = True
            self._run(["apt-get", "update", "-qq"], work)
            r = self._run(["apt-get", "download", "-q", package], work)
        debs = glob.glob(os.path.join(work, package + "_*.deb"))
        if r.returncode != 0 or not debs:
            raise RuntimeError("cannot fetch Debian package %s: %s"
                               % (package, r.stdout.strip().splitlines()[-1:]))
        tmp = root + ".part"
        os.makedirs(tmp, exist_ok=True)
        r = self._run(["dpkg", "-x", debs[0], tmp], work)
        if r.returncode != 0:
            raise RuntimeError("cannot unpack %s: %s" % (debs[0], r.stdout))
        os.rename(tmp, root)
        return root

    def npm_tree(self, package):
        """Unpacks an npm package tarball; returns its root."""
        safe = package.replace("/", "_").replace("@", "_")
        root = os.path.join(self.cache, "npm", safe)
        if os.path.isdir(root):
            return root
        work = os.path.join(self.cache, "npmfiles")
        os.makedirs(work, exist_ok=True)
        r = self._run(["npm", "pack", "--silent", package], work)
        name = r.stdout.strip().splitlines()[-1:] if r.returncode == 0 else []
        tgz = os.path.join(work, name[0]) if name else ""
        if not tgz or not os.path.isfile(tgz):
            raise RuntimeError("cannot fetch npm package %s: %s" % (package, r.stdout.strip()))
        tmp = root + ".part"
        with tarfile.open(tgz) as t:
            members = [m for m in t.getmembers() if m.isfile()
                       and not m.name.startswith("/") and ".." not in m.name.split("/")]
            t.extractall(tmp, members)
        os.rename(tmp, root)
        return root

    def jar_tree(self, package, jar_glob):
        """Unpacks the text members of a jar that a Debian package holds."""
        root = os.path.join(self.cache, "jar", package)
        if os.path.isdir(root):
            return root
        base = self.deb_tree(package)
        jars = sorted(glob.glob(os.path.join(base, jar_glob.lstrip("/"))))
        if not jars:
            raise RuntimeError("no jar %s in %s" % (jar_glob, package))
        tmp = root + ".part"
        with zipfile.ZipFile(jars[0]) as z:
            for n in z.namelist():
                if n.endswith("/") or n.startswith("/") or ".." in n.split("/"):
                    continue
                if n.rsplit(".", 1)[-1] in ("java", "scala", "py", "c", "h", "clj", "cljc", "cljs"):
                    z.extract(n, tmp)
        os.rename(tmp, root)
        return root

    def files(self, source):
        """Returns (paths, origin) for one source of the table."""
        kind = source[0]
        if kind == "deb":
            _, package, pattern = source
            installed = sorted(glob.glob(pattern))
            if installed:
                return installed, package
            root = self.deb_tree(package)
            return sorted(glob.glob(os.path.join(root, pattern.lstrip("/")))), package + " (unpacked)"
        if kind == "npm":
            _, package, pattern = source
            root = self.npm_tree(package)
            return sorted(glob.glob(os.path.join(root, pattern))), "npm " + package
        if kind == "jar":
            _, package, jar_glob, pattern = source
            root = self.jar_tree(package, jar_glob)
            return sorted(glob.glob(os.path.join(root, pattern))), package + " (jar)"
        raise ValueError("unknown source kind %r" % kind)


def check_marks(text):
    """Returns (problem or None, open state at the end) for the mark sequence."""
    state = None  # None, "C" or "S"
    for m in MARK_RE.finditer(text):
        mark = m.group(1)
        if mark in ("C", "S"):
            if state is not None:
                line = text.count("\n", 0, m.start()) + 1
                return "\\%s{} while %s open (output line %d)" % (mark, state, line), state
            state = mark
        else:
            want = mark[0]
            if state != want:
                line = text.count("\n", 0, m.start()) + 1
                return "\\%s{} without \\%s{} (output line %d)" % (mark, want, line), state
            state = None
    return None, state


def count_procs(lang, lines):
    rx = lang.get("procs")
    if not rx:
        return None
    flags = re.I if lang.get("procs_nocase") else 0
    if lang.get("procs_strip"):
        # Text that holds no code (documentation strings) is blanked out,
        # line ends kept.
        text = re.sub(lang["procs_strip"], lambda m: "\n" * m.group(0).count("\n"),
                      "\n".join(lines))
        lines = text.split("\n")
    pat = re.compile(rx, flags)
    skip = re.compile(lang.get("procs_exclude") or r"(?!)", flags)
    return sum(1 for ln in lines if pat.search(ln) and not skip.search(ln))


def within(found, expected, tol):
    rel, absolute = tol
    return abs(found - expected) <= max(absolute, rel * expected)


def check_file(args, lang, path):
    """Formats one file; returns (ok, summary, problems)."""
    with open(path, "rb") as f:
        raw = f.read()
    src = raw.decode("latin-1")
    lines = src.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    cmd = [os.path.join(args.bin, "vellum"), "-i", "-l", lang["lang"], "-d", args.defs, path]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    out = r.stdout.decode("latin-1")
    err = r.stderr.decode("latin-1").strip()
    problems = []
    if r.returncode != 0:
        problems.append("status %d" % r.returncode)
    if err and not lang.get("stderr_ok"):
        problems.append("stderr: " + err.splitlines()[0])
    # A line that holds only a form feed becomes a page break.
    pages = sum(1 for ln in lines if ln.rstrip("\r") == "\f")
    formatted = out.count("\\L{\\LB{")
    if formatted != len(lines) - pages or out.count("\\NewPage") < pages:
        problems.append("%d source lines (%d page breaks) but %d formatted lines"
                        % (len(lines), pages, formatted))
    bad, state = check_marks(out)
    if bad:
        problems.append(bad)
    elif state is not None and not re.search(lang.get("open_if", r"(?!)"), src):
        problems.append("still inside %s at the end" % ("a comment" if state == "C" else "a string"))
    keywords = out.count("\\K{")
    if keywords < lang.get("min_keywords", 1):
        problems.append("only %d keywords marked" % keywords)
    expected = count_procs(lang, lines)
    indexed = out.count("\\index{")
    if expected is not None:
        if not within(indexed, expected, lang["tol"]):
            problems.append("%d procedures indexed, %d counted independently" % (indexed, expected))
        procs = "%d/%d" % (indexed, expected)
    else:
        if indexed:
            problems.append("%d procedures indexed in a language without procedures" % indexed)
        procs = "-"
    summary = "%-12s %-44s %6d %6d %9s" % (lang["lang"], os.path.basename(path), len(lines),
                                          keywords, procs)
    return not problems, summary, problems


def read_entries(path):
    """Returns (entry names, extension map, file name map) of a definitions file."""
    with open(path, encoding="latin-1") as f:
        text = f.read().replace("\\\n", "")
    names, maps = set(), {"extensions": {}, "filenames": {}}
    for line in text.split("\n"):
        if not line or line.startswith("#") or ":" not in line:
            continue
        head, fields = line.split(":", 1)
        names.update(n.lower() for n in head.split("|"))
        if head in maps:
            for field in fields.split(":"):
                if "=" in field:
                    key, lang = field.split("=", 1)
                    maps[head].setdefault(key, lang)  # the first field wins
    return names, maps["extensions"], maps["filenames"]


def check_extensions(args):
    """Every extension and file name names an existing language entry;
    returns problems."""
    names, extensions, filenames = read_entries(args.defs)
    problems = ["%s %s names %s, which has no entry" % (what, e, l)
                for what, table in (("extension", extensions), ("file name", filenames))
                for e, l in sorted(table.items()) if l.lower() not in names]
    for lang in LANGUAGES:
        if lang["lang"].lower() not in names:
            problems.append("the table names %s, which has no entry" % lang["lang"])
    return problems, extensions


def compare_file(args, lang, path, tally, pyg):
    """Adds one file to its language's comparison with Pygments."""
    with open(path, "rb") as f:
        src = f.read().decode("latin-1")
    # -c: comments read as plain text, so that the output maps back to the
    # source character by character.
    # The file comes on standard input: a package may hold paths longer
    # than vellum takes for a file name.
    cmd = [os.path.join(args.bin, "vellum"), "-i", "-c", "-l", lang["lang"], "-d", args.defs, "-"]
    with open(path, "rb") as f:
        r = subprocess.run(cmd, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    lines = src.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    vel = lexcompare.vellum_classes(lines, r.stdout.decode("latin-1"))
    tally.add_file(path, src, vel, pyg)


def report_comparison(lang, tally):
    """Prints the agreement of one language; returns a problem or None."""
    ratio, need = tally.ratio(), lang.get("lex_min", MIN_AGREEMENT)
    line = "%-12s agreement with Pygments (%s): %.1f %% of %d characters, keywords %.1f %%" % (
        lang["lang"], lang["pyg"], 100 * ratio, tally.chars, 100 * tally.kw_ratio())
    if tally.unread:
        line += ", %d lines not read back" % tally.unread
    print(line)
    for v, p, count, example in tally.worst():
        print("    %6d  vellum %-8s pygments %-12s %s" % (count, v, p, example))
    worst = tally.worst_file()
    if worst:
        print("    worst file %s: %.1f %% of %d characters; longest run of wrong class: %d lines%s" % (
            worst[0], 100 * worst[2], worst[1], tally.run.lines(),
            ", from " + tally.run.where if tally.run.lines() else ""))
    if tally.unread:
        # A formatted line whose characters are not the source line's
        # (text written twice, or lost) is a fault of its own.
        return "%d formatted lines do not hold their source line's characters, first %s" % (
            tally.unread, tally.first_unread)
    # One misread may cost the rest of its line, never more, unless the
    # table names the construct that makes it spread, and how far.
    allowed = lang.get("spread_max", 1)
    if tally.run.lines() > allowed:
        return "a run of wrong class over %d lines (at most %d%s), from %s" % (
            tally.run.lines(), allowed, ": " + lang["spread_gap"] if "spread_gap" in lang else "",
            tally.run.where)
    # Every file, not only the language as a whole: a reader judges the page
    # by its worst listing.  Files too small for a share to mean much (a
    # few hundred characters) are left to the language's figure.
    if lang["lang"] in FILE_FLOOR:
        floor = lang.get("file_min", need)
        low = []
        for name, chars, agreed in tally.files:
            share = agreed / chars if chars else 1.0
            want = lang.get("file_gaps", {}).get(name, (floor,))[0]
            if chars >= FILE_MIN_CHARS and share + 1e-9 < want:
                low.append("%s %.1f %% (below %.1f %%)" % (name, 100 * share, 100 * want))
        if low:
            return "files below the agreement that every file must reach: " + ", ".join(low)
    if ratio + 1e-9 < need:
        if "lex_gap" in lang:
            return "agreement %.1f %% is below the %.1f %% that the table states" % (
                100 * ratio, 100 * need)
        return "agreement %.1f %% is below %.0f %%" % (100 * ratio, 100 * MIN_AGREEMENT)
    return None


def check_faults(args, only, scratch):
    """Formats the fault cases of faults.py; returns (passed, failed)."""
    passed = failed = 0
    os.makedirs(scratch, exist_ok=True)
    for number, (lang, what, text, pieces) in enumerate(CASES):
        if only and lang.lower() not in only:
            continue
        path = os.path.join(scratch, "case%d" % number)
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)
        cmd = [os.path.join(args.bin, "vellum"), "-i", "-c", "-l", lang, "-d", args.defs, path]
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        lines = text.split("\n")[:-1]
        vel = lexcompare.vellum_classes(lines, r.stdout.decode("latin-1"))
        classes = {}  # position in the text -> class of the character there
        pos = 0
        for ln, cls in zip(lines, vel):
            for j in [j for j, c in enumerate(ln) if lexcompare.counted(c)]:
                classes[pos + j] = lexcompare.three(cls.pop(0)) if cls else "?"
            pos += len(ln) + 1
        wrong, at = [], 0
        for piece, want in pieces:
            k = text.find(piece, at)
            if k < 0:
                wrong.append("%r not in the text" % piece)
                continue
            at = k + len(piece)
            got = {classes.get(i, "?") for i in range(k, at) if lexcompare.counted(text[i])}
            if got != {want}:
                wrong.append("%r is %s, not %s" % (piece, "/".join(sorted(got)), want))
        if r.returncode != 0 or r.stderr:
            wrong.append("status %d, %s" % (r.returncode, r.stderr.decode("latin-1").strip()))
        print("%-12s fault case: %s%s" % (lang, what, "" if not wrong else "   FAILED"))
        for w in wrong:
            print("    " + w)
        if wrong:
            failed += 1
        else:
            passed += 1
    return passed, failed


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True, help="directory holding vellum")
    ap.add_argument("--defs", default=os.path.join(ROOT, "share", "vellumdef"))
    ap.add_argument("--cache", default=os.path.join(
        os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "vellum-langcheck"))
    ap.add_argument("--only", default="", help="comma-separated language names")
    ap.add_argument("--no-compare", action="store_true",
                    help="leave out the comparison with Pygments")
    ap.add_argument("--diff", type=int, default=0, metavar="N",
                    help="show up to N lines per language where the lexers disagree")
    ap.add_argument("--table", metavar="FILE",
                    help="write the agreement of every language as Markdown table rows")
    args = ap.parse_args()
    only = {x.lower() for x in args.only.split(",") if x}
    fetch = Fetcher(args.cache)
    passed = failed = 0
    problems, extensions = check_extensions(args)
    for p in problems:
        print("extensions: " + p)
    failed += len(problems)
    ok, bad = check_faults(args, only, os.path.join(args.cache, "faults"))
    passed, failed = passed + ok, failed + bad
    plan = []
    for lang in LANGUAGES:
        if only and lang["lang"].lower() not in only:
            continue
        chosen, compared, packages = [], [], set()
        for number, source in enumerate(lang["files"]):
            try:
                paths, origin = fetch.files(source)
            except (RuntimeError, OSError) as e:
                print("%-12s FAILED: %s" % (lang["lang"], e))
                failed += 1
                continue
            if not paths:
                print("%-12s FAILED: no file matches %s" % (lang["lang"], source[-1]))
                failed += 1
                continue
            picked = pick(paths, source_count(lang, number))
            chosen += [(p, origin) for p in picked]
            kept = set(picked) | set(whole(paths))
            compared += [(p, origin) for p in paths if p in kept]
            packages.add(source[1])
        plan.append((lang, chosen, compared, packages))
    # Pygments lexes each language's files in a process of its own, while
    # the files are formatted and checked.
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1))
    lexed = {}
    if not args.no_compare:
        for lang, _, compared, _ in plan:
            if lang.get("pyg") and chosen:
                lexed[lang["lang"]] = pool.submit(lexcompare.pygments_classes, lang["pyg"],
                                                  [p for p, _ in compared])
    table = []
    print("%-12s %-44s %6s %6s %9s  %s" % ("language", "file", "lines", "kw", "procs", "from"))
    for lang, chosen, compared, packages in plan:
        for path, origin in chosen:
            ok, summary, problems = check_file(args, lang, path)
            ext = os.path.basename(path).rsplit(".", 1)[-1] if "." in os.path.basename(path) else ""
            guessed = extensions.get(ext)
            if guessed and guessed != lang["lang"] and ext not in lang.get("ext_other", ()):
                ok = False
                problems.append("extension .%s is taken for %s" % (ext, guessed))
            print("%s  %s%s" % (summary, origin, "" if ok else "   FAILED"))
            for p in problems:
                print("    " + p)
            if ok:
                passed += 1
            else:
                failed += 1
        if lang["lang"] not in lexed:
            continue
        tally = lexcompare.Tally(args.diff)
        try:
            classes = lexed[lang["lang"]].result()
            for (path, _), pyg in zip(compared, classes):
                compare_file(args, lang, path, tally, pyg)
            problem = report_comparison(lang, tally)
            for shown in tally.lines:
                print(shown)
            if len(compared) < 3 or (len(packages) < 2 and "sample_gap" not in lang):
                problem = problem or "%d files from %d packages: 3 from 2 are needed" % (
                    len(compared), len(packages))
        except (RuntimeError, OSError, ValueError, subprocess.TimeoutExpired) as e:
            problem = str(e)
        table.append((lang, tally, len(compared), len(packages)))
        if problem:
            print("    FAILED: " + problem)
            failed += 1
        else:
            passed += 1
    pool.shutdown()
    if args.table:
        write_table(args.table, table)
    print("langcheck: %d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


def write_table(path, rows):
    """The agreement table of docs/languages.md, one row per language."""
    with open(path, "w") as f:
        f.write("| language | Pygments lexer | files | characters | agreement | keywords "
                "| worst file | longest run | most common disagreement | reason |\n")
        f.write("|---|---|---|---|---|---|---|---|---|---|\n")
        for lang, tally, files, packages in rows:
            worst = tally.worst(1)
            most = "vellum %s, Pygments %s (%d)" % worst[0][:3] if worst else ""
            wf = tally.worst_file()
            worst_file = "%s %.1f %%" % (wf[0], 100 * wf[2]) if wf else ""
            f.write("| %s | %s | %d from %d packages | %d | %.1f %% | %.1f %% | %s | %d | %s | %s |\n" % (
                lang["lang"], lang["pyg"], files, packages, tally.chars, 100 * tally.ratio(),
                100 * tally.kw_ratio(), worst_file, tally.run.lines(), most,
                "; ".join(lang[k] for k in ("lex_gap", "sample_gap", "spread_gap") if k in lang)))


def source_count(lang, number):
    """How many files to take from the source with that number."""
    take = lang.get("take", 2)
    if isinstance(take, tuple):
        return take[number] if number < len(take) else 2
    return take


def pick(paths, n):
    """A fixed, spread-out choice of n files from a sorted list."""
    if len(paths) <= n:
        return paths
    step = len(paths) / n
    return [paths[int(i * step)] for i in range(n)]


def whole(paths):
    """Every file of a source up to the size limit: a fault that only some
    files of a package show is found.  A file with a line longer than vellum
    reads at once (8191 characters: it formats the pieces as lines of their
    own, generated data such as a base64 blob) is left out too."""
    def readable(p):
        with open(p, "rb") as f:
            return all(len(ln) <= 8192 for ln in f)
    return [p for p in paths if os.path.getsize(p) <= FILE_LIMIT and readable(p)]


if __name__ == "__main__":
    sys.exit(main())
