#include "data/key_plan.h"

#include <cstdio>
#include <functional>
#include <initializer_list>

#include "db/quoting.h"

namespace qm {
namespace {

// Families of types whose values the servers order and compare alike.
enum class Family { Text, BinaryString, Bit, Numeric, DateTime, Time, Other };

Family FamilyOf(const std::string& data_type) {
  static const char* const text[] = {"char", "varchar", "tinytext", "text", "mediumtext",
                                     "longtext", "enum", "set", "json"};
  static const char* const binary[] = {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"};
  static const char* const numeric[] = {"tinyint", "smallint", "mediumint", "int", "integer", "bigint",
                                        "decimal", "numeric", "float", "double", "real", "year"};
  for (const char* t : text) {
    if (data_type == t) return Family::Text;
  }
  for (const char* t : binary) {
    if (data_type == t) return Family::BinaryString;
  }
  for (const char* t : numeric) {
    if (data_type == t) return Family::Numeric;
  }
  if (data_type == "bit") return Family::Bit;
  if (data_type == "date" || data_type == "datetime" || data_type == "timestamp") return Family::DateTime;
  if (data_type == "time") return Family::Time;
  return Family::Other;
}

// ENUM and SET sort by their internal numbers but compare with a string as
// strings; key ranges need the string order.
bool SortsByNumber(const std::string& data_type) { return data_type == "enum" || data_type == "set"; }

bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// "CONVERT(`c` USING cs) COLLATE coll": the column's values as strings ordered
// and compared by the given collation.
std::string AsCollatedText(const std::string& quoted_column, const TableColumn& like) {
  return "CONVERT(" + quoted_column + " USING " + like.Charset + ") COLLATE " + like.Collation;
}

bool IsInteger(const std::string& data_type) {
  static const char* const integer[] = {"tinyint", "smallint", "mediumint", "int", "integer", "bigint"};
  for (const char* t : integer) {
    if (data_type == t) return true;
  }
  return false;
}

// True when every character of the character set `inner` has one in
// `outer` ("" for a binary string: bytes, which no character set holds
// all of), so that text converted from the one into the other keeps its
// characters. Where not, the characters `outer` lacks become '?'.
bool HoldsEveryCharacter(const std::string& outer, const std::string& inner) {
  auto one_of = [](const std::string& c, std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (c == n) return true;
    }
    return false;
  };
  auto named = [](const std::string& c) { return c == "utf8" ? std::string("utf8mb3") : c; };
  if (inner.empty()) return false;
  if (named(outer) == named(inner)) return true;
  if (one_of(outer, {"utf8mb4", "utf16", "utf16le", "utf32"})) return true;
  // The character sets of the Basic Multilingual Plane hold every other one's.
  if (one_of(outer, {"utf8mb3", "utf8", "ucs2"})) return !one_of(inner, {"utf8mb4", "utf16", "utf16le", "utf32"});
  return false;
}

bool InKey(const std::vector<std::string>& key_columns, const std::string& name) {
  for (const std::string& k : key_columns) {
    if (SameColumnName(k, name)) return true;
  }
  return false;
}

bool IsApproximate(const std::string& data_type) {
  return data_type == "float" || data_type == "double" || data_type == "real";
}

// An exact number's text without the zeros a wider scale adds ('1.50' and
// '1.5000' are '1.5', '2.00' is '2'), an integer's as it is: exact at any
// precision, where a cast to DECIMAL(65,30) would clip the 36th integer digit
// and round the 31st decimal.
std::string ExactNumberText(const std::string& expression) {
  const std::string text = "CAST(" + expression + " AS CHAR)";
  return "IF(LOCATE('.'," + text + ")=0," + text + ",TRIM(TRAILING '.' FROM TRIM(TRAILING '0' FROM " + text + ")))";
}

// True when a DECIMAL(65,30) holds every value of the column exactly: at most
// 35 integer digits and 30 decimals (ColumnType "decimal(40,38) unsigned").
bool FitsDecimal65(const TableColumn& column) {
  if (column.DataType != "decimal" && column.DataType != "numeric") return true;
  int precision = 10, scale = 0;
  if (std::sscanf(column.ColumnType.c_str(), "%*[a-z](%d,%d)", &precision, &scale) < 1) return true;
  return precision - scale <= 35 && scale <= 30;
}

// A date, datetime or timestamp as "YYYY-MM-DD HH:MM:SS.ffffff", so that a
// DATE is the DATETIME of its midnight and fractions of any width compare.
// Made from the text: a cast turns a date the server took but cannot convert
// ('2024-02-30' under ALLOW_INVALID_DATES) into a zero date.
std::string MomentText(const std::string& expression) {
  const std::string text = "CAST(" + expression + " AS CHAR)";
  return "RPAD(CONCAT(" + text + ",IF(LENGTH(" + text + ")=10,' 00:00:00',''),IF(LOCATE('.'," + text +
         ")=0,'.','')),26,'0')";
}

}  // namespace

bool WeighsInEqualUnits(const TableColumn& column) {
  static const char* const charsets[] = {
      "utf8mb4", "utf8mb3", "utf8",   "ucs2",   "utf16",   "utf16le", "utf32",   "latin1",  "latin2",
      "latin5",  "latin7",  "ascii",  "cp1250", "cp1251",  "cp1256",  "cp1257",  "cp850",   "cp852",
      "cp866",   "dec8",    "greek",  "hebrew", "hp8",     "keybcs2", "koi8r",   "koi8u",   "macce",
      "macroman", "swe7",   "armscii8", "geostd8"};
  // The Czech collations of the single-byte sets write their levels in a
  // format of their own, which a space's weight does not cut.
  if (column.Collation == "latin2_czech_cs" || column.Collation == "cp1250_czech_cs") return false;
  for (const char* c : charsets) {
    if (column.Charset == c) return true;
  }
  return false;
}

bool WeighsInLevels(const std::string& collation) {
  if (collation.find("_w2") != std::string::npos) return true;
  return collation.find("uca1400") != std::string::npos && collation.find("_ai_ci") == std::string::npos;
}

namespace {

std::string LevelWeights(const std::string& expression, int level) {
  return "WEIGHT_STRING(" + expression + " LEVEL " + std::to_string(level) + ")";
}

// What a space weighs at `level` in the column's collation.
std::string SpaceWeight(const TableColumn& like, int level) {
  return LevelWeights("CONVERT(' ' USING " + like.Charset + ") COLLATE " + like.Collation, level);
}

}  // namespace

std::string NormalizedKeyExpression(const std::string& expression, const TableColumn& like) {
  std::string value;
  switch (FamilyOf(like.DataType)) {
    case Family::Text: {
      // Equal strings have equal weights. A PAD SPACE collation also ignores
      // whatever weighs as trailing spaces do (U+00A0 in the UCA collations,
      // 0xA0 in cp1250_general_ci, ...), which WEIGHT_STRING keeps: the
      // space's weights are cut off the end. Where weights come in levels,
      // each level is compared with that padding of its own, the first one
      // alone without it under NO PAD. Character sets whose weights are of
      // mixed widths (gbk, sjis, ...) have no character but the space that
      // weighs as one, and a cut could split a character's weight: their
      // trailing spaces are cut off the text.
      const bool nopad = like.Collation.find("nopad") != std::string::npos;
      if (!IsPlainName(like.Charset) || !IsPlainName(like.Collation) || !WeighsInEqualUnits(like)) {
        const std::string text = nopad ? expression : "TRIM(TRAILING ' ' FROM " + expression + ")";
        value = "HEX(WEIGHT_STRING(" + text + "))";
      } else if (!WeighsInLevels(like.Collation)) {
        const std::string weights = "WEIGHT_STRING(" + expression + ")";
        value = nopad ? "HEX(" + weights + ")" : "HEX(TRIM(TRAILING " + SpaceWeight(like, 1) + " FROM " + weights + "))";
      } else {
        value = "CONCAT_WS(':'";
        for (int level = 1; level <= 3; ++level) {
          const std::string weights = LevelWeights(expression, level);
          value += level == 1 && nopad ? ",HEX(" + weights + ")"
                                       : ",HEX(TRIM(TRAILING " + SpaceWeight(like, level) + " FROM " + weights + "))";
        }
        value += ")";
      }
      break;
    }
    case Family::BinaryString:
      value = "HEX(" + expression + ")";
      break;
    case Family::Numeric:
      value = "CAST(CAST(" + expression + " AS DECIMAL(65,30)) AS CHAR)";
      break;
    case Family::Bit:
      value = "CAST(CAST(" + expression + " AS UNSIGNED) AS CHAR)";
      break;
    default:
      value = like.Kind() == ValueKind::Binary ? "HEX(" + expression + ")" : "CAST(" + expression + " AS CHAR)";
      break;
  }
  return "IFNULL(" + value + ",'N')";
}

std::string RowDigestExpression(const std::vector<TableColumn>& columns, const std::vector<std::string>& key_columns,
                                const std::vector<TableColumn>* present) {
  std::string parts;
  for (const TableColumn* c : UpdatedColumns(columns, key_columns)) {
    std::string value = "NULL";
    const TableColumn* own = present ? FindColumn(*present, c->Name) : c;
    if (own != nullptr) {
      const std::string quoted = db::BackQuoted(own->Name);
      switch (FamilyOf(c->DataType)) {
        case Family::Text:
          value = "HEX(CONVERT(" + quoted + " USING utf8mb4))";
          break;
        case Family::BinaryString:
        case Family::Bit:
          value = "HEX(" + quoted + ")";
          break;
        default:
          // Spatial values have no text form; their bytes do.
          value = c->Kind() == ValueKind::Binary ? "HEX(" + quoted + ")"
                  : c->DataType == "float" ? "HEX(CAST(CAST(" + quoted + " AS DOUBLE) AS CHAR))"
                                         : "HEX(CAST(" + quoted + " AS CHAR))";
          break;
      }
    }
    if (!parts.empty()) parts += ',';
    parts += "IFNULL(" + value + ",'N')";
  }
  if (parts.empty()) return "''";
  return "MD5(CONCAT_WS(','," + parts + "))";
}

std::string RowChecksumText(const std::vector<TableColumn>& columns, const std::vector<std::string>& key_columns,
                            const std::vector<TableColumn>* present) {
  // Each part is 'N' for NULL and otherwise never 'N': a length comes first,
  // or the text of a number, a date or a time (or BIT's hex), none of which
  // holds a comma. Each tells values apart as the digest's part does.
  std::string parts;
  for (const TableColumn* c : UpdatedColumns(columns, key_columns)) {
    std::string part = "'N'";
    const TableColumn* own = present ? FindColumn(*present, c->Name) : c;
    if (own != nullptr) {
      // The bytes of a string, led by their number.
      auto counted = [](const std::string& v) { return "IFNULL(CONCAT(LENGTH(" + v + "),':'," + v + "),'N')"; };
      const std::string quoted = db::BackQuoted(own->Name);
      switch (FamilyOf(c->DataType)) {
        case Family::Text:
          part = counted(own->Charset == "utf8mb4" ? quoted : "CONVERT(" + quoted + " USING utf8mb4)");
          break;
        case Family::BinaryString:
          // Taken as bytes even where that side holds text, so the whole is
          // bytes and nothing in it is converted.
          part = counted(own->Charset.empty() ? quoted : "CAST(" + quoted + " AS BINARY)");
          break;
        case Family::Bit: part = "IFNULL(HEX(" + quoted + "),'N')"; break;
        case Family::Other:
          part = counted(c->Kind() == ValueKind::Binary ? quoted : "CAST(" + quoted + " AS CHAR)");
          break;
        default:
          part = c->DataType == "float" ? "IFNULL(CAST(CAST(" + quoted + " AS DOUBLE) AS CHAR),'N')"
                                        : "IFNULL(CAST(" + quoted + " AS CHAR),'N')";
          break;
      }
    }
    if (!parts.empty()) parts += ',';
    parts += part;
  }
  if (parts.empty()) return "''";
  return "CONCAT_WS(','," + parts + ")";
}

std::vector<const TableColumn*> UpdatedColumns(const std::vector<TableColumn>& columns,
                                               const std::vector<std::string>& key_columns) {
  std::vector<const TableColumn*> out;
  for (const TableColumn& c : columns) {
    if (!c.Generated && !InKey(key_columns, c.Name)) out.push_back(&c);
  }
  return out;
}

bool KeyIdentifiesRows(const std::vector<std::vector<std::string>>& unique_indexes,
                       const std::vector<std::string>& key_columns, const std::vector<TableColumn>& columns) {
  for (const auto& index : unique_indexes) {
    bool covered = !index.empty();
    for (const std::string& column : index) {
      // A system-versioned table's period column (row_end, unlisted when
      // implicit) tells only a row's history apart; the current rows are
      // unique without it.
      const TableColumn* c = FindColumn(columns, column);
      if (c == nullptr || c->RowPeriod) continue;
      covered = covered && InKey(key_columns, column) && !c->Nullable;
    }
    if (covered) return true;
  }
  return false;
}

bool ColumnsDiffer(const std::vector<TableColumn>& source, const std::vector<TableColumn>& destination) {
  if (destination.empty()) return false;
  if (source.size() != destination.size()) return true;
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i].Name != destination[i].Name) return true;
  }
  return false;
}

