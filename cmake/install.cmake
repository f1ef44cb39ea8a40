# What `cmake --install` puts where. For Windows, a folder to unpack
# anywhere: both programs, make_sample_exe and the example configuration,
# the README, the licence, the manual pages as text and the documentation. Elsewhere the GNU directories of
# GNUInstallDirs. Included from CMakeLists.txt after man_pages.cmake, whose
# pages it installs.
if(WIN32)
  # make_sample_exe and the example too, for the README's "Try it".
  install(TARGETS kotune kodump make_sample_exe RUNTIME DESTINATION .)
  install(FILES README.md LICENSE ${manual_texts} DESTINATION .)
  install(FILES examples/Ko.cfg DESTINATION examples)
  # Under the names the README gives them, so that its pointers hold.
  install(FILES docs/building.md docs/configuration.md docs/design.md docs/disk-images.md docs/testing.md DESTINATION docs)
else()
  include(GNUInstallDirs)
  install(TARGETS kotune kodump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where bash-completion loads a command's completion from on first use.
  install(FILES completion/kotune completion/kodump
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # The licence asks for its notice to travel with every copy: in the
  # machine-readable form of a Debian copyright file, the licence text whole.
  file(READ LICENSE licence)
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REGEX REPLACE "\n([^\n])" "\n \\1" licence "${licence}")
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
  file(WRITE ${CMAKE_BINARY_DIR}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: kotune\n\n"
    "Files: *\n"
    "Copyright: ${CMAKE_MATCH_1}\n"
    "License: Expat\n ${licence}")
  install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The README and docs/ beside it, compressed as Debian's policy asks of
  # documentation; -n keeps the bytes the same from build to build.
  find_program(KOTUNE_GZIP gzip REQUIRED)
  set(doc_files "")
  foreach(doc IN ITEMS README.md docs/building.md docs/configuration.md docs/design.md docs/disk-images.md docs/testing.md)
    get_filename_component(doc_dir ${doc} DIRECTORY)
    set(doc_gz ${CMAKE_BINARY_DIR}/doc/${doc}.gz)
    add_custom_command(OUTPUT ${doc_gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc/${doc_dir}
      COMMAND ${KOTUNE_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${doc} > ${doc_gz}
      DEPENDS ${doc}
      VERBATIM)
    list(APPEND doc_files ${doc_gz})
    install(FILES ${doc_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${doc_dir})
  endforeach()
  add_custom_target(documentation ALL DEPENDS ${doc_files})
endif()
