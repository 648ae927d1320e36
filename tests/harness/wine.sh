#!/usr/bin/env bash
# Wine harness for the Windows test build.
#
#   wine.sh setup    ROOT [PFX..]  make the template prefix under ROOT and forget the
#                                  prefixes of an earlier run (once per test run); the
#                                  prefixes named are made at once, the others when
#                                  first run
#   wine.sh prefix   ROOT PFX      make prefix PFX now if it is not there; print its path
#   wine.sh run      ROOT PFX CMD  run a Windows program in prefix PFX (the CTest emulator)
#   wine.sh display  ROOT PFX      print the X display of prefix PFX (for screenshots)
#   wine.sh teardown ROOT          stop the prefixes' wine servers and the X servers
#
# A prefix is named KIND or KIND.NAME; the kind says what machine it is: "default"
# reports Windows 7 (6.1), "winxp" reports Windows XP (5.1), "onedisk" is Windows 7
# with C: as its only fixed drive (one partition). Each test has prefixes of its own
# (KIND.TEST), made from the template when it first runs a program there: an overlay
# on the template where the host allows mounting one, a copy otherwise. Nothing one
# test writes into its C:, D:, E: or F: is seen by another.
# Each prefix has an X server (Xvfb) of its own: its virtual desktop is the only
# window there, so a real mouse event or a change of foreground in one prefix
# never lands on another prefix's desktop when tests of two prefixes run side by
# side. Each prefix has no Z: drive (it would map the host's /); D:, E:, F: are folders
# under ROOT/drives/PFX (not in "onedisk") and Y: is the build tree, marked as a
# CD-ROM. Nothing a test runs can reach a file outside ROOT and the build tree.
#
# In "onedisk", Y: is a view of the build tree (links to its entries) on a tiny
# tmpfs, ROOT/drives/PFX/y, and programs of the build tree start through it.
# A drive mapped to the build tree itself reports the host's free space, which a
# real disc never has: a program that looks on D: to Z: for room would write into
# the build tree, where every other prefix would find it. Without the right to
# mount, the view is a plain folder (what is written to Y: then stays in ROOT).
set -euo pipefail

WINE64=/usr/lib/wine/wine64
WINESERVER64=/usr/lib/wine/wineserver64
KINDS=(default winxp onedisk)

die() { echo "wine.sh: $*" >&2; exit 2; }

wine_env() { # ROOT PFX
    local root=$1 pfx=$2
    export WINEPREFIX="$root/prefixes/$pfx"
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINELOADER=$WINE64
    export WINESERVER=$WINESERVER64
    export LC_ALL=zh_CN.UTF-8
    export LANG=zh_CN.UTF-8
    export HOME="$root/home"
    export XDG_CONFIG_HOME="$root/home/.config"
    export XDG_DATA_HOME="$root/home/.local/share"
    export XDG_CACHE_HOME="$root/home/.cache"
    export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
    if [[ -f "$root/x/$pfx.display" ]]; then export DISPLAY=$(cat "$root/x/$pfx.display"); else unset DISPLAY; fi
}

check_host() {
    [[ -x $WINE64 ]] || die "64-bit Wine is not installed ($WINE64)"
    LC_ALL=zh_CN.UTF-8 locale charmap 2>/dev/null | grep -qx UTF-8 ||
        die "the host has no zh_CN.UTF-8 locale (localedef -i zh_CN -f UTF-8 zh_CN.UTF-8); Chinese paths would be garbled"
}

# Daemons started here (the wine server, the prefix's services, Xvfb) must not keep
# CTest's pipes or the harness's lock files open.
quiet() { "$@" </dev/null >/dev/null 2>&1 8>&- 9>&-; }

# A step of a prefix's set-up, run quietly. On a loaded machine Wine now and then fails
# to start a process (see run below): a step that fails is made again (twice at most,
# a second apart; each step may be made again), and one that still fails stops the
# set-up with its name and exit code rather than silently.
step() { # WHAT CMD..
    local what=$1 try rc=0
    shift
    for try in 1 2 3; do
        rc=0
        quiet "$@" || rc=$?
        [[ $rc != 0 ]] || return 0
        ((try == 3)) || { echo "wine.sh: $what ended with code $rc; making it again" >&2; sleep 1; }
    done
    die "$what failed (exit code $rc) in ${WINEPREFIX:-?}"
}

