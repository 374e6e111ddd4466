# The cases, run one after the other by the guest's init. Each prints "@@case NAME", its log,
# then "@@verdict NAME pass|fail|skip REASON". The host's emulated printer answers on both
# lines unless a case asks otherwise (vm-host emu/record).

S0=/dev/ttyS0
BYID=/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_FT0001-if00-port0
MENU="5. Pomoc"
STEPS=/tmp/steps
NOBODY=65534:65534:20  # uid, gid, and the group that owns the serial devices

verdict() {
  echo "@@verdict $1 $2 $3"
}

# Runs the case function NAME; its status is the verdict, its output the log. A case says
# why it failed on its last line.
run_case() {
  name=$1
  echo "@@case $name"
  ("$name") >/tmp/case.log 2>&1
  status=$?
  cat /tmp/case.log
  why=$(tail -n1 /tmp/case.log)
  case $status in
    0) verdict "$name" pass "" ;;
    77) verdict "$name" skip "$why" ;;
    *) verdict "$name" fail "$why" ;;
  esac
}

fail() {
  echo "$*"
  exit 1
}

# The adapter's by-id name leads to ttyUSB0 (a command for vm-wait).
ADAPTER_PRESENT="[ \"\$(readlink $BYID)\" = ../../ttyUSB0 ] && [ -c /dev/ttyUSB0 ]"
wait_adapter() {
  vm-wait 20 sh -c "$ADAPTER_PRESENT" || fail "no adapter at $BYID leading to ttyUSB0"
}

# Whether --read works in this build: on a device that does not exist it ends with 3 (the
# port could not be used), not with a usage error or "not built yet".
scripted_actions() {
  taksor --com 1=/tmp/no-such-port --read --json </dev/null >/dev/null 2>&1
  [ $? = 3 ]
}

need_scripted_actions() {
  scripted_actions && return 0
  echo "this build's --read does not work yet (on a missing port it does not end with 3):" \
    "the scripted-action cases wait for it"
  exit 77
}

# `taksor` whose JSON line is the last line of $OUT, its exit status in $STATUS.
run_json() {
  OUT=$(taksor "$@" </dev/null 2>/tmp/stderr)
  STATUS=$?
  echo "taksor $*: status $STATUS: $OUT"
  [ -s /tmp/stderr ] && sed 's/^/  stderr: /' /tmp/stderr
  OUT=$(echo "$OUT" | tail -n1 | tr -d ' ')
}

json_has() {
  case "$OUT" in *"$1"*) return 0 ;; esac
  return 1
}

NEW_TABLE='[23,8,0,5,null,null,"exempt"]'

# A number in the table may be written 23 or 23.0: compare with the fractions dropped.
table_of() {
  echo "$OUT" | sed -n "s/.*\"$1\":\(\[[^]]*\]\).*/\1/p" | sed 's/\.0*\([],]\)/\1/g'
}

# ------------------------------------------------------------------ the menu, on the 8250

# The menu itself on a pseudo-terminal of 80x25 with COM1 on its default, /dev/ttyS0: drawn,
# choice 3 lists the printer's table, Esc ends it with 0; the port is as it was.
menu_on_8250() {
  vm-host emu s0 || fail "no emulated printer on ttyS0"
  before=$(stty -F $S0 -g)
  cat >$STEPS <<'EOF'
expect 1. Wybor COMu
expect 2. Programowanie nowych stawek vat 23, 8, 0, 5
expect 3. Odczyt stawek vat
expect 4. Powrot do starych stawek vat    22, 7, 0, 3
expect 5. Pomoc
expect Zmiana stawek vat w drukarce fiskalnej
expect COM = 1
send 3
expect Stawka A:   22.0 %
expect Stawka B:    7.0 %
expect Stawka C:    0.0 %
expect Stawka D:    3.0 %
expect Stawka E:   nie używana
expect Stawka F:   nie używana
expect Stawka G:   zwolniona
send \x20
expect 5. Pomoc
gone Stawka A
send \e
exit 0
EOF
  vm-screen $STEPS -- taksor 1 || fail "the menu on ttyS0 did not go as expected"
  after=$(stty -F $S0 -g)
  [ "$before" = "$after" ] || fail "ttyS0's settings changed: $before -> $after"
}

