# Sourced by the scripts that build (test, fuzz, run): the compiler cache's place and settings.
#
# The cache lives outside the checkout, so that a fresh clone on the same machine (as CI makes for every
# run) compiles only what changed since the last build there. The base folder makes the cached paths
# relative to the checkout, so that clones at different places share entries.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvix-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# The test build and the sanitizer build together take some 3 GB of cache; older entries go first.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
# Precompiled headers only hit the cache with these.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
# A compile with debug information hashes the folder it runs in unless told not to, which would give a clone at
# another place none of the entries; the line tables name the sources relative to the checkout either way.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
