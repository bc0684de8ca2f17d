#!/usr/bin/env python3
"""Checks of the listings that the style has vellum format (\\vellumfile,
vellumcode, \\vellumverb), the companion vellumtex and the latexmk rule.

- examples/listings.tex builds with latexmk under pdfLaTeX, LuaLaTeX and
  XeLaTeX without shell escape (no stand-in left, formatted text on the page),
  with one vellum process per language; a second latexmk run starts vellum
  zero times (a vellum on PATH that logs every start counts them);
- pdflatex -shell-escape makes the same pages in one run;
- file names and request files written to do harm run nothing but vellum (a
  marker file that a command would create stays absent), write nothing outside
  the cache, name each bad line, and the good requests are still done;
- a log that says listings need formatting makes latexmk run vellumtex and
  LaTeX again, after the cache and latexmk's database are removed, and
  under another engine; latexmk -C removes the list of listings too;
- a changed environment body gives a new fragment and the old one is removed;
- with no vellum, each listing is a LaTeX error with its line and the cause,
  and latexmk fails;
- a misspelt language, a missing file and a missing definitions file fail
  latexmk with each listing's line and cause in the log; once mended, one
  latexmk formats them all;
- an edited definitions file, or a new vellum, formats again exactly the
  listings it affects (counted), and a VELLUMDEF exported after a failed
  build is taken up by the next latexmk;
- \vellumfile works inside arguments (footnotes, \parbox, minipage, table
  cells, \newcommand bodies, beamer frames without [fragile]); vellumcode in
  one is one clear error;
- bad key values are warnings that name the key, the value and the line;
- inline code in a section title reaches the table of contents, a running
  head in capitals (the code left as it is) and the PDF bookmark, and works
  in a footnote and in beamer frames without [fragile].

  check_code.py --bin BINDIR
"""
import argparse
import glob
import os
import re
import shutil
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texlib  # noqa: E402

ROOT = texlib.ROOT
EXAMPLES = os.path.join(ROOT, "examples")
RULE = os.path.join(ROOT, "tex", "vellum.latexmk")
WARNING = re.compile(r"^Vellum: (\d+) listings? needs? formatting: run `vellumtex (\S+)` and LaTeX again$",
                     re.M)
KEY_FILE = re.compile(r"^[0-9A-F]{32}\.(tex|code)$")
SIGNATURES = "vellumtex.sig"  # what each fragment was made with


def setup_path(work, bindir, with_vellum=True):
    """A folder for PATH: a vellum that logs each start and runs the real one,
    and a copy of vellumtex, which runs the vellum beside it.  Returns (env,
    log file)."""
    tools = os.path.join(work, "tools")
    os.makedirs(tools, exist_ok=True)
    log = os.path.join(work, "vellum-starts.log")
    if with_vellum:
        with open(os.path.join(tools, "vellum"), "w") as f:
            f.write("#!/bin/sh\necho start >> '%s'\nexec '%s' \"$@\"\n"
                    % (log, os.path.join(bindir, "vellum")))
        os.chmod(os.path.join(tools, "vellum"), 0o755)
    shutil.copy2(os.path.join(bindir, "vellumtex"), os.path.join(tools, "vellumtex"))
    env = texlib.tex_env()
    # Only this folder and the system's: an installed vellum must not stand in.
    env["PATH"] = tools + os.pathsep + "/usr/bin:/bin"
    env["VELLUMDEF"] = texlib.example_defs()
    env.pop("VELLUM_COMMANDS", None)
    return env, log


def starts(log):
    if not os.path.exists(log):
        return 0
    with open(log) as f:
        return sum(1 for _ in f)


def run(cmd, cwd, env, timeout=600):
    r = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=timeout)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def copy_example(work):
    for name in ("listings.tex", "hello.c", "run.sh"):
        shutil.copy2(os.path.join(EXAMPLES, name), os.path.join(work, name))


def read_log(work, job):
    path = os.path.join(work, job + ".log")
    return open(path, "rb").read().decode("utf-8", "replace") if os.path.exists(path) else ""


def pages(pdf, out_prefix):
    subprocess.run(["pdftoppm", "-r", "40", "-png", pdf, out_prefix], check=True)
    return [open(p, "rb").read() for p in sorted(glob.glob(out_prefix + "*.png"))]


def guessed_extensions(tex):
    """Extensions of the \\vellumfile names whose language vellum guesses."""
    exts = set()
    for m in re.finditer(r"\\vellumfile(\[([^\]]*)\])?\{([^}]*)\}", open(tex).read()):
        if "language" not in (m.group(2) or ""):
            exts.add(m.group(3).rsplit(".", 1)[-1])
    return exts


def check_latexmk(t, bindir, top, engine_flag, engine):
    work = os.path.join(top, "latexmk" + engine_flag)
    os.makedirs(work)
    copy_example(work)
    env, log = setup_path(work, bindir)
    cmd = ["latexmk", "-r", RULE, engine_flag, "-interaction=nonstopmode", "-halt-on-error",
           "listings.tex"]
    rc, out = run(cmd, work, env)
    lg = read_log(work, "listings")
    label = "latexmk %s" % engine_flag
    if not t.check(label + " builds", rc == 0 and os.path.exists(os.path.join(work, "listings.pdf")),
                   out[-600:]):
        return None
    t.check(label + ": no listing left to format", not WARNING.search(lg),
            WARNING.search(lg).group(0) if WARNING.search(lg) else "")
    text = texlib.pdftotext(os.path.join(work, "listings.pdf"))
    # The formatted listing of hello.c has its file heading; inline code and
    # code of the environments come through as text.
    for want in ("hello.c", "bytes", "count_vowels(argv[i])", "def vowels(s):",
                 "procedure Greet(name: string);", "sort -t: -k2 -n", "echo $? prints 1"):
        t.check("%s: %r on the page" % (label, want), want in text)
    # Listings with a language share one process; a language guessed from
    # an extension needs one of its own.
    first = starts(log)
    want = max(1, len(guessed_extensions(os.path.join(work, "listings.tex"))))
    t.check("%s: %d vellum starts for 10 listings in 5 languages" % (label, first),
            first == want, "wanted %d" % want)
    rc, out = run(cmd, work, env)
    t.check("%s: second run starts vellum zero times" % label,
            rc == 0 and starts(log) == first, "%d more starts" % (starts(log) - first))
    # The cache holds exactly the fragments the document names.
    cache = os.path.join(work, "_vellum-listings")
    t.check("%s: every cache file has its key's name" % label,
            all(KEY_FILE.match(n) or n in (SIGNATURES, "VELLUM-CACHE") for n in os.listdir(cache)),
            str(os.listdir(cache)))
    rc, out = run(["latexmk", "-r", RULE, "-c", "listings.tex"], work, env)
    t.check("%s: latexmk -c removes the requests and the cache" % label,
            rc == 0 and not os.path.exists(cache)
            and not os.path.exists(os.path.join(work, "listings.vlr")), out[-400:])
    return os.path.join(work, "listings.pdf") if engine == "pdflatex" else None


