// A failure as a value. Engine operations that can fail in a way the user must
// hear about return a Status: ok(), or a failure whose message() names what
// failed. A failure that came from a server also carries its parts — the side
// ("source" / "destination"), the statement, the server's own message, the
// SQLSTATE, the native error code and whether the link to the server was lost
// — so a caller can decide on them without parsing the message.
//
// A plain value; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qm {

class Status {
 public:
  Status() = default;  // ok
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  // A failed ODBC call: the text to show, the call ("SQLExecDirect"), the
  // driver's own message and its diagnostics.
  static Status ServerFailure(std::string message, std::string call, std::string server_message,
                              std::string sqlstate, int native, bool connection_lost);

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

  const std::string& side() const { return side_; }
  const std::string& statement() const { return statement_; }
  const std::string& call() const { return call_; }
  const std::string& server_message() const { return server_message_; }
  const std::string& sqlstate() const { return sqlstate_; }
  int native_error() const { return native_; }
  bool connection_lost() const { return connection_lost_; }

  // This failure naming the statement that failed (an ok Status stays ok).
  Status WithStatement(std::string statement) const;

 private:
  friend Status ReadFailure(std::string_view, std::string_view, std::string_view);
  friend Status ReadFailure(std::string_view, std::string_view, const Status&);
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
  bool failed_ = false;
  std::string message_;
  std::string side_;
  std::string statement_;
  std::string call_;
  std::string server_message_;
  std::string sqlstate_;
  int native_ = 0;
  bool connection_lost_ = false;
};

// The message of a failed read: names the side ("source" / "destination"), the
// statement and the server's message, e.g.
//   Reading the source failed: SHOW CREATE TABLE `t`; -- Table 'shop.t' doesn't exist
Status ReadFailure(std::string_view side, std::string_view statement, std::string_view server_message);
// The same message from the failure of the call that ran `statement`; the
// result keeps the cause's SQLSTATE, native code and lost-link flag. An ok
// `cause` (a failure no call reported) reads "(no message from the server)".
Status ReadFailure(std::string_view side, std::string_view statement, const Status& cause);
// The same for a failure that names its own statement (WithStatement).
Status ReadFailure(std::string_view side, const Status& failure);

}  // namespace qm
