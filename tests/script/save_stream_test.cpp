// The savegame file stream: encodings, scrambling, checksums and checkpoints, the header and its versions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/array.h"
#include "script/save_stream.h"
#include "script/script.h"
#include "script/script_system.h"
#include "script/script_value.h"

namespace {

// Copies everything from offset `from` to the end and unscrambles it with `from` as the position
// origin, because the key of each byte depends on its absolute position in the file, not on its
// place in the copy.
std::vector<uint8_t> Plain(const std::vector<uint8_t>& scrambled, size_t from) {
  std::vector<uint8_t> plain(scrambled.begin() + static_cast<ptrdiff_t>(from), scrambled.end());
  MSaveStream::Unscramble(plain.data(), plain.size(), from);
  return plain;
}

// A header written by hand for the layouts of older formats: each word scrambled by its position, with
// a check byte after every element before format 92 and a plain checkpoint from 92 to 119.
std::vector<uint8_t> OldHeader(int format, int content, uint32_t r1, uint32_t r2) {
  std::vector<uint8_t> out;
  // Writes one little-endian word at the current end of `out`, so each word's scrambling key comes
  // from where it lands: offsets 0, 4 and 8 from format 92 on, or 0, 5 and 10 when a check byte
  // follows each word.
  auto word = [&](uint32_t w) {
    const size_t at = out.size();
    uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    // The check byte starts as the XOR of the four bytes of the word's position and then takes in
    // each plain byte of the word; at position 5 it starts as 5.
    uint8_t check = static_cast<uint8_t>(at ^ (at >> 8) ^ (at >> 16) ^ (at >> 24));
    for (uint8_t x : b) check ^= x;
    MSaveStream::Scramble(b, 4, at);
    out.insert(out.end(), b, b + 4);
    if (format < 92) {
      // The check byte sits right after the word's four bytes, so it is scrambled at position at +
      // 4.
      MSaveStream::Scramble(&check, 1, at + 4);
      out.push_back(check);
    }
  };
  word(r1);
  word(r2);
  // Content goes in the high 16 bits and format in the low 16, so format 120 with content 120
  // gives 120 * 65536 + 120, the word the current header test expects.
  word(uint32_t(content) << 16 | uint32_t(format));
  return out;
}

TEST(SaveStream, CompactIntegersTakeTheBytesTheirSizeNeeds) {
  struct Case {
    int64_t value;
    std::vector<uint8_t> plain;  // empty: only the length is checked
    size_t length;
  };
  // The plain bytes show the layout: seven bits per byte, lowest group first, with the top bit set
  // only on the last byte. Each byte adds seven bits of signed range, so one byte covers -64..63.
  // 64 needs {0x40, 0x80}, 8191 and 8192 straddle the two-byte limit, 2^40 and 2^41 straddle six
  // and seven bytes, and the int64 extremes take ten bytes.
  const Case cases[] = {
      {0, {0x80}, 1},
      {-64, {0xC0}, 1},
      {63, {0xBF}, 1},
      {-65, {0x3F, 0xFF}, 2},
      {64, {0x40, 0x80}, 2},
      {-1, {0xFF}, 1},
      {8191, {}, 2},
      {8192, {}, 3},
      {std::numeric_limits<int64_t>::max(), {}, 10},
      {std::numeric_limits<int64_t>::min(), {}, 10},
      {int64_t(1) << 40, {}, 6},
      {int64_t(1) << 41, {}, 7},
  };
  for (const Case& c : cases) {
    // A stream given no bytes writes; the same Sync call reads when the stream is built over
    // bytes.
    MSaveStream out(nullptr);
    int64_t v = c.value;
    out.SyncCompact(&v);
    ASSERT_FALSE(out.Failed());
    EXPECT_EQ(out.Bytes().size(), c.length) << c.value;
    if (!c.plain.empty()) {
      EXPECT_EQ(Plain(out.Bytes(), 0), c.plain) << c.value;
    }
    MSaveStream in(nullptr, out.Bytes());
    // Seeded with a value no case uses, so a read that leaves it untouched cannot pass.
    int64_t back = 12345;
    in.SyncCompact(&back);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(back, c.value);
    // The read must consume exactly the bytes the write produced.
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

TEST(SaveStream, CompactIntegerWithoutItsLastByteFails) {
  // Eleven bytes with the top bit clear are no compact integer; a cut one runs out.
  std::vector<uint8_t> endless(11, 0x01);
  // Scrambled first because the reader unscrambles by position; only then does it see eleven 0x01
  // bytes, none with the top bit set.
  MSaveStream::Scramble(endless.data(), endless.size(), 0);
  MSaveStream in(nullptr, endless);
  int64_t v = 0;
  in.SyncCompact(&v);
  EXPECT_TRUE(in.Failed());
}

TEST(SaveStream, TextsUpTo65535BytesAndNoMore) {
  const std::string longest(65535, 'x');
  const std::string tooLong(65536, 'y');
  {
    MSaveStream out(nullptr);
    MName* text = Intern(longest.data(), longest.size());
    MName* none = nullptr;
    // The empty text is a separate name from null, and both must survive the round trip.
    MName* empty = Intern("", 0);
    out.SyncText(&text);
    out.SyncText(&none);
    out.SyncText(&empty);
    ASSERT_FALSE(out.Failed());
    MSaveStream in(nullptr, out.Bytes());
    MName* a = nullptr;
    // Preset to the empty name so that reading the null entry has to overwrite it.
    MName* b = empty;
    MName* c = nullptr;
    in.SyncText(&a);
    in.SyncText(&b);
    in.SyncText(&c);
    ASSERT_FALSE(in.Failed());
    // Interned names compare by pointer, so the read-back text must intern to the very same name.
    EXPECT_EQ(a, text);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c, empty);
  }
  {
    // Writing one byte more fails the stream: a cut text would change what the game reads back.
    MSaveStream out(nullptr);
    MName* text = Intern(tooLong.data(), tooLong.size());
    out.SyncText(&text);
    EXPECT_TRUE(out.Failed());
  }
  {
    // A file claiming 65536 bytes is refused before anything is read or allocated.
    MSaveStream out(nullptr);
    // Writes only a length prefix of 65536 and then appends that many zero bytes, so the data is
    // really there and the refusal can only come from the length limit.
    int64_t length = 65536;
    out.SyncCompact(&length);
    std::vector<uint8_t> bytes = out.Bytes();
    bytes.resize(bytes.size() + 65536, 0);
    MSaveStream in(nullptr, bytes);
    MName* text = nullptr;
    in.SyncText(&text);
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(text, nullptr);
  }
}

TEST(SaveStream, BytesAreScrambledAndDependOnTheirPosition) {
  MSaveStream out(nullptr);
  // At length 16 the prefix takes one byte, so the three copies start at offsets 1, 18 and 35.
  MName* text = Intern("HeroHeroHeroHero", 16);
  for (int i = 0; i < 3; ++i) out.SyncText(&text);
  const std::string raw(out.Bytes().begin(), out.Bytes().end());
  EXPECT_EQ(raw.find("Hero"), std::string::npos);
  // The same plain bytes at two places scramble differently.
  EXPECT_NE(raw.substr(1, 16), raw.substr(18, 16));
  // Any position's key byte can be computed without reading what comes before it.
  std::vector<uint8_t> tail(out.Bytes().begin() + 18, out.Bytes().end());
  // Unscrambling from offset 18 alone recovers the second copy.
  MSaveStream::Unscramble(tail.data(), tail.size(), 18);
  EXPECT_EQ(std::string(tail.begin(), tail.begin() + 16), "HeroHeroHeroHero");
}

TEST(SaveStream, NumbersAreDoublesFromFormat103) {
  MSaveStream out(nullptr);
  double values[] = {0.1, -2.5, 1e300, 3.0};
  for (double& d : values) out.SyncNumber(&d);
  // Four doubles take 32 bytes, eight each, with no prefix or tag.
  EXPECT_EQ(out.Bytes().size(), 32u);
  MSaveStream in(nullptr, out.Bytes());
  for (double d : values) {
    double back = 0;
    in.SyncNumber(&back);
    EXPECT_EQ(back, d);
  }
}

TEST(SaveStream, EveryFlippedByteMakesACheckpointFail) {
  MSaveStream out(nullptr);
  // The loop writes 20 integer and double pairs. Explicit checkpoints follow pairs 6 and 13 and
  // the end, and the header records one as well, which makes the four positions counted below.
  out.WriteHeader(0x1234567);
  for (int i = 0; i < 20; ++i) {
    int64_t v = i * 1000 - 7000;
    double d = i / 3.0;
    out.SyncCompact(&v);
    out.SyncNumber(&d);
    if (i % 7 == 6) out.Checkpoint();
  }
  out.Checkpoint();
  const std::vector<uint8_t> good = out.Bytes();
  auto readAll = [](const std::vector<uint8_t>& bytes) {
    MSaveStream in(nullptr, bytes);
    if (!in.ReadHeader()) return false;
    for (int i = 0; i < 20; ++i) {
      int64_t v = 0;
      double d = 0;
      in.SyncCompact(&v);
      in.SyncNumber(&d);
      if (i % 7 == 6) in.Checkpoint();
    }
    // The file counts as read only if the final checkpoint passes and no byte is left over.
    return in.Checkpoint() && in.Remaining() == 0;
  };
  ASSERT_TRUE(readAll(good));
  EXPECT_EQ(out.Checkpoints().size(), 4u);
  // Each byte, header included, is damaged in three ways: the lowest bit, the top bit, and all
  // eight bits.
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      std::vector<uint8_t> bad = good;
      bad[at] ^= flip;
      EXPECT_FALSE(readAll(bad)) << "byte " << at << " flipped by " << int(flip);
    }
  }
}

