#!/usr/bin/env bash
# Builds the guest, boots it under QEMU and serves its cases; each case's verdict lands in
# WORK/results/NAME (first line pass, fail or skip; then the reason and the case's log).
#
#   run-guest.sh WORK TAKSOR EMULATOR VM_SCREEN VM_LINES
#
# The guest: the kernel of Debian's linux-image package (downloaded once into WORK/cache, never
# installed), an initramfs of busybox, six USB modules, the program with its libraries, a
# terminfo entry and the helpers. Its ttyS0 (8250) and its USB FTDI adapter are host ptys where
# the emulated printer answers; its ttyS1 is the console over which it asks for host steps
# (see guest/host.sh); a VGA card gives it a text console, tty1, with the kernel's default
# font, and the host's keys. TAKSOR_VM_ACCEL=tcg|kvm picks the accelerator; by default KVM is used
# only when a probe boot under it works, the answer kept in WORK/accel.
set -euo pipefail

[[ $# -eq 5 ]] || { echo "usage: $0 WORK TAKSOR EMULATOR VM_SCREEN VM_LINES" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$1 taksor=$2 emulator=$3 vm_screen=$4 vm_lines=$5
mkdir -p "$work"
work=$(cd "$work" && pwd)
run=$work/run
results=$work/results
budget=${TAKSOR_VM_BUDGET:-240}   # seconds for the whole boot and every case
started=$SECONDS

say() { echo "vm: $*" >&2; }

# ---------------------------------------------------------------- the guest's kernel
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}

fetch_kernel() {
  local cache=$work/cache package deb
  mkdir -p "$cache"
  package=$(kernel_package)
  if [[ -z $package && $(id -u) -eq 0 ]] && ! compgen -G "$cache/linux-image-*.deb" >/dev/null; then
    apt-get update -qq && package=$(kernel_package)
  fi
  if [[ -n $package ]]; then
    deb=$(compgen -G "$cache/${package}_*.deb" | head -n1 || true)
    if [[ -z $deb ]]; then
      say "downloading $package (kept in $cache)"
      local sandbox=()
      [[ $(id -u) -eq 0 ]] && sandbox=(-o APT::Sandbox::User=root)
      (cd "$cache" && apt-get download -q "${sandbox[@]}" "$package" >/dev/null)
      deb=$(compgen -G "$cache/${package}_*.deb" | head -n1)
      find "$cache" -name '*.deb' ! -name "$(basename "$deb")" -delete
    fi
  else
    # No package lists: whatever was downloaded before.
    deb=$(compgen -G "$cache/linux-image-*.deb" | head -n1 || true)
  fi
  [[ -n $deb ]] || { say "no kernel package: apt-get update, or a cached one in $cache"; exit 1; }
  KERNEL_DEB=$deb
}

unpack_kernel() {
  local dir
  dir=$work/kernel/$(basename "$KERNEL_DEB" .deb)
  KERNEL_DIR=$dir
  [[ -f $dir/done ]] && return
  rm -rf "$dir" && mkdir -p "$dir/x"
  dpkg-deb --fsys-tarfile "$KERNEL_DEB" |
    tar -x -C "$dir/x" --wildcards './boot/vmlinuz-*' '*/usb-common.ko' '*/usbcore.ko' \
      '*/xhci-hcd.ko' '*/xhci-pci.ko' '*/usbserial.ko' '*/ftdi_sio.ko'
  # The ELF inside the compressed image boots straight through its PVH entry.
  local image offset
  image=$(compgen -G "$dir/x/boot/vmlinuz-*")
  offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$image" | head -n1 | cut -d: -f1)
  tail -c +$((offset + 1)) "$image" | xz -dcq >"$dir/vmlinux" 2>/dev/null || true
  [[ $(head -c4 "$dir/vmlinux") == $'\x7fELF' ]] || { say "no ELF kernel in $image"; exit 1; }
  mkdir -p "$dir/modules"
  find "$dir/x/lib/modules" -name '*.ko' -exec mv {} "$dir/modules/" \;
  rm -rf "$dir/x"
  touch "$dir/done"
}

# ---------------------------------------------------------------- the initramfs
copy_with_libraries() {
  local root=$1 program=$2 target=$3 lib
  install -D -m 0755 "$program" "$root$target"
  for lib in $(ldd "$program" | awk '/=> \// { print $3 } /^\t\/[^ ]*ld-linux/ { print $1 }'); do
    [[ -e $root$lib ]] || install -D -m 0755 "$(readlink -f "$lib")" "$root$lib"
  done
}

build_initramfs() {
  local root=$work/root
  rm -rf "$root"
  mkdir -p "$root"/{bin,usr/bin,etc,lib/modules,lib/vm,dev,proc,sys,tmp,root}
  install -m 0755 "$(command -v busybox)" "$root/bin/busybox"
  cp "$KERNEL_DIR"/modules/*.ko "$root/lib/modules/"
  install -m 0755 "$here/guest/init" "$root/init"
  install -m 0755 "$here/guest/serial-by-id" "$root/lib/vm/serial-by-id"
  cp "$here/guest/cases.sh" "$root/lib/vm/"
  install -m 0755 "$here"/guest/bin/* "$root/usr/bin/"
  cp "$here/guest/mdev.conf" "$root/etc/mdev.conf"
  printf 'root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:/nonexistent:/bin/sh\n' \
    >"$root/etc/passwd"
  printf 'root:x:0:\ndialout:x:20:nobody\nnogroup:x:65534:\n' >"$root/etc/group"
  copy_with_libraries "$root" "$taksor" /usr/bin/taksor
  install -m 0755 "$vm_screen" "$root/usr/bin/vm-screen"
  install -m 0755 "$vm_lines" "$root/usr/bin/vm-lines"
  local terminfo
  terminfo=$(compgen -G "/usr/share/terminfo/l/linux" || compgen -G "/lib/terminfo/l/linux")
  install -D -m 0644 "$terminfo" "$root/usr/share/terminfo/l/linux"
  if [[ -d /usr/lib/locale/C.utf8 ]]; then
    mkdir -p "$root/usr/lib/locale" && cp -r /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"
  fi
  (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"
}

# ---------------------------------------------------------------- QEMU
QEMU_PID=
start_qemu() {
  local accel=$1 append=$2
  local cpu=()
  [[ $accel == kvm ]] && cpu=(-cpu host)
  rm -rf "$run" && mkdir -p "$run"
  mkfifo "$run/con.in" "$run/con.out" "$run/mon.in" "$run/mon.out"
  qemu-system-x86_64 -M pc -accel "$accel" "${cpu[@]}" -m 256 -smp 1 -nodefaults -no-user-config \
    -display none -no-reboot -device VGA \
    -kernel "$KERNEL_DIR/vmlinux" -initrd "$work/initramfs.gz" -append "$append" \
    -chardev pty,id=s0 -serial chardev:s0 \
    -chardev pipe,id=con,path="$run/con" -serial chardev:con \
    -device qemu-xhci -chardev pty,id=c1 -device usb-serial,chardev=c1,id=u1,serial=FT0001 \
    -chardev pipe,id=mon,path="$run/mon" -mon chardev=mon,mode=readline \
    >"$run/qemu.log" 2>&1 &
  QEMU_PID=$!
  exec 5<"$run/con.out" 6>"$run/con.in" 7>"$run/mon.in"
  cat "$run/mon.out" >"$run/monitor.log" &
}

stop_qemu() {
  [[ -n $QEMU_PID ]] || return 0
  kill "$QEMU_PID" 2>/dev/null || true
  wait "$QEMU_PID" 2>/dev/null || true
  QEMU_PID=
  exec 5<&- 6>&- 7>&-
}

# The host end of the pty QEMU made for `label`, once QEMU has said it.
pty_of() {
  local label=$1 path=''
  for _ in $(seq 100); do
    path=$(sed -n "s|.*redirected to \(/dev/pts/[0-9]*\) (label $label).*|\1|p" "$run/qemu.log")
    [[ -n $path ]] && { echo "$path"; return 0; }
    kill -0 "$QEMU_PID" 2>/dev/null || break
    sleep 0.05
  done
  return 1
}

# Waits for the guest's "@@booted"; false on a KVM failure, QEMU's end or the deadline.
wait_booted() {
  local deadline=$((SECONDS + $1)) line
  while ((SECONDS < deadline)); do
    if IFS= read -r -t 1 line <&5; then
      [[ $line == @@booted* ]] && return 0
    fi
    grep -q "KVM internal error\|emulation failure" "$run/qemu.log" && return 1
    kill -0 "$QEMU_PID" 2>/dev/null || return 1
  done
  return 1
}

choose_accel() {
  if [[ -n ${TAKSOR_VM_ACCEL:-} ]]; then ACCEL=$TAKSOR_VM_ACCEL; return; fi
  if [[ -f $work/accel ]]; then ACCEL=$(cat "$work/accel"); return; fi
  ACCEL=tcg
  if [[ -r /dev/kvm && -w /dev/kvm ]]; then
    start_qemu kvm "console=ttyS1 quiet loglevel=1 panic=-1 vm.probe"
    local keeper
    keeper=$(pty_of c1) && exec 8<>"$keeper"
    # Where KVM works the guest is at its init within a second or two.
    if wait_booted 8; then ACCEL=kvm; fi
    stop_qemu
    exec 8>&-
  fi
  echo "$ACCEL" >"$work/accel"
  say "accelerator: $ACCEL"
}

# ---------------------------------------------------------------- the host's steps
declare -A PTY PEER

stop_peer() {
  local line=$1
  if [[ -n ${PEER[$line]:-} ]]; then
    kill "${PEER[$line]}" 2>/dev/null || true
    wait "${PEER[$line]}" 2>/dev/null || true
    PEER[$line]=
  fi
}

# True once process `pid` holds the pty `path` open.
holds() {
  local pid=$1 path=$2 fd
  for fd in /proc/"$pid"/fd/*; do
    [[ $(readlink "$fd" 2>/dev/null) == "$path" ]] && return 0
  done
  return 1
}

wait_holds() {
  local pid=$1 path=$2
  for _ in $(seq 200); do
    holds "$pid" "$path" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

# emu LINE [OPTIONS]: the emulated printer on LINE (s0 or usb) with those options.
step_emu() {
  local line=$1
  shift
  stop_peer "$line"
  "$emulator" --device "${PTY[$line]}" "$@" >>"$run/emulator-$line.log" 2>&1 &
  PEER[$line]=$!
  wait_holds "${PEER[$line]}" "${PTY[$line]}" || { ANSWER="the emulator did not start"; return 1; }
  ANSWER="emulator $*"
}

# record LINE: nothing answers on LINE; every byte that arrives is kept and counted.
step_record() {
  local line=$1
  stop_peer "$line"
  : >"$run/record-$line"
  stty -F "${PTY[$line]}" raw -echo
  cat "${PTY[$line]}" >"$run/record-$line" &
  PEER[$line]=$!
  wait_holds "${PEER[$line]}" "${PTY[$line]}" || { ANSWER="the recorder did not start"; return 1; }
  ANSWER=recording
}

# bytes LINE: how many bytes the recorder on LINE has received.
step_bytes() {
  ANSWER=$(stat -c %s "$run/record-$1")
}

# wait-bytes LINE N: waits (up to 20 s) until the recorder on LINE has N bytes.
step_wait_bytes() {
  for _ in $(seq 2000); do
    (($(stat -c %s "$run/record-$1") >= $2)) && { ANSWER=$(stat -c %s "$run/record-$1"); return 0; }
    sleep 0.01
  done
  ANSWER="only $(stat -c %s "$run/record-$1") bytes came"
  return 1
}

step_unplug() {
  echo "device_del u1" >&7
  ANSWER="device_del u1"
}

step_replug() {
  echo "device_add usb-serial,chardev=c1,id=u1,serial=FT0001" >&7
  ANSWER="device_add u1"
}

# key NAME...: the keys pressed on the guest's keyboard, one after the other.
step_key() {
  local name
  for name in "$@"; do echo "sendkey $name" >&7; done
  ANSWER="keys $*"
}

do_step() {
  local id=$1 verb=$2
  shift 2
  ANSWER=
  local ok=0
  case $verb in
    emu) step_emu "$@" || ok=1 ;;
    record) step_record "$@" || ok=1 ;;
    bytes) step_bytes "$@" || ok=1 ;;
    wait-bytes) step_wait_bytes "$@" || ok=1 ;;
    unplug) step_unplug || ok=1 ;;
    replug) step_replug || ok=1 ;;
    key) step_key "$@" || ok=1 ;;
    *) ANSWER="unknown step $verb"; ok=1 ;;
  esac
  if ((ok == 0)); then echo "@@done $id $ANSWER" >&6; else echo "@@failed $id $ANSWER" >&6; fi
}

# ---------------------------------------------------------------- serving the cases
serve() {
  local deadline=$((started + budget)) line case='' log=$run/case.log name result text
  : >"$log"
  while ((SECONDS < deadline)); do
    if ! IFS= read -r -t $((deadline - SECONDS)) line <&5; then
      kill -0 "$QEMU_PID" 2>/dev/null || { say "the guest stopped before its end"; return 1; }
      continue
    fi
    line=${line%$'\r'}
    echo "$line" >>"$run/console.log"
    case $line in
      "@@case "*)
        case=${line#@@case }
        : >"$log"
        ;;
      "@@verdict "*)
        read -r name result text <<<"${line#@@verdict }"
        { echo "$result"; echo "$text"; cat "$log"; } >"$results/$name"
        : >"$log"
        case=
        ;;
      "@@host "*)
        # shellcheck disable=SC2086
        do_step ${line#@@host }
        echo "$line -> $ANSWER" >>"$log"
        ;;
      "@@end")
        return 0
        ;;
      *)
        [[ -n $case ]] && echo "$line" >>"$log"
        ;;
    esac
  done
  say "the cases did not finish within ${budget} s"
  return 1
}

# shellcheck disable=SC2317  # run by the trap
cleanup() {
  stop_peer s0
  stop_peer usb
  stop_qemu
  local job
  for job in $(jobs -p); do kill "$job" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

fetch_kernel
unpack_kernel
build_initramfs
choose_accel
rm -rf "$results" && mkdir -p "$results"

# The host's TSC rate, so the guest kernel need not calibrate its clock under TCG, where a
# calibration on a busy host can hang the boot.
tsc_hint() {
  local mhz
  mhz=$(awk -F': *' '/^cpu MHz/ { print $2; exit }' /proc/cpuinfo 2>/dev/null)
  [[ -n $mhz ]] && printf 'tsc_early_khz=%d' "$(awk -v m="$mhz" 'BEGIN { printf "%d", m * 1000 }')"
}

# One boot: QEMU, the two peers on its ptys, the guest's "@@booted" within `bound` seconds.
boot_guest() {
  local bound=$1
  start_qemu "$ACCEL" "console=ttyS1 quiet loglevel=1 panic=-1 $(tsc_hint)"
  PTY[s0]=$(pty_of s0) || { say "QEMU gave no pty"; cat "$run/qemu.log" >&2; return 1; }
  PTY[usb]=$(pty_of c1) || { say "QEMU gave no pty"; cat "$run/qemu.log" >&2; return 1; }
  # Held open all along: the adapter is attached once its host side is open, and detached
  # whenever nothing holds it, so peers can change without unplugging it.
  exec 8<>"${PTY[s0]}" 9<>"${PTY[usb]}"
  if ! step_emu s0 || ! step_emu usb; then
    say "$ANSWER"
    return 1
  fi
  wait_booted "$bound" && return 0
  say "the guest did not boot within ${bound} s"
  cat "$run/qemu.log" >&2
  return 1
}

unboot_guest() {
  stop_peer s0
  stop_peer usb
  stop_qemu
  exec 8>&- 9>&-
}

# The guest is at its init in about 2 s; a boot that hangs (seen now and then under TCG on a
# loaded host) is given up and tried once more from scratch.
if ! boot_guest 60; then
  unboot_guest
  boot_guest 60 || exit 1
fi
say "booted after $((SECONDS - started)) s ($ACCEL)"
status=0
serve || status=1
for _ in $(seq 100); do kill -0 "$QEMU_PID" 2>/dev/null || break; sleep 0.05; done
say "done after $((SECONDS - started)) s; console log: $run/console.log"
exit $status
