# Tests that run the real host share the fixed loopback port 17581, so CTest must never run two
# of them at once. Usage, in a <test>.cmake: brindle_lock_host_port(<target>).
function(brindle_lock_host_port target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_host_port_lock.cmake)
  # Runs at CTest time after the discovered tests were added; they are listed in <target>_TESTS.
  file(WRITE ${script} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES RESOURCE_LOCK brindle_port_17581)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
