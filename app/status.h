#pragma once
// The program's exit statuses, the window's and the headless driver's alike.

namespace quelmoria {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;    // a missing or damaged asset, no display, an unwritable file
constexpr int kExitMalformed = 2;  // a malformed command line

}  // namespace quelmoria
