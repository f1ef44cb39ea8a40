# Fails when the code page 932 tables that the build machine's iconv made
# differ from the ones the tree was last checked with: a new C library may
# convert some characters otherwise, and the tests that compare the tables
# with that same iconv could not see it. After reviewing such a change, put
# the new checksum in tools/cp932_table.sha256.
file(SHA256 "${TABLE}" made)
file(STRINGS "${EXPECTED}" expected LIMIT_COUNT 1 REGEX "^[0-9a-f]+")
string(REGEX MATCH "^[0-9a-f]+" expected "${expected}")
if(NOT made STREQUAL expected)
  message(FATAL_ERROR "The code page 932 tables changed: ${TABLE} has SHA-256 ${made}, "
    "tools/cp932_table.sha256 says ${expected}. Compare the conversions with the last ones "
    "before taking the new checksum.")
endif()
