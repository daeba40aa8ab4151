# The transport against headless Chromium through the session routes: our HttpServer serves the
# page and the routes, ffmpeg (libx264) makes the video, libopus (test-only) the audio.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
target_sources(e2e_rtc_browser_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/rtc/command_output.cpp)
target_link_libraries(e2e_rtc_browser_test PRIVATE brindle_rtc brindle_session brindle_host PkgConfig::OPUS)
