#pragma once
// Opening a text field's link in the user's browser.

#include <string>

namespace quelmoria {

// Runs `xdg-open URL` detached, without a shell, for an address that
// player::isOpenableUrl admits; failures are ignored.
void openUrlInBrowser(const std::string& url);

}  // namespace quelmoria
