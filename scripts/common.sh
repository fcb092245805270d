# Shared by the scripts here: install what is missing, configure and build.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev
  fonts-dejavu-core
  python3-serial ser2net lrzsz
  clang libclang-rt-14-dev
)

ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure DIR [cmake options...]: once; later runs keep the build folder as it is.
configure() {
  local dir=$1; shift
  if [ ! -f "$top/$dir/build.ninja" ]; then
    cmake -S "$top" -B "$top/$dir" -G Ninja "$@"
  fi
}

# build DIR [cmake options...]: configure once, then rebuild only what changed.
build() {
  configure "$@"
  cmake --build "$top/$1" --parallel "$(nproc)"
}

# build_targets DIR TARGET...: rebuild only what the named targets need (configure first).
build_targets() {
  local dir=$1; shift
  cmake --build "$top/$dir" --parallel "$(nproc)" --target "$@"
}

# What bench/peer_runs.sh needs beyond the build to run the whole program under Xvfb
# (imagemagick only for bench/whole/run.py --shot).
whole_program_packages=(xvfb xdotool python3 imagemagick)

# What scripts/package and its check need beyond the build.
packaging_packages=(dpkg-dev file librsvg2-bin lintian appstream)
