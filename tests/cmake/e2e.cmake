# The real program under its own X server and JACK dummy server, with a temporary home folder.
# It holds the JACK lock like every test that starts a server, and the lock of the program itself.
if(TARGET orvo_ravelo)
  add_test(NAME e2e.app
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_app.py $<TARGET_FILE:orvo_ravelo>)
  set_tests_properties(e2e.app PROPERTIES LABELS "display;jack" TIMEOUT 300 RESOURCE_LOCK "jackd;orvo_ravelo_instance")
endif()

# Recording drills on the real program (see tests/support/e2e_record.py).
if(TARGET orvo_ravelo)
  foreach(drill show lost crash quit play full)
    add_test(NAME e2e.record_${drill}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_record.py $<TARGET_FILE:orvo_ravelo> ${drill})
    set_tests_properties(e2e.record_${drill} PROPERTIES LABELS "display;jack" TIMEOUT 300
      RESOURCE_LOCK "jackd;orvo_ravelo_instance")
  endforeach()
endif()
if(TARGET orvo_ravelo)
  set_tests_properties(e2e.record_full PROPERTIES SKIP_RETURN_CODE 77) # needs root for its volume
endif()
