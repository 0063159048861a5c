#pragma once
// A file written where none is yet: the bytes go to a hidden temporary file beside it, which
// takes the name only when complete and only while nothing else has it. A file that appears
// meanwhile is kept; nothing half-written is ever left.

#include <QByteArray>
#include <QString>

namespace zavix::app {

enum class NewFileStatus { written, taken, failed };

// taken: something has destination's name (nothing written). failed: error says why.
NewFileStatus writeNewFile(const QString& destination, const QByteArray& bytes, QString* error);

}  // namespace zavix::app
