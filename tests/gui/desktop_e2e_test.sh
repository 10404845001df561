#!/usr/bin/env bash
# The real desktop program under Xvfb with openbox and trayer: its window
# "Nivlor" appears, the tray icon docks, minimising hides the window, a
# second start exits at once, and a Back Orifice ping from a network
# namespace of the test's own reaches the Network tab and, while the window
# is hidden, the tray tooltip; the Mail dialog, opened from the File menu,
# sends the report to a real SMTP server on the namespace's loopback; a
# value that another process adds to a watched Run key brings up the
# registry monitor's question, and No takes the value out again.
# Exit 77 (skipped) without root.
# Usage: desktop_e2e_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_in_namespace.sh"

smtp_pid=
desktop_test_cleanup() {
    [ -n "$smtp_pid" ] && kill -TERM "$smtp_pid" 2>/dev/null || true
    rm -rf "/etc/netns/$host_ns"
}

# Two namespaces joined by a veth pair; the program watches the host side.
desktop_test_begin g 10.203.0.1 10.203.0.2
# The attacker's name, found by the report's reverse look-up inside the host namespace.
mkdir -p "/etc/netns/$host_ns"
printf '127.0.0.1 localhost\n%s bo-peer.test\n' "$peer_ip" >"/etc/netns/$host_ns/hosts"

# The shipped signature files, which the monitor's Back Orifice 2000 check reads.
cp "$here/../../resources/signatures/"*.SIG "$scratch/work/"
$reg add 'HKCU\Software\Orbanex\Nivlor\Advanced' /v AnswerMode /t REG_DWORD /d 1 /f >/dev/null
$reg add 'HKCU\Software\Orbanex\Nivlor\Mail' /v MailServer /d 127.0.0.1 /f >/dev/null
$reg add 'HKCU\Software\Orbanex\Nivlor\Mail' /v From /d 'Nivlor Test <guard@host.test>' /f >/dev/null

# The mail server, on the loopback of the program's own namespace.
mkdir -p "$scratch/mail"
ip netns exec "$host_ns" /usr/bin/python3 "$here/../support/smtp_sink.py" 127.0.0.1 25 \
    "$scratch/mail" >"$scratch/smtp.log" 2>&1 &
smtp_pid=$!
wait_for 'grep -q ready "$scratch/smtp.log"' 10 || fail "the SMTP server did not start"

start_desktop_program
echo "window $window titled \"$(xdotool getwindowname "$window")\""

tray=$(tray_window)
wait_for 'tray_icon_docked "$tray"' 10 || fail "the tray icon did not dock in trayer"
echo "tray icon docked"

in_peer_ping() { ip netns exec "$peer_ns" python3 "$here/send_bo_ping.py" "$host_ip"; }
in_peer_ping
wait_for 'trace "log line: Type of attack: Back Orifice scanning"' 10 ||
    fail "the ping's report did not reach the Network tab"
wait_for 'trace "log line: Source IP: $peer_ip (bo-peer.test)"' 5 || fail "no source line"
echo "report lines in the Network tab"

# File, Mail: the dialog opens with the report; Enter in the server field sends it.
open_from_file_menu Return Mail
mail_window=$dialog
xdotool key Return
wait_for 'trace "mail status: Message sent"' 15 || fail "the report mail was not sent"
wait_for '[ -f "$scratch/mail/001.envelope" ]' 5 || fail "the SMTP server has no message"
grep -qx 'abuse@test' "$scratch/mail/001.envelope" || fail "not sent to abuse@test"
grep -q 'Type of attack: Back Orifice scanning' "$scratch/mail/001.data" ||
    fail "the mail lacks the report"
for step in "Connecting to mail server..." "Message sent"; do
    trace "mail status: $step" || fail "no status line $step"
done
echo "report mailed to abuse@test through the Mail dialog"
xdotool windowactivate --sync "$mail_window" 2>/dev/null || true
xdotool key Escape
wait_for '! xdotool search --onlyvisible --name "^Mail\$"' 5 || fail "the Mail dialog stayed open"

# Another process adds a start-up value: the monitor asks, and No undoes it.
$reg add "$run_key" /v e2e-agent /d /usr/local/bin/e2e-agent /f >/dev/null
wait_for 'trace "message box: New record in registry found:"' 10 ||
    fail "the registry monitor did not ask about the new value"
grep -qF 'Value name: e2e-agent' "$scratch/trace.log" || fail "the question names another value"
question_box() { xdotool search --onlyvisible --name '^Nivlor$' | grep -v "^$window\$" | tail -n 1; }
wait_for '[ -n "$(question_box)" ]' 10 || fail "no question box on the screen"
xdotool windowactivate --sync "$(question_box)" 2>/dev/null || true
xdotool key Escape
wait_for '! $reg query "$run_key" /v e2e-agent >/dev/null 2>&1' 10 ||
    fail "No did not take the value out"
echo "the registry monitor asked about e2e-agent; No removed it"

xdotool windowminimize "$window"
wait_for 'trace "window hidden in the tray"' 10 || fail "minimising did not hide the window"
wait_for '[[ $(xwininfo -id $window) == *IsUnMapped* ]]' 5 || fail "the window is still mapped"
echo "minimised: hidden in the tray"

in_peer_ping
wait_for 'trace "tray tooltip: Attack from bo-peer.test"' 10 || fail "no attack tooltip"
echo "tray tooltip: Attack from bo-peer.test"

start=$(date +%s%N)
status=0
timeout 10 env DISPLAY="$DISPLAY" NIVLOR_REGISTRY="$NIVLOR_REGISTRY" "$build/app/nivlor" || status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$status" -eq 0 ] || fail "the second start exited with $status"
echo "second start exited with 0 after $took ms"

stop_desktop_program
echo "1 passed, 0 failed"