def tree(folder):
    """Every file below folder (links not followed), with its content."""
    found = {}
    for base, dirs, files in os.walk(folder):
        for n in files:
            path = os.path.join(base, n)
            found[os.path.relpath(path, folder)] = (open(path, "rb").read()
                                                    if not os.path.islink(path) else b"link")
    return found


def check_clean_only_own(t, bindir, top):
    """latexmk -c and -C with the rule remove only what Vellum made: a cache
    folder that is a link (to a folder of Vellum's own files, or to the
    document's folder) or that lacks vellumtex's marker, and request files
    that are links or not Vellum's, are left alone with a message."""
    key = "0123456789ABCDEF0123456789ABCDEF"
    own = {"VELLUM-CACHE": b"marker\n", key + ".tex": b"\\L{}\n", key + ".code": b"x\n",
           "notes.txt": b"mine\n"}
    setups = {
        "link to a folder of cache files": lambda w: (
            os.makedirs(os.path.join(w, "elsewhere")),
            [open(os.path.join(w, "elsewhere", n), "wb").write(c) for n, c in own.items()],
            os.symlink(os.path.join(w, "elsewhere"), os.path.join(w, "_vellum-d"))),
        "link to the document's folder": lambda w: (
            [open(os.path.join(w, n), "wb").write(c) for n, c in own.items()],
            os.symlink(".", os.path.join(w, "_vellum-d"))),
        "folder without the marker": lambda w: (
            os.makedirs(os.path.join(w, "_vellum-d")),
            [open(os.path.join(w, "_vellum-d", n), "wb").write(c) for n, c in own.items()
             if n != "VELLUM-CACHE"]),
        "request files that are links or not Vellum's": lambda w: (
            open(os.path.join(w, "precious"), "wb").write(b"vellum-requests 1\n"),
            os.symlink("precious", os.path.join(w, "d.vlr")),
            open(os.path.join(w, "d.vlt"), "wb").write(b"my own notes\n")),
        "a link named like the list of listings": lambda w: (
            open(os.path.join(w, "notes.lov"), "wb").write(b"\\contentsline {vellumlisting}\n"),
            os.symlink("notes.lov", os.path.join(w, "d.lov"))),
    }
    for flag in ("-c", "-C"):
        for label, plant in setups.items():
            work = os.path.join(top, "clean%s-%d" % (flag, len(os.listdir(top))))
            os.makedirs(work)
            env, log = setup_path(work, bindir)
            with open(os.path.join(work, "d.tex"), "w") as f:
                f.write("\\documentclass{article}\n\\usepackage{vellum}\n\\begin{document}\n"
                        "x\n\\end{document}\n")
            plant(work)
            before = tree(work)
            rc, out = run(["latexmk", "-r", RULE, flag, "d.tex"], work, env)
            after = tree(work)
            lost = sorted(set(before) - set(after))
            t.check("latexmk %s, %s: every file stays" % (flag, label), rc == 0 and not lost,
                    "lost %s; %s" % (lost, out[-400:]))
            t.check("latexmk %s, %s: a message says so" % (flag, label), "left alone" in out,
                    out[-400:])


STALE_DOCUMENT = r"""\documentclass{article}
\usepackage{vellum}
\begin{document}
\listofvellum
Inline \vellumverb{python}|x = "ab" # c| and \vellumverb{c}|int y;|.
\begin{vellumcode}[caption=Code]{python}
def f(x):
    return "s"  # c
\end{vellumcode}
\vellumfile[language=c]{one.c}
\end{document}
"""
ONE_FILE_DOCUMENT = r"""\documentclass{article}
\usepackage{vellum}
\begin{document}
\vellumfile{one.py}
\end{document}
"""


