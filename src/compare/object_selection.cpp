#include "compare/object_selection.h"

#include <locale.h>
#include <wctype.h>

#include <string>

namespace qm {
namespace {

// A byte that is no part of a well-formed UTF-8 character stands for itself,
// as a unit outside Unicode that equals no character but the same byte.
constexpr char32_t kRawByte = 0x110000;

std::u32string Decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead >> 5) == 0x6) {
      length = 2;
      c = lead & 0x1F;
    } else if ((lead >> 4) == 0xE) {
      length = 3;
      c = lead & 0x0F;
    } else if ((lead >> 3) == 0x1E) {
      length = 4;
      c = lead & 0x07;
    }
    bool whole = length > 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!whole) {
      out.push_back(kRawByte + lead);
      ++i;
      continue;
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

// The character classes and letter case of Unicode, from the C library's
// UTF-8 locale (read through the *_l functions: no thread's locale changes).
locale_t Utf8Locale() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8;
}

char32_t Folded(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  if (c >= kRawByte || Utf8Locale() == static_cast<locale_t>(nullptr)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), Utf8Locale()));
}

bool InClass(const std::u32string& name, char32_t c) {
  std::string ascii;
  for (char32_t n : name) {
    if (n >= 0x80) return false;
    ascii.push_back(static_cast<char>(n));
  }
  if (c >= kRawByte) return false;
  if (Utf8Locale() == static_cast<locale_t>(nullptr)) {
    const wctype_t type = wctype(ascii.c_str());
    return type != 0 && c < 0x80 && iswctype(static_cast<wint_t>(c), type) != 0;
  }
  const wctype_t type = wctype_l(ascii.c_str(), Utf8Locale());
  return type != 0 && iswctype_l(static_cast<wint_t>(c), type, Utf8Locale()) != 0;
}

class Matcher {
 public:
  Matcher(std::u32string pattern, bool ignore_case) : p_(std::move(pattern)), fold_(ignore_case) {}

  bool Matches(const std::u32string& name) const {
    // One pass with a single place to go back to: the character after the
    // last "*" and the name position it was tried at. With no "/" or "."
    // rule a later "*" covers whatever an earlier one would.
    size_t p = 0, s = 0;
    size_t star = std::u32string::npos, star_s = 0;
    while (s < name.size()) {
      if (p < p_.size()) {
        if (p_[p] == U'*') {
          while (p < p_.size() && p_[p] == U'*') ++p;
          star = p;
          star_s = s;
          continue;
        }
        size_t next = p;
        if (One(p, name[s], next)) {
          p = next;
          ++s;
          continue;
        }
      }
      if (star == std::u32string::npos) return false;
      p = star;
      s = ++star_s;
    }
    while (p < p_.size() && p_[p] == U'*') ++p;
    return p == p_.size();
  }

 private:
  bool Same(char32_t a, char32_t b) const { return a == b || (fold_ && Folded(a) == Folded(b)); }

  bool InRange(char32_t low, char32_t high, char32_t c) const {
    if (low <= c && c <= high) return true;
    return fold_ && Folded(low) <= Folded(c) && Folded(c) <= Folded(high);
  }

  // Whether the pattern element at `p` takes character `c`; `next` is the
  // element after it.
  bool One(size_t p, char32_t c, size_t& next) const {
    const char32_t e = p_[p];
    if (e == U'?') {
      next = p + 1;
      return true;
    }
    if (e == U'[') {
      bool taken = false;
      if (Set(p, c, next, taken)) return taken;
      // An unclosed "[" is itself.
    }
    if (e == U'\\' && p + 1 < p_.size()) {
      next = p + 2;
      return Same(p_[p + 1], c);
    }
    next = p + 1;
    return Same(e, c);
  }

  // "[...]" at `p`: false when it is not closed. "!" or "^" first negates; a
  // "]" first is a member; "a-z" is a range, "[:alpha:]" a class, and a
  // backslash makes the next character a plain member.
  bool Set(size_t p, char32_t c, size_t& next, bool& taken) const {
    size_t q = p + 1;
    bool negated = false;
    if (q < p_.size() && (p_[q] == U'!' || p_[q] == U'^')) {
      negated = true;
      ++q;
    }
    bool member = false;
    bool first = true;
    while (true) {
      if (q >= p_.size()) return false;
      char32_t a = p_[q];
      if (a == U']' && !first) {
        ++q;
        break;
      }
      first = false;
      if (a == U'[' && q + 1 < p_.size() && p_[q + 1] == U':') {
        const size_t end = p_.find(U":]", q + 2);
        if (end != std::u32string::npos) {
          if (InClass(p_.substr(q + 2, end - q - 2), c)) member = true;
          q = end + 2;
          continue;
        }
      }
      if (a == U'\\' && q + 1 < p_.size()) a = p_[++q];
      ++q;
      if (q + 1 < p_.size() && p_[q] == U'-' && p_[q + 1] != U']') {
        char32_t b = p_[q + 1];
        q += 2;
        if (b == U'\\' && q < p_.size()) b = p_[q++];
        if (InRange(a, b, c)) member = true;
      } else if (Same(a, c)) {
        member = true;
      }
    }
    next = q;
    taken = member != negated;
    return true;
  }

  std::u32string p_;
  bool fold_;
};

bool HasWildcard(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

bool MatchesAny(const std::vector<std::string>& patterns, std::string_view name) {
  for (const std::string& pattern : patterns) {
    if (NameMatches(pattern, name)) return true;
  }
  return false;
}

std::string_view Trimmed(std::string_view word) {
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  return word;
}

}  // namespace

bool NameMatches(std::string_view pattern, std::string_view name, bool ignore_case) {
  return Matcher(Decode(pattern), ignore_case).Matches(Decode(name));
}

bool SelectsEverything(const ComparisonOptions& options) {
  return options.include.empty() && options.exclude.empty() && options.kinds.empty();
}

bool IsSelected(const ComparisonOptions& options, std::string_view name, EntryKind kind) {
  if (!options.kinds.empty() && options.kinds.count(kind) == 0) return false;
  if (!options.include.empty() && !MatchesAny(options.include, name)) return false;
  return !MatchesAny(options.exclude, name);
}

Status ParseKinds(std::string_view list, std::set<EntryKind>& kinds) {
  std::set<EntryKind> parsed = kinds;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    const std::string_view word =
        Trimmed(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    const EntryKind kind = EntryKindOf(word);
    if (kind == EntryKind::Unknown) {
      std::string message = word.empty() ? std::string("an empty kind") : "unknown kind '" + std::string(word) + "'";
      message += "; the kinds are table, view, procedure, function, trigger, event, sequence";
      return Status::Error(std::move(message));
    }
    parsed.insert(kind);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  kinds = std::move(parsed);
  return Status::Ok();
}

bool FilterShows(std::string_view filter, std::string_view object_name) {
  if (filter.empty()) return true;
  if (HasWildcard(filter)) return NameMatches(filter, object_name, true);
  // A plain text: the names holding it, each of its characters taken as
  // itself (a backslash too).
  std::string pattern = "*";
  for (char c : filter) {
    if (c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '*';
  return NameMatches(pattern, object_name, true);
}

}  // namespace qm
