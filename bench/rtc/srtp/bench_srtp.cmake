# libsrtp2 runs beside ours as the reference.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSRTP2 REQUIRED IMPORTED_TARGET libsrtp2)
target_link_libraries(bench_srtp PRIVATE brindle_rtc PkgConfig::LIBSRTP2)
