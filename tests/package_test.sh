#!/usr/bin/env bash
# The Debian package and the installed tree, tried as a user would: the package is built with
# CPack into a scratch directory, checked by lintian, unpacked into a scratch root with dpkg -x,
# its desktop entry, metadata, icons and manual pages checked, and the game it installed played
# headless on the files it installed. A plain `cmake --install` is tried the same way.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
scratch=$(mktemp -d /tmp/keldoravinth-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

arch=$(dpkg --print-architecture)
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/work" \
      -D CPACK_OUTPUT_FILE_PREFIX="$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb="$scratch/out/keldoravinth_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb (made: $(ls "$scratch/out"))"

# Its dependencies come from the libraries the programs use.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2 zlib1g libc6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log"; fail "lintian found errors"; }

root="$scratch/root"
dpkg -x "$deb" "$root"

# Checks an installed tree under prefix $1 with the game in $2 (bin or games).
check_tree() {
  local prefix=$1 programs=$2
  local desktop="$prefix/share/applications/org.keldoravinth.keldoravinth.desktop"
  desktop-file-validate "$desktop" || fail "desktop entry"
  grep -qx 'Exec=keldoravinth --user-dir' "$desktop" || fail "the desktop entry does not start keldoravinth --user-dir"
  grep -qx 'Icon=keldoravinth' "$desktop" || fail "the desktop entry names another icon"
  appstreamcli validate --no-net "$prefix/share/metainfo/org.keldoravinth.keldoravinth.metainfo.xml" >"$scratch/as.log" 2>&1 ||
    { cat "$scratch/as.log"; fail "AppStream metadata"; }
  grep -q '<screenshot' "$prefix/share/metainfo/org.keldoravinth.keldoravinth.metainfo.xml" || fail "no screenshots in the metadata"
  for size in 16 24 32 48 64 128 256; do
    local icon="$prefix/share/icons/hicolor/${size}x${size}/apps/keldoravinth.png"
    file "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || fail "icon $icon: $(file "$icon")"
  done
  for page in man6/keldoravinth.6.gz man1/keldoravinth-data.1.gz; do
    local warnings
    warnings=$(man --warnings -l "$prefix/share/man/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
    zcat "$prefix/share/man/$page" | grep -q "$version" || fail "$page does not name version $version"
  done

  local game="$prefix/$programs/keldoravinth"
  [ "$("$game" --version | head -1)" = "keldoravinth $version" ] || fail "--version says: $("$game" --version)"
  [ "$("$prefix/$programs/keldoravinth-data" --version | head -1)" = "keldoravinth-data $version" ] || fail "keldoravinth-data --version"
  "$game" --version | grep -q "GNU General Public License, version 2 or (at your option)" || fail "--version names no licence"

  # Started where its files are not, the installed game says how to start it as installed (it
  # is not on $PATH here: by its whole path), never with a source folder's script.
  mkdir "$scratch/empty-$programs"
  local said status=0
  said=$(cd "$scratch/empty-$programs" && "$game" --headless 2>&1) || status=$?
  [ "$status" = 2 ] || fail "without its files the installed game exits $status: $said"
  [[ "$said" == *"desktop's menu, or run $game --user-dir"* ]] || fail "no advice for the installed game: $said"
  [[ "$said" != *scripts/play* ]] || fail "the installed game names scripts/play: $said"

  # A run with a window is the window program's, which the game finds where it was installed: with
  # a video driver SDL does not have, it says it cannot open the window.
  local said
  said=$(cd "$scratch" && SDL_VIDEODRIVER=none-such "$game" --no-rewind 2>&1 >/dev/null) || true
  [[ "$said" == *"cannot open the window"* ]] || fail "the window program did not start: $said"

  # Played headless from somewhere else, in a game directory of its own: the bundled files
  # are copied in, the title is answered, the first story starts and its first stage is
  # played a little.
  local home="$scratch/home-$programs"
  printf 'wait 500\nkey Enter\nwait 800\nkey Enter\nwait 800\nkey Space\nwait 500\nkey Space\nwait 1000\n' >"$scratch/play.keys"
  (cd "$scratch" && env -u XDG_DATA_HOME KELDORAVINTH_HOME="$home" "$game" --user-dir --headless --seed 7 \
       --keys play.keys --dump "dump-$programs.json" --screenshot "shot-$programs.png") ||
    fail "the installed game did not play"
  cmp "$home/boards" "$prefix/share/games/keldoravinth/boards" || fail "boards not seeded from the installed files"
  cmp "$home/castle.CGA" "$prefix/share/games/keldoravinth/castle.CGA" || fail "castle.CGA not seeded"
  grep -q '"stage": 1,' "$scratch/dump-$programs.json" || fail "the game did not reach the first stage"
  file "$scratch/shot-$programs.png" | grep -q "PNG image data, 320 x 200" || fail "no screenshot"
}

check_tree "$root/usr" games
grep -qx 'License: GPL-2+' "$root/usr/share/doc/keldoravinth/copyright" || fail "the copyright names another licence"
grep -q '<project_license>GPL-2.0-or-later</project_license>' \
  "$root/usr/share/metainfo/org.keldoravinth.keldoravinth.metainfo.xml" || fail "the metadata names another licence"

# The same files from cmake --install, with the programs in bin/.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ -x "$scratch/prefix/bin/keldoravinth" ] && [ -x "$scratch/prefix/bin/keldoravinth-data" ] || fail "cmake --install: no bin/"
check_tree "$scratch/prefix" bin
echo "package and installed tree: all well"
