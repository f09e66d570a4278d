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
  add_test(NAME e2e.record_prerecord
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_prerecord.py $<TARGET_FILE:orvo_ravelo>)
  set_tests_properties(e2e.record_prerecord PROPERTIES LABELS "display;jack" TIMEOUT 300
    RESOURCE_LOCK "jackd;orvo_ravelo_instance")
endif()

# Where the keys go after dialogs and popup menus, without and with a window manager (openbox,
# started by the drill on its display), and the display tests under that window manager.
if(TARGET orvo_ravelo)
  add_test(NAME e2e.focus
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_focus.py $<TARGET_FILE:orvo_ravelo>)
  add_test(NAME e2e.focus_wm
    COMMAND ${CMAKE_COMMAND} -E env ORV_WM=openbox
            /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_focus.py $<TARGET_FILE:orvo_ravelo>)
  set_tests_properties(e2e.focus e2e.focus_wm PROPERTIES LABELS "display;jack" TIMEOUT 300
    RESOURCE_LOCK "jackd;orvo_ravelo_instance")
  add_test(NAME e2e.setup_wm
    COMMAND ${CMAKE_COMMAND} -E env ORV_WM=openbox
            /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_setup.py $<TARGET_FILE:orvo_ravelo>)
  set_tests_properties(e2e.setup_wm PROPERTIES LABELS "display;jack" TIMEOUT 300 RESOURCE_LOCK "jackd;orvo_ravelo_instance")
endif()
if(TARGET gui_tests)
  add_test(NAME display_wm.gui
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/with_wm.py openbox
            $<TARGET_FILE:gui_tests> --gtest_filter=Display*)
  set_tests_properties(display_wm.gui PROPERTIES LABELS "display" TIMEOUT 300)
  add_test(NAME e2e.console_dialog_wm
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/with_wm.py openbox
            $<TARGET_FILE:gui_tests> --gtest_filter=DrillConsoleDialog.*)
  set_tests_properties(e2e.console_dialog_wm PROPERTIES LABELS "display;peers" TIMEOUT 300)
endif()
if(TARGET orvo_ravelo)
  set_tests_properties(e2e.record_full PROPERTIES SKIP_RETURN_CODE 77) # needs root for its volume
endif()
