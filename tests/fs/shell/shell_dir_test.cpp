#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/api/layer_9x_calls.h"
#include "fs/shell/shell_com.h"
#include "fs/shell/shell_dir.h"
#include "fs/shell/shell_globals.h"
#include "fs/shell/shell_iterator.h"
#include "fs/shell/shell_library.h"
#include "fs/system/process_dirs.h"
#include "fs/win32/win32_dir.h"
#include "tests/fs/failing_allocator.h"
#include "tests/fs/shell/shell_fixtures.h"

namespace {

using fs_fixtures::replace_entry;
using shell_fixtures::PathOf;
using shell_fixtures::ShellTest;
using shell_fixtures::WriteTestFile;

constexpr ULONG kFileAttributes = SFGAO_FILESYSTEM;

// The HRESULT that a record carries as its cause (a Win32-kind record keeps
// the value in place of its size).
uint32_t HresultOf(const Common::Error& error) {
    const Common::Error cause = error.GetCause();
    return cause.Code() == Common::Win32 ? cause.Record()->size : 0;
}
constexpr ULONG kFolderAttributes = SFGAO_FILESYSTEM | SFGAO_FOLDER;

// A shell folder over a fixed table of entries.  An entry's item id holds
// its index; names come back as STRRET_WSTR texts from the shell allocator,
// as real folders give them.  The count shows whether every reference the
// code took was given back.
class FakeFolder : public IShellFolder {
public:
    struct Entry {
        std::wstring name;
        std::wstring parsing_name;
        ULONG attributes;
        bool valid;
    };

    explicit FakeFolder(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // A new list of one id for entry `index`, from the shell allocator.
    static ITEMIDLIST* NewId(BYTE index) {
        auto* bytes = static_cast<BYTE*>(shell_allocator()->Alloc(5));
        const BYTE id[5] = {3, 0, index, 0, 0};
        std::memcpy(bytes, id, sizeof id);
        return reinterpret_cast<ITEMIDLIST*>(bytes);
    }
    static BYTE IndexOf(const ITEMIDLIST* list) { return list->mkid.abID[0]; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IShellFolder)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, IBindCtx*, LPWSTR name, ULONG*, PIDLIST_RELATIVE* out,
                                               ULONG*) override {
        Fault();
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].name == name) {
                *out = NewId(static_cast<BYTE>(i));
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE EnumObjects(HWND, SHCONTF, IEnumIDList** out) override;
    HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void** out) override {
        *out = nullptr;
        if (!bind_needs_com) return E_NOTIMPL;
        // As a shell extension that needs COM: refused on a thread without it.
        const HRESULT probe = shell_calls.CoInitialize(nullptr);
        shell_calls.CoUninitialize();
        if (probe == S_OK) return CO_E_NOTINITIALIZED;
        *out = this;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM, PCUIDLIST_RELATIVE a, PCUIDLIST_RELATIVE b) override {
        Fault();
        if (FAILED(compare_failure)) return compare_failure;
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, static_cast<USHORT>(static_cast<short>(IndexOf(a) - IndexOf(b))));
    }
    HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY lists, SFGAOF* attributes) override {
        Fault();
        if (count != 1) return E_INVALIDARG;
        const Entry& entry = entries_.at(IndexOf(lists[0]));
        if ((*attributes & SFGAO_VALIDATE) && !entry.valid) return E_FAIL;
        *attributes &= entry.attributes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, REFIID, UINT*, void** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD list, SHGDNF flags, STRRET* out) override {
        ++texts_given;
        const Entry& entry = entries_.at(IndexOf(list));
        const bool full_parsing_name = (flags & SHGDN_FORPARSING) && !(flags & SHGDN_INFOLDER);
        const std::wstring& text = full_parsing_name ? entry.parsing_name : entry.name;
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        out->uType = STRRET_WSTR;
        out->pOleStr = static_cast<wchar_t*>(shell_allocator()->Alloc(bytes));
        std::memcpy(out->pOleStr, text.c_str(), bytes);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD*) override {
        return E_NOTIMPL;
    }

    size_t Size() const { return entries_.size(); }

    // The methods that list, parse, compare and ask attributes fault when
    // `fault` is set: kNullRead reads through a null pointer, any other
    // value is raised as an exception code.
    static constexpr DWORD kNullRead = 1;
    void Fault() const {
        if (fault == 0) return;
        if (fault != kNullRead) RaiseException(fault, 0, 0, nullptr);
        volatile int* volatile nowhere = nullptr;
        const int value = *nowhere;
        static_cast<void>(value);
    }

    ULONG references = 1;
    int texts_given = 0;  // display names handed out, each for the caller to free
    DWORD fault = 0;
    HRESULT compare_failure = S_OK;
    bool bind_needs_com = false;

private:
    std::vector<Entry> entries_;
};

class FakeEnumerator final : public IEnumIDList {
public:
    explicit FakeEnumerator(size_t size) : size_(size) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG, PITEMID_CHILD* out, ULONG*) override {
        if (next_ == size_) return S_FALSE;
        *out = FakeFolder::NewId(static_cast<BYTE>(next_++));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumIDList** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    ULONG references_ = 1;
    size_t size_;
    size_t next_ = 0;
};

