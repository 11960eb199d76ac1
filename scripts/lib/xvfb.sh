# Sourced by the test scripts that need a virtual display of their own.
#
#   start_xvfb WIDTHxHEIGHT    starts Xvfb, exports DISPLAY, sets XVFB_PID
#   stop_xvfb
#
# Xvfb picks the display number itself (-displayfd): a number whose socket file
# is free can still be taken (a stale lock, or an X server of another mount
# namespace on the same abstract socket), and a guess would then leave the test
# without a display, where programs fail in other ways than on a screen.
start_xvfb() {
  local size=$1 number_file number="" deadline=$((SECONDS + 30))
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$number_file" >/dev/null 2>"$number_file.err" &
  XVFB_PID=$!
  until number=$(head -n1 "$number_file") && [ -n "$number" ]; do
    if ! kill -0 "$XVFB_PID" 2>/dev/null || ((SECONDS >= deadline)); then
      echo "Xvfb did not start: $(tail -n 3 "$number_file.err" | tr '\n' ' ')" >&2
      rm -f "$number_file" "$number_file.err"
      kill "$XVFB_PID" 2>/dev/null
      unset DISPLAY  # never fall back on the desktop the script was started from
      return 1
    fi
    sleep 0.2
  done
  rm -f "$number_file" "$number_file.err"
  export DISPLAY=":$number"
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  unset DISPLAY
}
