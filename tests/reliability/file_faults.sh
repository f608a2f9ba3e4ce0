#!/usr/bin/env bash
# Every file-related system call of a load or a save, failed in turn, on the real program in
# tmux under strace's fault injection. A plain traced run of the scenario first shows which
# calls touch dorvance.cfg, its temporary file or its directory (strace -y names the file
# behind each descriptor); then each of those calls, at its place N among the calls of its
# name, is failed once with EIO, once with each error that call typically gives (ENOSPC for
# writes and flushes, EACCES for opens, stats and renames, ...), and once more the program is
# killed there (SIGKILL, delivered as the call is entered, so it never happens). A save scenario
# also gets a hang-up there (SIGHUP, delivered as the call is entered; the call runs, unless the
# program has the signal blocked, and the hang-up comes when it unblocks it).
#
# After every run: the program ended within the time limit; dorvance.cfg holds byte for byte
# its old contents or the new ones (or is still absent, when there was none), with the
# permission bits it had (or the ordinary ones of a new file); exit status 0 only with the new
# contents in place, and any other ordinary ending is the run-time error stop with its message;
# no temporary file (.dorvance.cfg.*) is left beside it after an ordinary exit (a kill may
# leave one, never a damaged dorvance.cfg); and the terminal settings (stty -g) are as they
# were, but after a kill, which nothing can clean up after. A hang-up ends the program with 255
# and the old contents, or, once the new ones are in place, with 0 (never 255 with the new file
# in place, nor 0 without it). Where the file system keeps extended attributes, dorvance.cfg of
# save_existing has an attribute and an access list, which it must keep whatever happened. Each run's own trace must show the
# fault at the call it was meant for, so a run that failed some other call counts as failed,
# not as passed.
#
# Scenarios:
#   load_esc       an existing file, faults while it is found and read, then Esc;
#   load_save      the same faults, then field 1 retyped and F10;
#   load_upper     the same with the file named DORVANCE.CFG, as copied from DOS;
#   load_long      as load_save, with a BBS name of 400 characters, so that the file is read
#                  in several pieces (the form keeps its first 35);
#   save_existing  the file loaded, field 1 retyped, faults while F10 replaces it; the file has
#                  an extended attribute (user.door) and an access list entry (nobody may read);
#   save_new       no file, field 1 typed, faults while F10 creates it;
#   save_linked    as save_existing, with a second hard link to the file (node2.cfg), which
#                  must stay the same file as dorvance.cfg, and a first name that the new one
#                  is shorter than, so that the file shrinks;
#   save_upper     as save_existing, with the file named DORVANCE.CFG, which must keep its
#                  name with no second file beside it;
#   save_locked_dir  as save_linked without the link, in a directory that the program may not
#                  write (run as nobody when the tests run as root), so no temporary file can
#                  be made there;
#   save_symlink   as save_existing, with dorvance.cfg a symbolic link to store/door.cfg: the
#                  link stays, the file it leads to is replaced;
#   save_new_symlink  as save_new, with dorvance.cfg a symbolic link to store/door.cfg, which
#                  is not there yet and is made by the save;
#   save_owner     as save_linked without the link: the door account's file (mode 660) in its
#                  directory that its group may write, saved by a sysop of that group who is not
#                  root (run so when the tests run as root), so that it is rewritten in place and
#                  keeps its owner and group;
#   save_changed   as save_existing, with dorvance.cfg touched by another program after the
#                  load: F10 asks whether to replace it, and Y is answered.
# Load faults are counted from the program's start up to its first key read; save faults from
# the moment strace attaches, after the typing shows and right before F10, so the calls on the
# terminal (whose number depends on how the keys arrive) are never counted.
#
# Usage: file_faults.sh --list | <path of dorvcfg> <scenario> [call ...]
# (--list: the scenarios, one a line.) FAULT_JOBS runs that many cases at a time (4 unless set);
# FAULT_KEEP=1 keeps every case's files (a failed case's files are always kept); E2E_VERBOSE=1
# tells each wait.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# The file before, the file after field 1 is retyped and saved, and after it is typed into an
# empty form and saved.
ORIGINAL='Ann\r\nSmith\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL\r\n10 20 60\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'
EDITED='Zed\r\nSmith\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL\r\n10 20 60\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'
EDITED_NEW='Zed\r\n\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
ORIGINAL_MODE=640
LONG_TAIL=$(printf '%0393d' 0 | tr 0 x)

