#!/usr/bin/env bash
# A door directory that several accounts share, on the real program: the files of others beside
# dorvance.cfg survive a save (look-alike names, an rsync temporary, the live temporary of a save
# held at its flush and seen through a second path, a FUSE mount, where its lock is not seen);
# a sysop in the door account's group saves its file without taking it over; a new file gets
# what any program's new file gets there (a default access list, a setgid directory's group); a
# file capability stays (a save that could not give it back is refused before it writes); F10 on
# a file that another program changed since the load asks first,
# for each kind of change, with Y and with N; editors saving in a loop on a FUSE file system
# never write a blank form over the file; and a save whose open misses the file's name once (as
# on FUSE) saves.
#
# Usage: shared_dir.sh --list | <path of dorvcfg> [case ...]
# The cases that make accounts, mount file systems or set capabilities need root; elsewhere they
# are skipped.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

ORIGINAL='Ann\r\nSmith\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL\r\n10 20 60\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'
EDITED='Zed\r\nSmith\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL\r\n10 20 60\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'
EDITED_NEW='Zed\r\n\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
OTHER='Other\r\nProgram\r\nTHEIR BBS\r\n1\r\n1\r\nN\r\nN\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\nN\r\n'
QUESTION="dorvance.cfg was changed by another program. Replace it? (Y/N)"
# The door account, its group, and a sysop who is in that group: numbers no account of the
# machine uses, so that nothing of a real account is touched.
DOOR=61201
DOOR_GROUP=61200
SYSOP=61202

needs_root() {
    [ "$(id -u)" = 0 ] && return 0
    skip "needs root, $1"
    return 1
}

# Field 1 cleared and retyped, then F10.
edit_and_save() {
    keys M-d
    type_text "Zed"
    wait_text "Zed" || return 1
    keys F10
}

# The program as another user (setpriv): copied to where that user may run it.
run_as() {
    CLEANUPS+=("BIN='$BIN'")
    chmod 755 "$CASE_DIR"
    if [ "${E2E_EMULATED:-0}" = 1 ]; then
        # BIN is the script that runs the program under the emulator: the program beside it
        # too, as the build's folder may be out of that user's reach.
        local program
        program=$(sed -n "s/.* '\([^']*\)' \"\$@\"\$/\1/p" "$BIN")
        cp "$program" "$CASE_DIR/dorvcfg.program"
        chmod 755 "$CASE_DIR/dorvcfg.program"
        sed "s|'$program'|'$CASE_DIR/dorvcfg.program'|" "$BIN" >"$CASE_DIR/dorvcfg"
    else
        cp "$BIN" "$CASE_DIR/dorvcfg"
    fi
    chmod 755 "$CASE_DIR/dorvcfg"
    printf '#!/bin/sh\nexec setpriv %s "%s"\n' "$*" "$CASE_DIR/dorvcfg" >"$CASE_DIR/as-user.sh"
    chmod 755 "$CASE_DIR/as-user.sh"
    BIN=$CASE_DIR/as-user.sh
}

# "owner:group mode inode" and the access list of a file.
owner_mode_inode() { stat -c '%u:%g %a %i' "$1"; }
access_list() { getfacl -cp "$1" 2>/dev/null; }

# --- the sweep --------------------------------------------------------------------------------

# A sysop's copies named like a temporary file, an rsync temporary in flight and a file of this
# program's name pattern that is not stale: a save leaves every one of them.
case_sweep_leaves_lookalikes() {
    printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
    local name names=(.dorvance.cfg.backup .dorvance.cfg.orig01 .dorvance.cfg.2027ok
        .dorvance.cfg.Xy12Zw .dorvance.cfg.dorvcfg-Ab12Cd.tmp)
    for name in "${names[@]}"; do echo "kept" >"$RUN_DIR/$name"; done
    # Old as the ones a killed save leaves, but for the last: a save of this program may be
    # writing it through another path.
    touch -d '2 days ago' "$RUN_DIR"/.dorvance.cfg.[bo2X]*
    start_editor || return
    wait_text "Smith" || return
    edit_and_save || return
    expect_exit 0 || return
    expect_file_bytes "dorvance.cfg" "$RUN_DIR/$CONFIG" "$EDITED"
    for name in "${names[@]}"; do
        [ "$(cat "$RUN_DIR/$name" 2>/dev/null)" = kept ] || fail "$name is gone"
    done
}

