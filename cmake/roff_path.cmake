# roff_path(OUT PATH): PATH for a man page, breakable after each slash and
# every 40 bytes of a long directory name, so that a deep prefix (one long
# word to groff) still fills lines.
function(roff_path out path)
  string(REPEAT "[^/]" 40 _run)
  string(REGEX REPLACE "(${_run})" "\\1\\\\:" _p "${path}")
  string(REPLACE "/" "/\\:" _p "${_p}")
  set(${out} "${_p}" PARENT_SCOPE)
endfunction()
