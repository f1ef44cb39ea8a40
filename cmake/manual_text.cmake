# One manual page as a text for Windows' own viewers: formatted by groff,
# told that its source is UTF-8 (-K utf8), in UTF-8 without overstriking
# or hyphenation, behind a byte-order mark and with CR LF line ends, so that
# Notepad of any Windows shows the Japanese messages as they are.
# -DGROFF=... -DPAGE=man/kotune.1 -DOUT=build/man/kotune.txt
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${GROFF} -K utf8 -t -man -Tutf8 -P-cbou -rHY=0 ${PAGE}
  OUTPUT_VARIABLE text ERROR_VARIABLE problems RESULT_VARIABLE failed)
if(failed OR NOT problems STREQUAL "")
  message(FATAL_ERROR "groff cannot format ${PAGE}: ${problems}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE ${OUT} "${bom}${text}")