# One editor's save held at the flush of its temporary file (strace's fault injection delays
# the fsync); meanwhile a second editor saves through a bindfs mount of the same directory,
# where the first one's locks are not seen. The first one's temporary file must survive that
# save, and the first editor must not end with "file not found": it finds the file changed
# under its lock and asks (N: back to the form, Esc: nothing written). The second one's file
# stays.
case_live_temp_through_second_path() {
    needs_root "to mount bindfs" || return
    command -v bindfs >/dev/null 2>&1 || {
        skip "bindfs is not installed"
        return
    }
    command -v strace >/dev/null 2>&1 || {
        skip "strace is not installed"
        return
    }
    printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
    local second=$CASE_DIR/second
    mkdir "$second"
    bindfs --no-allow-other "$RUN_DIR" "$second" 2>"$CASE_DIR/bindfs.err" || {
        skip "cannot mount bindfs here: $(head -1 "$CASE_DIR/bindfs.err")"
        return
    }
    CLEANUPS+=("fusermount -u '$second' 2>/dev/null || umount -l '$second'")
    printf '#!/bin/sh\nexec strace -f -o /dev/null -e inject=fsync:delay_enter=5000000:when=1 "%s"\n' \
        "$BIN" >"$CASE_DIR/held.sh"
    chmod +x "$CASE_DIR/held.sh"
    local program=$BIN
    BIN=$CASE_DIR/held.sh
    start_editor || return
    BIN=$program
    wait_text "Smith" || return
    edit_and_save || return
    local temp=""
    wait_until "the first editor's temporary file" eval \
        'temp=$(cd "$RUN_DIR" && ls -A | grep "^\.dorvance\.cfg\.dorvcfg-.*\.tmp$\|^\.dorvance\.cfg\.[A-Za-z0-9]\{6\}$")' ||
        return
    # The second editor, in a tmux server of its own, through the second path.
    local first_socket=$SOCKET first_rec=$REC_DIR first_run=$RUN_DIR
    SOCKET=$first_socket-2
    REC_DIR=$CASE_DIR/rec2
    RUN_DIR=$second
    mkdir -p "$REC_DIR"
    start_editor || return
    wait_text "Smith" || return
    keys M-d
    type_text "Bob"
    wait_text "Bob" || return
    keys F10
    expect_exit 0 || return
    [ -e "$first_run/$temp" ] || fail "the first editor's live temporary file $temp was removed"
    stop_server "$SOCKET"
    SOCKET=$first_socket REC_DIR=$first_rec RUN_DIR=$first_run
    wait_until "the first editor's question or its end" eval 'ended || screen_has "$QUESTION"' ||
        return
    if ended; then
        fail "the first editor ended (exit $(cat "$REC_DIR/rc")) instead of asking"
        show_screen
        return
    fi
    keys n
    wait_until "the question gone" eval '! screen_has "$QUESTION"' || return
    keys Escape
    expect_exit 0 || return
    expect_file_bytes "dorvance.cfg" "$RUN_DIR/$CONFIG" "${EDITED/Zed/Bob}"
    expect_entries "after both saves" "$RUN_DIR" "$CONFIG"
}

# --- owners, access lists, capabilities -------------------------------------------------------

# The door account's file (mode 0660, an access list entry), in its directory that its group
# may write, saved by a sysop in that group who is not root: owner, group, mode, access list and
# inode stay.
case_sysop_saves_door_accounts_file() {
    needs_root "to make the accounts" || return
    printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
    chown "$DOOR:$DOOR_GROUP" "$RUN_DIR" "$RUN_DIR/$CONFIG"
    chmod 775 "$RUN_DIR"
    chmod 660 "$RUN_DIR/$CONFIG"
    setfacl -m u:nobody:r "$RUN_DIR/$CONFIG"
    local before acl
    before=$(owner_mode_inode "$RUN_DIR/$CONFIG")
    acl=$(access_list "$RUN_DIR/$CONFIG")
    run_as --reuid=$SYSOP --regid=$SYSOP --groups=$DOOR_GROUP
    start_editor || return
    wait_text "Smith" || return
    edit_and_save || return
    expect_exit 0 || return
    expect_file_bytes "dorvance.cfg" "$RUN_DIR/$CONFIG" "$EDITED"
    expect_eq "owner, group, mode and inode" "$(owner_mode_inode "$RUN_DIR/$CONFIG")" "$before"
    expect_eq "the access list" "$(access_list "$RUN_DIR/$CONFIG")" "$acl"
    expect_entries "after the save" "$RUN_DIR" "$CONFIG"
}

