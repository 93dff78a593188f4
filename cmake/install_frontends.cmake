# Install-time step of cmake/frontends.cmake: writes the gp script and the
# manual pages with the paths under the prefix this install uses (which
# `cmake --install --prefix` and CPack choose then) and installs them, the
# pages compressed. Set before including: _staged (a directory of the build
# tree), _bindir, _datadir (relative to the prefix) and _jobs, a list of
# "source=name=destination", a name ending in .1 being a page.
set(_prefix "${CMAKE_INSTALL_PREFIX}")
# Each destination gets its own staged copy, so that installs running at once
# (a test's prefix and cpack's) do not take each other's.
string(MD5 _where "$ENV{DESTDIR}${_prefix}")
set(_dir "${_staged}/${_where}")
# The page names the script's path breakable, as cmake/manpage.cmake writes
# the rest of it.
include("${CMAKE_CURRENT_LIST_DIR}/roff_path.cmake")
roff_path(_roff_datadir "${_prefix}/${_datadir}")
foreach(_job IN LISTS _jobs)
  string(REPLACE "=" ";" _job "${_job}")
  list(GET _job 0 _from)
  list(GET _job 1 _name)
  list(GET _job 2 _to)
  file(READ "${_from}" _text)
  string(REPLACE "@MODDET_GP_PROGRAM@" "${_prefix}/${_bindir}/moddet" _text "${_text}")
  string(REPLACE "@MODDET_GP_SCRIPT@" "${_prefix}/${_datadir}/moddet/moddet.gp" _text "${_text}")
  string(REPLACE "@DATADIR@" "${_roff_datadir}" _text "${_text}")
  file(WRITE "${_dir}/${_name}" "${_text}")
  set(_file "${_dir}/${_name}")
  if(_name MATCHES "\\.1$")
    # gzip -n: no name or time in the header, the same bytes every time.
    execute_process(COMMAND gzip -9nf "${_file}" COMMAND_ERROR_IS_FATAL ANY)
    set(_file "${_file}.gz")
  endif()
  file(INSTALL DESTINATION "${_prefix}/${_to}" TYPE FILE FILES "${_file}")
endforeach()
