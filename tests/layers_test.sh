#!/usr/bin/env bash
# The core's folders never include the program's faces, and the analysis
# never includes the trojan removal (which names the analysis's attack kinds).
set -u
top=${1:?source folder}
status=0
check() { # folders... -- forbidden include prefix pattern
    local pattern=$1; shift
    local hits
    hits=$(cd "$top" && grep -rnE "#include \"($pattern)/" "$@" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "forbidden includes ($pattern) in $*:"
        echo "$hits"
        status=1
    fi
}
core=(analysis capture disinfect inspect report settings host platform startup)
present=()
for folder in "${core[@]}"; do
    [ -d "$top/$folder" ] && present+=("$folder")
done
check 'app|console|controls' "${present[@]}"
check 'disinfect' analysis
exit $status