# The same sysop and a file that only its owner may write: refused with 5, as ever.
case_sysop_may_not_write() {
    needs_root "to make the accounts" || return
    printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    chown "$DOOR:$DOOR_GROUP" "$RUN_DIR" "$RUN_DIR/$CONFIG"
    chmod 775 "$RUN_DIR"
    chmod 640 "$RUN_DIR/$CONFIG"
    run_as --reuid=$SYSOP --regid=$SYSOP --groups=$DOOR_GROUP
    start_editor || return
    wait_text "Smith" || return
    edit_and_save || return
    expect_exit 5 || return
    expect_stop_screen 005 "dorvcfg: $CONFIG: permission denied"
    expect_same_file "dorvance.cfg" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_entries "after the refusal" "$RUN_DIR" "$CONFIG"
}

# A new file, made in a directory with a default access list and the setgid bit, under the umask
# given: its mode, group and access list are those of a file that the shell makes there.
new_file_case() {
    command -v setfacl >/dev/null 2>&1 || {
        skip "setfacl is not installed"
        return
    }
    setfacl -d -m u:nobody:rw,g::rw,o::r "$RUN_DIR" 2>/dev/null || {
        skip "this file system keeps no access lists"
        return
    }
    chmod g+s "$RUN_DIR"
    [ "$(id -u)" = 0 ] && chgrp "$DOOR_GROUP" "$RUN_DIR"
    (umask "$1" && cd "$RUN_DIR" && : >probe)
    local expected_mode expected_acl
    expected_mode=$(stat -c '%a %g' "$RUN_DIR/probe")
    expected_acl=$(access_list "$RUN_DIR/probe")
    rm "$RUN_DIR/probe"
    local old_mask
    old_mask=$(umask)
    umask "$1"
    start_editor || return
    umask "$old_mask"
    edit_and_save || return
    expect_exit 0 || return
    expect_file_bytes "dorvance.cfg" "$RUN_DIR/$CONFIG" "$EDITED_NEW"
    expect_eq "mode and group" "$(stat -c '%a %g' "$RUN_DIR/$CONFIG")" "$expected_mode"
    expect_eq "the access list" "$(access_list "$RUN_DIR/$CONFIG")" "$expected_acl"
}
case_new_file_default_acl_umask_022() { new_file_case 022; }
case_new_file_default_acl_umask_077() { new_file_case 077; }

# A file capability (setcap) on the file, saved by root: it stays, replaced or rewritten in place.
capability_case() {
    needs_root "to set a file capability" || return
    command -v setcap >/dev/null 2>&1 || {
        skip "setcap is not installed"
        return
    }
    printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
    [ "$1" = in_place ] && ln "$RUN_DIR/$CONFIG" "$RUN_DIR/node2.cfg"
    setcap cap_net_raw+ep "$RUN_DIR/$CONFIG" 2>/dev/null || {
        skip "this file system keeps no capabilities"
        return
    }
    local before
    before=$(getcap "$RUN_DIR/$CONFIG" | awk '{print $2}')
    start_editor || return
    wait_text "Smith" || return
    edit_and_save || return
    expect_exit 0 || return
    expect_file_bytes "dorvance.cfg" "$RUN_DIR/$CONFIG" "$EDITED"
    expect_eq "the file capability" "$(getcap "$RUN_DIR/$CONFIG" | awk '{print $2}')" "$before"
}
case_capability_replaced() { capability_case replaced; }
case_capability_in_place() { capability_case in_place; }

