# A short run of every fuzz target (scripts/fuzz: clang, ASan, UBSan, about 20 s each) in its own
# build folder beside this one; any finding fails.
add_test(NAME fuzz.short COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz)
set_tests_properties(fuzz.short PROPERTIES
  LABELS fuzz TIMEOUT 1800
  ENVIRONMENT "ORV_FUZZ_BUILD=${CMAKE_BINARY_DIR}/fuzz")
