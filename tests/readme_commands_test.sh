#!/usr/bin/env bash
# The README's command lines work on a fresh Debian 12: none starts with sudo,
# which it does not have, and the packages are installed before the first
# cmake line builds.
set -u
readme=${1:?source folder}/README.md
status=0
commands=$(grep -nE '^    [^ ]' "$readme")
if grep -E '^[0-9]+:    sudo ' <<<"$commands"; then
    echo "README.md: a command starts with sudo"
    status=1
fi
deps=$(grep -m1 -E 'tools/deps\.sh' <<<"$commands" | cut -d: -f1)
cmake=$(grep -m1 -E ':    cmake ' <<<"$commands" | cut -d: -f1)
if [ -n "$cmake" ] && { [ -z "$deps" ] || [ "$deps" -gt "$cmake" ]; }; then
    echo "README.md: no command runs tools/deps.sh before the cmake line $cmake"
    status=1
fi
exit $status
