// The five list icons and the program icon, decoded once at start-up from the
// program's resources. A picture that cannot be decoded becomes a blank
// (transparent) one of the same size, so the window still works.
//
// Threads: main thread (QIcon/QPixmap belong to the GUI thread).
#pragma once

#include <QIcon>

#include "script/result_view.h"

namespace qm {

struct ProgramIcons {
  QIcon Pending;
  QIcon Done;
  QIcon Failed;
  QIcon Running;
  QIcon Add;
  QIcon DoneWithWarnings;
  QIcon Program;

  const QIcon& ForRow(RowIcon icon) const;
};

// Decodes the icons in their fixed order: pending, done, failed, running, add,
// done with warnings, then the program icon.
ProgramIcons LoadProgramIcons();

}  // namespace qm
