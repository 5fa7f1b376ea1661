#!/usr/bin/env bash
# Fails when the bash completion and the program's --help disagree: every
# subcommand and option the help lists is completed, nothing else is, and an
# option is completed as taking a value exactly when the help shows one.
#   check_bash_completion.sh <program> <completion script>
set -uo pipefail
program=$1
script=$2
failures=0
fail() {
    echo "$*" >&2
    failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$script"
# What the completion offers for these words, the last one being completed.
complete_words() {
    COMP_WORDS=(skylift "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _skylift
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

help_of() {
    "$program" "$@" --help || fail "$program $* --help ended with $?"
}
# The indented entries below a section's header line, as the help prints them.
section() {
    awk -v header="$1" '$0 ~ "^" header {on = 1; next} on && /^  [-a-z]/ {print} on && !/^ / {on = 0}'
}
# "-h,--help  ..." gives -h and --help; "--port TEXT ..." gives --port.
options() {
    sed -E 's/^  ((-[A-Za-z0-9]),)?(--[A-Za-z0-9][-A-Za-z0-9]*).*/\2\n\3/' | sed '/^$/d' | sort -u
}
# The long options followed by a value's name (TEXT, UINT, FILE...): "Excludes:" is no value.
value_options() {
    sed -nE 's/^  (-[A-Za-z0-9],)?(--[A-Za-z0-9][-A-Za-z0-9]*) [A-Z][A-Z0-9]*([ :=.]|$).*/\2/p' | sort -u
}
compare() {
    local what=$1 expected=$2 offered=$3
    local missing extra
    missing=$(comm -23 <(echo "$expected") <(echo "$offered") | tr '\n' ' ')
    extra=$(comm -13 <(echo "$expected") <(echo "$offered") | tr '\n' ' ')
    [ -z "${missing// /}" ] || fail "$what: not completed: $missing"
    [ -z "${extra// /}" ] || fail "$what: completed but not in --help: $extra"
}

top=$(help_of)
subcommands=$(section "Subcommands:" <<<"$top" | awk '{print $1}' | sort -u)
[ -n "$subcommands" ] || fail "$program --help lists no subcommands"
compare "skylift <TAB>" "$subcommands" "$(complete_words "")"
compare "skylift -<TAB>" "$(section "Options:" <<<"$top" | options)" "$(complete_words -)"
compare "skylift -v <TAB>" "$subcommands" "$(complete_words -v "")"
compare "skylift help <TAB>" "$subcommands" "$(complete_words help "")"

for subcommand in $subcommands; do
    help=$(help_of "$subcommand")
    entries=$(section "Options:" <<<"$help")
    compare "skylift $subcommand -<TAB>" "$(options <<<"$entries")" "$(complete_words "$subcommand" -)"
    values=$(value_options <<<"$entries")
    for option in $(options <<<"$entries" | grep '^--'); do
        # After an option that takes a value, no option is offered in its place.
        offered=$(complete_words "$subcommand" "$option" -)
        if grep -qx -- "$option" <<<"$values"; then
            [ -z "$offered" ] || fail "skylift $subcommand $option -<TAB>: offers options for its value"
        else
            [ -n "$offered" ] || fail "skylift $subcommand $option -<TAB>: completed as taking a value"
        fi
    done
done

# Ports for --port, files for IMAGE.
grep -qx COM1 <<<"$(complete_words update --port "")" || fail "skylift update --port <TAB>: no ports"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/image.bin"
for words in "update" "update --port COM3" "check" "save-log"; do
    # shellcheck disable=SC2086
    offered=$(cd "$work" && complete_words $words im)
    [ "$offered" = image.bin ] || fail "skylift $words im<TAB>: \"$offered\", not image.bin"
done

if [ "$failures" -gt 0 ]; then
    echo "$script disagrees with $program --help in $failures places" >&2
    exit 1
fi
echo "$script: every subcommand and option of $program --help, and nothing else"
