# The tour set up from the window of the real program (menus, dialogs, project import, a take),
# under its own X server and JACK dummy server, holding both locks like the other drills.
if(TARGET orvo_ravelo)
  add_test(NAME e2e.setup
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_setup.py $<TARGET_FILE:orvo_ravelo>)
  set_tests_properties(e2e.setup PROPERTIES LABELS "display;jack" TIMEOUT 300 RESOURCE_LOCK "jackd;orvo_ravelo_instance")
endif()
