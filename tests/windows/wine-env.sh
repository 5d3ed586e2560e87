# shellcheck shell=bash
# Sourced by wine-run.sh and run-tests.sh once WINEPREFIX is set: wine 64-bit,
# quiet and without a display, the server that goes with it, and the making
# of the prefix.
# wine's error messages stay on: a program that wine cannot start says why
# (the tests themselves cause none). Its notes of what it has not written yet
# are noise.
export WINEDEBUG=${WINEDEBUG:-fixme-all}
# No Mono or Gecko install prompts when the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
export WINELOADER=$wine
# Windows fixes a few addresses, the shared user data page at 0x7ffe0000
# among them. Debian's wine64 has no preloader to reserve them before Linux
# places the loader's heap, which address randomisation starts anywhere in
# the gigabyte above the loader: about one start in 4000, the heap covers
# that page and wine exits with status 1, "failed to map the shared user
# data: c0000018". Without randomisation the heap starts just above the
# loader, every time. Children inherit the setting.
wine_run=("$wine")
if setarch "$(uname -m)" -R true 2>/dev/null; then
  wine_run=(setarch "$(uname -m)" -R "$wine")
fi
# The server the loader would start itself: the one beside it.
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# Left to itself, wine starts a server with the first program and, as
# Debian's wineserver runs with -p0, begins to shut it down the moment the
# last program ends. A program that starts while it goes down is refused,
# cut off ("recvmsg: Connection reset by peer") or dies without a word.
# wine_start_server SECONDS|forever: starts a server for $WINEPREFIX that
# stays SECONDS after its last program, or until it is killed. When one is
# already running, the new one sees its lock and exits with status 2.
# Its output goes to a file, never to the caller's pipes: ctest would wait
# for a pipe a server holds open.
wine_start_server() {
  mkdir -p "$WINEPREFIX"
  local persist=-p status=0
  [ "$1" = forever ] || persist=-p$1
  "$wineserver" "$persist" </dev/null >>"$WINEPREFIX/.aceops-wineserver.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 2 ] || {
    echo "wine-env: could not start $wineserver for $WINEPREFIX (status $status):" \
      "$(tail -n 3 "$WINEPREFIX/.aceops-wineserver.log" | tr '\n' ' ')" >&2
    return "$status"
  }
}

# wine_prepare_prefix: makes $WINEPREFIX with wineboot once, for whoever asks
# first; callers at the same time wait for it. The lock is taken on a
# descriptor that wineboot does not inherit: the server and the Windows
# services it starts outlive it, and would hold the lock until they exit.
wine_ready=$WINEPREFIX/.aceops-ready
wine_prepare_prefix() {
  [ -e "$wine_ready" ] && return 0
  mkdir -p "$WINEPREFIX"
  local log=$WINEPREFIX/.aceops-wineboot.log status=0
  exec {lock}<"$WINEPREFIX"
  flock "$lock"
  if [ ! -e "$wine_ready" ]; then
    "${wine_run[@]}" wineboot --init {lock}<&- </dev/null >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      touch "$wine_ready"
    else
      echo "wine-env: wineboot --init could not make the prefix $WINEPREFIX (status $status);" \
        "it said: $(tr -d '\r' <"$log" | tail -n 3 | tr '\n' ' ')" >&2
    fi
  fi
  exec {lock}<&-
  return "$status"
}
