#Bash completion for dirsweep, dirsweep - preview, dirsweep - sorted and dirsweep - restore,
#installed under each program's name where bash-completion looks for it.
#
#Options complete from each program's own list, and a directory operand from the folders
#there, as does a folder that an option takes(--move - to, --from) and a plan's file (--plan,
#-- apply) from the files and folders there; any other value(ENDINGS,
#PATTERN, TIME) is the user's to type. dirsweep takes no
#arguments, so it completes nothing.

#The options of a program, as its-- help lists them.
_dirsweep_options()
{
    case $1 in
        dirsweep-preview)
            echo "-0 --null -g --groups -p --prefer= --largest --protect= --only= --sets -i --interactive" \
                "--move-to= --plan= -r --recursive -s --sorted -t --trash -h --help --version --" ;;
        dirsweep-sorted)
            echo "-0 --null -p --prefer= --largest --protect= --only= --sets -i --interactive" \
                "--apply= --move-to=" \
                "-q --quiet" \
                "-r --recursive -t --trash -v --verbose -y --yes -h --help --version --" ;;
        dirsweep-restore)
            echo "-n --dry-run --last --since= --from= -v --verbose -0 --null -q --quiet" \
                "-r --recursive -h --help --version --" ;;
    esac
}

_dirsweep_complete()
{
    local program=${COMP_WORDS[0]##*/} cur=${COMP_WORDS[COMP_CWORD]}
    local word operands_only= operand= taking_value= i
    COMPREPLY=()
#What the words before this one were : an option that takes the next word as its value(-p
#also last in a bundle, as in - tp), "--", or the directory already.An option whose value is
#a folder gets one completed.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $taking_value && $word == = ]]; then
            continue  # bash splits "--move-to=DIR" at the "="
        elif [[ -n $taking_value ]]; then
            taking_value=
        elif [[ -z $operands_only && $word == -- ]]; then
            operands_only=1
        elif [[ -z $operands_only && $word == @(-p|-[!-]*p|--prefer|--protect|--only|--since) ]]; then
            taking_value=1
        elif [[ -z $operands_only && $word == @(--move-to|--from) ]]; then
            taking_value=folder
        elif [[ -z $operands_only && $word == @(--plan|--apply) ]]; then
            taking_value=file
        elif [[ -n $operands_only || $word != -?* ]]; then
            operand=1
        fi
    done
    if [[ $taking_value == @(folder|file) && $cur == = ]]; then
        cur=
    fi
    if [[ $taking_value == folder ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return 0
    fi
    if [[ $taking_value == file ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
    fi
    [[ -n $taking_value ]] && return 0
    if [[ -z $operands_only && $cur == @(--move-to=|--from=)* ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -d -P "${cur%%=*}=" -- "${cur#*=}")
        return 0
    fi
    if [[ -z $operands_only && $cur == @(--plan=|--apply=)* ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -P "${cur%%=*}=" -- "${cur#*=}")
        return 0
    fi
    if [[ -z $operands_only && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_dirsweep_options "$program")" -- "$cur")
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
        return 0
    fi
    [[ -n $operand ]] && return 0  # one directory at most
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

_dirsweep_nothing()
{
    COMPREPLY=()
}

complete -F _dirsweep_nothing dirsweep
complete -F _dirsweep_complete dirsweep-preview dirsweep-sorted dirsweep-restore