# ------------------------------------------------------------------ a second instance

# A first program on ttyS0 running /tmp/first.steps (which touches /tmp/first-ready, then waits
# for /tmp/second-done), and a recorder on the line for whatever a second program sends.
hold_s0() {
  vm-screen /tmp/first.steps -- taksor 1 >/tmp/first.log 2>&1 &
  first=$!
  vm-wait 30 test -e /tmp/first-ready || { cat /tmp/first.log; fail "the first program did not start"; }
  vm-host record s0 || fail "no recorder on ttyS0"
}

# After the second program's tries (their verdict in $result): no byte of theirs reached the
# line, the recorder shown live by a byte of ours (root passes the exclusive mode); then the
# first program goes on to its end.
second_sent_nothing() {
  sent=$(vm-host bytes s0)
  echo "bytes that reached the printer's line from the second program: $sent"
  printf '\005' >$S0
  vm-host wait-bytes s0 1 || fail "the recorder on ttyS0 saw no byte"
  vm-host emu s0
  touch /tmp/second-done
  wait "$first" || { cat /tmp/first.log; fail "the first program did not go on as before"; }
  [ "$result" = 0 ] || fail "the second program was not refused as expected"
  [ "$sent" -eq 0 ] || fail "the second program sent $sent bytes"
}

