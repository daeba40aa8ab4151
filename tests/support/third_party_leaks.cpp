// LeakSanitizer's suppressions for every test: fontconfig keeps its configuration and caches
// until the process ends (FcFini cannot run while pango's font map, itself process-wide, still
// holds them).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
