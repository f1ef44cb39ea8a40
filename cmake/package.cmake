# The package made of the install by cpack (or the "package" and "windows"
# workflow presets): the Debian package (package_deb.cmake), or for Windows
# the ZIP (package_zip.cmake). Included from CMakeLists.txt after install.cmake.
set(CPACK_PACKAGE_VENDOR "the KOTUNE developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "customizer for the configuration block of Ko.exe")
set(CPACK_PACKAGE_DESCRIPTION "kotune writes the settings and registered commands of Ko.cfg into the
configuration block of the DOS program Ko.exe; kodump reads such a block back
as the configuration file that rebuilds it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/package_zip.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/package_deb.cmake)
endif()
include(CPack)