def check_stale_state(t, bindir, top):
    """A LaTeX log that says listings need formatting makes latexmk run
    vellumtex and LaTeX again, whatever latexmk's own records say: after the
    cache and latexmk's database are removed (the requests LaTeX writes are
    then just what they were, and the stamp is still there), or with another
    engine whose output makes latexmk change its rules.  latexmk -C then
    removes the list of listings too."""
    cases = (
        ("cache and database removed", STALE_DOCUMENT, "-pdf",
         ("_vellum-d", "d.aux", "d.fdb_latexmk"), "-pdf", "-interaction=nonstopmode"),
        ("cache, database and PDF removed, then XeLaTeX", ONE_FILE_DOCUMENT, "-pdf",
         ("_vellum-d", "d.aux", "d.fdb_latexmk", "d.pdf"), "-xelatex", "-silent"),
    )
    listed = None
    for label, document, first, removed, again, mode in cases:
        if again == "-xelatex" and "xelatex" not in texlib.engines():
            continue
        work = os.path.join(top, "stale-%d" % len(os.listdir(top)))
        os.makedirs(work)
        env, log = setup_path(work, bindir)
        env.pop("VELLUMDEF")  # as the README has it: the build finds its own
        with open(os.path.join(work, "d.tex"), "w") as f:
            f.write(document)
        with open(os.path.join(work, "one.c"), "w") as f:
            f.write("int one(void) { return 1; }\n")
        with open(os.path.join(work, "one.py"), "w") as f:
            f.write("def one():\n    return 1  # c\n")
        rc, out = run(["latexmk", "-r", RULE, first, mode, "d.tex"], work, env)
        if not t.check("%s: the first build succeeds" % label, rc == 0, out[-600:]):
            continue
        for name in removed:
            path = os.path.join(work, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        # Requests and stamp written a while before (as by a build of a
        # minute ago), so that latexmk, which has only the log to go by,
        # takes requests written anew just as they were for no change.
        then = time.time() - 60
        for name in ("d.vlr", "d.vlt"):
            os.utime(os.path.join(work, name), (then, then))
        rc, out = run(["latexmk", "-r", RULE, again, mode, "d.tex"], work, env)
        listed = listed or (work, env)
        lg = read_log(work, "d")
        pdf = os.path.join(work, "d.pdf")
        t.check("%s: latexmk %s formats the listings again" % (label, again),
                rc == 0 and not WARNING.search(lg) and os.path.exists(pdf)
                and {"def", "return"} <= texlib.bold_words(pdf),
                (WARNING.search(lg).group(0) if WARNING.search(lg) else "") + out[-600:])
    if listed is None:
        return
    # The list of listings is the style's too: -C removes it with the rest.
    work, env = listed
    had = os.path.exists(os.path.join(work, "d.lov"))
    rc, out = run(["latexmk", "-r", RULE, "-C", "d.tex"], work, env)
    left = [n for n in ("d.lov", "d.vlr", "d.vlt", "_vellum-d", "d.pdf")
            if os.path.lexists(os.path.join(work, n))]
    t.check("latexmk -C removes the list of listings with the rest",
            had and rc == 0 and not left, "left %s; %s" % (left, out[-400:]))


ODD_DOCUMENT = r"""\documentclass{article}
\usepackage{vellum}
\begin{document}
\vellumfile[language=c]{+c}
\vellumfile[language=c]{+a}
\vellumset{cachedir=cache}
\begin{vellumcode}{c}
int spelled_one(void);
\end{vellumcode}
\vellumset{cachedir=./cache/}
\begin{vellumcode}{c}
int spelled_two(void);
\end{vellumcode}
\vellumset{cachedir=~/x}
\begin{vellumcode}{c}
int home_folder(void);
\end{vellumcode}
\vellumset{cachedir=.git}
\begin{vellumcode}{c}
int dot_folder(void);
\end{vellumcode}
\end{document}
"""
DEVICE_DOCUMENT = r"""\documentclass{article}
\usepackage{vellum}
\begin{document}
\vellumfile[language=c]{/dev/zero}
\vellumfile[language=c]{fifo}
After.
\end{document}
"""


def check_odd_inputs(t, bindir, top):
    """File names that vellum could take for options, one cache folder
    written two ways, and cache folders that TeX would not write as named:
    each listing is formatted, the refused folders are named in warnings and
    nothing is written to a "~" or dot-folder.  A device and a FIFO: every
    run ends, and they are refused with a message (by the style under
    LuaLaTeX, by vellumtex, whose reason the next LaTeX run gives, under the
    other two)."""
    for engine in texlib.engines():
        work = os.path.join(top, "odd-" + engine)
        os.makedirs(work)
        env, log = setup_path(work, bindir)
        for name, text in (("+c", "int plus_c(void);\n"), ("+a", "int plus_a(void);\n")):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        os.mkfifo(os.path.join(work, "fifo"))
        for name, text in (("odd.tex", ODD_DOCUMENT), ("dev.tex", DEVICE_DOCUMENT)):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        label = "odd inputs [%s]" % engine
        outs = {}
        try:
            for job in ("odd", "dev"):
                latex = [engine, "-interaction=nonstopmode", job + ".tex"]
                outs[job] = [run(latex, work, env, timeout=120),
                             run(["vellumtex", job], work, env, timeout=60),
                             run(latex, work, env, timeout=120),
                             run(["vellumtex", job], work, env, timeout=60)]
        except subprocess.TimeoutExpired as e:
            t.check(label + ": every run ends", False, str(e))
            continue
        (rc1, out1), (rc2, out2), (rc3, out3), (rc4, out4) = outs["odd"]
        lg = read_log(work, "odd")
        t.check(label + ": LaTeX builds", rc1 == 0 and rc3 == 0 and "\n! " not in lg, lg[-600:])
        t.check(label + ": every listing formatted", not WARNING.search(lg),
                WARNING.search(lg).group(0) if WARNING.search(lg) else "")
        text = texlib.pdftotext(os.path.join(work, "odd.pdf")) if rc3 == 0 else ""
        for want in ("plus_c(void);", "plus_a(void);", "spelled_one(void);", "spelled_two(void);",
                     "home_folder(void);", "dot_folder(void);"):
            t.check("%s: %s formatted" % (label, want), want in text, text[-400:])
        t.check(label + ": the refused cache folders are named in warnings",
                "cachedir=~/x is refused" in lg and "cachedir=.git is refused" in lg)
        t.check(label + ": no '~' or dot-folder made",
                not os.path.exists(os.path.join(work, "~"))
                and not os.path.exists(os.path.join(work, ".git")), str(os.listdir(work)))
        # the folder written two ways keeps both fragments after vellumtex's pruning
        cache = os.path.join(work, "cache")
        frags = [n for n in os.listdir(cache) if n.endswith(".tex")] if os.path.isdir(cache) else []
        t.check(label + ": one cache folder written two ways keeps both fragments",
                len(frags) == 2 and "0 files removed" in out4, "%s; %s" % (frags, out4))

        (rc1, out1), (rc2, out2), (rc3, out3), (rc4, out4) = outs["dev"]
        lg = read_log(work, "dev")
        if engine == "lualatex":
            t.check(label + ": the style refuses the device and the FIFO",
                    "`/dev/zero' is not a regular file" in lg and "`fifo' is not a regular file"
                    in lg, lg[-600:])
        else:
            t.check(label + ": vellumtex refuses the device and the FIFO",
                    rc2 == 1 and "/dev/zero is not a regular file" in out2
                    and "fifo is not a regular file" in out2, out2[-600:])
            t.check(label + ": the next LaTeX run gives the reason",
                    lg.count("is not a regular file") >= 2, lg[-600:])
        t.check(label + ": the text after them is there", os.path.exists(
            os.path.join(work, "dev.pdf")) and "After." in texlib.pdftotext(
                os.path.join(work, "dev.pdf")))


def check_killed_vellumtex(t, bindir, top):
    """A vellumtex ended by SIGINT, SIGTERM or SIGHUP ends the vellum it runs
    and leaves no temporary file."""
    import signal
    import time
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        work = os.path.join(top, "killed-%d" % sig)
        os.makedirs(os.path.join(work, "tools"))
        pidfile = os.path.join(work, "vellum.pid")
        with open(os.path.join(work, "tools", "vellum"), "w") as f:
            f.write("#!/bin/sh\necho $$ > '%s'\nexec sleep 60\n" % pidfile)
        os.chmod(os.path.join(work, "tools", "vellum"), 0o755)
        # vellumtex runs the vellum beside it
        shutil.copy2(os.path.join(bindir, "vellumtex"), os.path.join(work, "tools", "vellumtex"))
        env = texlib.tex_env()
        env["PATH"] = os.path.join(work, "tools") + os.pathsep + "/usr/bin:/bin"
        with open(os.path.join(work, "k.vlr"), "w") as f:
            f.write("vellum-requests 1\ndir _vellum-k\ncode %s c 8 - 1\n>int x;\nend 1\n"
                    % ("A" * 32))
        p = subprocess.Popen([os.path.join(work, "tools", "vellumtex"), "k"], cwd=work, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(pidfile) and open(pidfile).read().strip():
                break
            time.sleep(0.05)
        child = int(open(pidfile).read()) if os.path.exists(pidfile) else 0
        time.sleep(0.2)
        p.send_signal(sig)
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
        time.sleep(0.2)
        alive = False
        if child:
            try:
                os.kill(child, 0)
                alive = True
                os.kill(child, signal.SIGKILL)
            except ProcessLookupError:
                pass
        name = signal.Signals(sig).name
        t.check("vellumtex ended by %s: its vellum ends too" % name, child and not alive,
                "child %d" % child)
        left = [n for n in os.listdir(os.path.join(work, "_vellum-k")) if n.startswith(".")]
        t.check("vellumtex ended by %s: no temporary file" % name, not left, str(left))


def check_shell_escape(t, bindir, top, reference_pdf):
    work = os.path.join(top, "shell-escape")
    os.makedirs(work)
    copy_example(work)
    env, log = setup_path(work, bindir)
    # latexmk ran LaTeX twice; the hyperref anchors of a second run do not
    # change the page.
    rc, out = run(["pdflatex", "-shell-escape", "-interaction=nonstopmode", "listings.tex"], work,
                  env)
    lg = read_log(work, "listings")
    ok = t.check("pdflatex -shell-escape builds in one run", rc == 0, out[-600:])
    t.check("pdflatex -shell-escape: no listing left to format", ok and not WARNING.search(lg))
    if ok and reference_pdf:
        a = pages(os.path.join(work, "listings.pdf"), os.path.join(work, "se"))
        b = pages(reference_pdf, os.path.join(work, "mk"))
        t.check("shell escape and latexmk give the same pages (%d)" % len(a), a == b and len(a) > 0,
                "%d and %d pages, %d differ" % (len(a), len(b),
                                                sum(1 for x, y in zip(a, b) if x != y)))


# (TeX itself cannot open a name with a double quote: that one is left to the
# request file check.)
HOSTILE_NAMES = ["a'$(touch MARK)'.c", "b;touch MARK;.c", "-e", "--help", "c d `touch MARK`.c",
                 "e$(touch MARK).c", "-dx", "f|touch MARK.c", "g&&touch MARK.c"]


def check_hostile_names(t, bindir, top):
    for shell_escape in (False, True):
        work = os.path.join(top, "names" + ("-se" if shell_escape else ""))
        os.makedirs(work)
        env, log = setup_path(work, bindir)
        body = []
        for i, n in enumerate(HOSTILE_NAMES):
            with open(os.path.join(work, n), "w") as f:
                f.write("int f%d(void) { return %d; }\n" % (i, i))
            body.append("\\vellumfile[language=c]{%s}\n" % n)
        with open(os.path.join(work, "names.tex"), "w") as f:
            f.write("\\documentclass{article}\n\\usepackage{vellum}\n\\begin{document}\n%s"
                    "\\end{document}\n" % "".join(body))
        label = "hostile file names" + (" (shell escape)" if shell_escape else "")
        first = ["pdflatex", "-interaction=nonstopmode"] + (["-shell-escape"] if shell_escape else [])
        rc1, out1 = run(first + ["names.tex"], work, env)
        rc2, out2 = (0, "") if shell_escape else run(["vellumtex", "names"], work, env)
        rc3, out3 = run(["pdflatex", "-interaction=nonstopmode", "names.tex"], work, env)
        t.check(label + ": the runs succeed", rc1 == 0 and rc2 == 0 and rc3 == 0,
                (out1 + out2 + out3)[-800:])
        t.check(label + ": no command ran (no marker file)",
                not os.path.exists(os.path.join(work, "MARK")))
        text = texlib.pdftotext(os.path.join(work, "names.pdf"))
        lg = read_log(work, "names")
        t.check(label + ": every file formatted", not WARNING.search(lg)
                and all("f%d(void)" % i in text for i in range(len(HOSTILE_NAMES))), text[-300:])


def check_odd_job_names(t, bindir, top):
    """pdfTeX and XeTeX give a job name with a blank in quotes, and a job name
    may begin with "-" (pdflatex -jobname=-x): the requests, the cache folder
    and vellumtex's argument must name the real files."""
    for job, extra in (("my doc", []), ("-x", ["-jobname=-x"])):
        for shell_escape in (False, True):
            work = os.path.join(top, "job%d%s" % (len(extra), "-se" if shell_escape else ""))
            os.makedirs(work)
            env, log = setup_path(work, bindir)
            tex = "my doc.tex"
            with open(os.path.join(work, tex), "w") as f:
                f.write("\\documentclass{article}\n\\usepackage{vellum}\n\\begin{document}\n"
                        "\\begin{vellumcode}{c}\nint spaced(void) { return 7; }\n"
                        "\\end{vellumcode}\n\\end{document}\n")
            label = "job name %r%s" % (job, " (shell escape)" if shell_escape else "")
            latex = ["pdflatex", "-interaction=nonstopmode"] + extra
            rc1, out1 = run(latex + (["-shell-escape"] if shell_escape else []) + [tex], work, env)
            rc2, out2 = (0, "") if shell_escape else run(["vellumtex", "--", job], work, env)
            rc3, out3 = run(latex + [tex], work, env)
            t.check(label + ": the runs succeed", rc1 == 0 and rc2 == 0 and rc3 == 0,
                    (out1 + out2 + out3)[-800:])
            frags = glob.glob(os.path.join(work, "_vellum-" + job, "*.tex"))
            t.check(label + ": the fragment is in _vellum-" + job, len(frags) == 1,
                    str(os.listdir(work)))
            t.check(label + ": the listing is formatted", not WARNING.search(read_log(work, job))
                    and starts(log) == 1, (out1 + out2)[-800:])


def check_duplicates(t, bindir, top):
    """A listing that stands twice in a document (the same code, or a title
    read back from the table of contents) is asked for and counted once."""
    work = os.path.join(top, "twice")
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    with open(os.path.join(work, "r.c"), "w") as f:
        f.write("int twice;\n")
    code = "\\begin{vellumcode}{c}\nint same(void);\n\\end{vellumcode}\n"
    with open(os.path.join(work, "twice.tex"), "w") as f:
        f.write("\\documentclass{article}\n\\usepackage{vellum}\n\\begin{document}\n"
                + code + code + "\\vellumfile{r.c}\n\\vellumfile{r.c}\n\\end{document}\n")
    rc, out = run(["pdflatex", "-interaction=nonstopmode", "twice.tex"], work, env)
    m = WARNING.search(out)
    t.check("a listing twice: counted once in the warning", m is not None and m.group(1) == "2",
            out[-600:])
    with open(os.path.join(work, "twice.vlr")) as f:
        heads = [l.split()[0] for l in f if l.split()[0] in ("file", "code", "keep")]
    t.check("a listing twice: asked for once", sorted(heads) == ["code", "file"], str(heads))


def check_unclosed_in_argument(t, bindir, top):
    """Inside an argument the code is read already: a \\vellumverb whose closing
    delimiter is gone (never written, or lost to a % in the body of a frame
    that is not fragile) ends at the argument's end, at a \\par or an \\end,
    with a warning; the document is made and the text after it kept."""
    work = os.path.join(top, "unclosed")
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    with open(os.path.join(work, "u.tex"), "w") as f:
        f.write("\\documentclass{beamer}\n\\usepackage{vellum}\n\\begin{document}\n"
                "\\begin{frame}{T}\nA \\vellumverb{c}|x % z| B\n\\end{frame}\n"
                "\\begin{frame}{U}\nC \\vellumverb{c}|open D\n\\end{frame}\n"
                "\\begin{frame}{V}\nE\\footnote{F \\vellumverb{c}|open} G\n\\end{frame}\n"
                "\\begin{frame}{W}\nclosed \\vellumverb{c}|a {b} c| H\n\\end{frame}\n"
                "\\end{document}\n")
    rc, out = run(["pdflatex", "-interaction=nonstopmode", "u.tex"], work, env)
    lg = read_log(work, "u")
    t.check("unclosed \\vellumverb in an argument: no TeX error, a PDF",
            rc == 0 and "\n! " not in lg and os.path.exists(os.path.join(work, "u.pdf")), out[-800:])
    t.check("unclosed \\vellumverb in an argument: a warning for each",
            lg.count("ended by the end of the argument") == 3, lg[-600:])
    text = texlib.pdftotext(os.path.join(work, "u.pdf")) if rc == 0 else ""
    t.check("unclosed \\vellumverb in an argument: the frames after it are there",
            all(w in text for w in ("U", "V", "W", "G", "a {b} c H")), text)


def check_hostile_requests(t, bindir, top):
    work = os.path.join(top, "requests")
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    for name in ("good.c", 'q"$(touch MARK)".c'):
        with open(os.path.join(work, name), "w") as f:
            f.write("int good(void) { return 1; }\n")
    k = ["%032X" % (0xABC000 + i) for i in range(10)]
    lines = [
        "vellum-requests 1",
        "dir _cache",
        "file %s - 8 - $(touch MARK)" % k[0],                       # 3: no such file
        "file %s c 8 - ;touch MARK" % k[1],                         # 4: no such file
        "run touch MARK",                                            # 5: unknown
        "file %s c 8;touch MARK - good.c" % k[2],                   # 6: bad tab width
        "file %s c 8 - good.c" % k[3],                               # 7: good
        "dir ../outside",                                            # 8: leaves the folder
        "file %s c 8 - good.c" % k[4],                               # 9: no folder
        "dir /tmp",                                                  # 10: absolute
        "dir _cache",                                                # 11
        "code %s -e 8 - 1" % k[5],                                   # 12: language "-e"
        ">%!touch MARK",
        "code %s latex 8 - 2" % k[6],                                # 14: good, %! never runs
        ">%!touch MARK",
        ">\\input{/etc/passwd}",
        "code %s c 8 - 5" % k[7],                                    # 17: lines missing
        ">x",
        "file ../../%s c 8 - good.c" % k[8],                         # 19: bad key
        "file %s --help 8 - good.c" % k[9],                          # 20: language --help
        "file %s c 8 - q\"$(touch MARK)\".c" % k[0].replace("A", "B"),  # 21: good
        "end 14",
    ]
    with open(os.path.join(work, "evil.vlr"), "w") as f:
        f.write("\n".join(lines) + "\n")
    rc, out = run(["vellumtex", "evil"], work, env)
    t.check("hostile requests: vellumtex fails (status 1)", rc == 1, out[-400:])
    t.check("hostile requests: no command ran (no marker file)",
            not os.path.exists(os.path.join(work, "MARK")))
    t.check("hostile requests: nothing written outside the cache",
            not os.path.exists(os.path.join(top, "outside"))
            and sorted(os.listdir(work)) == sorted(["_cache", "evil.vlr", "good.c", "tools",
                                                    'q"$(touch MARK)".c', "vellum-starts.log"]),
            str(sorted(os.listdir(work))))
    for line in (5, 6, 8, 9, 10, 17, 19):
        t.check("hostile requests: line %d is named" % line, ("evil.vlr:%d:" % line) in out, out)
    cache = os.path.join(work, "_cache")
    made = sorted(n for n in os.listdir(cache) if n.endswith((".tex", ".code"))) if os.path.isdir(cache) else []
    t.check("hostile requests: the good requests are done",
            all(x + ".tex" in made for x in (k[3], k[6], k[0].replace("A", "B"))), str(made))
    t.check("hostile requests: nothing made for the bad ones",
            not any(n.startswith((k[0], k[1], k[2], k[4], k[7], k[8])) for n in made), str(made))


def check_changed_body(t, bindir, top):
    work = os.path.join(top, "changed")
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    doc = os.path.join(work, "doc.tex")

    def build(body):
        with open(doc, "w") as f:
            f.write("\\documentclass{article}\n\\usepackage{vellum}\n\\begin{document}\n"
                    "\\begin{vellumcode}{c}\n%s\n\\end{vellumcode}\n\\end{document}\n" % body)
        run(["pdflatex", "-interaction=nonstopmode", "doc.tex"], work, env)
        run(["vellumtex", "doc"], work, env)
        return set(os.listdir(os.path.join(work, "_vellum-doc"))) - {SIGNATURES, "VELLUM-CACHE"}

    old = build("int a = 1;\t/* first */")
    new = build("int a = 2;\t/* second */")
    t.check("changed body: one fragment and its code before and after",
            len(old) == 2 and len(new) == 2, "%s / %s" % (sorted(old), sorted(new)))
    t.check("changed body: a new fragment, the old one removed", not (old & new), str(new))
    code = [n for n in new if n.endswith(".code")]
    got = open(os.path.join(work, "_vellum-doc", code[0]), "rb").read() if code else b""
    t.check("changed body: the code file holds the body with its tab",
            got == b"int a = 2;\t/* second */\n", repr(got))
    # the same under shell escape, where the style runs vellumtex itself
    run(["pdflatex", "-shell-escape", "-interaction=nonstopmode", "doc.tex"], work, env)
    with open(doc) as f:
        text = f.read()
    with open(doc, "w") as f:
        f.write(text.replace("int a = 2;", "int a = 3;"))
    run(["pdflatex", "-shell-escape", "-interaction=nonstopmode", "doc.tex"], work, env)
    third = set(os.listdir(os.path.join(work, "_vellum-doc"))) - {SIGNATURES, "VELLUM-CACHE"}
    t.check("changed body under shell escape: a new fragment, the old one removed",
            len(third) == 2 and not (third & new), "%s / %s" % (sorted(new), sorted(third)))


def check_missing_vellum(t, bindir, top):
    work = os.path.join(top, "no-vellum")
    os.makedirs(work)
    copy_example(work)
    env, log = setup_path(work, bindir, with_vellum=False)
    if shutil.which("vellum", path=env["PATH"]):
        t.check("missing vellum: skipped, a vellum is installed in /usr/bin", True)
        return
    rc, out = run(["pdflatex", "-shell-escape", "-interaction=nonstopmode", "listings.tex"], work,
                  env)
    lg = read_log(work, "listings")
    t.check("missing vellum: the shell-escape run fails, with a PDF",
            rc != 0 and os.path.exists(os.path.join(work, "listings.pdf")), out[-600:])
    joined = re.sub(r"\n\(vellum\)\s+", " ", lg)
    t.check("missing vellum: an error for each of the 10 listings, with its line and the cause",
            len(re.findall(r"could not be formatted on input line \d+: cannot run vellum", joined))
            == 10, joined[-1500:])
    t.check("missing vellum: nothing is said to be pending", not WARNING.search(lg))
    text = texlib.pdftotext(os.path.join(work, "listings.pdf"))
    t.check("missing vellum: the stand-in shows the code",
            "static int count_vowels(const char *s)" in text and "def vowels(s):" in text)
    rc, out = run(["vellumtex", "listings"], work, env)
    t.check("missing vellum: vellumtex says so and fails", rc == 1 and "cannot run vellum" in out,
            out)
    for name in os.listdir(work):
        if name.startswith("listings.") and name != "listings.tex":
            os.remove(os.path.join(work, name))
    rc, out = run(["latexmk", "-r", RULE, "-pdf", "-interaction=nonstopmode", "listings.tex"], work,
                  env)
    t.check("missing vellum: latexmk fails, the cause in the log",
            rc != 0 and "cannot run vellum" in out
            and "cannot run vellum" in read_log(work, "listings"), out[-600:])


def bold_font(pdf, keyword="int"):
    """The formatted form: keyword set in bold (a stand-in is set in the
    listing font alone)."""
    return keyword in texlib.bold_words(pdf)


def formatted_count(out):
    """Listings formatted, summed over vellumtex's summary lines."""
    return sum(int(n) for n in re.findall(r"vellumtex: \S+: (\d+) listings? formatted", out))


FAULTS = r"""\documentclass{article}
\usepackage{vellum}
\begin{document}
Inline \vellumverb{pyton}|x = 1|.

\vellumfile{missing.c}

\begin{vellumcode}[definitions=nodefs.def]{c}
int n;
\end{vellumcode}
\end{document}
"""


def check_faults(t, bindir, top, engine_flag):
    work = os.path.join(top, "faults" + engine_flag)
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    doc = os.path.join(work, "faults.tex")
    with open(doc, "w") as f:
        f.write(FAULTS)
    cmd = ["latexmk", "-r", RULE, engine_flag, "-interaction=nonstopmode", "faults.tex"]
    rc, out = run(cmd, work, env)
    lg = re.sub(r"\n\(vellum\)\s+", " ", read_log(work, "faults"))
    label = "faults %s" % engine_flag
    t.check(label + ": latexmk fails", rc != 0, out[-600:])
    for what, pattern in (("the misspelt language", r"Error: The listing \\vellumverb \{x = 1\} could not "
                           r"be formatted on input line 4: no entry for language pyton"),
                          ("the missing file", r"Error: File `missing\.c' not found on input line 6"),
                          ("the missing definitions file",
                           r"Error: The listing \\begin\{vellumcode\} could not be formatted on input "
                           r"line 8: cannot find vellumdef file `nodefs\.def'")):
        t.check("%s: the log names %s, its line and the cause" % (label, what),
                re.search(pattern, lg) is not None, lg[-1500:])
    t.check(label + ": nothing is said to be pending", not WARNING.search(lg))
    # Mended: one latexmk makes the formatted PDF.
    shutil.copy2(texlib.example_defs(), os.path.join(work, "nodefs.def"))
    with open(os.path.join(work, "missing.c"), "w") as f:
        f.write("int found(void) { return 1; }\n")
    with open(doc, "w") as f:
        f.write(FAULTS.replace("pyton", "python"))
    rc, out = run(cmd, work, env)
    lg = read_log(work, "faults")
    pdf = os.path.join(work, "faults.pdf")
    text = texlib.pdftotext(pdf) if os.path.exists(pdf) else ""
    t.check(label + ": mended, one latexmk succeeds", rc == 0 and "\n! " not in lg, out[-800:])
    t.check(label + ": mended, every listing formatted",
            not WARNING.search(lg) and "int found(void)" in text and bold_font(pdf), text[-400:])


def check_vellumdef_set_later(t, bindir, top):
    """A VELLUMDEF that names no file fails the build; exported anew, the
    next latexmk formats the listings (latexmk itself cannot see the
    environment change: the rule makes it)."""
    work = os.path.join(top, "vellumdef-later")
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    env["VELLUMDEF"] = os.path.join(work, "nowhere.def")
    with open(os.path.join(work, "later.tex"), "w") as f:
        f.write(TWO_LANGUAGES)
    cmd = ["latexmk", "-r", RULE, "-pdf", "-interaction=nonstopmode", "later.tex"]
    rc, out = run(cmd, work, env)
    lg = re.sub(r"\n\(vellum\)\s+", " ", read_log(work, "later"))
    t.check("VELLUMDEF of no file: latexmk fails, the log says why",
            rc != 0 and "cannot find vellumdef file" in lg, out[-600:])
    # Beside the job's stamp, which goes, a FIFO with a stamp's name (the
    # rule must not wait for a writer) and a file of someone else's that is
    # no stamp: both stay as they are.
    os.mkfifo(os.path.join(work, "pipe.vlt"))
    with open(os.path.join(work, "notes.vlt"), "w") as f:
        f.write("% VELLUMDEF /elsewhere\n")
    env["VELLUMDEF"] = texlib.example_defs()
    try:
        rc, out = run(cmd, work, env, timeout=300)
    except subprocess.TimeoutExpired:
        rc, out = "timeout", ""
    pdf = os.path.join(work, "later.pdf")
    t.check("VELLUMDEF exported anew: the next latexmk formats the listings",
            rc == 0 and os.path.exists(pdf) and bold_font(pdf)
            and not WARNING.search(read_log(work, "later")), "%s %s" % (rc, out[-800:]))
    t.check("VELLUMDEF exported anew: a FIFO and a file that is no stamp, named *.vlt, stay",
            stat.S_ISFIFO(os.lstat(os.path.join(work, "pipe.vlt")).st_mode)
            and os.path.exists(os.path.join(work, "notes.vlt")))


TWO_LANGUAGES = r"""\documentclass{article}
\usepackage{vellum}
\begin{document}
\begin{vellumcode}{c}
int counter;
\end{vellumcode}
\begin{vellumcode}{python}
def f(x): return x
\end{vellumcode}
\begin{vellumcode}{python}
y = f(counter)
\end{vellumcode}
\end{document}
"""


def check_definitions_changed(t, bindir, top):
    work = os.path.join(top, "defs-changed")
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    defs = os.path.join(work, "my.def")
    shutil.copy2(texlib.example_defs(), defs)
    env["VELLUMDEF"] = defs
    with open(os.path.join(work, "two.tex"), "w") as f:
        f.write(TWO_LANGUAGES)
    cmd = ["latexmk", "-r", RULE, "-pdf", "-interaction=nonstopmode", "two.tex"]
    rc, out = run(cmd, work, env)
    pdf = os.path.join(work, "two.pdf")
    t.check("definitions: the first latexmk formats 3 listings", rc == 0 and formatted_count(out) == 3
            and not bold_font(pdf, "counter"), out[-600:])
    # Python gets a keyword: its two listings are made again, the C one not.
    with open(defs) as f:
        text = f.read()
    edited = re.sub(r"^(Python\|[^\n]*\n\t:kw=)", r"\1counter ", text, count=1, flags=re.M)
    t.check("definitions: the Python entry edited", edited != text)
    text = edited
    with open(defs, "w") as f:
        f.write(text)
    rc, out = run(cmd, work, env)
    t.check("definitions: an edited Python entry formats the 2 Python listings and no other",
            rc == 0 and formatted_count(out) == 2, out[-800:])
    # The fragments made anew keep their names: the same latexmk runs LaTeX
    # again, and the page shows the new keyword.
    t.check("definitions: the page shows the Python listing made anew", bold_font(pdf, "counter"))
    rc, out = run(cmd, work, env)
    t.check("definitions: then nothing is formatted", rc == 0 and formatted_count(out) == 0,
            out[-400:])
    # a new vellum (here a changed program file) formats everything again
    with open(os.path.join(work, "tools", "vellum"), "a") as f:
        f.write("# a new vellum\n")
    rc, out = run(cmd, work, env)
    t.check("definitions: a new vellum formats all 3 again", rc == 0 and formatted_count(out) == 3,
            out[-800:])


IN_ARGUMENTS = r"""\documentclass{article}
\usepackage{vellum}
\newcommand\showfile[1]{\vellumfile{#1}}
\begin{document}
Text.\footnote{A note: \vellumfile{note.c}}

\parbox{10cm}{\vellumfile{box.c}}

\begin{minipage}{10cm}\vellumfile{mini.c}\end{minipage}

\begin{tabular}{p{10cm}}
\vellumfile{cell.c} \\
\end{tabular}

\showfile{macro.c}
%TCOLORBOX%
\end{document}
"""
BEAMER_FILE = r"""\documentclass{beamer}
\usepackage{vellum}
\begin{document}
\begin{frame}{Plain}
\vellumfile{frame.c}
\end{frame}
\end{document}
"""
NAMES = ["note", "box", "mini", "cell", "macro", "frame", "tcb"]


def check_file_in_arguments(t, bindir, top, engine):
    work = os.path.join(top, "args-" + engine)
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    for n in NAMES:
        with open(os.path.join(work, n + ".c"), "w") as f:
            f.write("int %s_value(void) { return 1; }\n" % n)
    tcb = subprocess.run(["kpsewhich", "tcolorbox.sty"], stdout=subprocess.PIPE).returncode == 0
    doc = IN_ARGUMENTS.replace("%TCOLORBOX%", "\\begin{tcolorbox}\\vellumfile{tcb.c}\\end{tcolorbox}"
                               if tcb else "")
    if tcb:
        doc = doc.replace("\\usepackage{vellum}", "\\usepackage{vellum}\n\\usepackage{tcolorbox}")
    flag = {"pdflatex": "-pdf", "lualatex": "-lualatex", "xelatex": "-xelatex"}[engine]
    for name, text, want in (("args", doc, NAMES[:5] + (["tcb"] if tcb else [])),
                             ("frames", BEAMER_FILE, ["frame"])):
        with open(os.path.join(work, name + ".tex"), "w") as f:
            f.write(text)
        rc, out = run(["latexmk", "-r", RULE, flag, "-interaction=nonstopmode", name + ".tex"],
                      work, env)
        pdf = os.path.join(work, name + ".pdf")
        label = "\\vellumfile in arguments (%s, %s)" % (name, engine)
        lg = read_log(work, name)
        t.check(label + ": builds without an error", rc == 0 and "\n! " not in lg, out[-800:])
        got = texlib.pdftotext(pdf) if os.path.exists(pdf) else ""
        for n in want:
            t.check("%s: %s.c formatted" % (label, n), "int %s_value(void)" % n in got, got[-400:])
        t.check(label + ": the formatted form (a bold keyword)",
                os.path.exists(pdf) and bold_font(pdf) and not WARNING.search(lg))


CODE_IN_FRAME = r"""\documentclass{beamer}
\usepackage{vellum}
\begin{document}
\begin{frame}{Not fragile}
\begin{vellumcode}{c}
int x;
\end{vellumcode}
After.
\end{frame}
\end{document}
"""
BAD_VALUES = r"""\documentclass{article}
\usepackage{vellum}
\begin{document}
\begin{vellumcode}[size=hugee]{c}
int a;
\end{vellumcode}
\vellumset{highlight={5-3}}
\vellumset{stepnumber=-1}
\end{document}
"""


def check_messages(t, bindir, top):
    work = os.path.join(top, "messages")
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    with open(os.path.join(work, "frame.tex"), "w") as f:
        f.write(CODE_IN_FRAME)
    rc, out = run(["pdflatex", "-interaction=nonstopmode", "frame.tex"], work, env)
    lg = re.sub(r"\n\(vellum\)\s+", " ", read_log(work, "frame"))
    errors = re.findall(r"^! .*", lg, re.M)
    t.check("vellumcode in a frame without [fragile]: one error, naming [fragile] and the line",
            len(errors) == 1 and "[fragile]" in errors[0] and "on input line" in errors[0],
            "\n".join(errors) or lg[-800:])
    text = texlib.pdftotext(os.path.join(work, "frame.pdf"))
    t.check("vellumcode in a frame without [fragile]: the text after it is there", "After." in text,
            text)
    with open(os.path.join(work, "bad.tex"), "w") as f:
        f.write(BAD_VALUES)
    rc, out = run(["pdflatex", "-interaction=nonstopmode", "bad.tex"], work, env)
    lg = re.sub(r"\n\(vellum\)\s+", " ", read_log(work, "bad"))
    for key, value, line in (("size", "hugee", 4), ("highlight", "5-3", 7), ("stepnumber", "-1", 8)):
        t.check("bad value %s=%s: a warning naming both and line %d" % (key, value, line),
                re.search(r"Warning: `%s' is no value of key `%s'; ignored on input line %d"
                          % (re.escape(value), key, line), lg) is not None, lg[-1200:])
    t.check("bad values: the document is made", rc == 0, out[-400:])
    m = WARNING.search(lg)
    t.check("one listing pending: \"1 listing needs formatting\"",
            m is not None and m.group(0).startswith("Vellum: 1 listing needs formatting:"),
            m.group(0) if m else "no message")


FRAGILE = r"""\documentclass{article}
\usepackage{vellum}
\usepackage{hyperref}
\pagestyle{headings}
\begin{document}
\tableofcontents
\section{Using \vellumverb{c}|p->next| and \vellumverb{c}{f({x})}}
Text.\footnote{In a note: \vellumverb{c}+a^b_c+.}
\newpage
More text.
\end{document}
"""
BEAMER = r"""\documentclass{beamer}
\usepackage{vellum}
\begin{document}
\begin{frame}{Frame with \vellumverb{c}|i++|}
A plain frame: \vellumverb{c}|while (x) y--;| and \vellumverb{c}{a && b}.
\end{frame}
\begin{frame}[fragile]{Fragile}
\begin{vellumcode}{c}
int main(void) { return 42; }
\end{vellumcode}
\end{frame}
\end{document}
"""


def bookmarks(out_file):
    """The titles of hyperref's bookmark file, decoded from its PDF strings."""
    titles = []
    for line in open(out_file, "rb").read().decode("latin-1").splitlines():
        m = re.search(r"\{\\376\\377(.*?)\}\{\}%", line)
        if m:
            raw = re.sub(r"\\([0-7]{3})", lambda g: chr(int(g.group(1), 8)), m.group(1))
            raw = re.sub(r"\\(.)", r"\1", raw)
            titles.append(raw.encode("latin-1").decode("utf-16-be", "replace"))
    return titles


def check_fragile(t, bindir, top, engine):
    work = os.path.join(top, "fragile-" + engine)
    os.makedirs(work)
    env, log = setup_path(work, bindir)
    for name, text in (("fragile", FRAGILE), ("slides", BEAMER)):
        with open(os.path.join(work, name + ".tex"), "w") as f:
            f.write(text)
        outs = []
        for step in ([engine], ["vellumtex"], [engine], [engine]):
            cmd = step + (["-interaction=nonstopmode", name + ".tex"] if step[0] != "vellumtex"
                          else [name])
            outs.append(run(cmd, work, env))
        ok = all(rc == 0 for rc, _ in outs)
        label = "%s [%s]" % (name, engine)
        lg = read_log(work, name)
        t.check(label + ": builds, every listing formatted", ok and not WARNING.search(lg),
                "".join(o for _, o in outs)[-600:])
        if not ok:
            continue
        pdf = os.path.join(work, name + ".pdf")
        if name == "fragile":
            toc = texlib.pdftotext(pdf, "-f", "1", "-l", "1")
            t.check(label + ": the table of contents has the code",
                    "Using p->next and f({x})" in toc, toc[:300])
            head = texlib.pdftotext(pdf, "-f", "2", "-l", "2")
            t.check(label + ": the running head is in capitals, the code as it is",
                    "USING p->next AND f({x})" in head, head[:300])
            t.check(label + ": the footnote has the code", "In a note: a^b_c." in toc, toc[-300:])
            marks = bookmarks(os.path.join(work, "fragile.out"))
            t.check(label + ": the bookmark has the code",
                    "Using p->next and f({x})" in marks, str(marks))
        else:
            text = texlib.pdftotext(pdf)
            for want in ("Frame with i++", "while (x) y--; and a && b.",
                         "int main(void) { return 42; }"):
                t.check("%s: %r" % (label, want), want in text, text[:400])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    args = ap.parse_args()
    bindir = texlib.find_bin(args.bin)
    if not os.access(os.path.join(bindir, "vellumtex"), os.X_OK):
        sys.exit("no vellumtex in %s" % bindir)
    t = texlib.Tally("tex-code")
    top = texlib.workdir("vellum-code-")
    # A copy of the rule, away from the source tree: read from tex/, the
    # rule would run the tree's build/bin/vellumtex, not the one on the PATH
    # of each check (whose vellum counts its starts).
    global RULE
    os.makedirs(os.path.join(top, "rule"))
    RULE = shutil.copy2(RULE, os.path.join(top, "rule", "vellum.latexmk"))
    reference = None
    for flag, engine in (("-pdf", "pdflatex"), ("-lualatex", "lualatex"), ("-xelatex", "xelatex")):
        if engine in texlib.engines():
            pdf = check_latexmk(t, bindir, top, flag, engine)
            reference = reference or pdf
    # Kept for the comparison of pages; the latexmk -c above left the PDF.
    check_shell_escape(t, bindir, top, reference)
    check_clean_only_own(t, bindir, top)
    check_stale_state(t, bindir, top)
    check_odd_inputs(t, bindir, top)
    check_killed_vellumtex(t, bindir, top)
    check_hostile_names(t, bindir, top)
    check_odd_job_names(t, bindir, top)
    check_duplicates(t, bindir, top)
    check_unclosed_in_argument(t, bindir, top)
    check_hostile_requests(t, bindir, top)
    check_changed_body(t, bindir, top)
    check_missing_vellum(t, bindir, top)
    for flag, engine in (("-pdf", "pdflatex"), ("-lualatex", "lualatex"), ("-xelatex", "xelatex")):
        if engine in texlib.engines():
            check_faults(t, bindir, top, flag)
    check_definitions_changed(t, bindir, top)
    check_vellumdef_set_later(t, bindir, top)
    check_messages(t, bindir, top)
    for engine in texlib.engines():
        check_file_in_arguments(t, bindir, top, engine)
    for engine in texlib.engines():
        check_fragile(t, bindir, top, engine)
    status = t.finish()
    if status == 0:
        shutil.rmtree(top, ignore_errors=True)
    else:
        print("work folders kept in %s" % top)
    return status


if __name__ == "__main__":
    sys.exit(main())
