/*
 * Tests SecretBuffer, a byte buffer that can be moved but never copied. It keeps every byte given,
 * inner NULs included, and stays NUL-terminated. It empties its source on a move, duplicates only
 * through clone, and zeroes the storage of an rvalue std::string it takes.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "common/secret_buffer.hpp"

namespace tavolen {
namespace {

static_assert(!std::is_copy_constructible_v<SecretBuffer>, "a secret has one owner");
static_assert(!std::is_copy_assignable_v<SecretBuffer>, "a secret has one owner");
// With copying ruled out above, moving is the only way to hand a buffer on, and a move must not
// throw.
static_assert(std::is_nothrow_move_constructible_v<SecretBuffer>);

TEST(SecretBuffer, HoldsTheBytesItWasGivenAndGrowsWithoutLosingThem) {
    SecretBuffer empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.view(), "");
    EXPECT_STREQ(empty.c_str(), "");

    SecretBuffer grown("ab");
    // The constructor gives two bytes, the pushes 100 and the append two more, so the size is 2 +
    // 100 + 2 = 104; the first bytes must survive the growth the pushes cause.
    for (int i = 0; i < 100; ++i) grown.push_back(static_cast<char>('a' + i % 26));
    grown.append(std::string_view("\0z", 2));
    ASSERT_EQ(grown.size(), 104u);
    // The first push is 'a' + 0 % 26 = 'a' and the second 'b', so the constructor's "ab" is
    // followed by "ab".
    EXPECT_EQ(grown.view().substr(0, 4), "abab");
    EXPECT_EQ(grown.view().substr(102), std::string_view("\0z", 2)) << "inner NUL bytes are kept";
    // Index 104 equals size(), one past the last byte, so this reads the terminator rather than
    // content.
    EXPECT_EQ(grown.c_str()[104], '\0') << "always NUL-terminated for C interfaces";

    grown.clear();
    EXPECT_TRUE(grown.empty());
    grown.append("again");
    EXPECT_EQ(grown, "again");
}

TEST(SecretBuffer, MovingLeavesOneOwnerAndCloneMakesASecond) {
    SecretBuffer first("0123456789abcdef0123456789abcdef");
    SecretBuffer second = std::move(first);
    EXPECT_TRUE(first.empty());  // the moved-from state is defined: empty
    EXPECT_EQ(second, "0123456789abcdef0123456789abcdef");

    SecretBuffer third("old");
    third = std::move(second);
    EXPECT_EQ(third, "0123456789abcdef0123456789abcdef");

    SecretBuffer copy = third.clone();
    copy.append("!");
    EXPECT_EQ(third, "0123456789abcdef0123456789abcdef") << "a clone is a separate buffer";
    EXPECT_EQ(copy.size(), third.size() + 1);
}

// A key handed over as an rvalue string leaves no copy behind in it, however
// it is stored (inline for a short one, on the heap for a long one).
TEST(SecretBuffer, TakingAnRvalueStringWipesTheString) {
    for (const std::string& text : {std::string("short"), std::string(64, 'k')}) {
        std::string given = text;
        const char* storage = given.data();
        const std::size_t length = given.size();
        SecretBuffer taken(std::move(given));
        EXPECT_EQ(taken, text);
        EXPECT_TRUE(given.empty());
        // While data() still points at the old place, those bytes are still readable and must now
        // be zeros. If it points elsewhere, the old pointer may no longer be valid and is left
        // unread.
        if (given.data() == storage) {
            for (std::size_t i = 0; i < length; ++i) EXPECT_EQ(storage[i], '\0') << "byte " << i << " kept";
        }
    }
}

}  // namespace
}  // namespace tavolen
