/*
 * Fills and reads the report list view that shows the drives. Columns come from kColumns, and rows
 * come from a registry scan of a drive_table. Cells are read back as text for the clipboard
 * strings and for the custom-draw handler, which tints odd rows and colours each drive's name.
 */
#include "trelvane/drive_list.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "trelvane/drive_table.h"
#include "trelvane/drive_tables.h"

namespace trelvane {

namespace {

// Order must match kColumns, because an enum value is used both as column index and as sub-item.
enum column : int { kNameColumn, kSerialColumn, kRevisionColumn, kAttachedColumn };

struct column_spec {
    const char* title;
    int width;
};

// Widths are in pixels, in the list view's column order.
constexpr column_spec kColumns[] = {{"Drive Name", 148}, {"Serial Number", 120}, {"Revision", 100}, {"Attached", 60}};

void set_cell_text(HWND list, int row, int column, const std::string& text) {
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int row_count(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

}  // namespace

void add_drive_columns(HWND list) {
    for (int index = 0; index < static_cast<int>(std::size(kColumns)); ++index) {
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = kColumns[index].width;
        column.pszText = const_cast<char*>(kColumns[index].title);
        column.iSubItem = index;
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    }
}

void insert_drive_row(HWND list, const drive_row& row) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    // Using the current count as the index appends the row at the end.
    item.iItem = row_count(list);
    item.pszText = const_cast<char*>(row.model.c_str());
    const int index = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // A failed insert returns -1, and then no sub-item text is set.
    if (index < 0) return;
    // Only the first column is set by the insert; the others are filled through LVM_SETITEMTEXTA.
    set_cell_text(list, index, kSerialColumn, row.serial);
    set_cell_text(list, index, kRevisionColumn, row.revision);
    set_cell_text(list, index, kAttachedColumn, row.attached);
}

void fill_drive_list(HWND list, drive_table& table) {
    table.scan();
    for (const drive_record& record : table.records()) {
        // Detached records are skipped, so the Attached column only ever shows "Yes".
        if (!record.is_attached()) continue;
        insert_drive_row(list, {record.get_model(), record.get_serial(), record.get_revision(),
                                record.is_attached() ? "Yes" : "No"});
    }
}

std::string list_cell_text(HWND list, int row, int column, int capacity) {
    std::vector<char> buffer(static_cast<std::size_t>(capacity), '\0');
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = capacity;
    // The message returns the number of characters copied.
    const auto length = static_cast<std::size_t>(
        SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
    // Clamping to size - 1 keeps the string inside the buffer; with capacity 256 at most 255
    // characters are returned.
    return std::string(buffer.data(), std::min(length, buffer.size() - 1));
}

int focused_row(HWND list) {
    // Starting from -1 searches from the first row.
    return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

std::string format_focused_row(HWND list, int row) {
    return "Model: " + list_cell_text(list, row, kNameColumn, kCellCapacity) +
           ", Serial: " + list_cell_text(list, row, kSerialColumn, kCellCapacity) +
           ", Firmware: " + list_cell_text(list, row, kRevisionColumn, kCellCapacity);
}

std::string collect_serial_numbers(HWND list) {
    std::string serials;
    const int rows = row_count(list);
    // An empty list gives an empty string.
    for (int row = 0; row < rows; ++row) serials += list_cell_text(list, row, kSerialColumn, kCellCapacity) + "\n";
    return serials;
}

LRESULT draw_drive_list(NMLVCUSTOMDRAW& draw) {
    const DWORD stage = draw.nmcd.dwDrawStage;
    const int row = static_cast<int>(draw.nmcd.dwItemSpec);
    // Asking for item notifications makes the list report each row.
    if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (stage == CDDS_ITEMPREPAINT) {
        // Rows are zero-based, so the second, fourth and later alternate rows get the background,
        // and it applies to all their cells.
        if (row % 2 == 1) draw.clrTextBk = kOddRowBackground;
        // Per-cell notifications are needed so that only the name cell's text colour changes.
        return CDRF_NOTIFYSUBITEMDRAW;
    }
    if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && draw.iSubItem == kNameColumn) {
        const HWND list = draw.nmcd.hdr.hwndFrom;
        // The larger capacity reads the name and revision whole, so name_colour sees them uncut.
        draw.clrText = name_colour(list_cell_text(list, row, kNameColumn, kWholeCellCapacity),
                                   list_cell_text(list, row, kRevisionColumn, kWholeCellCapacity));
    }
    return CDRF_DODEFAULT;
}

}  // namespace trelvane
