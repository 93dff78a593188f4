# The program's front ends, installed with it: the PARI/GP script, the manual
# page made from --help, and the bash completion. Included by tools/.
set(_share "${PROJECT_SOURCE_DIR}/share")
set(_gp_dir "${CMAKE_INSTALL_DATADIR}/moddet")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS "${_share}/moddet/moddet.gp.in")

# In the build tree the script runs the build tree's program:
# read("<build>/share/moddet/moddet.gp").
set(MODDET_GP_SCRIPT "${PROJECT_BINARY_DIR}/share/moddet/moddet.gp" CACHE INTERNAL "")
file(READ "${_share}/moddet/moddet.gp.in" _gp)
string(REPLACE "@MODDET_GP_PROGRAM@" "$<TARGET_FILE:moddet_cli>" _gp "${_gp}")
string(REPLACE "@MODDET_GP_SCRIPT@" "${MODDET_GP_SCRIPT}" _gp "${_gp}")
file(GENERATE OUTPUT "${MODDET_GP_SCRIPT}" CONTENT "${_gp}")

# The manual page: man <build>/share/man/man1/moddet.1 in the build tree; the
# one to install has the placeholder @DATADIR@ for the installed script.
set(_man_dir "${PROJECT_BINARY_DIR}/share/man/man1")
set(_man "${_man_dir}/moddet.1.in")
add_custom_command(OUTPUT "${_man}" "${_man_dir}/moddet.1"
  COMMAND "${CMAKE_COMMAND}" -DPROGRAM=${MODDET_RUN_PROGRAM} -DOUTPUT=${_man}
    "-DGP_SCRIPT=@DATADIR@/moddet/moddet.gp" -P "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake"
  COMMAND "${CMAKE_COMMAND}" -DPROGRAM=${MODDET_RUN_PROGRAM} -DOUTPUT=${_man_dir}/moddet.1
    "-DGP_SCRIPT=${MODDET_GP_SCRIPT}" -P "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake"
  DEPENDS moddet_cli "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake"
  COMMENT "Generating moddet.1 from moddet --help" VERBATIM)
add_custom_target(moddet_man ALL DEPENDS "${_man}")

# The installed script and page name the paths under the prefix the install
# uses, which `cmake --install --prefix` and CPack choose at install time.
# Each destination gets its own staged copy, so that installs running at once
# (a test's prefix and cpack's) do not take each other's.
set(_staged "${PROJECT_BINARY_DIR}/share/installed")
install(CODE "
  set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  string(MD5 _where \"\$ENV{DESTDIR}\${_prefix}\")
  set(_dir \"${_staged}/\${_where}\")
  foreach(_job \"${_share}/moddet/moddet.gp.in=moddet.gp=${_gp_dir}\"
               \"${_man}=moddet.1=${CMAKE_INSTALL_MANDIR}/man1\")
    string(REPLACE \"=\" \";\" _job \"\${_job}\")
    list(GET _job 0 _from)
    list(GET _job 1 _name)
    list(GET _job 2 _to)
    file(READ \"\${_from}\" _text)
    string(REPLACE \"@MODDET_GP_PROGRAM@\" \"\${_prefix}/${CMAKE_INSTALL_BINDIR}/moddet\" _text \"\${_text}\")
    string(REPLACE \"@MODDET_GP_SCRIPT@\" \"\${_prefix}/${_gp_dir}/moddet.gp\" _text \"\${_text}\")
    string(REPLACE \"@DATADIR@\" \"\${_prefix}/${CMAKE_INSTALL_DATADIR}\" _text \"\${_text}\")
    file(WRITE \"\${_dir}/\${_name}\" \"\${_text}\")
    file(INSTALL DESTINATION \"\${_prefix}/\${_to}\" TYPE FILE FILES \"\${_dir}/\${_name}\")
  endforeach()")
install(FILES "${_share}/bash-completion/moddet"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
