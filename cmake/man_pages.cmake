# The manual pages as the install ships them, made with everything else: for
# Windows, which has no man, as plain text (manual_texts); elsewhere
# compressed, as Debian's policy has them (-n: no name or time in the
# header, so the same page gives the same bytes), or without gzip as they
# are, which man reads as well (man_pages). Included from CMakeLists.txt.

# build/man/<page><suffix> for both man pages, made by the command given
# (with the page's source last, its standard output the file; or, for a
# command that writes the file itself, <page> and <file> in it replaced);
# the list of them in `out` and a target of that name that makes them.
function(make_man_pages out suffix what)
  set(made "")
  foreach(page kotune kodump)
    set(file ${CMAKE_BINARY_DIR}/man/${page}${suffix})
    set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
    set(script "")
    if("${ARGN}" MATCHES "<file>")
      # A CMake script (-P) is remade from as well.
      if("${ARGN}" MATCHES "-P;([^;]+)")
        set(script ${CMAKE_MATCH_1})
      endif()
      string(REPLACE "<page>" "${source}" command "${ARGN}")
      string(REPLACE "<file>" "${file}" command "${command}")
    else()
      set(command ${ARGN} ${source} > ${file})
    endif()
    add_custom_command(OUTPUT ${file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${command}
      DEPENDS man/${page}.1 ${script}
      COMMENT "${what}: the manual page ${page}(1)"
      VERBATIM)
    list(APPEND made ${file})
  endforeach()
  add_custom_target(${out} ALL DEPENDS ${made})
  set(${out} ${made} PARENT_SCOPE)
endfunction()

if(WIN32)
  find_program(KOTUNE_GROFF groff REQUIRED)
  # UTF-8 text for Notepad (manual_text.cmake says how).
  make_man_pages(manual_texts .txt "Formatting as text" ${CMAKE_COMMAND} -DGROFF=${KOTUNE_GROFF}
    -DPAGE=<page> -DOUT=<file> -P ${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake)
else()
  find_program(KOTUNE_GZIP gzip)
  set(man_pages man/kotune.1 man/kodump.1)
  if(KOTUNE_GZIP)
    make_man_pages(man_pages .1.gz "Compressing" ${KOTUNE_GZIP} -9n -c)
  endif()
endif()
