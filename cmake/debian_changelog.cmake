# Writes CHANGELOG_GZ, the package's changelog.Debian.gz, at install time, with
# the maintainer chosen as cpack chooses it (see cpack_maintainer.cmake.in).
# Expects PACKAGE, UPSTREAM_VERSION, VERSION (with the Debian revision), DATE, GZIP,
# MAINTAINER_FIXED and MAINTAINER (the configure step's choice).
set(maintainer "${MAINTAINER}")
if(NOT MAINTAINER_FIXED)
  include("${CMAKE_CURRENT_LIST_DIR}/debian_maintainer.cmake")
  kotune_debian_maintainer(maintainer "${MAINTAINER}")
endif()
string(REGEX REPLACE "\\.gz$" "" changelog "${CHANGELOG_GZ}")
file(WRITE "${changelog}"
  "${PACKAGE} (${VERSION}) unstable; urgency=medium\n\n"
  "  * ${PACKAGE} ${UPSTREAM_VERSION}, packaged with CPack.\n\n"
  " -- ${maintainer}  ${DATE}\n")
# -n: no name or time in the header, so the same text gives the same bytes.
execute_process(COMMAND "${GZIP}" -9nf "${changelog}" COMMAND_ERROR_IS_FATAL ANY)
