# The ICE peer the Chromium harness runs; the harness and its page stay in the source tree.
add_executable(rtc_ice_peer_tool ${CMAKE_SOURCE_DIR}/tests/rtc/chromium/ice_peer_tool.cpp)
target_link_libraries(rtc_ice_peer_tool PRIVATE brindle_rtc)
brindle_target_options(rtc_ice_peer_tool)
add_dependencies(rtc_ice_chromium_test rtc_ice_peer_tool)
target_sources(rtc_ice_chromium_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
