# How build steps and tests run the program: itself, or in a cross build a
# script that runs it under CMAKE_CROSSCOMPILING_EMULATOR, so that a program
# started by a host tool or by another program runs too.
set(MODDET_RUN_PROGRAM "${PROJECT_BINARY_DIR}/tools/moddet")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _emulator)
  set(MODDET_RUN_PROGRAM "${PROJECT_BINARY_DIR}/tools/moddet-emulator")
  file(WRITE "${MODDET_RUN_PROGRAM}"
    "#!/bin/sh\nexec ${_emulator} \"${PROJECT_BINARY_DIR}/tools/moddet\" \"$@\"\n")
  file(CHMOD "${MODDET_RUN_PROGRAM}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