Status PlanKeyColumn(const std::string& table, const std::string& name, const TableColumn& source,
                     const TableColumn* destination, KeyColumn& key) {
  key.source_name = source.Name;
  key.source_where = db::BackQuoted(source.Name);
  key.source_kind = source.Kind();
  key.source_order = key.source_where;
  key.source_normal = NormalizedKeyExpression(key.source_where, source);
  const Family family = FamilyOf(source.DataType);
  if (SortsByNumber(source.DataType)) {
    if (!IsPlainName(source.Charset) || !IsPlainName(source.Collation)) {
      return Status::Error("Comparing the rows of " + table + " failed: the key column " + name +
                           " has an unknown collation");
    }
    key.source_order = AsCollatedText(key.source_where, source);
  }

  if (destination == nullptr) {
    // Not listed (the table may be missing there; the key query then says so).
    key.destination = db::BackQuoted(name);
    key.destination_kind = key.source_kind;
    key.destination_column = key.destination;
    key.destination_column_kind = key.source_kind;
    key.destination_normal = NormalizedKeyExpression(key.destination, source);
    return Status::Ok();
  }
  key.destination = db::BackQuoted(destination->Name);
  key.destination_kind = destination->Kind();
  key.destination_nullable = destination->Nullable;
  key.destination_column = key.destination;
  key.destination_column_kind = destination->Kind();

  // The destination's keys must come in the order in which the source compares
  // them, or a key could be looked for in the wrong range.
  const Family other = FamilyOf(destination->DataType);
  bool consistent = false;
  switch (family) {
    case Family::Text:
      if (other == Family::Text && !SortsByNumber(source.DataType) && !SortsByNumber(destination->DataType) &&
          destination->Collation == source.Collation) {
        consistent = true;
      } else if (IsPlainName(source.Charset) && IsPlainName(source.Collation)) {
        key.destination = AsCollatedText(key.destination, source);
        key.destination_kind = ValueKind::Text;
        consistent = true;
        if (other == Family::Text && IsPlainName(destination->Charset)) key.destination_exact = destination->Charset;
        const std::string own = destination->Charset.empty() ? std::string("binary") : destination->Charset;
        // Numbers and dates print in characters every set holds.
        const bool held = other != Family::Text && other != Family::BinaryString;
        if (!held && !HoldsEveryCharacter(source.Charset, destination->Charset) && IsPlainName(own)) {
          // Compared as bytes: a collation could call the changed text equal.
          const std::string column = key.destination_column;
          key.destination_lossless = "CAST(CONVERT(CONVERT(" + column + " USING " + source.Charset + ") USING " +
                                     own + ") AS BINARY) <=> CAST(" + column + " AS BINARY)";
        }
      }
      break;
    case Family::BinaryString:
      if (other == Family::BinaryString) {
        consistent = true;
      } else if (other == Family::Text) {
        key.destination = "CAST(CONVERT(" + key.destination + " USING utf8mb4) AS BINARY)";
        key.destination_kind = ValueKind::Binary;
        consistent = true;
        if (IsPlainName(destination->Charset)) key.destination_exact = destination->Charset;
      }
      break;
    case Family::Other:
      consistent = destination->DataType == source.DataType;
      break;
    case Family::Numeric:
      consistent = other == family;
      // As the source's values are read: a FLOAT as its exact double.
      if (destination->DataType == "float") key.destination = "CAST(" + key.destination + " AS DOUBLE)";
      break;
    default:
      consistent = other == family;
      break;
  }
  if (!consistent) {
    return Status::Error("Comparing the rows of " + table + " failed: the key column " + name + " is " +
                         source.ColumnType + " in the source but " + destination->ColumnType +
                         " in the destination, so their values cannot be matched");
  }
  key.destination_normal = NormalizedKeyExpression(key.destination, source);
  // Values of two types that the source calls equal must normalise alike: a
  // DATE and the DATETIME of its midnight, TIME and TIME(6); numbers as
  // DECIMAL(65,30) unless a DECIMAL on either side holds more digits, when
  // their text serves instead.
  const auto both = [&key](const std::function<std::string(const std::string&)>& text) {
    key.source_normal = "IFNULL(" + text(key.source_where) + ",'N')";
    key.destination_normal = "IFNULL(" + text(key.destination) + ",'N')";
  };
  if (destination->ColumnType != source.ColumnType) {
    if (family == Family::DateTime) {
      both(MomentText);
    } else if (family == Family::Time) {
      both([](const std::string& e) { return "CAST(CAST(" + e + " AS TIME(6)) AS CHAR)"; });
    }
  }
  const auto exact = [](const TableColumn& c) { return !IsApproximate(c.DataType) && c.DataType != "year"; };
  if (family == Family::Numeric && exact(source) && exact(*destination) &&
      (!FitsDecimal65(source) || !FitsDecimal65(*destination))) {
    both(ExactNumberText);
  }
  // Integers print one way only: both sides read them as they are.
  if (IsInteger(source.DataType) && IsInteger(destination->DataType)) {
    key.source_normal = "IFNULL(" + key.source_where + ",'N')";
    key.destination_normal = "IFNULL(" + key.destination + ",'N')";
    key.normal_is_value = true;
  }
  return Status::Ok();
}

