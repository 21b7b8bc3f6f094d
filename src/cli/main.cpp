// quillmere-cli: the command-line front end. Reads the options (CLI11),
// blanks any password in argv at once, names an unknown command or option
// (with the closest option name), puts the connection strings together (the
// defaults file, --ssl-*, --ask-pass) and runs `compare`.
//
// Threads: the main thread only.
// Failure: exit code 2 and one message on stderr; see compare_command.h for
// the other codes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/compare_command.h"
#include "cli/connection_options.h"
#include "cli/connection_string.h"
#include "cli/help_format.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "quillmere_version.h"


namespace {

// An option that takes one of a few words, each standing for a value of E:
// the word becomes its value, and any other word is refused naming the
// words the option takes (CLI11's own check would print its mapping).
template <class E>
CLI::Validator OneOf(std::vector<std::pair<std::string, E>> choices) {
  // The list is captured by value because the validator outlives this call: CLI11 runs it during
  // the parse. An empty result accepts the word, any other text is the error. The empty
  // description at the end keeps the validator from adding text to the option's type in the help.
  return CLI::Validator(
      [choices](std::string& value) -> std::string {
        // Grows while the search goes on, so it is complete exactly when no word matched: "maybe"
        // for --on-error yields "'maybe' is none of stop, continue".
        std::string names;
        for (const auto& [name, choice] : choices) {
          if (value == name) {
            // The number goes back as text, since CLI11 converts it to E afterwards. This reaches
            // the option only through transform; under check CLI11 hands the validator a copy.
            value = std::to_string(static_cast<long long>(choice));
            return {};
          }
          names += (names.empty() ? "" : ", ") + name;
        }
        return "'" + value + "' is none of " + names;
      },
      "");
}

// The footer of both the program's help and that of compare. HelpFormatter wraps descriptions but
// has no method for footers, so the width of these lines is kept by hand. The exit codes listed
// here have to stay in step with those the program returns.
constexpr const char* kPasswordHelp = R"(
Exit status: 0 no differences (with --execute: the destination, compared
again, now matches the source), 1 differences found (script written), 2 an
error before anything ran (one message on stderr; an execution refused because
another one holds the destination included), 3 --execute: statements failed,
were not run or ended with their outcome unknown (the error report and a
summary on stderr), 4 --execute: every statement ran but the destination,
compared again with the same options, still differs (what differs and why on
stderr), 130/143 --execute ended by SIGINT/SIGTERM (the statement in flight
cancelled on the server, the summary on stderr).

CONN is a data source name (a DSN of odbc.ini, or of the file ODBCINI names)
or an ODBC connection string such as
  "DRIVER=MariaDB Unicode;SERVER=127.0.0.1;PORT=3306;UID=app;DATABASE=shop"
With --defaults-file, CONN may be left out: the file's groups describe the
side. A setting comes from the first of: the command line's options (--ssl-*,
--ask-pass, the password variables), CONN, the defaults file, a DSN's entry.

Keeping passwords out of the command line (where ps and /proc show them to
every user of the machine):
  - --ask-pass: type them at the terminal, without echo, as mariadb -p asks;
  - name a DSN whose entry holds PWD=..., in a file only you can read
    (~/.odbc.ini, or the file ODBCINI names; chmod 600):
      ODBCINI=~/quillmere.ini quillmere-cli compare \
          --source live --destination staging
  - a password= line in the --defaults-file (chmod 600), as ~/.my.cnf has;
  - or put the passwords in QUILLMERE_SOURCE_PASSWORD and
    QUILLMERE_DESTINATION_PASSWORD; quillmere-cli adds them to the connection
    strings as PWD={...} (in place of any password CONN holds).
A password that does arrive inside CONN is overwritten in the process's
argument memory as soon as it is read, so ps shows it for an instant at most;
the shell's history still has it. Passwords are never printed, and never
written to the script or the error report.
)";

