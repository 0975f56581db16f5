#!/bin/sh
# Runs a command in the network namespace of the test run: that of the outermost ancestor whose
# namespace may be read (the test runner's, or the shell's above it), when the caller sits in
# another one and may enter it; otherwise where the caller is.
#   in-first-netns.sh <program> [arguments...]
# For X servers: one started with -displayfd takes the lowest display number whose abstract
# socket is free, and abstract sockets belong to a network namespace. A server started inside a
# test's private namespace therefore sees none of the others, takes a number that a server
# outside already serves, and replaces that server's /tmp/.X11-unix socket file; clients in
# other namespaces, which reach their server only through that file, then land on the wrong
# server (or none, once it has gone). With every server in one namespace no number is given twice.
set -eu

own=$(readlink /proc/self/ns/net 2>/dev/null || true)
# The walk up uses the shell's own test and read: every X server of a test run starts through
# here, and a readlink and a sed per ancestor cost more than the server itself. A namespace link
# that may not be read cannot be followed either, so test -e answers as readlink would.
outermost=
pid=$PPID
while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
  if [ -e "/proc/$pid/ns/net" ]; then
    outermost=$pid
  fi
  parent=
  if [ -r "/proc/$pid/status" ]; then
    while read -r key value; do
      if [ "$key" = "PPid:" ]; then
        parent=$value
        break
      fi
    done 2>/dev/null <"/proc/$pid/status" || true
  fi
  pid=$parent
done
if [ -n "$outermost" ]; then
  first=$(readlink "/proc/$outermost/ns/net" 2>/dev/null || true)
  if [ -n "$first" ] && [ "$first" != "$own" ] && nsenter --net="/proc/$outermost/ns/net" true 2>/dev/null; then
    exec nsenter --net="/proc/$outermost/ns/net" "$@"
  fi
fi
exec "$@"
