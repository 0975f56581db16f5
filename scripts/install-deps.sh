#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Does nothing when every package is already present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format lld
  # libraries
  qtbase5-dev libqt5xml5 libqt5network5
  libwxgtk3.2-dev
  libexpat1-dev zlib1g-dev libminizip-dev libavahi-compat-libdnssd-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # peers the benchmarks compare with (OpenSSL's MD5; simdjson's parse of the JSON lines;
  # tftpd-hpa's in.tftpd, run by the benchmark and the module-upgrade test themselves on
  # loopback, never as a service)
  libssl-dev libsimdjson-dev tftpd-hpa
  # test peers and tools
  python3 coreutils libc-bin iproute2 util-linux procps
  socat netcat-openbsd tftp-hpa atftp curl jq libxml2-utils tcpdump
  zip unzip lrzsz xvfb xauth avahi-daemon avahi-utils dbus
  # driving and photographing Halvard on a virtual X server
  xdotool imagemagick
  # a window manager on a virtual X server: Reflasher's pages with frames, placed and sized by it
  openbox
  # Reflasher's window list on a virtual X server (xwininfo) and its file capabilities
  # (setcap, getcap; the install step grants them); Xlib, with which its tests wait for the
  # X server's answers
  x11-utils libcap2-bin libx11-dev
  # Reflasher's free-address checks of the recovery road (/usr/bin/ping), and decoding the BOOTP
  # replies on the failsafe ports when checking a recovery by hand
  iputils-ping tshark
  diffutils tzdata file
  # "Arial", in which the panels draw every text: fontconfig serves Liberation Sans for it
  fonts-liberation
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"

# Installing tftpd-hpa starts its service on port 69 of every interface: the tests run their own.
if [[ " ${missing[*]} " == *" tftpd-hpa "* ]]; then
  if [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now tftpd-hpa || true
  else
    $sudo service tftpd-hpa stop || true
    $sudo update-rc.d tftpd-hpa disable || true
  fi
fi
