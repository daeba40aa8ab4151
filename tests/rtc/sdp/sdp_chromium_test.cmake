# The answer tool the Chromium harness calls; the harness and its page stay in the source tree.
add_executable(rtc_sdp_answer_tool ${CMAKE_SOURCE_DIR}/tests/rtc/chromium/sdp_answer_tool.cpp)
target_link_libraries(rtc_sdp_answer_tool PRIVATE brindle_rtc)
brindle_target_options(rtc_sdp_answer_tool)
add_dependencies(rtc_sdp_chromium_test rtc_sdp_answer_tool)
target_sources(rtc_sdp_chromium_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
