#!/usr/bin/env bash
# Installs the Debian 12 packages Vestrel needs to build and run; with --test also the
# tests' tools and peers (a Samba server, Xvfb, clang, ...). Run as root, or as a user who
# may use sudo: then sudo runs apt-get, and with --test also what holds the peers' daemons
# back.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

with_tests=false
case "${1:-}" in
  "") ;;
  --test) with_tests=true ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo DEBIAN_FRONTEND=noninteractive)
fi

packages=(
  build-essential g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libboost-stacktrace-dev libsmbclient-dev libpcap-dev libicu-dev
  libcap2-bin
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev libfuse3-dev
  samba samba-common-bin smbclient python3-impacket tcpdump iproute2 procps
  xvfb xauth openbox trayer xdotool x11-utils
)

# The test peers' packaged daemons must not start on this machine. Debian's way to say so
# is /usr/sbin/policy-rc.d; one that was already there belongs to the machine and is left
# as it is, one made here goes again however this script ends.
policy=/usr/sbin/policy-rc.d
made_policy=false
remove_policy() {
  if $made_policy; then
    "${as_root[@]}" rm -f "$policy"
  fi
}
if $with_tests; then
  packages+=("${test_packages[@]}")
  trap remove_policy EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  # noclobber: created only where none is, in one step.
  if "${as_root[@]}" sh -c "set -C; printf '#!/bin/sh\nexit 101\n' > $policy" 2>/dev/null; then
    made_policy=true
    "${as_root[@]}" chmod 755 "$policy"
  fi
fi

# A Samba server new to this machine is also kept from starting at boot.
samba_was_there=false
if dpkg-query -W -f='${Status}' samba 2>/dev/null | grep -q '^install ok installed'; then
  samba_was_there=true
fi

# Another package manager at work (a desktop's automatic updates, a second apt-get) holds
# apt's locks, at times for minutes: each apt-get here waits for them, up to half an hour,
# and says so. apt-get's own wait (DPkg::Lock::Timeout) covers dpkg's locks but not the
# package lists' lock that update takes, and says nothing under -qq: the locks are looked
# at here first.
lock_wait=1800
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# Who holds one of apt's locks, as "FILE (held by process PID, NAME)"; nothing when none
# is held. The kernel is asked whether a lock of ours would clash, so a lock file left
# behind by a process that ended counts for nothing.
lock_holder() {
  "${as_root[@]}" perl -MFcntl -e '
    for my $file (@ARGV) {
      open(my $fd, "<", $file) or next;
      my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
      fcntl($fd, F_GETLK, $lock) or next;
      my ($type, $pid) = (unpack("s s x4 q q i x4", $lock))[0, 4];
      next if $type == F_UNLCK;
      my $name = "";
      if (open(my $comm, "<", "/proc/$pid/comm")) { chomp($name = <$comm> // ""); }
      print "$file (held by process $pid, $name)\n";
      exit;
    }' "${apt_locks[@]}" 2>/dev/null || true
}

# apt-get COMMAND ARGS... as root once apt's locks are free.
apt_get() {
  local command=$1 deadline=$((SECONDS + lock_wait)) said="" holder status errors
  shift
  errors=$(mktemp)
  while :; do
    holder=$(lock_holder)
    if [ -n "$holder" ]; then
      if [ "$holder" != "$said" ]; then
        echo "install-deps.sh: waiting for the package manager to finish: $holder" >&2
        said=$holder
      fi
      if [ "$SECONDS" -ge "$deadline" ]; then
        echo "install-deps.sh: the package manager was still busy after $lock_wait s" >&2
        rm -f "$errors"
        return 100
      fi
      sleep 1
      continue
    fi
    [ -n "$said" ] && echo "install-deps.sh: the package manager is free, going on" >&2
    said=""
    status=0
    "${as_root[@]}" apt-get "$command" -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$errors" || status=$?
    cat "$errors" >&2
    # Taken again between the look and the start: update does not wait for it itself.
    if [ "$status" -ne 0 ] && grep -q '^E: Could not get lock' "$errors" && [ "$SECONDS" -lt "$deadline" ]; then
      sleep 1
      continue
    fi
    rm -f "$errors"
    return "$status"
  done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

if $with_tests && ! $samba_was_there && command -v systemctl >/dev/null; then
  for unit in smbd nmbd samba-ad-dc; do
    "${as_root[@]}" systemctl disable --quiet "$unit.service" 2>/dev/null || true
  done
fi
