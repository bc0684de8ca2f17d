"""Per-language table of the real-code check (run.py).

Each entry:
  lang    the name given to vellum -l
  files   sources of real files, each one of
            ("deb", PACKAGE, GLOB)   the files that GLOB finds when PACKAGE is
                                     installed; otherwise PACKAGE is fetched
                                     and unpacked into the cache and GLOB is
                                     taken inside it
            ("jar", PACKAGE, JAR, GLOB)  members of a jar of a Debian package
            ("npm", PACKAGE, GLOB)      files of an npm package (only where
                                     Debian ships no code of the language)
  take    how many files to take from each source (default 2), or a tuple
          with one count per source
  procs   a regular expression for an independent count of procedures: the
          number of source lines it finds (None: no procedures)
  tol     (relative, absolute): the \\index{ count may differ from that
          count by the larger of relative*count and absolute
  procs_strip  a regular expression for text to blank out before counting
  ext_other    extensions of the files that stand for another language in
               the extensions entry (.pl is Perl, .m Objective-C, .h C)
  open_if a regular expression over the whole source: where it matches, the
          file really ends inside a comment or string, and the formatted
          text may end inside one too
  why     what the tolerance allows for
  pyg     the Pygments lexer (its alias) that the comparison of comment,
          string and code runs against (run.py, lexcompare.py); without it
          the language is not compared
  lex_gap why the agreement stays under 97 %: a construct that no
          capability of the definitions file can express
  lex_min with lex_gap: the agreement reached, which the check then holds
"""

EXPO = "expo-modules-core@2.2.3"
EXPO_CONSTANTS = "expo-constants@17.0.8"

# A line that holds a function definition in the C family: a name and a
# parenthesised list without ";", not a control statement, ending the line
# or followed by a body.
CXX_DEF = (r"^\s*(?!(if|for|while|switch|return|else|case|do|catch|sizeof)\b)[A-Za-z_~][\w:<>*&,\s~]*"
           r"\b\w+\s*\([^;]*\)\s*(const|override|noexcept|final|\s)*(\{[^;]*|\{.*\}\s*)?$")
# The same for D, whose headers may carry a template parameter list and
# attributes after the parameters.
D_DEF = (r"^\s*(?!(if|for|foreach|while|switch|return|else|case|do|catch|version|debug|static\s+if|with"
         r"|assert|mixin|scope)\b)[A-Za-z_][\w!.\[\]*,\s()]*\b\w+\s*(\([^;=]*\)\s*)?\([^;=]*\)[\w\s@()]*(\{.*)?$")

