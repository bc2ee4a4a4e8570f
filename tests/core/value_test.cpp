// Values: keys, truth, comparison, text forms, arrays and member lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/array.h"
#include "core/value.h"
#include "core/value_text.h"

namespace {

// Clears the static buffer before each call so that AppendText writes from its start instead of
// appending to the previous result; the returned std::string is built from the buffer before the
// next call reuses it.
std::string TextOf(const MValue& v) {
  static char buffer[kValueTextCapacity];
  buffer[0] = '\0';
  AppendText(v, buffer, sizeof(buffer));
  return buffer;
}

// Interns the bytes first, so two Text values made from equal strings hold the same name handle.
MValue Text(const char* s) { return MValue::Text(Intern(s)); }

TEST(Value, NumberKeyTruthAndText) {
  struct Case {
    double x;
    int64_t key;
    bool truth;
    const char* text;
  };
  const Case cases[] = {
      {0.0, 0, false, "0"},        {0.0004, 0, false, "0"},       {0.0005, 2, true, "0.001"},
      {-1.0, -2000, false, "-1"},  {2.125, 4250, true, "2.125"},  {1.0 / 3.0, 666, true, "0.333"},
      {0.0001, 0, false, "0"},     {-2.5, -5000, false, "-2.5"},  {3.0, 6000, true, "3"},
      {2.0, 4000, true, "2"},      {2.5, 5000, true, "2.5"},      {2.25, 4500, true, "2.25"},
      {-0.0004, 0, false, "0"},    {1e6, 2000000000, true, "1000000"},
  };
  for (const Case& c : cases) {
    MValue v = MValue::Number(c.x);
    EXPECT_EQ(Key(v), c.key) << c.x;
    EXPECT_EQ(IsTrue(v), c.truth) << c.x;
    EXPECT_EQ(TextOf(v), c.text) << c.x;
  }
}

// Equality works on thousandths, so 2 and 2.0004 share the key 4000 and satisfy both <= and >=. A
// default MValue equals the number zero.
TEST(Value, NumbersCompareToAThousandth) {
  MValue zero = MValue::Number(0);
  EXPECT_TRUE(Compare(MValue::Number(0.0004), zero, kCompareEqual));
  EXPECT_FALSE(Compare(MValue::Number(0.0005), zero, kCompareEqual));
  EXPECT_FALSE(Compare(MValue::Number(-1), zero, kCompareEqual));
  EXPECT_TRUE(Compare(MValue::Number(-1), zero, kCompareLess));
  EXPECT_TRUE(Compare(MValue::Number(2), MValue::Number(2.0004), kCompareLessEqual));
  EXPECT_TRUE(Compare(MValue::Number(2), MValue::Number(2.0004), kCompareGreaterEqual));
  EXPECT_TRUE(Compare(MValue(), zero, kCompareEqual));
}

// Operators arrive as interned names; "===" and "and" are not comparison names here and give false
// for both pairs, as does a null name.
TEST(Value, OperatorsByInternedName) {
  MValue one = MValue::Number(1);
  MValue two = MValue::Number(2);
  struct Case {
    const char* op;
    bool oneTwo;  // Compare(1, 2, op)
    bool oneOne;  // Compare(1, 1, op)
  };
  const Case cases[] = {{"=", false, true},  {"==", false, true}, {"<>", true, false}, {"!=", true, false},
                        {"<", true, false},  {">", false, false}, {"<=", true, true},  {">=", false, true},
                        {"===", false, false}, {"and", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(one, two, Intern(c.op)), c.oneTwo) << c.op;
    EXPECT_EQ(Compare(one, one, Intern(c.op)), c.oneOne) << c.op;
  }
  EXPECT_FALSE(Compare(one, one, static_cast<const MName*>(nullptr)));
}

// Equal texts are equal whatever buffer they came from. Ordering is by bytes, with a prefix before
// the longer text and 0xE9 above 'z' because bytes compare unsigned. Only the empty text is false,
// and its key is 0.
TEST(Value, TextsCompareByHandleAndBytes) {
  MValue a1 = Text("abc");
  MValue a2 = MValue::Text(Intern(std::string("abc").c_str()));
  MValue b = Text("abd");
  EXPECT_TRUE(Compare(a1, a2, kCompareEqual));
  EXPECT_FALSE(Compare(a1, a2, kCompareNotEqual));
  EXPECT_TRUE(Compare(a1, b, kCompareLess));
  EXPECT_FALSE(Compare(b, a1, kCompareLess));
  EXPECT_TRUE(Compare(Text("ab"), a1, kCompareLess));
  EXPECT_TRUE(Compare(Text("\xe9"), Text("z"), kCompareGreater));  // bytes compare unsigned
  EXPECT_FALSE(IsTrue(Text("")));
  EXPECT_TRUE(IsTrue(Text("0")));
  EXPECT_EQ(Key(Text("")), 0);
  EXPECT_EQ(Key(Text("x")) & 1, 1);
}

// A number and a text are ordered by their keys, so the number 1 never equals the text "1".
TEST(Value, NumberAgainstTextUsesKeys) {
  MValue number = MValue::Number(5);
  MValue text = Text("1");
  EXPECT_FALSE(Compare(MValue::Number(1), text, kCompareEqual));
  EXPECT_EQ(Compare(number, text, kCompareLess), Key(number) < Key(text));
  EXPECT_EQ(Compare(MValue::Number(99999), text, kCompareLess), Key(MValue::Number(99999)) < Key(text));
}

// References compare by the pointer they hold, not by the pointed-at contents; a reference to null
// is false.
TEST(Value, ObjectsAreTrueAndCompareByIdentity) {
  int a = 0, b = 0;
  MValue ra = MValue::Ref(kTagElement, &a);
  EXPECT_TRUE(IsTrue(ra));
  EXPECT_TRUE(Compare(ra, MValue::Ref(kTagElement, &a), kCompareEqual));
  EXPECT_FALSE(Compare(ra, MValue::Ref(kTagElement, &b), kCompareEqual));
  EXPECT_FALSE(IsTrue(MValue::Ref(kTagElement, nullptr)));
  EXPECT_TRUE(ra.IsObject());
  EXPECT_FALSE(MValue::Number(1).IsObject());
}

// Keys saturate at the int64 limits: infinity shares the key of 1e300, and NaN gets 0. Keys are
// exact while twice the thousandths fit in int64: 4e15 gives 8e18, below INT64_MAX of about
// 9.22e18, while 1e17 and 1e18 both saturate and so compare equal.
TEST(Value, HugeKeysSaturateInsteadOfOverflowing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  MValue big = MValue::Number(1e300);
  MValue small = MValue::Number(-1e300);
  EXPECT_GT(Key(big), 0);
  EXPECT_LT(Key(small), 0);
  EXPECT_EQ(Key(MValue::Number(inf)), Key(big));
  EXPECT_EQ(Key(MValue::Number(-inf)), Key(small));
  EXPECT_EQ(Key(MValue::Number(nan)), 0);
  EXPECT_EQ(Key(big) % 2, 0);
  // A subtraction of these keys would overflow; comparison must still order them.
  EXPECT_TRUE(Compare(big, small, kCompareGreater));
  EXPECT_TRUE(Compare(small, big, kCompareLess));
  EXPECT_FALSE(Compare(big, small, kCompareEqual));
  EXPECT_TRUE(Compare(small, Text("t"), kCompareLess));
  // Keys hold numbers up to about 4.6e15 exactly; beyond that they saturate and compare equal.
  EXPECT_TRUE(Compare(MValue::Number(4e15), MValue::Number(3e15), kCompareGreater));
  EXPECT_TRUE(Compare(MValue::Number(1e18), MValue::Number(1e17), kCompareEqual));
  EXPECT_FALSE(IsTrue(MValue::Number(nan)));
}

// Rounding goes half away from zero, so 2.5 gives 3 and -2.5 gives -3; huge values clamp to the
// int64 limits and NaN gives 0. A text converts to no number but to its interned name, while a
// number has no name.
TEST(Value, ToIntegerRoundsHalfAwayFromZero) {
  struct Case {
    double x;
    int64_t n;
  };
  const Case cases[] = {{2.5, 3},   {-2.5, -3}, {2.4, 2},   {-2.4, -2}, {0.0, 0},
                        {1e300, INT64_MAX},     {-1e300, INT64_MIN},     {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(ToInteger(MValue::Number(c.x)), c.n) << c.x;
  EXPECT_EQ(ToInteger(Text("12")), 0);
  EXPECT_EQ(ToNumber(Text("12")), 0.0);
  EXPECT_EQ(ToName(Text("12")), Intern("12"));
  EXPECT_EQ(ToName(MValue::Number(12)), nullptr);
}

// Large numbers print every integer digit. -9007199254740993 is not a double, so the literal
// already holds -9007199254740992. Negative zero prints as "0".
TEST(Value, TextFormOfLargeAndOddNumbers) {
  EXPECT_EQ(TextOf(MValue::Number(1e20)), "100000000000000000000");
  EXPECT_EQ(TextOf(MValue::Number(1152921504606846976.0)), "1152921504606846976");
  EXPECT_EQ(TextOf(MValue::Number(-9007199254740993.0)), "-9007199254740992");
  EXPECT_EQ(TextOf(MValue::Number(std::numeric_limits<double>::infinity())), "inf");
  EXPECT_EQ(TextOf(MValue::Number(std::nan(""))), "nan");
  EXPECT_EQ(TextOf(MValue::Number(123456789.5)), "123456789.5");
  EXPECT_EQ(TextOf(MValue::Number(-10000000000000.25)), "-10000000000000.25");
  EXPECT_EQ(TextOf(MValue::Number(-0.0)), "0");
}

// The transient mark is a bit in the type, so Tag still reports a number; Plain clears it, and an
// array stores the cleared copy.
TEST(Value, TransientMarkAndPlainCopies) {
  MValue v = MValue::Number(4);
  v.type |= kValueTransient;
  EXPECT_TRUE(v.IsTransient());
  EXPECT_EQ(v.Tag(), kTagNumber);
  EXPECT_FALSE(v.Plain().IsTransient());
  MArray array(Intern("marks[]"), nullptr, 0);
  array.Set(1, v);
  EXPECT_FALSE(array.Get(1).IsTransient());
}

// ---------------------------------------------------------------------------------------------------------
// Text forms of objects through the hooks

struct FakeObject {
  const MName* scene;
  const MName* name;
  const MName* member;
};

// Fills all three names from the FakeObject the value points at and reports success whatever the
// tag.
bool NameFake(const MValue& value, MObjectNames* out) {
  const FakeObject* object = value.As<FakeObject>();
  out->scene = object->scene;
  out->name = object->name;
  out->member = object->member;
  return true;
}

// The tests pass a FakeObject where a script is expected, so an array owned by door reports the
// scene "hall".
const MName* FakeSceneOfScript(const MScript* script) {
  return reinterpret_cast<const FakeObject*>(script)->scene;
}

// Lets a node reference print as the MValue it points at.
const MValue* FollowReference(const MValue& reference) { return reference.As<MValue>(); }

class ValueTextHooks : public ::testing::Test {
 protected:
  // The hooks are global registrations, so every tag from element to object member gets NameFake
  // here and TearDown clears them for the tests that follow.
  void SetUp() override {
    for (uint32_t tag = kTagElement; tag <= kTagObjectMember; ++tag) SetObjectNamesHook(tag, NameFake);
    SetScriptSceneNameHook(FakeSceneOfScript);
    SetReferencedValueHook(kTagNodeReference, FollowReference);
  }
  void TearDown() override {
    for (uint32_t tag = kTagElement; tag <= kTagObjectMember; ++tag) SetObjectNamesHook(tag, nullptr);
    SetScriptSceneNameHook(nullptr);
    SetReferencedValueHook(kTagNodeReference, nullptr);
  }
  FakeObject door{Intern("hall"), Intern("door"), Intern("open")};
};

TEST_F(ValueTextHooks, ObjectForms) {
  struct Case {
    uint32_t tag;
    const char* text;
  };
  // Each tag has its own prefix. Scenes and items show only the name, objects are wrapped in angle
  // brackets, and an object member appends its member name after a dot.
  const Case cases[] = {{kTagElement, "$hall:door"}, {kTagGroup, "~hall:door"},  {kTagScene, "+door"},
                        {kTagItem, "^door"},         {kTagSound, "*hall:door"},  {kTagFunction, "&hall:door"},
                        {kTagTask, "@hall:door"},    {kTagSignal, "!hall:door"}, {kTagClass, "-hall:door"},
                        {kTagObject, "<hall:door>"}, {kTagObjectMember, "<hall:door>.open"}};
  for (const Case& c : cases) EXPECT_EQ(TextOf(MValue::Ref(c.tag, &door)), c.text) << c.tag;
}

TEST_F(ValueTextHooks, ArraysReferencesAndUnknownTags) {
  // An array prints "@", the scene of its owning script, a colon, then its name.
  MArray array(Intern("list[]"), reinterpret_cast<MScript*>(&door), 6);
  EXPECT_EQ(TextOf(MValue::Ref(kTagArray, &array)), "@hall:list[]");
  MValue target = MValue::Number(2.5);
  EXPECT_EQ(TextOf(MValue::Ref(kTagNodeReference, &target)), "2.5");
  // Tags without a hook, null references and tags whose hook has been cleared all print "?"; a
  // default value prints nothing.
  EXPECT_EQ(TextOf(MValue::Ref(kTagNodeArrayElement, &target)), "?");  // no hook for 264 here
  EXPECT_EQ(TextOf(MValue::Ref(kTagTableEntry, &target)), "?");
  EXPECT_EQ(TextOf(MValue::Ref(kTagElement, nullptr)), "?");
  EXPECT_EQ(TextOf(MValue()), "");
  SetObjectNamesHook(kTagElement, nullptr);
  EXPECT_EQ(TextOf(MValue::Ref(kTagElement, &door)), "?");
}

TEST(ValueText, AppendNeverOverrunsTheBuffer) {
  char buffer[16];
  std::memset(buffer, '#', sizeof(buffer));
  std::strcpy(buffer, "ab");
  std::string longText(100, 'x');
  // Capacity 8 leaves room for seven characters plus the terminator: "ab" and five x's. The
  // returned length is 7, and buffer[8] keeps its '#'.
  size_t length = AppendText(Text(longText.c_str()), buffer, 8);
  EXPECT_EQ(length, 7u);
  EXPECT_STREQ(buffer, "abxxxxx");
  EXPECT_EQ(buffer[8], '#');

  // A cut never splits a UTF-8 character.
  char small[6] = "";
  // Six bytes hold "ab", one three-byte euro sign and the terminator; the second euro sign would
  // not fit whole and is dropped.
  AppendText(Text("ab\xe2\x82\xac\xe2\x82\xac"), small, sizeof(small));
  EXPECT_STREQ(small, "ab\xe2\x82\xac");

  char two[4] = "";
  AppendText(MValue::Number(-123456.789), two, sizeof(two));
  EXPECT_STREQ(two, "-12");

  // The builder writes over the four-byte buffer from its start, so "7" fits and "long" is cut to
  // "lo", which sets Truncated.
  MTextBuilder builder(two, sizeof(two));
  AppendText(MValue::Number(7), builder);
  EXPECT_FALSE(builder.Truncated());
  AppendText(Text("long"), builder);
  EXPECT_TRUE(builder.Truncated());
  EXPECT_STREQ(two, "7lo");
}

// ---------------------------------------------------------------------------------------------------------
// Arrays and member lists

TEST(Array, OneBasedSlotsAndNegativeIndices) {
  // Slots are numbered from 1 and negative indices count back from the end, so -1 with five slots
  // is slot 5. Index 0 and indices past either end read as null, and Slot returns nullptr for
  // them.
  MArray array(Intern("a[]"), nullptr, 0);
  EXPECT_TRUE(array.Get(0).IsNull());
  EXPECT_TRUE(array.Get(1).IsNull());
  EXPECT_TRUE(array.Set(5, MValue::Number(5)));
  EXPECT_EQ(array.Count(), 5u);
  EXPECT_TRUE(array.Get(1).IsNull());
  EXPECT_EQ(ToNumber(array.Get(-1)), 5.0);
  EXPECT_EQ(ToNumber(array.Get(5)), 5.0);
  EXPECT_TRUE(array.Get(-6).IsNull());
  EXPECT_TRUE(array.Get(6).IsNull());
  EXPECT_EQ(array.Slot(0, true), nullptr);
  EXPECT_EQ(array.Slot(-6, true), nullptr);
  EXPECT_EQ(array.Slot(7, false), nullptr);
  EXPECT_TRUE(array.Append(Text("x")));
  EXPECT_EQ(array.Count(), 6u);
  EXPECT_EQ(array.MatrixSize(), 10);
  EXPECT_EQ(array.MatrixIndex(2, 3), 23);
  // Shrinking drops slots, and growing again adds null slots rather than bringing old values back.
  array.Resize(2);
  EXPECT_EQ(array.Count(), 2u);
  array.Resize(3);
  EXPECT_TRUE(array.Get(3).IsNull());
}

// Count is capped at 65535: Set beyond the cap fails without growing, Resize past it fails but
// still grows to the cap, and Append at the cap fails.
TEST(Array, CountStopsAt65535) {
  MArray array(Intern("big[]"), nullptr, 0);
  EXPECT_FALSE(array.Set(65536, MValue::Number(1)));
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_FALSE(array.Resize(70000));
  EXPECT_EQ(array.Count(), 65535u);
  EXPECT_TRUE(array.Set(65535, MValue::Number(1)));
  EXPECT_FALSE(array.Append(MValue::Number(2)));
  EXPECT_EQ(array.Count(), 65535u);
}

// A nameless array is named "=$", its address as 16 hex digits, then "[]": 2 + 16 + 2 = 20
// characters. AnonymousArrayName gives back that same interned name.
TEST(Array, AnonymousNames) {
  MArray array(nullptr, nullptr, 1);
  char expected[32];
  std::snprintf(expected, sizeof(expected), "=$%.16llx[]",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&array)));
  EXPECT_STREQ(array.Name()->Text(), expected);
  EXPECT_EQ(array.Name()->Length(), 20u);
  EXPECT_EQ(AnonymousArrayName(&array, 1), array.Name());
}

TEST(Array, NamedMembers) {
  MArray array(Intern("m[]"), nullptr, 0);
  MName* colour = Intern("colour");
  EXPECT_TRUE(array.Members().Get(colour).IsNull());
  array.Members().Set(colour, Text("red"));
  EXPECT_EQ(ToName(array.Members().Get(colour)), Intern("red"));
}

// Setting an existing name overwrites its value in place, and a null name is refused with nullptr.
// A null value still adds an entry, so b and c count 2. The pool counts two more pairs while the
// list lives and returns to its earlier count when the list is destroyed.
TEST(MemberList, AppendsOverwritesAndRemoves) {
  size_t before = MMemberList::PooledPairs();
  {
    MMemberList list;
    MName* a = Intern("a");
    MName* b = Intern("b");
    list.Set(a, MValue::Number(1));
    list.Set(b, MValue::Number(2));
    list.Set(a, MValue::Number(3));
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.First()->name, a);
    EXPECT_EQ(ToNumber(list.Get(a)), 3.0);
    EXPECT_EQ(list.Set(nullptr, MValue::Number(1)), nullptr);
    EXPECT_TRUE(list.Remove(a));
    EXPECT_FALSE(list.Remove(a));
    EXPECT_EQ(list.First()->name, b);
    list.Set(Intern("c"), MValue());
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(MMemberList::PooledPairs(), before + 2);
  }
  EXPECT_EQ(MMemberList::PooledPairs(), before);
}

// Rows 0 to 9 have prefix characters and row 10 has none; a character that is no prefix maps to
// row 10.
TEST(Rows, PrefixesAndRows) {
  EXPECT_EQ(RowPrefix(0), '#');
  EXPECT_EQ(RowPrefix(9), '-');
  EXPECT_EQ(RowPrefix(10), 0);
  EXPECT_EQ(PrefixRow('@'), 6);
  EXPECT_EQ(PrefixRow('x'), 10);
}

}  // namespace
