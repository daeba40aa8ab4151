# The child program that tests start as a process of their own (tests/support/child/test_child_main.cpp).
# Usage, in a <test>.cmake: brindle_use_test_child(<target>).
function(brindle_use_test_child target)
  if(NOT TARGET brindle_test_child)
    add_executable(brindle_test_child ${CMAKE_SOURCE_DIR}/tests/support/child/test_child_main.cpp)
    target_link_libraries(brindle_test_child PRIVATE brindle_platform)
    brindle_target_options(brindle_test_child)
  endif()
  add_dependencies(${target} brindle_test_child)
endfunction()
