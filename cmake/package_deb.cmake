# The Debian package, kotune_<version>-1_<arch>.deb (cpack -G DEB, or the
# "package" workflow preset in the release build): its fields and maintainer,
# and the files it adds to the install (its changelog and lintian overrides).
# Included from package.cmake; the directories are install.cmake's.

# The first Debian revision of the version.
set(KOTUNE_DEBIAN_RELEASE 1)
# The maintainer: KOTUNE_PACKAGE_MAINTAINER when given; else DEBFULLNAME and
# DEBEMAIL, as Debian's tools take them, when cpack runs, or else when this
# configure step ran; else the placeholder.
set(KOTUNE_PACKAGE_MAINTAINER "" CACHE STRING
  "Maintainer field of the Debian package, \"Name <address>\"; empty: from DEBFULLNAME and DEBEMAIL")
set(KOTUNE_PLACEHOLDER_MAINTAINER "KOTUNE developers <kotune@example.invalid>")
include(${CMAKE_CURRENT_LIST_DIR}/debian_maintainer.cmake)
if(KOTUNE_PACKAGE_MAINTAINER STREQUAL "the KOTUNE developers")
  # The former default, kept in older build directories: no address at all.
  set_property(CACHE KOTUNE_PACKAGE_MAINTAINER PROPERTY VALUE "")
endif()
if(KOTUNE_PACKAGE_MAINTAINER AND NOT KOTUNE_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^ <>] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "KOTUNE_PACKAGE_MAINTAINER must be \"Name <address>\", not \"${KOTUNE_PACKAGE_MAINTAINER}\"")
endif()
if(KOTUNE_PACKAGE_MAINTAINER)
  set(KOTUNE_MAINTAINER_FIXED TRUE)
  set(KOTUNE_MAINTAINER_AT_CONFIGURE "${KOTUNE_PACKAGE_MAINTAINER}")
else()
  set(KOTUNE_MAINTAINER_FIXED FALSE)
  kotune_debian_maintainer(KOTUNE_MAINTAINER_AT_CONFIGURE "${KOTUNE_PLACEHOLDER_MAINTAINER}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_maintainer.cmake.in ${CMAKE_BINARY_DIR}/cpack_maintainer.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_maintainer.cmake)

find_program(KOTUNE_GZIP gzip)
if(KOTUNE_GZIP)
  # The package's changelog.Debian.gz, written when installed so that it names
  # the maintainer the package names; the date honours SOURCE_DATE_EPOCH.
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
  install(CODE "
    set(PACKAGE \"${PROJECT_NAME}\")
    set(UPSTREAM_VERSION \"${PROJECT_VERSION}\")
    set(VERSION \"${PROJECT_VERSION}-${KOTUNE_DEBIAN_RELEASE}\")
    set(DATE \"${changelog_date}\")
    set(GZIP \"${KOTUNE_GZIP}\")
    set(MAINTAINER_FIXED ${KOTUNE_MAINTAINER_FIXED})
    set(MAINTAINER \"${KOTUNE_MAINTAINER_AT_CONFIGURE}\")
    set(CHANGELOG_GZ \"${changelog_gz}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake\")")
  install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# lintian's report on the package, for the tags that do not fit it.
set(static_pie_override "")
if(KOTUNE_STATIC AND KOTUNE_HAVE_STATIC_PIE)
  # A static-pie program is an ELF object of the type shared libraries have,
  # and lintian takes one that needs no library for a library that lacks its
  # own: the override says so, with its reason, to whoever reads lintian's report.
  set(static_pie_override
    "# kotune and kodump are static-pie programs, not shared libraries: they are\n"
    "# linked statically on purpose and load no library at all.\n"
    "kotune: shared-library-lacks-prerequisites [usr/bin/kodump]\n"
    "kotune: shared-library-lacks-prerequisites [usr/bin/kotune]\n")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/lintian-overrides
  "# The package is made by CPack, outside Debian's archive: its changelog's\n"
  "# first entry has no request-for-packaging bug to close.\n"
  "kotune: initial-upload-closes-no-bugs [usr/share/doc/kotune/changelog.Debian.gz:1]\n"
  ${static_pie_override})
install(FILES ${CMAKE_BINARY_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kotune)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOTUNE_MAINTAINER_AT_CONFIGURE}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KOTUNE_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends filled in by dpkg-shlibdeps (Debian's dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
