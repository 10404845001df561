#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Nivlor
# need. As root it runs apt-get; otherwise it prints the one line to run.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 libpcap-dev libcanberra-dev libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  iproute2 tcpdump tcpreplay python3 python3-aiosmtpd
  libglib2.0-bin
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core
  xvfb openbox trayer xdotool x11-utils imagemagick
  sox dpkg-dev fakeroot libcap2-bin lintian man-db
  debootstrap debian-archive-keyring
  rsyslog rsyslog-relp systemd-journal-remote
)

# Installed without their recommends: netsniff-ng (trafgen, for the
# capture benchmarks) would bring a time server in place of the system's.
bare_packages=(netsniff-ng)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
missing_bare=()
for p in "${bare_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing_bare+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_bare[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Nivlor needs these packages; install them with:"
  [ ${#missing[@]} -eq 0 ] || echo "  su -c 'apt-get install -y ${missing[*]}'"
  [ ${#missing_bare[@]} -eq 0 ] || echo "  su -c 'apt-get install -y --no-install-recommends ${missing_bare[*]}'"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
[ ${#missing[@]} -eq 0 ] || apt-get install -y -qq "${missing[@]}"
[ ${#missing_bare[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing_bare[@]}"
