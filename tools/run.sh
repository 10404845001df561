#!/usr/bin/env bash
# Installs what is missing, builds Nivlor, lays out its work folder and starts it.
# Extra arguments go to the program (for example --console --interface eth0).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

bash "$top/tools/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target nivlor nivlor-desktop nivlor-capture nivlor-reg nivlor-sig nivlor_package_files
work=${NIVLOR_HOME:-$HOME/.local/share/nivlor/program}
bash "$top/tools/install.sh" "$top/build" "$work"
cd "$work"
exec "$work/nivlor" "$@"
