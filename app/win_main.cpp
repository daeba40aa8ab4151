#include "platform/windows.h"

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return 1; }
