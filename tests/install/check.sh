# Shared by the install checks (sourced after the script has made its
# scratch directory $work).  check NAME COMMAND... runs the command and counts
# it in passed when it succeeds; otherwise it counts it in failed and prints
# NAME with the start of what the command wrote.
passed=0
failed=0

check() {  # name, then a command that succeeds when the check holds
    local name=$1
    shift
    if "$@" >"$work/why" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $name: $(head -c 600 "$work/why")" >&2
    fi
}

# The licence of a Debian copyright file (the holder of its "Files: *"
# stanza and its stand-alone "License: MIT" paragraph, taken out of the
# Debian form: one blank of indent, " ." for an empty line), written the way
# LICENSE has it, so that one comparison keeps the two in step.
licence_of_copyright() {
    printf 'MIT License\n\nCopyright (c) %s\n\n' "$(sed -n 's/^Copyright: //p' "$1" | head -1)"
    awk '/^License: MIT$/ { text = ""; on = 1; next }
         on && /^ / { line = substr($0, 2); if (line == ".") line = ""; text = text line "\n"; next }
         { on = 0 }
         END { printf "%s", text }' "$1"
}
same_licence() {  # copyright file, LICENSE file
    diff <(licence_of_copyright "$1") "$2"
}
