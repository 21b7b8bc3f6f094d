// quillmere-cli: the command-line front end. Reads the options (CLI11),
// blanks any password in argv at once, and runs `compare`.
//
// Threads: the main thread only.
// Failure: exit code 2 and one message on stderr; see compare_command.h for
// the other codes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/compare_command.h"
#include "cli/connection_string.h"
#include "cli/progress.h"

#ifndef QUILLMERE_VERSION
#define QUILLMERE_VERSION "1.0.0.4"
#endif

namespace {

constexpr const char* kPasswordHelp = R"(
Exit status: 0 no differences, 1 differences found (script written), 2 an error
(one message on stderr), 3 --execute ran and a statement failed (the error
report on stderr).

CONN is a data source name (a DSN of odbc.ini, or of the file ODBCINI names)
or an ODBC connection string such as
  "DRIVER=MariaDB Unicode;SERVER=127.0.0.1;PORT=3306;UID=app;DATABASE=shop"

Keeping passwords out of the command line (where ps and /proc show them to
every user of the machine):
  - name a DSN whose entry holds PWD=..., in a file only you can read
    (~/.odbc.ini, or the file ODBCINI names; chmod 600):
      ODBCINI=~/quillmere.ini quillmere-cli compare --source live --destination staging
  - or put the passwords in QUILLMERE_SOURCE_PASSWORD and
    QUILLMERE_DESTINATION_PASSWORD; quillmere-cli adds them to the connection
    strings as PWD={...} (in place of any password CONN holds).
A password that does arrive inside CONN is overwritten in the process's
argument memory as soon as it is read, so ps shows it for an instant at most;
the shell's history still has it. Passwords are never printed, and never
written to the script or the error report.
)";

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  // A descriptor 0, 1 or 2 left closed by the caller would be the next one
  // opened, and a connection taking it would receive the script or a message.
  // /dev/null holds each closed one, read-only, so writing to it still fails
  // as on a closed descriptor.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held < 0) {
      std::fprintf(stderr, "quillmere-cli: /dev/null cannot be opened: %s\n", std::strerror(errno));
      return qm::cli::kError;
    }
    if (held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
  // Copy the arguments, then blank the passwords in the originals before
  // anything else can take time.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  for (const qm::cli::ArgumentValue& value : qm::cli::ConnectionArguments(argc, argv)) {
    qm::cli::BlankPasswordsInPlace(argv[value.index] + value.offset);
  }
  // A connection string given where no option takes it (a mistyped option
  // name) holds its password too.
  for (int i = 1; i < argc; ++i) {
    if (std::strchr(argv[i], '=') != nullptr && std::strchr(argv[i], ';') != nullptr) {
      qm::cli::BlankPasswordsInPlace(argv[i]);
    }
  }
  // A closed pipe on stdout is an error to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);

  qm::cli::CompareOptions options;
  options.program_version = QUILLMERE_VERSION;
  bool quiet = false;
  std::string row_mode = "missing";

  CLI::App app{"Compares a source and a destination MySQL/MariaDB database and writes the SQL script that makes "
               "the destination look like the source.",
               "quillmere-cli"};
  app.set_version_flag("--version", "quillmere-cli " QUILLMERE_VERSION);
  app.require_subcommand(1);
  app.footer(kPasswordHelp);

  CLI::App* compare = app.add_subcommand(
      "compare",
      "Compare the two databases and write the script (to stdout, or FILE) that the mariadb and mysql "
      "clients run unchanged; with --execute, also run it on the destination.");
  compare->add_option("--source", options.source, "The source: a DSN name or an ODBC connection string")
      ->required()
      ->type_name("CONN");
  compare->add_option("--destination", options.destination,
                      "The destination, which the script changes: a DSN name or an ODBC connection string")
      ->required()
      ->type_name("CONN");
  compare->add_option("--source-database", options.source_database,
                      "The source's database (default: the data source's current database)")
      ->type_name("DB");
  compare->add_option("--destination-database", options.destination_database,
                      "The destination's database (default: the data source's current database)")
      ->type_name("DB");
  compare->add_option("--data", options.data,
                      "Compare the rows of TABLE, identified by the key columns COL1,COL2; repeatable. Names "
                      "with ':' or ',' go between back-ticks")
      ->type_name("TABLE:COL1,COL2")
      ->take_all()
      ->expected(1);
  compare->add_flag("--all-primary-keys", options.all_primary_keys,
                    "Compare the rows of every table of the source that has a primary key, by that key");
  compare->add_option("--rows", row_mode,
                      "For every --data table: missing (default) inserts the rows the destination lacks; sync "
                      "also updates changed rows and deletes the rows the source lacks")
      ->type_name("missing|sync")
      ->check(CLI::IsMember({"missing", "sync"}));
  compare->add_flag("--allow-non-unique-key", options.allow_non_unique_key,
                    "Compare a table whose key columns are not its primary key or a unique key of NOT NULL "
                    "columns (otherwise an error): in sync mode rows sharing a key are compared as whole rows");
  compare->add_option("--output", options.output,
                      "Write the script to FILE (replaced only when the comparison succeeded) instead of stdout")
      ->type_name("FILE")
      ->check([](const std::string& file) { return file.empty() ? std::string("FILE is empty") : std::string(); });
  compare->add_flag("--execute", options.execute,
                    "Also run the script's entries on the destination, as the window's Execute does");
  compare->add_flag("--quiet", quiet, "No progress on stderr");
  compare->footer(kPasswordHelp);

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // CLI11 repeats unexpected arguments word for word: a misplaced
    // connection string would show its password.
    std::fprintf(stderr, "%s\nRun with --help for more information.\n",
                 qm::db::MaskPassword(e.what()).c_str());
    return qm::cli::kError;
  }

  options.rows = row_mode == "sync" ? qm::RowMode::Sync : qm::RowMode::Missing;
  options.source_password = Environment("QUILLMERE_SOURCE_PASSWORD");
  options.destination_password = Environment("QUILLMERE_DESTINATION_PASSWORD");
  qm::cli::StatusLine line(!quiet && isatty(STDERR_FILENO) == 1, STDERR_FILENO);
  return qm::cli::RunCompare(options, line);
}
