// The names table: hashing, interning, array decomposition and the string pool.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "core/names.h"

namespace {

// SuperFastHash written out independently: byte pairs assembled by hand, 32-bit wrap by masking.
uint32_t ReferenceHash(const std::string& s) {
  // The empty string hashes to 0 here, matching what Hash is expected to return for empty and null
  // input.
  if (s.empty()) return 0;
  auto wrap = [](uint64_t x) { return x & 0xFFFFFFFFu; };
  auto pair = [&](size_t at) {
    // Two bytes form one 16-bit value, first byte low and second high, both read as unsigned.
    return uint64_t(static_cast<unsigned char>(s[at])) + 256u * uint64_t(static_cast<unsigned char>(s[at + 1]));
  };
  // A lone tail byte is sign-extended before use, so bytes from 0x80 up add a value near 2^64 that
  // the masking later wraps; the cases with 0xFF, 0xFE and 0x80 exist to check that Hash does the
  // same.
  auto signedByte = [&](size_t at) { return uint64_t(int64_t(static_cast<signed char>(s[at]))); };
  // The running value starts from the length, so strings of equal bytes but different lengths
  // start apart.
  uint64_t h = wrap(s.size());
  size_t i = 0;
  // Each full four-byte group mixes two pairs; multiplying by 65536 and 2048 are left shifts by 16
  // and 11, masked back to 32 bits.
  for (; i + 4 <= s.size(); i += 4) {
    h = wrap(h + pair(i));
    uint64_t t = wrap(pair(i + 2) * 2048) ^ h;
    h = wrap(h * 65536) ^ t;
    h = wrap(h + (h >> 11));
  }
  // The 0 to 3 bytes left over each take a different mixing path: for "abcde" the loop eats "abcd"
  // and case 1 handles "e".
  switch (s.size() - i) {
    case 3:
      h = wrap(h + pair(i));
      h ^= wrap(h * 65536);
      h ^= wrap(signedByte(i + 2) * 262144);
      h = wrap(h + (h >> 11));
      break;
    case 2:
      h = wrap(h + pair(i));
      h ^= wrap(h * 2048);
      h = wrap(h + (h >> 17));
      break;
    case 1:
      h = wrap(h + signedByte(i));
      h ^= wrap(h * 1024);
      h = wrap(h + (h >> 1));
      break;
  }
  // The final steps run for every non-empty input, so even a single byte spreads over all 32 bits.
  h ^= wrap(h * 8);
  h = wrap(h + (h >> 5));
  h ^= wrap(h * 16);
  h = wrap(h + (h >> 17));
  h ^= wrap(h * 33554432);
  h = wrap(h + (h >> 6));
  return uint32_t(h);
}

TEST(Hash, MatchesReferenceForEveryTailLength) {
  // Lengths 1 to 5 reach every tail case and at least one full group; the escaped entries put
  // bytes with the top bit set into each tail position.
  const std::string cases[] = {"a", "ab", "abc", "abcd", "abcde", "item_12", "Play_scene", "BuildScreenW",
                               "\xff", "x\xfe", "xy\x80", "caf\xc3\xa9", "\xe2\x82\xac\xe2\x82\xac\xe2"};
  for (const std::string& s : cases) {
    EXPECT_EQ(Hash(s.data(), s.size()), ReferenceHash(s)) << s;
  }
  std::string grow;
  for (int i = 0; i < 300; ++i) {
    // i * 37 + 11, truncated to char, gives a changing byte pattern that includes high bytes;
    // lengths 1 to 300 pass through every tail length many times.
    grow += char(i * 37 + 11);
    ASSERT_EQ(Hash(grow.data(), grow.size()), ReferenceHash(grow)) << i;
  }
}

TEST(Hash, EmptyAndNullAreZero) {
  EXPECT_EQ(Hash("", 0), 0u);
  // A null pointer yields 0 even with a nonzero length, so no bytes are read.
  EXPECT_EQ(Hash(nullptr, 5), 0u);
  // Guards against a Hash that returns 0 for everything and would still pass the two lines above.
  EXPECT_NE(Hash("a", 1), 0u);
}

// Each test gets its own table, so names interned in one test are never found by another.
class NamesTest : public ::testing::Test {
 protected:
  std::unique_ptr<MNameTable> table = std::make_unique<MNameTable>();
};

TEST_F(NamesTest, InterningIsIdentity) {
  MName* a = table->Intern("door");
  EXPECT_EQ(table->Intern("door"), a);
  EXPECT_NE(table->Intern("Door"), a);
  EXPECT_STREQ(a->Text(), "door");
  EXPECT_EQ(a->Length(), 4u);
  EXPECT_EQ(table->Find("door"), a);
  EXPECT_EQ(table->Find("window"), nullptr);
  EXPECT_EQ(table->Intern(nullptr), nullptr);
  // Only the first 4 bytes count when a length is given, so "dooring" with length 4 finds the
  // existing "door".
  EXPECT_EQ(table->Intern("dooring", 4), a);
}

TEST_F(NamesTest, EmptyNameExistsFromTheStart) {
  MName* empty = table->Empty();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(table->Intern(""), empty);
  EXPECT_EQ(empty->Length(), 0u);
  EXPECT_TRUE(empty->IsPermanent());
}

TEST_F(NamesTest, FindReportsTheBucket) {
  uint32_t bucket = 99999;
  EXPECT_EQ(table->Find("hello", &bucket), nullptr);
  // The bucket is reported even on a miss, and it is the hash modulo kBucketCount, so a caller can
  // insert without hashing again.
  EXPECT_EQ(bucket, Hash("hello", 5) % MNameTable::kBucketCount);
}

TEST_F(NamesTest, ArrayDecomposition) {
  struct Case {
    const char* text;
    const char* base;  // null: no array base
    unsigned index;
  };
  // The base is the text before the last underscore plus "[]". The index must be all digits, from
  // 1 to 65535, and may carry leading zeros: "item_007" gives item[] and 7, while "item_0",
  // "x_65536", "x_1a", "_12" and "item_" give no base and index 0.
  const Case cases[] = {
      {"item_12", "item[]", 12},   {"a_b_3", "a_b[]", 3},     {"item_007", "item[]", 7},
      {"slot_03", "slot[]", 3},    {"slot_3", "slot[]", 3},   {"item12", nullptr, 0},
      {"_12", nullptr, 0},         {"item_", nullptr, 0},     {"item_0", nullptr, 0},
      {"slot3", nullptr, 0},       {"a_1", "a[]", 1},         {"x_65535", "x[]", 65535},
      {"x_65536", nullptr, 0},     {"x_99999999999999999999", nullptr, 0},
      {"x_000000000000000000000000042", "x[]", 42},           {"x_1a", nullptr, 0},
      {"__1", "_[]", 1},           {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    MName* name = table->Intern(c.text);
    ASSERT_NE(name, nullptr) << c.text;
    if (c.base) {
      ASSERT_NE(name->ArrayBase(), nullptr) << c.text;
      EXPECT_STREQ(name->ArrayBase()->Text(), c.base) << c.text;
      EXPECT_EQ(name->ArrayBase(), table->Intern(c.base)) << c.text;
    } else {
      EXPECT_EQ(name->ArrayBase(), nullptr) << c.text;
    }
    EXPECT_EQ(name->ArrayIndex(), c.index) << c.text;
  }
  // Equal base and index do not merge names: "slot_3" and "slot_03" stay separate records.
  EXPECT_NE(table->Intern("slot_3"), table->Intern("slot_03"));
}

// 253 characters plus "[]" make a 255-character base, which is allowed; one more prefix character
// would need 256, so no base is made.
TEST_F(NamesTest, LongPrefixesHaveNoArrayBase) {
  std::string prefix253(253, 'p');
  MName* fits = table->Intern((prefix253 + "_4").c_str());
  ASSERT_NE(fits->ArrayBase(), nullptr);
  EXPECT_EQ(fits->ArrayBase()->Length(), 255u);
  EXPECT_EQ(fits->ArrayIndex(), 4u);
  MName* tooLong = table->Intern((prefix253 + "q_4").c_str());
  EXPECT_EQ(tooLong->ArrayBase(), nullptr);
  EXPECT_EQ(tooLong->ArrayIndex(), 0u);
}

TEST_F(NamesTest, PermanentMarksNameAndBase) {
  MName* plain = table->Intern("room_2");
  EXPECT_FALSE(plain->IsPermanent());
  // Marking an existing name returns that same record rather than a new one, and also marks its
  // array base.
  MName* marked = table->InternPermanent("room_2");
  EXPECT_EQ(marked, plain);
  EXPECT_TRUE(marked->IsPermanent());
  EXPECT_TRUE(marked->ArrayBase()->IsPermanent());
}

TEST_F(NamesTest, RegisterFillsHandles) {
  MName* first = nullptr;
  MName* second = nullptr;
  // An entry with a null handle is still interned and made permanent; only the handle write is
  // skipped.
  const MNameEntry vocabulary[] = {{&first, "WAITING"}, {&second, "Play_scene"}, {nullptr, "ALL[]"}};
  EXPECT_TRUE(table->Register(vocabulary, 3));
  EXPECT_EQ(first, table->Intern("WAITING"));
  EXPECT_EQ(second, table->Intern("Play_scene"));
  EXPECT_TRUE(table->Find("ALL[]")->IsPermanent());
}

TEST_F(NamesTest, SizeClasses) {
  EXPECT_EQ(MNameTable::SizeClass(15), 0u);
  EXPECT_EQ(MNameTable::BlockSize(15), 16u);
  EXPECT_EQ(MNameTable::SizeClass(16), 1u);
  EXPECT_EQ(MNameTable::BlockSize(16), 32u);
  // Both calls show blocks of (class + 1) * 16 bytes holding the text and its terminator; from
  // 65520 on everything shares the last class, and BlockSize then is the exact length plus one.
  EXPECT_EQ(MNameTable::SizeClass(65519), 4094u);
  EXPECT_EQ(MNameTable::SizeClass(65520), 4095u);
  EXPECT_EQ(MNameTable::BlockSize(65535), 65536u);
  EXPECT_EQ(MNameTable::SizeClass(1000000), 4095u);
  EXPECT_EQ(MNameTable::BlockSize(65536), 65537u);

  // Consecutive strings of one class are carved block after block.
  MName* a = table->Intern("0123456789abcdef");
  MName* b = table->Intern("fedcba9876543210");
  // Sixteen characters plus the terminator need a 32-byte block, so b starts one block after a;
  // fifteen characters fit 16 bytes.
  EXPECT_EQ(b->Text() - a->Text(), 32);
  MName* c = table->Intern("0123456789abcde");
  MName* d = table->Intern("edcba9876543210");
  EXPECT_EQ(d->Text() - c->Text(), 16);
}

TEST_F(NamesTest, HugeTextsKeepTheirLength) {
  // A text of 64 KiB or more once overran its block and wrapped its 16-bit length.
  for (size_t length : {size_t(65535), size_t(65536), size_t(70000), size_t(200000)}) {
    std::string text(length, 'z');
    // The last character depends on the length, so the memcmp also checks that the tail of each
    // huge text was copied.
    text[length - 1] = char('a' + length % 26);
    MName* name = table->Intern(text.c_str());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Length(), length);
    EXPECT_EQ(std::memcmp(name->Text(), text.data(), length), 0);
    EXPECT_EQ(name->Text()[length], '\0');
    EXPECT_EQ(table->Intern(text.c_str()), name);
  }
  // The table is still sound afterwards.
  EXPECT_STREQ(table->Intern("after")->Text(), "after");
}

TEST_F(NamesTest, ResetReusesRecordsAndStrings) {
  std::set<const char*> used;
  // The 2500 texts are 20 to 23 characters long, all in size class 1; their addresses are kept to
  // spot reuse after Reset.
  for (int i = 0; i < 2500; ++i) used.insert(table->Intern(("a_rather_long_namex" + std::to_string(i)).c_str())->Text());
  uint64_t created = table->CreatedCount();
  table->Reset();
  // After Reset only the permanent empty name is held.
  EXPECT_EQ(table->HeldCount(), 1u);
  EXPECT_EQ(table->Find("a_rather_long_namex7"), nullptr);
  EXPECT_EQ(table->Intern("")->Length(), 0u);
  // A string of the same size class comes back from that class's free list.
  EXPECT_EQ(used.count(table->Intern("another_long_text_x")->Text()), 1u);
  // CreatedCount keeps rising across Reset, so it counts creations over the table's whole life.
  EXPECT_GT(table->CreatedCount(), created);
}

TEST(GlobalNames, SharedTableKeepsHandles) {
  MName* a = InternPermanent("Active_scene");
  EXPECT_EQ(Intern("Active_scene"), a);
  // Names() returns one shared table, which the free Intern and InternPermanent functions also
  // use.
  EXPECT_EQ(&Names(), &Names());
  EXPECT_EQ(Names().Intern(""), Names().Empty());
}

}  // namespace
