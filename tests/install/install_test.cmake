# Steps of the install test, run with cmake -P; STEP picks one. The other
# variables come from tests/install/CMakeLists.txt.
cmake_minimum_required(VERSION 3.25)

function(run)
  cmake_parse_arguments(R "" "OUT;DIR" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND}
    WORKING_DIRECTORY "${R_DIR}"
    INPUT_FILE /dev/null
    TIMEOUT 600
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${R_COMMAND}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n--- stdout\n${out}\n--- stderr\n${err}")
  endif()
  if(R_OUT)
    set(${R_OUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_lines what out)
  foreach(line IN LISTS ARGN)
    string(FIND "\n${out}\n" "\n${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: missing the line \"${line}\" in\n${out}")
    endif()
  endforeach()
endfunction()

# The program must load libmoddet from the prefix, not from the build tree.
function(expect_loads_installed program)
  run(COMMAND ldd "${program}" OUT deps)
  set(soname "libmoddet.so.${VERSION_MAJOR}")
  if(NOT deps MATCHES "${soname} => ([^\n]*) \\(0x")
    message(FATAL_ERROR "${program} does not load ${soname}:\n${deps}")
  endif()
  file(REAL_PATH "${CMAKE_MATCH_1}" got)
  file(REAL_PATH "${PREFIX}/${LIBDIR}/${soname}" want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${program} loads ${got}, not ${want}")
  endif()
endfunction()

set(lib "${PREFIX}/${LIBDIR}")
set(fresh "${WORK}/${STEP}")

# The Debian package goes into ROOT; PREFIX is then ROOT/usr, and the files
# that name the prefix name /usr (PC_PREFIX), as on the machine it is for.
if(NOT DEFINED PC_PREFIX)
  set(PC_PREFIX "${PREFIX}")
endif()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")

elseif(STEP STREQUAL "deb")
  # cpack -G DEB, then dpkg -i into a scratch root with a database of its
  # own. It knows none of the machine's packages, hence --force-depends; the
  # maintainer scripts run outside a chroot, which needs no privilege, and
  # leave the scratch root's linker cache alone (DPKG_ROOT is set).
  file(REMOVE_RECURSE "${WORK}" "${ROOT}")
  run(COMMAND "${CPACK}" -G DEB -B "${WORK}/package" DIR "${BUILD_DIR}")
  file(GLOB debs "${WORK}/package/moddet_${VERSION}_*.deb")
  list(LENGTH debs n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "cpack made ${n} packages in ${WORK}/package: ${debs}")
  endif()
  file(MAKE_DIRECTORY "${ROOT}/var/lib/dpkg/info" "${ROOT}/var/lib/dpkg/updates" "${ROOT}/var/log")
  file(TOUCH "${ROOT}/var/lib/dpkg/status")
  run(COMMAND "${DPKG}" --root=${ROOT} --force-not-root --force-script-chrootless --force-depends
    --log=${WORK}/dpkg.log -i ${debs})
  run(COMMAND "${DPKG}" --root=${ROOT} --force-not-root -s moddet OUT status)
  expect_lines("dpkg -s moddet" "${status}" "Status: install ok installed" "Version: ${VERSION}")
  # What the package holds besides the library's files (Layout checks those).
  run(COMMAND "${DPKG}" --root=${ROOT} --force-not-root -L moddet OUT listed)
  set(files /usr/${BINDIR}/moddet /usr/share/man/man1/moddet.1 /usr/share/moddet/moddet.gp
    /usr/share/bash-completion/completions/moddet /usr/${INCLUDEDIR}/moddet.h
    /usr/${LIBDIR}/pkgconfig/moddet.pc /usr/${LIBDIR}/cmake/moddet/moddetConfig.cmake)
  if(EXPECT_MPI)
    list(APPEND files /usr/${BINDIR}/moddet-mpi)
  endif()
  expect_lines("dpkg -L moddet" "${listed}" ${files})
  file(READ "${ROOT}/usr/share/moddet/moddet.gp" gp)
  string(FIND "${gp}" "\"/usr/${BINDIR}/moddet\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the packaged gp script does not run /usr/${BINDIR}/moddet")
  endif()
  run(COMMAND "${DPKG}" --root=${ROOT} --force-not-root -I ${debs} OUT info)
  if(NOT info MATCHES "\n Depends: [^\n]*libgmp10")
    message(FATAL_ERROR "the package does not depend on libgmp10:\n${info}")
  endif()

elseif(STEP STREQUAL "Layout")
  set(real "libmoddet.so.${VERSION}")
  set(soname "libmoddet.so.${VERSION_MAJOR}")
  if(IS_SYMLINK "${lib}/${real}" OR NOT EXISTS "${lib}/${real}")
    message(FATAL_ERROR "${lib}/${real} is not a regular file")
  endif()
  foreach(pair "${soname}=${real}" "libmoddet.so=${soname}")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 link)
    list(GET pair 1 target)
    if(NOT IS_SYMLINK "${lib}/${link}")
      message(FATAL_ERROR "${lib}/${link} is not a symbolic link")
    endif()
    file(READ_SYMLINK "${lib}/${link}" to)
    if(NOT to STREQUAL target)
      message(FATAL_ERROR "${lib}/${link} points to ${to}, want ${target}")
    endif()
  endforeach()
  run(COMMAND "${OBJDUMP}" -p "${lib}/${real}" OUT dyn)
  if(NOT dyn MATCHES "SONAME +${soname}\n")
    message(FATAL_ERROR "SONAME is not ${soname}:\n${dyn}")
  endif()

  run(COMMAND "${CMAKE_COMMAND}" -E compare_files
    "${SOURCE_DIR}/include/moddet.h" "${PREFIX}/${INCLUDEDIR}/moddet.h")
  foreach(f moddetConfig.cmake moddetConfigVersion.cmake moddetTargets.cmake)
    if(NOT EXISTS "${lib}/cmake/moddet/${f}")
      message(FATAL_ERROR "missing ${lib}/cmake/moddet/${f}")
    endif()
  endforeach()
  # Same-major compatibility, asked the way find_package asks.
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" major_minor "${VERSION}")
  math(EXPR next "${VERSION_MAJOR} + 1")
  math(EXPR prev "${VERSION_MAJOR} - 1")
  set(requests "${VERSION}=exact" "${VERSION_MAJOR}.0=yes" "${major_minor}.99=no" "${next}.0=no")
  if(VERSION_MAJOR GREATER 0)
    list(APPEND requests "${prev}.0=no")
  endif()
  foreach(request IN LISTS requests)
    string(REPLACE "=" ";" request "${request}")
    list(GET request 0 PACKAGE_FIND_VERSION)
    list(GET request 1 want)
    string(REPLACE "." ";" parts "${PACKAGE_FIND_VERSION}")
    list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
    list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
    set(PACKAGE_FIND_VERSION_COUNT 2)
    set(PACKAGE_VERSION_COMPATIBLE "")
    set(PACKAGE_VERSION_EXACT "")
    include("${lib}/cmake/moddet/moddetConfigVersion.cmake")
    if(PACKAGE_VERSION_EXACT)
      set(got exact)
    elseif(PACKAGE_VERSION_COMPATIBLE)
      set(got yes)
    else()
      set(got no)
    endif()
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "moddet ${VERSION} asked for ${PACKAGE_FIND_VERSION}: ${got}, want ${want}")
    endif()
  endforeach()

  file(READ "${lib}/pkgconfig/moddet.pc" pc)
  expect_lines("moddet.pc" "${pc}" "prefix=${PC_PREFIX}" "Version: ${VERSION}")

  if(EXPECT_TOOL)
    set(tool "${PREFIX}/${BINDIR}/moddet")
    if(NOT EXISTS "${tool}")
      message(FATAL_ERROR "the program is not installed as ${tool}")
    endif()
    expect_loads_installed("${tool}")
    run(COMMAND "${tool}" OUT out)
    if(out STREQUAL "")
      message(FATAL_ERROR "${tool} printed nothing")
    endif()
  endif()

