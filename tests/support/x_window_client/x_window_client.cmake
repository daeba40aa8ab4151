# The X client that tests start as a process of their own (x_window_client_main.cpp).
# Usage, in a <test>.cmake: brindle_use_x_window_client(<target>).
function(brindle_use_x_window_client target)
  if(NOT TARGET x_window_client)
    add_executable(x_window_client ${CMAKE_SOURCE_DIR}/tests/support/x_window_client/x_window_client_main.cpp)
    find_package(X11 REQUIRED)
    target_link_libraries(x_window_client PRIVATE X11::X11)
    brindle_target_options(x_window_client)
  endif()
  add_dependencies(${target} x_window_client)
endfunction()
