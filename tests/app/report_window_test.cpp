// ReportWindow: its layout, and saving the report: the name rules, replacing
// an existing file only when the user says so, and a folder that cannot be
// written to, where the old file must survive and the user must hear why.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>

#include "app/report_window.h"
#include "gui_test_support.h"

namespace qm::test {
namespace {

// Drives the report window of a real main window through its Save button and judges the outcome by
// the files on disk and the message boxes seen. Each fixture test starts with kReport loaded; Save
// then answers the file dialog that the click opens, and tests that expect a message box arm its
// answer before calling Save. The text mixes CR LF line ends with non-ASCII letters, so a save
// that converts either one no longer matches. ExtensionRules needs no window and checks the naming
// function alone.
const std::string kReport =
    "Command: DROP TABLE `größe`\r\nDetails: [ma-3.1.15][10.11]Unknown table 'shop.größe'\r\n\r\n"
    "Command: ALTER TABLE `t` ADD `a` int\r\nDetails: Duplicate column name 'a'\r\n\r\n";

// Root writes anywhere; for the length of one test the main thread (the one
// that saves) gives up that power so a read-only folder means what it says.
class WithoutFileOverride {
 public:
  // Takes three capabilities out of the effective set but leaves the permitted set alone: a thread
  // may raise again only what it still has permitted, and the destructor depends on that. Pid 0
  // means the calling thread.
  WithoutFileOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    // These are capabilities 1, 2 and 3, so the bits cleared are 2 + 4 + 8 = 14, all in the first
    // 32-bit word. The second word is passed back unchanged.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  // Restores only what the constructor really changed; after a failed capget saved_ holds nothing
  // worth setting.
  ~WithoutFileOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{};
  // Version 3 of the interface spreads 64 capability bits over two structs, so both calls need an
  // array of two.
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

class ReportWindowTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use report without a
  // null check.
  void SetUp() override {
    window = ShowMainWindow();
    ASSERT_TRUE(folder.isValid());
    window->OpenReportWindow();
    report = window->OpenedReportWindow();
    ASSERT_NE(report, nullptr);
    report->SetReport(kReport);
  }

