/*
 * Turns a key column's pair of types into a rule for ordering its values, then applies that rule
 * to pairs of values. PlanKeyOrder settles on a KeyOrderKind and the SQL expression for each side;
 * CompareKeyValues later takes that kind with two values read through those expressions. The two
 * must change together, since a different expression hands the comparison different bytes. No
 * state is kept here between calls: the caller carries the plan in its KeyOrderColumn.
 */
#include "data/key_order.h"

#include <cstdint>

namespace qm {
namespace {

// The match is exact and case-sensitive, so type names must arrive in lower case and without a
// length, as "int" and not "INT" or "int(11)".
bool OneOf(const std::string& value, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (value == n) return true;
  }
  return false;
}

bool IsInteger(const std::string& t) {
  return OneOf(t, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint"});
}
bool IsExactNumber(const std::string& t) { return IsInteger(t) || OneOf(t, {"decimal", "numeric", "year"}); }
bool IsApproximate(const std::string& t) { return OneOf(t, {"float", "double", "real"}); }
bool IsMoment(const std::string& t) { return OneOf(t, {"date", "datetime", "timestamp"}); }
bool IsBinaryString(const std::string& t) {
  return OneOf(t, {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"});
}
bool IsText(const std::string& t) {
  return OneOf(t, {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set", "json"});
}

// Charset and collation names go into the SQL text unquoted, so only letters, digits and
// underscores pass, and an empty name does not.
bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The weights by which `column`'s collation orders `expression`'s values (see
// the header for PAD SPACE).
std::string Weights(const std::string& expression, const TableColumn& column) {
  const bool nopad = column.Collation.find("nopad") != std::string::npos;
  if (!WeighsInLevels(column.Collation)) {
    const std::string weights = "WEIGHT_STRING(" + expression + ")";
    if (nopad) return weights;
    const std::string space =
        "WEIGHT_STRING(CONVERT(' ' USING " + column.Charset + ") COLLATE " + column.Collation + ")";
    // An empty value and one of spaces only both end up as the single space weight, and so compare
    // equal.
    return "CONCAT(TRIM(TRAILING " + space + " FROM " + weights + ")," + space + ")";
  }
  // Level by level, each padded as above (the first one not under NO PAD),
  // a zero unit between them (no weight is zero): the first level decides
  // before the second.
  std::string out = "CONCAT(";
  for (int level = 1; level <= 3; ++level) {
    // The text brings the closing parenthesis of WEIGHT_STRING, which the strings built from it
    // leave open.
    const std::string at = " LEVEL " + std::to_string(level) + ")";
    const std::string weights = "WEIGHT_STRING(" + expression + at;
    const std::string space =
        "WEIGHT_STRING(CONVERT(' ' USING " + column.Charset + ") COLLATE " + column.Collation + at;
    if (level > 1) out += ",X'0000',";
    // The conditional binds more loosely than +, so the appended space belongs to the second
    // branch alone.
    out += level == 1 && nopad ? weights : "TRIM(TRAILING " + space + " FROM " + weights + ")," + space;
  }
  return out + ")";
}

// A number's text as sign, integer digits without leading zeros and fraction
// digits without trailing zeros; zero is not negative.
struct Decimal {
  bool negative = false;
  // Both views point into the text given to ParseDecimal and are valid only as long as it is.
  std::string_view whole;
  std::string_view fraction;
};

// "-012.50" gives negative, "12" and "5"; "0.00" leaves both digit runs empty.
Decimal ParseDecimal(std::string_view text) {
  Decimal d;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    d.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  d.whole = whole;
  d.fraction = fraction;
  if (whole.empty() && fraction.empty()) d.negative = false;
  return d;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int CompareNumbers(std::string_view a, std::string_view b) {
  const Decimal x = ParseDecimal(a);
  const Decimal y = ParseDecimal(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int magnitude = 0;
  // Without leading zeros the longer integer part is the larger number: 9 < 10 although '9' sorts
  // after '1'.
  if (x.whole.size() != y.whole.size()) {
    magnitude = x.whole.size() < y.whole.size() ? -1 : 1;
  } else {
    magnitude = Sign(x.whole.compare(y.whole));
    // Fractions line up at the point, so text order is right whatever their lengths: .25 < .5, and
    // .5 < .51 as a prefix comes first.
    if (magnitude == 0) magnitude = Sign(x.fraction.compare(y.fraction));
  }
  // Among negatives the larger magnitude sorts first: -12 against -3 has magnitude 1 and returns
  // -1.
  return x.negative ? -magnitude : magnitude;
}

int CompareBits(std::string_view a, std::string_view b) {
  while (!a.empty() && a.front() == '\0') a.remove_prefix(1);
  while (!b.empty() && b.front() == '\0') b.remove_prefix(1);
  // With leading zero bytes gone, BIT columns of different widths compare by value: 00 05 equals
  // 05, and 01 00 (256) is above FF (255).
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return Sign(a.compare(b));
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or with a fraction, as
// "YYYY-MM-DD HH:MM:SS.ffffff".
std::string Moment(std::string_view text) {
  std::string out(text);
  if (out.size() == 10) out += " 00:00:00";
  const size_t point = out.find('.');
  size_t digits = 0;
  if (point == std::string::npos) {
    out += '.';
  } else {
    digits = out.size() - point - 1;
  }
  // Equal widths make text order the order in time. "2024-01-01 10:00:00.5" has one digit after
  // the point and gets five zeros.
  for (; digits < 6; ++digits) out += '0';
  return out;
}

// "-838:59:59.500000" as microseconds.
std::int64_t Microseconds(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::int64_t parts[3] = {0, 0, 0};
  int part = 0;
  std::int64_t fraction = 0;
  int fraction_digits = 0;
  bool in_fraction = false;
  for (char c : text) {
    if (c == ':' && !in_fraction) {
      part = part < 2 ? part + 1 : part;
    } else if (c == '.') {
      in_fraction = true;
    } else if (c >= '0' && c <= '9') {
      if (in_fraction) {
        if (fraction_digits < 6) {
          fraction = fraction * 10 + (c - '0');
          ++fraction_digits;
        }
      } else {
        parts[part] = parts[part] * 10 + (c - '0');
      }
    }
  }
  // Scales a short fraction to microseconds: ".5" is read as 5 and becomes 500000.
  for (; fraction_digits < 6; ++fraction_digits) fraction *= 10;
  // For 838:59:59.5 the minutes are 50339, the seconds 3020399 and the result 3020399500000.
  const std::int64_t value = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000000 + fraction;
  // The sign is kept apart until here because the hours may be zero: "-00:00:00.5" must give
  // -500000.
  return negative ? -value : value;
}

}  // namespace

// On false, `order` may be partly filled and must not be used; `why` is set only then.
bool PlanKeyOrder(const KeyColumn& key, const TableColumn& source, const TableColumn* destination,
                  KeyOrderColumn& order, std::string& why) {
  const std::string& s = source.DataType;
  // A null destination takes the source's type, so the pair checks below depend on the source
  // alone.
  const std::string& d = destination != nullptr ? destination->DataType : source.DataType;
  auto refuse = [&](const std::string& type, const std::string& name) {
    why = "its " + type + " column `" + name + "`";
    return false;
  };
  if (IsApproximate(s)) return refuse(source.ColumnType, source.Name);
  // Needed because the text and binary branches below do not look at the destination's type.
  // `destination` is not null here: with a null one, the line above has already returned.
  if (IsApproximate(d)) return refuse(destination->ColumnType, destination->Name);
  order.source = key.source_order;
  order.destination = key.destination;
  if (IsExactNumber(s) && IsExactNumber(d)) {
    order.kind = KeyOrderKind::Number;
  } else if (s == "bit" && d == "bit") {
    order.kind = KeyOrderKind::Bit;
  } else if (IsMoment(s) && IsMoment(d)) {
    order.kind = KeyOrderKind::Moment;
  } else if (s == "time" && d == "time") {
    order.kind = KeyOrderKind::Time;
  } else if (IsBinaryString(s)) {
    // The destination's text, if it is text, is read as its UTF-8 bytes.
    order.kind = KeyOrderKind::Bytes;
  } else if (IsText(s)) {
    // Only the source is checked, as its collation weighs both sides.
    if (!WeighsInEqualUnits(source) || !IsPlainName(source.Charset) || !IsPlainName(source.Collation)) {
      return refuse(source.ColumnType + " CHARACTER SET " + source.Charset, source.Name);
    }
    order.kind = KeyOrderKind::Bytes;
    order.source = Weights(key.source_order, source);
    // Relies on `key` coming from PlanKeyColumn, which has already converted the destination to
    // the source's character set and collation where they differ.
    order.destination = Weights(key.destination, source);
  } else {
    // Also reached when the source type has an order but the destination's does not match it, such
    // as INT against VARCHAR; the message still names the source column.
    return refuse(source.ColumnType, source.Name);
  }
  return true;
}

int CompareKeyValues(KeyOrderKind kind, std::string_view a, std::string_view b) {
  switch (kind) {
    case KeyOrderKind::Number:
      return CompareNumbers(a, b);
    case KeyOrderKind::Bit:
      return CompareBits(a, b);
    case KeyOrderKind::Moment:
      return Sign(Moment(a).compare(Moment(b)));
    case KeyOrderKind::Time: {
      const std::int64_t x = Microseconds(a);
      const std::int64_t y = Microseconds(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case KeyOrderKind::Bytes:
      break;
  }
  // The characters compare as unsigned bytes, so 0x80 sorts after 0x7F.
  return Sign(a.compare(b));
}

}  // namespace qm