TEST(SaveStream, HeaderCarriesTheRandomWordTwiceAndTheVersions) {
  MSaveStream out(nullptr);
  ASSERT_TRUE(out.WriteHeader(0xFABCDEF1));
  ASSERT_EQ(out.Bytes().size(), MSaveStream::kHeaderSize);
  const std::vector<uint8_t> plain = Plain(out.Bytes(), 0);
  auto le = [&](size_t at) {
    return uint32_t(plain[at]) | uint32_t(plain[at + 1]) << 8 | uint32_t(plain[at + 2]) << 16 | uint32_t(plain[at + 3]) << 24;
  };
  // The random word 0xFABCDEF1 loses its top four bits, and the same 28-bit value is stored twice.
  EXPECT_EQ(le(0), 0x0ABCDEF1u);  // 28 bits
  EXPECT_EQ(le(4), 0x0ABCDEF1u);
  // The third word holds the content version in its high half and the format version in its low
  // half, both 120 here.
  EXPECT_EQ(le(8), 120u * 65536 + 120);
  MSaveStream in(nullptr, out.Bytes());
  std::string why;
  ASSERT_TRUE(in.ReadHeader(&why)) << why;
  EXPECT_EQ(in.FormatVersion(), 120);
  EXPECT_EQ(in.ContentVersion(), 120);
  EXPECT_EQ(in.HeaderRandom(), 0x0ABCDEF1u);
}

