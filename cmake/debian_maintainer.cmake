# kotune_debian_maintainer(<var> <fallback>): the maintainer as Debian's own
# tools take it from the environment, "DEBFULLNAME <DEBEMAIL>", the name also
# from a DEBEMAIL of the form "Name <address>" when DEBFULLNAME is not set;
# <fallback> when there is no name and address.
function(kotune_debian_maintainer var fallback)
  set(name "$ENV{DEBFULLNAME}")
  set(address "$ENV{DEBEMAIL}")
  if(address MATCHES "^(.*[^ ]) *<([^<>]+)>$")
    if(name STREQUAL "")
      set(name "${CMAKE_MATCH_1}")
    endif()
    set(address "${CMAKE_MATCH_2}")
  endif()
  if(name STREQUAL "" OR address STREQUAL "")
    set(${var} "${fallback}" PARENT_SCOPE)
  else()
    set(${var} "${name} <${address}>" PARENT_SCOPE)
  endif()
endfunction()
