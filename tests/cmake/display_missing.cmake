# A display test started where no X server answers fails with a message naming the display,
# instead of crashing inside the framework.
if(TARGET gui_tests)
  add_test(NAME gui.display_missing
    COMMAND ${CMAKE_COMMAND} -E env DISPLAY=:77 $<TARGET_FILE:gui_tests> --gtest_filter=DisplayLaunch.*)
  set_tests_properties(gui.display_missing PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "needs an X display and cannot open display \":77\"")
endif()
