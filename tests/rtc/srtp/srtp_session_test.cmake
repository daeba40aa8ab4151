# libsrtp2 is the independent peer: it unprotects what we protect and protects what we unprotect.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSRTP2 REQUIRED IMPORTED_TARGET libsrtp2)
target_link_libraries(rtc_srtp_session_test PRIVATE PkgConfig::LIBSRTP2)
