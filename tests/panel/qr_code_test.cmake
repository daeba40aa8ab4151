find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_sources(panel_qr_code_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/rtc/command_output.cpp)
target_link_libraries(panel_qr_code_test PRIVATE PkgConfig::QRENCODE)
