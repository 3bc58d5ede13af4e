# bash completion for sweepo                               -*- shell-script -*-
#
# Host options come first (--drive X=DIR, -n, --list FILE, --skip NAME,
# --filespec FILESPEC, --trash, --keep-going, -h, -V, --); the
# first argument that does not begin with "-", or a lone "--", ends them.
# Behind them stand the program's own parameters: drive letters before a
# colon, switches behind a "/" and "?". Parameters are never file names, so
# nothing but --list, the directory of --drive and the folder names of
# --skip is completed from the file system.

# The words of the command line as the user typed them: bash splits "/D:",
# "C=DIR" and "--drive=C=DIR" at ":" and "="; the pieces are joined again
# where no blank stands between them. Sets _sweepo_words and _sweepo_cword.
_sweepo_join_words()
{
    local line=${COMP_LINE-} word glue=0 blank i
    _sweepo_words=()
    _sweepo_cword=0
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        word=${COMP_WORDS[i]}
        blank=0
        if [[ -n $line ]]; then
            [[ $line == [[:space:]]* ]] && blank=1
            line=${line#"${line%%[![:space:]]*}"}
            line=${line#"$word"}
        fi
        if ((i > 0 && !blank)) && { ((glue)) || [[ $word == [:=]* ]]; }; then
            _sweepo_words[${#_sweepo_words[@]} - 1]+=$word
        else
            _sweepo_words+=("$word")
        fi
        # A piece made only of ":" and "=" takes the next piece too.
        glue=0
        [[ -n $word && $word != *[!:=]* ]] && glue=1
        ((i == COMP_CWORD)) && _sweepo_cword=$((${#_sweepo_words[@]} - 1))
    done
    # The cursor behind the last word, after a blank: a new, empty word.
    if ((COMP_CWORD >= ${#COMP_WORDS[@]})); then
        _sweepo_words+=("")
        _sweepo_cword=$((${#_sweepo_words[@]} - 1))
    fi
}

# Takes off each reply what bash already holds as earlier pieces of the
# word being completed: the text up to its last ":" or "=" where bash splits
# words there.
_sweepo_trim_replies()
{
    local cur=$1 prefix="" i c
    for ((i = ${#cur} - 1; i >= 0; i--)); do
        c=${cur:i:1}
        if [[ ( $c == ":" || $c == "=" ) && ${COMP_WORDBREAKS-} == *"$c"* ]]; then
            prefix=${cur:0:i+1}
            break
        fi
    done
    [[ -n $prefix ]] || return 0
    for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]=${COMPREPLY[i]#"$prefix"}
    done
}

# Bash marks a directory with "/" itself when the word it completes is the
# path alone, which it is when it splits words at "=". Otherwise the reply
# still holds the text in front of the path, and the mark is added here.
_sweepo_add_path()
{
    local lead=$1 path=$2
    if [[ -n $lead && ${COMP_WORDBREAKS-} != *=* && -d $path ]]; then
        COMPREPLY+=("$lead$path/")
        compopt -o nospace 2>/dev/null
    else
        COMPREPLY+=("$lead$path")
    fi
}

# Replies for the value X=DIR of --drive, each behind `lead`.
_sweepo_drive_values()
{
    local lead=$1 value=$2 d
    if [[ $value == [A-Za-z]=* ]]; then
        while IFS= read -r d; do
            _sweepo_add_path "$lead${value:0:2}" "$d"
        done < <(compgen -d -- "${value:2}")
        compopt -o filenames 2>/dev/null
    else
        local l
        for l in {A..Z}; do
            [[ $l == "${value^^}"* ]] && COMPREPLY+=("$lead$l=")
        done
        compopt -o nospace 2>/dev/null
    fi
}

# Replies for the FILE of --list, each behind `lead`.
_sweepo_list_values()
{
    local lead=$1 value=$2 f
    # "-" is standard output.
    [[ -z $value || $value == - ]] && COMPREPLY+=("${lead}-")
    while IFS= read -r f; do
        _sweepo_add_path "$lead" "$f"
    done < <(compgen -f -- "$value")
    compopt -o filenames 2>/dev/null
}

# Replies for the NAME of --skip, each behind `lead`: the folders most often
# left alone and the names of the folders here (a name, never a path).
_sweepo_skip_values()
{
    local lead=$1 value=$2 d seen=" "
    for d in .git node_modules */ .*/; do
        d=${d%/}
        [[ $d == . || $d == .. || $d == '*' || $d == '.*' || $seen == *" $d "* ]] && continue
        seen+="$d "
        [[ $d == "$value"* ]] && COMPREPLY+=("$lead$(printf '%q' "$d")")
    done
}

_sweepo()
{
    local -a _sweepo_words
    local _sweepo_cword
    _sweepo_join_words
    local cur=${_sweepo_words[_sweepo_cword]}
    local prev=""
    ((_sweepo_cword > 0)) && prev=${_sweepo_words[_sweepo_cword - 1]}
    COMPREPLY=()

    # Still among the host options? Also gathers the letters mapped so far.
    local host=1 i word
    local -a letters=(C)
    for ((i = 1; i < _sweepo_cword; i++)); do
        word=${_sweepo_words[i]}
        case $word in
            --) host=0; break ;;
            --drive | --list | --skip | --filespec)
                [[ $word == --drive ]] && letters+=("${_sweepo_words[i + 1]:0:1}")
                ((i++)) ;;
            --drive=*) letters+=("${word:8:1}") ;;
            -*) ;;
            *) host=0; break ;;
        esac
    done

    if ((host)); then
        case $prev in
            --drive)
                _sweepo_drive_values "" "$cur"
                _sweepo_trim_replies "$cur"
                return 0 ;;
            --list)
                _sweepo_list_values "" "$cur"
                _sweepo_trim_replies "$cur"
                return 0 ;;
            --skip)
                _sweepo_skip_values "" "$cur"
                return 0 ;;
            --filespec)
                # The editors' backups, quoted so that the shell leaves them
                # alone.
                local pattern
                for pattern in "'*~'" "'#*#'" "'*.orig'" "'*.rej'" "'*.swp'"; do
                    [[ $pattern == "$cur"* || ${pattern:1} == "$cur"* ]] && COMPREPLY+=("$pattern")
                done
                return 0 ;;
        esac
        case $cur in
            --drive=*)
                _sweepo_drive_values "--drive=" "${cur#--drive=}"
                _sweepo_trim_replies "$cur"
                return 0 ;;
            --list=*)
                _sweepo_list_values "--list=" "${cur#--list=}"
                _sweepo_trim_replies "$cur"
                return 0 ;;
            --skip=*)
                _sweepo_skip_values "--skip=" "${cur#--skip=}"
                _sweepo_trim_replies "$cur"
                return 0 ;;
            -*)
                COMPREPLY=($(compgen -W '--drive --dry-run --list --skip --filespec --trash --keep-going --help
                    --version -n -h -V --' -- "$cur"))
                return 0 ;;
        esac
    fi

    # The parameters. "/D:" and "/P:" want their value right behind them.
    local -a switches=(/H /H- /R /R- /M /M- /Q /Q- /N /N- /I /D: /P:)
    local l
    for l in $(printf '%s\n' "${letters[@]^^}" | sort -u); do
        [[ $l == [A-Z] ]] && switches+=("$l:")
    done
    local s
    for s in "${switches[@]}"; do
        [[ $s == "${cur^^}"* ]] && COMPREPLY+=("$s")
    done
    # Letters typed in lower case stay so.
    if [[ $cur == *[a-z]* ]]; then
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=$cur${COMPREPLY[i]:${#cur}}
        done
    fi
    # "?" is quoted, so that the shell does not take it for a pattern.
    [[ -z $cur || $cur == "?" || $cur == '\?' ]] && COMPREPLY+=('\?')
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *: ]]; then
        compopt -o nospace 2>/dev/null
    fi
    _sweepo_trim_replies "$cur"
    return 0
} &&
    complete -F _sweepo sweepo

# ex: filetype=sh