# A sysop's own file with a capability that only root may give back: refused with 5 before
# anything is written, rather than saved without it.
case_capability_not_ours_to_give() {
    needs_root "to set a file capability" || return
    command -v setcap >/dev/null 2>&1 || {
        skip "setcap is not installed"
        return
    }
    printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    chown "$SYSOP:$SYSOP" "$RUN_DIR" "$RUN_DIR/$CONFIG"
    setcap cap_net_raw+ep "$RUN_DIR/$CONFIG" 2>/dev/null || {
        skip "this file system keeps no capabilities"
        return
    }
    run_as --reuid=$SYSOP --regid=$SYSOP --clear-groups
    start_editor || return
    wait_text "Smith" || return
    edit_and_save || return
    expect_exit 5 || return
    expect_same_file "dorvance.cfg" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_eq "the file capability" "$(getcap "$RUN_DIR/$CONFIG" | awk '{print $2}')" \
        cap_net_raw=ep
    expect_entries "after the refusal" "$RUN_DIR" "$CONFIG"
}

# --- changed since the load -----------------------------------------------------------------

# change_kind <kind>: what another program does to dorvance.cfg after the load.
change_kind() {
    local file=$RUN_DIR/$CONFIG
    case $1 in
    rewritten) printf "$OTHER" >"$file" ;; # in place, the same inode
    renamed) printf "$OTHER" >"$RUN_DIR/new.cfg" && mv "$RUN_DIR/new.cfg" "$file" ;;
    removed) rm "$file" ;;
    created) printf "$OTHER" >"$file" ;;
    # The directory's owner puts a link to a file of root's in its place.
    linked) rm "$file" && ln -s ../secret "$file" ;;
    esac
}

# changed_case <kind> <answer>: the file changed by another program between the load and F10;
# the question on row 24, then Y (the form's values saved) or N (back to the form, the file as
# the other program left it; Esc then ends with nothing written).
changed_case() {
    local kind=$1 answer=$2 file=$RUN_DIR/$CONFIG target=$RUN_DIR/$CONFIG
    [ "$kind" = created ] || printf "$ORIGINAL" >"$file"
    if [ "$kind" = linked ]; then
        printf 'root only\r\n' >"$CASE_DIR/secret"
        chmod 600 "$CASE_DIR/secret"
        target=$CASE_DIR/secret
    fi
    start_editor || return
    [ "$kind" = created ] || wait_text "Smith" || return
    change_kind "$kind"
    cp -P "$target" "$CASE_DIR/changed.cfg" 2>/dev/null
    edit_and_save || return
    wait_until "the question on row 24" eval 'screen_row 24 | grep -qF -- "$QUESTION"' || {
        show_screen
        return
    }
    local form
    form=$(screen_text | sed -n '1,23p')
    if [ "$answer" = y ]; then
        keys y
        expect_exit 0 || return
        if [ "$kind" = created ]; then
            expect_file_bytes "dorvance.cfg" "$target" "$EDITED_NEW"
        else
            expect_file_bytes "the file" "$target" "$EDITED"
        fi
    else
        keys n
        wait_until "the question gone" eval '! screen_has "$QUESTION"' || return
        expect_eq "the form after N" "$(screen_text | sed -n '1,23p')" "$form"
        keys Escape
        expect_exit 0 || return
        if [ "$kind" = removed ]; then
            [ -e "$file" ] && fail "dorvance.cfg was made again"
        else
            expect_same_file "the file" "$target" "$CASE_DIR/changed.cfg"
        fi
    fi
    [ "$kind" = linked ] && [ ! -L "$file" ] && fail "dorvance.cfg is no longer the link"
    return 0
}
case_changed_rewritten_y() { changed_case rewritten y; }
case_changed_rewritten_n() { changed_case rewritten n; }
case_changed_renamed_y() { changed_case renamed y; }
case_changed_renamed_n() { changed_case renamed n; }
case_changed_removed_y() { changed_case removed y; }
case_changed_removed_n() { changed_case removed n; }
case_changed_created_y() { changed_case created y; }
case_changed_created_n() { changed_case created n; }
case_changed_linked_y() { changed_case linked y; }
case_changed_linked_n() { changed_case linked n; }

