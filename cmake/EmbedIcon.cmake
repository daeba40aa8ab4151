# Run as a script (cmake -P): turns an .ico file into a C++ source that registers it, before
# wWinMain runs, as the resource compiler's ICON statement would have linked it in.
# -DICON=<file.ico> -DGROUP_ID=<n> -DOUTPUT=<file.cpp>
file(READ "${ICON}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${ICON}; do not edit.
#include \"platform/kernel32/embedded_resources.h\"

namespace {
const BYTE kIcon[${size}] = {
    ${bytes}};
[[maybe_unused]] const bool kRegistered = brindle::platform::RegisterIconResource(${GROUP_ID}, kIcon, sizeof kIcon, 1);
}  // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
