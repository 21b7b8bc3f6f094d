// The connection chooser: the window's stand-in for a data-source dialog. It
// lists the user and system data sources with their drivers, takes a
// connection string instead, and has an optional user and password (masked;
// never logged, stored or shown again). Connect tries the connection on a
// thread of its own, so the window stays responsive while a server is slow to
// answer (at most the connect timeout, 20 s); when the driver refuses, the
// chooser stays open showing the driver's message until the user connects or
// cancels. Cancel closes the chooser at once, even during an attempt: the
// attempt is abandoned, and a connection it still makes is closed and dropped
// when it arrives.
//
// Threads: the dialog on the main thread only (a modal dialog); each attempt
// on a thread that owns its connection until it hands it back.
// Failure: Cancel (or closing the dialog) yields none.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/connection.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace qm {

// `base` with the user and password keys replaced by the given ones (a key
// given empty is left as `base` has it). Values that need it are put in braces
// (db::WithCredentials).
std::string WithCredentials(std::string_view base, std::string_view user, std::string_view password);

class ConnectionChooserDialog : public QDialog {
  Q_OBJECT
 public:
  // `side` names the side in the title ("Source", "Destination"). The data
  // source named `previous` (the side's last one) is preselected; without
  // one, the first listed that `other_side` (the other side's last data
  // source) does not name.
  ConnectionChooserDialog(QWidget* parent, const QString& side, const QString& previous = QString(),
                          const QString& other_side = QString());
  ~ConnectionChooserDialog() override;

  // The open connection after Accepted; none otherwise.
  std::unique_ptr<db::DbConnection> TakeConnection() { return std::move(connection_); }

  QTreeWidget* SourceList() const { return sources_; }
  QLineEdit* ConnectionStringEdit() const { return connection_string_; }
  QLineEdit* UserEdit() const { return user_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLabel* MessageLabel() const { return message_; }
  QPushButton* ConnectButton() const { return connect_button_; }
  QPushButton* CancelButton() const { return cancel_button_; }

 public slots:
  // Also abandons an attempt in flight.
  void reject() override;

 private:
  struct Attempt;
  void TryConnect();
  void SourceChosen();
  // The end of the attempt numbered `attempt`, on the main thread: the open
  // connection, or null and the driver's message.
  void AttemptEnded(std::uint64_t attempt, std::unique_ptr<db::DbConnection> connection, const std::string& why);
  void SetConnecting(bool connecting);
  // Tells the attempt in flight, if any, that its result is not wanted.
  void Abandon();

  QTreeWidget* sources_;
  QLineEdit* connection_string_;
  QLineEdit* user_;
  QLineEdit* password_;
  QLabel* message_;
  QPushButton* connect_button_;
  QPushButton* cancel_button_;
  std::unique_ptr<db::DbConnection> connection_;
  // The attempt in flight (shared with its thread), or null.
  std::shared_ptr<Attempt> attempt_;
  std::uint64_t attempts_ = 0;
};

// The chooser as the connection layer wants it: shows the dialog modally over
// `parent` and yields its connection, or none when the user cancels.
// `data_source` holds the side's last data source, for the preselection; a
// connection made is remembered there (the DSN of its connection string, ""
// for one without). It is kept in memory only, never written anywhere.
db::ConnectionChooser MakeConnectionChooser(QWidget* parent, const QString& side, QString* data_source,
                                            const QString& other_side);

}  // namespace qm
