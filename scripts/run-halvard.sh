#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Halvard.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
app=build/bin/Halvard
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "Everything is built; the Halvard application itself is not there yet."
