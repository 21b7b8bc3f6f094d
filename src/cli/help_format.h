// The layout of quillmere-cli's --help: CLI11's, with every description
// wrapped so that no line is wider than 80 columns (a terminal's width, and
// what man-page and completion tools expect to read).
//
// Main thread only (it is CLI11's formatter). Nothing here fails.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/messages.h"

namespace qm::cli {

inline constexpr size_t kHelpWidth = 80;

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(30); }

  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrapped(option->get_description(), DescriptionWidth());
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true), Wrapped(sub->get_description(), DescriptionWidth()),
                             get_column_width());
    return out.str();
  }
  std::string make_description(const CLI::App* app) const override {
    return Wrapped(CLI::Formatter::make_description(app), kHelpWidth);
  }

 private:
  size_t DescriptionWidth() const { return kHelpWidth - get_column_width(); }
};

}  // namespace qm::cli
