// The ANSI functions of the 9x layer whose answers a test must choose, and
// the code pages in which the layer reads the texts that they and the other
// ANSI functions write for its callers: the file dialogs and the
// notification area need a user, the user's and the computer's names are
// the system's, a registry value retyped between two reads and a console
// that writes part of a text cannot be had at will, and a double-byte code
// page cannot be had on every test system.  A plain table so that a test
// can replace an entry.
#pragma once

#include "platform/win32.h"

namespace Windows {

struct Layer9xCalls {
    decltype(&GetACP) codePage;
    decltype(&GetConsoleOutputCP) consoleOutputCodePage;
    decltype(&GetComputerNameA) getComputerName;
    decltype(&GetNumberFormatA) getNumberFormat;
    decltype(&GetOpenFileNameA) getOpenFileName;
    decltype(&GetSaveFileNameA) getSaveFileName;
    decltype(&GetUserNameA) getUserName;
    decltype(&Shell_NotifyIconA) notifyIcon;
    decltype(&RegEnumValueA) regEnumValue;
    decltype(&RegQueryValueExA) regQueryValueEx;
    decltype(&WriteConsoleA) writeConsole;
};
extern Layer9xCalls Layer9xFunctions;

}  // namespace Windows
