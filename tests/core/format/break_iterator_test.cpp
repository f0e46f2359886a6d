/*
 * Tests the break iterators that CreateBreakIterator returns for a type number: a path kind that
 * stops at each slash or backslash, and word and line kinds whose stops are checked against ICU's
 * results. Each test sets a text and walks it with Next, Previous and Current. It checks that the
 * iterator works on its own copy of the text, that the path kind never moves back, and that an
 * iterator that has become invalid answers a fixed value instead of moving.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/format/break_iterator.h"

namespace Processor {
namespace {

// Every boundary from the start, Next by Next, while the iterator is valid.
std::vector<int32_t> Boundaries(BreakIterator& iterator) {
    std::vector<int32_t> boundaries;
    // The guard of 100 steps ends the loop even if an iterator never turns invalid, so that case
    // shows up as a failed comparison instead of a hung test.
    for (int guard = 0; iterator.IsValid() && guard < 100; ++guard) {
        boundaries.push_back(iterator.Current());
        iterator.Next();
    }
    return boundaries;
}

// Returns null when the factory knows no such type and calls SetText only on a real iterator, so
// the caller's ASSERT_TRUE catches a null result.
std::unique_ptr<BreakIterator> Create(int type, const String& text) {
    std::unique_ptr<BreakIterator> iterator(CreateBreakIterator(type));
    if (iterator) iterator->SetText(text);
    return iterator;
}

TEST(PathBreakIterator, StopsAtEachSeparatorThenAtTheEnd) {
    // A stop falls at the index of each separator, then at the length: in "a/b\\c" the separators
    // sit at 1 and 3, giving 0, 1, 3, 5. A separator at index 0, as in "/", adds nothing beyond
    // the start.
    const struct {
        const char* text;
        std::vector<int32_t> boundaries;
    } cases[] = {
        {"a/b\\c", {0, 1, 3, 5}},
        {"\\\\server\\share\\", {0, 1, 8, 14, 15}},
        {"name", {0, 4}},
        {"/", {0, 1}},
        {"", {}},  // never valid
    };
    for (const auto& c : cases) {
        std::unique_ptr<BreakIterator> iterator = Create(PathBreaks, String(c.text));
        ASSERT_TRUE(iterator);
        EXPECT_EQ(Boundaries(*iterator), c.boundaries) << c.text;
        // After the walk the iterator is invalid, and Next then answers 0 without making it valid
        // again.
        EXPECT_FALSE(iterator->IsValid());
        EXPECT_EQ(iterator->Next(), 0) << "an invalid iterator stays put";
    }
}

// SetText must copy the text, because the local String is rewritten and destroyed before the first
// Next, yet the walk still finds "ab/cd"'s separator at 2. Previous from 2 answers 2, so the path
// kind does not go back. A later SetText restarts the walk at 0.
TEST(PathBreakIterator, KeepsItsOwnCopyAndOnlyMovesForward) {
    std::unique_ptr<BreakIterator> iterator(CreateBreakIterator(PathBreaks));
    {
        String text("ab/cd");
        iterator->SetText(text);
        text.setTo(u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx/");
    }
    EXPECT_EQ(iterator->Next(), 2);
    EXPECT_EQ(iterator->Previous(), 2);
    EXPECT_EQ(iterator->Current(), 2);
    iterator->SetText(String("z/"));
    EXPECT_EQ(Boundaries(*iterator), (std::vector<int32_t>{0, 1, 2}));
}

TEST(IcuBreakIterator, WordBoundariesWalkBothWays) {
    const String text("Copy the files now");
    std::unique_ptr<BreakIterator> iterator = Create(WordBreaks, text);
    ASSERT_TRUE(iterator);
    // Word stops fall on both sides of each space, so the 18-unit text gives 0, 4, 5, 8, 9, 14,
    // 15, 18.
    EXPECT_EQ(Boundaries(*iterator), (std::vector<int32_t>{0, 4, 5, 8, 9, 14, 15, 18}));
    EXPECT_FALSE(iterator->IsValid());
    EXPECT_EQ(iterator->Previous(), 0) << "past the end the walk is over";

    iterator->SetText(text);
    EXPECT_EQ(iterator->Next(), 4);
    EXPECT_EQ(iterator->Next(), 5);
    EXPECT_EQ(iterator->Previous(), 4);
    EXPECT_EQ(iterator->Previous(), 0);
    // From the first stop, Previous gives DONE and leaves the iterator invalid.
    EXPECT_EQ(iterator->Previous(), -1);  // ICU's DONE
    EXPECT_FALSE(iterator->IsValid());
}

TEST(IcuBreakIterator, LineBoundariesFollowBreakOpportunities) {
    std::unique_ptr<BreakIterator> iterator = Create(LineBreaks, String("one two-three"));
    ASSERT_TRUE(iterator);
    // A line break may follow each space and the hyphen: after "one " at 4, after "two-" at 8, and
    // at the end, 13.
    EXPECT_EQ(Boundaries(*iterator), (std::vector<int32_t>{0, 4, 8, 13}));
}

TEST(IcuBreakIterator, WalksItsOwnCopyOfATemporaryText) {
    std::unique_ptr<BreakIterator> iterator(CreateBreakIterator(WordBreaks));
    ASSERT_TRUE(iterator);
    // Another string is allocated right after the temporary dies, so its storage may be reused;
    // Next still answers 5 and 6 from the iterator's own copy.
    iterator->SetText(String("alpha beta gamma delta epsilon zeta eta theta"));  // gone after this line
    String other("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    EXPECT_EQ(iterator->Next(), 5);
    EXPECT_EQ(iterator->Next(), 6);
}

TEST(BreakIteratorFactory, UnknownTypesGiveNull) {
    // None of these numbers names a type, and each gives null.
    for (int type : {-1, 3, 100}) EXPECT_EQ(CreateBreakIterator(type), nullptr) << type;
}

}  // namespace
}  // namespace Processor
