#!/usr/bin/env bash
# Faults injected into saving, on the real program: a full disk, a read-only file system, a
# read-only dorvance.cfg, a directory of that name, a symbolic link to the file, a working
# directory removed while the editor runs and a record lock that another program holds. Each case types into the form and presses F10, then
# checks the exit status, the "Runtime error NNN at XXXX:XXXX." message on the screen, that
# dorvance.cfg holds what it held byte for byte (or is still absent), that no temporary file is
# left behind (ls -A), and that the terminal settings are as they were.
#
# Usage: save_faults.sh --list | <path of dorvcfg> [case ...]
# The file-system cases mount a small tmpfs and need root; elsewhere they are skipped.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# A complete configuration that saves back byte for byte, and the same with field 1 changed.
ORIGINAL='Ann\r\nSmith\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL\r\n10 20 60\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'
EDITED='Zed\r\nSmith\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL\r\n10 20 60\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'
# Every value empty or 0, but field 1.
EDITED_NEW='Zed\r\n\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'

put_original() {
    printf "$ORIGINAL" >"$1"
    cp "$1" "$CASE_DIR/original.cfg"
}

# Field 1 cleared (Alt-D) and retyped, then F10.
edit_and_save() {
    keys M-d
    type_text "Zed"
    wait_text "Zed" || return 1
    keys F10
}

# F10 after the edit, refused: the exit status and the run-time error message with its code
# and its words, alone on the screen.
expect_save_refused() {
    edit_and_save || return 1
    expect_exit "$1" || return 1
    expect_stop_screen "$2" "dorvcfg: $CONFIG: $3"
    return 0
}

# dorvance.cfg byte for byte as it was, and beside it only the entries given (no temporary).
expect_old_file_kept() {
    expect_same_file "dorvance.cfg" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_entries "after the failed save" "$RUN_DIR" "$1"
}

# Fills the file system that holds the directory to the last byte.
fill_file_system() {
    cat /dev/zero >"$1/fill" 2>/dev/null
    if printf 'x' >"$1/probe" 2>/dev/null && [ -s "$1/probe" ]; then
        fail "the file system is not full"
    fi
    rm -f "$1/probe"
}

# A full disk under an existing file: 101, and the old file stays.
case_full_disk() {
    mount_tmpfs "$RUN_DIR" size=32k || return
    put_original "$RUN_DIR/$CONFIG"
    fill_file_system "$RUN_DIR"
    start_editor || return
    wait_text "Smith" || return
    expect_save_refused 101 101 "disk full (or the file size limit reached)" || return
    expect_old_file_kept "$CONFIG"$'\n'fill
}

# A full disk and no file yet: 101, and no file appears.
case_full_disk_new() {
    mount_tmpfs "$RUN_DIR" size=32k || return
    fill_file_system "$RUN_DIR"
    start_editor || return
    expect_save_refused 101 101 "disk full (or the file size limit reached)" || return
    expect_entries "after the failed save" "$RUN_DIR" fill
}

# The file system turns read-only while the editor runs: 150 (write-protected).
case_read_only_fs() {
    mount_tmpfs "$RUN_DIR" size=64k || return
    put_original "$RUN_DIR/$CONFIG"
    start_editor || return
    wait_text "Smith" || return
    mount -o remount,ro "$RUN_DIR" || {
        fail "cannot remount the tmpfs read-only"
        return
    }
    expect_save_refused 150 150 "read-only file system" || return
    expect_old_file_kept "$CONFIG"
}

# A read-only file system and no file yet: 150, nothing created.
case_read_only_fs_new() {
    mount_tmpfs "$RUN_DIR" size=64k || return
    mount -o remount,ro "$RUN_DIR" || {
        fail "cannot remount the tmpfs read-only"
        return
    }
    start_editor || return
    expect_save_refused 150 150 "read-only file system" || return
    expect_entries "after the failed save" "$RUN_DIR" ""
}

# A read-only dorvance.cfg (no write bits; also for root): 5 (access denied) before anything is
# written; the file keeps its contents and its mode.
case_read_only_file() {
    put_original "$RUN_DIR/$CONFIG"
    chmod 444 "$RUN_DIR/$CONFIG"
    start_editor || return
    wait_text "Smith" || return
    expect_save_refused 5 005 "permission denied" || return
    expect_same_file "dorvance.cfg" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_eq "mode of dorvance.cfg" "$(stat -c %a "$RUN_DIR/$CONFIG")" 444
    expect_entries "after the failed save" "$RUN_DIR" "$CONFIG"
}