TEST(SaveStream, HeadersThatAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* why;  // a part of the reason given
  };
  MSaveStream good(nullptr);
  good.WriteHeader(77);
  // Words 77 and 78 disagree, though either would be a valid random word on its own.
  std::vector<uint8_t> differing = OldHeader(120, 120, 77, 78);
  std::vector<uint8_t> newer = OldHeader(121, 120, 5, 5);
  std::vector<uint8_t> newerContent = OldHeader(120, 130, 5, 5);
  std::vector<uint8_t> oldContent = OldHeader(100, 79, 5, 5);
  // Format 85 predates 92, so this header uses the five-byte words with check bytes.
  std::vector<uint8_t> checkBytes = OldHeader(85, 85, 5, 5);
  std::vector<uint8_t> plainCheckpoints = OldHeader(100, 100, 5, 5);
  // Format 79 with content 120 is still reported as older than 80.
  std::vector<uint8_t> tooOld = OldHeader(79, 120, 5, 5);
  std::vector<uint8_t> badCheckpoint = good.Bytes();
  // Byte 13 lies past the three header words, inside the header's checkpoint, so flipping it
  // leaves the versions readable and only the checksum fails.
  badCheckpoint[13] ^= 0x10;
  const Case cases[] = {
      {"empty", {}, "no savegame header"},
      {"random words differ", differing, "differ"},
      {"newer format", newer, "newer"},
      {"newer content", newerContent, "newer"},
      {"content older than 80", oldContent, "older than 80"},
      {"format 85 (check bytes)", checkBytes, "too old"},
      {"format 100 (plain checkpoints)", plainCheckpoints, "too old"},
      {"format 79", tooOld, "older than 80"},
      {"header checksum", badCheckpoint, "checksum"},
  };
  for (const Case& c : cases) {
    MSaveStream in(nullptr, c.bytes);
    std::string why;
    EXPECT_FALSE(in.ReadHeader(&why)) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    // A refused header also leaves the stream failed, not just the call.
    EXPECT_TRUE(in.Failed()) << c.what;
  }
}

