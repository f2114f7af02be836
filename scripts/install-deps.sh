#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Orlinex needs.
# Idempotent: when everything is already there it says nothing and changes nothing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # platform: window and web view
  libgtk-4-dev libwebkitgtk-6.0-dev
  # image codecs and encoder
  libwebp-dev libspng-dev libjpeg62-turbo-dev libturbojpeg0-dev libgif-dev zlib1g-dev libexif-dev
  # HEIF and AVIF (HEVC through libde265, AV1 through dav1d)
  libheif-dev
  # colour profiles of the images
  liblcms2-dev
  # network, JSON, assets, keyring
  libcurl4-openssl-dev ca-certificates nlohmann-json3-dev libbrotli-dev brotli libsecret-1-dev
  # tests
  libgtest-dev libgmock-dev clang-format xvfb xauth xdotool xclip dbus gnome-keyring python3 openssl webp imagemagick libimage-exiftool-perl
  x11-utils file binutils
  # the HEIF and AVIF test files are written by libheif's and libavif's own encoders
  libheif-examples libavif-bin
  # the accessibility scenario: the AT-SPI bus and registry, read from Python
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # the harness's own check of a test's session: a D-Bus service in Python, gdbus calls
  python3-gi libglib2.0-bin
  # packaging: the Debian package, its validators
  appstream desktop-file-utils dpkg-dev optipng
  # the manual page, made from --help; bash completion, checked in the package test
  help2man bash-completion man-db
  # fonts that the sandboxed web process can use for the Chinese interface
  fonts-wqy-microhei
  # logo and icons are rendered from SVG
  librsvg2-bin
  # the HEIC benchmark compares with vips copy (libvips, over the same libheif)
  libvips-tools
)

# The page's function tests run on Node.js; any node on PATH will do.
command -v node >/dev/null 2>&1 || packages+=(nodejs)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