# A directory named dorvance.cfg counts as a file that exists; loading it fails with 5 at the
# start, and the directory is left as it was.
case_directory() {
    mkdir "$RUN_DIR/$CONFIG"
    start_editor -n || return
    wait_until "the run-time error stop" screen_matches "$(runtime_error_pattern 005)" || return
    expect_exit 5 || return
    expect_stop_screen 005 "dorvcfg: $CONFIG is a directory"
    [ -d "$RUN_DIR/$CONFIG" ] && [ ! -L "$RUN_DIR/$CONFIG" ] || fail "dorvance.cfg is no longer a directory"
    expect_entries "inside the directory" "$RUN_DIR/$CONFIG" ""
    expect_entries "after the failed load" "$RUN_DIR" "$CONFIG"
}

# dorvance.cfg a symbolic link to a file elsewhere: the save succeeds, the link stays the same
# link, and the file it points to gets the new bytes; no temporary file beside either.
case_symlink() {
    mkdir "$RUN_DIR/store"
    put_original "$RUN_DIR/store/door.cfg"
    chmod 640 "$RUN_DIR/store/door.cfg"
    ln -s store/door.cfg "$RUN_DIR/$CONFIG"
    start_editor || return
    wait_text "Smith" || return
    edit_and_save || return
    expect_exit 0 || return
    if [ ! -L "$RUN_DIR/$CONFIG" ]; then
        fail "dorvance.cfg is no longer a symbolic link"
    else
        expect_eq "the link" "$(readlink "$RUN_DIR/$CONFIG")" store/door.cfg
    fi
    expect_file_bytes "the file the link points to" "$RUN_DIR/store/door.cfg" "$EDITED"
    expect_eq "mode of the file the link points to" "$(stat -c %a "$RUN_DIR/store/door.cfg")" 640
    expect_entries "beside the link" "$RUN_DIR" "$CONFIG"$'\n'store
    expect_entries "beside the file" "$RUN_DIR/store" door.cfg
}

# The working directory removed while the editor runs: 3 (path not found), and nothing is
# created anywhere.
case_cwd_removed() {
    start_editor || return
    rmdir "$RUN_DIR" || {
        fail "cannot remove the working directory"
        return
    }
    expect_save_refused 3 003 "path not found (is the current directory still there?)" || return
    expect_entries "the directory above" "$CASE_DIR" rec$'\n'wrap.sh
}

# A limit on the size of the files the program may write (ulimit -f) that the new file goes
# beyond: the kernel refuses the write as too large (and would kill the program with SIGXFSZ
# unless it is ignored): 101 like a full disk, the old file stays, the terminal comes back.
case_file_size_limit() {
    put_original "$RUN_DIR/$CONFIG"
    echo 0 >"$REC_DIR/file_size_limit"
    start_editor || return
    wait_text "Smith" || return
    expect_save_refused 101 101 "disk full (or the file size limit reached)" || return
    expect_old_file_kept "$CONFIG"
}

# No inode left for the temporary file (a tmpfs with inodes for its root and dorvance.cfg
# only): the create fails for lack of room, 101, and the old file stays.
case_no_inodes() {
    mount_tmpfs "$RUN_DIR" size=64k,nr_inodes=2 || return
    put_original "$RUN_DIR/$CONFIG"
    if : 2>/dev/null >"$RUN_DIR/probe"; then
        fail "the file system still has an inode free"
        return
    fi
    start_editor || return
    wait_text "Smith" || return
    expect_save_refused 101 101 "disk full (or the file size limit reached)" || return
    expect_old_file_kept "$CONFIG"
}

# A record lock held by another program (a door reading the file under a POSIX read lock,
# as lockf and DOS emulators take them) when F10 is pressed: the load shares it, the save is
# a sharing violation, 32, and the file stays as it was, the lock holder's file.
case_record_lock() {
    command -v perl >/dev/null 2>&1 || {
        skip "perl is not installed"
        return
    }
    put_original "$RUN_DIR/$CONFIG"
    start_editor || return
    wait_text "Smith" || return
    # struct flock as the kernel takes it on 64-bit Linux: type, whence, start, length, pid.
    perl -e 'use Fcntl; open(my $f, "<", $ARGV[0]) or die;
        fcntl($f, F_SETLK, pack("s s x4 q q l x4", F_RDLCK, SEEK_SET, 0, 0, 0)) or die;
        open(my $ready, ">", $ARGV[1]); close($ready); sleep 60' \
        "$RUN_DIR/$CONFIG" "$CASE_DIR/locked" &
    local holder=$!
    wait_until "the other program's lock" test -e "$CASE_DIR/locked" || {
        kill "$holder" 2>/dev/null
        return
    }
    expect_save_refused 32 032 "locked by another program"
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    expect_old_file_kept "$CONFIG"
}

# A save that works, for the contrast: a new file with the typed value, nothing else left.
case_plain_save() {
    start_editor || return
    edit_and_save || return
    expect_exit 0 || return
    expect_file_bytes "the new file" "$RUN_DIR/$CONFIG" "$EDITED_NEW"
    expect_entries "after the save" "$RUN_DIR" "$CONFIG"
}

run_cases "$@"
