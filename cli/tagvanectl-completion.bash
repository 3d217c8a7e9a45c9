# bash completion for tagvanectl                                 -*- shell-script -*-
# Commands, their options and the values the tool knows, serial ports and files.

_tagvanectl_ports()
{
    local tool=$1
    if command -v "$tool" >/dev/null 2>&1; then
        # name, path, ..., stable name: every way the tool takes a port.
        "$tool" ports 2>/dev/null | while IFS=$'\t' read -r name path _ _ _ _ byid; do
            printf '%s\n' "$name" "$path"
            [[ $byid == - || -z $byid ]] || printf '%s\n' "$byid"
        done
        return
    fi
    local port
    for port in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
        [[ -e $port ]] && printf '%s\n' "$port"
    done
}

_tagvanectl_takes_value()
{
    [[ -n $1 && " $_tagvanectl_valued " == *" $1 "* ]]
}

_tagvanectl_reply()
{
    mapfile -t COMPREPLY < <(compgen "$@")
}

_tagvanectl_value()
{
    local option=$1 cur=$2 tool=$3 command=$4
    case $option in
    -d | --device)
        # Port names come from devices; compgen -W would expand a "$(...)" in one of them.
        local port
        COMPREPLY=()
        while IFS= read -r port; do
            [[ $port == "$cur"* ]] && COMPREPLY+=("$port")
        done < <(_tagvanectl_ports "$tool")
        ;;
    -b | --baud)
        local rates=$_tagvanectl_rates
        [[ $command == scan ]] && rates+=" all"
        _tagvanectl_reply -W "$rates" -- "$cur"
        ;;
    -p | --parity)
        _tagvanectl_reply -W "$_tagvanectl_parities" -- "$cur"
        ;;
    -s | --stop)
        _tagvanectl_reply -W "$_tagvanectl_stop_bits" -- "$cur"
        ;;
    -o | --output)
        compopt -o filenames 2>/dev/null
        _tagvanectl_reply -f -- "$cur"
        ;;
    --backup)
        compopt -o filenames 2>/dev/null
        _tagvanectl_reply -d -- "$cur"
        ;;
    *)
        COMPREPLY=()
        ;;
    esac
}

_tagvanectl()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=''
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # Bash's word breaks split "--parity=od" at the "=".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local command='' files=0 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
            _tagvanectl_takes_value "$word" && ((i++))
        elif [[ -z $command ]]; then
            command=$word
        else
            ((files++))
        fi
    done

    if _tagvanectl_takes_value "$prev"; then
        _tagvanectl_value "$prev" "$cur" "$1" "$command"
    elif [[ -z $command && $cur == -* ]]; then
        _tagvanectl_reply -W '-h --help --help-all -v --version' -- "$cur"
    elif [[ -z $command ]]; then
        _tagvanectl_reply -W "$_tagvanectl_commands help" -- "$cur"
    elif [[ $command == help ]]; then
        # help takes the name of one command.
        if ((files == 0)); then
            _tagvanectl_reply -W "$_tagvanectl_commands" -- "$cur"
        else
            COMPREPLY=()
        fi
    elif [[ $cur == -* ]]; then
        _tagvanectl_reply -W "$(_tagvanectl_options "$command")" -- "$cur"
    elif ((files < $(_tagvanectl_file_count "$command"))); then
        # A configuration file, or - for standard input.
        compopt -o filenames 2>/dev/null
        _tagvanectl_reply -f -- "$cur"
    else
        COMPREPLY=()
    fi
} &&
    complete -F _tagvanectl tagvanectl

# ex: filetype=sh