HRESULT FakeFolder::EnumObjects(HWND, SHCONTF, IEnumIDList** out) {
    Fault();
    *out = new FakeEnumerator(entries_.size());
    return S_OK;
}

// Puts a counting Alloc and Free into the shell allocator's table of
// operations for its scope: the Alloc after `calls_before_refusal` more
// answers null (none with a negative number).
class refusing_shell_allocator {
public:
    explicit refusing_shell_allocator(int calls_before_refusal) : allocator_(shell_allocator()) {
        table_ = *reinterpret_cast<void***>(allocator_);
        std::copy(table_, table_ + kSlots, slots_);
        original_alloc = reinterpret_cast<alloc_call>(table_[kAllocSlot]);
        original_free = reinterpret_cast<free_call>(table_[kFreeSlot]);
        calls_left = calls_before_refusal;
        frees = 0;
        slots_[kAllocSlot] = reinterpret_cast<void*>(&counting_alloc);
        slots_[kFreeSlot] = reinterpret_cast<void*>(&counting_free);
        *reinterpret_cast<void***>(allocator_) = slots_;
    }
    ~refusing_shell_allocator() { *reinterpret_cast<void***>(allocator_) = table_; }
    refusing_shell_allocator(const refusing_shell_allocator&) = delete;
    refusing_shell_allocator& operator=(const refusing_shell_allocator&) = delete;

    static inline int frees;  // blocks freed in the scope

private:
    using alloc_call = void*(STDMETHODCALLTYPE*)(IMalloc*, SIZE_T);
    using free_call = void(STDMETHODCALLTYPE*)(IMalloc*, void*);
    // IUnknown's three, then Alloc, Realloc, Free, GetSize, DidAlloc and
    // HeapMinimize.
    static constexpr int kAllocSlot = 3;
    static constexpr int kFreeSlot = 5;
    static constexpr int kSlots = 9;

    static void* STDMETHODCALLTYPE counting_alloc(IMalloc* self, SIZE_T size) {
        if (calls_left-- == 0) return nullptr;
        return original_alloc(self, size);
    }
    static void STDMETHODCALLTYPE counting_free(IMalloc* self, void* block) {
        if (block) ++frees;
        original_free(self, block);
    }

    static inline alloc_call original_alloc;
    static inline free_call original_free;
    static inline int calls_left;
    IMalloc* allocator_;
    void** table_;
    void* slots_[kSlots];
};

class FakeFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shell_root_dir()); }

    // A shell folder object on `fake`, holding a reference of its own.
    static file_object_ptr<win32_shell_dir> Wrap(FakeFolder& fake) {
        const BYTE desktop[2] = {0, 0};
        fake.AddRef();
        return file_object_ptr<win32_shell_dir>(
            new win32_shell_dir(&fake, reinterpret_cast<const ITEMIDLIST*>(desktop), nullptr));
    }
};

TEST_F(FakeFolderTest, ListingKeepsFileSystemEntriesWithTheirKinds) {
    FakeFolder fake(
        {{L"notes.txt", L"Z:\\notes.txt", kFileAttributes, true},
         {L"Printers", L"::{printers}", SFGAO_FOLDER, true},
         {L"share", L"\\\\server\\share", kFolderAttributes, true},
         {L"tool.lnk", L"Z:\\tool.lnk", kFileAttributes | SFGAO_LINK, true},
         {L"Network", L"::{208d2c60-3aea-1069-a2d7-08002b30309d}", SFGAO_FILESYSANCESTOR | SFGAO_FOLDER, true}});
    {
        auto dir = Wrap(fake);
        file_object_ptr<i_dir::iterator> entries(dir->list_entries());
        ASSERT_TRUE(entries);
        EXPECT_TRUE(dir->is_ok());
        std::vector<std::pair<std::wstring, int>> seen;
        for (; entries->is_ok(); entries->next()) seen.emplace_back(entries->name(), entries->kind());
        EXPECT_EQ(entries->last_error.Code(), Common::EndOfFile);
        EXPECT_EQ(entries->name(), nullptr);
        const std::vector<std::pair<std::wstring, int>> expected = {{L"notes.txt", entry_kind::file},
                                                                    {L"share", entry_kind::share},
                                                                    {L"tool.lnk", entry_kind::shell_link},
                                                                    {L"Network", entry_kind::network}};
        EXPECT_EQ(seen, expected);
    }
    EXPECT_EQ(fake.references, 1u);
}

// The listing's copy of an entry that memory cannot hold: the entry is
// not passed over, the listing ends with out of memory.
TEST_F(FakeFolderTest, AnEntryThatCannotBeCopiedEndsTheListing) {
    FakeFolder fake({{L"a.txt", L"Z:\\a.txt", kFileAttributes, true},
                     {L"b.txt", L"Z:\\b.txt", kFileAttributes, true},
                     {L"c.txt", L"Z:\\c.txt", kFileAttributes, true}});
    {
        auto dir = Wrap(fake);
        file_object_ptr<i_dir::iterator> entries(dir->list_entries());
        ASSERT_TRUE(entries);
        ASSERT_TRUE(entries->is_ok());
        EXPECT_STREQ(entries->name(), L"a.txt");
        {
            // The enumerator's new id for b.txt passes, the copy of it not.
            refusing_shell_allocator refusing(1);
            entries->next();
        }
        EXPECT_EQ(entries->last_error.Code(), Common::OutOfMemory);
        EXPECT_EQ(entries->name(), nullptr);
    }
    EXPECT_EQ(fake.references, 1u);
}

