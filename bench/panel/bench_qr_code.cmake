find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_link_libraries(bench_qr_code PRIVATE brindle_panel PkgConfig::QRENCODE)
