/*
 * Loads the program's icons from its resources, which are registered before the first LoadIcon
 * call looks for them, puts a Blank picture in place of one that cannot be used, and picks the
 * icon for a row's state.
 */
#include "app/icons.h"

#include <QFile>
#include <QPixmap>

#ifdef QUILLMERE_HAVE_ICON_RESOURCES
// The resources live in the app's static library; pull them in explicitly.
static void InitIconResources() { Q_INIT_RESOURCE(quillmere); }
#else
static void InitIconResources() {}
#endif

namespace qm {
namespace {

QIcon Blank() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  return QIcon(pixmap);
}

QIcon LoadIcon(const char* path) {
  if (!QFile::exists(QString::fromLatin1(path))) return Blank();
  QIcon icon(QString::fromLatin1(path));
  // QIcon's constructor reports no error, so a file that exists but does not decode shows up only
  // here, as no sizes or a null pixmap.
  if (icon.availableSizes().isEmpty() || icon.pixmap(32, 32).isNull()) return Blank();
  return icon;
}

}  // namespace

const QIcon& ProgramIcons::ForRow(RowIcon icon) const {
  switch (icon) {
    case RowIcon::Done: return Done;
    case RowIcon::DoneWithWarnings: return DoneWithWarnings;
    case RowIcon::Failed: return Failed;
    case RowIcon::Running: return Running;
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case RowIcon::Pending: break;
  }
  return Pending;
}

ProgramIcons LoadProgramIcons() {
  InitIconResources();
  ProgramIcons icons;
  icons.Pending = LoadIcon(":/icons/pending.ico");
  icons.Done = LoadIcon(":/icons/done.ico");
  icons.Failed = LoadIcon(":/icons/failed.ico");
  icons.Running = LoadIcon(":/icons/running.ico");
  icons.Add = LoadIcon(":/icons/add.ico");
  icons.DoneWithWarnings = LoadIcon(":/icons/done_warnings.ico");
  icons.Program = LoadIcon(":/icons/quillmere.ico");
  return icons;
}

}  // namespace qm
