// The console texts every run may show: the fatal-error exit, the banner and the usage screen.
#pragma once

#include <string_view>

// Shows "FATAL ERROR: " and the message on a line of its own and ends the run with 255.
[[noreturn]] void FatalError(std::string_view message);

void ShowBanner();
// Shows the banner and the usage screen, waits for a key, ends the run with 255.
[[noreturn]] void ShowUsage();
