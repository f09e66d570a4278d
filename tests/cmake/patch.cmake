# The patch and meter pages on the real program (own X server and JACK dummy server): an input
# patch drawn with the mouse, a take from the window judged by libsndfile, a 64-input server.
if(TARGET orvo_ravelo)
  add_test(NAME e2e.patch
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_patch.py $<TARGET_FILE:orvo_ravelo>)
  set_tests_properties(e2e.patch PROPERTIES LABELS "display;jack" TIMEOUT 300 RESOURCE_LOCK "jackd;orvo_ravelo_instance")
endif()
