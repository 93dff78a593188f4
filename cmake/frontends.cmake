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

# The manual pages: man <build>/share/man/man1/moddet.1 in the build tree;
# the ones to install have the placeholder @DATADIR@ for the installed script.
# moddet-mpi's is made from moddet's help, which is the same under its name.
set(_man_dir "${PROJECT_BINARY_DIR}/share/man/man1")
set(_man "${_man_dir}/moddet.1.in")
set(_make_page "${CMAKE_COMMAND}" -DPROGRAM=${MODDET_RUN_PROGRAM})
set(_pages "${_man}")
set(_page_commands COMMAND ${_make_page} -DOUTPUT=${_man_dir}/moddet.1 "-DGP_SCRIPT=${MODDET_GP_SCRIPT}"
  -P "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake")
if(TARGET moddet_mpi)
  list(APPEND _pages "${_man_dir}/moddet-mpi.1.in")
  list(APPEND _page_commands COMMAND ${_make_page} -DOUTPUT=${_man_dir}/moddet-mpi.1.in -DNAME=moddet-mpi
    -P "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake")
endif()
add_custom_command(OUTPUT ${_pages} "${_man_dir}/moddet.1"
  COMMAND ${_make_page} -DOUTPUT=${_man} "-DGP_SCRIPT=@DATADIR@/moddet/moddet.gp"
    -P "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake"
  ${_page_commands}
  DEPENDS moddet_cli "${PROJECT_SOURCE_DIR}/cmake/manpage.cmake"
  COMMENT "Generating the manual pages from moddet --help" VERBATIM)
add_custom_target(moddet_man ALL DEPENDS ${_pages})

# The installed script and pages name the paths under the install's prefix
# (cmake/install_frontends.cmake).
set(_install_vars "
  set(_staged \"${PROJECT_BINARY_DIR}/share/installed\")
  set(_bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(_datadir \"${CMAKE_INSTALL_DATADIR}\")")
set(_man_to "${CMAKE_INSTALL_MANDIR}/man1")
install(CODE "${_install_vars}
  set(_jobs \"${_share}/moddet/moddet.gp.in=moddet.gp=${_gp_dir};${_man}=moddet.1=${_man_to}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/install_frontends.cmake\")"
  COMPONENT programs)
if(TARGET moddet_mpi)
  install(CODE "${_install_vars}
    set(_jobs \"${_man_dir}/moddet-mpi.1.in=moddet-mpi.1=${_man_to}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_frontends.cmake\")"
    COMPONENT mpi)
endif()
# bash-completion loads a command's completion from the file of its name.
install(FILES "${_share}/bash-completion/moddet"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT programs)
if(TARGET moddet_mpi)
  install(FILES "${_share}/bash-completion/moddet" RENAME moddet-mpi
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT mpi)
endif()
