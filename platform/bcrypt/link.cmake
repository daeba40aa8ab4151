# CNG stand-in: OpenSSL's libcrypto does the cryptography.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(brindle_platform PUBLIC OpenSSL::Crypto)
