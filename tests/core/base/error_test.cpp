/*
 * Exercises reference-counted error records and the Error handle that wraps them. Builders return
 * a record with a count of 0, and wrapping it in an Error takes the first reference. A logging
 * record kind lets the chain tests see which records a release frees, in what order, and what
 * happens when a clone fails. It does this through file-level state that each fixture test resets.
 * Further tests cover cause chains with copy-on-write, the shared out-of-memory record that extra
 * releases never free, system message tidying, and the catalogue words for file-system codes.
 */
#include "core/base/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/core/message_table_fixture.h"
#include "tests/support/catalogue_writer.h"
#include "tests/support/test_paths.h"

namespace {

using Common::Error;
using Common::ErrorRecord;
using Common::ErrorRecordHeaderSize;

// Site and Module together form each record's 64-bit tag, with Module in the high half, so these
// two give 0xABCD00001234.
constexpr uint32_t Site = 0x1234;
constexpr uint32_t Module = 0xABCD;

// toUTF8String appends to out and returns it, so out must start empty for the result to hold the
// text alone.
std::string Utf8(const icu::UnicodeString& text) {
    std::string out;
    return text.toUTF8String(out);
}

// Reads the reference count with a sequentially consistent atomic load instead of a plain field
// read.
int32_t CountOf(const ErrorRecord* record) { return __atomic_load_n(&record->count, __ATOMIC_SEQ_CST); }

// A kind whose Free logs the records it frees, so that tests see what a
// release frees and in which order.
std::vector<uint32_t> freedCodes;
// When set, the logging kind's Clone returns null, so a test can force the failure path of
// copy-on-write.
bool failClone = false;

// Logs the code before handing the record to the common free, so the log order is the free order.
void LoggingFree(ErrorRecord* record) {
    freedCodes.push_back(record->code);
    Common::FreeErrorRecord(record);
}

ErrorRecord* MaybeFailingClone(const ErrorRecord* record) {
    return failClone ? nullptr : Common::CloneErrorRecord(record);
}

// Only Free and Clone differ from the stock routines; the rest report no text and no fields.
const Common::ErrorRecordOps LoggingOps = {LoggingFree,         MaybeFailingClone,     Common::NoErrorText,
                                           Common::NoIntField,  Common::NoNarrowField, Common::NoWideField,
                                           Common::NoFieldNames};

class ErrorRecordTest : public testing::Test {
protected:
    // The log and the clone switch are globals that outlive each test, so they must start clean.
    void SetUp() override {
        freedCodes.clear();
        failClone = false;
    }
    // Built with the header size alone, so the record carries no payload.
    static Error Logged(uint32_t code) {
        return Error(Common::AllocateErrorRecord(ErrorRecordHeaderSize, Site, Module, code, LoggingOps));
    }
    // head -> middle -> tail, each held only by its predecessor.
    static Error Chain() {
        Error tail = Logged(3);
        Error middle = Logged(2);
        middle.SetCause(tail);
        Error head = Logged(1);
        head.SetCause(middle);
        // Returning destroys the local handles to tail and middle, leaving each held only by its
        // predecessor's cause link.
        return head;
    }
};

// One builder's expected header and payload; a null text skips the text check.
struct BuilderCase {
    const char* name;
    ErrorRecord* (*build)();
    const Common::ErrorRecordOps* routines;
    uint32_t code;
    uint32_t size;  // the size word
    uint32_t textOffset;
    const char* text;  // UTF-8 of the record's own text
};

// Sizes are the header plus the payload. "caf" plus one byte plus a terminator gives header + 5. A
// null text adds nothing and leaves textOffset 0. Two wide units plus a terminator take 6 bytes.
// The win32 row expects code 0xFFF0 and its value in the size word.
const BuilderCase builderCases[] = {
    {"plain", [] { return Common::CreateErrorRecord(Site, Module, 0x40013); }, &Common::PlainErrorRecordOps, 0x40013,
     ErrorRecordHeaderSize, 0, ""},
    {"narrow", [] { return Common::CreateNarrowTextErrorRecord(Site, Module, 7, "caf\xE9"); },
     &Common::NarrowTextErrorRecordOps, 7, ErrorRecordHeaderSize + 5, ErrorRecordHeaderSize, "caf\xC3\xA9"},
    {"narrow empty", [] { return Common::CreateNarrowTextErrorRecord(Site, Module, 7, ""); },
     &Common::NarrowTextErrorRecordOps, 7, ErrorRecordHeaderSize + 1, ErrorRecordHeaderSize, ""},
    {"narrow null", [] { return Common::CreateNarrowTextErrorRecord(Site, Module, 7, nullptr); },
     &Common::NarrowTextErrorRecordOps, 7, ErrorRecordHeaderSize, 0, ""},
    {"wide", [] { return Common::CreateWideTextErrorRecord(Site, Module, 8, L"\u20ACx"); },
     &Common::WideTextErrorRecordOps, 8, ErrorRecordHeaderSize + 6, ErrorRecordHeaderSize,
     "\xE2\x82\xAC"
     "x"},
    {"wide null", [] { return Common::CreateWideTextErrorRecord(Site, Module, 8, nullptr); },
     &Common::WideTextErrorRecordOps, 8, ErrorRecordHeaderSize, 0, ""},
    {"win32", [] { return Common::CreateWin32ErrorRecord(Site, Module, 0x80070002); }, &Common::Win32ErrorRecordOps,
     0xFFF0, 0x80070002, 0, nullptr},
};

TEST_F(ErrorRecordTest, BuildersFillHeaderAndPayload) {
    for (const BuilderCase& c : builderCases) {
        SCOPED_TRACE(c.name);
        // Builders return a record that no handle owns yet, so its count starts at 0.
        ErrorRecord* record = c.build();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(CountOf(record), 0);
        EXPECT_EQ(record->code, c.code);
        EXPECT_EQ(record->cause, nullptr);
        EXPECT_EQ(record->routines, c.routines);
        EXPECT_EQ(record->size, c.size);
        EXPECT_EQ(record->textOffset, c.textOffset);
        EXPECT_EQ(RecordTag(*record), (uint64_t{Module} << 32) | Site);
        // Wrapping the raw record takes its first reference, and the handle's destruction at the
        // end of each pass frees it.
        Error held(record);
        EXPECT_EQ(CountOf(record), 1);
        if (c.text) {
            EXPECT_EQ(Utf8(held.Text()), c.text);
        }
    }
}

TEST_F(ErrorRecordTest, CodeZeroBuildsNothingWhateverTheMessage) {
    EXPECT_EQ(Common::CreateErrorRecord(Site, Module, 0), nullptr);
    EXPECT_EQ(Common::CreateNarrowTextErrorRecord(Site, Module, 0, "text"), nullptr);
    EXPECT_EQ(Common::CreateWideTextErrorRecord(Site, Module, 0, L"text"), nullptr);
    // A zero code means no error, so even the Error constructors yield a null record and drop the
    // text.
    EXPECT_EQ(Error(Site, Module, 0, "text").Record(), nullptr);
    EXPECT_EQ(Error(Site, Module, 0, L"text").Code(), 0u);
}

TEST_F(ErrorRecordTest, CopiesShareAndAssignmentKeepsCounts) {
    Error first(Site, Module, 5);
    ErrorRecord* record = first.Record();
    {
        Error second = first;
        EXPECT_EQ(second.Record(), record);
        EXPECT_EQ(CountOf(record), 2);
        // Self-assignment must not lower the count, or the record could be freed while still held.
        second = second;  // self-assignment
        EXPECT_EQ(CountOf(record), 2);
        second = Error();
        EXPECT_EQ(CountOf(record), 1);
        second = first;
        EXPECT_EQ(CountOf(record), 2);
    }
    // Once second goes out of scope, only first holds the record.
    EXPECT_EQ(CountOf(record), 1);
}

TEST_F(ErrorRecordTest, ReleasingUnsharedChainFreesEveryLinkHeadFirst) {
    { Error head = Chain(); }
    // Head's count reaching 0 frees it and releases its cause, and so on down the chain, which
    // gives the order 1, 2, 3.
    EXPECT_EQ(freedCodes, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(ErrorRecordTest, ReleaseStopsAtLinkHeldElsewhere) {
    Error middle;
    {
        Error head = Chain();
        // Record 2 is now held twice: by this handle and by head's cause link.
        middle = head.GetCause();
    }
    // Freeing head drops only one of record 2's references, so the release stops there and record
    // 3 survives too.
    EXPECT_EQ(freedCodes, (std::vector<uint32_t>{1}));
    EXPECT_EQ(middle.Code(), 2u);
    EXPECT_EQ(middle.GetCause().Code(), 3u);
    // Dropping the last holder of record 2 frees it and then its cause.
    middle = Error();
    EXPECT_EQ(freedCodes, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(ErrorRecordTest, SetCauseOnUnsharedRecordChangesItInPlace) {
    Error error = Logged(1);
    ErrorRecord* record = error.Record();
    error.SetCause(Logged(2));
    error.SetCause(Logged(3));
    // A record with a single holder is changed in place, so the handle keeps the same record and
    // the replaced cause is released.
    EXPECT_EQ(error.Record(), record);
    EXPECT_EQ(freedCodes, (std::vector<uint32_t>{2}));  // the replaced cause
    EXPECT_EQ(error.GetCause().Code(), 3u);
}

TEST_F(ErrorRecordTest, SetCauseOnSharedRecordClonesAndLeavesOtherHandleAlone) {
    Error error = Logged(1);
    error.SetCause(Logged(2));
    Error other = error;
    // error and other share record 1 (count 2), so SetCause clones it first. The clone takes cause
    // 3 while the original keeps cause 2.
    error.SetCause(Logged(3));
    EXPECT_NE(error.Record(), other.Record());
    EXPECT_EQ(CountOf(error.Record()), 1);
    EXPECT_EQ(CountOf(other.Record()), 1);
    EXPECT_EQ(error.Code(), 1u);
    EXPECT_EQ(error.GetCause().Code(), 3u);
    EXPECT_EQ(other.GetCause().Code(), 2u);
    // Nothing is freed, because record 1 and cause 2 are still held through other.
    EXPECT_TRUE(freedCodes.empty());
}

TEST_F(ErrorRecordTest, SetCauseWhenCloneFailsDropsTheCause) {
    Error error = Logged(1);
    Error other = error;
    // When the clone fails, the shared record can't be changed, so the new cause is released
    // instead of attached.
    failClone = true;
    error.SetCause(Logged(2));
    EXPECT_EQ(error.Record(), other.Record());
    EXPECT_EQ(error.GetCause().Record(), nullptr);
    EXPECT_EQ(freedCodes, (std::vector<uint32_t>{2}));
}

TEST_F(ErrorRecordTest, SetCauseOfNoErrorBecomesTheCause) {
    Error cause(Site, Module, 9);
    Error none(Site, Module, 0, "ignored");
    // A no-error handle has no record to carry a cause, so it takes a reference to the cause
    // itself.
    none.SetCause(cause);
    EXPECT_EQ(none.Record(), cause.Record());
    EXPECT_EQ(CountOf(cause.Record()), 2);
}

TEST_F(ErrorRecordTest, Win32CauseStoresTheHResultForm) {
    const struct {
        int32_t win32Code;
        uint32_t stored;
    } cases[] = {{5, 0x80070005}, {0, 0}, {0x12345, 0x80072345}, {-2147024891, 0x80070005}, {-1, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.win32Code);
        Error error(Site, Module, 0x40014);
        error.SetWin32Cause(c.win32Code);
        const ErrorRecord* cause = error.GetCause().Record();
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->code, 0xFFF0u);
        EXPECT_EQ(cause->routines->GetIntField(cause, "code"), c.stored);
    }
}

TEST_F(ErrorRecordTest, Win32RecordAnswersOnlyItsCodeField) {
    ErrorRecord* record = Common::CreateWin32ErrorRecord(Site, Module, 0x80070005);
    Error held(record);
    // Field names must match exactly: a different case or a longer name reads as 0.
    EXPECT_EQ(record->routines->GetIntField(record, "code"), 0x80070005u);
    EXPECT_EQ(record->routines->GetIntField(record, "Code"), 0u);
    EXPECT_EQ(record->routines->GetIntField(record, "code2"), 0u);
    EXPECT_STREQ(record->routines->GetFieldNames(record), "code");
    EXPECT_EQ(record->routines->GetNarrowField(record, "code"), nullptr);
    EXPECT_EQ(record->routines->GetWideField(record, "code"), nullptr);

    // This kind's clone copies the value held in the size word and starts at count 1, so it is
    // released directly here instead of being wrapped.
    ErrorRecord* clone = record->routines->Clone(record);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->size, 0x80070005u);  // the value, not a block length
    EXPECT_EQ(CountOf(clone), 1);
    Common::ReleaseErrorRecord(clone);
}

TEST(SystemErrorTextTest, TidiesLineEndsAndOneLineFullStop) {
    const struct {
        const char16_t* raw;
        const char16_t* tidy;
    } cases[] = {
        {u"Access is denied.\r\n", u"Access is denied"},
        {u"First line.\r\nSecond line.\r\n", u"First line.\nSecond line."},
        {u"No full stop\n", u"No full stop"},
        {u"a\r.b", u"a.b"},
        {u".", u""},
        {u"\r\n", u""},
        {u"", u""},
    };
    // Carriage returns are removed and a trailing line break is dropped. The final full stop goes
    // only when the text is one line, so "." becomes empty but the two-line case keeps its stops.
    for (const auto& c : cases) {
        Processor::String text{icu::UnicodeString(c.raw)};
        Common::TidySystemMessage(text);
        EXPECT_EQ(text, icu::UnicodeString(c.tidy)) << Utf8(icu::UnicodeString(c.raw));
    }
}

TEST(OutOfMemoryRecordTest, SurvivesEveryHandleAndEveryRelease) {
    // The same record comes back on every call, so counts are checked relative to whatever it held
    // on entry.
    ErrorRecord* record = Common::OutOfMemoryErrorRecord();
    EXPECT_EQ(record->code, 0xFFF2u);
    EXPECT_EQ(RecordTag(*record), 0u);
    const int32_t before = CountOf(record);
    {
        // The temporary Error adds one reference and gives it back, so the 100 copies leave
        // exactly 100 more.
        std::vector<Error> handles(100, Error(record));
        EXPECT_EQ(CountOf(record), before + 100);
    }
    EXPECT_EQ(CountOf(record), before);
    // Releases nobody took never bring it to 0, so it is never freed.
    for (int i = 0; i < before + 5; ++i) Common::ReleaseErrorRecord(record);
    // Releases beyond the held ones stop at 1, so the record stays valid and can be wrapped again.
    EXPECT_EQ(CountOf(record), 1);
    EXPECT_EQ(record->code, 0xFFF2u);
    Error again(record);
    EXPECT_EQ(again.Code(), 0xFFF2u);
}

TEST(OutOfMemoryRecordTest, IsNeverChangedInPlaceAndClonesCompletely) {
    Error error(Common::OutOfMemoryErrorRecord());
    for (int i = 0; i < 3; ++i) Common::ReleaseErrorRecord(Common::OutOfMemoryErrorRecord());  // count back to 1
    // Even with a single holder, the shared record is not changed in place. SetCause clones it, so
    // the shared one keeps no cause.
    error.SetCause(Error(Site, Module, 0x40001));
    EXPECT_NE(error.Record(), Common::OutOfMemoryErrorRecord());
    EXPECT_EQ(Common::OutOfMemoryErrorRecord()->cause, nullptr);

    // The clone is an ordinary plain record with the same code, no payload and one holder.
    const ErrorRecord* clone = error.Record();
    EXPECT_EQ(clone->code, 0xFFF2u);
    EXPECT_EQ(clone->routines, &Common::PlainErrorRecordOps);
    EXPECT_EQ(clone->size, ErrorRecordHeaderSize);
    EXPECT_EQ(clone->textOffset, 0u);
    EXPECT_EQ(CountOf(clone), 1);
    EXPECT_EQ(error.GetCause().Code(), 0x40001u);
}

TEST(NullReferenceTest, ThrowsCatchableAsCommonError) {
    try {
        // The throw must reach the Common::Error handler, where its code and its own text are
        // checked.
        Processor::ThrowNullReference();
        FAIL() << "nothing thrown";
    } catch (const Common::Error& error) {
        EXPECT_EQ(error.Code(), 0x10001u);
        EXPECT_EQ(Utf8(error.Text()), "Attempt to use null reference.");
    }
}

TEST(NoErrorTest, IsNull) {
    EXPECT_EQ(Common::NoError.Record(), nullptr);
    EXPECT_FALSE(Common::NoError.IsError());
}

// Each file-system code with the catalogue entry that words it.
const std::map<uint32_t, int> fileSystemEntries = {
    {0x40001, 734}, {0x40002, 722}, {0x40003, 740}, {0x40004, 721}, {0x40005, 738}, {0x40006, 732}, {0x40007, 731},
    {0x40008, 735}, {0x40009, 736}, {0x4000a, 719}, {0x4000b, 729}, {0x4000c, 733}, {0x4000d, 718}, {0x4000e, 739},
    {0x4000f, 717}, {0x40010, 720}, {0x40011, 727}, {0x40012, 728}, {0x40013, 715}, {0x40014, 714}, {0x40015, 724},
    {0x40016, 725}, {0x40017, 723}, {0x40019, 716}, {0x4001a, 737}};

class FileErrorTextTest : public testing::Test {
protected:
    // Renders through FileErrorText as UTF-8, so expectations compare as std::string.
    static std::string Display(const Error& error) { return Utf8(Processor::FileErrorText(error)); }
};

TEST_F(FileErrorTextTest, FileSystemCodesTakeTheirCatalogueEntry) {
    std::map<int, fixtures::CatalogueText> entries;
    // Entries 700 to 759 each read "entry N", so a wrong mapping shows as the wrong number rather
    // than as empty text.
    for (int entry = 700; entry < 760; ++entry) {
        std::u16string words = u"entry ";
        for (char digit : std::to_string(entry)) words.push_back(static_cast<char16_t>(digit));
        entries.emplace(entry, fixtures::CatalogueText(words.c_str()));
    }
    fixtures::MessageTableFill table(fixtures::WriteCatalogue(entries));
    for (const auto& [code, entry] : fileSystemEntries)
        EXPECT_EQ(Display(Error(Site, Module, code)), "entry " + std::to_string(entry)) << std::hex << code;
    // Codes outside the map find no entry and give empty text; these include the gap at 0x40018
    // and the codes just past each end of the range.
    for (uint32_t code : {0x40000u, 0x40018u, 0x4001bu, 0xFFF2u, 0x10001u, 0x50001u})
        EXPECT_EQ(Display(Error(Site, Module, code)), "") << std::hex << code;
}

TEST_F(FileErrorTextTest, OwnTextWinsAndEmptyTextFallsBack) {
    std::string catalogue;
    // Reads the catalogue at MessageCataloguePath, so the expected words come from that file.
    ASSERT_TRUE(fixtures::ReadFile(fixtures::MessageCataloguePath(), catalogue));
    fixtures::MessageTableFill table(catalogue);
    EXPECT_EQ(Display(Error(Site, Module, 0x40013)), "File or folder already exists.");
    // An empty or null narrow text counts as no text, so the catalogue wording is used.
    EXPECT_EQ(Display(Error(Site, Module, 0x40013, "")), "File or folder already exists.");
    EXPECT_EQ(Display(Error(Site, Module, 0x40013, static_cast<const char*>(nullptr))),
              "File or folder already exists.");
    // A record's own non-empty text takes precedence over the catalogue.
    EXPECT_EQ(Display(Error(Site, Module, 0x40013, L"Own words")), "Own words");
    // The out-of-memory code has no wording here, and no error at all displays as empty text.
    EXPECT_EQ(Display(Error(Common::OutOfMemoryErrorRecord())), "");
    EXPECT_EQ(Display(Error()), "");
}

// Without a filled table, no code has wording.
TEST_F(FileErrorTextTest, EmptyTableGivesEmptyText) { EXPECT_EQ(Display(Error(Site, Module, 0x40013)), ""); }

}  // namespace
