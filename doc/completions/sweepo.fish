# fish completion for sweepo.
#
# Host options come first (--drive X=DIR, -n, --list FILE, --skip NAME,
# --filespec FILESPEC, --trash, --keep-going, -h, -V, --); the
# first argument that does not begin with "-", or a lone "--", ends them.
# Behind them stand the program's own parameters: drive letters before a
# colon, switches behind a "/" and "?". Parameters are never file names.

# True while the word being completed may still be a host option.
function __sweepo_in_host_options
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l value 0
    for token in $tokens
        if test $value = 1
            set value 0
            continue
        end
        switch $token
            case --
                return 1
            case --drive --list --skip --filespec
                set value 1
            case '-*'
            case '*'
                return 1
        end
    end
    return 0
end

# The value X=DIR of --drive: a letter and "=", then a directory.
function __sweepo_drive_values
    # In "--drive=X=DIR" fish puts "--drive=" in front of each reply itself.
    set -l token (string replace -r -- '^--drive=' '' (commandline -ct))
    if string match -qr -- '^[A-Za-z]=' $token
        set -l letter (string sub -l 2 -- $token)
        for line in (__fish_complete_directories (string sub -s 3 -- $token))
            echo $letter$line
        end
    else if string match -qr -- '^[A-Za-z]$' $token
        # The letter as typed: the program takes either case.
        printf '%s=\tdrive %s is the directory that follows\n' $token (string upper -- $token)
    else
        for letter in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z
            printf '%s=\tdrive %s is the directory that follows\n' $letter $letter
        end
    end
end

# The letters of the drives mapped so far; C is always a drive.
function __sweepo_drive_letters
    set -l letters C
    set -l tokens (commandline -opc)
    set -l next 0
    for token in $tokens
        if test $next = 1
            set -a letters (string upper -- (string sub -l 1 -- $token))
            set next 0
        else if test "$token" = --drive
            set next 1
        else if string match -qr -- '^--drive=[A-Za-z]=' $token
            set -a letters (string upper -- (string sub -s 9 -l 1 -- $token))
        end
    end
    for letter in (printf '%s\n' $letters | sort -u)
        printf '%s:\tdrive %s\n' $letter $letter
    end
end

# The NAME of --skip: the folders most often left alone and the names of the
# folders here (a name, never a path).
function __sweepo_skip_values
    printf '%s\tfolder name\n' .git node_modules
    for d in */ .*/
        set -l name (string replace -r '/$' '' -- $d)
        contains -- $name . .. .git node_modules; or printf '%s\tfolder name\n' $name
    end
end

complete -c sweepo -e
# No file names but the list file and the drives' directories.
complete -c sweepo -f

complete -c sweepo -n __sweepo_in_host_options -l drive -x -a '(__sweepo_drive_values)' -d 'Map drive letter X to directory DIR (X=DIR)'
complete -c sweepo -n __sweepo_in_host_options -s n -l dry-run -d 'Preview: nothing is deleted or changed'
complete -c sweepo -n __sweepo_in_host_options -l list -r -F -a '-' -d 'Write the host path of every file deleted into FILE (- standard output)'
complete -c sweepo -n __sweepo_in_host_options -l skip -x -a '(__sweepo_skip_values)' -d 'Leave every folder named NAME alone'
complete -c sweepo -n __sweepo_in_host_options -l filespec -x -a "'*~' '#*#' '*.orig' '*.rej' '*.swp'" -d 'Delete files matching FILESPEC too, as if typed at /M'
complete -c sweepo -n __sweepo_in_host_options -l trash -d 'Move every file deleted into the trash, to restore it'
complete -c sweepo -n __sweepo_in_host_options -l keep-going -d 'Keep a file whose delete is refused and go on, ending with 5'
complete -c sweepo -n __sweepo_in_host_options -s h -l help -d 'Show the usage'
complete -c sweepo -n __sweepo_in_host_options -s V -l version -d 'Show the version'

# The parameters, also behind the host options.
complete -c sweepo -a /H -d 'Delete hidden files (names beginning with a dot)'
complete -c sweepo -a /H- -d 'Do not delete hidden files'
complete -c sweepo -a /R -d 'Delete read-only files'
complete -c sweepo -a /R- -d 'Do not delete read-only files'
complete -c sweepo -a /M -d 'Type further filespecs before the walk'
complete -c sweepo -a /M- -d 'No filespecs typed before the walk'
complete -c sweepo -a /Q -d 'Ask before every delete (F3 shows the file)'
complete -c sweepo -a /Q- -d 'Do not ask before deleting'
complete -c sweepo -a /N -d 'Delete zero-length files, whatever their name'
complete -c sweepo -a /N- -d 'Do not delete zero-length files'
complete -c sweepo -a /D: -d 'Delete only files at least n days old (/D:n)'
complete -c sweepo -a /P: -d 'Write a log of the walk to a DOS path (give it last)'
complete -c sweepo -a /I -d 'Install dialog: edit and store the defaults'
complete -c sweepo -a '\\?' -d 'Information screen; nothing is deleted'
complete -c sweepo -a '(__sweepo_drive_letters)'
