include(${CMAKE_SOURCE_DIR}/tests/support/child/test_child.cmake)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BRINDLE_LIBLZMA REQUIRED IMPORTED_TARGET liblzma)
target_sources(setup_lzma_decoder_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/setup/payload/payload_oracle.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/setup/payload/liblzma_encoder.cpp)
target_link_libraries(setup_lzma_decoder_test PRIVATE PkgConfig::BRINDLE_LIBLZMA)
brindle_use_test_child(setup_lzma_decoder_test)
