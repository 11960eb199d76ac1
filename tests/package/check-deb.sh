#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it without installing it:
#  - its file list (the program, desktop entry, AppStream data, icon, MIME type,
#    manual page, copyright file and changelog; no test build),
#  - its control fields (name, version, architecture, the libraries it depends on),
#  - Debian's own checker, lintian: any error or warning fails,
#  - the unpacked desktop entry, AppStream file (pedantic), manual page and
#    copyright file,
#  - the unpacked program: started under Xvfb with a fresh home, its window must
#    appear with the product name as title and show the welcome view (the shipped
#    program has no automation, so the check is a screenshot of the screen).
# With --install (as root) it also installs the package with apt, starts the
# program from its desktop entry, and removes the package again; when a lumid
# package was installed before, it leaves that one alone and skips this step.
# Every check prints "check-deb: ok: ..." (or "skipped: ..."); the last line
# counts them: "check-deb: N passed, N failed, N skipped".
#
#   tests/package/check-deb.sh [BUILD_DIR] [--install]      (default BUILD_DIR: build)
#
# Needs dpkg-dev (dpkg-shlibdeps), file, lintian, desktop-file-utils, appstream,
# xvfb, xdotool, imagemagick. Screenshots go to tests/artifacts/package/.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source scripts/lib/xvfb.sh

BUILD=build
INSTALL=0
for arg in "$@"; do
  case "$arg" in
    --install) INSTALL=1 ;;
    *) BUILD=$arg ;;
  esac
done
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac

APP_ID=com.lumid.skills
TITLE="لوميد · رحلة المهارات"
DEB=lumid_0.1.2_amd64.deb
SHOTS="$ROOT/tests/artifacts/package"
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$SHOTS"

PASSED=0 SKIPPED=0 SKIP_REASON=""
counts() {
  local note=""
  [ -n "$SKIP_REASON" ] && note=" (skipped: $SKIP_REASON)"
  echo "check-deb: $PASSED passed, $1 failed, $SKIPPED skipped$note"
}
fail() { echo "check-deb: FAILED: $*" >&2; counts 1; exit 1; }
ok() { echo "check-deb: ok: $*"; PASSED=$((PASSED + 1)); }
skip() { echo "check-deb: skipped: $*"; SKIPPED=$((SKIPPED + 1)); SKIP_REASON=$*; }

# ---- Build the package ----
cmake --build "$BUILD" -j2 --target lumid >/dev/null
(cd "$BUILD" && rm -f "$DEB" && cpack -G DEB >/dev/null) || fail "cpack"
[ -f "$BUILD/$DEB" ] || fail "cpack made no $DEB in $BUILD"
ok "built $BUILD/$DEB"

# ---- Files ----
files=$(dpkg-deb -c "$BUILD/$DEB" | awk '{print $NF}')
for wanted in ./usr/bin/lumid ./usr/libexec/lumid/lumid-speak ./usr/libexec/lumid/COPYING \
    ./usr/share/applications/$APP_ID.desktop \
    ./usr/share/metainfo/$APP_ID.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/$APP_ID.png \
    ./usr/share/mime/packages/$APP_ID.xml ./usr/share/man/man1/lumid.1.gz \
    ./usr/share/doc/lumid/copyright ./usr/share/doc/lumid/changelog.gz; do
  grep -qxF "$wanted" <<<"$files" || fail "the package lacks $wanted"
done
if grep -q 'e2e\|test\|/include/\|\.a$' <<<"$files"; then
  fail "the package holds files of the test build or the build: $(grep 'e2e\|test\|/include/\|\.a$' <<<"$files" | tr '\n' ' ')"
fi
ok "file list"

