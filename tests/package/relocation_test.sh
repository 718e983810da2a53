#!/usr/bin/env bash
# The Debian package, unpacked with dpkg -x into a scratch root rather than installed: its program
# must find its files from its own place and draw the same shot as the build's; without a display
# it says so in one line. Then the build folder's simulator, moved elsewhere with its files, plays
# the same trace.
#   relocation_test.sh PACKAGE_FOLDER SOURCE_DIR BUILD_DIR
set -uo pipefail
pkgdir="$1" src="$2" build="$3"
fails=0
fail() { printf 'FAILED: %s\n' "$*"; fails=$((fails + 1)); }

deb="$(ls -t "$pkgdir"/kelpora-wave_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { echo "FAILED: no kelpora-wave_*.deb in $pkgdir"; exit 1; }
root="$(mktemp -d /tmp/kelpora-package-XXXXXX)" || exit 1
trap 'rm -rf "$root"' EXIT
dpkg-deb --field "$deb" Package Depends Section >"$root/fields" || { echo "FAILED: dpkg-deb cannot read $deb"; exit 1; }
grep -qx 'Package: kelpora-wave' "$root/fields" || fail "the package is not named kelpora-wave: $(cat "$root/fields")"
grep -q '^Depends:.*libsdl2' "$root/fields" || fail "the package does not depend on SDL2: $(grep Depends "$root/fields")"
dpkg -x "$deb" "$root/tree" || { echo "FAILED: dpkg -x $deb"; exit 1; }

game="$root/tree/usr/bin/kelpora-wave"
for f in usr/bin/kelpora-wave usr/share/applications/kelpora-wave.desktop \
         usr/share/icons/hicolor/256x256/apps/kelpora-wave.png usr/share/icons/hicolor/scalable/apps/kelpora-wave.svg \
         usr/share/kelpora-wave/assets/scenes/root.json usr/share/kelpora-wave/baked/atlas/sprites.json \
         usr/share/kelpora-wave/baked/fonts/latin.json; do
    [ -f "$root/tree/$f" ] || fail "the package lacks /$f"
done
[ -e "$root/tree/usr/share/kelpora-wave/assets/art" ] && fail "the package carries the drawings (assets/art), not only their bake"
grep -qx 'Exec=kelpora-wave' "$root/tree/usr/share/applications/kelpora-wave.desktop" || fail "the menu entry does not start kelpora-wave"
grep -qx 'Icon=kelpora-wave' "$root/tree/usr/share/applications/kelpora-wave.desktop" || fail "the menu entry has not the game's icon"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$root/tree/usr/share/applications/kelpora-wave.desktop" || fail "desktop-file-validate refuses the menu entry"
else
    echo "no desktop-file-validate (desktop-file-utils): the menu entry is not validated"
fi
# nothing in the program points back at the source or the build
for p in "$src" "$build"; do
    grep -qF "$p" "$game" && fail "the installed program holds the path $p"
done

# the same shot as the build's own program, from the unpacked tree, with a home of its own
args=(--ticks 40 --stage night --screen 180x320 --seed 5)
HOME="$root/home" XDG_DATA_HOME= "$game" --shot "$root/unpacked.png" "${args[@]}" >"$root/out" 2>&1 ||
    fail "the unpacked program's shot: $(cat "$root/out")"
"$build/kelpora-wave" --shot "$root/built.png" "${args[@]}" >/dev/null 2>&1 || fail "the build's own shot"
cmp -s "$root/unpacked.png" "$root/built.png" || fail "the unpacked program's shot differs from the build's"
grep -q '180x320, tick 40' "$root/out" || fail "the shot did not reach tick 40: $(cat "$root/out")"

# the files it read are the unpacked ones: with their bake broken it names that file
cp "$root/tree/usr/share/kelpora-wave/baked/atlas/sprites.json" "$root/sprites.json"
echo '{' >"$root/tree/usr/share/kelpora-wave/baked/atlas/sprites.json"
HOME="$root/home" "$game" --shot "$root/broken.png" "${args[@]}" >"$root/out" 2>&1 &&
    fail "the unpacked program drew a shot with its bake broken"
grep -qF "$root/tree/usr/share/kelpora-wave/baked/atlas/sprites.json" "$root/out" ||
    fail "with its bake broken the unpacked program does not name it: $(cat "$root/out")"
cp "$root/sprites.json" "$root/tree/usr/share/kelpora-wave/baked/atlas/sprites.json"

# without a display: one line, exit 1
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$root/home" "$game" >"$root/nodisplay.out" 2>"$root/nodisplay.err" || rc=$?
[ $rc -eq 1 ] || fail "without a display the game exits $rc, not 1"
[ "$(cat "$root/nodisplay.err")" = "kelpora-wave: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)" ] ||
    fail "without a display the game says: $(cat "$root/nodisplay.err")"
[ -s "$root/nodisplay.out" ] && fail "without a display the game writes to standard output"

# the build folder moved: the simulator with its assets and bake in another place
mkdir -p "$root/moved"
cp -r "$build/kelpora_sim" "$build/assets" "$build/baked" "$root/moved/"
sim=(--stage kanagawa --bot --ticks 300 --seed 2 --trace -)
"$root/moved/kelpora_sim" "${sim[@]}" >"$root/moved.jsonl" 2>"$root/moved.err" || fail "the moved simulator: $(cat "$root/moved.err")"
"$build/kelpora_sim" "${sim[@]}" >"$root/built.jsonl" 2>/dev/null || fail "the build's simulator"
cmp -s "$root/moved.jsonl" "$root/built.jsonl" || fail "the moved simulator's trace differs from the build's"
# and it read the moved files: each broken in turn is named by its new place
for f in baked/atlas/sprites.json assets/scenes/root.json; do
    cp "$root/moved/$f" "$root/keep"
    echo '{' >"$root/moved/$f"
    "$root/moved/kelpora_sim" "${sim[@]}" >/dev/null 2>"$root/moved.err" && fail "the moved simulator ran with $f broken"
    grep -qF "$root/moved/$f" "$root/moved.err" || fail "with $f broken the moved simulator does not name it: $(cat "$root/moved.err")"
    cp "$root/keep" "$root/moved/$f"
done

[ $fails -eq 0 ] || exit 1
echo "the unpacked package draws the build's shot; the moved simulator plays the build's trace"
