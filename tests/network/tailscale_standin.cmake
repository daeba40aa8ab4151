# The stand-in of Tailscale's command that the Tailscale tests install in their machine model.
if(NOT TARGET brindle_tailscale_standin)
  add_executable(brindle_tailscale_standin ${CMAKE_CURRENT_LIST_DIR}/tailscale_standin_main.cpp)
  brindle_target_options(brindle_tailscale_standin)
endif()