# The scenario: when strace starts (with the program, or attached right before F10), the name
# of the file (its path when dorvance.cfg is a symbolic link to it), whether it is there first,
# a second hard link to it, and how the form ends.
TRACE_FROM=attach
FILE_NAME=$CONFIG
SYMLINK=0
OLD_FILE=1
LINK_NAME=""
LOCKED_DIR=0
ATTRIBUTES=0
OWNER_CASE=0
CHANGED=0
ENDING=save
QUESTION="dorvance.cfg was changed by another program. Replace it? (Y/N)"
# The door account and its group, and a sysop in that group, for save_owner.
DOOR_OWNER=61201:61200
SYSOP=61202
# The scenarios, each a case function that sets the above for it; the test of a scenario is
# its whole matrix of faults.
case_load_esc() { TRACE_FROM=start ENDING=esc; }
case_load_save() { TRACE_FROM=start; }
case_load_upper() { TRACE_FROM=start FILE_NAME=DORVANCE.CFG; }
case_load_long() {
    TRACE_FROM=start
    ORIGINAL=${ORIGINAL/THE BBS/THE BBS$LONG_TAIL}
    EDITED=${EDITED/THE BBS/THE BBS${LONG_TAIL:0:28}}
}
case_save_existing() { ATTRIBUTES=1; }
case_save_new() { OLD_FILE=0; }
case_save_linked() {
    LINK_NAME=node2.cfg
    ORIGINAL=${ORIGINAL/Ann/Annabel}
}
case_save_upper() { FILE_NAME=DORVANCE.CFG; }
case_save_locked_dir() {
    LOCKED_DIR=1
    ORIGINAL=${ORIGINAL/Ann/Annabel}
}
case_save_symlink() { SYMLINK=1 FILE_NAME=store/door.cfg; }
case_save_new_symlink() { SYMLINK=1 FILE_NAME=store/door.cfg OLD_FILE=0; }
case_save_owner() {
    OWNER_CASE=1 ORIGINAL_MODE=660
    ORIGINAL=${ORIGINAL/Ann/Annabel}
}
case_save_changed() { ATTRIBUTES=1 CHANGED=1; }

if [ "${1:-}" = --list ]; then
    listed_cases
    exit 0
fi
SCENARIO=${2:-}
if [ $# -lt 2 ] || ! declare -F "case_$SCENARIO" >/dev/null; then
    echo "usage: $0 --list | <dorvcfg> <scenario> [call ...]; the scenarios:" \
        "$(listed_cases | tr '\n' ' ')" >&2
    exit 2
fi
BIN=$(readlink -f "$1")
shift 2
ONLY_CALLS=("$@")
harness_ready
PROGRAM=$BIN
"case_$SCENARIO"

JOBS=${FAULT_JOBS:-4}
# How long one run may take to end once its last key is sent: 20 s in steps of 50 ms.
END_STEPS=400

NEW_FILE_MODE=$(printf '%o' $((0666 & ~0$(umask))))
UNPRIVILEGED=65534:65534 # nobody, for the locked directory when the tests run as root

skip_all() {
    echo "file_faults $SCENARIO: skipped: $*"
    echo "0 passed, 0 failed (file faults skipped)"
    exit 0
}
command -v strace >/dev/null 2>&1 || skip_all "strace is not installed"
[ "${E2E_EMULATED:-0}" = 1 ] &&
    skip_all "under the emulator: strace would count and fail qemu's own calls, not the program's"
[ $OWNER_CASE = 1 ] && [ "$(id -u)" != 0 ] && skip_all "needs root, to make the accounts"
strace -f -o /dev/null true 2>/dev/null || skip_all "strace cannot trace here (no ptrace)"
# A save scenario attaches to the running program, which is not our child: Yama's ptrace_scope
# lets only root do that at 1 and 2, and nobody at 3.
ptrace_scope=$(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo 0)
if [ "$TRACE_FROM" = attach ] && { [ "$ptrace_scope" -ge 3 ] ||
    { [ "$ptrace_scope" -ge 1 ] && [ "$(id -u)" != 0 ]; }; }; then
    skip_all "strace may not attach to a running program here (ptrace_scope $ptrace_scope)"
fi

# The attributes need the tools and a file system that keeps them; without, the scenario runs
# without them.
if [ $ATTRIBUTES = 1 ]; then
    probe=$(mktemp "${TMPDIR:-/tmp}/dorv-attributes.XXXXXX")
    if ! { setfattr -n user.probe -v 1 "$probe" && setfacl -m u:nobody:r "$probe"; } 2>/dev/null; then
        echo "file_faults $SCENARIO: no extended attributes or access lists here; the file has none"
        ATTRIBUTES=0
    fi
    rm -f "$probe"
fi

# --- the errors each call is failed with --------------------------------------------------

# errors_for <call> <its line in the plain trace>: EIO and the errors the call typically gives.
errors_for() {
    case $1 in
    open | openat | creat)
        local errors="EIO EACCES"
        case $2 in *O_CREAT*) errors="$errors ENOSPC" ;; esac
        case $2 in *O_EXCL*) errors="$errors EEXIST" ;; esac
        echo "$errors"
        ;;
    read | pread64 | readv | preadv | preadv2) echo "EIO EINTR" ;;
    write | pwrite64 | writev | pwritev | pwritev2) echo "EIO ENOSPC EDQUOT" ;;
    fsync | fdatasync | sync_file_range | syncfs) echo "EIO ENOSPC" ;;
    close) echo "EIO EINTR" ;;
    stat | lstat | fstat | newfstatat | statx | access | faccessat | faccessat2) echo "EIO EACCES" ;;
    chmod | fchmod | fchmodat | chown | lchown | fchown | fchownat) echo "EIO EPERM" ;;
    rename | renameat | renameat2 | link | linkat) echo "EIO EACCES ENOSPC" ;;
    unlink | unlinkat) echo "EIO EACCES" ;;
    ftruncate | truncate | fallocate) echo "EIO EPERM" ;;
    flock) echo "EIO EAGAIN ENOLCK" ;; # EAGAIN: held by another program
    # Not EOPNOTSUPP for the listing: that says the file system keeps no attributes, so there are
    # none to keep.
    flistxattr) echo "EIO" ;;
    fgetxattr) echo "EIO EOPNOTSUPP" ;;
    fsetxattr | fremovexattr) echo "EIO EPERM ENOSPC EOPNOTSUPP" ;;
    # Not ENOENT for these two: it says that the directory has been removed, which one failed
    # call cannot stand for, as the directory is back at the next.
    getdents64 | getdents) echo "EIO" ;;
    getcwd) echo "EIO EACCES" ;;
    *) echo "EIO" ;;
    esac
}

