# WinHTTP stand-in: libcurl (OpenSSL flavour) carries the requests.
find_package(CURL REQUIRED)
target_link_libraries(brindle_platform PUBLIC CURL::libcurl)
