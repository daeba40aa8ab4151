// Runs a shell command of a test oracle (openssl) and returns what it printed, stderr included.
#pragma once

#include <string>

std::string CommandOutput(const std::string& command);
