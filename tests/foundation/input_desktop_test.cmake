# The screen saver extension is the oracle of the console wake.
pkg_check_modules(XSS_ORACLE REQUIRED IMPORTED_TARGET xscrnsaver x11)
target_link_libraries(foundation_input_desktop_test PRIVATE PkgConfig::XSS_ORACLE)
