target_sources(session_remote_session_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/session/session_fakes.cpp)