// "unknown option '--src'; did you mean '--source'?" for the first long
// option of `args` that `compare` does not have; nullopt when every one is
// known (the parse failed for another reason).
std::optional<std::string> UnknownOptionMessage(const std::vector<std::string>& args, const CLI::App& compare) {
  // --version belongs to the program and not to compare, so the loop below would not find it;
  // without this entry a correct --version could be called unknown.
  std::vector<std::string> names = {"--help", "--version"};
  for (const CLI::Option* option : compare.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  for (const std::string& arg : args) {
    // After a bare "--" the words are no longer options, whatever they begin with.
    if (arg == "--") break;
    // Short options and plain values are passed over; a mistake in those is left to CLI11's own
    // message.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
    // Only the name: a value after '=' may be a connection string.
    const std::string name = arg.substr(0, arg.find('='));
    // The match is exact and on the name alone: --source=live is looked up as --source and found,
    // --src=live as --src and reported without its value.
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    std::string message = "unknown option '" + name + "'";
    // With no name close enough the message simply ends after the unknown option.
    if (std::optional<std::string> closest = qm::cli::ClosestName(name, names)) {
      message += "; did you mean '" + *closest + "'?";
    }
    return message;
  }
  return std::nullopt;
}

}  // namespace

// The steps depend on their order: the standard descriptors are filled before anything is opened,
// argv is copied and then blanked, the options are declared and parsed from the copy, and the
// connection strings are completed from the parsed options before RunCompare gets them. Each
// failure on the way prints one message and returns kError.
int main(int argc, char** argv) {
  // A descriptor 0, 1 or 2 left closed by the caller would be the next one
  // opened, and a connection taking it would receive the script or a message.
  // /dev/null holds each closed one, read-only, so writing to it still fails
  // as on a closed descriptor.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // EBADF is the one error that means the descriptor is closed; after any other outcome it is
    // left alone.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free descriptor. As the loop goes upwards, that is normally fd
    // itself; the dup2 below covers the case where it is another one, and closes the spare.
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
  // Starts at 1, leaving out the program name, which CLI11's parse of a vector does not expect.
  // These copies keep the passwords, so the parse still sees the full connection strings after
  // argv is blanked.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // index picks the argument and offset the place in it where the connection string starts, so an
  // option name written in front of the string in the same argument is not touched.
  for (const qm::cli::ArgumentValue& value : qm::cli::ConnectionArguments(argc, argv)) {
    qm::cli::BlankPasswordsInPlace(argv[value.index] + value.offset);
  }
  // A connection string given where no option takes it (a mistyped option
  // name) holds its password too.
  for (int i = 1; i < argc; ++i) {
    // Both characters are required, so an ordinary argument such as --rows=sync is left readable.
    // An argument already handled by the loop above may come here again; that costs nothing, as
    // the parse reads the copies in args.
    if (std::strchr(argv[i], '=') != nullptr && std::strchr(argv[i], ';') != nullptr) {
      qm::cli::BlankPasswordsInPlace(argv[i]);
    }
  }
  // A closed pipe on stdout is an error to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);

  // CLI11 keeps references to these variables and fills them during the parse, so they have to be
  // declared before the options and live until app.parse has returned. What they hold before it is
  // the default of an option not given.
  qm::cli::CompareOptions options;
  options.program_version = QUILLMERE_VERSION;
  bool quiet = false;
  // Stays without a value when --ask-pass is absent, and then AskPasswords is not called at all.
  std::optional<std::string> ask_pass;
  qm::cli::ConnectionFlags flags;
  // Holds the word and not the RowMode; it is turned into one after the parse.
  std::string row_mode = "missing";

  CLI::App app{"Compares a source and a destination MySQL/MariaDB database and writes the SQL script that makes "
               "the destination look like the source.",
               "quillmere-cli"};
  app.formatter(std::make_shared<qm::cli::HelpFormatter>());
  app.set_version_flag("--version", "quillmere-cli " QUILLMERE_VERSION);
  // A run with no command fails in the parse and ends with kError like any other usage error.
  app.require_subcommand(1);
  app.footer(kPasswordHelp);

  CLI::App* compare = app.add_subcommand(
      "compare",
      "Compare the two databases and write the script (to stdout, or FILE) that the mariadb and mysql "
      "clients run unchanged; with --execute, also run it on the destination.");
  compare->add_option("--source", options.source,
                      "The source: a DSN name or an ODBC connection string (required unless --defaults-file "
                      "describes it)")
      ->type_name("CONN");
  compare->add_option("--destination", options.destination,
                      "The destination, which the script changes: a DSN name or an ODBC connection string "
                      "(required unless --defaults-file describes it)")
      ->type_name("CONN");
  compare->add_option("--source-database", options.source_database,
                      "The source's database (default: the data source's current database)")
      ->type_name("DB");
  compare->add_option("--destination-database", options.destination_database,
                      "The destination's database (default: the data source's current database)")
      ->type_name("DB");
  // expected(1) lets each --include take one word, so it cannot swallow the arguments after it,
  // and take_all gathers the words of repeated ones: --include 'a*' --include 'b*' gives two
  // patterns. --exclude, --kinds and --data are set up the same way.
  compare->add_option("--include", options.include,
                      "Compare only the objects whose names match PATTERN, a shell pattern (*, ?, [...]; letter "
                      "case counts); repeatable: matching any one of them is enough")
      ->type_name("PATTERN")
      ->take_all()
      ->expected(1);
  compare->add_option("--exclude", options.exclude,
                      "Leave out the objects whose names match PATTERN, even when an --include matches; "
                      "repeatable. What is left out is neither created, altered nor dropped, nor its rows compared")
      ->type_name("PATTERN")
      ->take_all()
      ->expected(1);
  // No delimiter is set, so table,view arrives as a single element with its comma, and repeated
  // options add further elements.
  compare->add_option("--kinds", options.kinds,
                      "Compare only objects of these kinds, a comma list of table, view, procedure, function, "
                      "trigger, event, sequence (default: all)")
      ->type_name("KIND,...")
      ->take_all()
      ->expected(1);
  // Kept as the text typed: the parse does not look inside it, so a malformed TABLE:COL1,COL2 is
  // not a usage error here.
  compare->add_option("--data", options.data,
                      "Compare the rows of TABLE, identified by the key columns COL1,COL2; repeatable. Names "
                      "with ':' or ',' go between back-ticks")
      ->type_name("TABLE:COL1,COL2")
      ->take_all()
      ->expected(1);
  compare->add_flag("--all-primary-keys", options.all_primary_keys,
                    "Compare the rows of every table of the source that has a primary key, by that key");
  // Uses check where --on-error uses transform, so OneOf only refuses other words and row_mode
  // keeps "sync" or "missing". With transform it would hold "1" or "0", and the comparison with
  // "sync" near the end of main would never match.
  compare->add_option("--rows", row_mode,
                      "For every --data table: missing (default) inserts the rows the destination lacks; sync "
                      "also updates changed rows and deletes the rows the source lacks")
      ->type_name("missing|sync")
      ->check(OneOf<int>({{"missing", 0}, {"sync", 1}}));
  compare->add_option("--sync-sessions", options.comparison.data.sessions,
                      "With --rows sync, compare each table's key ranges over N sessions to each server at once "
                      "(default 4): each server hashes the rows of N pieces of the table at a time")
      ->type_name("N")
      ->check([](const std::string& n) {
        // At most two characters, all digits, so stoi can neither throw nor overflow. "100" fails
        // here, while "0" and "65" pass and are refused by the range below; text that fails here
        // becomes 0 and is refused there too.
        const bool whole = !n.empty() && n.size() <= 2 && n.find_first_not_of("0123456789") == std::string::npos;
        const int value = whole ? std::stoi(n) : 0;
        return value >= 1 && value <= 64 ? std::string() : std::string("N is a number of sessions from 1 to 64");
      });
  compare->add_flag("--allow-non-unique-key", options.allow_non_unique_key,
                    "Compare a table whose key columns are not its primary key or a unique key of NOT NULL "
                    "columns (otherwise an error): in sync mode rows sharing a key are compared as whole rows");
  // An empty FILE is refused during the parse, before any server is contacted.
  compare->add_option("--output", options.output,
                      "Write the script to FILE (replaced only when the comparison succeeded) instead of stdout")
      ->type_name("FILE")
      ->check([](const std::string& file) { return file.empty() ? std::string("FILE is empty") : std::string(); });
  compare->add_flag("--execute", options.execute,
                    "Also run the script's entries on the destination, as the window's Execute does");
  // transform replaces the word by its enum number before CLI11 stores it: "continue" becomes the
  // number of OnError::Continue. --format and --rules work the same way.
  compare->add_option("--on-error", options.on_error,
                      "What a failed statement of --execute does: stop (the default: nothing after it runs) or "
                      "continue (the rest still runs, as in the window)")
      ->type_name("stop|continue")
      ->transform(OneOf<qm::OnError>({{"stop", qm::OnError::Stop}, {"continue", qm::OnError::Continue}}));
  // The review of a result: its form on stdout and the safety switch.
  compare->add_option("--format", options.format,
                      "What to write: sql (the default: the script), json (one record per entry: object, kind, "
                      "action, statements, data loss, both definitions) or diff (a unified diff of the definitions)")
      ->type_name("sql|json|diff")
      ->transform(OneOf<qm::cli::OutputFormat>({{"sql", qm::cli::OutputFormat::Sql},
                                                {"json", qm::cli::OutputFormat::Json},
                                                {"diff", qm::cli::OutputFormat::Diff}}));
  compare->add_flag("--safe", options.safe,
                    "Refuse (exit 2, listing them, writing and running nothing) when a statement would destroy data "
                    "on the destination, as counted there: rows, non-NULL values, changed values, definitions");
  // The option itself is kept because its count, read after the parse, tells whether it was given;
  // the stored number could not tell a given value from the default.
  CLI::Option* safe_below = compare->add_option(
      "--safe-below-rows", options.safe_below_rows,
      "As --safe, but let a statement through that destroys fewer than N rows or values (a count that failed or "
      "an estimate still refuses)");
  safe_below->type_name("N")->check(CLI::Validator(
      [](std::string& value) -> std::string {
        // Digits only, so signs, blanks and fractions are refused; 0 is accepted.
        const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
        return digits ? std::string() : "'" + value + "' is no whole number of rows";
      },
      ""));
  compare->add_option("--rules", options.comparison.rules,
                      "How tables and objects are compared: complete (the default: keys, constraints, every "
                      "table option, partitioning and column order, a view's SQL SECURITY, events and "
                      "sequences, the DEFINER kept where the destination has the account; scripted to converge "
                      "in one run) or classic (as the window compares by default)")
      ->type_name("complete|classic")
      ->transform(OneOf<qm::ComparisonRules>(
          {{"complete", qm::ComparisonRules::Complete}, {"classic", qm::ComparisonRules::Classic}}));
  // IsMember ignores case, and under transform it stores the spelling of the list: "inplace"
  // becomes INPLACE. The code that receives the option therefore sees one of these four words or
  // the default. The cleared description keeps CLI11 from repeating the list in the help.
  // --alter-lock does the same with its own words.
  compare->add_option("--alter-algorithm", options.comparison.alter_algorithm,
                      "Add ALGORITHM=WHICH to every ALTER TABLE: the server refuses a statement it cannot carry "
                      "out that way")
      ->type_name("INSTANT|INPLACE|COPY|DEFAULT")
      ->transform(CLI::IsMember({"INSTANT", "INPLACE", "COPY", "DEFAULT"}, CLI::ignore_case).description(""));
  compare->add_option("--alter-lock", options.comparison.alter_lock,
                      "Add LOCK=WHICH to every ALTER TABLE: the server refuses a statement that would lock the "
                      "table more")
      ->type_name("NONE|SHARED|EXCLUSIVE|DEFAULT")
      ->transform(CLI::IsMember({"NONE", "SHARED", "EXCLUSIVE", "DEFAULT"}, CLI::ignore_case).description(""));
  compare->add_option("--batch-rows", options.batch_rows,
                      "Write and execute the rows of a table as multi-row INSERTs of at most N rows (and a quarter "
                      "of the destination's max_allowed_packet), each batch in its own transaction; with --execute "
                      "a batch the server refuses is run again row by row, naming the failing row")
      ->type_name("N")
      ->check([](const std::string& n) {
        // Nine digits at most, and 999999999 still fits a 32-bit int, so the limit on length is
        // also the limit on the value.
        const bool whole = !n.empty() && n.size() <= 9 && n.find_first_not_of("0123456789") == std::string::npos;
        // Some digit has to differ from 0, which refuses "0" and "000" without converting the
        // text.
        return whole && n.find_first_not_of('0') != std::string::npos
                   ? std::string()
                   : std::string("N is a number of rows from 1 to 999999999");
      });
  compare->add_flag("--quiet", quiet, "No progress on stderr");
  // expected(0, 1) makes SIDE optional. The word is not checked during the parse; it goes to
  // AskPasswords as typed.
  compare->add_option("--ask-pass", ask_pass,
                      "Ask for the passwords at the terminal, without echo: for each side whose CONN, defaults "
                      "file or password variable gives none, or for the SIDE named (source, destination, both)")
      ->expected(0, 1)
      ->type_name("[SIDE]");
  // This option, the groups and the --ssl-* settings go into flags and not into options;
  // BuildConnections brings the two together after the parse.
  compare->add_option("--defaults-file", flags.defaults_file,
                      "Read host, port, user, password, socket, database and the ssl-* settings of both sides "
                      "from FILE, a my.cnf-style option file: its [client] group and the groups named below")
      ->type_name("FILE");
  compare->add_option("--defaults-group", flags.defaults_group,
                      "Also read [GROUP] of the defaults file, for both sides")
      ->type_name("GROUP");
  compare->add_option("--source-defaults-group", flags.source_group,
                      "Read [GROUP] of the defaults file for the source (in place of --defaults-group)")
      ->type_name("GROUP");
  compare->add_option("--destination-defaults-group", flags.destination_group,
                      "Read [GROUP] of the defaults file for the destination (in place of --defaults-group)")
      ->type_name("GROUP");
  compare->add_option("--ssl-ca", flags.ssl_ca,
                      "Connect both sides over TLS, trusting the certificate authorities in FILE (PEM)")
      ->type_name("FILE");
  compare->add_option("--ssl-cert", flags.ssl_cert, "The client certificate (PEM) both sides present")
      ->type_name("FILE");
  compare->add_option("--ssl-key", flags.ssl_key, "The key of --ssl-cert (PEM)")->type_name("FILE");
  compare->add_flag("--ssl-verify-server-cert", flags.ssl_verify,
                    "Refuse a server whose certificate the CA does not sign or whose name is not the host's");
  // How long to wait for a server, in seconds (0: as long as it takes).
  auto seconds = [](const std::string& value) {
    char* end = nullptr;
    // strtoll returns its largest value when the number is too big, and that lies above the limit,
    // so an overflow is refused without looking at errno.
    const long long n = std::strtoll(value.c_str(), &end, 10);
    // The test for empty text is needed because strtoll reads "" as 0 and leaves end at the
    // terminator, just as for a proper "0". For "20s" end stops at the 's' and the value is
    // refused.
    if (value.empty() || *end != '\0' || n < 0 || n > 31536000) {
      return std::string("SECONDS must be a whole number from 0 to 31536000 (a year)");
    }
    return std::string();
  };
  compare->add_option("--connect-timeout", options.timeouts.connect,
                      "Give up on a server that does not answer the connection within SECONDS (default 20; 0: no limit)")
      ->type_name("SECONDS")
      ->check(seconds);
  compare->add_option("--read-timeout", options.timeouts.read,
                      "Give up on a query of the comparison that gets no answer within SECONDS (default 600; 0: no "
                      "limit); the statements of --execute may take as long as they need")
      ->type_name("SECONDS")
      ->check(seconds);
  compare->add_option("--lock-wait-timeout", options.timeouts.lock_wait,
                      "A statement of --execute waiting longer than SECONDS for a lock fails (default 60; 0: the "
                      "server's own, a day)")
      ->type_name("SECONDS")
      ->check(seconds);
  // Set a second time because compare --help prints the help of compare, which has its own footer.
  compare->footer(kPasswordHelp);

  // A word where the command belongs that is no command: name it, rather
  // than CLI11's "not expected" list.
  if (!args.empty() && !args.front().empty() && args.front().front() != '-' && args.front() != "compare") {
    // Masked because the word may be a connection string given without its option, and args still
    // holds the password.
    std::string message = "quillmere-cli: unknown command '" + qm::db::MaskPassword(args.front()) + "'";
    // Only whether a close name exists matters, since compare is the one candidate.
    message += qm::cli::ClosestName(args.front(), {"compare"}) ? "; did you mean 'compare'?"
                                                               : "; the command is compare";
    message += "\nRun with --help for more information.\n";
    std::fputs(message.c_str(), stderr);
    return qm::cli::kError;
  }

  try {
    // CLI11's parse of a vector takes the arguments from the back, so they are handed over in
    // reverse. args itself keeps the typed order, in which UnknownOptionMessage finds the first
    // unknown option.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a request for help or the version as an exception with exit code 0; app.exit
    // prints the text and returns that code.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // Tried before CLI11's own message, because it can suggest a name. It gives nothing when every
    // long option is known, and the masked message below is used instead.
    if (std::optional<std::string> unknown = UnknownOptionMessage(args, *compare)) {
      std::fprintf(stderr, "quillmere-cli: %s\nRun with --help for more information.\n", unknown->c_str());
      return qm::cli::kError;
    }
    // CLI11 repeats unexpected arguments word for word: a misplaced
    // connection string would show its password.
    std::fprintf(stderr, "quillmere-cli: %s\nRun with --help for more information.\n",
                 qm::db::MaskPassword(e.what()).c_str());
    return qm::cli::kError;
  }

  // --safe-below-rows implies --safe, so the rest of the program needs to test only options.safe
  // to know that the check is on.
  if (safe_below->count() > 0) options.safe = true;

  // Comes before AskPasswords, which works on the same options: a side whose password came from
  // the defaults file or a variable has to be completed first, or it would be asked for as
  // missing.
  qm::Status connections = qm::cli::BuildConnections(flags, options);
  // Skipped when the connections could not be built, so nobody types a password for a run that
  // cannot start; its own failure takes the same way out below.
  if (connections.ok() && ask_pass) connections = qm::cli::AskPasswords(*ask_pass, options);
  if (!connections.ok()) {
    std::fprintf(stderr, "quillmere-cli: %s\n", connections.message().c_str());
    return qm::cli::kError;
  }
  // The check on --rows lets only two words through, so anything but "sync" is "missing", whether
  // typed or the default.
  options.comparison.data.rows = row_mode == "sync" ? qm::RowMode::Sync : qm::RowMode::Missing;
  // Progress needs a terminal on stderr: with stderr sent to a file or a pipe the line is off even
  // without --quiet.
  qm::cli::StatusLine line(!quiet && isatty(STDERR_FILENO) == 1, STDERR_FILENO);
  // The result is the exit code of the process, and line lives until the comparison has returned.
  return qm::cli::RunCompare(options, line);
}
