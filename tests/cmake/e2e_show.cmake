# A whole show on the real program (tests/support/e2e_show.py): 128 tracks, a DiGiCo test peer,
# the JACK server killed and the program SIGKILLed mid-show. The 30-minute run (about 33 GB) is
# only run by hand: ctest -C Drill -R Drill.show_30min (ORV_SHOW_DIR picks where it records).
if(TARGET orvo_ravelo)
  add_test(NAME e2e.show
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_show.py $<TARGET_FILE:orvo_ravelo>)
  set_tests_properties(e2e.show PROPERTIES LABELS "jack;display;peers" TIMEOUT 600
    RESOURCE_LOCK "jackd;orvo_ravelo_instance")
  add_test(NAME Drill.show_30min CONFIGURATIONS Drill
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_show.py $<TARGET_FILE:orvo_ravelo> --seconds 1800)
  set_tests_properties(Drill.show_30min PROPERTIES LABELS "jack;display;peers" TIMEOUT 3600
    RESOURCE_LOCK "jackd;orvo_ravelo_instance")
endif()