std::string LosslessKeys(const std::vector<KeyColumn>& keys) {
  std::string out;
  for (const KeyColumn& k : keys) {
    if (k.destination_lossless.empty()) continue;
    if (!out.empty()) out += " AND ";
    out += k.destination_lossless;
  }
  return out;
}

bool KeyIsUnique(const std::vector<std::vector<std::string>>& unique_indexes,
                 const std::vector<std::string>& key_columns) {
  bool unique = false;
  for (const auto& index : unique_indexes) {
    bool covered = !index.empty();
    for (const std::string& column : index) {
      bool in_key = false;
      for (const std::string& name : key_columns) in_key = in_key || SameColumnName(name, column);
      covered = covered && in_key;
    }
    unique = unique || covered;
  }
  return unique;
}

// Text read through the session's utf8mb4 is converted from the column's
// character set and back again when the INSERT is run. For most character sets
// that is not exact: cp932 has several byte sequences for one character (NEC
// and IBM rows), and bytes that a single-byte set leaves undefined become '?'.
// Such a column is read as its own bytes and written with its character set's
// introducer, which the server takes without conversion. The Unicode sets,
// latin1 (which maps every byte) and ascii keep the readable form; so do key
// columns, whose values are compared as text on both sides.
bool ReadAsOwnBytes(const TableColumn& column, const std::vector<std::string>& key_columns) {
  static const char* const exact[] = {"utf8mb4", "utf8mb3", "utf8",   "ucs2",  "utf16",
                                      "utf16le", "utf32",   "latin1", "ascii"};
  if (column.Charset.empty() || column.Generated || FamilyOf(column.DataType) != Family::Text) return false;
  if (!IsPlainName(column.Charset)) return false;
  for (const char* e : exact) {
    if (column.Charset == e) return false;
  }
  for (const std::string& name : key_columns) {
    if (SameColumnName(name, column.Name)) return false;
  }
  return true;
}

