// The OLE-string layer shared with the connection library, UTF-16 text,
// dynamic loading, and the values and named parameters of the database layer.
#include <gtest/gtest.h>

#include <cstring>

#include "TestDirs.h"
#include "platform/DynamicLibrary.h"
#include "platform/OleString.h"
#include "platform/Utf16.h"
#include "sync/db/DatabaseError.h"
#include "sync/db/NamedParameters.h"
#include "sync/db/Value.h"

namespace pontalis {
namespace {

// The OLE string's length prefix is read from the four bytes just before the address Get()
// returns, copied with memcpy rather than read through an integer pointer.
TEST(OleString, BlockHoldsByteLengthUnitsAndTerminator) {
  OleString text(OleStringFromUtf8("Olá 😀"));
  ASSERT_NE(text.Get(), nullptr);
  // "Olá " is 4 units, the emoji a surrogate pair: 6 units, 12 bytes.
  EXPECT_EQ(OleStringLength(text.Get()), 6u);
  std::uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(text.Get()) - 4, 4);
  EXPECT_EQ(prefix, 12u);
  // The terminator follows the six units and is not counted in the length.
  EXPECT_EQ(text.Get()[6], u'\0');
  EXPECT_EQ(text.ToUtf8(), "Olá 😀");

  // Address() frees what was held and hands out a null variable.
  OleStr* slot = text.Address();
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(OleStringLength(nullptr), 0u);
  EXPECT_EQ(OleStringToUtf8(nullptr), "");
  // Allocating zero units from a null source still gives a non-null block, unlike the null
  // variable Address() left, and both read as empty text.
  OleString empty(OleStringAlloc(nullptr, 0));
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(empty.ToUtf8(), "");
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"\xC3", u"\uFFFD"},          // truncated sequence
      {"a\x80z", u"a\uFFFDz"},      // stray continuation byte
      {"\xC0\xAF", u"\uFFFD"},      // overlong form
      {"\xED\xA0\x80", u"\uFFFD"},  // encoded surrogate
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  // A whole malformed sequence, such as the two bytes of the overlong form, becomes a single
  // U+FFFD rather than one per byte.
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  // A lone high surrogate becomes U+FFFD, encoded in UTF-8 as EF BF BD, and the "x" after it
  // survives.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
}

TEST(DynamicLibrary, ReportsWhyLoadOrLookupFailed) {
  test::TempDir dir;
  // The file is never created in the fresh directory, so loading fails and Error() must say why.
  DynamicLibrary missing = DynamicLibrary::Open(dir.File("nada.so"));
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_NE(missing.Error(), "");

  const std::string path = (test::BinaryDir() / "NoExport.so").string();
  DynamicLibrary lib = DynamicLibrary::Open(path);
  ASSERT_TRUE(lib.IsLoaded()) << lib.Error();
  // NoExport.so exports SomethingElse but not ConexaoVarzo; the failed lookup names the missing
  // symbol in Error().
  EXPECT_NE(lib.Symbol("SomethingElse"), nullptr);
  EXPECT_EQ(lib.Symbol("ConexaoVarzo"), nullptr);
  EXPECT_NE(lib.Error().find("ConexaoVarzo"), std::string::npos);
  // The library stays loaded in the process until Release, which must unload it.
  EXPECT_TRUE(DynamicLibrary::IsResident(path));
  lib.Release();
  EXPECT_FALSE(DynamicLibrary::IsResident(path));
}

TEST(NamedParameters, BecomePositionalOutsideLiteralsCommentsAndCasts) {
  struct Case {
    std::string sql;
    std::string positional;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"DELETE REP_FUNCIONARIO \r\nWHERE ID=:ID", "DELETE REP_FUNCIONARIO \r\nWHERE ID=?", {"ID"}},
      {"SELECT ':x', \"a:b\", [c:d] FROM T WHERE A=:P1 AND B=:P_2",
       "SELECT ':x', \"a:b\", [c:d] FROM T WHERE A=? AND B=?",
       {"P1", "P_2"}},
      {"SELECT 'it''s :no' , x::int FROM T -- :comentario\nWHERE y=:Y OR z=:Y",
       "SELECT 'it''s :no' , x::int FROM T -- :comentario\nWHERE y=? OR z=?",
       {"Y", "Y"}},
      {"SELECT 1 WHERE a=:1", "SELECT 1 WHERE a=:1", {}},
  };
  for (const Case& c : cases) {
    // Each use of a name gives its own "?" and its own entry in names, so ":Y" used twice lists
    // "Y" twice; ":1" and the "::int" cast are not parameters.
    const db::PositionalSql out = db::ToPositional(c.sql);
    EXPECT_EQ(out.sql, c.positional);
    EXPECT_EQ(out.names, c.names) << c.sql;
  }
}

TEST(Value, ReadsLikeADatasetField) {
  EXPECT_EQ(db::Value().AsString(), "");
  // A null value reads as "" and 0, yet an empty string read as an integer throws; blanks and
  // leading zeros are accepted.
  EXPECT_EQ(db::Value().AsInteger(), 0);
  EXPECT_EQ(db::Value(" 42 ").AsInteger(), 42);
  EXPECT_EQ(db::Value("000000123").AsInteger(), 123);
  EXPECT_EQ(db::Value(std::int64_t{7}).AsString(), "7");
  EXPECT_THROW(db::Value("12a").AsInteger(), db::DatabaseError);
  EXPECT_THROW(db::Value("").AsInteger(), db::DatabaseError);
  // TimeOnBaseDay puts the time on 1899-12-30.
  EXPECT_EQ(db::Value(db::TimeOnBaseDay(23, 59)).AsString(), "1899-12-30 23:59:00");
  EXPECT_EQ(db::Value("1899-12-30 08:15:00.000").AsDateTime(), db::TimeOnBaseDay(8, 15));
  EXPECT_EQ(db::Value("2024-05-13").AsDateTime(), (db::DateTime{2024, 5, 13, 0, 0, 0}));
  // Only year-first dates are read; day-first text is refused.
  EXPECT_THROW(db::Value("13/05/2024").AsDateTime(), db::DatabaseError);
}

}  // namespace
}  // namespace pontalis
