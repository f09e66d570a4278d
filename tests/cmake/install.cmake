# The program installed into a temporary prefix and packaged as a .deb (see tests/support/e2e_install.py).
if(TARGET orvo_ravelo)
  add_test(NAME e2e.install
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/e2e_install.py ${CMAKE_BINARY_DIR})
  set_tests_properties(e2e.install PROPERTIES LABELS display TIMEOUT 300 RESOURCE_LOCK orvo_ravelo_instance)
endif()
