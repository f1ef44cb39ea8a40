# kotune-<version>-win64.zip, everything in the folder kotune-<version>-win64
# (what install.cmake puts there). Included from package.cmake.
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
