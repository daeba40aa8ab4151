// LeakSanitizer's suppressions for every test: fontconfig keeps its configuration and caches
// until the process ends (FcFini cannot run while pango's font map, itself process-wide, still
// holds them). libx265 keeps a few blocks of every encoder after x265_encoder_close (a bare open
// and close of its own leaks them too).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libx265.so\n"; }
