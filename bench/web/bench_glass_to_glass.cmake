# The program and its Web folder as the build lays them out, an Xvfb of the benchmark's own, and
# headless Chromium driven by the Python half beside this file.
target_sources(bench_glass_to_glass PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/web_client_host.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/network_namespace.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/private_network.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/test_environment.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/xvfb_server.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/display_server_process.cpp)
target_compile_definitions(bench_glass_to_glass PRIVATE
  BRINDLE_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" BRINDLE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_glass_to_glass PRIVATE brindle_foundation X11)
add_dependencies(bench_glass_to_glass brindle_program brindle_web)
