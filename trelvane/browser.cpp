#include "trelvane/browser.h"

#include <vector>

#include "trelvane/entry_points.h"

#ifndef TRELVANE_CHECK_SERVER
#error "TRELVANE_CHECK_SERVER names the serial-number check server (a build setting)"
#endif

namespace trelvane {

namespace {

constexpr char kBrowserAppPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

}  // namespace

std::string check_page_address() { return std::string("https://") + TRELVANE_CHECK_SERVER + "/rms_af_srl_chk"; }

std::string registered_browser_path() {
    // The value may change between the size query and the read: retry with
    // the size that the read reported.
    // REG_SZ also admits REG_EXPAND_SZ data, which RegGetValue expands.
    constexpr DWORD kTypes = RRF_RT_REG_SZ;
    DWORD size = 0;
    LSTATUS status = RegGetValueA(HKEY_LOCAL_MACHINE, kBrowserAppPath, nullptr, kTypes, nullptr, nullptr, &size);
    std::vector<char> path;
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        path.assign(size + 1, '\0');
        size = static_cast<DWORD>(path.size());
        status = RegGetValueA(HKEY_LOCAL_MACHINE, kBrowserAppPath, nullptr, kTypes, nullptr, path.data(), &size);
        if (status == ERROR_SUCCESS) return std::string(path.data());
    }
    return std::string();
}

void start_check_page(HWND owner) {
    // Started by its registered full path: a bare "IExplore.exe" would be
    // searched for in the current folder too, and the tool runs elevated.
    const std::string browser = registered_browser_path();
    if (browser.empty()) return;
    const std::string address = check_page_address();
    SHELLEXECUTEINFOA execute = {};
    execute.cbSize = sizeof execute;
    execute.hwnd = owner;
    execute.lpVerb = "open";
    execute.lpFile = browser.c_str();
    execute.lpParameters = address.c_str();
    execute.nShow = SW_SHOWNORMAL;
    system_calls().shell_execute(&execute);
}

}  // namespace trelvane
