# shellcheck shell=bash
# Shared by scripts/test and scripts/run: installs what the build needs (only what is
# missing) and configures and builds the project.
#
# Environment:
#   QV_JOBS                  parallel jobs for the build and for ctest (default: the
#                            number of cores)
#   QV_APT_LOCK_TIMEOUT      seconds to wait for another apt process (an unattended
#                            upgrade on a fresh machine) to let go of apt's lock
#                            (default: 900)
set -euo pipefail

QV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# qv_copy_missing FROM TO NAME...: copies each named file of the folder FROM into the
# folder TO (made when missing) unless TO holds it already, so that a copy the user has
# changed is never overwritten. Says, per file, where the copy is and whether it was
# made now or kept.
qv_copy_missing() {
  local from=$1 to=$2 name
  shift 2
  mkdir -p "$to"
  for name in "$@"; do
    if [ -e "$to/$name" ] || [ -L "$to/$name" ]; then
      echo "Using $to/$name as it is (delete it to start again from $from/$name)"
    else
      cp "$from/$name" "$to/$name"
      echo "Copied $from/$name to $to/$name"
    fi
  done
}

# qv_jobs: the job count, from QV_JOBS or the number of cores.
qv_jobs() {
  local jobs=${QV_JOBS:-$(nproc)}
  if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "QV_JOBS must be a positive whole number, not '$jobs'" >&2
    return 2
  fi
  echo "$jobs"
}

# qv_required_packages [test] [clang]: the Debian packages that are missing, found by
# the command or file that shows each is there. The program alone needs the compiler,
# the build tools, ReadStat, pugixml and Qt 6 Widgets; "test" adds GoogleTest, Google Benchmark and
# the virtual X display (xvfb, xauth) of the on-screen tests with the window manager that
# frames their windows (openbox, and xprop to see it is up), "clang" the clang compiler.
qv_required_packages() {
  local with_tests="" with_clang="" what
  for what in "$@"; do
    case "$what" in
      test) with_tests=1 ;;
      clang) with_clang=1 ;;
    esac
  done
  local missing=()
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
  command -v g++ >/dev/null 2>&1 || missing+=(g++)
  command -v ccache >/dev/null 2>&1 || missing+=(ccache)
  [ -f /usr/include/readstat.h ] || missing+=(libreadstat-dev)
  [ -f /usr/include/pugixml.hpp ] || missing+=(libpugixml-dev)
  compgen -G "/usr/lib/*/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" >/dev/null || missing+=(qt6-base-dev)
  compgen -G "/usr/lib/*/cmake/Qt6Svg/Qt6SvgConfig.cmake" >/dev/null || missing+=(qt6-svg-dev)
  if [ -n "$with_clang" ]; then
    command -v clang++ >/dev/null 2>&1 || missing+=(clang)
  fi
  if [ -n "$with_tests" ]; then
    [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev libgmock-dev)
    [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
    # The on-screen tests of the windows run on a virtual X display.
    command -v Xvfb >/dev/null 2>&1 || missing+=(xvfb)
    command -v openbox >/dev/null 2>&1 || missing+=(openbox)
    command -v xprop >/dev/null 2>&1 || missing+=(x11-utils)
  fi
  echo "${missing[@]}"
}

# qv_apt ARGS...: apt-get ARGS, waiting for apt's lock when another apt process holds it.
# apt-get waits for the dpkg lock itself when DPkg::Lock::Timeout is set, but not for the
# lock of the package lists that `apt-get update` takes, and it waits without a word when
# its output is not a terminal; so this says that it waits and tries again until the lock
# is free or the time is up.
qv_apt() {
  local limit=${QV_APT_LOCK_TIMEOUT:-900}
  if ! [[ "$limit" =~ ^[0-9]+$ ]]; then
    echo "QV_APT_LOCK_TIMEOUT must be a whole number of seconds, not '$limit'" >&2
    return 2
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local start=$SECONDS waited="" errors rc
  errors=$(mktemp)
  while :; do
    # The first try does not wait, so that a held lock is found and said; later tries
    # let apt wait for the dpkg lock itself.
    local left=0
    if [ -n "$waited" ]; then
      left=$((limit - (SECONDS - start)))
      [ "$left" -lt 0 ] && left=0
    fi
    rc=0
    $sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C \
      apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>"$errors" || rc=$?
    if [ "$rc" -ne 0 ] && grep -q "Could not get lock\|Unable to acquire the dpkg frontend lock" "$errors" \
       && [ $((SECONDS - start)) -lt "$limit" ]; then
      if [ -z "$waited" ]; then
        echo "Another apt process holds apt's lock (an unattended upgrade?):" \
             "waiting up to ${limit} s for it to finish..." >&2
        waited=1
      fi
      sleep 5
      continue
    fi
    break
  done
  cat "$errors" >&2
  rm -f "$errors"
  if [ -n "$waited" ] && [ "$rc" -eq 0 ]; then
    echo "apt's lock is free: going on after $((SECONDS - start)) s." >&2
  elif [ -n "$waited" ]; then
    echo "Gave up waiting for apt's lock after $((SECONDS - start)) s" \
         "(set QV_APT_LOCK_TIMEOUT to wait longer)." >&2
  fi
  return "$rc"
}

# qv_install_packages [test] [clang]: installs what qv_required_packages finds missing.
qv_install_packages() {
  local missing
  missing=$(qv_required_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing: $missing"
  qv_apt update -qq
  # shellcheck disable=SC2086
  qv_apt install -y -qq --no-install-recommends $missing
}

# qv_configure BUILD_DIR [cmake options...]
qv_configure() {
  local dir=$1
  shift
  cmake -S "$QV_ROOT" -B "$dir" -G Ninja "$@"
}

# qv_build BUILD_DIR [targets...]: builds the given targets, or all of them.
qv_build() {
  local dir=$1
  shift
  local jobs targets=()
  jobs=$(qv_jobs)
  local target
  for target in "$@"; do
    targets+=(--target "$target")
  done
  cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
}
