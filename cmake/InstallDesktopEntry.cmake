# Runs at install time: writes the desktop entry with the program's path under the prefix that
# this installation actually uses (`cmake --install --prefix` may name another than configure).
#   BRANTHOLM_ENTRY_TEMPLATE  the entry with {{PROGRAM}} in place of the program's path
#   BRANTHOLM_ENTRY_NAME      the entry's file name
#   BRANTHOLM_PROGRAM_DIR     the program's folder relative to the prefix
set(program "${CMAKE_INSTALL_PREFIX}/${BRANTHOLM_PROGRAM_DIR}/Brantholm")
# Exec is a command line: a path with a blank or a reserved character goes in double quotes,
# with the four characters that quotes do not protect escaped (the entry's own escaping then
# doubles every backslash). TryExec is a plain path.
set(command "${program}")
if(command MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" command "${command}")
  string(REPLACE "\"" "\\\"" command "${command}")
  string(REPLACE "`" "\\`" command "${command}")
  string(REPLACE "$" "\\$" command "${command}")
  set(command "\"${command}\"")
  string(REPLACE "\\" "\\\\" command "${command}")
endif()
string(REPLACE "\\" "\\\\" plain "${program}")
file(READ "${BRANTHOLM_ENTRY_TEMPLATE}" entry)
string(REPLACE "\nExec={{PROGRAM}}" "\nExec=${command}" entry "${entry}")
string(REPLACE "{{PROGRAM}}" "${plain}" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${BRANTHOLM_ENTRY_NAME}")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/share/applications/${BRANTHOLM_ENTRY_NAME}")
