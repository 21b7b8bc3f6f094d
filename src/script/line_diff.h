// A line diff of two texts, as a reviewer reads a code change: the longest
// common subsequence of their lines, the rest marked removed (only in the
// first text) or added (only in the second), and the unified diff made of it.
//
// Pure functions; any thread. Nothing fails. Memory and time grow with the
// product of the line counts after the common head and tail are set aside,
// which for two definitions of one object stays small.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class LineChange { Same, Removed, Added };

struct DiffLine {
  LineChange change = LineChange::Same;
  std::string text;  // the line without its line end
};

// The lines of `text`, split at LF (a CR before it dropped); a final line end
// adds no empty line; an empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

// Both texts' lines in order: every line of `before` is Same or Removed, every
// line of `after` Same or Added; a removed line precedes the added lines that
// replace it.
std::vector<DiffLine> DiffLines(std::string_view before, std::string_view after);

// "--- before_label\n+++ after_label\n@@ -a,b +c,d @@\n ..." with `context`
// lines around each change; "" when the texts have the same lines.
std::string UnifiedDiff(std::string_view before, std::string_view after, std::string_view before_label,
                        std::string_view after_label, int context = 3);

}  // namespace qm