LANGUAGES = [
    dict(lang="C", pyg="c", files=[("deb", "zlib1g-dev", "/usr/share/doc/zlib1g-dev/examples/*.c"),
                                       ("deb", "nettle-dev", "/usr/share/doc/nettle-dev/examples/*.c")],
         take=(3, 2), procs=r"^(\{\s*$|[A-Za-z_][^;=]*\)\s*\{\s*$)", tol=(0.05, 1),
         why="bodies opening at column 0; a multi-line header is still found"),
    dict(lang="C++", pyg="cpp", files=[("deb", "googletest", "/usr/src/googletest/googlemock/src/gmock-[cs]*.cc"),
                            ("deb", "googletest", "/usr/src/googletest/googletest/src/gtest-[ft]*.cc"),
                            ("deb", "nodejs", "/usr/lib/node_modules/npm/node_modules/node-gyp/src/*.cc")],
         procs=CXX_DEF, tol=(0.30, 2),
         why="headers split over lines (then continuation lines of the body may look like headers)"),
    dict(lang="Objective-C", pyg="objective-c",
         files=[("deb", "cmake-data", "/usr/share/cmake-3.25/Modules/CMakeOBJCCompilerABI.m"),
                ("npm", EXPO, "package/ios/**/*.m")],
         procs=r"^([-+]\s*\(|[A-Za-z_][^;=]*\)\s*\{?\s*$)", tol=(0.10, 2),
         why="method headers split over lines"),
    dict(lang="C#", pyg="csharp", files=[("deb", "gtk-sharp3-examples", "/usr/share/gtk-sharp3-examples/*.cs"),
                                           ("deb", "nodejs", "/usr/lib/node_modules/npm/node_modules/node-gyp/lib/*.cs")],
         take=(3, 1), procs=CXX_DEF, tol=(0.15, 2), why="headers split over lines"),
    dict(lang="Java", pyg="java", files=[("jar", "plm", "usr/share/java/plm-*.jar", "plm/core/model/*.java"),
                                         ("deb", "javacc-doc", "/usr/share/doc/javacc/examples/*/*/*.java")],
         procs=CXX_DEF, tol=(0.15, 2), why="headers split over lines, annotations on the header line"),
    dict(lang="D", pyg="d", files=[("deb", "libgphobos-12-dev", "/usr/lib/gcc/x86_64-linux-gnu/12/include/d/std/a*.d"),
                                   ("deb", "libgtkd-3-dev", "/usr/include/d/gtkd-3/glib/[A-M]*.d")],
         procs=D_DEF, tol=(0.20, 3),
         why="templates with two parameter lists, headers split over lines, code in documentation"),
    dict(lang="Go", pyg="go", files=[("deb", "golang-github-pkg-errors-dev",
                            "/usr/share/gocode/src/github.com/pkg/errors/*.go"),
                                    ("deb", "golang-github-google-uuid-dev",
                                     "/usr/share/gocode/src/github.com/google/uuid/*.go")],
         take=(3, 2), procs=r"^func\s", tol=(0.0, 0)),
    dict(lang="Rust", pyg="rust", files=[("deb", "librust-memchr-dev", "/usr/share/cargo/registry/memchr-*/src/memchr/*.rs"),
                                     ("deb", "librust-itoa-dev", "/usr/share/cargo/registry/itoa-*/src/*.rs")],
         take=(3, 2), procs=r"^\s*(pub(\([\w\s]*\))?\s+)?((const|async|unsafe|extern\s+\"\w+\")\s+)*fn\s+\w+",
         tol=(0.0, 0)),
    dict(lang="Swift", pyg="swift", files=[("npm", EXPO, "package/ios/**/*.swift"),
                                       ("npm", EXPO_CONSTANTS, "package/ios/*.swift")], take=(3, 1),
         procs=r"\bfunc\s+\w+",
         tol=(0.0, 1), why="Swift: Debian ships none; taken from an npm package"),
    dict(lang="Kotlin", pyg="kotlin", files=[("npm", EXPO, "package/android/src/main/java/expo/modules/kotlin/*.kt"),
                                       ("npm", EXPO_CONSTANTS, "package/android/src/main/java/expo/modules/*/*.kt")],
         take=(3, 2), procs=r"\bfun\s+(<[^>]*>\s*)?[\w.<>]*\w\s*[(<]", tol=(0.05, 1),
         why="Kotlin: Debian ships only compiled code; taken from an npm package"),
    dict(lang="Scala", pyg="scala", files=[("jar", "plm", "usr/share/java/plm-*.jar", "lessons/*/*/*.scala")],
         take=3, procs=r"^\s*((override|private|protected|final|implicit)\s+)*def\s+\w+", tol=(0.0, 1)),
    dict(lang="JavaScript", pyg="javascript", files=[("deb", "nodejs", "/usr/lib/node_modules/npm/lib/*.js"),
                                         ("deb", "libjs-sphinxdoc", "/usr/share/javascript/sphinxdoc/1.0/s*.js")],
         take=(3, 2), procs=r"(function\s*\*?\s*\w+\s*\(|^\s*(?!(if|for|while|switch|catch)\b)(async\s+|static\s+|get\s+|set\s+)?[\w#]+\s*\([^;]*\)\s*\{\s*$)",
         tol=(0.10, 2), why="methods whose parameters span lines"),
    dict(lang="TypeScript", pyg="typescript", files=[("deb", "node-tslib", "/usr/share/nodejs/tslib/tslib.d.ts"),
                                   ("npm", EXPO, "package/src/*.ts")],
         procs=r"(function\s*\*?\s*\w+\s*\(|^\s*(async\s+|static\s+|get\s+|set\s+)?\w+\s*\([^;]*\)[^;]*\{\s*$)",
         tol=(0.10, 2)),
    dict(lang="PHP", pyg="php", files=[("deb", "php-psr-log", "/usr/share/php/Psr/Log/*.php"),
                                   ("deb", "php-psr-container", "/usr/share/php/Psr/Container/*.php")],
         take=(4, 2),
         procs=r"\bfunction\s+&?\s*\w+\s*\(", tol=(0.0, 0), procs_nocase=True),
    dict(lang="Python", pyg="python", files=[("deb", "libpython3.11-stdlib", "/usr/lib/python3.11/[a-c]*.py"),
                                             ("deb", "python3-pygments",
                                              "/usr/lib/python3/dist-packages/pygments/formatters/[h-l]*.py")],
         take=(3, 2), procs=r"^\s*(async\s+)?def\s+\w+", tol=(0.0, 0),
         why="a def line inside a triple-quoted string counts: vellum tests the lines of such a string"
             " (the character-literal pair) for headers"),
    dict(lang="Ruby", pyg="ruby", files=[("deb", "ruby-rubygems", "/usr/lib/ruby/vendor_ruby/rubygems/*.rb"),
                                    ("deb", "rake", "/usr/share/rubygems-integration/all/gems/rake-*/lib/rake/*.rb")],
         take=(3, 3), procs=r"^\s*def\s", tol=(0.02, 1)),
    dict(lang="Perl", pyg="perl", files=[("deb", "perl-modules-5.36", "/usr/share/perl/5.36/File/*.pm"),
                                    ("deb", "debconf", "/usr/share/perl5/Debconf/*.pm")],
         take=(3, 3), procs=r"^\s*sub\s+[\w:]+", tol=(0.02, 1),
         open_if=r"\n=(?!cut)\w[^\n]*\n((?!\n=cut)[\s\S])*$", why="a file may end inside its POD text"),
    dict(lang="Lua", pyg="lua", files=[("deb", "lua-penlight", "/usr/share/lua/5.*/pl/[a-l]*.lua"),
                                   ("deb", "texlive-luatex",
                                    "/usr/share/texlive/texmf-dist/tex/luatex/lualibs/lualibs-[a-l]*.lua")],
         take=(3, 2), procs=r"\bfunction\s+[\w.:]+\s*\(", tol=(0.02, 1)),
    dict(lang="Tcl/Tk", pyg="tcl", files=[("deb", "tcl8.6", "/usr/share/tcltk/tcl8.6/*.tcl"),
                               ("deb", "tk8.6", "/usr/share/tcltk/tk8.6/*.tcl")],
         procs=r"^\s*(proc|method)\s", tol=(0.0, 0)),
    dict(lang="sh", pyg="sh", files=[("deb", "gettext-base", "/usr/bin/gettext.sh"),
                           ("deb", "debconf", "/usr/share/debconf/confmodule.sh"),
                           ("deb", "git", "/usr/lib/git-core/git-sh-[is]*[pn]")],
         procs=r"^\s*\w+\s*\(\s*\)", tol=(0.0, 0)),
    dict(lang="Bash", pyg="bash", files=[("deb", "bash-completion", "/usr/share/bash-completion/completions/[a-c]*"),
                                    ("deb", "bats", "/usr/lib/bats-core/*.bash")],
         take=(3, 2), procs=r"^\s*(function\s+[\w-]+|[\w-]+\s*\(\s*\))", tol=(0.05, 1)),
    dict(lang="Awk", pyg="awk", files=[("deb", "gawk", "/usr/share/awk/*.awk"),
                                   ("deb", "mawk", "/usr/share/doc/mawk/examples/*.awk")],
         take=(4, 3),
         procs=r"^\s*func(tion)?\s+\w+", tol=(0.0, 0)),
    dict(lang="Makefile", pyg="make", files=[("deb", "dpkg-dev", "/usr/share/dpkg/*.mk"),
                                        ("deb", "postgresql-common", "/usr/share/postgresql-common/server/*.mk")],
         take=(3, 1), procs=None),
    dict(lang="CMake", pyg="cmake", files=[("deb", "cmake-data", "/usr/share/cmake-3.25/Modules/Check*.cmake"),
                                     ("deb", "libgtest-dev", "/usr/lib/x86_64-linux-gnu/cmake/GTest/GTest*.cmake")],
         take=(3, 2), procs=r"^\s*(function|macro)\s*\(", tol=(0.0, 0), procs_nocase=True),
    dict(lang="SQL", pyg="postgresql", files=[("deb", "postgresql-15", "/usr/share/postgresql/15/extension/*--1.0.sql"),
                                         ("deb", "postgresql-common", "/usr/share/postgresql-common/t/foo/foo-123/*.sql")],
         take=(3, 2), procs=r"create\s+(or\s+replace\s+)?(function|procedure)\s", tol=(0.0, 0),
         procs_nocase=True),
    dict(lang="Verilog", pyg="verilog", files=[("deb", "iverilog", "/usr/share/doc/iverilog/examples/*.v*"),
                                        ("deb", "gtkwave", "/usr/share/doc/gtkwave/examples/*.v")],
         take=(3, 1), procs=r"^\s*(module|macromodule|function|task)\s", tol=(0.0, 0)),
    dict(lang="VHDL", pyg="vhdl", files=[("deb", "ghdl-common", "/usr/lib/ghdl/src/ieee/*-body.vhdl"),
                                     ("deb", "fauhdlc", "/usr/share/fauhdlc/*.vhdl")],
         take=(2, 1), procs=r"^\s*((pure|impure)\s+)?(function|procedure)\s+\w+[^;]*$", tol=(0.20, 2),
         procs_nocase=True, why="profiles that end in ';' on a later line"),
    dict(lang="Pascal", pyg="delphi", files=[("deb", "fpc-source-3.2.2", "/usr/share/fpcsrc/3.2.2/packages/fcl-base/src/[a-c]*.pp"),
                                     ("deb", "castle-game-engine-src", "/usr/src/castle-game-engine-*/base/castle[l-p]*.pas")],
         take=(3, 2), procs=r"^(class\s+)?(procedure|function|constructor|destructor|operator)\s",
         tol=(0.05, 2), procs_nocase=True, procs_strip=r"(?ims)^interface\b.*?^implementation\b",
         why="only headers outside all blocks count (tl); a unit's interface holds declarations only"),
    dict(lang="Modula-2", pyg="modula2", files=[("deb", "libgm2-12-dev", "/usr/lib/gcc/x86_64-linux-gnu/12/m2/m2pim/[A-F]*.mod")],
         take=3, procs=r"^\s*PROCEDURE\s+\w+", tol=(0.0, 0)),
    dict(lang="Ada", pyg="ada", files=[("deb", "gnat-12", "/usr/lib/gcc/x86_64-linux-gnu/12/adainclude/a-c*.adb"),
                                   ("deb", "libadasockets12-dev", "/usr/share/doc/libadasockets12-dev/examples/*.adb")],
         take=(3, 2), procs=r"^\s*((overriding|not\s+overriding)\s+)?(procedure|function)\s+\w+[^;]*$",
         tol=(0.05, 2), procs_nocase=True),
    dict(lang="Fortran", pyg="fortranfixed", files=[("deb", "cmake-data", "/usr/share/cmake-3.25/Modules/FortranCInterface/*.f"),
                                ("deb", "libgfortran-12-dev", "/usr/lib/gcc/x86_64-linux-gnu/12/finclude/omp_lib.h")],
         ext_other=("h",),
         procs=r"^\s.*\b(subroutine|function|program)\s+\w+", tol=(0.0, 0), procs_nocase=True,
         procs_exclude=r"^\s*end"),
    dict(lang="Fortran90", pyg="fortran", files=[("deb", "libgfortran-12-dev", "/usr/lib/gcc/x86_64-linux-gnu/12/finclude/*.f90")],
         procs=r"^\s*[\w\s(),=*]*\b(subroutine|function|program)\s+\w+", tol=(0.0, 0), procs_nocase=True,
         procs_exclude=r"^\s*end"),
    dict(lang="COBOL", pyg="cobol", files=[("deb", "gnucobol3", "/usr/share/gnucobol/copy/*.cpy")], take=3,
         procs=None, why="the copybooks Debian ships hold data descriptions only"),
    dict(lang="Lisp", pyg="common-lisp", files=[("deb", "cl-alexandria", "/usr/share/common-lisp/source/alexandria/alexandria-1/*.lisp"),
                                           ("deb", "cl-ppcre", "/usr/share/common-lisp/source/cl-ppcre/*.lisp")],
         take=(3, 2), procs=r"^\(def(un|macro|method|generic)\s", tol=(0.0, 0)),
    dict(lang="Scheme", pyg="scheme", files=[("deb", "slib", "/usr/share/slib/[a-d]*.scm"),
                                        ("deb", "guile-3.0-dev", "/usr/share/doc/guile-3.0-dev/examples/*/*.scm")],
         take=(3, 2),
         procs=r"^\(define\*?\s+\(", tol=(0.0, 0)),
    dict(lang="Emacs-Lisp", pyg="emacs-lisp", files=[("deb", "elpa-dash", "/usr/share/emacs/site-lisp/elpa-src/dash-*/dash.el"),
                                   ("deb", "manpages", "/usr/share/doc/manpages/man-addons.el"),
                                   ("deb", "elpa-s", "/usr/share/emacs/site-lisp/elpa-src/s-*/s.el")],
         procs=r"^\((cl-)?def(un|macro|subst|generic|method)\s", tol=(0.01, 1),
         why="a name with a character that is no identifier character"),
    dict(lang="Haskell", pyg="haskell", files=[("deb", "hugs", "/usr/lib/hugs/oldlib/[A-D]*.hs"),
                                         ("deb", "alex", "/usr/share/alex/*.hs")],
         take=(3, 2),
         procs=r"^[a-z_][\w']*\s*::", tol=(0.0, 0)),
    dict(lang="OCaml", pyg="ocaml", files=[("deb", "libcmdliner-ocaml-dev",
                               "/usr/share/doc/libcmdliner-ocaml-dev/examples/*.ml"),
                                       ("deb", "libfindlib-ocaml-dev", "/usr/lib/ocaml/findlib/f*.mli")],
         take=(3, 2),
         procs=r"^(let|and)\s+(rec\s+)?[a-z_][\w']*\s+[\w(~?]", tol=(0.0, 0)),
    dict(lang="Erlang", pyg="erlang", files=[("deb", "erlang-src", "/usr/lib/erlang/lib/stdlib-*/src/[a-d]*.erl"),
                                        ("deb", "erlang-cowlib", "/usr/lib/erlang/lib/cowlib-*/include/*.hrl")],
         take=(3, 2), procs=r"^[a-z]\w*\(", tol=(0.0, 0)),
    dict(lang="Prolog", pyg="prolog", files=[("deb", "swi-prolog-core", "/usr/lib/swi-prolog/library/[a-d]*.pl"),
                                        ("deb", "swi-prolog-core-packages", "/usr/lib/swi-prolog/library/chr/[a-c]*.pl")],
         take=(3, 2), procs=r"^[a-z]\w*(\(|\s*:-|\.)", tol=(0.02, 1), ext_other=("pl",),
         why="clause heads whose name is quoted or holds other characters"),
    dict(lang="R", pyg="r", files=[("deb", "r-cran-littler", "/usr/lib/R/site-library/littler/examples/install*.r"),
                                   ("deb", "r-cran-optparse", "/usr/lib/R/site-library/optparse/exec/*.R")],
         take=(3, 2), procs=r"^\s*[\w.]+\s*(<-|=)\s*function\s*\(", tol=(0.0, 0)),
    dict(lang="MATLAB", pyg="octave", files=[("deb", "octave-miscellaneous", "/usr/share/octave/packages/miscellaneous-*/*.m"),
                                        ("deb", "octave-signal", "/usr/share/octave/packages/signal-*/[a-c]*.m")],
         take=(3, 2), procs=r"^\s*function\s", tol=(0.0, 0), ext_other=("m",)),
    dict(lang="LaTeX", pyg="tex", files=[("deb", "texlive-latex-base", "/usr/share/texlive/texmf-dist/tex/latex/base/[a-l]*.sty"),
                                       ("deb", "texlive-latex-recommended",
                                        "/usr/share/texlive/texmf-dist/tex/latex/booktabs/booktabs.sty"),
                                       ("deb", "texlive-latex-recommended",
                                        "/usr/share/texlive/texmf-dist/tex/latex/float/float.sty")],
         take=(3, 1, 1), procs=r"\\(def|gdef|edef|xdef)\s*\\[A-Za-z@]+|\\(newcommand|renewcommand|providecommand|DeclareRobustCommand|newenvironment|renewenvironment)\*?\s*\{?\\?[A-Za-z@]+",
         tol=(0.20, 2), why="the pattern takes any command whose name ends in def, command or environment"),
    dict(lang="PostScript", pyg="postscript", files=[("deb", "vim-runtime", "/usr/share/vim/vim90/print/prolog.ps"),
                                   ("deb", "libgs10-common", "/usr/share/ghostscript/10.*/lib/[a-p]*.ps")],
         procs=r"/[^\s/{}()\[\]<>%]+\s*\{", tol=(0.0, 0)),
    dict(lang="Assembler", pyg="nasm", files=[("deb", "z80asm", "/usr/share/doc/z80asm/examples/*.asm"),
                                             ("deb", "avra", "/usr/share/doc/avra/examples/*.asm")],
         take=(3, 2),
         procs=r"^[A-Za-z_]\w*:", tol=(0.0, 0)),
]
