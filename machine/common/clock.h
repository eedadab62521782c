// The clock of the bounded waits, which each platform provides.
// SPDX-License-Identifier: MIT
#pragma once

// Milliseconds on a clock that only goes forward.
long long MonotonicMs();
