// The maker's serial-number check page, opened in the web browser.
#pragma once

#include <string>

#include "platform/win32.h"

namespace trelvane {

// "https://<check server>/rms_af_srl_chk"; the server is a build setting.
std::string check_page_address();

// The full path registered for "IExplore.exe" under App Paths; empty when
// there is none.
std::string registered_browser_path();

// Opens the check page in the registered browser, `owner` owning any window
// the shell shows.  Failures are silent.
void start_check_page(HWND owner);

}  // namespace trelvane
