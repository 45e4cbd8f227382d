# Sourced by the build scripts: puts ccache in front of the compilers when it is installed (it is
# not required), with the repository root as its base folder so that every clone of the project
# on this machine (a CI run's fresh clone too) reuses the objects compiled in another.
#   ZORVIA_NO_CCACHE=1  compile without it.
zorvia_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${ZORVIA_NO_CCACHE:-}" ] && command -v ccache >/dev/null 2>&1; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="$zorvia_root"
    # Objects with debug information otherwise carry the folder they were compiled in, which
    # differs between clones.
    export CCACHE_NOHASHDIR=true
fi
# The number of compile jobs: every processor unless ZORVIA_JOBS says otherwise.
zorvia_jobs=${ZORVIA_JOBS:-$(nproc)}
