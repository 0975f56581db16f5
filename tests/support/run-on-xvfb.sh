#!/bin/sh
# Runs a command on a virtual X server of its own (1280 x 1024, 24 bits) and exits with its status.
#   run-on-xvfb.sh <program> [arguments...]
# The server picks a free display number itself (-displayfd): the lowest whose abstract socket it
# can bind, so any number of these may start at the same moment ("xvfb-run -a" guesses a number
# first, and two runs that guess the same one end with a client on the other's server, refused
# for its cookie). Abstract sockets belong to a network namespace, and -displayfd writes no lock
# file: the server is started in the test run's namespace (in-first-netns.sh: that of the
# outermost ancestor whose namespace may be read), where every server of the tests sees every
# other, also when this script runs in a test's private namespace. A client in another namespace reaches it through its /tmp/.X11-unix socket file.
# No key repeat (-r): on a loaded machine xdotool's key release can reach the server late, and
# the repeat then presses the key again in whatever window has the focus by then (a Return that
# closed a box pressed the dialog's default button behind it).
# No GLX (-extension GLX): no test draws with OpenGL, and loading the GL driver was about a third
# of the server's start-up work, paid once per test.
# DISPLAY and XAUTHORITY are set for the command; the server goes with this script.
# With HALVARD_XVFB_WINDOW_MANAGER=1 (run-on-xvfb-with-window-manager.sh) openbox manages the
# screen before the command starts: windows then get frames and are placed by it, as on a desktop.
# Never inside a PID namespace of its own (a PIDNS test program): its outermost ancestor is then
# the program itself, so the server would stay in the program's private network namespace and take a number
# that a server outside serves, and clients elsewhere would reach the wrong server. Such a
# program runs on a server started outside (XVFB).
set -eu

if [ -n "${HALVARD_TEST_PIDNS:-}" ]; then
  echo "run-on-xvfb: refused inside a private PID namespace: start the server outside it" >&2
  exit 1
fi

dir=$(mktemp -d)
xpid=
wmpid=
# The server is killed without its clean-up: one that ends cleanly lets go of its display number
# (the abstract socket) and only then unlinks its socket file by name, by which time a server
# starting for another test may have taken the number and made the file anew; that server's
# clients outside its namespace would then find no file. A stale file is replaced by the next
# server of the number.
cleanup() {
  if [ -n "$wmpid" ]; then
    kill -KILL "$wmpid" 2>/dev/null || true
    wait "$wmpid" 2>/dev/null || true
  fi
  if [ -n "$xpid" ]; then
    kill -KILL "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# The server reads every cookie of its file whatever display it names; the client's copy names
# the display the server took.
cookie=$(mcookie)
touch "$dir/server" "$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"
mkfifo "$dir/display"
"$(dirname "$0")/in-first-netns.sh" Xvfb -displayfd 3 -auth "$dir/server" -nolisten tcp -r -extension GLX -screen 0 1280x1024x24 \
  3>"$dir/display" >"$dir/log" 2>&1 &
xpid=$!
display=$(head -n 1 "$dir/display")
if [ -z "$display" ]; then
  echo "run-on-xvfb: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
xauth -q -f "$dir/client" add ":$display" . "$cookie"

# The window manager names itself on the root window once it manages the screen; a window mapped
# before that would be placed by nobody.
if [ "${HALVARD_XVFB_WINDOW_MANAGER:-}" = 1 ]; then
  DISPLAY=":$display" XAUTHORITY="$dir/client" XDG_CONFIG_HOME="$dir" XDG_CACHE_HOME="$dir" \
    openbox --sm-disable >"$dir/wm-log" 2>&1 &
  wmpid=$!
  waited=0
  until DISPLAY=":$display" XAUTHORITY="$dir/client" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
      grep -q 'window id'; do
    if ! kill -0 "$wmpid" 2>/dev/null || [ "$waited" -ge 600 ]; then
      echo "run-on-xvfb: the window manager did not start:" >&2
      cat "$dir/wm-log" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
fi

# The command runs in the background, its input kept, so that a signal to this script reaches
# it at once and the server is still taken down afterwards.
exec 4<&0
DISPLAY=":$display" XAUTHORITY="$dir/client" "$@" <&4 4<&- &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' HUP INT TERM
while :; do
  status=0
  wait "$child" || status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
