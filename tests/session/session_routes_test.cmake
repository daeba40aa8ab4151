target_sources(session_session_routes_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/session/session_fakes.cpp)
