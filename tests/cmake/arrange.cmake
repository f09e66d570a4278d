# The timeline on the real program while 128 tracks record (see tests/support/e2e_arrange.py).
if(TARGET orvo_ravelo)
  foreach(drill grow marker open)
    add_test(NAME e2e.arrange_${drill}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_arrange.py $<TARGET_FILE:orvo_ravelo> ${drill})
    set_tests_properties(e2e.arrange_${drill} PROPERTIES LABELS "display;jack" TIMEOUT 300
      RESOURCE_LOCK "jackd;orvo_ravelo_instance")
  endforeach()
endif()