# --- reading a trace ------------------------------------------------------------------------

# file_calls <trace> <run directory> <phase>: the calls in the trace that touch a name in the run
# directory or the directory itself, one per line as "call N what line-of-trace", N its place
# among the calls of its name and "what" the call with its first argument and its path, the
# run directory written RUN and a temporary file's random letters ??????, so that the same call
# of two runs reads the same. Phase "load" stops at the first read from the terminal.
file_calls() {
    awk -v rd="$2" -v phase="$3" '
    BEGIN {
        n = split("open openat creat stat lstat newfstatat statx access faccessat faccessat2 " \
                  "rename renameat renameat2 unlink unlinkat mkdir mkdirat rmdir chmod " \
                  "fchmodat chown lchown fchownat truncate readlink readlinkat link linkat " \
                  "symlink symlinkat utimensat getcwd chdir", list, " ")
        for (i = 1; i <= n; i++) path_call[list[i]] = 1
        n = split("read pread64 readv preadv preadv2 write pwrite64 writev pwritev pwritev2 " \
                  "fstat newfstatat statx fsync fdatasync sync_file_range syncfs close fchmod " \
                  "fchown flock fcntl ftruncate fallocate lseek getdents64 getdents fstatfs " \
                  "fchdir openat faccessat faccessat2 fchmodat fchownat unlinkat renameat " \
                  "renameat2 mkdirat readlinkat linkat utimensat flistxattr fgetxattr fsetxattr " \
                  "fremovexattr", list, " ")
        for (i = 1; i <= n; i++) fd_call[list[i]] = 1
        two["rename"] = two["renameat"] = two["renameat2"] = two["link"] = two["linkat"] = 1
        two["symlink"] = two["symlinkat"] = 1
    }
    function ours(name, args,    first, rest, s, count) {
        gsub(/AT_FDCWD<[^>]*>/, "AT_FDCWD", args)
        if (name in fd_call) {
            first = args
            sub(/[,)].*/, "", first)
            if (index(first, "<" rd "/") || index(first, "<" rd ">")) return 1
        }
        if (name in path_call) {
            rest = args
            for (count = 0; count < (name in two ? 2 : 1); count++) {
                if (!match(rest, /"([^"\\]|\\.)*"/)) break
                s = substr(rest, RSTART + 1, RLENGTH - 2)
                rest = substr(rest, RSTART + RLENGTH)
                if (s != "" && (substr(s, 1, 1) != "/" || index(s, rd) == 1)) return 1
            }
        }
        return 0
    }
    function what(name, args,    text, first, path, T) {
        text = args
        while ((i = index(text, rd)) > 0) text = substr(text, 1, i - 1) "RUN" substr(text, i + length(rd))
        gsub(/AT_FDCWD<[^>]*>/, "AT_FDCWD", text)
        first = text
        sub(/[,)].*/, "", first)
        path = ""
        if (name in path_call && first !~ /^"/ && match(text, /"([^"\\]|\\.)*"/)) {
            path = "," substr(text, RSTART, RLENGTH)
        }
        text = name "(" first path
        T = "[A-Za-z0-9]"
        while (match(text, "\\.dorvcfg-" T T T T T T "\\.tmp"))
            text = substr(text, 1, RSTART + 8) "??????" substr(text, RSTART + 15)
        gsub(/ /, "_", text)
        return text
    }
    {
        line = $0
        sub(/^[0-9]+ +/, "", line)
        if (line !~ /^[a-z_0-9]+\(/) next
        name = line
        sub(/\(.*/, "", name)
        args = substr(line, length(name) + 2)
        if (phase == "load" && name == "read" && args ~ /^[0-9]+<\/dev\/(pts\/|tty)/) exit
        seen[name]++
        if (ours(name, args)) print name, seen[name], what(name, args), line
    }' "$1"
}

# hit_call <trace> <run directory> [call N]: the call at which the fault went in, as "call N
# what" (as file_calls writes them), if the fault went into a call that touches the file or its
# directory; nothing otherwise. A hang-up's call (given) is the one it was sent at, once the
# program has been seen to get it.
hit_call() {
    awk -v rd="$2" -v hup_call="${3:-}" -v hup_n="${4:-0}" '
    { line = $0; sub(/^[0-9]+ +/, "", line) }
    line ~ /^[a-z_0-9]+\(/ {
        name = line; sub(/\(.*/, "", name); seen[name]++
        last = line; last_name = name; last_n = seen[name]
        if (line ~ /\(INJECTED\)$/) { hit = name " " seen[name]; hit_line = line }
        if (name == hup_call && seen[name] == hup_n) hup_line = line
    }
    hup_line != "" && hit == "" && line ~ /^--- SIGHUP \{si_signo=SIGHUP, si_code=SI_KERNEL/ {
        hit = hup_call " " hup_n; hit_line = hup_line
    }
    /\+\+\+ killed by SIGKILL/ && last ~ /= \?$/ { hit = last_name " " last_n; hit_line = last }
    END { if (hit != "") print hit, hit_line }' "$1" |
        while read -r name n line; do
            # getcwd only gives a path back: a failed one shows none.
            if [ "$name" = getcwd ]; then
                echo "$name $n getcwd"
            else
                printf '%s\n' "$line" | file_calls /dev/stdin "$2" all |
                    while read -r _ _ what _; do echo "$name $n $what"; done
            fi
        done
}

# --- one run ------------------------------------------------------------------------------

form_ready_or_ended() { ended || screen_has "$HINT"; }
typed_or_ended() { ended || screen_has "Zed"; }
loaded_or_ended() { ended || screen_has "Smith"; }
asked_or_ended() { ended || screen_has "$QUESTION"; }
attached_or_gone() { grep -q attached "$REC_DIR/strace.err" 2>/dev/null || ! kill -0 "$1" 2>/dev/null; }

# The program's pid: the wrapper records the launcher's, which becomes strace's for a traced
# start; the program is then strace's only child.
program_pid() {
    local pid
    pid=$(editor_pid)
    if [ "$TRACED_START" = 1 ]; then
        awk '{print $1}' "/proc/$pid/task/$pid/children" 2>/dev/null
    else
        echo "$pid"
    fi
}

# The launcher the wrapper starts: strace around the program for a load scenario, the program
# alone for a save scenario (strace attaches later).
write_launcher() {
    {
        echo '#!/bin/sh'
        if [ "$TRACED_START" = 1 ]; then
            printf "exec strace -f -y -o '%s'" "$REC_DIR/trace"
            [ -n "$1" ] && printf " -e inject='%s'" "$1"
            printf " '%s'\n" "$PROGRAM"
        else
            printf "exec"
            printf " '%s'" "${RUN_AS[@]}"
            echo
        fi
    } >"$CASE_DIR/launch.sh"
    chmod +x "$CASE_DIR/launch.sh"
    BIN=$CASE_DIR/launch.sh
}

# run_scenario <inject expression or empty>: one run of the scenario; leaves rc (or none, after a
# hang) in REC_DIR and sets RUN_NOTE.
run_scenario() {
    local inject=$1 strace_pid="" pid
    RUN_NOTE=""
    rm -f "$CASE_DIR/attributes.before"
    RUN_AS=("$PROGRAM")
    TRACED_START=0
    [ "$TRACE_FROM" = start ] && TRACED_START=1
    if [ $SYMLINK = 1 ]; then
        mkdir "$RUN_DIR/${FILE_NAME%/*}"
        ln -s "$FILE_NAME" "$RUN_DIR/$CONFIG"
    fi
    if [ $OLD_FILE = 1 ]; then
        printf "%b" "$ORIGINAL" >"$RUN_DIR/$FILE_NAME"
        chmod "$ORIGINAL_MODE" "$RUN_DIR/$FILE_NAME"
        [ -n "$LINK_NAME" ] && ln "$RUN_DIR/$FILE_NAME" "$RUN_DIR/$LINK_NAME"
        if [ $ATTRIBUTES = 1 ]; then
            setfattr -n user.door -v node1 "$RUN_DIR/$FILE_NAME" &&
                setfacl -m u:nobody:r "$RUN_DIR/$FILE_NAME" &&
                attributes_of "$RUN_DIR/$FILE_NAME" >"$CASE_DIR/attributes.before" ||
                RUN_NOTE="the attributes could not be set"
        fi
    fi
    if [ $LOCKED_DIR = 1 ]; then
        # Root writes any directory: then the program runs as nobody, owning the file but not
        # the directory. The program is copied to where nobody may run it.
        if [ "$(id -u)" = 0 ]; then
            chmod 755 "$CASE_DIR"
            cp "$PROGRAM" "$CASE_DIR/dorvcfg"
            chown "$UNPRIVILEGED" "$RUN_DIR/$FILE_NAME"
            RUN_AS=(setpriv --reuid="${UNPRIVILEGED%:*}" --regid="${UNPRIVILEGED#*:}"
                --clear-groups "$CASE_DIR/dorvcfg")
        fi
        chmod a-w "$RUN_DIR"
    fi
    if [ $OWNER_CASE = 1 ]; then
        chmod 755 "$CASE_DIR"
        cp "$PROGRAM" "$CASE_DIR/dorvcfg"
        chown "$DOOR_OWNER" "$RUN_DIR" "$RUN_DIR/$FILE_NAME"
        chmod 775 "$RUN_DIR"
        RUN_AS=(setpriv --reuid=$SYSOP --regid=$SYSOP --groups="${DOOR_OWNER#*:}"
            "$CASE_DIR/dorvcfg")
    fi
    write_launcher "$inject"
    start_editor -n || return
    if ! poll_until "$END_STEPS" form_ready_or_ended; then
        RUN_NOTE="no form and no end"
        return
    fi
    case $TRACE_FROM-$ENDING in
    start-esc)
        ended || keys Escape
        ;;
    start-save)
        if ! ended; then
            keys M-d
            type_text "Zed"
            poll_until "$END_STEPS" typed_or_ended || RUN_NOTE="the typing never showed"
            ended || keys F10
        fi
        ;;
    attach-save)
        [ $OLD_FILE = 1 ] && ! poll_until "$END_STEPS" loaded_or_ended && {
            RUN_NOTE="the file never showed"
            return
        }
        keys M-d
        type_text "Zed"
        poll_until "$END_STEPS" typed_or_ended || RUN_NOTE="the typing never showed"
        ended && return
        [ $CHANGED = 1 ] && touch -d '1 minute ago' "$RUN_DIR/$FILE_NAME"
        pid=$(program_pid)
        local options=(-f -y -o "$REC_DIR/trace")
        [ -n "$inject" ] && options+=(-e "inject=$inject")
        strace "${options[@]}" -p "$pid" 2>"$REC_DIR/strace.err" &
        strace_pid=$!
        poll_until "$END_STEPS" attached_or_gone "$strace_pid"
        if ! grep -q attached "$REC_DIR/strace.err"; then
            RUN_NOTE="strace did not attach: $(head -1 "$REC_DIR/strace.err")"
            kill -KILL "$pid" 2>/dev/null
            poll_until "$END_STEPS" ended
            return
        fi
        keys F10
        if [ $CHANGED = 1 ]; then
            poll_until "$END_STEPS" asked_or_ended
            ended || keys y
        fi
        ;;
    esac
    if ! poll_until "$END_STEPS" ended; then
        RUN_NOTE="hang"
        pid=$(program_pid)
        [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
        poll_until "$END_STEPS" ended
    fi
    # strace ends with the program it traces; wait for it so that its trace is complete.
    if [ -n "$strace_pid" ]; then
        poll_until "$END_STEPS" eval "! kill -0 $strace_pid 2>/dev/null" || kill "$strace_pid"
        wait "$strace_pid" 2>/dev/null
    fi
}

# Every extended attribute of the file (its access list among them) with its value.
attributes_of() {
    getfattr -d -m - --absolute-names -e hex "$1" | tail -n +2
}

# True when the file holds the new contents followed by the old file's bytes past their end: an
# in-place rewrite that shrinks the file, stopped between the write and the truncation.
new_then_old_tail() {
    local size
    size=$(stat -c %s "$CASE_DIR/new.bin")
    [ -f "$CASE_DIR/old.bin" ] && [ "$(stat -c %s "$1")" = "$(stat -c %s "$CASE_DIR/old.bin")" ] &&
        cmp -s -n "$size" "$1" "$CASE_DIR/new.bin" &&
        cmp -s <(tail -c +$((size + 1)) "$1") <(tail -c +$((size + 1)) "$CASE_DIR/old.bin")
}

# What dorvance.cfg holds after the run.
file_state() {
    local file=$RUN_DIR/$FILE_NAME
    if [ ! -e "$file" ] && [ ! -L "$file" ]; then
        echo absent
    elif [ -f "$CASE_DIR/old.bin" ] && cmp -s "$file" "$CASE_DIR/old.bin"; then
        echo old
    elif cmp -s "$file" "$CASE_DIR/new.bin"; then
        echo new
    elif new_then_old_tail "$file"; then
        echo new+tail
    else
        echo "other($(stat -c %s "$file")B)"
    fi
}

# The case's directories, socket and wrapper (open_case), and the contents it may end with.
new_case() {
    open_case "$1"
    if [ $OLD_FILE = 0 ]; then
        printf "%b" "$EDITED_NEW" >"$CASE_DIR/new.bin"
    elif [ $ENDING = esc ]; then
        printf "%b" "$ORIGINAL" >"$CASE_DIR/old.bin"
        printf "%b" "$ORIGINAL" >"$CASE_DIR/new.bin"
    else
        printf "%b" "$ORIGINAL" >"$CASE_DIR/old.bin"
        printf "%b" "$EDITED" >"$CASE_DIR/new.bin"
    fi
}

# After the run: the checks, and one result line "call|fault|N|exit|file|verdict|why" in the
# results directory.
judge_case() {
    local call=$1 fault=$2 n=$3 what=$4 rc state killed=0 leftovers why=() expected_done
    rc=$(cat "$REC_DIR/rc" 2>/dev/null || echo none)
    state=$(file_state)
    [ $ENDING = esc ] && expected_done=old || expected_done=new
    [ -n "$RUN_NOTE" ] && why+=("$RUN_NOTE")
    if [ "$rc" = none ]; then
        why+=("no exit status")
    elif [ "$fault" = KILL ] && [ "$rc" = 137 ]; then
        killed=1
    elif [ "$rc" = 137 ]; then
        why+=("killed without a kill injected")
    fi
    # A hang-up ends the program at once: with 0 once the new contents are in place, with 255
    # before, which says that nothing was saved.
    if [ "$fault" = HUP ]; then
        case $rc in
        0 | none) ;;
        255) [ "$state" = new ] && [ $ENDING != esc ] && why+=("exit 255 with the new contents in place") ;;
        *) why+=("exit $rc after a hang-up") ;;
        esac
    fi
    case $state in
    old | new) ;;
    new+tail)
        # A file rewritten in place cannot be truncated in the same step as it is written: a
        # kill between the two leaves the rest of the old bytes after the new lines, which a
        # load never reads (it stops after line 14). Allowed after a kill only.
        [ $killed = 1 ] || why+=("$FILE_NAME holds the new contents and then old bytes")
        ;;
    absent) [ $OLD_FILE = 1 ] && why+=("$FILE_NAME is gone") ;;
    *) why+=("$FILE_NAME holds neither the old nor the new contents") ;;
    esac
    if [ "$rc" = 0 ] && [ "$state" != "$expected_done" ]; then
        why+=("exit 0 without the new contents in place")
    fi
    # The permission bits go with the contents: the old file's, or the ordinary ones for a new
    # file. A refused fchmod stands for a file system that keeps no modes; there the new file
    # keeps the one it was made with.
    local mode wanted=$ORIGINAL_MODE
    [ $OLD_FILE = 0 ] && wanted=$NEW_FILE_MODE
    if [ "$state" = old ] || [ "$state" = new ]; then
        mode=$(stat -c %a "$RUN_DIR/$FILE_NAME")
        if [ "$mode" != "$wanted" ] && ! { [ "$call" = fchmod ] && [ "$fault" = EPERM ]; }; then
            why+=("$FILE_NAME has mode $mode, not $wanted")
        fi
        # Nobody's file changes hands.
        if [ $OWNER_CASE = 1 ] && [ "$(stat -c %u:%g "$RUN_DIR/$FILE_NAME")" != "$DOOR_OWNER" ]; then
            why+=("$FILE_NAME belongs to $(stat -c %u:%g "$RUN_DIR/$FILE_NAME"), not $DOOR_OWNER")
        fi
        # The attributes go with the contents too, also where they could not be given to a new
        # file (then it is rewritten in place).
        if [ -f "$CASE_DIR/attributes.before" ] &&
            ! attributes_of "$RUN_DIR/$FILE_NAME" | cmp -s - "$CASE_DIR/attributes.before"; then
            why+=("$FILE_NAME has lost its attributes or access list")
        fi
    fi
    # Any other ending is the run-time error stop, which says so with its code.
    if [ "$rc" != 0 ] && [ "$rc" != 137 ] && [ "$rc" != none ] && [ "$fault" != HUP ] &&
        ! screen_matches "$(runtime_error_pattern "$(printf '%03d' "$rc")")"; then
        why+=("exit $rc without \"Runtime error $(printf '%03d' "$rc") at XXXX:XXXX.\"")
    fi
    # Exit statuses above 128 are run-time error codes too (150 and up); a death by a signal
    # shows in the trace.
    local death
    death=$(grep -o -m1 'killed by SIG[A-Z0-9+]*' "$REC_DIR/trace" 2>/dev/null)
    if [ -n "$death" ] && { [ "$fault" != KILL ] || [ "$death" != "killed by SIGKILL" ]; }; then
        why+=("$death")
    fi
    local entry leftovers=""
    while read -r entry; do
        case $entry in
        "$FILE_NAME" | "$LINK_NAME") ;;
        "$CONFIG" | "${FILE_NAME%/*}") [ $SYMLINK = 1 ] || leftovers="$leftovers$entry " ;;
        *) leftovers="$leftovers$entry " ;;
        esac
    done < <(cd "$RUN_DIR" && find . -mindepth 1 | sed 's|^\./||')
    if [ $SYMLINK = 1 ] && [ "$(readlink "$RUN_DIR/$CONFIG")" != "$FILE_NAME" ]; then
        why+=("$CONFIG is no longer the symbolic link to $FILE_NAME")
    fi
    # A second hard link stays a name of the same file, whatever happened.
    if [ -n "$LINK_NAME" ] && [ "$(stat -c %i "$RUN_DIR/$LINK_NAME" 2>/dev/null)" != \
        "$(stat -c %i "$RUN_DIR/$FILE_NAME" 2>/dev/null)" ]; then
        why+=("$LINK_NAME is no longer the same file as $FILE_NAME")
    fi
    if [ -n "$leftovers" ] && [ $killed = 0 ]; then
        why+=("left behind: $leftovers")
    fi
    # Every ordinary ending and a hang-up give the terminal back as expect_exit checks it; a
    # program killed outright (SIGKILL) can restore nothing, so a kill waives every one of
    # those checks.
    local problem
    if [ $killed = 0 ] && [ "$rc" != none ]; then
        poll_until "$WAIT_STEPS" terminal_back
        while IFS= read -r problem; do why+=("$problem"); done < <(terminal_faults)
    fi
    if [ "$fault" != none ]; then
        local hit
        if [ "$fault" = HUP ]; then
            hit=$(hit_call "$REC_DIR/trace" "$RUN_DIR" "$call" "$n")
        else
            hit=$(hit_call "$REC_DIR/trace" "$RUN_DIR")
        fi
        [ "$call" = getcwd ] && what=getcwd
        [ "$hit" = "$call $n $what" ] ||
            why+=("the fault went in at \"${hit:-no file call}\", not at $call #$n $what")
    fi
    [ $killed = 1 ] && [ -n "$leftovers" ] && state="$state+temp"
    local verdict=pass
    [ ${#why[@]} -gt 0 ] && verdict=FAIL
    local IFS=';'
    echo "$call|$fault|$n|$rc|$state|$verdict|${why[*]}|$what" >"$RESULTS/$CASE_NAME"
}

# fault_case <name> <call> <N> <what> <fault>: one run with that fault (none: the plain run).
fault_case() {
    local name=$1 call=$2 n=$3 what=$4 fault=$5 inject=""
    new_case "$name"
    case $fault in
    none) ;;
    KILL) inject="$call:signal=SIGKILL:when=$n" ;;
    HUP) inject="$call:signal=SIGHUP:when=$n" ;;
    *) inject="$call:error=$fault:when=$n" ;;
    esac
    run_scenario "$inject"
    judge_case "$call" "$fault" "$n" "$what"
    stop_server "$SOCKET"
    chmod u+w "$RUN_DIR"
    if grep -q '|pass|' "$RESULTS/$name" && [ "${FAULT_KEEP:-0}" != 1 ]; then
        rm -rf "$CASE_DIR"
    else
        echo "$CASE_DIR" >"$RESULTS/$name.dir"
    fi
}