TEST(SaveStream, TheSameContentTwiceDiffersOnlyInTheHeader) {
  auto write = [](uint32_t random) {
    MSaveStream out(nullptr);
    out.WriteHeader(random);
    MName* text = Intern("chapter", 7);
    double d = 4.5;
    out.SyncText(&text);
    out.SyncNumber(&d);
    out.Checkpoint();
    // Returns the written bytes so each call gives an independent vector.
    return out.TakeBytes();
  };
  const std::vector<uint8_t> a = write(0x111);
  const std::vector<uint8_t> b = write(0x2222222);
  ASSERT_EQ(a.size(), b.size());
  // Only the two random words differ. The version word matches, and everything after byte 16
  // matches too, which shows that later scrambling and checksums depend on position, not on the
  // random word.
  EXPECT_NE(std::vector<uint8_t>(a.begin(), a.begin() + 8), std::vector<uint8_t>(b.begin(), b.begin() + 8));
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 8, a.begin() + 12), std::vector<uint8_t>(b.begin() + 8, b.begin() + 12));
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 16, a.end()), std::vector<uint8_t>(b.begin() + 16, b.end()));
}

TEST(SaveStream, SectionsBuiltApartAndKeptAsTheyAre) {
  // A section written by a stream of its own at its final position reads like one written in place,
  // and its scrambled bytes can be appended again unchanged by a later file of the same layout.
  MSaveStream section(nullptr, MSaveStream::kHeaderSize);
  int64_t v = 99;
  section.SyncCompact(&v);
  section.Checkpoint();
  MSaveStream out(nullptr);
  out.WriteHeader(1);
  // Append accepts the section because the stream's current length equals the section's origin.
  ASSERT_TRUE(out.Append(section));
  int64_t w = -5;
  out.SyncCompact(&w);
  out.Checkpoint();
  MSaveStream again(nullptr);
  again.WriteHeader(1);
  // AppendScrambled takes the section's bytes as they are, and they must produce a file identical
  // to the one built with Append.
  ASSERT_TRUE(again.AppendScrambled(section.Bytes().data(), section.Bytes().size()));
  again.SyncCompact(&w);
  again.Checkpoint();
  EXPECT_EQ(out.Bytes(), again.Bytes());
  MSaveStream in(nullptr, out.Bytes());
  ASSERT_TRUE(in.ReadHeader());
  int64_t a = 0, b = 0;
  in.SyncCompact(&a);
  // The section's checkpoint passes when read inside the whole file, so its checksum matches one
  // computed in place.
  EXPECT_TRUE(in.Checkpoint());
  in.SyncCompact(&b);
  EXPECT_TRUE(in.Checkpoint());
  EXPECT_EQ(a, 99);
  EXPECT_EQ(b, -5);
  // A section whose origin is not the position it is appended at is refused.
  MSaveStream wrong(nullptr);
  // An empty stream is at position 0, not at the section's origin of kHeaderSize.
  EXPECT_FALSE(wrong.Append(section));
}

