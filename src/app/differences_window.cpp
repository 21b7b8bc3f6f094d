/*
 * Builds two text panes whose lines correspond one to one, plus a third with the entry's
 * statements. ShowEntry diffs the destination's definition against the source's, lets AlignRun
 * pair the lines of each changed run, and appends to both sides together: one line and one mark
 * left, one line and one mark right. Fill then colours each pane from its marks, so text and marks
 * must stay equally long. Each call replaces what was shown before, and the window size is read in
 * the constructor and written on closing.
 */
#include "app/differences_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

#include "script/line_diff.h"

namespace qm {
namespace {

constexpr const char* kSizeKey = "DifferencesWindow/size";

// The length is passed explicitly because a string_view need not end in a null character.
QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QPlainTextEdit* MakePane(QWidget* parent, const char* name) {
  auto* pane = new QPlainTextEdit(parent);
  pane->setObjectName(QString::fromLatin1(name));
  pane->setReadOnly(true);
  // Set after setReadOnly, which overwrites the interaction flags; in the other order keyboard
  // selection could be lost.
  pane->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Wrapping would give a long line several rows in one pane only, and the lines facing each other
  // would drift apart.
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return pane;
}

QWidget* Captioned(QWidget* parent, const QString& caption, QWidget* pane) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* label = new QLabel(caption, box);
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label);
  layout->addWidget(pane);
  pane->setParent(box);
  return box;
}

// Fills `pane` with `lines` and gives each line the background its mark asks.
void Fill(QPlainTextEdit* pane, const QStringList& lines, const std::string& marks) {
  pane->setPlainText(lines.join(QLatin1Char('\n')));
  QList<QTextEdit::ExtraSelection> selections;
  QTextBlock block = pane->document()->begin();
  // Each line of the text is one block, so block i takes mark i; the loop stops at whichever runs
  // out first.
  for (size_t i = 0; i < marks.size() && block.isValid(); ++i, block = block.next()) {
    unsigned colour = 0;
    if (marks[i] == '-') colour = RemovedLineColour;
    else if (marks[i] == '+') colour = AddedLineColour;
    else if (marks[i] == '.') colour = FillerLineColour;
    if (colour == 0) continue;
    QTextEdit::ExtraSelection selection;
    selection.format.setBackground(QColor::fromRgb(colour));
    // The cursor selects no characters, so it is this property that paints the whole row. It also
    // lets an empty filler line show its colour.
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = QTextCursor(block);
    selections << selection;
  }
  pane->setExtraSelections(selections);
}

QString Described(const ScriptItem& item) {
  return Utf8(item.ObjectName) + QStringLiteral(" \u2014 ") + Utf8(EntryKindName(item.Kind)) + QStringLiteral(", ") +
         Utf8(EntryActionName(item.Action));
}