# ---- Control fields ----
field() { dpkg-deb -f "$BUILD/$DEB" "$1"; }
[ "$(field Package)" = lumid ] || fail "Package is $(field Package)"
[ "$(field Version)" = 0.1.2 ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli1 libespeak-ng1 espeak-ng-data libgstreamer1.0-0; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q 'gstreamer1.0-pulseaudio | gstreamer1.0-alsa' <<<"$(field Recommends)" || fail "Recommends lacks an audio output: $(field Recommends)"
maintainer=$(field Maintainer)
grep -qE '^[^<>@]+ <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' <<<"$maintainer" || fail "Maintainer is not Name <address>: $maintainer"
ok "control fields (Maintainer: $maintainer; Depends: $depends)"

# ---- Debian's checker: no error, no warning ----
# (Its informational and pedantic notes are printed, but pass.)
lintian_log="$WORK/lintian.log"
lintian --fail-on error,warning "$BUILD/$DEB" >"$lintian_log" 2>&1 || {
  cat "$lintian_log" >&2
  fail "lintian found errors or warnings"
}
[ -s "$lintian_log" ] && sed 's/^/  lintian: /' "$lintian_log"
ok "lintian: no error, no warning"

# ---- Unpacked files ----
UNPACKED="$WORK/root"
dpkg-deb -x "$BUILD/$DEB" "$UNPACKED"
desktop-file-validate "$UNPACKED/usr/share/applications/$APP_ID.desktop" || fail "desktop-file-validate"
appstreamcli validate --pedantic --no-net "$UNPACKED/usr/share/metainfo/$APP_ID.metainfo.xml" >/dev/null \
  || fail "appstreamcli validate: $(appstreamcli validate --pedantic --no-net "$UNPACKED/usr/share/metainfo/$APP_ID.metainfo.xml")"
[ "$(identify -format '%m %wx%h' "$UNPACKED/usr/share/icons/hicolor/256x256/apps/$APP_ID.png")" = "PNG 256x256" ] \
  || fail "the icon is not a 256x256 PNG"
[ -x "$UNPACKED/usr/bin/lumid" ] || fail "usr/bin/lumid is not executable"
[ -x "$UNPACKED/usr/libexec/lumid/lumid-speak" ] || fail "usr/libexec/lumid/lumid-speak is not executable"
# The unpacked helper starts and names espeak-ng's Arabic voice in its first frame.
"$UNPACKED/usr/libexec/lumid/lumid-speak" </dev/null | grep -aq 'sem/ar' || fail "the unpacked helper lists no Arabic voice"
ok "desktop entry, AppStream data and icon"

# The manual page renders without a warning and names the data and download files.
man_text=$(MANWIDTH=80 man --warnings -l "$UNPACKED/usr/share/man/man1/lumid.1.gz" 2>"$WORK/man.err")
[ ! -s "$WORK/man.err" ] || fail "the manual page has warnings: $(cat "$WORK/man.err")"
for wanted in 'com.lumid.skills' 'lumid-state.json' 'XDG_DATA_HOME' 'download folder' 'takes no options'; do
  grep -qF "$wanted" <<<"$man_text" || fail "the manual page does not mention $wanted"
done
# The copyright file is machine-readable and names each part's licence.
copyright="$UNPACKED/usr/share/doc/lumid/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not in the machine-readable format"
for wanted in 'Files: \*' 'License: Expat' 'Files: src/fonts/\*' 'License: OFL-1.1' 'Files: host/speech/\*' 'License: GPL-3.0-or-later'; do
  grep -qx "$wanted" "$copyright" || fail "the copyright file lacks the line $wanted"
done
ok "manual page and copyright file"

# ---- The program starts and shows the welcome view ----
# Share of the welcome panel's dark green in the middle of the window (placed
# at the screen's top left: Xvfb has no window manager). A blank page, or one
# that shows anything else, has next to none.
welcome_share() {
  convert "$1" -gravity center -crop 600x300+0+0 +repage \
    -fx '(r<0.2 && g>r && g<0.35 && b<0.25) ? 1 : 0' -format '%[fx:mean]' info:
}

# Runs COMMAND... under a fresh Xvfb with a fresh home, waits for the window
# titled with the product name, and screenshots the screen into $1 until it
# shows the welcome view (the page draws a few seconds after the window
# appears, longer on a busy machine) or a minute has passed.
run_and_shoot() {
  local shot=$1; shift
  local home="$WORK/home-$(basename "$shot" .png)"
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache"
  rm -f "$shot"
  start_xvfb 1280x900 || return 1
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" NO_AT_BRIDGE=1 "$@" >"$home.log" 2>&1 &
  local pid=$! window=""
  for _ in $(seq 1 120); do
    window=$(xdotool search --name "^$TITLE\$" 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.5
  done
  if [ -n "$window" ]; then
    for _ in $(seq 1 60); do
      sleep 1
      import -window root "$shot"
      awk -v d="$(welcome_share "$shot")" 'BEGIN { exit !(d > 0.5) }' && break
    done
    # The program, also when a launcher that has already exited started it.
    kill "$(xdotool getwindowpid "$window")" 2>/dev/null || true
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_xvfb
  [ -n "$window" ] && return 0
  echo "--- program output:" >&2; tail -n 20 "$home.log" >&2 || true
  return 1
}

check_welcome() {
  local shot=$1
  [ -f "$shot" ] || fail "no screenshot $shot"
  local colours dark
  colours=$(identify -format '%k' "$shot")
  dark=$(welcome_share "$shot")
  [ "$colours" -gt 200 ] || fail "the screenshot $shot is nearly blank ($colours colours)"
  awk -v d="$dark" 'BEGIN { exit !(d > 0.5) }' || fail "the screenshot $shot does not show the welcome view (welcome panel share $dark)"
  ok "the window shows the welcome view ($colours colours, $shot)"
}

run_and_shoot "$SHOTS/unpacked.png" "$UNPACKED/usr/bin/lumid" || fail "the unpacked program showed no window titled $TITLE"
check_welcome "$SHOTS/unpacked.png"

# ---- Installed: apt install, start from the desktop entry, remove ----
# dpkg's status letters: the second is n (not installed) or c (only its
# configuration left) for a package that is not there.
installed_before=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' lumid 2>/dev/null || true)
if [ "$INSTALL" = 1 ] && [ -n "$installed_before" ] && [[ "${installed_before:1:1}" != [nc] ]]; then
  # Installing over it and removing it afterwards would take the user's copy away.
  skip "installing: a lumid package was installed before this check (dpkg: $installed_before); it is left as it is"
elif [ "$INSTALL" = 0 ]; then
  skip "installing: needs root and --install"
else
  [ "$(id -u)" -eq 0 ] || fail "--install needs root"
  # Without its recommendations (the sound outputs): the program must start on
  # its dependencies alone, and the check needs no network for them.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$BUILD/$DEB" >/dev/null \
    || fail "apt-get install"
  [ -x /usr/bin/lumid ] || fail "no /usr/bin/lumid after installing"
  run_and_shoot "$SHOTS/installed.png" gtk-launch "$APP_ID" || fail "the desktop entry started no window titled $TITLE"
  check_welcome "$SHOTS/installed.png"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq lumid >/dev/null || fail "apt-get remove"
  for f in /usr/bin/lumid /usr/share/applications/$APP_ID.desktop /usr/share/metainfo/$APP_ID.metainfo.xml \
      /usr/share/icons/hicolor/256x256/apps/$APP_ID.png; do
    [ ! -e "$f" ] || fail "$f is still there after removing the package"
  done
  ok "installed (without its recommendations), started from its desktop entry, removed"
fi

counts 0
