# Sourced by the build scripts: compiles through ccache when it is installed, with paths
# taken relative to the clone, so a second clean clone on the same machine (CI's next run)
# reuses the first one's objects. The base folder is this clone, whatever the caller set:
# a wider one would make paths outside the clone relative too (the Windows libraries'
# cache), and the Windows program would then differ from a plain compile's
# (cmake/relative-file-names.cmake writes only the clone's paths as ccache does).
if command -v ccache >/dev/null; then
  CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  export CCACHE_BASEDIR
  export CCACHE_NOHASHDIR=1
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
fi