// What a data entry holds, for the panes that have no definitions to show.
QString RowCounts(const ScriptItem& item) {
  size_t statements = 0;
  std::map<std::string, size_t> by_verb;
  ForEachStatement(item.CommandText, [&](std::string_view statement) {
    // Counted before the blank check, so a statement of white space alone adds to the total but to
    // no verb.
    ++statements;
    size_t begin = statement.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return;
    size_t end = statement.find_first_of(" \t\r\n(", begin);
    std::string verb(statement.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    // Upper case merges spellings: two inserts written "INSERT" and "insert" and one "delete" give
    // "3 statements", then "1 DELETE" and "2 INSERT" in the map's alphabetical order. The cast to
    // unsigned char is needed because toupper is undefined for negative values other than EOF.
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ++by_verb[verb];
  });
  QString text = QStringLiteral("%1 statement%2").arg(statements).arg(statements == 1 ? "" : "s");
  for (const auto& [verb, n] : by_verb) text += QStringLiteral("\n  %1 %2").arg(n).arg(Utf8(verb));
  return text;
}

// The first word of a definition line: a column's or key's name, mostly.
QString Key(const QString& line) { return line.trimmed().section(QLatin1Char(' '), 0, 0); }

// Which added line stands beside which removed one within one changed run:
// the longest common subsequence of their first words, so a changed column
// faces its new text and a dropped one faces a filler. -1: a filler.
std::vector<std::pair<qsizetype, qsizetype>> AlignRun(const QStringList& removed, const QStringList& added) {
  const qsizetype n = removed.size(), m = added.size();
  // lcs[i][j] is the most matches possible between removed[i..] and added[j..]. The extra last row
  // and column stay 0 for an exhausted side, which is why the table is filled from the end
  // backwards.
  std::vector<std::vector<int>> lcs(static_cast<size_t>(n + 1), std::vector<int>(static_cast<size_t>(m + 1), 0));
  for (qsizetype i = n - 1; i >= 0; --i) {
    for (qsizetype j = m - 1; j >= 0; --j) {
      lcs[i][j] = Key(removed[i]) == Key(added[j]) ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  std::vector<std::pair<qsizetype, qsizetype>> rows;
  qsizetype i = 0, j = 0;
  // With removed keys A, B, C and added keys A, C the walk gives (0,0), then (1,-1) because
  // skipping B still keeps the match on C, then (2,1). Each pass advances at least one index, so
  // every line of both sides appears exactly once and in order.
  while (i < n || j < m) {
    if (i < n && j < m && Key(removed[i]) == Key(added[j])) {
      rows.emplace_back(i++, j++);
    } else if (i < n && j < m && lcs[i + 1][j] == lcs[i][j + 1] && lcs[i + 1][j + 1] == lcs[i][j]) {
      // The table values show that passing over both lines loses no later match. Removed A against
      // added B thus gives the single row (0,0) instead of two rows with fillers.
      rows.emplace_back(i++, j++);  // nothing to keep in step: side by side as they come
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      // On a tie the removed line goes first. The j == m test must precede the table lookup, since
      // j + 1 would then lie outside the row.
      rows.emplace_back(i++, -1);
    } else {
      rows.emplace_back(-1, j++);
    }
  }
  return rows;
}

}  // namespace

DifferencesWindow::DifferencesWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMinMaxButtonsHint) {
  setObjectName(QStringLiteral("DifferencesWindow"));
  setWindowTitle(QStringLiteral("Differences"));

  summary_label_ = new QLabel(this);
  summary_label_->setObjectName(QStringLiteral("SummaryLabel"));
  summary_label_->setTextFormat(Qt::PlainText);
  summary_label_->setWordWrap(true);
  entry_label_ = new QLabel(this);
  entry_label_->setObjectName(QStringLiteral("EntryLabel"));
  entry_label_->setTextFormat(Qt::PlainText);
  QFont bold = entry_label_->font();
  bold.setBold(true);
  entry_label_->setFont(bold);
  loss_label_ = new QLabel(this);
  loss_label_->setObjectName(QStringLiteral("DataLossLabel"));
  loss_label_->setTextFormat(Qt::PlainText);
  loss_label_->setWordWrap(true);
  loss_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  loss_label_->setStyleSheet(QStringLiteral("color: #8b0000;"));

  destination_pane_ = MakePane(this, "DestinationDefinition");
  source_pane_ = MakePane(this, "SourceDefinition");
  statements_pane_ = MakePane(this, "Statements");

  auto* sides = new QSplitter(Qt::Horizontal, this);
  sides->addWidget(Captioned(sides, QStringLiteral("Destination (now)"), destination_pane_));
  sides->addWidget(Captioned(sides, QStringLiteral("Source (after the entry runs)"), source_pane_));
  auto* parts = new QSplitter(Qt::Vertical, this);
  parts->addWidget(sides);
  parts->addWidget(Captioned(parts, QStringLiteral("Statements"), statements_pane_));
  parts->setStretchFactor(0, 3);
  parts->setStretchFactor(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_label_);
  layout->addWidget(entry_label_);
  layout->addWidget(loss_label_);
  layout->addWidget(parts, 1);

  // Escape closes it, as it would a dialog.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);

  // With no stored size toSize() gives an invalid QSize, and the window opens at 900 by 600.
  const QSize saved = QSettings(QStringLiteral("Quillmere"), QStringLiteral("quillmere")).value(QString::fromLatin1(kSizeKey)).toSize();
  resize(saved.isValid() && !saved.isEmpty() ? saved : QSize(900, 600));
}

void DifferencesWindow::ShowEntry(const ScriptItem& item, const std::string& summary) {
  summary_label_->setText(Utf8(summary));
  entry_label_->setText(Described(item));

  QStringList losses;
  for (const DataLoss& loss : item.Losses) {
    losses << (loss.Destroys ? QStringLiteral("\u26A0 ") : QStringLiteral("Note: ")) + Utf8(loss.Text);
  }
  loss_label_->setText(losses.join(QLatin1Char('\n')));
  // Hidden when there is nothing to report, so the layout gives its space to the panes.
  loss_label_->setVisible(!losses.isEmpty());

  // Line against line: a run of removed lines stands beside the run of added
  // lines that follows it, aligned by their first words, with filler lines
  // opposite the lines only one side has.
  QStringList left, right;
  destination_marks_.clear();
  source_marks_.clear();
  if (item.SourceDefinition.empty() && item.DestinationDefinition.empty()) {
    const QString counts = RowCounts(item);
    left << QStringLiteral("(no definition: a data entry)") << counts.split(QLatin1Char('\n'));
    right = left;
    // Both panes show the same counts, and blank marks leave them uncoloured.
    destination_marks_.assign(static_cast<size_t>(left.size()), ' ');
    source_marks_ = destination_marks_;
  } else {
    // The destination is the old side of the diff, so Removed means only the destination has the
    // line and Added only the source.
    const std::vector<DiffLine> lines = DiffLines(item.DestinationDefinition, item.SourceDefinition);
    size_t k = 0;
    while (k < lines.size()) {
      if (lines[k].change == LineChange::Same) {
        left << Utf8(lines[k].text);
        right << Utf8(lines[k].text);
        destination_marks_ += ' ';
        source_marks_ += ' ';
        ++k;
        continue;
      }
      // Either list may be empty: an added run with no removed lines before it faces fillers
      // throughout. Removed lines that follow an added run begin a new run on the next pass.
      QStringList removed, added;
      while (k < lines.size() && lines[k].change == LineChange::Removed) removed << Utf8(lines[k++].text);
      while (k < lines.size() && lines[k].change == LineChange::Added) added << Utf8(lines[k++].text);
      // A row (1,-1) puts removed[1] with '-' on the left and an empty line with '.' on the right.
      for (const auto& [r, a] : AlignRun(removed, added)) {
        left << (r >= 0 ? removed[r] : QString());
        destination_marks_ += r >= 0 ? '-' : '.';
        right << (a >= 0 ? added[a] : QString());
        source_marks_ += a >= 0 ? '+' : '.';
      }
    }
  }
  Fill(destination_pane_, left, destination_marks_);
  Fill(source_pane_, right, source_marks_);

  // The statements as the script writes them: what each destroys above it.
  QString statements;
  // Counts from 0 in the order ForEachStatement visits, and must advance once per statement, since
  // loss.Statement is compared with it to place each warning above its statement.
  size_t index = 0;
  ForEachStatement(item.CommandText, [&](std::string_view statement) {
    for (const DataLoss& loss : item.Losses) {
      if (loss.Statement == index) statements += QStringLiteral("-- ") + Utf8(loss.Text) + QLatin1Char('\n');
    }
    QString text = Utf8(statement);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    statements += text + QLatin1Char('\n');
    ++index;
  });
  statements_pane_->setPlainText(statements);
  setWindowTitle(QStringLiteral("Differences: ") + Utf8(item.ObjectName));
}

void DifferencesWindow::closeEvent(QCloseEvent* event) {
  // Saved on closing rather than on each resize, so only the final size is kept.
  QSettings(QStringLiteral("Quillmere"), QStringLiteral("quillmere")).setValue(QString::fromLatin1(kSizeKey), size());
  QWidget::closeEvent(event);
}

}  // namespace qm
