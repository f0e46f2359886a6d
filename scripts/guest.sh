# Shared by guest-image and test-guest: the emulated x86 machine.

# Boots the guest kernel of IMAGE_DIR on ROOT_DISK (raw, or qcow2 by its
# name), with JOB_DISK as its second disk (the guest runs /run from it, then
# powers off) and RESULT_DISK, if given, as its third.  Writes to the root
# disk are kept: a run that must leave the image as it is boots an overlay
# of it.  The console goes to CONSOLE_LOG; a guest still running after
# TIMEOUT seconds is stopped, and the status is then 124.  GUEST_APPEND adds
# to the kernel's command line (the guest's job reads it from /proc/cmdline).
#   run_guest IMAGE_DIR ROOT_DISK JOB_DISK RESULT_DISK TIMEOUT CONSOLE_LOG
run_guest() {
  local image=$1 root=$2 job=$3 results=$4 limit=$5 console=$6 format=raw
  [ "${root%.qcow2}" = "$root" ] || format=qcow2
  local drives=(
    -drive "file=$root,format=$format,if=virtio,cache=unsafe"
    -drive "file=$job,format=raw,if=virtio,cache=unsafe,snapshot=on"
  )
  [ -z "$results" ] || drives+=(-drive "file=$results,format=raw,if=virtio,cache=unsafe")
  # no_timer_check: on a busy machine the emulated timer can be too slow for
  # the kernel's check of it, which then panics at boot.
  # -smap off: with it, QEMU 7.2's emulation makes every 32-bit program die
  # in a guest kernel oops.  One CPU: multi-threaded emulation crashed test
  # programs now and then; a single CPU never did.
  timeout --kill-after=10 "$limit" \
    qemu-system-x86_64 -machine q35 -accel tcg -cpu max,-smap -smp 1 -m "${GUEST_MEMORY_MB:-1536}" \
      -display none -monitor none -serial stdio -nic none -no-reboot \
      -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
      -append "root=/dev/vda rw console=ttyS0 quiet panic=1 no_timer_check init=/sbin/guest-init ${GUEST_APPEND:-}" \
      "${drives[@]}" </dev/null >"$console" 2>&1
}
