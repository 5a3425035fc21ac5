#!/usr/bin/env bash
# The tree's style checks; fails on the first kind of deviation it finds.
#   C++: clang-format 14 (.clang-format) on every tracked C++ file.
#   JavaScript: prettier (.prettierrc.json) and eslint (eslint.config.mjs) on
#   the viewer and the browser tests; tsc on the viewer's JSDoc types (viewer/jsconfig.json).
# The JavaScript tools are pinned in tests/viewer/package.json (scripts/setup.sh
# installs them). Fix a deviation with `clang-format -i FILE` or
# `tests/viewer/node_modules/.bin/prettier --write FILE`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
status=0

mapfile -t cxx < <(git ls-files -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp')
if ! printf '%s\0' "${cxx[@]}" | xargs -0 -n 64 -P "${PX_JOBS:-4}" clang-format-14 --dry-run -Werror; then
  echo "check_style: C++ deviates from .clang-format (fix: clang-format -i FILE)" >&2
  status=1
fi

bin="$root/tests/viewer/node_modules/.bin"
if [ ! -x "$bin/prettier" ] || [ ! -x "$bin/eslint" ] || [ ! -x "$bin/tsc" ]; then
  echo "check_style: the JavaScript tools are not installed (run scripts/setup.sh)" >&2
  exit 1
fi
js=(viewer tests/viewer tests/crosspart eslint.config.mjs .prettierrc.json)
if ! "$bin/prettier" --check --log-level warn "${js[@]}"; then
  echo "check_style: JavaScript deviates from .prettierrc.json (fix: $bin/prettier --write FILE)" >&2
  status=1
fi
if ! "$bin/eslint" --max-warnings 0 viewer tests/viewer tests/crosspart eslint.config.mjs; then
  echo "check_style: eslint findings" >&2
  status=1
fi
if ! "$bin/tsc" -p viewer/jsconfig.json; then
  echo "check_style: the viewer's JSDoc types do not check" >&2
  status=1
fi
[ "$status" = 0 ] && echo "check_style: C++ (${#cxx[@]} files) and JavaScript follow the style"
exit "$status"