// The one-entry iterators' copy of their entry, refused as the listing's
// is: no iterator without its entry, out of memory in the folder.
TEST_F(FakeFolderTest, AFoundEntryThatCannotBeCopiedIsNotHandedOut) {
    FakeFolder fake({{L"a.txt", L"Z:\\a.txt", kFileAttributes, true}});
    auto dir = Wrap(fake);
    ITEMIDLIST* id = FakeFolder::NewId(0);
    const std::unique_ptr<file_identifier> identifier(dir->identifier_from_item_id(id, true));
    free_shell_memory(id);
    struct Case {
        const char* name;
        int allocations_before_copy;
        std::function<i_dir::iterator*(i_dir&)> find;
    } const cases[] = {
        {"find_by_name", 1, [](i_dir& folder) { return folder.find_by_name(L"a.txt"); }},  // after the parse's id
        {"find_by_identifier", 0, [&](i_dir& folder) { return folder.find_by_identifier(identifier.get()); }},
        {"self_entry", 0, [](i_dir& folder) { return folder.self_entry(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file_object_ptr<i_dir::iterator> found;
        {
            refusing_shell_allocator refusing(c.allocations_before_copy);
            found.reset(c.find(*dir));
        }
        EXPECT_FALSE(found);
        EXPECT_EQ(dir->last_error.Code(), Common::OutOfMemory);
    }
}

// Each accessor that copies a name, made to run out of memory there: nothing
// escapes, the shell's text is freed and the iterator holds out of memory.
TEST_F(FakeFolderTest, AccessorsThatRunOutOfMemoryReportIt) {
    FakeFolder fake({{L"a long file name.txt", L"Z:\\a long file name.txt", kFileAttributes, true},
                     {L"a long folder name", L"\\\\server\\share\\folder", kFolderAttributes, true}});
    auto dir = Wrap(fake);
    struct Case {
        const char* name;
        const wchar_t* entry;
        std::function<void(i_dir::iterator&)> ask;
    } const cases[] = {
        {"name", L"a long file name.txt", [](i_dir::iterator& entry) { entry.name(); }},
        {"display_name", L"a long file name.txt", [](i_dir::iterator& entry) { entry.display_name(); }},
        {"kind", L"a long folder name", [](i_dir::iterator& entry) { entry.kind(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file_object_ptr<i_dir::iterator> found(dir->find_by_name(c.entry));
        ASSERT_TRUE(found);
        const int given = fake.texts_given;
        bool threw = false;
        {
            refusing_shell_allocator counting(-1);
            allocations_left() = 0;
            try {
                c.ask(*found);
            } catch (...) {
                threw = true;
            }
            allocations_left() = -1;
            EXPECT_EQ(refusing_shell_allocator::frees, fake.texts_given - given) << "a name of the shell's was kept";
        }
        EXPECT_FALSE(threw);
        EXPECT_EQ(found->last_error.Code(), Common::OutOfMemory);
        EXPECT_EQ(found->name(), nullptr);
    }
}

TEST_F(FakeFolderTest, FoundEntriesAreValidatedExceptOnSlowDrives) {
    FakeFolder fake({{L"gone", L"Z:\\gone", kFileAttributes, false},
                     {L"here", L"Z:\\here", kFileAttributes, true},
                     {L"floppy", L"Q:\\", kFolderAttributes, false}});
    auto dir = Wrap(fake);
    struct Case {
        BYTE index;
        bool found;
    } cases[] = {{0, false}, {1, true}, {2, true}};
    for (const Case& c : cases) {
        ITEMIDLIST* id = FakeFolder::NewId(c.index);
        std::unique_ptr<file_identifier> identifier(dir->identifier_from_item_id(id, true));
        free_shell_memory(id);
        file_object_ptr<i_dir::iterator> found(dir->find_by_identifier(identifier.get()));
        EXPECT_EQ(static_cast<bool>(found), c.found) << int(c.index);
        if (c.found) {
            EXPECT_TRUE(dir->is_ok());
            continue;
        }
        EXPECT_EQ(dir->last_error.Code(), Common::OpenError);
        EXPECT_EQ(HresultOf(dir->last_error), static_cast<uint32_t>(E_FAIL));
    }
}

TEST_F(FakeFolderTest, OneEntryIteratorAnswersAndCannotMove) {
    FakeFolder fake(
        {{L"a", L"Z:\\a", kFileAttributes | SFGAO_HIDDEN, true}, {L"b", L"Z:\\b", kFileAttributes, true}});
    auto dir = Wrap(fake);
    file_object_ptr<i_dir::iterator> a(dir->find_by_name(L"a"));
    file_object_ptr<i_dir::iterator> b(dir->find_by_name(L"b"));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->is_hidden());
    EXPECT_FALSE(b->is_hidden());
    EXPECT_EQ(a->subfolder_hint(), 0);

    std::unique_ptr<file_identifier> first(a->identifier());
    std::unique_ptr<file_identifier> second(b->identifier());
    EXPECT_LT(dir->compare_identifiers(first.get(), second.get()), 0);
    EXPECT_GT(dir->compare_identifiers(second.get(), first.get()), 0);
    EXPECT_EQ(dir->compare_identifiers(first.get(), first.get()), 0);

    a->next();
    EXPECT_EQ(a->last_error.Code(), Common::NotSupported);
    EXPECT_EQ(a->name(), nullptr);
    EXPECT_EQ(a->identifier(), nullptr);

    EXPECT_EQ(dir->find_by_name(L"missing"), nullptr);
    EXPECT_EQ(dir->last_error.Code(), Common::FileNotFound);
}

TEST_F(FakeFolderTest, FaultsInShellCodeBecomeTheCallsFailures) {
    struct Case {
        const char* name;
        DWORD fault;
        uint32_t code;
    } const cases[] = {
        {"null read", FakeFolder::kNullRead, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION)},
        {"raised exception", 0xE0424242, 0xE0424242},
        {"raised code of no error severity", 0x40424242, static_cast<uint32_t>(E_UNEXPECTED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFolder fake({{L"a", L"Z:\\a", kFileAttributes, true}});
        {
            auto dir = Wrap(fake);
            ITEMIDLIST* id = FakeFolder::NewId(0);
            std::unique_ptr<file_identifier> identifier(dir->identifier_from_item_id(id, true));
            free_shell_memory(id);
            fake.fault = c.fault;

            EXPECT_EQ(dir->find_by_name(L"a"), nullptr);
            EXPECT_EQ(dir->last_error.Code(), Common::OpenError);
            EXPECT_EQ(HresultOf(dir->last_error), c.code);
            EXPECT_EQ(dir->list_entries(), nullptr);
            EXPECT_EQ(dir->last_error.Code(), Common::OpenError);
            EXPECT_EQ(HresultOf(dir->last_error), c.code);
            EXPECT_EQ(dir->find_by_identifier(identifier.get()), nullptr);
            EXPECT_EQ(HresultOf(dir->last_error), c.code);
            EXPECT_EQ(dir->compare_identifiers(identifier.get(), identifier.get()), -2);
            fake.fault = 0;
        }
        EXPECT_EQ(fake.references, 1u);
    }
}

TEST_F(FakeFolderTest, ComparisonsThatFailAreNeverEqual) {
    FakeFolder fake({{L"a", L"Z:\\a", kFileAttributes, true}});
    auto dir = Wrap(fake);
    ITEMIDLIST* id = FakeFolder::NewId(0);
    std::unique_ptr<file_identifier> identifier(dir->identifier_from_item_id(id, true));
    free_shell_memory(id);
    EXPECT_EQ(dir->compare_identifiers(identifier.get(), identifier.get()), 0);

    fake.compare_failure = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0);  // no sign in its low half
    EXPECT_EQ(dir->compare_identifiers(identifier.get(), identifier.get()), -2);
    fake.compare_failure = S_OK;
    EXPECT_EQ(dir->compare_identifiers(identifier.get(), nullptr), -2);
    EXPECT_EQ(dir->last_error.Code(), Common::OpenError);
}

// Identifiers of other folders reach the shell folder too; only bytes that
// hold a whole item-id list are used as one.
TEST_F(FakeFolderTest, IdentifiersWithoutAnItemIdListAreRefused) {
    FakeFolder fake({{L"a", L"Z:\\a", kFileAttributes, true}});
    auto dir = Wrap(fake);
    struct Case {
        const char* name;
        std::string bytes;
        bool holds_list;
    } const cases[] = {
        {"a Win32 drive identifier", std::string("C:\0", 3), false},
        {"an id longer than the bytes", std::string("\x05\x00\x00\x00", 4), false},
        {"an id of one byte", std::string("\x01\x00\x00\x00", 4), false},
        {"no terminator", std::string("\x03\x00\x00", 3), false},
        {"one id and its terminator", std::string("\x03\x00\x00\x00\x00", 5), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        the_identifier identifier(L"C:", c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(dir->item_id_list(&identifier, true) != nullptr, c.holds_list);
        EXPECT_EQ(dir->item_id_list(&identifier, false) != nullptr, c.holds_list);
        file_object_ptr<i_dir::iterator> found(dir->find_by_identifier(&identifier));
        EXPECT_EQ(static_cast<bool>(found), c.holds_list);
        if (!c.holds_list) {
            EXPECT_EQ(dir->last_error.Code(), Common::OpenError);
            EXPECT_EQ(dir->compare_identifiers(&identifier, &identifier), -2);
        }
    }
}

struct com_bind_probe {
    FakeFolder* fake;
    HRESULT bound;
    HRESULT afterwards;  // CoInitialize after the bind
};

DWORD WINAPI BindOnAThreadWithoutCom(void* argument) {
    auto* probe = static_cast<com_bind_probe*>(argument);
    IShellFolder* child = nullptr;
    ITEMIDLIST* id = FakeFolder::NewId(0);
    probe->bound = bind_shell_folder(probe->fake, id, __uuidof(IShellFolder), reinterpret_cast<void**>(&child));
    free_shell_memory(id);
    probe->afterwards = shell_calls.CoInitialize(nullptr);
    if (SUCCEEDED(probe->afterwards)) shell_calls.CoUninitialize();
    // Released while the thread's COM still stands.
    if (child) safe_release(child);
    return 0;
}

// The folder that a bind gives is used after the bind: the COM that the bind
// needed stays on the thread.
TEST_F(FakeFolderTest, ABindThatNeedsComKeepsItOnTheThread) {
    FakeFolder fake({{L"a", L"Z:\\a", kFolderAttributes, true}});
    fake.bind_needs_com = true;
    com_bind_probe probe{&fake, E_PENDING, E_PENDING};
    const HANDLE thread = CreateThread(nullptr, 0, BindOnAThreadWithoutCom, &probe, 0, nullptr);
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(probe.bound, S_OK);
    EXPECT_EQ(probe.afterwards, S_FALSE);
    EXPECT_EQ(fake.references, 1u);
}

// The 8-bit path of a folder, as a system without the wide call gives it.
constexpr char kAnsiPath[] = "C:\\Caf\xe9 \x80\\";

BOOL WINAPI AnsiFolderPath(PCIDLIST_ABSOLUTE, LPSTR path) {
    std::memcpy(path, kAnsiPath, sizeof kAnsiPath);
    return TRUE;
}

TEST_F(FakeFolderTest, AnsiPathIsReadInTheAnsiCodePage) {
    if (GetACP() != 1252) GTEST_SKIP() << "GetACP gives " << GetACP() << ", the expected text is code page 1252's";
    auto wide = replace_entry(shell_calls.SHGetPathFromIDListW, decltype(shell_calls.SHGetPathFromIDListW){});
    auto ansi = replace_entry(shell_calls.SHGetPathFromIDListA, &AnsiFolderPath);
    FakeFolder fake({});
    file_object_ptr<win32_shell_dir> folder = Wrap(fake);
    EXPECT_STREQ(folder->system_path(), L"C:\\Caf\u00e9 \u20ac\\");
}

UINT WINAPI ShiftJis() { return 932; }

// C:\U+65E5U+672C\ in code page 932.
constexpr char kNihonPath[] = "C:\\\x93\xfa\x96\x7b\\";
constexpr wchar_t kNihonWidePath[] = L"C:\\\u65e5\u672c\\";

BOOL WINAPI NihonFolderPath(PCIDLIST_ABSOLUTE, LPSTR path) {
    std::memcpy(path, kNihonPath, sizeof kNihonPath);
    return TRUE;
}

// A folder's 8-bit path and an 8-bit display name are read in the 9x
// layer's code page, as the layer reads the ANSI functions' texts.
TEST_F(FakeFolderTest, AnsiTextsAreReadInTheLayersCodePage) {
    if (!IsValidCodePage(932)) GTEST_SKIP() << "IsValidCodePage: no code page 932";
    auto code_page = replace_entry(Windows::Layer9xFunctions.codePage, &ShiftJis);
    auto wide = replace_entry(shell_calls.SHGetPathFromIDListW, decltype(shell_calls.SHGetPathFromIDListW){});
    auto ansi = replace_entry(shell_calls.SHGetPathFromIDListA, &NihonFolderPath);
    FakeFolder fake({});
    file_object_ptr<win32_shell_dir> folder = Wrap(fake);
    EXPECT_STREQ(folder->system_path(), kNihonWidePath);

    STRRET name{};
    name.uType = STRRET_CSTR;
    std::memcpy(name.cStr, kNihonPath, sizeof kNihonPath);
    std::wstring text;
    strret_to_text(&name, nullptr, text);
    EXPECT_EQ(text, kNihonWidePath);
}

// Holds the shell's set-up long enough for a second first use to arrive.
struct slow_ole_initialise {
    static HRESULT WINAPI Call(LPVOID reserved) {
        ++calls;
        Sleep(300);
        return real(reserved);
    }
    static inline decltype(shell_entry_points::OleInitialize) real;
    static inline std::atomic<int> calls{0};
};

DWORD WINAPI TakeShellRoot(LPVOID into) {
    *static_cast<win32_shell_dir**>(into) = shell_root_dir();
    return 0;
}

TEST(ShellRoot, TwoFirstUsesAtOnceMakeOneRoot) {
    ASSERT_TRUE(shell_root_dir());  // binds the entry points, which stay bound
    release_shell_globals();
    slow_ole_initialise::real = shell_calls.OleInitialize;
    slow_ole_initialise::calls = 0;
    win32_shell_dir* roots[2] = {};
    {
        auto slow = replace_entry(shell_calls.OleInitialize, &slow_ole_initialise::Call);
        HANDLE threads[2];
        for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, TakeShellRoot, &roots[i], 0, nullptr);
        ASSERT_TRUE(threads[0] && threads[1]);
        EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 10000), WAIT_OBJECT_0);
        for (HANDLE thread : threads) CloseHandle(thread);
    }
    EXPECT_TRUE(roots[0]);
    EXPECT_EQ(roots[0], roots[1]);
    EXPECT_EQ(slow_ole_initialise::calls.load(), 1) << "the shell was set up once";
    // The root again of this thread, for the tests that follow.
    release_shell_globals();
    EXPECT_TRUE(shell_root_dir());
}

TEST(ShellFolderKind, Table) {
    struct Case {
        const wchar_t* parsing_name;
        int kind;
    } cases[] = {
        {L"\\\\server", entry_kind::server},
        {L"\\\\server\\share", entry_kind::share},
        {L"\\\\server\\share\\dir", entry_kind::dir},
        {L"::{20d04fe0-3aea-1069-a2d8-08002b30309d}", entry_kind::computer},
        {L"::{208D2C60-3AEA-1069-A2D7-08002B30309D}", entry_kind::network},
        {L"::{450d8fba-ad25-11d0-98a8-0800361b1103}", entry_kind::documents},
        {L"::{20D04FE0-3AEA-1069-A2D8-08002B30309}", entry_kind::dir},
        {L"c:\\", entry_kind::fixed_drive},
        {L"C:\\x", entry_kind::dir},
        {L"", entry_kind::dir},
    };
    for (const Case& c : cases) EXPECT_EQ(shell_folder_kind(c.parsing_name), c.kind) << c.parsing_name;
}

TEST(ShellErrors, HresultSelectsTheCodeAndBecomesTheCause) {
    struct Case {
        HRESULT result;
        uint32_t code;
    } cases[] = {
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), Common::AccessDenied},
        {E_FAIL, Common::OpenError},
        {static_cast<HRESULT>(0x80070000 | 0xFFFF), Common::OpenError},
    };
    for (const Case& c : cases) {
        const Common::Error error = hresult_error(1, c.result, Common::OpenError);
        EXPECT_EQ(error.Code(), c.code) << std::hex << c.result;
        EXPECT_EQ(HresultOf(error), static_cast<uint32_t>(c.result));
    }
}

// ---------------------------------------------------------------------------
// On the system's shell.

HRESULT WINAPI FailingFolderPath(HWND, int, HANDLE, DWORD, LPWSTR) { return E_FAIL; }
decltype(shell_entry_points::SHGetFolderPathW) real_folder_path;

TEST_F(ShellTest, DesktopIsTheEmptyListAndItsOwnParent) {
    EXPECT_EQ(item_id_list_size(root->absolute_list()), 2u);
    file_object_ptr<i_dir> parent(root->open_dir_by_name(L".."));
    ASSERT_TRUE(parent);
    EXPECT_TRUE(root->is_ok());
    EXPECT_EQ(item_id_list_size(parent->item_id_list(nullptr, false)), 2u);

    file_object_ptr<i_dir::iterator> self(root->self_entry());
    ASSERT_TRUE(self);
    std::unique_ptr<file_identifier> identifier(self->identifier());
    ASSERT_TRUE(identifier);
    EXPECT_EQ(item_id_list_size(root->item_id_list(identifier.get(), true)), 2u);
    self->next();
    EXPECT_EQ(self->last_error.Code(), Common::NotSupported);
}

TEST_F(ShellTest, FoldersByPathKnowTheirPathsAndRelations) {
    ASSERT_TRUE(CreateDirectoryW((scratch + L"inner").c_str(), nullptr));
    EXPECT_EQ(PathOf(*folder), scratch);

    file_object_ptr<i_dir> inner(folder->open_dir_by_name(L"inner"));
    ASSERT_TRUE(inner) << std::hex << folder->last_error.Code();
    EXPECT_EQ(PathOf(*inner), scratch + L"inner\\");
    file_object_ptr<i_dir> same(folder->open_dir_by_name(L"."));
    file_object_ptr<i_dir> back(inner->open_dir_by_name(L".."));
    ASSERT_TRUE(same && back);
    EXPECT_EQ(PathOf(*back), scratch);

    EXPECT_EQ(folder->relation_to(inner.get()), 1);
    EXPECT_EQ(inner->relation_to(folder.get()), 2);
    EXPECT_EQ(folder->relation_to(same.get()), 0);
    EXPECT_EQ(root->relation_to(inner.get()), 1);
    EXPECT_EQ(folder->relation_to(nullptr), 2);

    const wchar_t* path = L"inner\\leaf";
    file_object_ptr<i_dir> parent(folder->open_path_parent(&path));
    ASSERT_TRUE(parent);
    EXPECT_STREQ(path, L"leaf");
    EXPECT_EQ(PathOf(*parent), scratch + L"inner\\");

    EXPECT_EQ(folder->open_dir_by_name(L"missing"), nullptr);
    EXPECT_TRUE(folder->has_error());
    EXPECT_EQ(folder->open_file_by_name(L"x", false), nullptr);
    EXPECT_EQ(folder->last_error.Code(), Common::NotSupported);
}

TEST_F(ShellTest, AFolderOpenedByARelativeNameListsItsOwnEntries) {
    ASSERT_TRUE(CreateDirectoryW((scratch + L"inner").c_str(), nullptr));
    WriteTestFile(scratch + L"inner\\marker.txt", "x");
    file_object_ptr<i_dir> inner(folder->open_dir_by_name(L"inner"));
    ASSERT_TRUE(inner) << std::hex << folder->last_error.Code();
    file_object_ptr<i_dir::iterator> entries(inner->list_entries());
    ASSERT_TRUE(entries) << std::hex << inner->last_error.Code();
    std::vector<std::wstring> names;
    for (; entries->is_ok(); entries->next()) names.emplace_back(entries->name());
    EXPECT_EQ(names, std::vector<std::wstring>{L"marker.txt"});
}

// Another thread may be using the process-wide root: the shell folder opens
// its Win32 folders through a root of its own.
TEST_F(ShellTest, Win32FoldersAreOpenedWithoutTheSharedRoot) {
    win32_dir* shared = root_dir();
    ASSERT_TRUE(shared);
    shared->store_error(1, 1, Common::ReadError);
    file_object_ptr<i_dir> system(folder->system_dir());
    ASSERT_TRUE(system) << std::hex << folder->last_error.Code();
    EXPECT_TRUE(folder->is_ok());
    EXPECT_EQ(PathOf(*system), scratch);
    EXPECT_EQ(shared->last_error.Code(), Common::ReadError);
    shared->take_error();
}

TEST_F(ShellTest, ListsAFoldersEntries) {
    WriteTestFile(scratch + L"data.bin", "12345");
    ASSERT_TRUE(CreateDirectoryW((scratch + L"sub").c_str(), nullptr));

    file_object_ptr<i_dir::iterator> entries(folder->list_entries());
    ASSERT_TRUE(entries) << std::hex << folder->last_error.Code();
    std::set<std::wstring> names;
    uint64_t file_size = 0;
    for (; entries->is_ok(); entries->next()) {
        const std::wstring name = entries->name();
        names.insert(name);
        if (name == L"sub") {
            EXPECT_EQ(entries->kind(), entry_kind::dir);
            file_object_ptr<i_dir> sub(folder->open_dir_by_iterator(entries.get()));
            ASSERT_TRUE(sub);
            EXPECT_EQ(PathOf(*sub), scratch + L"sub\\");
        } else {
            EXPECT_EQ(entries->kind(), entry_kind::file);
            EXPECT_EQ(entries->subfolder_hint(), 0);
            file_size = entries->size();
        }
    }
    EXPECT_EQ(entries->last_error.Code(), Common::EndOfFile);
    EXPECT_EQ(names, (std::set<std::wstring>{L"data.bin", L"sub"}));
    if (file_size == 0) GTEST_SKIP() << "IShellFolder2::GetDetailsEx gives no size (E_NOTIMPL on Wine)";
    EXPECT_EQ(file_size, 5u);
}

TEST_F(ShellTest, EmptyFolderListsNothingWithoutAnError) {
    file_object_ptr<i_dir::iterator> entries(folder->list_entries());
    ASSERT_TRUE(entries);
    EXPECT_TRUE(folder->is_ok());
    EXPECT_EQ(entries->last_error.Code(), Common::EndOfFile);
}

TEST_F(ShellTest, IdentifiersRoundTripThroughTheirFolders) {
    WriteTestFile(scratch + L"item.txt", "x");
    file_object_ptr<i_dir::iterator> found(folder->find_by_name(L"item.txt"));
    ASSERT_TRUE(found) << std::hex << folder->last_error.Code();
    std::unique_ptr<file_identifier> identifier(found->identifier());
    ASSERT_TRUE(identifier);

    file_object_ptr<i_dir::iterator> again(folder->find_by_identifier(identifier.get()));
    ASSERT_TRUE(again);
    EXPECT_STREQ(again->name(), L"item.txt");

    const ITEMIDLIST* absolute = folder->item_id_list(identifier.get(), false);
    ASSERT_TRUE(absolute);
    const item_id_bytes copy(reinterpret_cast<const char*>(absolute), item_id_list_size(absolute));
    dir_entry_location parent = folder->open_item_parent(win32_shell_dir::as_list(copy));
    file_object_ptr<i_dir> parent_folder(parent.folder);
    std::unique_ptr<file_identifier> parent_identifier(parent.identifier);
    ASSERT_TRUE(parent_folder && parent_identifier);
    EXPECT_EQ(PathOf(*parent_folder), scratch);
    EXPECT_EQ(parent_folder->compare_identifiers(parent_identifier.get(), identifier.get()), 0);

    file_object_ptr<i_dir> not_a_folder(folder->open_dir_by_identifier(nullptr));
    EXPECT_FALSE(not_a_folder);
    EXPECT_EQ(folder->last_error.Code(), Common::OpenError);
}

TEST_F(ShellTest, ComputerHasNoPathAndListsTheDrives) {
    file_object_ptr<i_dir> computer(root->open_special_dir(entry_kind::computer));
    ASSERT_TRUE(computer) << std::hex << root->last_error.Code();
    EXPECT_STREQ(computer->system_path(), L"");
    EXPECT_EQ(computer->volume_kind(), entry_kind::unknown_drive);

    file_object_ptr<i_dir::iterator> entries(computer->list_entries());
    ASSERT_TRUE(entries);
    bool saw_c = false;
    for (; entries->is_ok(); entries->next()) {
        if (std::wstring(entries->name()) != L"C:\\") continue;
        saw_c = true;
        EXPECT_EQ(entries->kind(), entry_kind::fixed_drive);
        file_object_ptr<i_dir> drive(computer->open_dir_by_iterator(entries.get()));
        ASSERT_TRUE(drive);
        EXPECT_STREQ(drive->system_path(), L"C:\\");
    }
    EXPECT_TRUE(saw_c);
}

TEST_F(ShellTest, SpecialFolders) {
    wchar_t expected[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(shell_calls.SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, expected)));
    file_object_ptr<i_dir> common(root->open_special_dir(entry_kind::common_app_data));
    ASSERT_TRUE(common) << std::hex << root->last_error.Code();
    EXPECT_EQ(PathOf(*common), std::wstring(expected) + L"\\");

    // The Win32 folders ask the shell for the same place.
    file_object_ptr<i_dir> through_win32(current_dir()->open_special_dir(entry_kind::common_app_data));
    ASSERT_TRUE(through_win32) << std::hex << current_dir()->last_error.Code();
    EXPECT_EQ(PathOf(*through_win32), std::wstring(expected) + L"\\");

    EXPECT_EQ(root->open_special_dir(entry_kind::temp), nullptr);
    EXPECT_EQ(root->last_error.Code(), Common::NotSupported);

    {
        auto replaced = replace_entry(shell_calls.SHGetFolderPathW, &FailingFolderPath);
        EXPECT_EQ(root->open_special_dir(entry_kind::app_data), nullptr);
        EXPECT_EQ(root->last_error.Code(), Common::OpenError);
    }
    {
        auto replaced = replace_entry(shell_calls.SHGetFolderPathW, decltype(shell_calls.SHGetFolderPathW){});
        EXPECT_EQ(root->open_special_dir(entry_kind::local_app_data), nullptr);
        EXPECT_EQ(root->last_error.Code(), Common::NotSupported);
    }
}

TEST_F(ShellTest, ANullNameIsRefusedAsTheWin32FoldersRefuseIt) {
    file_object_ptr<win32_dir> win32(new_root_dir());
    ASSERT_TRUE(win32);
    EXPECT_EQ(win32->open_dir_by_name(nullptr), nullptr);
    EXPECT_EQ(win32->last_error.Code(), Common::OpenError);
    for (i_dir* shell : {static_cast<i_dir*>(root), folder.get()}) {
        EXPECT_EQ(shell->open_dir_by_name(nullptr), nullptr);
        EXPECT_EQ(shell->last_error.Code(), win32->last_error.Code());
    }
}

// The shell cannot name the user's application-data folder; the local one
// it can.
HRESULT WINAPI FolderPathWithoutAppData(HWND window, int csidl, HANDLE token, DWORD flags, LPWSTR path) {
    if ((csidl & ~CSIDL_FLAG_CREATE) == CSIDL_APPDATA) return E_FAIL;
    return real_folder_path(window, csidl, token, flags, path);
}

struct special_folder_asker {
    int kind;
    std::wstring expected;  // empty: the open fails
    std::atomic<int> asked{0};
    std::atomic<int> wrong{0};
};

// Enough asks for the threads' calls to overlap on a slow machine too.
constexpr int kLeastAsks = 20;

// Asks a Win32 folder of its own for the folder again and again, for 2 s
// and at least kLeastAsks times, and counts the answers that are not the
// expected one.
DWORD WINAPI AskForTheSpecialFolder(void* argument) {
    auto* own = static_cast<special_folder_asker*>(argument);
    file_object_ptr<win32_dir> from(new_root_dir());
    const DWORD start = GetTickCount();
    while (own->asked.load() < kLeastAsks || GetTickCount() - start < 2000) {
        ++own->asked;
        file_object_ptr<i_dir> opened(from->open_special_dir(own->kind));
        const bool right = own->expected.empty() ? !opened && from->last_error.Code() == Common::OpenError
                                                 : opened && from->is_ok() && PathOf(*opened) == own->expected;
        if (!right) ++own->wrong;
        from->take_error();
    }
    return 0;
}

// Threads, each with a Win32 folder of its own, ask for application-data
// folders at once, two failing and one not, many times over: each gets its
// own answer, never another's.
TEST_F(ShellTest, SpecialFoldersAskedFromThreadsAtOnceGetTheirOwnAnswers) {
    wchar_t local[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(shell_calls.SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local)));
    special_folder_asker askers[] = {{entry_kind::app_data, L""},
                                     {entry_kind::app_data, L""},
                                     {entry_kind::local_app_data, std::wstring(local) + L"\\"}};
    real_folder_path = shell_calls.SHGetFolderPathW;
    auto replaced = replace_entry(shell_calls.SHGetFolderPathW, &FolderPathWithoutAppData);
    HANDLE threads[std::size(askers)];
    for (size_t i = 0; i < std::size(askers); ++i) {
        threads[i] = CreateThread(nullptr, 0, AskForTheSpecialFolder, &askers[i], 0, nullptr);
        ASSERT_TRUE(threads[i]);
    }
    EXPECT_EQ(WaitForMultipleObjects(std::size(threads), threads, TRUE, 100000), WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);
    for (const special_folder_asker& a : askers) {
        EXPECT_GE(a.asked.load(), kLeastAsks) << a.kind;
        EXPECT_EQ(a.wrong.load(), 0) << a.kind << " asked " << a.asked.load();
    }
}

TEST_F(ShellTest, ControlAnswersTheSystemPath) {
    system_path_request request{};
    request.code = control_code::get_system_path;
    folder->control(request);
    EXPECT_EQ(std::wstring(request.result), scratch);
    control_request unknown{four_letter_code("ZZZZ")};
    folder->control(unknown);
    EXPECT_EQ(folder->last_error.Code(), Common::NotSupported);
}

}  // namespace
