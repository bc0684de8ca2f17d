# Shared by the install checks (sourced after the script has made its
# scratch directory $work): check NAME COMMAND... runs the command and counts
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
