# WinTrust stand-in: OpenSSL's CMS checks the appended signatures; the chain is built against
# WinHTTP's trusted roots.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(brindle_platform PUBLIC OpenSSL::Crypto)