elseif(STEP STREQUAL "FindPackageConsumer" OR STEP STREQUAL "AddSubdirectoryConsumer")
  file(REMOVE_RECURSE "${fresh}")
  set(config
    -S "${CONSUMERS}/cpp_consumer" -B "${fresh}" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
    "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}"
    -DCMAKE_BUILD_TYPE=Release)
  if(STEP STREQUAL "FindPackageConsumer")
    list(APPEND config
      "-DCMAKE_PREFIX_PATH=${PREFIX}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      "-DMODDET_EXPECT_VERSION=${VERSION}" "-DMODDET_EXPECT_PREFIX=${PREFIX}")
  else()
    list(APPEND config "-DMODDET_SOURCE_DIR=${SOURCE_DIR}")
  endif()
  run(COMMAND "${CMAKE_COMMAND}" ${config})
  run(COMMAND "${CMAKE_COMMAND}" --build "${fresh}" --config Release)
  if(STEP STREQUAL "FindPackageConsumer")
    expect_loads_installed("${fresh}/consumer")
  endif()
  run(COMMAND "${fresh}/consumer" OUT out)
  expect_lines("consumer" "${out}"
    "version ${VERSION}" "mul64s 1" "inv64s 5" "det64s 4"
    "interp 2 [2, 3, 1]" "poleval 31")

elseif(STEP STREQUAL "PkgConfigConsumer")
  file(REMOVE_RECURSE "${fresh}")
  file(MAKE_DIRECTORY "${fresh}")
  set(ENV{PKG_CONFIG_PATH} "${lib}/pkgconfig")
  unset(ENV{PKG_CONFIG_LIBDIR})
  if(DEFINED ROOT)
    # The packaged file names /usr; pkg-config puts the scratch root before it.
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ROOT}")
  endif()
  run(COMMAND "${PKG_CONFIG}" --variable=prefix moddet OUT found)
  string(STRIP "${found}" found)
  if(NOT found STREQUAL PREFIX)
    message(FATAL_ERROR "pkg-config found moddet in ${found}, not ${PREFIX}")
  endif()
  run(COMMAND "${PKG_CONFIG}" --modversion moddet OUT modversion)
  string(STRIP "${modversion}" modversion)
  if(NOT modversion STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config reports ${modversion}, want ${VERSION}")
  endif()
  run(COMMAND "${PKG_CONFIG}" --cflags --libs moddet OUT flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(COMMAND "${CC}" -std=c11 -Wall -Wextra -Wpedantic -Werror
    "${CONSUMERS}/c_consumer/main.c" ${flags} "-Wl,-rpath,${lib}" -o "${fresh}/consumer")
  expect_loads_installed("${fresh}/consumer")
  run(COMMAND "${fresh}/consumer" OUT out)
  expect_lines("consumer" "${out}"
    "det 5" "[1, 5, 0, 1]" "version ${VERSION}")

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