# The first program holds ttyS0 in its menu; a second one, as root and as an unprivileged
# member of the device's group, is refused and sends nothing; the first still works.
second_instance_refused() {
  vm-host emu s0 || fail "no emulated printer on ttyS0"
  chgrp 20 $S0 && chmod 0660 $S0
  rm -f /tmp/first-ready /tmp/second-done
  cat >/tmp/first.steps <<'EOF'
expect COM = 1
sh touch /tmp/first-ready
deadline 60
sh vm-wait 60 test -e /tmp/second-done
deadline 30
send 3
expect Stawka A:   22.0 %
send \x20
expect 5. Pomoc
send \e
exit 0
EOF
  hold_s0

  cat >/tmp/second.steps <<'EOF'
expect 5. Pomoc
gone COM = 1
send 1
expect wybierz COM
send 1
expect COM = 1
send 3
expect Nie moge odczytac stawek vat
send \r
expect Printer error code: port zajety przez taksor (PID
show
send \r
expect 5. Pomoc
send \e
exit 0
EOF
  result=0
  echo "second program, as root:"
  vm-screen /tmp/second.steps -- taksor 1 || result=1
  echo "second program, as uid 65534 in the device's group:"
  vm-screen --as $NOBODY /tmp/second.steps -- taksor 1 || result=1
  second_sent_nothing
}

# ------------------------------------------------------------------ modem lines

# The serial module with every line option (hold RTS and DTR, wait for CTS and DSR) on the
# real drivers: the open works, the lines are set, the exchange goes through, the port's
# settings come back.
modem_lines() {
  vm-host emu s0 || fail "no emulated printer on ttyS0"
  vm-host emu usb || fail "no emulated printer on the adapter"
  wait_adapter
  result=0
  for how in "$S0" "--at 0x3f8 4 $S0" "$BYID"; do
    device=${how##* }
    before=$(stty -F "$device" -g)
    # shellcheck disable=SC2086
    out=$(vm-lines $how) || { result=1; echo "vm-lines $how failed"; }
    echo "vm-lines $how: $out"
    after=$(stty -F "$device" -g)
    [ "$before" = "$after" ] || { result=1; echo "$device: settings changed: $before -> $after"; }
  done
  [ $result = 0 ] || fail "modem lines on a real driver failed"
}

# ------------------------------------------------------------------ the adapter pulled

# The program in its menu on the adapter's by-id name waits for the printer (nothing answers)
# when the adapter is pulled: it fails at once, spends no CPU on it, and closes the lost
# descriptor. Put back, the adapter is ttyUSB0 again and the next choice reaches the printer
# through the same name. One run of the program, three verdicts.
PULLED=/tmp/adapter-pulled
# Puts the adapter back as ttyUSB0 for the cases after this one, whatever happened to it.
reset_adapter() {
  sh -c "$ADAPTER_PRESENT" && return 0
  echo "the adapter is $(readlink $BYID 2>/dev/null || echo gone): pulled and put back for the next cases"
  vm-host unplug
  vm-wait 20 sh -c "! test -e $BYID"
  vm-host emu usb
  vm-host replug
  vm-wait 20 sh -c "$ADAPTER_PRESENT"
}

# The end of a menu run on the adapter: choice 3 lists the table, Esc ends the program.
READ_THEN_END="send 3
expect Stawka A:   22.0 %
send \\x20
expect $MENU
send \\e
exit 0"

# The menu on the adapter's by-id name runs $STEPS: its log in PREFIX.log, its status in
# PREFIX.status; the adapter is then ttyUSB0 again for the cases after.
adapter_menu_run() {
  vm-screen $STEPS -- taksor --com 1=$BYID 1 >"$1.log" 2>&1
  echo $? >"$1.status"
  cat "$1.log"
  reset_adapter
}

adapter_pulled_in_menu() {
  rm -f $PULLED.*
  vm-host emu usb || fail "no emulated printer on the adapter"
  wait_adapter
  cat >$STEPS <<STEPS
expect COM = 1
sh vm-host record usb
send 3
sh vm-host wait-bytes usb 1
mark
sh vm-host unplug
expect Nie moge odczytac stawek vat
within 2000 300
send \\r
expect Problem z komunikacja
send \\r
expect Polaczenie z drukarka zerwane, sprawdz kabel
send \\r
expect $MENU
within 4000 300
sh touch $PULLED.failed-at-once
sh vm-wait 20 sh -c '! test -e $BYID'
sh ls -l /proc/\$PID/fd >$PULLED.fds; grep -q ttyUSB $PULLED.fds || touch $PULLED.closed
sh vm-host emu usb
sh vm-host replug
sh vm-wait 20 sh -c '$ADAPTER_PRESENT'
$READ_THEN_END
STEPS
  adapter_menu_run $PULLED
  [ -e $PULLED.failed-at-once ] || fail "the pulled adapter did not fail the action at once"
}

lost_descriptor_closed() {
  [ -e $PULLED.failed-at-once ] || fail "the adapter was not pulled as expected"
  cat $PULLED.fds
  [ -e $PULLED.closed ] || fail "the program still holds the lost port's descriptor"
}

adapter_back_in_menu() {
  [ -e $PULLED.failed-at-once ] || fail "the adapter was not pulled as expected"
  ls -l /dev/ttyUSB* /dev/serial/by-id 2>&1
  [ "$(cat $PULLED.status)" = 0 ] || {
    grep "^vm-screen: step" $PULLED.log
    fail "put back, the adapter was not ttyUSB0 again, or the menu did not reach the printer through it"
  }
  echo "the adapter is $(readlink $BYID) again, and choice 3 listed the table"
}

# The adapter pulled while the menu waits for a key, nothing on the line: the program lets go
# of the dead ttyUSB0 at once (no key pressed, no action tried), so the adapter put back is
# ttyUSB0 again, and the next choice reaches the printer at the first try. One run of the
# program, three verdicts.
IDLE=/tmp/idle-pulled
idle_pull_in_menu() {
  rm -f $IDLE.*
  vm-host emu usb || fail "no emulated printer on the adapter"
  wait_adapter
  cat >$STEPS <<STEPS
expect COM = 1
sh ls -l /proc/\$PID/fd | grep -q ttyUSB0
sh vm-host unplug
sh vm-wait 20 sh -c '! test -e $BYID'
sh touch $IDLE.pulled
sh vm-wait 5 sh -c '! ls -l /proc/\$PID/fd | grep -q ttyUSB'; ls -l /proc/\$PID/fd >$IDLE.fds
sh grep -q ttyUSB $IDLE.fds || touch $IDLE.closed
sh vm-host emu usb
sh vm-host replug
sh vm-wait 20 test -e $BYID
sh readlink $BYID >$IDLE.name
deadline 10
$READ_THEN_END
STEPS
  adapter_menu_run $IDLE
  [ -e $IDLE.pulled ] || fail "the adapter was not pulled as expected"
  cat $IDLE.fds
  [ -e $IDLE.closed ] || fail "the program still holds the dead ttyUSB0 while its menu is idle"
}

idle_adapter_back_as_ttyusb0() {
  [ -e $IDLE.pulled ] || fail "the adapter was not pulled as expected"
  echo "put back, $BYID leads to $(cat $IDLE.name 2>/dev/null)"
  [ "$(cat $IDLE.name 2>/dev/null)" = ../../ttyUSB0 ] || fail "the adapter put back is not ttyUSB0"
}

idle_next_action_first_time() {
  [ -e $IDLE.pulled ] || fail "the adapter was not pulled as expected"
  [ "$(cat $IDLE.status)" = 0 ] || {
    grep "^vm-screen: step" $IDLE.log
    fail "the first choice 3 after the replug did not list the table"
  }
  echo "the first choice 3 after the replug listed the table"
}

# ------------------------------------------------------------------ scripted actions

# --program new --json, then --read --json, on DEVICE (COM1): programmed, read back, and the
# port's settings as they were.
scripted_on() {
  device=$1
  before=$(stty -F "$device" -g)
  run_json --com "1=$device" --program new --json
  [ "$STATUS" = 0 ] || fail "--program new ended with $STATUS"
  json_has '"result":"programmed"' || fail "--program new did not say programmed"
  json_has '"changed":true' || fail "--program new did not say changed"
  [ "$(table_of after)" = "$NEW_TABLE" ] || fail "read back after programming: $(table_of after)"
  run_json --com "1=$device" --read --json
  [ "$STATUS" = 0 ] || fail "--read ended with $STATUS"
  json_has '"result":"read"' || fail "--read did not say read"
  [ "$(table_of table)" = "$NEW_TABLE" ] || fail "--read gave $(table_of table)"
  after=$(stty -F "$device" -g)
  [ "$before" = "$after" ] || fail "$device: settings changed: $before -> $after"
}

scripted_on_8250() {
  need_scripted_actions
  vm-host emu s0 || fail "no emulated printer on ttyS0"
  scripted_on $S0
}

scripted_on_adapter() {
  need_scripted_actions
  vm-host emu usb || fail "no emulated printer on the adapter"
  wait_adapter
  scripted_on $BYID
}

# A first program holds ttyS0 in its menu; --read from a second, as root and as an
# unprivileged member of the device's group, is refused (the port could not be used: 3) and
# sends nothing.
scripted_second_instance_refused() {
  need_scripted_actions
  vm-host emu s0 || fail "no emulated printer on ttyS0"
  rm -f /tmp/first-ready /tmp/second-done
  cat >/tmp/first.steps <<'STEPS'
expect COM = 1
sh touch /tmp/first-ready
deadline 60
sh vm-wait 60 test -e /tmp/second-done
send \e
exit 0
STEPS
  hold_s0
  result=0
  run_json --read --json 1
  [ "$STATUS" = 3 ] || { result=1; echo "as root: status $STATUS, not 3"; }
  OUT=$(su -s /bin/sh nobody -c 'taksor --read --json 1' </dev/null 2>/tmp/stderr)
  STATUS=$?
  echo "as nobody: status $STATUS: $OUT"
  [ "$STATUS" = 3 ] || { result=1; echo "as nobody: status $STATUS, not 3"; }
  second_sent_nothing
}

# --read on the adapter's by-id name, nothing answering, the adapter pulled: the action fails
# at once (no answer or line lost: 4) with its reason in the JSON; put back, the next --read
# through the same name reaches the printer, on ttyUSB0 again.
scripted_adapter_pulled() {
  need_scripted_actions
  vm-host emu usb || fail "no emulated printer on the adapter"
  wait_adapter
  vm-host record usb || fail "no recorder on the adapter"
  time -p taksor --com "1=$BYID" --read --json </dev/null >/tmp/out 2>/tmp/stderr &
  reader=$!
  vm-host wait-bytes usb 1 || fail "the request never reached the printer's line"
  pulled=$(cut -d' ' -f1 /proc/uptime)
  vm-host unplug
  wait $reader
  STATUS=$?
  ended=$(cut -d' ' -f1 /proc/uptime)
  echo "status $STATUS after $pulled -> $ended s: $(cat /tmp/out)"
  OUT=$(tail -n1 /tmp/out | tr -d ' ')
  cat /tmp/stderr
  [ "$STATUS" = 4 ] || fail "the pulled adapter ended the action with $STATUS, not 4"
  json_has '"result":"failed"' || fail "the JSON does not say failed"
  json_has '"kind":"line-lost"' || fail "the JSON does not say the line was lost"
  awk -v a="$pulled" -v b="$ended" 'BEGIN { exit !(b - a < 2) }' ||
    fail "the action took $pulled -> $ended s to fail"
  cpu=$(awk '/^(user|sys)/ { t += $2 } END { print t }' /tmp/stderr)
  awk -v t="$cpu" 'BEGIN { exit !(t < 0.5) }' || fail "the action used $cpu s of CPU"
  vm-host emu usb
  vm-host replug
  wait_adapter
  run_json --com "1=$BYID" --read --json
  [ "$STATUS" = 0 ] || fail "--read through the same name after the replug ended with $STATUS"
}

# ------------------------------------------------------------------ ports on the real sysfs

# One object of a JSON array a line, for grep.
objects() {
  echo "$1" | sed 's/},{"device"/}\n{"device"/g'
}

# --list-ports on the kernel's own /sys and /dev: the built-in UART with its COM number, the
# adapter with its by-id name, driver and USB identity; the ttyS devices with no UART behind
# them (ttyS2, ttyS3) are not listed.
list_ports_on_real_drivers() {
  wait_adapter
  OUT=$(taksor --list-ports --json </dev/null 2>/tmp/stderr)
  status=$?
  objects "$OUT"
  cat /tmp/stderr
  [ $status = 0 ] || fail "--list-ports ended with $status"
  s0=$(objects "$OUT" | grep '"device":"/dev/ttyS0"')
  usb=$(objects "$OUT" | grep '"device":"/dev/ttyUSB0"')
  [ -n "$s0" ] || fail "ttyS0 is not listed"
  case "$s0" in *'"com":[1]'*) ;; *) fail "ttyS0 is not listed as COM1" ;; esac
  [ -n "$usb" ] || fail "ttyUSB0 is not listed"
  for field in "\"by_id\":[\"$BYID\"]" '"driver":"ftdi_sio"' '"vendor_product":"0403:6001"' \
    '"serial":"FT0001"' '"usable":"yes"'; do
    case "$usb" in *"$field"*) ;; *) fail "ttyUSB0's entry lacks $field" ;; esac
  done
  if objects "$OUT" | grep -q '"device":"/dev/ttyS[23]"'; then
    fail "a ttyS with no UART behind it is listed"
  fi
}

