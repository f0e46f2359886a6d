/*
 * Tests the about dialog and its licence window through real windows, with fake_system_calls
 * recording message boxes, and checks that the agreement loads whole from the program's resource.
 * Small helpers find children by their text and read their sizes, fonts and images, so each test
 * looks at what the windows actually show. The fixture declares the fake before the dialog object:
 * members start in declaration order and end in reverse, so the fake is in place for the dialog's
 * whole life. A guard writes a non-NUL byte just past the agreement resource to reveal whether it
 * is read by size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/test_paths.h"
#include "tests/trelvane/trelvane_fixtures.h"
#include "trelvane/about_dialog.h"
#include "trelvane/resource_ids.h"

namespace trelvane {
namespace {

// Length plus one leaves room for the NUL. Building the result from the buffer stops at the first
// NUL.
std::string window_text(HWND window) {
    std::vector<char> text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1);
    GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}

SIZE outer_size(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Looks only at direct children, in window order, and answers the first whose text matches; null
// when none does.
HWND child_with_text(HWND parent, const std::string& text) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (window_text(child) == text) return child;
    return nullptr;
}

// WM_GETFONT answers null for a control that uses the system font, and then a zeroed LOGFONT comes
// back.
LOGFONTA font_of(HWND control) {
    LOGFONTA font = {};
    const auto handle = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    if (handle) GetObjectA(handle, sizeof font, &font);
    return font;
}

class AboutDialog : public ::testing::Test {
protected:
    // Sends what a button click sends, but with no control handle in lParam, so the dialog must
    // act on the id alone.
    void press(HWND window, int id) { SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    trelvane_test::fake_system_calls fake_;
    about_dialog about_{GetModuleHandleA(nullptr)};
};

TEST_F(AboutDialog, ShowsBannerVersionAndInformation) {
    ASSERT_TRUE(about_.open());
    const HWND window = about_.window();
    EXPECT_EQ(window_text(window), "About Trelvane");
    EXPECT_EQ(outer_size(window).cx, 442);
    EXPECT_EQ(outer_size(window).cy, 300);

    const HWND version = child_with_text(window, "Trelvane v2.0.0");
    ASSERT_NE(version, nullptr);
    const HWND information =
        child_with_text(window,
                        "This information is read from the registry.  Velmora drive names may be shown as "
                        "model numbers (beginning with WQ) or as family names (like Pellory).  Dorvik drive "
                        "names may be shown as model numbers (beginning with WQM) or as family names (Dorvik or "
                        "Brevatt).  Drives that are listed in RED have known firmware updates available and "
                        "should be checked.");
    ASSERT_NE(information, nullptr);
    EXPECT_STREQ(font_of(information).lfFaceName, "Arial");
    EXPECT_EQ(font_of(information).lfHeight, 14);
    EXPECT_NE(child_with_text(window, "License"), nullptr);
    EXPECT_NE(child_with_text(window, "OK"), nullptr);

    // The banner is found as the first child with empty text.
    const HWND banner = child_with_text(window, "");
    ASSERT_NE(banner, nullptr);
    const auto bitmap = reinterpret_cast<HBITMAP>(SendMessageA(banner, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(bitmap, nullptr) << "bitmap 203 is on the banner";
    BITMAP info = {};
    GetObjectA(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 442);
    EXPECT_EQ(info.bmHeight, 75);
}

TEST_F(AboutDialog, ExistsOnceAndCanBeOpenedAgainAfterClosing) {
    ASSERT_TRUE(about_.open());
    const HWND first = about_.window();
    // open() is true only when it makes the window; a second call answers false and keeps the same
    // one.
    EXPECT_FALSE(about_.open()) << "a second open shows the same window";
    EXPECT_EQ(about_.window(), first);

    press(first, 101);  // OK
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(about_.window(), nullptr);
    // close() answers false when no window is open.
    EXPECT_FALSE(about_.close());

    ASSERT_TRUE(about_.open());
    SendMessageA(about_.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(about_.window(), nullptr);
}

TEST_F(AboutDialog, LicenseWindowOutlivesTheAboutWindow) {
    ASSERT_TRUE(about_.open());
    // 102 opens the licence window; pressing it again must reuse the open one.
    press(about_.window(), 102);
    const HWND license = about_.license().window();
    ASSERT_NE(license, nullptr);
    press(about_.window(), 102);
    EXPECT_EQ(about_.license().window(), license) << "no second licence window";

    // Closing the about window leaves the licence window up, and reopening reaches it again
    // through license().
    EXPECT_TRUE(about_.close());
    EXPECT_TRUE(IsWindow(license));
    ASSERT_TRUE(about_.open());
    EXPECT_EQ(about_.license().window(), license);

    press(license, 305);  // OK
    EXPECT_FALSE(IsWindow(license));
    EXPECT_EQ(about_.license().window(), nullptr);
}

TEST_F(AboutDialog, LicenseWindowShowsTheAgreementFormatted) {
    ASSERT_TRUE(about_.license().open());
    const HWND window = about_.license().window();
    EXPECT_EQ(window_text(window), "End User License Agreement");
    EXPECT_EQ(outer_size(window).cx, 400);
    EXPECT_EQ(outer_size(window).cy, 500);

    const HWND text = about_.license().text_control();
    ASSERT_NE(text, nullptr) << "Riched20.dll from the system folder provides RichEdit20A";
    char class_name[32] = {};
    GetClassNameA(text, class_name, sizeof class_name);
    EXPECT_STREQ(class_name, "RichEdit20A");
    // The read-only style bit must be set on the rich edit control.
    EXPECT_TRUE(GetWindowLongA(text, GWL_STYLE) & ES_READONLY);
    const std::string shown = window_text(text);
    EXPECT_NE(shown.find("END USER LICENSE AGREEMENT"), std::string::npos) << shown;
    // No "\rtf" in the shown text means the control parsed the RTF instead of showing its source.
    EXPECT_EQ(shown.find("\\rtf"), std::string::npos) << "shown as RTF, not as its source";
    EXPECT_TRUE(fake_->message_boxes.empty());

    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(about_.license().window(), nullptr);
}

// The image pads the agreement with zeros; this puts a byte that is no NUL
// right after it for the guard's lifetime, so that a read that stops at a
// NUL rather than at the resource's size shows.
class text_after_agreement {
public:
    // LockResource points into the loaded image, so the byte right past SizeofResource lies in the
    // image's padding. VirtualProtect makes it writable first, since the image's pages may not be.
    // Any failed step leaves after_ null, so placed() answers false.
    explicit text_after_agreement(HMODULE module) {
        const HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(TRELVANE_EULA), "EULA");
        char* const bytes = resource ? static_cast<char*>(LockResource(LoadResource(module, resource))) : nullptr;
        if (!bytes) return;
        char* const after = bytes + SizeofResource(module, resource);
        if (!VirtualProtect(after, 1, PAGE_READWRITE, &protection_)) return;
        after_ = after;
        saved_ = *after_;
        *after_ = 'X';
    }
    // Puts back the saved byte while the page is still writable, then restores the old protection.
    ~text_after_agreement() {
        if (!after_) return;
        *after_ = saved_;
        DWORD ignored = 0;
        VirtualProtect(after_, 1, protection_, &ignored);
    }
    text_after_agreement(const text_after_agreement&) = delete;
    text_after_agreement& operator=(const text_after_agreement&) = delete;

    bool placed() const { return after_ != nullptr; }

private:
    char* after_ = nullptr;
    char saved_ = 0;
    DWORD protection_ = 0;
};

TEST(AgreementText, IsTheProgramsRtfResourceWhole) {
    trelvane_test::fake_system_calls fake;
    const HMODULE program = GetModuleHandleA(nullptr);
    const text_after_agreement text_after(program);
    ASSERT_TRUE(text_after.placed());
    const std::string agreement = load_agreement_text(program);
    std::string source;
    ASSERT_TRUE(fixtures::ReadFile(fixtures::WindowsPath(TEST_TRELVANE_AGREEMENT), source));
    // rfind from position 0 only tests whether the text starts with that prefix.
    EXPECT_EQ(agreement.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
    EXPECT_EQ(agreement, source) << "read by the resource's size, not up to a NUL";
    // The control gets it as a C string: all of it must reach the control.
    EXPECT_EQ(std::strlen(agreement.c_str()), agreement.size());
    EXPECT_TRUE(fake->message_boxes.empty());
}

TEST(AgreementText, MissingResourceShowsTheErrorBox) {
    trelvane_test::fake_system_calls fake;
    // A module without the agreement resource must give an empty text and exactly one ownerless
    // warning box.
    EXPECT_EQ(load_agreement_text(GetModuleHandleA("kernel32.dll")), "");
    ASSERT_EQ(fake->message_boxes.size(), 1u);
    const trelvane_test::message_box_call& box = fake->message_boxes[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, "Error loading EULA");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONWARNING | MB_OK));
}

}  // namespace
}  // namespace trelvane