TEST(SaveStream, ScanningFindsTheCheckpointsOfASoundSection) {
  MSaveStream out(nullptr);
  out.WriteHeader(3);
  // Checkpoints follow items 49, 99, 149 and 199, so the last one closes the file.
  for (int i = 0; i < 200; ++i) {
    int64_t v = i * 37;
    out.SyncCompact(&v);
    if (i % 50 == 49) out.Checkpoint();
  }
  const std::vector<uint8_t> good = out.Bytes();
  MSaveStream in(nullptr, good);
  ASSERT_TRUE(in.ReadHeader());
  std::vector<size_t> found;
  ASSERT_TRUE(in.ScanCheckpoints(MSaveStream::kHeaderSize, good.size(), &found));
  // The scan starts after the header, so it finds every recorded checkpoint except the header's
  // own.
  EXPECT_EQ(found, std::vector<size_t>(out.Checkpoints().begin() + 1, out.Checkpoints().end()));
  // An empty range succeeds and finds nothing to contradict.
  EXPECT_TRUE(in.ScanCheckpoints(20, 20, &found));
  // Every seventh byte after the header is damaged in turn, and each one must make the scan fail.
  for (size_t at = MSaveStream::kHeaderSize; at < good.size(); at += 7) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x40;
    MSaveStream damaged(nullptr, bad);
    ASSERT_TRUE(damaged.ReadHeader());
    EXPECT_FALSE(damaged.ScanCheckpoints(MSaveStream::kHeaderSize, bad.size(), &found)) << at;
  }
}

TEST(SaveStream, ValuesArraysAndObjectsRoundTrip) {
  MScriptSystem system("game");
  MScript* global = system.Global();
  MArray* list = global->Array(kRowVariable, Intern("list[]", 6), true);
  *ArraySlot(list, 1, true) = MakeNumber(7);
  *ArraySlot(list, 2, true) = MakeText(Intern("two", 3));
  list->Members().Set(Intern("note", 4), MakeNumber(1.5));
  MClass* cls = global->Class(Intern("thing", 5), true);
  MObject* object = global->NewObject(cls);

  MSaveStream out(&system);
  MValue arrayValue = MakeRef(kTagArray, list);
  MValue objectValue = MakeRef(kTagObject, object);
  out.SyncValue(&arrayValue);
  out.SyncValue(&objectValue);  // written as nil: objects are not allowed here
  ASSERT_FALSE(out.Failed());

  // Emptying the array first means the read must both find the same array again and refill its
  // elements and members.
  list->Clear();
  list->Members().Clear();
  MSaveStream in(&system, out.Bytes());
  // `o` is preset to a number so that reading the nil written for the object must overwrite it.
  MValue a, o = MakeNumber(3);
  in.SyncValue(&a);
  in.SyncValue(&o);
  ASSERT_FALSE(in.Failed());
  ASSERT_EQ(Tag(a), kTagArray);
  EXPECT_EQ(Ptr<MArray>(a), list);
  EXPECT_EQ(list->Count(), 2u);
  EXPECT_EQ(list->Get(1).number, 7);
  EXPECT_EQ(ToName(list->Get(2)), Intern("two", 3));
  EXPECT_EQ(list->Members().Get(Intern("note", 4)).number, 1.5);
  EXPECT_TRUE(o.IsNull());

  // Read for inspection, the array is not touched and references read as nil.
  list->Clear();
  MSaveStream look(&system, out.Bytes());
  // With reference resolving off, the array reference reads as nil and its contents are skipped
  // without touching the live array.
  look.resolveReferences = false;
  MValue seen;
  look.SyncValue(&seen);
  EXPECT_FALSE(look.Failed());
  EXPECT_TRUE(seen.IsNull());
  EXPECT_EQ(list->Count(), 0u);
}

TEST(SaveStream, SizesBeyondTheFileFailBeforeAllocating) {
  MSaveStream in(nullptr, std::vector<uint8_t>(100, 0));
  // Expect succeeds exactly when that many bytes remain: 100 of 100 passes, and 101 fails and
  // marks the stream failed.
  EXPECT_TRUE(in.Expect(100));
  EXPECT_FALSE(in.Expect(101));
  EXPECT_TRUE(in.Failed());
  MSaveStream out(nullptr);
  // A writing stream has no end to check against, yet it still refuses any size above
  // kMaxElementSize.
  EXPECT_FALSE(out.Expect(MSaveStream::kMaxElementSize + 1));
}

}  // namespace
