# The installed manual page against the installed program, run with cmake -P:
#   -DPROGRAM=<prefix>/bin/moddet -DPAGE=<prefix>/share/man/man1/moddet.1.gz
#   -DDATADIR=<prefix>/share -DSOURCE_DIR=<source> -DWORK=<scratch dir>
# The page must be what the program's --help makes now (so a page left from
# another version fails), name every option of --help as an entry, and format
# without warnings where groff is installed.
cmake_minimum_required(VERSION 3.25)

file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -DPROGRAM=${PROGRAM} -DOUTPUT=${WORK}/moddet.1
  -DGP_SCRIPT=${DATADIR}/moddet/moddet.gp -P "${SOURCE_DIR}/cmake/manpage.cmake"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot make the page from ${PROGRAM} --help")
endif()
# Installed pages are compressed.
execute_process(COMMAND gzip -dc "${PAGE}" OUTPUT_FILE "${WORK}/installed.1" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot decompress ${PAGE}")
endif()
file(READ "${WORK}/installed.1" page)
file(READ "${WORK}/moddet.1" fresh)
if(NOT page STREQUAL fresh)
  message(FATAL_ERROR "${PAGE} differs from the page ${PROGRAM} --help makes (${WORK}/moddet.1)")
endif()

# Independently of the generator: each option in --help has an entry
# ".TP" then its name in bold, and the page's title carries the version.
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help)
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE version)
string(REGEX MATCHALL "\n  (    )?-[-a-zA-Z]*(, --[a-z-]+)?" entries "${help}")
list(LENGTH entries count)
if(count LESS 10)
  message(FATAL_ERROR "found only ${count} options in --help:\n${help}")
endif()
foreach(entry IN LISTS entries)
  string(REGEX MATCHALL "-[-a-zA-Z]*" names "${entry}")
  foreach(name IN LISTS names)
    string(REPLACE "-" "\\\\-" roff "${name}")
    if(NOT page MATCHES "\\.TP\n[^\n]*\\\\fB${roff}\\\\fR")
      message(FATAL_ERROR "${PAGE} has no entry for ${name}")
    endif()
  endforeach()
endforeach()
string(REGEX MATCH "^moddet ([^ \n]+)" _ "${version}")
if(NOT page MATCHES "\n\\.TH MODDET 1 \"\" \"moddet ${CMAKE_MATCH_1}\"")
  message(FATAL_ERROR "${PAGE} is not titled for moddet ${CMAKE_MATCH_1}")
endif()

# EXIT STATUS lists each status of the help's paragraph; the families are a
# list too, and EXAMPLES has entries.
string(FIND "${help}" "Exit status:" at)
string(SUBSTRING "${help}" ${at} -1 statuses)
string(REPLACE "\n" " " statuses "${statuses}")
string(REPLACE ";" "," statuses "${statuses}")  # not a list separator
string(REGEX MATCHALL "(:|,) [0-9]+ " numbers "${statuses}")
list(LENGTH numbers count)
if(count LESS 3)
  message(FATAL_ERROR "found only ${count} exit statuses in --help:\n${statuses}")
endif()
string(FIND "${page}" "\n.SH EXIT STATUS\n" exit_at)
string(SUBSTRING "${page}" ${exit_at} -1 exit_section)
foreach(n IN LISTS numbers)
  string(REGEX REPLACE "[^0-9]" "" n "${n}")
  if(NOT exit_section MATCHES "\n\\.TP\n\\.B ${n}\n")
    message(FATAL_ERROR "${PAGE} does not list the exit status ${n}")
  endif()
endforeach()
foreach(family symmetric-toeplitz toeplitz hankel dense)
  if(NOT page MATCHES "\n\\.TP\n\\.B ${family}\n")
    message(FATAL_ERROR "${PAGE} does not list the family ${family}")
  endif()
endforeach()
if(NOT page MATCHES "\n\\.SH EXAMPLES\n\\.TP\n\\.B ")
  message(FATAL_ERROR "${PAGE} has no EXAMPLES")
endif()

find_program(GROFF groff)
if(GROFF)
  # The page of a prefix 300 characters deep formats without warnings too:
  # many directories, or one whose name is longer than a line.
  string(REPEAT "/a-directory-forty-characters-long-12345" 8 deep_many)
  string(REPEAT "d" 200 one_long)
  foreach(deep "${deep_many}" "/tmp/${one_long}/e")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DPROGRAM=${PROGRAM} -DOUTPUT=${WORK}/deep.1
      -DGP_SCRIPT=${deep}/share/moddet/moddet.gp -P "${SOURCE_DIR}/cmake/manpage.cmake"
      COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${GROFF}" -man -ww -z "${WORK}/deep.1" RESULT_VARIABLE rc ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "groff -man -ww on the page of the prefix ${deep}: ${warnings}")
    endif()
  endforeach()
  execute_process(COMMAND "${GROFF}" -man -ww -z "${WORK}/installed.1" RESULT_VARIABLE rc ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff -man -ww on ${PAGE}: ${warnings}")
  endif()
endif()
