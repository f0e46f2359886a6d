# Shared by the build, test and demo scripts.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${BUILD_DIR:-$repo/build}
log_dir=$build_root/logs

# The product is 32-bit.  Where the machine cannot run 32-bit code at all
# (its kernel refuses 32-bit executables, so 32-bit Wine cannot start), the
# same sources are also built for x86_64 and run under 64-bit Wine.
# TEST_ARCH=x86_64 chooses the 64-bit run on any machine.  There the 32-bit
# build's tests run in an emulated x86 guest (scripts/test-guest);
# TEST_GUEST=1 behaves so on any machine.
runs_32bit() { [ -z "${TEST_GUEST:-}" ] && /usr/lib/wine/wine --version >/dev/null 2>&1; }
runnable_arch() {
  if [ -n "${TEST_ARCH:-}" ]; then echo "$TEST_ARCH"; return; fi
  if runs_32bit; then echo i686; else echo x86_64; fi
}

# One step of a script:  step NAME LOG COMMAND [ARGS...]
# COMMAND (a program or a shell function) writes everything to LOG; the
# terminal gets one line with NAME, the result and the time taken, and on a
# failure the last STEP_TAIL_LINES (40) lines of LOG.  Returns COMMAND's status.  Steps that may
# run side by side are started with a trailing & and collected by wait_steps.
step() {
  local name=$1 log=$2 start=$SECONDS status=0
  shift 2
  mkdir -p "$(dirname "$log")"
  # Started as a job so that set -e holds inside COMMAND: a function called
  # from a condition (cmd || status=$?) would run on past its errors.
  "$@" >"$log" 2>&1 </dev/null &
  wait $! || status=$?
  local took=$((SECONDS - start))
  if [ $status -eq 0 ]; then
    printf '%-16s ok      %3dm%02ds  %s\n' "$name" $((took / 60)) $((took % 60)) "$log"
  else
    printf '%-16s FAILED  %3dm%02ds  %s (status %d)\n' \
      "$name" $((took / 60)) $((took % 60)) "$log" "$status"
    tail -n "${STEP_TAIL_LINES:-40}" "$log" | sed 's/^/  | /'
  fi
  return $status
}

# Waits for every step started with &; fails if one of them failed.
wait_steps() {
  local pid status=0
  for pid in $(jobs -p); do wait "$pid" || status=1; done
  return $status
}

# The build tree for an architecture: configured once, rebuilt incrementally.
configure_tree() {
  local arch=$1 icu
  icu=$("$repo/scripts/build-icu" "$arch")
  cmake -S "$repo" -B "$build_root/$arch" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-posix.cmake" -DMINGW_ARCH="$arch" \
    -DICU_ROOT="$icu"
}

build_tree() {
  configure_tree "$1"
  cmake --build "$build_root/$1"
}

# ICU and then the tree for one architecture, as steps.
icu_and_tree_steps() {
  step "ICU $1" "$log_dir/icu-$1.log" "$repo/scripts/build-icu" "$1" &&
  step "build $1" "$log_dir/build-$1.log" build_tree "$1"
}

# Installs what is missing, then builds the product (i686) and, where the
# tests run the 64-bit build, x86_64 side by side.  With --guest, and where
# the i686 tests run in emulated guests, the guest image is made meanwhile
# too (mostly downloads and unpacking: it costs the builds little).
build_all_steps() {
  step install "$log_dir/install.log" "$repo/scripts/install-deps"
  local arch
  arch=$(runnable_arch)
  icu_and_tree_steps i686 &
  if [ "$arch" != i686 ]; then icu_and_tree_steps "$arch" & fi
  if [ "${1:-}" = --guest ] && ! runs_32bit; then
    step "guest image" "$log_dir/guest-image.log" "$repo/scripts/guest-image" &
  fi
  wait_steps
}

# The Debian mirror the machine's own apt uses.
debian_mirror() {
  local mirror
  mirror=$(grep -hoE '^(URIs:|deb) +https?://[^ ]+' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
           | awk '{print $2}' | grep -v security | head -n 1 || true)
  echo "${mirror:-http://deb.debian.org/debian}"
}
