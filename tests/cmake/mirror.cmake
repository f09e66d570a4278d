# The copy of every take in a second folder, on the real program (see tests/support/e2e_mirror.py).
if(TARGET orvo_ravelo)
  foreach(drill healthy copy_full main_full slow crash changed)
    add_test(NAME e2e.mirror_${drill}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_mirror.py $<TARGET_FILE:orvo_ravelo> ${drill})
    # 77: skipped when not run as root (the drill mounts its own volumes)
    set_tests_properties(e2e.mirror_${drill} PROPERTIES LABELS "display;jack" TIMEOUT 400 SKIP_RETURN_CODE 77
      RESOURCE_LOCK "jackd;orvo_ravelo_instance")
  endforeach()
endif()
