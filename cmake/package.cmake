# `cpack -G DEB` in a build directory: the Debian packages of what the build
# installs, one per component:
#   libmoddet0      the shared library (component library)
#   libmoddet-dev   header, .so link, pkg-config and CMake files (development)
#   moddet          the program, its manual page, completion and gp script (programs)
#   moddet-mpi      moddet-mpi and its manual page, when built (mpi)
# with their dependencies found by dpkg-shlibdeps (Debian's dpkg-dev), and
# -dbgsym packages of the debugging information that stripping removes.
set(MODDET_PACKAGE_CONTACT "moddet maintainers <maintainers@users.noreply.c-seed-543f59be.example>"
  CACHE STRING "Maintainer of the Debian packages, \"name <address>\"")

set(_deb_version "${PROJECT_VERSION}")
set(_deb_components library development programs)
if(TARGET moddet_mpi)
  list(APPEND _deb_components mpi)
endif()
set(_deb_package_library libmoddet${PROJECT_VERSION_MAJOR})
set(_deb_package_development libmoddet-dev)
set(_deb_package_programs moddet)
set(_deb_package_mpi moddet-mpi)

# Every package's /usr/share/doc/PACKAGE: the licence as a machine-readable
# copyright file and the changelog, compressed without a timestamp.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" _licence)
set(_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
string(APPEND _copyright "Upstream-Name: moddet\n\nFiles: *\n")
set(_body OFF)
foreach(_line IN LISTS _licence)
  if(_line MATCHES "^Copyright \\(c\\) (.*)$")
    string(APPEND _copyright "Copyright: ${CMAKE_MATCH_1}\nLicense: Expat\n")
  elseif(_line MATCHES "^Permission")
    set(_body ON)
  endif()
  if(_body)
    if(_line STREQUAL "")
      set(_line ".")
    endif()
    string(APPEND _copyright " ${_line}\n")
  endif()
endforeach()
set(_doc "${PROJECT_BINARY_DIR}/deb/doc")
file(WRITE "${_doc}/copyright" "${_copyright}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in" "${_doc}/changelog" @ONLY)
find_program(MODDET_GZIP gzip REQUIRED)
execute_process(COMMAND "${MODDET_GZIP}" -9nf "${_doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
foreach(_c IN LISTS _deb_components)
  install(FILES "${_doc}/copyright" "${_doc}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${_deb_package_${_c}}"
    COMPONENT ${_c} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_PACKAGE_NAME moddet)
# Each package's description has its own first line (empty: CPack prepends none).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VERSION "${_deb_version}")
set(CPACK_PACKAGE_CONTACT "${MODDET_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${_deb_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Unstripped binaries are split: the stripped ones into the packages, their
# debugging information into PACKAGE-dbgsym .ddeb files (CPack strips them
# itself; stripping at install would leave it nothing to split).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/deb/dbgsym.cmake")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs link libmoddet from the library's package: dpkg-shlibdeps
# reads it in the build tree and the dependency is written below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_same "(= ${_deb_version})")
foreach(_c IN LISTS _deb_components)
  string(TOUPPER "${_c}" _C)
  set(CPACK_DEBIAN_${_C}_PACKAGE_NAME "${_deb_package_${_c}}")
endforeach()

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The shlibs file (only the library's package has a shared library): a later
# 0.x with the same SONAME serves programs linked against this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger in place of maintainer scripts: CPack writes scripts
# calling ldconfig unless the control files name a postinst and a postrm, and
# these two names, which exist nowhere, are the way to say "none".
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_LIST_DIR}/deb/triggers"
  "${CMAKE_CURRENT_LIST_DIR}/deb/none/postinst" "${CMAKE_CURRENT_LIST_DIR}/deb/none/postrm")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "exact modular arithmetic for determinants of polynomial matrices
libmoddet computes determinants of dense and structured (Toeplitz, Hankel)
matrices modulo word-size primes, evaluates polynomial determinants over
grids of points and interpolates the values back into coefficients, with
128- and 256-bit integer arithmetic. It is a flat C interface over arrays
of 64-bit words, with no state between calls.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_deb_package_library} ${_same}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "exact modular determinants of polynomial matrices - development files
libmoddet computes determinants of dense and structured (Toeplitz, Hankel)
matrices modulo word-size primes and interpolates polynomial determinants
from their values.

This package holds the C header, the pkg-config file and the CMake package
(find_package(moddet) gives the target moddet::moddet).")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${_deb_package_library} ${_same}")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "pari-gp")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "exact determinants of integer and polynomial matrices
moddet computes the determinant of a structured (symmetric Toeplitz,
Toeplitz, Hankel) or dense matrix whose entries are integers or
polynomials, over the integers with a proven bound or modulo a prime,
with a certificate, on every CPU, with checkpoints; also every leading
minor, as a b-file of an integer sequence.

This package holds the program, its manual page, its bash completion and
a PARI/GP front end.")

set(CPACK_DEBIAN_MPI_PACKAGE_SECTION math)
set(CPACK_DEBIAN_MPI_PACKAGE_DEPENDS "${_deb_package_library} ${_same}, openmpi-bin")
set(CPACK_DEBIAN_MPI_DESCRIPTION "exact determinants of polynomial matrices over MPI
moddet-mpi computes what moddet computes, with the same input, options and
output, on the ranks of an MPI job (run it under mpirun).

This package holds the program moddet-mpi and its manual page.")
include(CPack)
