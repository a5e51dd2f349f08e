# The Debian package: `cpack -G DEB` in the build directory (or `cmake --build build --target
# package`) writes roomlayout_<version>_<arch>.deb from what `cmake --install` installs. Its
# Depends line comes from dpkg-shlibdeps (Debian's dpkg-dev), run on the installed program.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME roomlayout)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Seed 5e85c0d7 maintainers <maintainers@users.noreply.c-seed-5e85c0d7.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sketch how the workstations of a computer room are arranged")
# Debian shows the extended description as it is: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "roomlayout is a small desktop tool for planning a computer room. One window
holds the room as a light green panel; each workstation is a black tile on it.
Generate up to 40 tiles in a row, drag them with the mouse to where the
workstations stand, and save the arrangement under the room's name in the file
screens.lay of the current directory, from which it loads again.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The log's stack traces name functions from the dynamic symbol table, which stripping keeps.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "__pycache__")

include(CPack)
