# The manual pages as the install ships them, made with everything else: for
# Windows, which has no man, as plain text (manual_texts); elsewhere
# compressed, as Debian's policy has them (-n: no name or time in the
# header, so the same page gives the same bytes), or without gzip as they
# are, which man reads as well (man_pages). Included from CMakeLists.txt.

# build/man/<page><suffix> for both man pages, made by the command given
# (with the page's source last, its standard output the file); the list of
# them in `out` and a target of that name that makes them.
function(make_man_pages out suffix what)
  set(made "")
  foreach(page kotune kodump)
    set(file ${CMAKE_BINARY_DIR}/man/${page}${suffix})
    add_custom_command(OUTPUT ${file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${ARGN} ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${file}
      DEPENDS man/${page}.1
      COMMENT "${what}: the manual page ${page}(1)"
      VERBATIM)
    list(APPEND made ${file})
  endforeach()
  add_custom_target(${out} ALL DEPENDS ${made})
  set(${out} ${made} PARENT_SCOPE)
endfunction()

if(WIN32)
  find_program(KOTUNE_GROFF groff REQUIRED)
  # Plain characters without overstriking, and no hyphenation.
  make_man_pages(manual_texts .txt "Formatting as text" ${KOTUNE_GROFF} -t -man -Tutf8 -P-cbou -rHY=0)
else()
  find_program(KOTUNE_GZIP gzip)
  set(man_pages man/kotune.1 man/kodump.1)
  if(KOTUNE_GZIP)
    make_man_pages(man_pages .1.gz "Compressing" ${KOTUNE_GZIP} -9n -c)
  endif()
endif()
