# Drills of the console link, the scenes and the pedal in a recording: real protocol peers, a
# JACK dummy server and, for the console dialog, an X display driven with xdotool.
if(TARGET gui_tests)
  add_test(NAME e2e.console_scenes COMMAND gui_tests --gtest_filter=DrillConsoleScenes.*)
  set_tests_properties(e2e.console_scenes PROPERTIES LABELS "jack;peers" TIMEOUT 300 RESOURCE_LOCK jackd)
  add_test(NAME e2e.pedal COMMAND gui_tests --gtest_filter=DrillPedal.*)
  set_tests_properties(e2e.pedal PROPERTIES LABELS "jack" TIMEOUT 300 RESOURCE_LOCK jackd)
  add_test(NAME e2e.console_dialog COMMAND gui_tests --gtest_filter=DrillConsoleDialog.*)
  set_tests_properties(e2e.console_dialog PROPERTIES LABELS "display;peers" TIMEOUT 300 RESOURCE_LOCK xdisplay)
endif()
