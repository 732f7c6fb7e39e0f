// Human68k names as ecgconv writes and matches them.
#include <string>

#include "gtest/gtest.h"
#include "progutil/disk_names.h"

namespace {

TEST(DiskNames, ShiftJisBecomesUtf8AndWhatCannotIsEscaped) {
  const struct {
    std::string shift_jis, utf8;
  } cases[] = {
      {"PIC.ECG", "PIC.ECG"},
      {"\x95\x5c.ECG", "表.ECG"},          // a second byte of 0x5C is part of its character
      {"\xB1\xB2", "ｱｲ"},                  // half-width katakana, one byte each
      {"X\xA0.ECG", "X%A0.ECG"},           // no character in code page 932
      {"\x81", "%81"},                     // a lead byte with nothing after it
      {"\x81\x20Z", "%81 Z"},              // a lead byte before a byte no character takes
      {"a/b", "a%2Fb"},
      {"100%", "100%25"},                  // so that every escape reads back
      {"\x01\x1F\x7F", "%01%1F%7F"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"", "%20"},
      // Two codes of one character: the one it turns back into is the character, the other its bytes.
      {"\xFA\x5C", "纊"},
      {"\xED\x40", "%ED%40"},
      {"\x87\x54", "Ⅰ"},
      {"\xFA\x4A", "%FA%4A"},
      {"\x81\xE0", "≒"},
      {"\x87\x90", "%87%90"},
  };
  for (const auto &c : cases) EXPECT_EQ(HumanNameToUtf8(c.shift_jis), c.utf8) << c.utf8;
}

// A ZIP member's UTF-8 name: its characters kept, and the same escapes, C1
// controls' bytes among them; bytes that are no UTF-8 are read as Shift-JIS.
TEST(DiskNames, Utf8NamesKeepTheirCharactersAndTheSameEscapes) {
  const struct {
    std::string stored, utf8;
  } cases[] = {
      {"表紙.ECG", "表紙.ECG"},
      {"café", "café"},
      {"100%", "100%25"},
      {"a\xC2\x85" "b", "a%C2%85b"},  // NEL, a C1 control
      {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},  // a no-break space is no control
      {"\x01\x7F", "%01%7F"},
      {"..", "%2E%2E"},
      {"", "%20"},
      {"\x95\x5C.ECG", "表.ECG"},  // not UTF-8 at all
  };
  for (const auto &c : cases) EXPECT_EQ(StoredNameToUtf8(c.stored, NAME_UTF8), c.utf8) << c.utf8;
}

// In UTF-8 every ASCII byte is a character of its own: a letter after a
// byte that would lead a Shift-JIS character (Ё is D0 81) still matches in
// either case, as it must not in Shift-JIS.
TEST(DiskNames, Utf8NamesMatchEveryAsciiLetterInEitherCase) {
  EXPECT_TRUE(SameStoredName("\xD0\x81" "A.EPL", "\xD0\x81" "a.epl", NAME_UTF8));
  EXPECT_FALSE(SameStoredName("\xD0\x81" "A.EPL", "\xD0\x81" "a.epl", NAME_SHIFT_JIS));
  EXPECT_EQ(FoldStoredName("\xD0\x81" "A.EPL", NAME_UTF8), "\xD0\x81" "a.epl");
}

TEST(DiskNames, NamesMatchAsHuman68kMatchesThem) {
  EXPECT_TRUE(SameHumanName("pic.epl", "PIC.EPL"));
  EXPECT_TRUE(SameHumanName("default.epl", "DEFAULT.EPL"));
  EXPECT_TRUE(SameHumanName("\x83\x41x.EPL", "\x83\x41X.epl"));
  // The second byte of ア is 'A': it is not a letter, and does not match 'a'.
  EXPECT_FALSE(SameHumanName("\x83\x41.EPL", "\x83\x61.EPL"));
  EXPECT_FALSE(SameHumanName("PIC.EPL", "PIC.EPLX"));
  EXPECT_FALSE(SameHumanName("PIC.EPL", "PIK.EPL"));
}

// The index a folder's names are kept by: equal exactly where SameHumanName holds.
TEST(DiskNames, FoldingKeepsCharactersWhole) {
  const char *names[] = {"pic.epl", "PIC.EPL", "\x83\x41x.EPL", "\x83\x41X.epl", "\x83\x41.EPL", "\x83\x61.EPL",
                         "PIK.EPL", "default.epl", "DEFAULT.EPL"};
  for (const char *a : names) {
    for (const char *b : names) EXPECT_EQ(FoldHumanName(a) == FoldHumanName(b), SameHumanName(a, b)) << a << " " << b;
  }
}

}  // namespace
