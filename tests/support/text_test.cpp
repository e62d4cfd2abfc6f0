#include "support/text.hpp"

#include <gtest/gtest.h>

namespace lumirex {
namespace {

TEST(TextTest, EmptyStringCountsBlanksOnlyAsEmpty) {
  EXPECT_TRUE(EmptyString(""));
  EXPECT_TRUE(EmptyString(" \t\r\n "));
  EXPECT_FALSE(EmptyString(" 0 "));
  EXPECT_FALSE(EmptyString(std::string("\0", 1)));
}

TEST(TextTest, RemoveCarriageReturnsKeepsLineFeeds) {
  EXPECT_EQ(RemoveCarriageReturns("a\r\nb\rc\n"), "a\nbc\n");
  EXPECT_EQ(RemoveCarriageReturns("\r\r"), "");
}

TEST(TextTest, RemoveCarriageReturnsKeepsTheTextAroundThem) {
  EXPECT_EQ(RemoveCarriageReturns("\rstart"), "start");
  EXPECT_EQ(RemoveCarriageReturns("end\r"), "end");
  EXPECT_EQ(RemoveCarriageReturns("no breaks at all"), "no breaks at all");
}

TEST(TextTest, AppendZeroPaddedPadsToTheWidthAndNeverCuts) {
  struct Case {
    int value, width;
    const char* appended;
  };
  for (const Case& c : {Case{7, 2, "07"}, Case{0, 3, "000"}, Case{2026, 4, "2026"},
                        Case{12345, 2, "12345"}, Case{999, 0, "999"}}) {
    std::string text = "x";
    AppendZeroPadded(text, c.value, c.width);
    EXPECT_EQ(text, std::string("x") + c.appended) << c.value << " to " << c.width;
  }
}

struct MaskCase {
  const char* name;
  const char* connection;
  const char* masked;
};

class MaskPasswordsTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskPasswordsTest, Masks) {
  EXPECT_EQ(MaskPasswords(GetParam().connection), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskPasswordsTest,
    ::testing::Values(
        MaskCase{"OdbcPwd", "DSN=pos;UID=sa;PWD=s3cret;", "DSN=pos;UID=sa;PWD=***;"},
        MaskCase{"OdbcPwdLast", "DSN=pos;PWD=s3cret", "DSN=pos;PWD=***"},
        MaskCase{"OdbcPwdFirst", "pwd=s3cret;DSN=pos", "pwd=***;DSN=pos"},
        MaskCase{"OdbcBlanksInValue", "Password=my pass word;UID=x", "Password=***;UID=x"},
        MaskCase{"OdbcBlanksAroundKey", "DSN=x; Pwd =abc;", "DSN=x; Pwd =***;"},
        MaskCase{"OdbcBraced", "PWD={a;b}}c};UID=x", "PWD=***;UID=x"},
        MaskCase{"OdbcBracedUnclosed", "PWD={a;b", "PWD=***"},
        MaskCase{"SociOption", "sqlite3://db=/a b.sqlite password=s3cret readonly=1",
                 "sqlite3://db=/a b.sqlite password=*** readonly=1"},
        MaskCase{"SociOptionLast", "postgresql://dbname=x PASSWORD=s3cret",
                 "postgresql://dbname=x PASSWORD=***"},
        MaskCase{"SociQuoted", "db=x password='a b' user=y", "db=x password=*** user=y"},
        MaskCase{"SociOdbcInside", "odbc://DSN=pos;UID=sa;PWD=s3cret",
                 "odbc://DSN=pos;UID=sa;PWD=***"},
        MaskCase{"Both", "PWD=a;Password=b;", "PWD=***;Password=***;"},
        MaskCase{"EmptyValue", "PWD=;UID=x", "PWD=***;UID=x"},
        MaskCase{"KeyInsideAnotherKey", "OLDPWD=keep;MYPASSWORD=keep",
                 "OLDPWD=keep;MYPASSWORD=keep"},
        MaskCase{"KeyWithoutEquals", "password;pwd", "password;pwd"},
        MaskCase{"NoPassword", "sqlite3://db=/tmp/pos.sqlite readonly=1",
                 "sqlite3://db=/tmp/pos.sqlite readonly=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaskUrlPasswordsTest, OnlyThePasswordOfEachUrlGoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://till:secret@host/user?cpf=1", "https://till:***@host/user?cpf=1"},
      {"to 'http://a:b@h:80' failed; see http://c:d@e",
       "to 'http://a:***@h:80' failed; see http://c:***@e"},
      {"http://a:p@ss@h/", "http://a:***@h/"},
      {"http://till@host/ http://host:8080/", "http://till@host/ http://host:8080/"},
      {"no URL: a:b@c", "no URL: a:b@c"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(MaskUrlPasswords(text), masked);
}

}  // namespace
}  // namespace lumirex