# --- editors in a loop on FUSE ----------------------------------------------------------------

# One editor's rounds in a window of the case's server: load, retype field 1, F10; a question
# is answered N and the form left with Esc. Each round's ending goes to the log.
editor_rounds() {
    local editor=$1 rounds=$2 round window rec pane_has
    for ((round = 1; round <= rounds; round++)); do
        window=e$editor-$round
        rec=$CASE_DIR/rec-$window
        mkdir -p "$rec"
        tm new-window -d -t "$SESSION" -n "$window" \
            "'$CASE_DIR/wrap.sh' '$rec' '$RUN_DIR' '$BIN'" || return
        pane_has() { tm capture-pane -p -t "$SESSION:$window" | grep -qF -- "$1"; }
        poll_until 400 eval '[ -f "$rec/rc" ] || pane_has "$HINT"'
        if [ ! -f "$rec/rc" ]; then
            tm send-keys -t "$SESSION:$window" M-d
            tm send-keys -t "$SESSION:$window" -l "E$editor R$round"
            poll_until 400 eval '[ -f "$rec/rc" ] || pane_has "E$editor R$round"'
            tm capture-pane -p -t "$SESSION:$window" >"$rec/typed.txt"
            tm send-keys -t "$SESSION:$window" F10
            poll_until 400 eval '[ -f "$rec/rc" ] || pane_has "$QUESTION"'
            if [ ! -f "$rec/rc" ] && pane_has "$QUESTION"; then
                echo "question" >>"$CASE_DIR/log-$editor"
                tm send-keys -t "$SESSION:$window" n
                poll_until 400 eval '[ -f "$rec/rc" ] || ! pane_has "$QUESTION"'
                tm send-keys -t "$SESSION:$window" Escape
            fi
        fi
        poll_until 400 eval '[ -f "$rec/rc" ]'
        local rc
        rc=$(cat "$rec/rc" 2>/dev/null || echo none)
        echo "exit $rc" >>"$CASE_DIR/log-$editor"
        # An ending other than a save or another's lock: what the editor said, for the failure.
        if [ "$rc" != 0 ] && [ "$rc" != 32 ]; then
            { echo "editor $editor, round $round, exit $rc:"
              tm capture-pane -p -t "$SESSION:$window" | grep -v '^ *$' | tail -n 3; } \
                >>"$CASE_DIR/odd-endings"
        fi
        tm kill-window -t "$SESSION:$window"
    done
}

