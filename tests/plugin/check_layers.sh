#!/usr/bin/env bash
# The plug-in's layers, lowest first: a file may include headers of its own
# layer and of the layers below it, never of one above. The shared contract
# (plugin/include/panovex/) includes only the framework's public headers and
# itself. (That the host reaches the plug-in through the contract alone is
# checked with the host's rooms, tests/pxflatten/check_rooms.sh.)
#   check_layers.sh SOURCE_DIR
set -u
root="${1:?source dir}"
layers=(platform foundation movie preview flatten settings component)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
is_layer() { [ "$(rank "$1")" -ge 0 ]; }

status=0
complain() { echo "$1"; status=1; }

# Every "area/..." include of the plug-in's own folders, as FILE:LINE:AREA.
includes() { grep -rnoE '#include "[a-z_]+/' "$@" | sed -E 's|#include "([a-z_]+)/$|\1|'; }

for layer in "${layers[@]}"; do
  mine=$(rank "$layer")
  while IFS=: read -r file line area; do
    [ -n "$file" ] || continue
    is_layer "$area" || continue
    [ "$(rank "$area")" -le "$mine" ] || complain "$file:$line: $layer includes $area/, a layer above it"
  done < <(includes "$root/plugin/$layer")
done

while IFS=: read -r file line area; do
  [ -n "$file" ] || continue
  [ "$area" = movara ] || [ "$area" = panovex ] || complain "$file:$line: the shared contract includes $area/"
done < <(includes "$root/plugin/include/panovex")

[ "$status" -eq 0 ] && echo "layers hold: ${layers[*]}"
exit "$status"
