# The functions moddet.h exports: every declaration that starts a line with
# MODDET_API. Shared by the linker's version script and the export test.
function(moddet_header_exports header out_var)
  file(READ "${header}" _text)
  string(REGEX MATCHALL "\nMODDET_API [^(;]*[ *][A-Za-z_][A-Za-z0-9_]*\\(" _decls "${_text}")
  set(_names "")
  foreach(_decl IN LISTS _decls)
    string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" _name "${_decl}")
    list(APPEND _names "${_name}")
  endforeach()
  set(${out_var} "${_names}" PARENT_SCOPE)
endfunction()
