# Fails when a module of src/ includes one that is not below it, or, from
# outside platform/, a host's own header (platform/posix/, platform/win32/) or
# the system's headers of host calls (unistd.h, sys/..., windows.h, time.h for
# the time zone, iconv.h). The order, cmake/layers.cmake's:
# base < platform < files < disk < rewrite < diag < target < config < front < dump < run
# (kodump, then kotune, which speaks kodump's words in --diff and --list).
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
set(rank 0)
foreach(layer IN LISTS KOTUNE_LAYERS)
  set(rank_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cc")
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" module "${source}")
  if(NOT DEFINED rank_${module})
    string(APPEND faults "\n  ${source}: module '${module}' has no place in the order")
    continue()
  endif()
  # The host's own headers: what calls the host stays in platform/.
  if(NOT module STREQUAL "platform")
    file(STRINGS "${SOURCE_DIR}/src/${source}" host_lines
         REGEX "^#include <(unistd|fcntl|dirent|io|windows|signal|langinfo|locale|time|iconv)\\.h>|^#include <(csignal|clocale|ctime)>|^#include <sys/")
    foreach(line IN LISTS host_lines)
      string(APPEND faults "\n  ${source} includes a host header outside platform/: ${line}")
    endforeach()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" lines REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" used "${line}")
    if(line MATCHES "^#include \"platform/(posix|win32)/" AND NOT module STREQUAL "platform")
      string(APPEND faults "\n  ${source} includes a host's own header: ${line}")
      continue()
    endif()
    if(used STREQUAL module)
      continue()
    endif()
    if(NOT DEFINED rank_${used} OR NOT rank_${used} LESS rank_${module})
      string(APPEND faults "\n  ${source} includes ${used}/, which is not below ${module}/")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes against the module order:${faults}")
endif()
