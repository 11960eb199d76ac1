#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it without installing it:
#  - its file list (the program, desktop entry, AppStream data, icon; no test build),
#  - its control fields (name, version, architecture, the libraries it depends on),
#  - the unpacked desktop entry and AppStream file with their validators,
#  - the unpacked program: started under Xvfb with a fresh home, its window must
#    appear with the product name as title and show the welcome view (the shipped
#    program has no automation, so the check is a screenshot of the screen).
# With --install (as root) it also installs the package with apt, starts the
# program from its desktop entry, and removes the package again.
#
#   tests/package/check-deb.sh [BUILD_DIR] [--install]      (default BUILD_DIR: build)
#
# Needs dpkg-dev (dpkg-shlibdeps), desktop-file-utils, appstream, xvfb, xdotool,
# imagemagick. Screenshots go to tests/artifacts/package/.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD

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

fail() { echo "check-deb: FAILED: $*" >&2; exit 1; }
ok() { echo "check-deb: ok: $*"; }

# ---- Build the package ----
cmake --build "$BUILD" -j2 --target lumid >/dev/null
(cd "$BUILD" && rm -f "$DEB" && cpack -G DEB >/dev/null) || fail "cpack"
[ -f "$BUILD/$DEB" ] || fail "cpack made no $DEB in $BUILD"
ok "built $BUILD/$DEB"

# ---- Files ----
files=$(dpkg-deb -c "$BUILD/$DEB" | awk '{print $NF}')
for wanted in ./usr/bin/lumid ./usr/libexec/lumid/lumid-speak ./usr/libexec/lumid/COPYING \
    ./usr/share/applications/$APP_ID.desktop \
    ./usr/share/metainfo/$APP_ID.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/$APP_ID.png; do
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
ok "control fields (Depends: $depends)"

# ---- Unpacked files ----
UNPACKED="$WORK/root"
dpkg-deb -x "$BUILD/$DEB" "$UNPACKED"
desktop-file-validate "$UNPACKED/usr/share/applications/$APP_ID.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$UNPACKED/usr/share/metainfo/$APP_ID.metainfo.xml" >/dev/null \
  || fail "appstreamcli validate: $(appstreamcli validate --no-net "$UNPACKED/usr/share/metainfo/$APP_ID.metainfo.xml")"
[ "$(identify -format '%m %wx%h' "$UNPACKED/usr/share/icons/hicolor/256x256/apps/$APP_ID.png")" = "PNG 256x256" ] \
  || fail "the icon is not a 256x256 PNG"
[ -x "$UNPACKED/usr/bin/lumid" ] || fail "usr/bin/lumid is not executable"
[ -x "$UNPACKED/usr/libexec/lumid/lumid-speak" ] || fail "usr/libexec/lumid/lumid-speak is not executable"
# The unpacked helper starts and names espeak-ng's Arabic voice in its first frame.
"$UNPACKED/usr/libexec/lumid/lumid-speak" </dev/null | grep -aq 'sem/ar' || fail "the unpacked helper lists no Arabic voice"
ok "desktop entry, AppStream data and icon"

# ---- The program starts and shows the welcome view ----
# Share of the welcome panel's dark green in the middle of the window (placed
# at the screen's top left: Xvfb has no window manager). A blank page, or one
# that shows anything else, has next to none.
welcome_share() {
  convert "$1" -gravity center -crop 600x300+0+0 +repage \
    -fx '(r<0.2 && g>r && g<0.35 && b<0.25) ? 1 : 0' -format '%[fx:mean]' info:
}
export -f welcome_share

# Runs COMMAND... under a fresh Xvfb with a fresh home, waits for the window
# titled with the product name, and screenshots the screen into $1 until it
# shows the welcome view (the page draws a few seconds after the window
# appears, longer on a busy machine) or a minute has passed.
run_and_shoot() {
  local shot=$1; shift
  local home="$WORK/home-$(basename "$shot" .png)"
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache"
  rm -f "$shot"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
      shot=$1; log=$2; shift 2
      "$@" >"$log" 2>&1 &
      pid=$!
      window=
      for _ in $(seq 1 120); do
        window=$(xdotool search --name "^$TITLE\$" 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        sleep 0.5
      done
      if [ -n "$window" ]; then
        for _ in $(seq 1 60); do
          sleep 1
          import -window root "$shot"
          awk -v d="$(welcome_share "$shot")" "BEGIN { exit !(d > 0.5) }" && break
        done
        # The program, also when a launcher that has already exited started it.
        kill "$(xdotool getwindowpid "$window")" 2>/dev/null || true
      fi
      kill $pid 2>/dev/null; wait $pid 2>/dev/null
      [ -n "$window" ]
    ' bash "$shot" "$home.log" "$@" >"$home.xvfb.log" 2>&1 && return 0
  echo "--- program output:" >&2; tail -n 20 "$home.log" >&2 || true
  echo "--- xvfb-run output:" >&2; tail -n 20 "$home.xvfb.log" >&2 || true
  return 1
}
export TITLE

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
if [ "$INSTALL" = 1 ]; then
  [ "$(id -u)" -eq 0 ] || fail "--install needs root"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$BUILD/$DEB" >/dev/null || fail "apt-get install"
  [ -x /usr/bin/lumid ] || fail "no /usr/bin/lumid after installing"
  run_and_shoot "$SHOTS/installed.png" gtk-launch "$APP_ID" || fail "the desktop entry started no window titled $TITLE"
  check_welcome "$SHOTS/installed.png"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq lumid >/dev/null || fail "apt-get remove"
  for f in /usr/bin/lumid /usr/share/applications/$APP_ID.desktop /usr/share/metainfo/$APP_ID.metainfo.xml \
      /usr/share/icons/hicolor/256x256/apps/$APP_ID.png; do
    [ ! -e "$f" ] || fail "$f is still there after removing the package"
  done
  ok "installed, started from its desktop entry, removed"
fi

echo "check-deb: all checks passed"
