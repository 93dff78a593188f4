# Run by CPack after it makes the packages (CPACK_POST_BUILD_SCRIPTS): each
# PACKAGE-dbgsym .ddeb rebuilt as Debian's own are, with its md5sums naming
# paths inside the package (CPack 3.25 writes absolute paths of its staging
# tree) and /usr/share/doc/PACKAGE-dbgsym a link to PACKAGE's documentation.
foreach(_ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _ddeb MATCHES "/([^/_]+)-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(_package "${CMAKE_MATCH_1}")
  set(_tree "${_ddeb}.tree")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(COMMAND dpkg-deb -R "${_ddeb}" "${_tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS "${_tree}/DEBIAN/md5sums" _sums)
  set(_fixed "")
  foreach(_line IN LISTS _sums)
    string(REGEX REPLACE "^([0-9a-f]+)  .*/(usr/lib/debug/.*)$" "\\1  \\2" _line "${_line}")
    string(APPEND _fixed "${_line}\n")
  endforeach()
  file(WRITE "${_tree}/DEBIAN/md5sums" "${_fixed}")
  file(MAKE_DIRECTORY "${_tree}/usr/share/doc")
  file(CREATE_LINK "${_package}" "${_tree}/usr/share/doc/${_package}-dbgsym" SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group -b "${_tree}" "${_ddeb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${_tree}")
endforeach()
