# The selection requestor is a small X client of the test's own.
target_sources(platform_clipboard_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp
               ${CMAKE_CURRENT_LIST_DIR}/selection_requestor.cpp)
target_link_libraries(platform_clipboard_test PRIVATE X11)
