# Finding the libraries the build needs. Where one is missing, configure stops at once with a
# message that names the Debian package to install, instead of the compiler failing later on a
# missing header. scripts/deps.sh build installs every package named here.

# The advice closing every message.
set(ROOMLAYOUT_DEPS_HINT "scripts/deps.sh build installs everything the build needs.")

# Stops configure with the message for a missing WHAT, found in the Debian package PACKAGE.
function(roomlayout_missing What Package)
  message(FATAL_ERROR "${What} not found. Install the Debian package ${Package}:\n"
    "  apt-get install ${Package}\n"
    "${ROOMLAYOUT_DEPS_HINT}")
endfunction()

# pkg-config itself, which finds the other libraries.
macro(roomlayout_require_pkg_config)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    roomlayout_missing("pkg-config (the program that finds the libraries) was" pkg-config)
  endif()
endmacro()

# The pkg-config module MODULE, as the imported target PkgConfig::PREFIX with PREFIX_* variables;
# PACKAGE is the Debian package that ships its .pc file.
macro(roomlayout_require_module Prefix Module Package)
  pkg_check_modules(${Prefix} QUIET IMPORTED_TARGET ${Module})
  if(NOT ${Prefix}_FOUND)
    roomlayout_missing("The development files of ${Module} (pkg-config module ${Module}) were" ${Package})
  endif()
endmacro()

# xxHash, used as a header only (XXH_INLINE_ALL): the target roomlayout::xxhash carries its include
# directory. Debian's libxxhash-dev ships libxxhash.pc; where a package ships none, the header is
# looked for in the usual places.
function(roomlayout_require_xxhash)
  pkg_check_modules(XXHASH_PC QUIET libxxhash)
  find_path(ROOMLAYOUT_XXHASH_INCLUDE_DIR xxhash.h HINTS ${XXHASH_PC_INCLUDE_DIRS})
  if(NOT ROOMLAYOUT_XXHASH_INCLUDE_DIR)
    roomlayout_missing("xxHash's header xxhash.h was" libxxhash-dev)
  endif()
  add_library(roomlayout::xxhash INTERFACE IMPORTED GLOBAL)
  target_include_directories(roomlayout::xxhash INTERFACE ${ROOMLAYOUT_XXHASH_INCLUDE_DIR})
endfunction()
