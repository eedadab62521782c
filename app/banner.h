// The console texts that every run may show: the banner and the usage screen.
// SPDX-License-Identifier: MIT
#pragma once

void ShowBanner();
// Shows the banner and the usage screen, waits for a key, ends the run with 255.
[[noreturn]] void ShowUsage();
