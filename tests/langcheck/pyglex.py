#!/usr/bin/env python3
"""Classes of source characters as Pygments' lexer sees them.

Run by lexcompare.py under Debian's python3 (package python3-pygments), so
that the comparison uses the lexer that the package lists install, whatever
other Python the machine has first on its path.

Usage: pyglex.py LEXER FILE...
Writes a JSON list with one string per file: for every character of the
file (read as Latin-1, so that characters and bytes correspond) one class
letter, as CLASSES below says.  Blank characters get a blank.
"""

import json
import re
import sys

from pygments.lexers import get_lexer_by_name
from pygments.token import Comment, Keyword, Name, Operator, String

# c comment, s string, k keyword, o other code;
# d documentation string: comment or string are both right;
# r a literal that is no string to a reader (regular expression, symbol,
#   atom, string prefix letter, command in backquotes), or a file name of
#   an include line: string or code are both right;
# i code interpolated in a string ("#{x}", "${x}", "$x" between quotes):
#   string or code are both right;
# p a preprocessor line (with the strings and comments in it), or the data
#   after Perl's __END__: any class is right;
# b a builtin name: keyword or other code are both right.
BLANKS = " \t\n\r\f\v"


def token_class(ttype):
    if ttype in Comment.PreprocFile:
        return "r"
    if ttype in Comment.Preproc:
        return "p"
    if ttype in Comment:
        return "c"
    if ttype in String.Doc:
        return "d"
    if (ttype in String.Regex or ttype in String.Symbol or ttype in String.Affix
            or ttype in String.Atom or ttype in String.Backtick):
        return "r"
    if ttype in String:
        return "s"
    if ttype in Keyword or ttype in Operator.Word:
        return "k"
    if ttype in Name.Builtin:
        return "b"
    return "o"


# Constructs that the lexer of python3-pygments 2.14 does not know, with
# the class they have: the comparison takes them as the language defines
# them.  (CMake's bracket comments "#[==[ ... ]==]", which hold the
# documentation of every module, are read by that lexer as one line
# comment followed by code.)
CORRECTIONS = {
    "cmake": [(re.compile(r"#\[(=*)\[[\s\S]*?\]\1\]"), "c")],
}
# Token types that mean something else in one lexer: CMake's lexer gives
# every unquoted argument (a word such as GLOBAL) the plain string type.
TOKEN_CLASSES = {
    "cmake": {String: "r"},
}


STRING_IN_ATTRIBUTE = re.compile(r'"(\\.|[^"\\\n])*"')


def correct(lexer_name, text, out):
    for rx, cls in CORRECTIONS.get(lexer_name, ()):
        for m in rx.finditer(text):
            for i in range(m.start(), m.end()):
                if out[i] != " ":
                    out[i] = cls


def mark_interpolation(tokens, kinds):
    """Code inside a string becomes class i: the tokens between an opening
    interpolation token ("#{", "${", "{" of an f-string, "\\(", a "$("
    right after a string token) and its closing one, and runs of tokens
    without blanks that stand directly between two string tokens ("$x" in
    "a $x b")."""
    depth = 0
    for n, (ttype, value) in enumerate(tokens):
        after_string = n > 0 and tokens[n - 1][0] in String and kinds[n - 1] in "sr"
        if ttype in String.Interpol and not depth and not after_string:
            # "${x}" outside quotes (the shell lexer's type for it) is code.
            kinds[n] = "r"
            continue
        if ttype in String.Escape and "\n" in value and not after_string:
            kinds[n] = "r"  # a backslash that continues a line
            continue
        opens = value.endswith(("{", "(")) and (
            ttype in String.Interpol or (value == "$(" and after_string))
        if opens:
            depth += 1
            kinds[n] = "s"
        elif depth and ((ttype in String.Interpol and value.endswith(("}", ")")))
                        or (ttype in Keyword and value == ")")):
            depth -= 1
            kinds[n] = "s"
        elif "\n" in value or kinds[n] == "c":
            depth = 0  # an interpolation that was never closed ends here
        elif depth and kinds[n] != "s":
            kinds[n] = "i"
    n = 0
    while n < len(tokens):
        if kinds[n] == "s":
            m = n + 1
            while m < len(tokens) and kinds[m] != "s" and not any(c in BLANKS for c in tokens[m][1]):
                m += 1
            if m < len(tokens) and kinds[m] == "s" and m > n + 1:
                for j in range(n + 1, m):
                    kinds[j] = "i"
            n = m
        else:
            n += 1


def classes(lexer, text):
    # The tokens cover the text in order; their positions are counted here
    # rather than taken from the lexer, which some lexers report relative
    # to an inner piece of text.
    tokens = [(ttype, value) for _, ttype, value in lexer.get_tokens_unprocessed(text)]
    own = TOKEN_CLASSES.get(lexer.aliases[0], {})
    kinds = [own.get(ttype) or token_class(ttype) for ttype, _ in tokens]
    mark_interpolation(tokens, kinds)
    out = []
    for (ttype, value), cls in zip(tokens, kinds):
        start = len(out)
        out.extend(" " if ch in BLANKS else cls for ch in value)
        if ttype in Name.Attribute and '"' in value:
            # C#'s lexer makes an attribute with its arguments one token:
            # the strings in it are strings.
            for m in STRING_IN_ATTRIBUTE.finditer(value):
                for i in range(start + m.start(), start + m.end()):
                    if out[i] != " ":
                        out[i] = "s"
    if len(out) != len(text):
        raise SystemExit("the tokens of the lexer %s do not cover the text" % lexer.name)
    correct(lexer.aliases[0], text, out)
    return "".join(out)


def main():
    lexer = get_lexer_by_name(sys.argv[1], stripnl=False, stripall=False,
                              ensurenl=False, tabsize=0)
    result = []
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
        # The lexer sees a line end as one newline, with the positions
        # kept: a carriage return before it becomes a blank.
        text = text.replace("\r\n", " \n")
        if not text.endswith("\n"):
            text += "\n"
        result.append(classes(lexer, text))
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
