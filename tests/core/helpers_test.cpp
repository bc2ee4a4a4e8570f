// Shared helpers: containers, random numbers, trigonometry tables, SHA-1, URL encoding, UTF conversion
// and the small text utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/containers.h"
#include "core/random.h"
#include "core/sha1.h"
#include "core/text_util.h"
#include "core/trig_tables.h"
#include "core/url.h"
#include "core/utf8.h"

namespace {

// ---------------------------------------------------------------------------------------------------------
// Containers

TEST(PointerArray, GrowthRule) {
  struct Case {
    size_t from, to;
  };
  // 0 starts at 16; below 1048576 the capacity quadruples (1048575 becomes 4194300); 1048576
  // doubles and 2097152 grows by half.
  const Case cases[] = {{0, 16},          {16, 64},           {64, 256},          {262144, 1048576},
                        {1048575, 4194300}, {1048576, 2097152}, {2097152, 3145728}};
  for (const Case& c : cases) EXPECT_EQ(MPointerArrayBase::NextCapacity(c.from), c.to) << c.from;

  MPointerArray<int> array;
  int values[100];
  // A new array already reports 16 slots; the 17th append grows it to 64 and the 65th to 256, and
  // every earlier entry keeps its place.
  EXPECT_EQ(array.Capacity(), 16u);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(array.Append(&values[i]));
  EXPECT_EQ(array.Capacity(), 16u);
  ASSERT_TRUE(array.Append(&values[16]));
  EXPECT_EQ(array.Capacity(), 64u);
  for (int i = 17; i < 65; ++i) ASSERT_TRUE(array.Append(&values[i]));
  EXPECT_EQ(array.Capacity(), 256u);
  for (int i = 0; i < 65; ++i) ASSERT_EQ(array[i], &values[i]);
}

TEST(PointerArray, MakeRoomAtIndex) {
  MPointerArray<int> array;
  int v[20];
  for (int i = 0; i < 16; ++i) array.Append(&v[i]);
  // Full inline storage: inserting at the front grows and shifts.
  ASSERT_TRUE(array.Insert(0, &v[16]));
  EXPECT_EQ(array.Count(), 17u);
  EXPECT_EQ(array[0], &v[16]);
  EXPECT_EQ(array[1], &v[0]);
  EXPECT_EQ(array[16], &v[15]);
  // Inside the capacity: the tail moves up.
  ASSERT_TRUE(array.Insert(5, &v[17]));
  EXPECT_EQ(array[5], &v[17]);
  EXPECT_EQ(array[6], &v[4]);
  EXPECT_EQ(array.Count(), 18u);
  // Past the end: the gap reads null and the count follows the index.
  ASSERT_TRUE(array.Insert(40, &v[18]));
  EXPECT_EQ(array.Count(), 41u);
  EXPECT_EQ(array[30], nullptr);
  // At past the count returns null instead of failing.
  EXPECT_EQ(array.At(41), nullptr);
  // Past the end beyond the capacity: grows until the index fits.
  MPointerArray<int> sparse;
  ASSERT_TRUE(sparse.Insert(300, &v[0]));
  // Index 300 needs more than 300 slots, so the capacity grows 16, 64, 256, 1024.
  EXPECT_EQ(sparse.Capacity(), 1024u);
  EXPECT_EQ(sparse.Count(), 301u);
  EXPECT_EQ(sparse[299], nullptr);
  // An index beyond kMaxIndex is refused, and the count stays as it was.
  EXPECT_FALSE(sparse.MakeRoom(MPointerArrayBase::kMaxIndex + 1));
  EXPECT_EQ(sparse.Count(), 301u);

  array.RemoveAt(0);
  EXPECT_EQ(array[0], &v[0]);
  array.Clear();
  EXPECT_EQ(array.Count(), 0u);
  // Clear empties the array but keeps the 64 slots it grew to earlier.
  EXPECT_EQ(array.Capacity(), 64u);
}

TEST(PointerArray, MovesKeepEntries) {
  int v[20];
  MPointerArray<int> small;
  small.Append(&v[0]);
  // The moved-from array reads as empty, whether its entries fit in the first 16 slots or had
  // grown beyond them (20 entries).
  MPointerArray<int> moved(std::move(small));
  EXPECT_EQ(moved.Count(), 1u);
  EXPECT_EQ(moved[0], &v[0]);
  EXPECT_EQ(small.Count(), 0u);
  MPointerArray<int> big;
  for (int i = 0; i < 20; ++i) big.Append(&v[i]);
  moved = std::move(big);
  EXPECT_EQ(moved.Count(), 20u);
  EXPECT_EQ(moved[19], &v[19]);
  moved.Append(&v[0]);
  EXPECT_EQ(moved.Count(), 21u);
}

// alive counts live instances, so the pool test can see constructors and destructors run.
struct Counted {
  static int alive;
  int value;
  explicit Counted(int v) : value(v) { ++alive; }
  ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(ObjectPool, CarvesReusesAndDestroys) {
  {
    MObjectPool<Counted, 4> pool;
    Counted* objects[10];
    for (int i = 0; i < 10; ++i) objects[i] = pool.New(i);
    EXPECT_EQ(Counted::alive, 10);
    // Ten objects at four per block need three blocks.
    EXPECT_EQ(pool.BlockCount(), 3u);
    pool.Delete(objects[3]);
    EXPECT_EQ(Counted::alive, 9);
    Counted* again = pool.New(42);
    // Delete frees the slot for reuse, so the next New gets the same address, builds a new object
    // there, and needs no new block.
    EXPECT_EQ(again, objects[3]);
    EXPECT_EQ(again->value, 42);
    EXPECT_EQ(pool.BlockCount(), 3u);
    EXPECT_EQ(pool.LiveCount(), 10u);
    pool.Delete(objects[9]);
    // Clear destroys every object still alive and frees every block.
    pool.Clear();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(pool.BlockCount(), 0u);
    pool.New(1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Random numbers

TEST(Random, StandardSequence) {
  MRandom generator;
  // The default generator starts like std::mt19937 with its default seed, and after Seed it
  // matches std::mt19937 for 2000 outputs; 4123659995 is the 10000th output of a default-seeded
  // std::mt19937.
  EXPECT_EQ(generator.Next(), 3499211612u);
  std::mt19937 reference(1234567u);
  generator.Seed(1234567u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(generator.Next(), reference()) << i;
  MRandom standard;
  for (int i = 1; i < 10000; ++i) standard.Next();
  EXPECT_EQ(standard.Next(), 4123659995u);
}

TEST(Random, RangesAndIndices) {
  // Rng always hands back the same shared generator; Random stays in [0, 1), RandomInRange in [2,
  // 3], and RandomIndex includes both bounds, and in 2000 draws every index 0 to 4 turns up.
  MRandom& rng = Rng();
  bool seen[5] = {};
  for (int i = 0; i < 2000; ++i) {
    double d = Random();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    float f = RandomInRange(2.0f, 3.0f);
    ASSERT_GE(f, 2.0f);
    ASSERT_LE(f, 3.0f);
    int index = RandomIndex(0, 4);
    ASSERT_GE(index, 0);
    ASSERT_LE(index, 4);
    seen[index] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
  EXPECT_EQ(RandomIndex(3, 3), 3);
  EXPECT_EQ(&rng, &Rng());
}

// ---------------------------------------------------------------------------------------------------------
// Trigonometry tables

TEST(Trig, LookupsAndWrapping) {
  // Angles wrap, so 450 degrees equals 90 and -720 equals 0; the Turn variants take fractions of a
  // full turn, so 0.5 is 180 degrees.
  EXPECT_NEAR(SinDegrees(90), 1.0, 1e-4);
  EXPECT_NEAR(SinDegrees(-90), -1.0, 1e-4);
  EXPECT_NEAR(SinDegrees(450), 1.0, 1e-4);
  EXPECT_NEAR(CosDegrees(180), -1.0, 1e-4);
  EXPECT_NEAR(CosDegrees(-720), 1.0, 1e-4);
  EXPECT_NEAR(SinDegrees(30), 0.5, 1e-3);
  EXPECT_NEAR(CosTurn(0.5), -1.0, 1e-6);
  EXPECT_NEAR(SinTurn(0.25), 1.0, 1e-6);
  EXPECT_NEAR(SinTurn(-0.25), -1.0, 1e-6);
  EXPECT_EQ(SinAt(0), 0.0f);
  EXPECT_EQ(CosAt(0), 1.0f);
}

TEST(Trig, IndexTruncatesAndWrapsWithoutOverflow) {
  struct Case {
    double steps;
    uint16_t index;
  };
  // Steps are truncated toward zero and then wrapped into 0..65535: -1.5 becomes -1 and so 65535,
  // and 65536*4+5.7 becomes 5; huge values, NaN and both infinities give 0.
  const Case cases[] = {{0.9, 0},
                        {-0.9, 0},
                        {-1.5, 65535},
                        {65536.0 * 4 + 5.7, 5},
                        {-65536.0 * 3 - 2, 65534},
                        {1e20, 0},
                        {-1e20, 0},
                        {1e300, 0},
                        {4611686018427387904.0 + 65536.0 * 3, 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 0},
                        {-std::numeric_limits<double>::infinity(), 0}};
  for (const Case& c : cases) EXPECT_EQ(TrigIndex(c.steps), c.index) << c.steps;
  EXPECT_EQ(SinDegrees(std::nan("")), 0.0f);
}

// ---------------------------------------------------------------------------------------------------------
// SHA-1, URL encoding

TEST(Sha1, StandardVectors) {
  // 40 hex digits plus a terminator; a null input hashes like the empty string.
  char hex[41];
  Sha1Hex("", hex);
  EXPECT_STREQ(hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  Sha1Hex("abc", hex);
  EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
  Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", hex);
  EXPECT_STREQ(hex, "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  std::string million(1000000, 'a');
  Sha1Hex(million.data(), million.size(), hex);
  EXPECT_STREQ(hex, "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  Sha1Hex(nullptr, hex);
  EXPECT_STREQ(hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, IncrementalEqualsWhole) {
  std::string text(1000, '\0');
  // Byte i holds i*7 truncated to a char, so the input is not a single repeated byte.
  for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 7);
  uint8_t whole[20], parts[20];
  MSha1 a;
  a.Update(text.data(), text.size());
  a.Finish(whole);
  MSha1 b;
  // Chunk sizes run 1, 14, 27, 40 and so on (step % 97 + 13), so updates split the input at many
  // different offsets within a 64-byte block.
  for (size_t at = 0, step = 1; at < text.size(); at += step, step = step % 97 + 13) {
    b.Update(text.data() + at, std::min(step, text.size() - at));
  }
  b.Finish(parts);
  EXPECT_EQ(std::memcmp(whole, parts, 20), 0);
}

TEST(Url, EncodeLevels) {
  // Level 2 escapes everything except letters, digits and -_.; level 1 also keeps reserved
  // characters, ~ and %; level 0 changes nothing, and null gives "".
  EXPECT_EQ(UrlEncode("a b/c~d", 2), "a%20b%2Fc%7Ed");
  EXPECT_EQ(UrlEncode("a b/c~d", 1), "a%20b/c~d");
  EXPECT_EQ(UrlEncode("Az09-_.", 2), "Az09-_.");
  EXPECT_EQ(UrlEncode("caf\xc3\xa9\"<", 2), "caf%C3%A9%22%3C");
  EXPECT_EQ(UrlEncode(":/?#[]@!$&'()*+,;=~%", 1), ":/?#[]@!$&'()*+,;=~%");
  EXPECT_EQ(UrlEncode("x y", 0), "x y");
  EXPECT_EQ(UrlEncode(nullptr, 2), "");
  // These classes fit the levels above: a character stays unescaped when its class is at least the
  // level.
  EXPECT_EQ(UrlClass(' '), 0);
  EXPECT_EQ(UrlClass('~'), 1);
  EXPECT_EQ(UrlClass('q'), 2);
}

// ---------------------------------------------------------------------------------------------------------
// UTF-8 and UTF-16

TEST(Utf8, Decoding) {
  struct Case {
    const char* text;
    uint32_t codepoint;
    size_t advance;
  };
  // Decoding goes by the lead byte and does not check ranges: 0x110000 is accepted, a stray 0x80
  // or 0xFF decodes as itself, and a cut-off sequence gives 0 and advances only over the bytes
  // that are there.
  const Case cases[] = {{"A", 'A', 1},
                        {"\xc3\xa9", 0xE9, 2},
                        {"\xe2\x82\xac", 0x20AC, 3},
                        {"\xf0\x9f\x98\x80", 0x1F600, 4},
                        {"\xf4\x90\x80\x80", 0x110000, 4},
                        {"\x80", 0x80, 1},
                        {"\xff", 0xFF, 1},
                        {"\xc3\x41", 0xC1, 2},  // the continuation byte's top bits are not checked
                        {"\xc3", 0, 1},
                        {"\xe2\x82", 0, 2},
                        {"", 0, 0}};
  for (const Case& c : cases) {
    const char* cursor = c.text;
    EXPECT_EQ(Utf8Next(&cursor), c.codepoint) << c.text;
    EXPECT_EQ(size_t(cursor - c.text), c.advance) << c.text;
  }
}

TEST(Utf8, Encoding) {
  struct Case {
    uint32_t codepoint;
    const char* bytes;
  };
  // Code points take 1 to 4 bytes depending on their range; anything above 0x10FFFF is written as
  // "?".
  const Case cases[] = {{'A', "A"},
                        {0x7FF, "\xdf\xbf"},
                        {0x800, "\xe0\xa0\x80"},
                        {0xFFFF, "\xef\xbf\xbf"},
                        {0x10000, "\xf0\x90\x80\x80"},
                        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
                        {0x110000, "?"}};
  for (const Case& c : cases) {
    char out[4];
    size_t n = Utf8Encode(c.codepoint, out);
    EXPECT_EQ(std::string(out, n), c.bytes) << c.codepoint;
  }
  // CodepointToByte keeps values up to 0xFF and turns larger ones into '?'.
  EXPECT_EQ(CodepointToByte(0xE9), 0xE9);
  EXPECT_EQ(CodepointToByte(0x100), '?');
}

TEST(Utf8, ToUtf16WithSurrogatesAndOutOfRange) {
  uint16_t out[16];
  size_t n = Utf8ToUtf16(out, "a\xc3\xa9\xf0\x9f\x98\x80\xf4\x90\x80\x80z", 16);
  // The emoji becomes the surrogate pair D83D DE00 and 0x110000 becomes '?'; the count of 7
  // includes the terminating 0.
  const uint16_t expected[] = {'a', 0xE9, 0xD83D, 0xDE00, '?', 'z', 0};
  ASSERT_EQ(n, 7u);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], expected[i]) << i;

  // Stops once capacity - 2 units are used; a pair may take the last free unit.
  uint16_t small[5] = {1, 1, 1, 1, 0xBEEF};
  // With capacity 4, two characters and a terminator are written (3); a surrogate pair after 'a'
  // still fits, for 4 units including the terminator, and small[4] is never touched.
  EXPECT_EQ(Utf8ToUtf16(small, "abcdef", 4), 3u);
  EXPECT_EQ(small[2], 0);
  EXPECT_EQ(Utf8ToUtf16(small, "a\xf0\x9f\x98\x80", 4), 4u);
  EXPECT_EQ(small[1], 0xD83D);
  EXPECT_EQ(small[3], 0);
  EXPECT_EQ(small[4], 0xBEEF);
  // Capacity 1 holds only the terminator, and capacity 0 writes nothing.
  EXPECT_EQ(Utf8ToUtf16(small, "abc", 1), 1u);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(Utf8ToUtf16(small, "abc", 0), 0u);
}

TEST(Utf8, FromUtf16) {
  // A lone low surrogate (DC00) and a high surrogate followed by 'b' (D800) each become '?'; the
  // returned count includes the terminator.
  const uint16_t text[] = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0xD800, 'b', 0};
  char out[32];
  size_t n = Utf16ToUtf8(out, text, sizeof(out));
  EXPECT_STREQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80??b");
  EXPECT_EQ(n, std::strlen(out) + 1);

  // A character that would not fit beside the terminator is left out whole.
  const uint16_t emoji[] = {'x', 0xD83D, 0xDE00, 0};
  char small[6];
  std::memset(small, '#', sizeof(small));
  // 'x', the 4-byte emoji and a terminator would need 6 bytes, more than 5, so only "x" plus the
  // terminator is written (2), and byte 5 keeps its '#'.
  EXPECT_EQ(Utf16ToUtf8(small, emoji, 5), 2u);
  EXPECT_STREQ(small, "x");
  EXPECT_EQ(small[5], '#');

  // Round trip.
  uint16_t wide[32];
  // out contains '?' replacements, which round-trip unchanged.
  Utf8ToUtf16(wide, out, 32);
  char back[32];
  Utf16ToUtf8(back, wide, sizeof(back));
  EXPECT_STREQ(back, out);
}

// ---------------------------------------------------------------------------------------------------------
// Text utilities

TEST(TextUtil, PackColourTruncates) {
  // Channels are scaled by 255 and truncated (0.5 gives 0x7F, 0.999 gives 254), with red in the
  // low byte and alpha in the high one; -1 clamps to 0, 2 to 255, and NaN gives 0.
  EXPECT_EQ(PackColour(1.0f, 0.5f, 0.0f, 1.0f), 0xFF007FFFu);
  EXPECT_EQ(PackColour(0.999f, 0.0f, 0.0f, 0.0f), 254u);
  EXPECT_EQ(PackColour(-1.0f, 2.0f, std::nanf(""), 0.0f), 0x0000FF00u);
}

TEST(TextUtil, ListContains) {
  struct Case {
    const char* list;
    const char* item;
    bool found;
  };
  // Matching is exact and case-sensitive against comma-separated entries, with no trimming; an
  // empty item matches only an empty entry or an empty list, a null list counts as empty, and a
  // null item never matches.
  const Case cases[] = {{"en,de,fr", "de", true},  {"en,de,fr", "fr", true}, {"en,de,fr", "d", false},
                        {"en,de,fr", "", false},   {"en,,fr", "", true},     {"en, de", "de", false},
                        {"EN", "en", false},       {"", "", true},           {nullptr, "", true},
                        {nullptr, "en", false},    {"en,", "", true},        {"en", nullptr, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ListContains(c.list, c.item), c.found) << (c.list ? c.list : "(null)") << " / " << (c.item ? c.item : "(null)");
  }
  // Lists longer than 255 characters are walked whole.
  std::string longList;
  // About 8000 characters, well past 255, with the wanted entry at the very end.
  for (int i = 0; i < 1000; ++i) longList += "lang" + std::to_string(i) + ",";
  longList += "last";
  EXPECT_TRUE(ListContains(longList.c_str(), "last"));
  EXPECT_TRUE(ListContains(longList.c_str(), "lang999"));
  EXPECT_FALSE(ListContains(longList.c_str(), "lang1000"));
}

TEST(TextUtil, Identifiers) {
  EXPECT_TRUE(IsIdentifierStart('_'));
  EXPECT_TRUE(IsIdentifierStart('Q'));
  EXPECT_FALSE(IsIdentifierStart('1'));
  // Bytes above 127, such as 0xE9, are not identifier starts.
  EXPECT_FALSE(IsIdentifierStart(0xE9));
  struct Case {
    const char* text;
    bool plain;
  };
  // Empty names count as plain and null does not; a plain name starts with an identifier character
  // and may go on with letters, digits, '_' and '/', but not '-', '.', spaces or non-ASCII bytes.
  const Case cases[] = {{"", true},          {"abc", true},   {"_a1/b2", true}, {"1abc", false},
                        {"a-b", false},      {"a b", false},  {"/a", false},    {"a.b", false},
                        {"caf\xc3\xa9", false}, {nullptr, false}};
  for (const Case& c : cases) EXPECT_EQ(IsPlainName(c.text), c.plain) << (c.text ? c.text : "(null)");
}

TEST(TextUtil, FindLastAndDuplicate) {
  const char* path = "data/scenes/hall.scene";
  // FindLast points at the last match: "/" at offset 11 and ".scene" at 16; a match at offset 0, a
  // longer needle or an empty needle gives null.
  EXPECT_EQ(FindLast(path, "/"), path + 11);
  EXPECT_EQ(FindLast(path, ".scene"), path + 16);
  const char* abab = "abab";
  EXPECT_EQ(FindLast(abab, "ab"), abab + 2);
  EXPECT_EQ(FindLast("ab", "ab"), nullptr);
  EXPECT_EQ(FindLast("ab", "abc"), nullptr);
  EXPECT_EQ(FindLast("ab", "x"), nullptr);
  EXPECT_EQ(FindLast("ab", ""), nullptr);
  // Duplicate returns an owning copy at a new address, and null for null.
  auto copy = Duplicate(path);
  EXPECT_STREQ(copy.get(), path);
  EXPECT_NE(copy.get(), path);
  EXPECT_EQ(Duplicate(nullptr), nullptr);
}

}  // namespace
