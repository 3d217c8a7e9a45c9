#!/usr/bin/env bash
# tagvanectl's bash completion as a shell uses it: sourced, then asked for each word the way
# bash asks when Tab is pressed. Usage: tst_completion.sh COMPLETION-FILE
set -uo pipefail

completion=$1
failures=0

# What the completion offers for the words typed so far; the last word is the one completed.
offers()
{
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tagvanectl tagvanectl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect()
{
    local want=$1 got
    shift
    got=$(offers "$@")
    if [[ "$got" != "$want" ]]; then
        printf 'FAIL: tagvanectl completing [%s]\n  want: %s\n  got:  %s\n' "$*" \
            "${want//$'\n'/ }" "${got//$'\n'/ }"
        failures=$((failures + 1))
    else
        printf 'PASS: [%s]\n' "$*"
    fi
}

# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: $completion does not source"; exit 1; }
spec=$(complete -p tagvanectl) || { echo "FAIL: complete -p tagvanectl is not set"; exit 1; }
[[ $spec == *"-F _tagvanectl"* ]] || { echo "FAIL: unexpected completion: $spec"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir backups
touch config.json 'two words.json'

# The tool itself would list this machine's ports; the test's list is its own.
# shellcheck disable=SC2317 # called by the completion, not here
tagvanectl()
{
    [[ $1 == ports ]] || return 1
    printf 'ttyUSB7\t/dev/ttyUSB7\tadapter\t-\t-\t0403:6001\t/dev/serial/by-id/usb-adapter\n'
    printf 'ttyS0\t/dev/ttyS0\t-\t-\t-\t-\t-\n'
    # A name is outside input: it is offered as it is, never run.
    # shellcheck disable=SC2016
    printf 'ttyX$(touch hacked)\t/dev/ttyX$(touch hacked)\t-\t-\t-\t-\t-\n'
}

expect 'read' tagvanectl re
expect 'help' tagvanectl he
expect 'write' tagvanectl help wr
expect '' tagvanectl help write ''
expect 'commission' tagvanectl com
expect 'plan' tagvanectl pl
expect 'apply' tagvanectl app
expect '--max-fail' tagvanectl apply --max
expect '' tagvanectl plan --max
expect $'--strays' tagvanectl plan --str
expect $'backups\nconfig.json\ntwo words.json' tagvanectl apply ''
expect '' tagvanectl apply north.toml ''
expect '' tagvanectl apply --jobs ''
expect '--parity' tagvanectl read --par
expect $'even\nnone\nodd' tagvanectl read --parity ''
expect $'even\nnone\nodd' tagvanectl read -p ''
expect 'odd' tagvanectl read --parity = o
expect $'1\n1.5' tagvanectl read -s 1
expect $'1200\n128000' tagvanectl read -b 12
expect 'all' tagvanectl scan -b a
expect '' tagvanectl read -b a
expect $'--verbose' tagvanectl write --verb
expect $'backups\nconfig.json\ntwo words.json' tagvanectl write ''
expect $'backups\nconfig.json\ntwo words.json' tagvanectl write -d /dev/ttyUSB7 --parity even ''
expect '' tagvanectl write config.json ''
expect '' tagvanectl read ''
expect 'backups' tagvanectl write config.json --backup ''
expect $'backups\nconfig.json\ntwo words.json' tagvanectl read -o ''
# shellcheck disable=SC2016
expect $'/dev/serial/by-id/usb-adapter\n/dev/ttyS0\n/dev/ttyUSB7\n/dev/ttyX$(touch hacked)' tagvanectl read -d /dev/
expect 'ttyUSB7' tagvanectl read -d ttyU
# shellcheck disable=SC2016
expect 'ttyX$(touch hacked)' tagvanectl read -d ttyX
if [[ -e hacked ]]; then
    echo 'FAIL: a port name was run as a command'
    failures=$((failures + 1))
fi
expect '' tagvanectl read --timeout ''
expect $'--help\n--help-all\n--version' tagvanectl --

exit $((failures > 0))
