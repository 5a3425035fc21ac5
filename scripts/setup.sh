#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Packages already present are skipped, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev googletest
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libtiff-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libfltk1.3-dev
  ffmpeg xvfb xdotool x11-apps imagemagick time
  clang libclang-rt-14-dev
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The web viewer's browser tests: Debian's Chromium and Node (a Node found on
# the PATH is used as it is).
if [ ! -x /usr/bin/chromium ]; then missing+=(chromium); fi
if ! command -v node >/dev/null; then missing+=(nodejs); fi
if ! command -v npm >/dev/null; then missing+=(npm); fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser test driver, pinned by tests/viewer/package-lock.json; it drives
# /usr/bin/chromium and downloads no browser. Reinstalled when the lock changes.
viewer_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/viewer"
stamp="$viewer_tests/node_modules/.px-lock"
lock_sum="$(sha256sum "$viewer_tests/package-lock.json" | cut -d' ' -f1)"
if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_sum" ]; then
  echo "setup: installing the browser test driver (npm ci)"
  (cd "$viewer_tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  echo "$lock_sum" > "$stamp"
fi
