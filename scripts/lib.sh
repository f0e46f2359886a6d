# Shared by the build, test and demo scripts.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${BUILD_DIR:-$repo/build}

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

# The build tree for an architecture: configured once, rebuilt incrementally.
configure_tree() {
  local arch=$1 icu
  icu=$("$repo/scripts/build-icu" "$arch")
  cmake -S "$repo" -B "$build_root/$arch" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-posix.cmake" -DMINGW_ARCH="$arch" \
    -DICU_ROOT="$icu" >/dev/null
}

build_tree() {
  configure_tree "$1"
  cmake --build "$build_root/$1"
}

# The Debian mirror the machine's own apt uses.
debian_mirror() {
  local mirror
  mirror=$(grep -hoE '^(URIs:|deb) +https?://[^ ]+' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
           | awk '{print $2}' | grep -v security | head -n 1 || true)
  echo "${mirror:-http://deb.debian.org/debian}"
}
