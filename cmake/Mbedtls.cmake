# mbedTLS 3.6 from the checked Debian source that scripts/fetch-mbedtls unpacks, compiled with
# our own configuration header (rtc/crypto/mbedtls_config/brindle_mbedtls_config.h).

set(BRINDLE_MBEDTLS_DIR "$ENV{HOME}/.cache/brindle/mbedtls-3.6.6" CACHE PATH "Unpacked mbedTLS 3.6.6 source")
if(DEFINED ENV{BRINDLE_CACHE_DIR})
  set(BRINDLE_MBEDTLS_DIR "$ENV{BRINDLE_CACHE_DIR}/mbedtls-3.6.6" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${BRINDLE_MBEDTLS_DIR}/.complete")
  message(FATAL_ERROR "mbedTLS source missing at ${BRINDLE_MBEDTLS_DIR}: run scripts/install-deps")
endif()

set(BRINDLE_MBEDTLS_CONFIG_DIR ${CMAKE_SOURCE_DIR}/rtc/crypto/mbedtls_config)
file(GLOB mbedtls_sources ${BRINDLE_MBEDTLS_DIR}/library/*.c)
add_library(brindle_mbedtls STATIC ${mbedtls_sources})
target_include_directories(brindle_mbedtls SYSTEM PUBLIC
  ${BRINDLE_MBEDTLS_CONFIG_DIR} ${BRINDLE_MBEDTLS_DIR}/include)
target_include_directories(brindle_mbedtls PRIVATE ${BRINDLE_MBEDTLS_DIR}/library)
target_compile_definitions(brindle_mbedtls PUBLIC MBEDTLS_CONFIG_FILE="brindle_mbedtls_config.h")
target_compile_options(brindle_mbedtls PRIVATE -w)
