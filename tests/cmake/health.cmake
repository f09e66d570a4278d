# Show health drills on the real program (see tests/support/e2e_health.py).
if(TARGET orvo_ravelo)
  # The loss drill reads the exported project back through the program's own project reader.
  add_executable(rpp_markers support/rpp_markers.cpp)
  target_link_libraries(rpp_markers PRIVATE orv_core)
  set(reader_loss --reader $<TARGET_FILE:rpp_markers>)
  foreach(drill loss overrun watch)
    add_test(NAME e2e.health_${drill}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_health.py $<TARGET_FILE:orvo_ravelo> ${drill}
        ${reader_${drill}})
    set_tests_properties(e2e.health_${drill} PROPERTIES LABELS "display;jack" TIMEOUT 300
      RESOURCE_LOCK "jackd;orvo_ravelo_instance")
  endforeach()
  # The overrun drill needs realtime threads and a raised priority (root, or those limits).
  set_tests_properties(e2e.health_overrun PROPERTIES SKIP_RETURN_CODE 77)
endif()