# --- the matrix -----------------------------------------------------------------------------

RESULTS=$(mktemp -d "${TMPDIR:-/tmp}/dorv-faults-results.XXXXXX")
trap 'rm -rf "$RESULTS"' EXIT

# The plain run: which calls touch the file, and that the scenario works without a fault. Its
# files are kept for their trace.
FAULT_KEEP=1 fault_case plain - 0 - none
IFS='|' read -r _ _ _ plain_rc plain_state plain_verdict plain_why _ <"$RESULTS/plain"
PLAIN_DIR=$(cat "$RESULTS/plain.dir")
if [ "$plain_verdict" != pass ] || [ "$plain_rc" != 0 ]; then
    echo "FAIL $SCENARIO: the run without a fault ended with $plain_rc, file $plain_state:" \
        "$plain_why (files in $PLAIN_DIR)"
    echo "0 passed, 1 failed"
    exit 1
fi
phase=all
[ "$TRACE_FROM" = start ] && phase=load
file_calls "$PLAIN_DIR/rec/trace" "$PLAIN_DIR/run" "$phase" >"$RESULTS/calls.txt"
rm -rf "$PLAIN_DIR"

echo "file_faults $SCENARIO: the calls on the file and its directory in a plain run:"
sed 's/^/  /' "$RESULTS/calls.txt" | cut -c1-150

