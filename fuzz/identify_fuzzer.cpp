// trelvane's IDENTIFY query of the drives 0 to 31, each drive served by the
// device calls of fuzz/native/platform/win32.h from the input: per drive a
// control byte (bit 0: the drive opens, bit 1: it answers the version query,
// bit 2: it answers IDENTIFY) and its 512-byte reply, as far as the input
// goes.  Every row must hold texts that the IDENTIFY fields can give, and
// every drive opened must be closed again.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "trelvane/drive_list.h"
#include "trelvane/entry_points.h"
#include "trelvane/identify_reader.h"

namespace {

constexpr int kDrives = 32;
constexpr size_t kReplyDataOffset = 16;

struct drive {
    uint8_t control = 0;
    std::string block;
};

drive drives[kDrives];
int open_handles = 0;
std::vector<trelvane::drive_row> rows;

HANDLE handle_of(int number) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x100 + number)); }
int number_of(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 0x100); }

HANDLE WINAPI open_drive(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    int number = -1;
    if (std::sscanf(path, "\\\\.\\PhysicalDrive%d", &number) != 1 || number < 0 || number >= kDrives ||
        !(drives[number].control & 1))
        return INVALID_HANDLE_VALUE;
    ++open_handles;
    return handle_of(number);
}

BOOL WINAPI close_drive(HANDLE handle) {
    if (number_of(handle) < 0 || number_of(handle) >= kDrives) __builtin_trap();
    --open_handles;
    return TRUE;
}

BOOL WINAPI drive_control(HANDLE handle, DWORD code, LPVOID, DWORD, LPVOID output, DWORD output_size,
                          LPDWORD returned, LPOVERLAPPED) {
    const drive& d = drives[number_of(handle)];
    if (code == SMART_GET_VERSION) return (d.control & 2) != 0;
    if (code != SMART_RCV_DRIVE_DATA || !(d.control & 4)) return FALSE;
    // A driver writes no more than the buffer it was given.
    const size_t length =
        std::min<size_t>(d.block.size(), output_size - std::min<size_t>(output_size, kReplyDataOffset));
    std::memcpy(static_cast<uint8_t*>(output) + kReplyDataOffset, d.block.data(), length);
    *returned = static_cast<DWORD>(kReplyDataOffset + length);
    return TRUE;
}

bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// At most `limit` characters, no NUL, and no white space at the end but for
// a first character.
bool is_field_text(const std::string& text, size_t limit) {
    return text.size() <= limit && text.find('\0') == std::string::npos &&
           (text.size() <= 1 || !is_white_space(text.back()));
}

}  // namespace

trelvane::entry_points& trelvane::system_calls() {
    static entry_points calls = {open_drive, drive_control, close_drive, nullptr, nullptr, nullptr, nullptr};
    return calls;
}

void trelvane::insert_drive_row(HWND, const drive_row& row) { rows.push_back(row); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (drive& d : drives) {
        d.control = at < size ? data[at++] : 0;
        const size_t length = std::min(trelvane::kIdentifyBytes, size - at);
        d.block.assign(reinterpret_cast<const char*>(data) + at, length);
        at += length;
    }
    rows.clear();
    const bool answered = trelvane::identify_reader().query_drives(nullptr);
    if (open_handles != 0 || answered != !rows.empty()) __builtin_trap();
    for (const trelvane::drive_row& row : rows) {
        if (!is_field_text(row.model, 40) || !is_field_text(row.serial, 20) || !is_field_text(row.revision, 8))
            __builtin_trap();
        if (!row.serial.empty() && (row.serial.front() == ' ' || row.serial.back() == ' ')) __builtin_trap();
        if (row.attached != "Yes") __builtin_trap();
    }
    return 0;
}
