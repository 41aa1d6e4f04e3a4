#!/usr/bin/env bash
# The folders of src/ depend one way, each only on those before it:
#   platform < serial < door/session < screen < dropfiles < bulletin < door < game < main.cpp
# and only platform/, serial/ and main.cpp make system calls, so only they
# include the system's headers.  Fails, naming every offending line, on an
# include that goes up the order (or names no folder of ours) and on a
# system header anywhere else.
#   check-layers.sh [TREE]      checks TREE/src (default: this source tree)
#   check-layers.sh --self-test plants faults in a copy and expects failures
set -euo pipefail

# The layers, lowest first.  door/session before door: the longer prefix wins.
layers=(platform serial door/session screen dropfiles bulletin door game main.cpp)
# System headers: POSIX and Linux interfaces that make or describe system calls.
system='unistd\.h|sys/[a-z_/]+\.h|termios\.h|poll\.h|fcntl\.h|signal\.h|csignal|dirent\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h|netdb\.h|linux/[a-z_]+\.h|pthread\.h|spawn\.h|pwd\.h|grp\.h'

# One pass of awk over every file: the layer of each file and of each
# quoted include is the first of `layers` that is its path or a folder of it.
check() {
  local src="$1/src"
  [ -d "$src" ] || { echo "check-layers: no folder $src" >&2; return 2; }
  (cd "$src" && find . -type f \( -name '*.cpp' -o -name '*.h' \) | sed 's|^\./||' | sort |
    xargs awk -v layers="${layers[*]}" -v syshdr="^($system)$" '
      function rank(path,   i) {
        for (i = 1; i <= n; ++i)
          if (path == layer[i] || index(path, layer[i] "/") == 1) return i
        return 0
      }
      BEGIN { n = split(layers, layer, " ") }
      FNR == 1 {
        from = rank(FILENAME)
        low = FILENAME ~ /^(platform|serial)\// || FILENAME == "main.cpp"
        if (from == 0) { print "src/" FILENAME ": in no layer (add its folder to scripts/check-layers.sh)"; bad = 1 }
      }
      from > 0 && /^[ \t]*#[ \t]*include[ \t]*"/ {
        target = $0
        sub(/^[^"]*"/, "", target)
        sub(/".*/, "", target)
        to = rank(target)
        if (to == 0 || to > from) {
          print "src/" FILENAME ":" FNR ": includes \"" target "\", above " layer[from]
          bad = 1
        }
      }
      from > 0 && !low && /^[ \t]*#[ \t]*include[ \t]*</ {
        header = $0
        sub(/^[^<]*</, "", header)
        sub(/>.*/, "", header)
        if (header ~ syshdr) {
          print "src/" FILENAME ":" FNR ": a system header outside platform/ and serial/: <" header ">"
          bad = 1
        }
      }
      END { exit bad }')
}

self_test() {
  local here tmp failed=0
  here="$(cd "$(dirname "$0")/.." && pwd)"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  # Each plant, made in a fresh copy, must be caught.
  local plants=(
    'platform/platform.cpp|#include "serial/link.h"'
    'door/session/text.cpp|#include "door/end.h"'
    'screen/status.cpp|#include "door/timecheck.h"'
    'dropfiles/select.cpp|#include "nowhere.h"'
    'game/board.cpp|#include <unistd.h>'
    'door/end.cpp|#include <sys/socket.h>'
    'bulletin/bulletin.cpp|#  include <poll.h>'
  )
  check "$here" >/dev/null || { echo "check-layers self-test: the tree itself fails" >&2; return 1; }
  local plant file text
  for plant in "${plants[@]}"; do
    file=${plant%%|*}
    text=${plant#*|}
    rm -rf "$tmp/tree"
    mkdir -p "$tmp/tree"
    cp -r "$here/src" "$tmp/tree/src"
    printf '%s\n' "$text" >>"$tmp/tree/src/$file"
    if check "$tmp/tree" >/dev/null; then
      echo "check-layers self-test: not caught: $text in src/$file" >&2
      failed=1
    fi
  done
  # What is allowed stays allowed: a system header in platform/, a
  # downward include, main.cpp at the top.
  rm -rf "$tmp/tree"
  mkdir -p "$tmp/tree"
  cp -r "$here/src" "$tmp/tree/src"
  printf '%s\n' '#include <sys/stat.h>' >>"$tmp/tree/src/platform/platform.cpp"
  printf '%s\n' '#include "platform/platform.h"' >>"$tmp/tree/src/game/board.cpp"
  printf '%s\n' '#include "game/play.h"' '#include <poll.h>' >>"$tmp/tree/src/main.cpp"
  if ! check "$tmp/tree" >/dev/null; then
    echo "check-layers self-test: a permitted include was refused" >&2
    failed=1
  fi
  [ "$failed" -eq 0 ] && echo "check-layers self-test: passed"
  return "$failed"
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit
fi
tree="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
if ! check "$tree"; then
  echo "check-layers: the order is ${layers[*]}" >&2
  exit 1
fi