cases=()
while read -r call n what line; do
    if [ ${#ONLY_CALLS[@]} -gt 0 ] && ! printf '%s\n' "${ONLY_CALLS[@]}" | grep -qx "$call"; then
        continue
    fi
    hang_up=""
    [ "$TRACE_FROM" = attach ] && hang_up=HUP
    for fault in $(errors_for "$call" "$line") KILL $hang_up; do cases+=("$call $n $what $fault"); done
done <"$RESULTS/calls.txt"

index=0
for case_line in "${cases[@]}"; do
    index=$((index + 1))
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
    # shellcheck disable=SC2086
    (fault_case "f$index" $case_line) &
done
wait

# --- the summary ----------------------------------------------------------------------------

passed=1 # the plain run
failed=0
declare -A endings=()
printf '\n%-12s %-30s %-11s %3s %5s %-16s %s\n' call on fault N exit file verdict
for ((i = 1; i <= index; i++)); do
    if [ ! -f "$RESULTS/f$i" ]; then
        echo "f$i: no result"
        failed=$((failed + 1))
        continue
    fi
    IFS='|' read -r call fault n rc state verdict why what <"$RESULTS/f$i"
    # What the call acted on: its descriptor with the file behind it, or the path it names.
    on=${what#*\(}
    on=${on//<RUN\//<}
    on=${on//<RUN>/<.>}
    printf '%-12s %-30s %-11s %3s %5s %-16s %s' "$call" "$on" "$fault" "$n" "$rc" "$state" "$verdict"
    if [ "$verdict" = pass ]; then
        passed=$((passed + 1))
        echo
    else
        failed=$((failed + 1))
        echo "  $why (files in $(cat "$RESULTS/f$i.dir" 2>/dev/null))"
    fi
    case $rc in
    0) ending="exit 0, file $state" ;;
    137) ending="killed, file $state" ;;
    255) ending="hung up, file $state" ;;
    *) ending="error stop, file $state" ;;
    esac
    endings[$ending]=$((${endings[$ending]:-0} + 1))
done
echo
echo "file_faults $SCENARIO: $index faults injected; they ended:"
for ending in "${!endings[@]}"; do printf '  %4d  %s\n' "${endings[$ending]}" "$ending"; done | sort -k2
echo "$passed passed, $failed failed"
[ $failed = 0 ]
