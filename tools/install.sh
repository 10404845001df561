#!/usr/bin/env bash
# The installation step: lays out a work folder with the program and its data
# files and stores the folder in the profile ("Settings" "Location").
# Usage: install.sh BUILD_DIR WORK_FOLDER
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
work=${2:?work folder}

mkdir -p "$work"
work=$(cd "$work" && pwd)
install -m 755 "$build/app/nivlor" "$work/nivlor"
install -m 755 "$build/app/nivlor-desktop" "$work/nivlor-desktop"
# The capture helper, which the program runs from beside itself.
install -m 755 "$build/app/nivlor-capture" "$work/nivlor-capture"
install -m 755 "$build/tools/nivlor-reg" "$work/nivlor-reg"
install -m 755 "$build/tools/nivlor-sig" "$work/nivlor-sig"
if [ -d "$top/resources/data" ]; then
  cp -r "$top/resources/data/." "$work/"
fi
# The help page's pictures and the alarm sounds (made by tools/make_sounds.sh
# in the build's nivlor_package_files target).
cp -r "$top/docs/screenshots" "$work/"
mkdir -p "$work/Sounds"
if [ -f "$build/packaging/Sounds/Warning.wav" ]; then
  install -m 644 "$build/packaging/Sounds/Warning.wav" "$build/packaging/Sounds/Infected.wav" "$work/Sounds/"
else
  bash "$top/tools/make_sounds.sh" "$work/Sounds"
fi
# Signature files to which the user may have added records are kept.
for sig in "$top"/resources/signatures/*.SIG; do
  [ -e "$work/$(basename "$sig")" ] || install -m 644 "$sig" "$work/"
done
"$work/nivlor-reg" add 'HKCU\Software\Orbanex\Nivlor\Settings' /v Location /t REG_SZ /d "$work" /f >/dev/null
# The registry monitor's watch list. Each watched key is made when missing,
# as Windows always has them, so that every location loads; the start-up
# entry is written under Run.
"$work/nivlor-reg" import "$top/resources/registry/watch_list.reg" >/dev/null
for key in 'HKLM\Software\Microsoft\Windows\CurrentVersion\RunServices' \
           'HKLM\Software\Microsoft\Windows\CurrentVersion\RunServicesOnce' \
           'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' \
           'HKLM\Software\Microsoft\Windows\CurrentVersion\RunOnce' \
           'HKCU\Software\Microsoft\Windows\CurrentVersion\Run'; do
  "$work/nivlor-reg" add "$key" /f >/dev/null
done
