/*
 * Opens each physical drive in turn and checks that its driver answers SMART_GET_VERSION. It then
 * sends IDENTIFY DEVICE through SMART_RCV_DRIVE_DATA and copies the 512-byte block out of the
 * reply. The block becomes 256 words; the model, serial and revision are read from fixed word
 * ranges, and each answering drive becomes a list row marked "Yes". Every device call goes through
 * system_calls(), so a test can supply the replies. A drive that cannot be opened or refuses
 * either request is skipped without a message.
 */
#include "trelvane/identify_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "trelvane/drive_list.h"
#include "trelvane/entry_points.h"

namespace trelvane {

namespace {

// Drives are numbered 0 to 31.
constexpr int kDriveCount = 32;
// Where the IDENTIFY data starts in the driver's reply (after the buffer
// size and the driver status).
constexpr std::size_t kReplyDataOffset = offsetof(SENDCMDOUTPARAMS, bBuffer);
// The request record followed by room for the data, the size drivers expect.
constexpr std::size_t kReplyBytes = sizeof(SENDCMDINPARAMS) + kIdentifyBytes;

static_assert(sizeof(SENDCMDINPARAMS) == 33, "the SMART request record is packed");
static_assert(sizeof(GETVERSIONINPARAMS) == 24, "the SMART version record is packed");
static_assert(kReplyDataOffset == 16 && kReplyDataOffset + kIdentifyBytes <= kReplyBytes,
              "the reply holds the whole IDENTIFY block");

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Strips only blanks, not tabs or other white space. A text of nothing but blanks becomes empty,
// and "  AB12  " becomes "AB12".
void strip_blanks(std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The tail is cut first, so the index `first` still points at the first non-blank when the
    // head is cut.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

class drive_handle {
public:
    explicit drive_handle(int number) {
        char path[32];
        // For drive 3 the path is \\.\PhysicalDrive3, and 32 bytes hold the path for any int.
        std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", number);
        handle_ = system_calls().open_device(path, GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
    }
    ~drive_handle() {
        // Only a handle that was opened is closed.
        if (*this) system_calls().close_device(handle_);
    }
    // Copying is deleted so that each opened handle is closed exactly once.
    drive_handle(const drive_handle&) = delete;
    drive_handle& operator=(const drive_handle&) = delete;

    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool smart_available(HANDLE drive) {
    GETVERSIONINPARAMS version = {};
    DWORD returned = 0;
    // Only whether the call succeeds matters; the version record it fills is not read.
    return system_calls().device_control(drive, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned,
                                         nullptr) != FALSE;
}

}  // namespace

identify_words decode_identify(const unsigned char* block) {
    identify_words words;
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(block[2 * i] | (block[2 * i + 1] << 8));
    return words;
}

std::string ata_string(const identify_words& words, std::size_t first, std::size_t last) {
    std::string text;
    for (std::size_t i = first; i <= last && i < words.size(); ++i) {
        // ATA text puts each pair's first character in the high byte, so the word 0x4241 yields
        // "BA".
        text += static_cast<char>(words[i] >> 8);
        text += static_cast<char>(words[i] & 0xFF);
    }
    // find gives npos when there is no NUL; taking the minimum with size turns the erase into a
    // no-op.
    text.erase(std::min(text.find('\0'), text.size()));
    while (text.size() > 1 && is_white_space(text.back())) text.pop_back();
    return text;
}

identify_fields identify_texts(const identify_words& words) {
    identify_fields fields;
    // Words 10 to 19 give 20 characters. The serial is also stripped of leading blanks, which
    // ata_string keeps.
    fields.serial = ata_string(words, 10, 19);
    strip_blanks(fields.serial);
    // Words 23 to 26 give 8 characters, and words 27 to 46 give 40.
    fields.revision = ata_string(words, 23, 26);
    fields.model = ata_string(words, 27, 46);
    return fields;
}

bool identify_reader::query_drives(HWND list) const {
    bool answered = false;
    for (int number = 0; number < kDriveCount; ++number) {
        // A new handle for each number, closed at the end of the iteration before the next drive
        // is opened.
        const drive_handle drive(number);
        if (!drive || !smart_available(drive.get())) continue;
        unsigned char block[kIdentifyBytes];
        if (!read_identify(drive.get(), block)) continue;
        add_drive_row(list, block);
        answered = true;
    }
    return answered;
}

bool identify_reader::read_identify(HANDLE drive, unsigned char (&block)[kIdentifyBytes]) {
    SENDCMDINPARAMS request = {};
    // Only the command register is set; every other register and the drive number stay zero.
    request.irDriveRegs.bCommandReg = ID_CMD;
    unsigned char reply[kReplyBytes] = {};
    DWORD returned = 0;
    if (!system_calls().device_control(drive, SMART_RCV_DRIVE_DATA, &request, sizeof request, reply, sizeof reply,
                                       &returned, nullptr))
        return false;
    // Skips the reply's 16-byte header of buffer size and driver status.
    std::memcpy(block, reply + kReplyDataOffset, kIdentifyBytes);
    return true;
}

void identify_reader::add_drive_row(HWND list, const unsigned char (&block)[kIdentifyBytes]) {
    const identify_fields fields = identify_texts(decode_identify(block));
    insert_drive_row(list, {fields.model, fields.serial, fields.revision, "Yes"});
}

}  // namespace trelvane
