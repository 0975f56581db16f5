#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Halvard.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
app=build/bin/Halvard
if [ -z "${DISPLAY:-}" ]; then
  echo "DISPLAY is not set: Halvard runs on a virtual X server (xvfb-run, 1280 x 1024)."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
fi
exec "$app" "$@"
