#!/usr/bin/env bash
# The host's rooms, lowest first: a file of apps/pxflatten/ may include headers
# of its own room and of the rooms below it, never of one above; besides them
# only the framework's (movara/), the plug-in's contract (panovex/) and the
# authoring library (authoring/). Every source lies in a room, and every room
# is ranked here.
#   check_rooms.sh SOURCE_DIR     checks the tree
#   check_rooms.sh --self-test    checks that an upward include is caught
set -u
rooms=(common options progress output session inspect flatten batch make view cli)
others=(movara panovex authoring)

rank() {
  local i
  for i in "${!rooms[@]}"; do [ "${rooms[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

check() {
  local host="$1/apps/pxflatten" status=0 file line target room mine
  complain() { echo "$1"; status=1; }
  for file in "$host"/*.cpp "$host"/*.h; do
    [ -e "$file" ] && complain "$file: lies in no room"
  done
  for dir in "$host"/*/; do
    room=$(basename "$dir")
    [ "$(rank "$room")" -ge 0 ] || complain "$dir: a room without a rank in check_rooms.sh"
  done
  while IFS=: read -r file line target; do
    [ -n "$file" ] || continue
    mine=$(rank "$(echo "${file#"$host"/}" | cut -d/ -f1)")
    room=${target%%/*}
    if [ "$(rank "$room")" -ge 0 ]; then
      [ "$(rank "$room")" -le "$mine" ] ||
        complain "$file:$line: ${rooms[$mine]}/ includes $target, of the room $room/ above it"
    elif [[ " ${others[*]} " != *" $room "* ]]; then
      complain "$file:$line: includes $target, which is no room of the host (the plug-in is reached through panovex/)"
    fi
  done < <(grep -rnoE '#include "[^"]+/[^"]+"' --include='*.cpp' --include='*.h' "$host" |
             sed -E 's|#include "([^"]+)"$|\1|')
  [ "$status" -eq 0 ] && echo "rooms hold: ${rooms[*]}"
  return "$status"
}

if [ "${1:-}" = --self-test ]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/apps/pxflatten/common" "$tree/apps/pxflatten/batch"
  echo '#include "common/messages.h"' >"$tree/apps/pxflatten/batch/ok.cpp"
  check "$tree" >/dev/null || { echo "self-test: a downward include was refused"; exit 1; }
  echo '#include "batch/flatten_batch.h"' >"$tree/apps/pxflatten/common/messages.cpp"
  out=$(check "$tree") && { echo "self-test: an upward include was not caught"; exit 1; }
  [[ "$out" == *"of the room batch/ above it"* ]] || { echo "self-test: unexpected complaint: $out"; exit 1; }
  echo '#include "component/handlers.h"' >"$tree/apps/pxflatten/batch/ok.cpp"
  rm "$tree/apps/pxflatten/common/messages.cpp"
  check "$tree" >/dev/null && { echo "self-test: an include of the plug-in's inside was not caught"; exit 1; }
  echo "self-test: upward and foreign includes are caught"
  exit 0
fi
check "${1:?source dir}"
