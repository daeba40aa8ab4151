# brindle_use_elevated_copy(<target>): the test program plays the elevated copy its setup starts
# (tests/setup/support/elevated_copy.h).
function(brindle_use_elevated_copy target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/setup/support/elevated_copy_main.cpp)
endfunction()
