#pragma once
// Opening a text field's link in the user's browser.

#include <string>

namespace quelmoria {

// Only a plain http or https address, with no spaces or control characters,
// goes to the desktop's opener.
bool isOpenableUrl(const std::string& url);

// Runs `xdg-open URL` detached, without a shell; failures are ignored.
void openUrlInBrowser(const std::string& url);

}  // namespace quelmoria