  // Presses Save and types `typed` into the save dialog (empty: cancels it).
  void Save(const QString& typed, QString* title = nullptr, QStringList* filters = nullptr) {
    // The watcher is set up before the click that opens the dialog. Title and filters are read
    // first because both endings, reject and Return, close the dialog.
    ModalWatcher dialog("QFileDialog", [typed, title, filters](QWidget* w) {
      auto* file_dialog = static_cast<QFileDialog*>(w);
      if (title != nullptr) *title = file_dialog->windowTitle();
      if (filters != nullptr) *filters = file_dialog->nameFilters();
      if (typed.isEmpty()) {
        file_dialog->reject();
        return;
      }
      // This is the object name Qt gives the field in its own dialog widget; a native platform
      // dialog has no such child.
      auto* edit = file_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(edit, nullptr);
      edit->setText(typed);
      QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::mouseClick(report->SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.Fired());
  }

  // Hidden files are listed so that a leftover temporary file with a leading dot would show up
  // too; subfolders are left out.
  QStringList FilesIn(const QString& dir) const {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  std::unique_ptr<MainWindow> window;
  // Not owned: the report window is a child of window and is destroyed with it.
  ReportWindow* report = nullptr;
  QTemporaryDir folder;
};

TEST_F(ReportWindowTest, LayoutAndOwner) {
  EXPECT_EQ(report->size(), QSize(500, 412));
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  EXPECT_EQ(report->minimumSize(), report->maximumSize());
  EXPECT_EQ(ToStd(report->windowTitle()), "Quillmere 1.5(x86)");
  EXPECT_EQ(report->windowType(), Qt::Tool);
  EXPECT_FALSE(report->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(report->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(report->windowFlags().testFlag(Qt::WindowSystemMenuHint));
  EXPECT_EQ(report->parentWidget(), window.get());
  // Half of 500 x 412 is 250 x 206, so this compares the two windows' centres.
  EXPECT_EQ(report->geometry().topLeft() + QPoint(250, 206),
            window->geometry().topLeft() + QPoint(window->width() / 2, window->height() / 2));

  QTextEdit* editor = report->Editor();
  EXPECT_EQ(ToStd(editor->objectName()), "ReportEditor");
  EXPECT_EQ(editor->geometry(), QRect(0, 0, 500, 352));
  EXPECT_TRUE(editor->isReadOnly());
  EXPECT_EQ(editor->lineWrapMode(), QTextEdit::NoWrap);
  EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(ToStd(report->SaveButton()->objectName()), "ReportSaveButton");
  // The button ends at 316 + 168 = 484 and 364 + 40 = 404, inside the 60 pixel strip that the 352
  // pixel high editor leaves free.
  EXPECT_EQ(report->SaveButton()->geometry(), QRect(316, 364, 168, 40));
  EXPECT_EQ(ToStd(report->SaveButton()->text()), "Save");
}

TEST_F(ReportWindowTest, ALongReportIsShownFromItsBeginning) {
  std::string long_report;
  // Three lines per entry give 900 lines, far more than the editor can show at once, so staying at
  // the top is a real result.
  for (int i = 0; i < 300; ++i) long_report += "Command: SELECT " + std::to_string(i) + "\r\nDetails: x\r\n\r\n";
  report->Editor()->verticalScrollBar()->setValue(report->Editor()->verticalScrollBar()->maximum());
  report->SetReport(long_report);
  EXPECT_EQ(report->Editor()->textCursor().position(), 0);
  EXPECT_EQ(report->Editor()->verticalScrollBar()->value(), 0);
  report->SetReport("");
  EXPECT_EQ(ToStd(report->Editor()->toPlainText()), "");
}

TEST(ReportFileNameTest, ExtensionRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"report", "report.txt"},
      {"report.log", "report.log"},
      {"my report", "my report.txt"},
      {"my.data report", "my.data report.txt"},
      {"report.", "report..txt"},
      {"/tmp/with.dot/report", "/tmp/with.dot/report.txt"},
      {"/tmp/with.dot/report.csv", "/tmp/with.dot/report.csv"},
      {".profile", ".profile.txt"},
      {"/tmp/.profile", "/tmp/.profile.txt"},
      {"C:\\with.dot\\report", "C:\\with.dot\\report.txt"},
      {"report.\"quoted\"", "report.\"quoted\".txt"},
      {"report.t\"x", "report.t\"x"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReportFileName(QString::fromUtf8(name)).toStdString(), expected);
  }
}

TEST_F(ReportWindowTest, SavedUnderTheNameTheRulesGive) {
  const std::pair<const char*, const char*> cases[] = {
      {"report", "report.txt"},
      {"report.log", "report.log"},
      {"my report", "my report.txt"},
      {"my.data report", "my.data report.txt"},
      {"report.", "report..txt"},
      {"with.dot/report", "with.dot/report.txt"},
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    // A fresh folder for each case, so the listing below can hold only what this one save wrote.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("with.dot")));
    Activate(report);
    Save(dir.filePath(QString::fromUtf8(typed)));
    const QString written = dir.filePath(QString::fromUtf8(expected));
    EXPECT_EQ(ReadFile(written), kReport);
    const QFileInfo info(written);
    EXPECT_EQ(FilesIn(info.absolutePath()), QStringList{info.fileName()});  // nothing else, no scraps
  }
}

TEST_F(ReportWindowTest, TheSaveDialog) {
  QString title;
  QStringList filters;
  // An empty name makes the helper cancel, but only after it has copied the title and filters.
  Save(QString(), &title, &filters);
  EXPECT_EQ(ToStd(title), "Quillmere 1.5(x86)");
  EXPECT_EQ(filters, QStringList{QStringLiteral("Text File(*.txt)")});
  EXPECT_EQ(FilesIn(folder.path()), QStringList{});  // cancelled: nothing written
}

TEST_F(ReportWindowTest, ReplacingAnExistingFileAsksFirst) {
  const QString path = folder.filePath(QStringLiteral("old.txt"));
  struct Case {
    QMessageBox::StandardButton answer;
    std::string content_after;
  };
  const Case cases[] = {{QMessageBox::No, "the old report"}, {QMessageBox::Yes, kReport}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == QMessageBox::Yes ? "Yes" : "No");
    // Written anew for each answer, so the Yes round does not depend on what the No round left
    // behind.
    WriteFile(path, "the old report");
    SeenMessageBox seen;
    auto answer = AnswerMessageBox(c.answer, &seen);
    Save(folder.filePath(QStringLiteral("old")));  // ".txt" is added before the file is looked for
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(ToStd(seen.title), "Quillmere 1.5(x86)");
    EXPECT_EQ(ToStd(seen.text), path.toStdString() + " is already exist. \r\nDo you want to replace it?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(ReadFile(path), c.content_after);
    EXPECT_EQ(FilesIn(folder.path()), QStringList{QStringLiteral("old.txt")});
  }
}

TEST_F(ReportWindowTest, AFolderThatCannotBeWrittenToKeepsTheOldFileAndSaysWhy) {
  const QString locked = folder.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(locked));
  const QString existing = locked + QStringLiteral("/report.txt");
  WriteFile(existing, "the old report");
  // Read and execute without write: files inside can be listed and read, but none can be created,
  // renamed or removed. The permissions of report.txt itself are not touched, so the old text
  // survives only if the save does not write into it directly.
  ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
  WithoutFileOverride not_root;

  {
    SCOPED_TRACE("replacing");
    std::vector<SeenMessageBox> seen;
    // Two boxes are expected in this order: the question about replacing, then the error.
    MessageBoxSequence answers({QMessageBox::Yes, QMessageBox::Ok}, &seen);
    Save(existing);
    // The error may arrive after Save has returned, hence the wait of up to five seconds.
    ASSERT_TRUE(WaitFor([&] { return seen[1].shown; }, 5000));
    EXPECT_TRUE(ContainsText(ToStd(seen[0].text), " is already exist. "));
    EXPECT_EQ(ToStd(seen[1].title), "Quillmere 1.5(x86)");
    EXPECT_EQ(ToStd(seen[1].text), "Unable to replace " + existing.toStdString());
    // Only the presence of a reason is checked, not its wording.
    EXPECT_FALSE(seen[1].informative.isEmpty());
    EXPECT_EQ(ReadFile(existing), "the old report");
  }
  {
    SCOPED_TRACE("a new file");
    SeenMessageBox seen;
    // One answer is enough: new.txt does not exist, so no question comes before the error.
    auto answer = AnswerMessageBox(QMessageBox::Ok, &seen);
    Save(locked + QStringLiteral("/new"));
    ASSERT_TRUE(WaitFor([&] { return seen.shown; }, 5000));
    EXPECT_EQ(ToStd(seen.text), "Unable to save " + locked.toStdString() + "/new.txt");
    EXPECT_FALSE(seen.informative.isEmpty());
    EXPECT_EQ(FilesIn(locked), QStringList{QStringLiteral("report.txt")});
  }
  // Write permission must come back or the temporary folder could not be emptied. This works while
  // the capabilities are still reduced, because an owner may always change the mode of its own
  // folder.
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace
}  // namespace qm::test
