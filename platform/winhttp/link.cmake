# WinHTTP stand-in: libcurl (OpenSSL flavour) carries the requests; libssl holds the shared
# certificate store.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS SSL)
target_link_libraries(brindle_platform PUBLIC CURL::libcurl OpenSSL::SSL)