# The template is made once per build folder: wineboot, no Z:, the virtual desktop
# (no window manager runs under Xvfb), the build tree's drive marked as a CD-ROM.
make_template() {
    local root=$1 tpl="$1/template"
    [[ -f "$tpl/.qelmo-ready" ]] && return 0
    rm -rf "$tpl"; mkdir -p "$root/home"
    export WINEPREFIX="$tpl"
    step "wineboot -i" $WINE64 wineboot -i
    cat > "$root/template.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"

[HKEY_LOCAL_MACHINE\Software\Wine\Drives]
"y:"="cdrom"
REG
    step "regedit of the template's settings" $WINE64 regedit /S "$(winepath_of "$root/template.reg")"
    quiet $WINESERVER64 -k || true
    quiet $WINESERVER64 -w || true
    rm -f "$tpl/dosdevices/z:" "$tpl/dosdevices/z::"
    # Profile folders point at $HOME after wineboot: make them real folders of the prefix.
    local u
    for u in "$tpl"/drive_c/users/*/; do
        for d in Desktop Documents Downloads Music Pictures Videos Favorites; do
            if [[ -L "$u$d" ]]; then rm -f "$u$d"; mkdir -p "$u$d"; fi
        done
    done
    touch "$tpl/.qelmo-ready"
}

# A path Wine can open before the prefix has drives: through the unix namespace.
winepath_of() { printf '\\\\?\\unix%s' "$(printf '%s' "$1" | sed 's#/#\\#g')"; }

setup() {
    local root=$1 pfx pids=() pid failed=0
    shift
    check_host
    mkdir -p "$root"
    for pfx in "$@"; do kind_of "$pfx" >/dev/null; done
    exec 9>"$root/.lock"
    flock 9
    teardown "$root"
    if [[ ! -f "$root/template/.qelmo-ready" ]]; then
        # wineboot starts the template's desktop on an X server of its own.
        xvfb_start "$root" template
        wine_env "$root" template
        make_template "$root"
        stop_display "$root" template
    fi
    rm -rf "$root/prefixes" "$root/drives" "$root/layers"
    mkdir -p "$root/prefixes"
    # The prefixes named are independent: they are made side by side.
    for pfx in "$@"; do
        ensure_prefix "$root" "$pfx" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    [[ $failed == 0 ]] || die "a test prefix could not be made"
    flock -u 9
}

# The kind of prefix PFX (KIND or KIND.NAME).
kind_of() { # PFX
    local kind=${1%%.*}
    [[ " ${KINDS[*]} " == *" $kind "* && $1 != */* && -n ${1#*.} ]] || die "no prefix kind for $1"
    echo "$kind"
}

# Makes prefix PFX once, whoever asks first; the others wait for it.
ensure_prefix() { # ROOT PFX
    local root=$1 pfx=$2 build
    local ready="$root/prefixes/.$pfx.ready"
    [[ -f $ready ]] && return 0
    [[ -f "$root/template/.qelmo-ready" ]] || die "no template prefix in $root (run the wine_setup test first)"
    kind_of "$pfx" >/dev/null
    build=$(cd "$root/.." && pwd)
    mkdir -p "$root/prefixes"
    (
        exec 8>"$root/prefixes/.$pfx.lock"
        flock 8
        [[ -f $ready ]] && exit 0
        xvfb_start "$root" "$pfx"
        setup_prefix "$root" "$pfx" "$build"
        touch "$ready"
    )
}

# The template's files seen through an overlay (nothing copied, writes go to
# ROOT/layers/PFX), or a copy of them where no overlay can be mounted.
place_prefix() { # ROOT PFX
    local root=$1 pfx=$2 dir="$1/prefixes/$2" layer="$1/layers/$2"
    unmount_prefix "$dir"
    rm -rf "$dir" "$layer"
    mkdir -p "$dir" "$layer/upper" "$layer/work"
    if mount -t overlay overlay -o "lowerdir=$root/template,upperdir=$layer/upper,workdir=$layer/work" \
        "$dir" 2>/dev/null; then
        return 0
    fi
    rm -rf "$dir" "$layer"
    cp -a "$root/template" "$dir"
}

unmount_prefix() { # DIR
    if mountpoint -q "$1" 2>/dev/null; then umount "$1" 2>/dev/null || umount -l "$1"; fi
}

setup_prefix() { # ROOT PFX BUILD
    local root=$1 pfx=$2 build=$3 l kind
    kind=$(kind_of "$pfx")
    place_prefix "$root" "$pfx"
    local dd="$root/prefixes/$pfx/dosdevices"
    rm -f "$dd/z:" "$dd/z::"
    local letters=(d e f)
    [[ $kind == onedisk ]] && letters=()
    for l in "${letters[@]}"; do
        mkdir -p "$root/drives/$pfx/$l"
        ln -sfn "$root/drives/$pfx/$l" "$dd/$l:"
    done
    if [[ $kind == onedisk ]]; then
        make_cdrom_view "$root/drives/$pfx/y" "$build"
        ln -sfn "$root/drives/$pfx/y" "$dd/y:"
    else
        ln -sfn "$build" "$dd/y:"
    fi
    wine_env "$root" "$pfx"
    # One persistent server per prefix, its streams away from CTest's pipes.
    step "the wine server" $WINESERVER64 -p60
    step "wineboot" $WINE64 wineboot
    if [[ $kind == winxp ]]; then
        step "reg add of the Windows version" $WINE64 reg add 'HKCU\Software\Wine' /v Version /d winxp /f
    fi
}

# A folder VIEW of links to the entries of BUILD, on a tmpfs with no room when
# mounting is allowed.
make_cdrom_view() { # VIEW BUILD
    local view=$1 e
    mkdir -p "$view"
    mount -t tmpfs -o size=4m tmpfs "$view" 2>/dev/null || true
    for e in "$2"/*; do ln -sfn "$e" "$view/"; done
}

unmount_cdrom_views() {
    local v
    for v in "$1"/drives/*/y; do
        if mountpoint -q "$v" 2>/dev/null; then umount "$v" 2>/dev/null || umount -l "$v"; fi
    done
}

teardown_servers() {
    local root=$1 p
    for p in "$root"/prefixes/*/; do
        [[ -d $p ]] || continue
        WINEPREFIX="${p%/}" quiet $WINESERVER64 -k || true
    done
}

stop_display() { # ROOT PFX
    local f="$1/x/$2.pid"
    [[ -f $f ]] || return 0
    kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f" "$1/x/$2.display"
}

# The prefixes stay for a look after the run (an overlay's changes stay in
# ROOT/layers); no mount is left behind, so the build folder can be removed.
teardown() {
    local root=$1 p f
    teardown_servers "$root"
    unmount_cdrom_views "$root"
    for p in "$root"/prefixes/*/; do unmount_prefix "${p%/}"; done
    for f in "$root"/x/*.pid; do
        [[ -f $f ]] || continue
        kill "$(cat "$f")" 2>/dev/null || true
        rm -f "$f"
    done
    rm -rf "$root/x"
}

# Xvfb on the first free display for prefix PFX; its number is kept in
# ROOT/x/PFX.display. QELMO_DISPLAY names a display to use instead for every prefix
# (to watch the program on one's own).
xvfb_start() { # ROOT PFX
    local root=$1 pfx=$2 n
    local pidf="$root/x/$pfx.pid" disp="$root/x/$pfx.display"
    mkdir -p "$root/x"
    if [[ -n ${QELMO_DISPLAY:-} ]]; then echo "$QELMO_DISPLAY" > "$disp"; return 0; fi
    [[ -f $pidf ]] && kill -0 "$(cat "$pidf")" 2>/dev/null && return 0
    local pid
    for n in $(seq 90 999); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 8>&- 9>&- &
        pid=$!
        echo "$pid" > "$pidf"
        for _ in $(seq 100); do
            # Another prefix or run may have taken the same number first: the display
            # is ours when its lock file names our server.
            kill -0 "$pid" 2>/dev/null || break
            if [[ -e /tmp/.X11-unix/X$n && $(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null) == "$pid" ]]; then
                echo ":$n" > "$disp"
                return 0
            fi
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        rm -f "$pidf"
    done
    die "no X display could be started"
}

display() { # ROOT PFX
    [[ -f "$1/x/$2.display" ]] || die "prefix $2 has no X display (run setup first)"
    cat "$1/x/$2.display"
}

# The program's output goes to a file and is printed when it ends: the wine server
# keeps a duplicate of a process's standard handles for as long as another process
# of the prefix holds a handle to it, and CTest would wait for a pipe held that way.
run() {
    local root=$1 pfx=$2; shift 2
    ensure_prefix "$root" "$pfx"
    wine_env "$root" "$pfx"
    local build view="$root/drives/$pfx/y"
    build=$(cd "$root/.." && pwd)
    if [[ -d $view && ${1:-} == "$build"/* ]]; then set -- "$view/${1#"$build"/}" "${@:2}"; fi
    local rc=0 try started
    RUN_LOG=$(mktemp "$root/run.XXXXXX.log")
    trap 'cat "$RUN_LOG"; rm -f "$RUN_LOG"' EXIT
    # On a loaded machine Wine now and then fails to start a process: it ends with an
    # error within a few seconds, before the program has written a byte. Such a start
    # is made again (twice at most); a program that ran and failed, or that ran a while
    # (one ended from outside), is never run again.
    for try in 1 2 3; do
        rc=0 started=$SECONDS
        $WINE64 "$@" >"$RUN_LOG" 2>&1 || rc=$?
        [[ $rc != 0 && ! -s $RUN_LOG && $((SECONDS - started)) -lt 5 && $try -lt 3 ]] || break
        echo "wine.sh: $1 ended with code $rc before it wrote anything; starting it again" >&2
        sleep 1
    done
    return $rc
}

cmd=${1:-}; shift || true
case "$cmd" in
    setup)      setup "$@" ;;
    prefix)     ensure_prefix "$@"; echo "$1/prefixes/$2" ;;
    run)        run "$@" ;;
    teardown)   teardown "$@" ;;
    display)    display "$@" ;;
    *) die "usage: wine.sh setup|prefix|run|display|teardown ROOT ..." ;;
esac