SourceSelect PlanSourceSelect(const std::vector<TableColumn>& columns, const std::vector<std::string>& key_columns,
                              const std::string& destination_table, bool name_columns) {
  // A FLOAT prints with six significant digits, which another FLOAT does not
  // read back as the same value; the double it converts to exactly does.
  // Invisible columns are left out of SELECT * and of the values an INSERT
  // without a column list takes, so naming them needs every column named.
  // Text that ReadAsOwnBytes picks is read unconverted.
  SourceSelect select;
  bool named = false;
  bool invisible = false;
  std::string list;
  std::string insert_columns;
  for (const TableColumn& c : columns) {
    const std::string quoted = db::BackQuoted(c.Name);
    if (!list.empty()) list += ',';
    if (!insert_columns.empty()) insert_columns += ',';
    insert_columns += quoted;
    std::string introducer;
    if (c.DataType == "float") {
      list += "CAST(" + quoted + " AS DOUBLE) AS " + quoted;
      named = true;
    } else if (ReadAsOwnBytes(c, key_columns)) {
      list += "CAST(" + quoted + " AS BINARY) AS " + quoted;
      introducer = "_" + c.Charset + " ";
      named = true;
    } else {
      list += quoted;
    }
    invisible = invisible || c.Invisible;
    select.raw_introducer.push_back(std::move(introducer));
  }
  if (named || invisible) select.select_list = list;
  select.insert_head =
      "INSERT INTO " + destination_table + (invisible || name_columns ? " (" + insert_columns + ")" : "") +
      " VALUES(";
  return select;
}

}  // namespace qm
