# Packaging: the exported ABI of libmoddet and what `cmake --install` places.
include(CMakePackageConfigHelpers)
include("${CMAKE_CURRENT_LIST_DIR}/header_exports.cmake")

# The header is the source of the version and of the export list.
set(_moddet_header "${PROJECT_SOURCE_DIR}/include/moddet.h")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS "${_moddet_header}")

# Export exactly the functions the header declares. Hidden visibility already
# keeps internal names out; the version script also keeps out what the
# standard headers mark visible (out-of-line std:: templates in Debug builds).
if(UNIX AND NOT APPLE)
  moddet_header_exports("${_moddet_header}" _moddet_names)
  set(_moddet_map "{\n  global:\n")
  foreach(_name IN LISTS _moddet_names)
    string(APPEND _moddet_map "    ${_name};\n")
  endforeach()
  string(APPEND _moddet_map "  local: *;\n};\n")
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/moddet.map" CONTENT "${_moddet_map}" @ONLY)
  target_link_options(moddet PRIVATE "LINKER:--version-script=${PROJECT_BINARY_DIR}/moddet.map")
  set_property(TARGET moddet APPEND PROPERTY LINK_DEPENDS "${PROJECT_BINARY_DIR}/moddet.map")
endif()

# The library with its SONAME links and the header.
# Components: library (the runtime), development (the rest), as the Debian
# packages split them (cmake/package.cmake).
install(TARGETS moddet EXPORT moddetTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(FILES "${_moddet_header}" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# CMake package: find_package(moddet) gives the target moddet::moddet, the
# same name as the alias for add_subdirectory users. A major bump breaks the
# ABI (see the header), so only the same major is compatible.
set(_moddet_cmakedir "${CMAKE_INSTALL_LIBDIR}/cmake/moddet")
install(EXPORT moddetTargets
  NAMESPACE moddet::
  FILE moddetTargets.cmake
  DESTINATION "${_moddet_cmakedir}"
  COMPONENT development)
configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/moddetConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/moddetConfig.cmake"
  INSTALL_DESTINATION "${_moddet_cmakedir}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/moddetConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/moddetConfig.cmake"
  "${PROJECT_BINARY_DIR}/moddetConfigVersion.cmake"
  DESTINATION "${_moddet_cmakedir}"
  COMPONENT development)

# pkg-config file. The prefix is written at install time, so that
# `cmake --install <dir> --prefix <p>` gets a file naming <p>; each
# destination gets its own copy, so that installs at once (a test's prefix
# and cpack's /usr) do not take each other's.
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(MODDET_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(MODDET_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
set(MODDET_PC_PREFIX "@MODDET_PC_PREFIX@")
configure_file("${CMAKE_CURRENT_LIST_DIR}/moddet.pc.in"
  "${PROJECT_BINARY_DIR}/moddet.pc.in" @ONLY)
install(CODE "
  set(MODDET_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  string(MD5 _where \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/moddet.pc.in\"
                 \"${PROJECT_BINARY_DIR}/pc/\${_where}/moddet.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pc/\${_where}/moddet.pc\")"
  COMPONENT development)
