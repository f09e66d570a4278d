# The status page on the real program, watched by Debian's chromium through playwright-core
# (installed into tests/browser/ by scripts/setup), hit by bad requests, and polled by 50 clients.
if(TARGET orvo_ravelo)
  foreach(drill page requests load)
    add_test(NAME e2e.status_${drill}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_status.py $<TARGET_FILE:orvo_ravelo> ${drill})
    set_tests_properties(e2e.status_${drill} PROPERTIES LABELS "display;jack" TIMEOUT 300
      RESOURCE_LOCK "jackd;orvo_ravelo_instance")
  endforeach()
endif()
