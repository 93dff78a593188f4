# GMP with gmpxx as the target moddet::gmp: through pkg-config where it is
# installed, else by the header's and libraries' names, so that a machine
# with only a compiler, CMake and libgmp-dev builds the program.
if(TARGET moddet::gmp)
  return()
endif()
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(GMP REQUIRED IMPORTED_TARGET GLOBAL gmp gmpxx)
  add_library(moddet::gmp ALIAS PkgConfig::GMP)
else()
  find_path(MODDET_GMPXX_INCLUDE_DIR gmpxx.h REQUIRED)
  find_library(MODDET_GMP_LIBRARY gmp REQUIRED)
  find_library(MODDET_GMPXX_LIBRARY gmpxx REQUIRED)
  add_library(moddet::gmp INTERFACE IMPORTED GLOBAL)
  target_include_directories(moddet::gmp INTERFACE "${MODDET_GMPXX_INCLUDE_DIR}")
  target_link_libraries(moddet::gmp INTERFACE "${MODDET_GMPXX_LIBRARY}" "${MODDET_GMP_LIBRARY}")
  message(STATUS "GMP without pkg-config: ${MODDET_GMPXX_LIBRARY} ${MODDET_GMP_LIBRARY}")
endif()