# --find with the 8250 and the adapter mapped: both answer like a printer, within the probe's
# time-out and little more.
find_on_real_drivers() {
  vm-host emu s0 || fail "no emulated printer on ttyS0"
  vm-host emu usb || fail "no emulated printer on the adapter"
  wait_adapter
  started=$(cut -d' ' -f1 /proc/uptime)
  OUT=$(taksor --find --json --com 1=$S0 --com 2=$BYID </dev/null 2>/tmp/stderr)
  status=$?
  ended=$(cut -d' ' -f1 /proc/uptime)
  objects "$OUT"
  cat /tmp/stderr
  echo "took $started -> $ended s"
  [ $status = 0 ] || fail "--find ended with $status"
  found=$(objects "$OUT" | grep -c '"result":"printer"')
  [ "$found" = 2 ] || fail "$found of the 2 ports answered like a printer"
  awk -v a="$started" -v b="$ended" 'BEGIN { exit !(b - a < 2) }' ||
    fail "--find took $started -> $ended s"
}

# The guest's console is its ttyS1, as console=ttyS0 is on a till: --list-ports calls it the
# console, --find without --com leaves it alone, and --read refuses it as /dev/console and as
# ttyS1, before opening it. The UART's transmit count shows that not a byte went out on it.
console_tx() {
  sed -n 's/^1: .* tx:\([0-9]*\).*/\1/p' /proc/tty/driver/serial
}

