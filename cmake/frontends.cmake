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

# The manual page, with the placeholder @DATADIR@ for the installed script.
set(_man "${PROJECT_BINARY_DIR}/share/man/man1/moddet.1.in")
add_custom_command(OUTPUT "${_man}"
  COMMAND "${CMAKE_COMMAND}" -DPROGRAM=$<TARGET_FILE:moddet_cli> -DOUTPUT=${_man}
    "-DGP_SCRIPT=@DATADIR@/moddet/moddet.gp" -P "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake"
  DEPENDS moddet_cli "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake"
  COMMENT "Generating moddet.1 from moddet --help" VERBATIM)
add_custom_target(moddet_man ALL DEPENDS "${_man}")

# The installed script and page name the paths under the prefix the install
# uses, which `cmake --install --prefix` and CPack choose at install time.
set(_staged "${PROJECT_BINARY_DIR}/share/installed")
install(CODE "
  set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  foreach(_pair \"${_share}/moddet/moddet.gp.in=moddet.gp\" \"${_man}=moddet.1\")
    string(REPLACE \"=\" \";\" _pair \"\${_pair}\")
    list(GET _pair 0 _from)
    list(GET _pair 1 _to)
    file(READ \"\${_from}\" _text)
    string(REPLACE \"@MODDET_GP_PROGRAM@\" \"\${_prefix}/${CMAKE_INSTALL_BINDIR}/moddet\" _text \"\${_text}\")
    string(REPLACE \"@MODDET_GP_SCRIPT@\" \"\${_prefix}/${_gp_dir}/moddet.gp\" _text \"\${_text}\")
    string(REPLACE \"@DATADIR@\" \"\${_prefix}/${CMAKE_INSTALL_DATADIR}\" _text \"\${_text}\")
    file(WRITE \"${_staged}/\${_to}\" \"\${_text}\")
  endforeach()")
install(FILES "${_staged}/moddet.gp" DESTINATION "${_gp_dir}")
install(FILES "${_staged}/moddet.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_share}/bash-completion/moddet"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
