# The audio stand-in's back end: libpulse with its threaded main loop.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(brindle_platform PRIVATE PkgConfig::PULSE)
