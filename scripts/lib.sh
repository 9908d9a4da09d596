# Shared by scripts/test, scripts/demo and bench/run_bench.sh: the one list of Debian packages the
# project needs, and installing whatever of it is missing.

TVX_PACKAGES=(
  # compilers and build tools
  g++ cmake ninja-build pkg-config clang-14 clang libclang-rt-14-dev clang-format-14 git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # font measurement
  libfontconfig-dev libfreetype-dev
  # access control lists and extended attributes, kept when a sheet is replaced
  libacl1-dev libattr1-dev
  fonts-liberation fonts-liberation2 fonts-dejavu-core fonts-wine
  # extra fonts that fontconfig would prefer as stand-ins: the tests show they change nothing
  fonts-croscore
  # the window: Qt's Russian texts for its own dialogs, its SVG icon engine for the window icon
  qt6-base-dev qt6-translations-l10n libqt6svg6 qt6-svg-dev
  # the Debian package and its checks (scripts/package, scripts/check-package)
  dpkg-dev file desktop-file-utils appstream groff-base lintian
  # tvxconv's messages in other languages (xgettext, msgfmt)
  gettext
  # the test of tvxconv's completion loads it with bash-completion's loader
  bash-completion
  # screenshots of the window (not needed by the tests)
  xvfb xauth
)

tvx_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# tvx_install_deps [EXTRA-PACKAGE...]: the project's packages, and whatever extra ones a caller
# alone needs (the benchmark's comparison tools), installed the same way.
tvx_install_deps() {
  local missing=() p
  for p in "${TVX_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# tvx_install_deps_only PACKAGE...: those packages alone, not the project's list.
tvx_install_deps_only() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

tvx_jobs() { nproc 2>/dev/null || echo 2; }
