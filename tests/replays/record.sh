#!/usr/bin/env bash
# Records the replay corpus again (runs.txt) with the simulator given as $1: for a deliberate
# change of the game's behaviour, after which the old replays no longer end on their scores.
set -euo pipefail
SIM="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$HERE/../.."
python3 "$HERE/make_inputs.py"
while read -r name options; do
    case "$name" in ''|'#'*) continue ;; esac
    # shellcheck disable=SC2086
    "$SIM" $options --record "$HERE/$name.kwreplay" >/dev/null
    printf 'kelpora: %s: %s bytes\n' "$name" "$(stat -c %s "$HERE/$name.kwreplay")" >&2
done <"$HERE/runs.txt"
