#!/usr/bin/env bash
# Installs every Debian 12 package Vestrel needs to build, run and test. Run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

# Samba is a test peer only: keep its packaged daemons from starting on this machine.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod +x /usr/sbin/policy-rc.d
fi

apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config git ca-certificates \
  qt6-base-dev libgl-dev qt6-translations-l10n \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  clang libclang-rt-14-dev \
  libboost-stacktrace-dev libsmbclient-dev libpcap-dev libicu-dev \
  samba samba-common-bin smbclient python3-impacket tcpdump iproute2 procps \
  xvfb xauth openbox trayer xdotool x11-utils >/dev/null
