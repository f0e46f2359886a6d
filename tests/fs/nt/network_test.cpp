/*
 * Tests connecting network folders and reading a drive's connection name against a network played
 * by the test. The fixture's members put the played functions in place of three network entries,
 * and SetUp resets the global net before each test. played_universal_name answers for one drive
 * letter, and can be made to demand a larger buffer first. played_add logs each connection as one
 * string and pops its answers in order, with NO_ERROR once they run out. played_cancel logs each
 * name it drops, and the tests compare these logs with the calls they expect.
 */
#include "fs/nt/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/nt/winnt_dir.h"
#include "tests/fs/win32_fixtures.h"

namespace {

using fs_fixtures::CodeOf;
using fs_fixtures::LabelOf;
using fs_fixtures::replace_entry;

// A network played by the test: drive letters with their shares, the
// answers that connecting gives one after another, and every call made.
struct played_network {
    std::wstring drive;  // the drive that get_universal_name knows
    std::wstring share;  // its share
    DWORD drive_status = ERROR_NOT_CONNECTED;
    DWORD first_size_demand = 0;  // when not 0: ERROR_MORE_DATA first, asking this
    std::vector<DWORD> add_answers;
    std::vector<std::wstring> added;  // "remote|local|user|password|flags"
    std::vector<std::wstring> cancelled;
};
// Global, because the played functions receive no context of their own.
played_network net;

DWORD WINAPI played_universal_name(LPCWSTR local, DWORD level, LPVOID buffer, LPDWORD size) {
    if (level != REMOTE_NAME_INFO_LEVEL || net.drive != local) return ERROR_NOT_CONNECTED;
    // The share text is placed right after the struct, so the room needed is the struct plus the
    // share and its terminator.
    const DWORD needed = sizeof(REMOTE_NAME_INFOW) + (net.share.size() + 1) * sizeof(wchar_t);
    // When first_size_demand is set, it is demanded first even if it exceeds what is needed, to
    // check that the caller retries with the size it is told.
    if (net.first_size_demand != 0 && *size < net.first_size_demand) {
        *size = net.first_size_demand;
        return ERROR_MORE_DATA;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    auto* info = static_cast<REMOTE_NAME_INFOW*>(buffer);
    auto* text = reinterpret_cast<wchar_t*>(info + 1);
    net.share.copy(text, net.share.size());
    text[net.share.size()] = 0;
    info->lpUniversalName = text;
    info->lpConnectionName = text;
    info->lpRemainingPath = nullptr;
    // The buffer is filled and drive_status then decides whether the drive reads as connected.
    return net.drive_status;
}

DWORD WINAPI played_add(HWND, LPNETRESOURCEW resource, LPCWSTR password, LPCWSTR user, DWORD flags) {
    net.added.push_back(std::wstring(resource->lpRemoteName ? resource->lpRemoteName : L"") + L"|" +
                        (resource->lpLocalName ? resource->lpLocalName : L"") + L"|" + (user ? user : L"") + L"|" +
                        (password ? password : L"") + L"|" + std::to_wstring(flags));
    EXPECT_EQ(resource->dwType, static_cast<DWORD>(RESOURCETYPE_DISK));
    // Once the queued answers are used up, every further add succeeds.
    if (net.add_answers.empty()) return NO_ERROR;
    const DWORD answer = net.add_answers.front();
    net.add_answers.erase(net.add_answers.begin());
    return answer;
}

DWORD WINAPI played_cancel(LPCWSTR name, DWORD flags, BOOL force) {
    EXPECT_EQ(flags, 0u);
    EXPECT_TRUE(force);
    net.cancelled.push_back(name);
    return NO_ERROR;
}

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override { net = played_network{}; }

    fs_fixtures::replaced_entry<decltype(network_entry().get_universal_name)> name{network_entry().get_universal_name,
                                                                                   played_universal_name};
    fs_fixtures::replaced_entry<decltype(network_entry().add_connection3)> add{network_entry().add_connection3,
                                                                               played_add};
    fs_fixtures::replaced_entry<decltype(network_entry().cancel_connection2)> cancel{
        network_entry().cancel_connection2, played_cancel};
};

// A folder under a share connects \\server\share, and a folder at a server connects \\server
// alone, neither with a local name. A window handle turns on CONNECT_INTERACTIVE, and the add is
// never cancelled.
TEST_F(NetworkTest, ConnectsTheShareOrServerOfTheFolder) {
    winnt_dir share_folder(L"\\\\server\\share\\dir\\");
    share_folder.connect_network(L"user", L"secret", nullptr);
    EXPECT_TRUE(share_folder.is_ok());
    winnt_dir server_folder(L"\\\\server\\");
    server_folder.connect_network(nullptr, nullptr, reinterpret_cast<HWND>(1));
    EXPECT_TRUE(server_folder.is_ok());
    EXPECT_EQ(net.added, (std::vector<std::wstring>{L"\\\\server\\share||user|secret|0",
                                                    L"\\\\server|||"
                                                    L"|" +
                                                        std::to_wstring(CONNECT_INTERACTIVE)}));
    EXPECT_TRUE(net.cancelled.empty());
}

TEST_F(NetworkTest, OtherCredentialsDropTheServersSessionAndRetryOnce) {
    winnt_dir folder(L"\\\\server\\share\\dir\\");
    // On a credential conflict, the server's IPC$ session is dropped and the add is tried once
    // more.
    net.add_answers = {ERROR_SESSION_CREDENTIAL_CONFLICT, NO_ERROR};
    folder.connect_network(L"other", L"pw", nullptr);
    EXPECT_TRUE(folder.is_ok());
    EXPECT_EQ(net.cancelled, std::vector<std::wstring>{L"\\\\server\\IPC$"});
    EXPECT_EQ(net.added.size(), 2u);

    net = played_network{};
    // A second conflict is not retried: only two adds are made, the third answer is never used,
    // and the error maps to AlreadyExists, labelled with the add call.
    net.add_answers = {ERROR_SESSION_CREDENTIAL_CONFLICT, ERROR_SESSION_CREDENTIAL_CONFLICT, NO_ERROR};
    folder.connect_network(L"other", L"pw", nullptr);
    EXPECT_EQ(net.added.size(), 2u);
    EXPECT_EQ(CodeOf(folder), Common::AlreadyExists);
    EXPECT_STREQ(LabelOf(folder.last_error), "WNetAddConnection3W");
}

TEST_F(NetworkTest, DriveLetters) {
    net.drive = L"Q:";
    net.share = L"\\\\server\\share";
    winnt_dir connected(L"Q:\\dir\\");
    net.drive_status = NO_ERROR;
    // A connected drive needs no add, and the pending ReadError is gone afterwards.
    connected.store_error(1, 2, Common::ReadError);
    connected.connect_network(nullptr, nullptr, nullptr);
    EXPECT_TRUE(connected.is_ok());
    EXPECT_TRUE(net.added.empty()) << "a connected drive is left alone";

    // Remembered but not connected: the letter is connected to its share
    // again.
    net.drive_status = ERROR_CONNECTION_UNAVAIL;
    connected.connect_network(L"u", L"p", nullptr);
    EXPECT_TRUE(connected.is_ok());
    EXPECT_EQ(net.added, std::vector<std::wstring>{L"\\\\server\\share|Q:|u|p|0"});

    winnt_dir local(L"C:\\dir\\");
    // C: is unknown to the played network, so the name lookup fails and OpenError is labelled with
    // that call.
    local.connect_network(nullptr, nullptr, nullptr);
    EXPECT_EQ(CodeOf(local), Common::OpenError);
    EXPECT_STREQ(LabelOf(local.last_error), "WNetGetUniversalNameW");
}

TEST_F(NetworkTest, FailuresMapToTheirCodes) {
    const struct {
        DWORD answer;
        uint32_t code;
    } cases[] = {
        {ERROR_CANCELLED, Common::Cancelled},
        {ERROR_ACCESS_DENIED, Common::AccessDenied},
        {ERROR_NO_NETWORK, Common::AccessDenied},
    };
    winnt_dir folder(L"\\\\server\\share\\");
    // The same folder is reused with one answer queued each round; each failure keeps the system
    // error as a cause with code Common::Win32.
    for (const auto& c : cases) {
        net.add_answers = {c.answer};
        folder.connect_network(nullptr, nullptr, nullptr);
        EXPECT_EQ(CodeOf(folder), c.code) << c.answer;
        EXPECT_EQ(folder.last_error.GetCause().Code(), Common::Win32);
    }
    winnt_dir computer(L"");
    // An empty path cannot be connected and answers NotSupported.
    computer.connect_network(nullptr, nullptr, nullptr);
    EXPECT_EQ(CodeOf(computer), Common::NotSupported);
}

TEST_F(NetworkTest, ConnectionNameOfADrive) {
    net.drive = L"Q:";
    net.share = L"\\\\server\\" + std::wstring(200, L's');  // beyond the first buffer
    net.drive_status = NO_ERROR;
    std::wstring out = L"stale";
    EXPECT_EQ(get_connection_name(L"Q:", &out), 0u);
    EXPECT_EQ(out, net.share);

    // A demand of 2000 bytes, well above what is needed, must be honoured, and the result is still
    // the full share.
    net.first_size_demand = 2000;
    EXPECT_EQ(get_connection_name(L"Q:", &out), 0u);
    EXPECT_EQ(out, net.share);

    // An unknown drive returns ERROR_NOT_CONNECTED and leaves the output empty rather than
    // "stale".
    EXPECT_EQ(get_connection_name(L"R:", &out), static_cast<uint32_t>(ERROR_NOT_CONNECTED));
    EXPECT_TRUE(out.empty());
}

TEST_F(NetworkTest, CredentialsThroughTheControlRequest) {
    winnt_dir computer(L"");
    set_credentials_request request{};
    request.code = control_code::set_credentials;
    request.user = L"u";
    request.password = L"p";
    request.path = L"\\\\host\\data\\sub";
    // Only the share part of request.path, \\host\data, is connected; the trailing "sub" is
    // dropped.
    computer.control(request);
    EXPECT_TRUE(computer.is_ok()) << std::hex << CodeOf(computer);
    EXPECT_EQ(net.added, std::vector<std::wstring>{L"\\\\host\\data||u|p|0"});
}

}  // namespace
