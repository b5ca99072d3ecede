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

"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

if $with_tests && ! $samba_was_there && command -v systemctl >/dev/null; then
  for unit in smbd nmbd samba-ad-dc; do
    "${as_root[@]}" systemctl disable --quiet "$unit.service" 2>/dev/null || true
  done
fi
