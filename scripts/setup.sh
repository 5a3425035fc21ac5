#!/usr/bin/env bash
# Installs the Debian packages the tree needs. Packages already present are
# skipped, so a second run costs nothing.
#   scripts/setup.sh            what building pxflatten and running the example need (ffmpeg
#                               makes the example's photo; esbuild bundles the web viewer)
#   scripts/setup.sh --tests    also the test tools (GoogleTest, an X server, Chromium and the
#                               pinned browser test driver, ...)
#   scripts/setup.sh --fuzz     also clang and its fuzzing runtime
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libtiff-dev libxxhash-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libfltk1.3-dev
  nlohmann-json3-dev
  ffmpeg
  esbuild
)
test_tools=(
  libgtest-dev googletest git
  xvfb xdotool x11-apps imagemagick time
  python3 util-linux
  clang-format-14
)
fuzz_tools=(clang libclang-rt-14-dev llvm-14)

tests=0
for arg in "$@"; do
  case "$arg" in
    --tests) packages+=("${test_tools[@]}"); tests=1 ;;
    --fuzz) packages+=("${fuzz_tools[@]}") ;;
    *) echo "usage: scripts/setup.sh [--tests] [--fuzz]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The web viewer's browser tests: Debian's Chromium and Node (a Node found on
# the PATH is used as it is).
if [ "$tests" = 1 ]; then
  if [ ! -x /usr/bin/chromium ]; then missing+=(chromium); fi
  if ! command -v node >/dev/null; then missing+=(nodejs); fi
  if ! command -v npm >/dev/null; then missing+=(npm); fi
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q >/dev/null
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
  echo "setup: done"
fi

# The browser test driver, pinned by tests/viewer/package-lock.json; it drives
# /usr/bin/chromium and downloads no browser. Reinstalled when the lock changes.
if [ "$tests" = 1 ]; then
  viewer_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/viewer"
  stamp="$viewer_tests/node_modules/.px-lock"
  lock_sum="$(sha256sum "$viewer_tests/package-lock.json" | cut -d' ' -f1)"
  if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_sum" ]; then
    echo "setup: installing the browser test driver (npm ci)"
    (cd "$viewer_tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" > "$stamp"
  fi
fi
