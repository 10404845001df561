# Sourced by the tests that install the package on a Debian system holding
# nothing else: a minbase Debian 12 made by debootstrap from the archive this
# machine's apt uses, kept in a folder of the caller's as a pristine base and
# copied afresh for each use, and commands run inside a copy in a mount
# namespace of their own, so that the /proc, /dev, /sys and X socket mounts
# end with the commands and never show on this machine.
debian_suite=bookworm

# The archive this machine's apt takes the suite from; Debian's own when no
# source names it.
debian_mirror() {
    local mirror
    mirror=$(awk -v suite="$debian_suite" 'BEGIN { RS = ""; FS = "\n" }
        {
            types = uris = suites = ""
            for (i = 1; i <= NF; i++) {
                if ($i ~ /^Types:/) types = $i
                else if ($i ~ /^URIs:/) uris = $i
                else if ($i ~ /^Suites:/) suites = $i
            }
            if (types ~ /[ \t]deb([ \t]|$)/ && (" " suites " ") ~ ("[ \t]" suite "[ \t]")) {
                split(uris, uri, /[ \t]+/)
                print uri[2]
                exit
            }
        }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    if [ -z "$mirror" ]; then
        mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            awk -v suite="$debian_suite" '$1 == "deb" {
                i = 2
                if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) { print $i; exit }
            }')
    fi
    echo "${mirror:-http://deb.debian.org/debian}"
}

# Makes FOLDER/base once (FOLDER/base.done marks it whole) and prints how long
# debootstrap took; on a failure prints its last lines and returns 1.
# Usage: debian_chroot_base FOLDER
debian_chroot_base() {
    local folder=$1 mirror start
    [ -e "$folder/base.done" ] && { echo "minbase $debian_suite: kept from an earlier run"; return 0; }
    rm -rf "$folder/base"
    mkdir -p "$folder"
    mirror=$(debian_mirror)
    start=$(date +%s)
    if ! timeout 900 debootstrap --variant=minbase "$debian_suite" "$folder/base" "$mirror" \
        >"$folder/debootstrap.log" 2>&1; then
        echo "debootstrap from $mirror failed:"
        tail -n 5 "$folder/debootstrap.log"
        rm -rf "$folder/base"
        return 1
    fi
    rm -rf "$folder/base/var/cache/apt/archives/"*.deb
    touch "$folder/base.done"
    echo "minbase $debian_suite from $mirror: debootstrap took $(($(date +%s) - start)) s"
}

# A fresh copy of the base at FOLDER/root, with this machine's name servers.
# Usage: debian_chroot_fresh FOLDER
debian_chroot_fresh() {
    rm -rf "$1/root"
    cp -a "$1/base" "$1/root"
    cp /etc/resolv.conf "$1/root/etc/resolv.conf"
}

# Runs COMMAND in ROOT (/ for this machine) with a clean environment
# (NAME=VALUE words before the command add to it), in a mount namespace of
# its own that gives a ROOT other than / this machine's /proc, /dev, /sys and
# X socket folder; with --own-network, in a network namespace of its own too,
# with loopback up. root_command_pid finds the command's process.
# Usage: in_root [--own-network] ROOT [NAME=VALUE...] COMMAND...
in_root() {
    local network=()
    if [ "$1" = --own-network ]; then
        network=(--net)
        shift
    fi
    local root=$1
    shift
    unshare --mount --propagation private "${network[@]}" --fork bash -c '
        set -e
        root=$1
        own_network=$2
        shift 2
        if [ "$root" != / ]; then
            mount -t proc proc "$root/proc"
            mount --rbind /dev "$root/dev"
            mount -t sysfs sys "$root/sys"
            mkdir -p "$root/tmp/.X11-unix"
            mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
        fi
        [ -z "$own_network" ] || ip link set lo up
        exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"' _ "$root" "${network[*]}" "$@"
}

# The process that runs the command of an in_root started as process $1
# (or in a subshell that is): the last of the chain of children below it.
root_command_pid() {
    local pid=$1 child
    while child=$(ps -o pid= --ppid "$pid" | tr -d ' ' | head -n 1) && [ -n "$child" ]; do
        pid=$child
    done
    echo "$pid"
}
