// The literals the data comparison writes: which values need the hexadecimal
// form, the INSERT values of the script, and the key values of the source's
// conditions (plain numbers, BIT as its unsigned number).
#include "data/value_literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qm {
namespace {

using namespace std::string_literals;

// Checks, without a server, how a value becomes SQL text. Each test walks a local table of cases,
// names the current one with SCOPED_TRACE and compares one function's result with the expected
// text spelled out. KindOfDataType turns a column's type name into a ValueKind, and
// InsertValueLiteral and KeyValueLiteral pick the written form from that kind and the bytes.
// NeedsHexForm marks the bytes that push a text out of its quotes into hexadecimal. The tests
// share no state and can run in any order.
TEST(ValueLiteral, NeedsHexFormForEveryByteAQuotedLiteralCannotCarry) {
  struct Case {
    const char* name;
    // A std::string with its own length, because the 0x00 case has to arrive as three bytes; a
    // const char* would end at the zero. The 0x1D case is written as two adjacent literals, since
    // a hex escape takes in every hex digit after it and would swallow the b.
    std::string value;
    bool expected;
  } cases[] = {
      {"plain text", "customer 12", false},
      {"empty", "", false},
      {"line feed alone", "a\nb", false},
      {"tab and double quote", "a\t\"b\"", false},
      {"UTF-8 letters", "K\xC3\xB6ln", false},
      {"LIKE wildcards", "50%_off", false},
      {"single quote", "O'Brien", true},
      {"backslash", "C:\\temp", true},
      {"0x00 byte", "a\0b"s, true},
      {"0x1D byte (statement separator)", "a\x1d" "b", true},
      {"carriage return", "a\r\nb", true},
      {"carriage return alone at the end", "a\r", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(NeedsHexForm(k.value), k.expected);
  }
}

// NULL wins over the kind and is written bare. Binary and BIT values are written in hex whatever
// they hold; the other kinds are quoted unless a byte calls for hex. O'B holds the bytes 4F 27 42
// and so becomes _utf8mb4 X'4F2742', where the introducer keeps the hex a character string instead
// of a binary one.
TEST(ValueLiteral, InsertValues) {
  struct Case {
    const char* name;
    // Empty optional and empty string are different inputs: the first gives NULL, the second '' or
    // X'' depending on the kind.
    std::optional<std::string> value;
    ValueKind kind;
    std::string expected;
  } cases[] = {
      {"NULL text", std::nullopt, ValueKind::Text, "NULL"},
      {"NULL binary", std::nullopt, ValueKind::Binary, "NULL"},
      {"NULL BIT", std::nullopt, ValueKind::Bit, "NULL"},
      {"plain text quoted", "plain", ValueKind::Text, "'plain'"},
      {"empty text", "", ValueKind::Text, "''"},
      {"text with a line feed stays quoted", "a\nb", ValueKind::Text, "'a\nb'"},
      {"text with a quote in hex", "O'B", ValueKind::Text, "_utf8mb4 X'4F2742'"},
      {"text with a backslash in hex", "a\\b", ValueKind::Text, "_utf8mb4 X'615C62'"},
      {"text with CR LF in hex", "a\r\nb", ValueKind::Text, "_utf8mb4 X'610D0A62'"},
      {"text with a 0x00 byte in hex", "a\0b"s, ValueKind::Text, "_utf8mb4 X'610062'"},
      {"UTF-8 bytes in hex upper case", "\xC3\xA9'", ValueKind::Text, "_utf8mb4 X'C3A927'"},
      {"binary always hex", "ab", ValueKind::Binary, "X'6162'"},
      {"empty binary", "", ValueKind::Binary, "X''"},
      {"binary bytes above 0x7F", "\xff\x80", ValueKind::Binary, "X'FF80'"},
      {"BIT as its bytes", "\x05"s, ValueKind::Bit, "X'05'"},
      {"number keeps its quoted form", "42", ValueKind::Number, "'42'"},
      {"date quoted", "2020-01-01 00:00:00", ValueKind::Other, "'2020-01-01 00:00:00'"},
      {"other kind with a quote in hex", "it's", ValueKind::Other, "_utf8mb4 X'69742773'"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(InsertValueLiteral(k.value, k.kind), k.expected);
    // Appending writes the same after what is there already.
    std::string out = "VALUES(";
    AppendInsertValueLiteral(out, k.value, k.kind);
    EXPECT_EQ(out, "VALUES(" + k.expected);
    // The text form of the key conditions and of the session settings agrees
    // with the INSERT form for every text value.
    if (k.value && (k.kind == ValueKind::Text || k.kind == ValueKind::Other)) {
      // The test for a value comes first in the condition because dereferencing an empty optional
      // is undefined.
      EXPECT_EQ(TextLiteral(*k.value), k.expected);
    }
  }
}

// A number goes bare only as digits with an optional leading minus and, after a point, digits on
// both sides of it. Everything else of that kind falls back to the text form, so "1 OR 1" stays
// one value and cannot turn into an expression.
TEST(ValueLiteral, KeyValues) {
  struct Case {
    const char* name;
    std::string value;
    ValueKind kind;
    std::string expected;
  } cases[] = {
      {"integer plain", "42", ValueKind::Number, "42"},
      {"negative integer", "-12", ValueKind::Number, "-12"},
      {"DECIMAL keeps its digits", "3.50", ValueKind::Number, "3.50"},
      {"largest BIGINT UNSIGNED", "18446744073709551615", ValueKind::Number, "18446744073709551615"},
      {"exponent is no plain number", "1e5", ValueKind::Number, "'1e5'"},
      {"point without fraction", "1.", ValueKind::Number, "'1.'"},
      {"fraction without digits before it", ".5", ValueKind::Number, "'.5'"},
      {"minus alone", "-", ValueKind::Number, "'-'"},
      {"empty number", "", ValueKind::Number, "''"},
      {"number with a space", "1 OR 1", ValueKind::Number, "'1 OR 1'"},
      {"number with a quote", "1'", ValueKind::Number, "_utf8mb4 X'3127'"},
      {"digits in a text key stay text", "42", ValueKind::Text, "'42'"},
      {"text key with a quote", "O'B", ValueKind::Text, "_utf8mb4 X'4F2742'"},
      {"floating point quoted", "1.5", ValueKind::Other, "'1.5'"},
      {"binary key in hex", "a'", ValueKind::Binary, "X'6127'"},
      {"empty binary key", "", ValueKind::Binary, "X''"},
      {"BIT(1) one", "\x01"s, ValueKind::Bit, "1"},
      {"BIT zero byte", "\0"s, ValueKind::Bit, "0"},
      {"BIT big-endian bytes", "\x01\x00"s, ValueKind::Bit, "256"},
      {"BIT(64) all ones", std::string(8, '\xff'), ValueKind::Bit, "18446744073709551615"},
      {"BIT with no bytes", "", ValueKind::Bit, "0"},
      {"more than 64 bits stay hex", "\x01\x02\x03\x04\x05\x06\x07\x08\x09"s, ValueKind::Bit,
       "X'010203040506070809'"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // BIT bytes are read with the highest first: 01 00 gives 1 * 256 + 0 = 256, and eight FF bytes
    // give 2^64 - 1. Nine bytes no longer fit 64 bits and keep the hex form.
    EXPECT_EQ(KeyValueLiteral(k.value, k.kind), k.expected);
  }
}

// The kind decides whether a key may be written bare. The exact types decimal and numeric are
// Number, while float and double are Other and therefore stay quoted in KeyValueLiteral. An empty
// type name ends in Other as well.
TEST(ValueLiteral, KindOfDataType) {
  struct Case {
    const char* data_type;
    ValueKind expected;
  } cases[] = {
      {"bit", ValueKind::Bit},           {"binary", ValueKind::Binary},   {"varbinary", ValueKind::Binary},
      {"longblob", ValueKind::Binary},   {"point", ValueKind::Binary},    {"geometrycollection", ValueKind::Binary},
      {"char", ValueKind::Text},         {"varchar", ValueKind::Text},    {"mediumtext", ValueKind::Text},
      {"enum", ValueKind::Text},         {"set", ValueKind::Text},        {"json", ValueKind::Text},
      {"tinyint", ValueKind::Number},    {"bigint", ValueKind::Number},   {"decimal", ValueKind::Number},
      {"numeric", ValueKind::Number},    {"float", ValueKind::Other},     {"double", ValueKind::Other},
      {"year", ValueKind::Other},        {"datetime", ValueKind::Other},  {"timestamp", ValueKind::Other},
      {"time", ValueKind::Other},        {"", ValueKind::Other},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.data_type);
    EXPECT_EQ(KindOfDataType(k.data_type), k.expected);
  }
}

}  // namespace
}  // namespace qm