# editors_loop <editors> <rounds>: that many editors saving at once in a loop in a directory on
# FUSE FAT (fusefat; else bindfs). A load that misses the file during another's rename must not
# start an empty form that F10 then writes over the file: every look at the file finds the BBS
# name, which only an empty form would lose.
editors_loop() {
    local editors=$1 rounds=$2 image=$CASE_DIR/fat.img kind
    needs_root "to mount a FUSE file system" || return
    if [ "${SHARED_FUSE:-fusefat}" = fusefat ] && command -v fusefat >/dev/null 2>&1 &&
        command -v mkfs.vfat >/dev/null 2>&1; then
        truncate -s 8M "$image" && mkfs.vfat "$image" >/dev/null &&
            fusefat -o rw+ "$image" "$RUN_DIR" 2>"$CASE_DIR/mount.err" >/dev/null
        kind=fusefat
    elif command -v bindfs >/dev/null 2>&1; then
        mkdir "$CASE_DIR/under"
        bindfs --no-allow-other "$CASE_DIR/under" "$RUN_DIR" 2>"$CASE_DIR/mount.err"
        kind=bindfs
    else
        skip "neither fusefat nor bindfs is installed"
        return
    fi
    grep -q " $RUN_DIR " /proc/mounts || {
        skip "cannot mount $kind here: $(head -1 "$CASE_DIR/mount.err")"
        return
    }
    CLEANUPS+=("fusermount -u '$RUN_DIR' 2>/dev/null || umount -l '$RUN_DIR'")
    printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
    LIVE_SOCKETS+=("$SOCKET")
    tm start-server \; set -g exit-empty off \; set -g status off \; set -s escape-time 0 \; \
        new-session -d -x 80 -y 25 -s "$SESSION" -n spare 'exec sleep 100000' || {
        fail "tmux did not start"
        return
    }
    local editor pids=() blank=0 line
    for ((editor = 1; editor <= editors; editor++)); do
        editor_rounds "$editor" "$rounds" &
        pids+=($!)
    done
    # Meanwhile every look at the file that finds it must find its BBS name.
    while kill -0 "${pids[@]}" 2>/dev/null; do
        line=$(sed -n 3p "$RUN_DIR/$CONFIG" 2>/dev/null)
        if [ -n "$line" ] && [ "$line" != $'THE BBS\r' ]; then
            blank=$((blank + 1))
            od -c "$RUN_DIR/$CONFIG" >>"$CASE_DIR/blank-looks" 2>&1
        fi
        sleep 0.01
    done
    wait "${pids[@]}"
    line=$(sed -n 3p "$RUN_DIR/$CONFIG" 2>/dev/null)
    [ "$line" = $'THE BBS\r' ] || blank=$((blank + 1))
    local endings
    endings=$(cat "$CASE_DIR"/log-* | sort | uniq -c | tr -s ' \n' ' ')
    echo "  $editors editors x $rounds rounds on $kind:$endings"
    [ $blank = 0 ] || fail "a blank form replaced the file ($blank looks found it so)"
    # Each ending is a save, a question answered N, or the stop of a lock held by another
    # editor's save (32), never a load that failed.
    grep -qv -e '^exit 0$' -e '^exit 32$' -e '^question$' "$CASE_DIR"/log-* &&
        fail "an editor ended otherwise: $endings
$(sed 's/^/    /' "$CASE_DIR/odd-endings" 2>/dev/null)"
    grep -q '^exit 0$' "$CASE_DIR"/log-* || fail "no editor saved"
    return 0
}
case_two_editors_loop_on_fuse() { editors_loop 2 60; }
case_three_editors_loop_on_fuse() { editors_loop 3 40; }

# The save's open of the file missing its name once, as on FUSE while another editor renames
# its file into place (seen in the loops above, under load): made here with strace's fault
# injection, ENOENT for that one open. The save looks again and saves; it must not stop with
# "file not found". A plain traced run first tells which open of the program that is.
case_name_missed_at_save() {
    under_emulator "strace would count and fail qemu's own calls, not the program's" && return
    command -v strace >/dev/null 2>&1 || {
        skip "strace is not installed"
        return
    }
    local program=$BIN first_socket=$SOCKET run inject="" call
    for run in plain missed; do
        printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
        printf '#!/bin/sh\nexec strace -o "%s" -e trace=openat %s "%s"\n' \
            "$CASE_DIR/trace-$run" "$inject" "$program" >"$CASE_DIR/traced.sh"
        chmod +x "$CASE_DIR/traced.sh"
        BIN=$CASE_DIR/traced.sh SOCKET=$first_socket-$run REC_DIR=$CASE_DIR/rec-$run
        mkdir -p "$REC_DIR"
        start_editor
        BIN=$program
        wait_text "Smith" && edit_and_save && expect_exit 0 &&
            expect_file_bytes "dorvance.cfg" "$RUN_DIR/$CONFIG" "$EDITED"
        stop_server "$SOCKET"
        SOCKET=$first_socket
        [ "$CASE_FAILED" = 0 ] || {
            [ -f "$REC_DIR/rc" ] && fail "the $run run ended with $(cat "$REC_DIR/rc")"
            return
        }
        # The open for writing of dorvance.cfg: the save's, after the load's for reading.
        call=$(grep '^openat(' "$CASE_DIR/trace-plain" | grep -n '"dorvance.cfg", O_RDWR' |
            head -1 | cut -d: -f1)
        [ -n "$call" ] || {
            fail "the plain run opened dorvance.cfg for writing nowhere"
            return
        }
        inject="-e inject=openat:error=ENOENT:when=$call"
    done
    grep -q '"dorvance.cfg", O_RDWR.*(INJECTED)' "$CASE_DIR/trace-missed" ||
        fail "the injected miss did not reach the save's open (call $call)"
}

run_cases "$@"
