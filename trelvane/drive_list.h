// The report list view that shows the drives: its columns, rows, colours and
// the texts taken from it for the clipboard.
#pragma once

#include <string>

#include "platform/win32.h"

namespace trelvane {

class drive_table;

struct drive_row {
    std::string model;
    std::string serial;
    std::string revision;
    std::string attached;
};

constexpr int kCellCapacity = 256;        // a cell read for the clipboard
constexpr int kWholeCellCapacity = 2048;  // a cell read for the colour decision

void add_drive_columns(HWND list);
void insert_drive_row(HWND list, const drive_row& row);

// Scans the registry into `table` and lists the records that are attached.
void fill_drive_list(HWND list, drive_table& table);

// The cell's text, cut to `capacity` - 1 characters.
std::string list_cell_text(HWND list, int row, int column, int capacity);

// The focused row's index, or -1.
int focused_row(HWND list);

// "Model: <name>, Serial: <serial>, Firmware: <revision>".
std::string format_focused_row(HWND list, int row);

// Every row's serial number, each followed by one line feed.
std::string collect_serial_numbers(HWND list);

// Answers the list's custom-draw notification: odd rows tinted, the drive's
// name red or green by the built-in tables.
LRESULT draw_drive_list(NMLVCUSTOMDRAW& draw);

}  // namespace trelvane
