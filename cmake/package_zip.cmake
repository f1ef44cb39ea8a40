# kotune-<version>-win64.zip, what install.cmake puts there at its top, no
# folder around it: Explorer's "Extract All" makes the folder (named for the
# ZIP, or C:\kotune as the README has it), and a folder inside would come
# out doubled. Included from package.cmake.
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
