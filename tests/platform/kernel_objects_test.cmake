# The child program that the kernel-object and process tests start.
if(NOT TARGET brindle_test_child)
  add_executable(brindle_test_child ${CMAKE_CURRENT_LIST_DIR}/test_child_main.cpp)
  target_link_libraries(brindle_test_child PRIVATE brindle_platform)
  brindle_target_options(brindle_test_child)
endif()
add_dependencies(platform_kernel_objects_test brindle_test_child)