console_is_no_port() {
  need_scripted_actions
  grep -q 'ttyS1 .*(.*C.*)' /proc/consoles || fail "the guest's console is not ttyS1: $(cat /proc/consoles)"
  before=$(console_tx)
  [ -n "$before" ] || fail "no transmit count for ttyS1 in /proc/tty/driver/serial"
  LIST=$(taksor --list-ports --json </dev/null 2>/tmp/stderr-list)
  FIND=$(taksor --find --json </dev/null 2>/tmp/stderr-find)
  taksor --com 1=/dev/console --read --json --no-audit </dev/null >/tmp/read-console 2>&1
  read_console=$?
  taksor --com 1=/dev/ttyS1 --read --json --no-audit </dev/null >/tmp/read-ttyS1 2>&1
  read_ttys1=$?
  after=$(console_tx)
  objects "$LIST"
  objects "$FIND"
  cat /tmp/stderr-list /tmp/stderr-find /tmp/read-console /tmp/read-ttyS1
  echo "ttyS1 tx: $before -> $after"
  [ "$before" = "$after" ] || fail "bytes went out on the console: tx $before -> $after"
  case "$(objects "$LIST" | grep '"device":"/dev/ttyS1"')" in
    *'"usable":"console"'*) ;;
    *) fail "--list-ports does not call ttyS1 the console" ;;
  esac
  case "$(objects "$FIND" | grep '"device":"/dev/ttyS1"')" in
    *'"probed":false'*'"result":"console"'*) ;;
    *) fail "--find does not leave the console alone" ;;
  esac
  [ $read_console = 3 ] || fail "--read on /dev/console ended with $read_console"
  [ $read_ttys1 = 3 ] || fail "--read on ttyS1 ended with $read_ttys1"
  grep -q 'port jest konsola systemu' /tmp/read-console || fail "no console reason for /dev/console"
  grep -q 'port jest konsola systemu' /tmp/read-ttyS1 || fail "no console reason for ttyS1"
}

