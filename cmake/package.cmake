# `cpack -G DEB` in a build directory: one Debian package of what that build
# installs (library, header, pkg-config and CMake files, the program,
# moddet-mpi when built, the manual page, the completion and the gp script),
# with its dependencies found by dpkg-shlibdeps (Debian's dpkg-dev).
set(CPACK_PACKAGE_NAME moddet)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "The shared library libmoddet of exact modular arithmetic (determinants of\n\
polynomial matrices by evaluation and interpolation), its header, pkg-config\n\
and CMake files, and the program moddet with its manual page, bash completion\n\
and PARI/GP front end.")
set(CPACK_PACKAGE_CONTACT "moddet developers <moddet@localhost>")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pari-gp")
# The scripts refresh the linker cache as CPack's own would, but not under
# dpkg --root, so that a scratch root can take the package unprivileged.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_LIST_DIR}/deb/postinst" "${CMAKE_CURRENT_LIST_DIR}/deb/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
