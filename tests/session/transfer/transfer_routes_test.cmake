target_sources(session_transfer_routes_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/session/session_fakes.cpp
               ${CMAKE_SOURCE_DIR}/tests/host/http/http_test_client.cpp ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
