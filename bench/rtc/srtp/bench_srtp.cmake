# The peer is libsrtp2 on OpenSSL, as scripts/fetch-libsrtp2-openssl builds it from Debian's
# source package (Debian's own binary package runs on NSS, whose allocations and locks would
# flatter us).
set(BRINDLE_LIBSRTP2_OPENSSL_DIR "$ENV{HOME}/.cache/brindle/libsrtp2-openssl-2.5.0" CACHE PATH
    "libsrtp2 2.5.0 built on OpenSSL")
if(DEFINED ENV{BRINDLE_CACHE_DIR})
  set(BRINDLE_LIBSRTP2_OPENSSL_DIR "$ENV{BRINDLE_CACHE_DIR}/libsrtp2-openssl-2.5.0" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${BRINDLE_LIBSRTP2_OPENSSL_DIR}/.complete")
  message(FATAL_ERROR "libsrtp2 on OpenSSL missing at ${BRINDLE_LIBSRTP2_OPENSSL_DIR}: run scripts/fetch-libsrtp2-openssl")
endif()
find_package(OpenSSL REQUIRED)
target_include_directories(bench_srtp SYSTEM PRIVATE ${BRINDLE_LIBSRTP2_OPENSSL_DIR}/include)
target_link_libraries(bench_srtp PRIVATE brindle_rtc ${BRINDLE_LIBSRTP2_OPENSSL_DIR}/lib/libsrtp2.a OpenSSL::Crypto)