# A fake tree (TAKSOR_SYSTEM_ROOT) that lists no console and a dev/ttyS1 that leads to the
# guest's real console: the machine's own consoles still count, so --list-ports calls it the
# console and --find sends it nothing.
fake_root_keeps_console() {
  tree=/tmp/fake-tree
  rm -rf $tree
  mkdir -p $tree/proc $tree/dev $tree/sys/class/tty/ttyS1
  : >$tree/proc/consoles
  echo 4 >$tree/sys/class/tty/ttyS1/type
  ln -s /dev/ttyS1 $tree/dev/ttyS1
  before=$(console_tx)
  [ -n "$before" ] || fail "no transmit count for ttyS1 in /proc/tty/driver/serial"
  LIST=$(TAKSOR_SYSTEM_ROOT=$tree taksor --list-ports --json </dev/null 2>/tmp/stderr-list)
  FIND=$(TAKSOR_SYSTEM_ROOT=$tree taksor --find --json </dev/null 2>/tmp/stderr-find)
  after=$(console_tx)
  objects "$LIST"
  objects "$FIND"
  cat /tmp/stderr-list /tmp/stderr-find
  echo "ttyS1 tx: $before -> $after"
  [ "$before" = "$after" ] || fail "bytes went out on the console: tx $before -> $after"
  case "$(objects "$LIST" | grep "\"device\":\"$tree/dev/ttyS1\"")" in
    *'"usable":"console"'*) ;;
    *) fail "--list-ports under the fake tree does not call its ttyS1 the console" ;;
  esac
  case "$(objects "$FIND" | grep "\"device\":\"$tree/dev/ttyS1\"")" in
    *'"probed":false'*'"result":"console"'*) ;;
    *) fail "--find under the fake tree does not leave the console alone" ;;
  esac
}

run_cases() {
  for name in menu_on_8250 second_instance_refused modem_lines adapter_pulled_in_menu \
    lost_descriptor_closed adapter_back_in_menu idle_pull_in_menu idle_adapter_back_as_ttyusb0 \
    idle_next_action_first_time scripted_on_8250 scripted_on_adapter \
    scripted_second_instance_refused scripted_adapter_pulled list_ports_on_real_drivers \
    find_on_real_drivers console_is_no_port fake_root_keeps_console; do
    run_case $name
  done
}
