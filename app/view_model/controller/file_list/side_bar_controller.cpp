/*
 * Turns camera file names into grouped recordings and keeps the lists the panel shows. A name is
 * split into parts, its date, time and channel are read, and the entry is stored in a FileGroupMap
 * under a key without the channel, which is how front and rear files meet. Names that do not fit
 * become entries dated 1900 instead of errors. Grouped entries are appended to fileList_; the tab
 * and view lists are derived from it and stay as they were until rebuildTabLists runs. Sorting
 * compares wall-clock numbers, with separate rules for the full list and the tabs.
 */
#include "app/view_model/controller/file_list/side_bar_controller.h"

#include <algorithm>
#include <limits>

#include <QDate>
#include <QDebug>
#include <QRegularExpression>
#include <QTime>

namespace zavix::app {

namespace {

// Names come from Windows and from here, so either separator ends the folder part.
QString nameOf(const QString& path) {
  // lastIndexOf gives -1 for a missing separator, so a bare name is cut at 0 and returned whole.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

QString stemOf(const QString& name) {
  // Cuts at the first dot, so "a.b.mp4" gives "a", and a name that starts with a dot gives an
  // empty stem, which _addOtherVideo rejects.
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

// The cameras write eight digits; hyphens and a trailing ISO time are tolerated because the date is
// read as an ISO date-time. Only the calendar day is kept.
std::optional<QDate> parseDate(const QString& text, QString* error) {
  // The cameras' own eight digits, without the regular expression.
  if (text.size() == 8) {
    // "20240315" gives 2 * 1000 + 0 * 100 + 2 * 10 + 4 = 2024, then 3 and 15. The loop stops at
    // the first character that is no digit, and such text goes on to the regular expression.
    int digits[8];
    bool plain = true;
    for (int i = 0; i < 8 && plain; ++i) {
      const char16_t c = text.at(i).unicode();
      plain = c >= u'0' && c <= u'9';
      digits[i] = c - u'0';
    }
    // Eight digits that form no real day, such as "20240230", are refused at once; the regular
    // expression would reach the same result.
    if (plain) {
      const QDate date(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
                       digits[6] * 10 + digits[7]);
      if (date.isValid()) return date;
      *error = QStringLiteral("Invalid date: ") + text;
      return std::nullopt;
    }
  }
  // Static, so the pattern is compiled once. Each hyphen is optional by itself, so "2024-0315"
  // matches too.
  static const QRegularExpression iso(QStringLiteral(
      "^(\\d{4})-?(\\d{2})-?(\\d{2})"
      "(?:[T ]\\d{2}(?::?\\d{2}(?::?\\d{2}(?:[.,]\\d+)?)?)?(?:[Zz]|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
  const QRegularExpressionMatch m = iso.match(text);
  if (!m.hasMatch()) {
    *error = QStringLiteral("Invalid date format: ") + text;
    return std::nullopt;
  }
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) {
    *error = QStringLiteral("Invalid date: ") + text;
    return std::nullopt;
  }
  return date;
}

// The caller must make sure that at + 1 lies inside the text. The result runs from 0 to 99 and is
// not checked against clock ranges; dateTimeOf deals with larger values.
std::optional<int> twoDigits(const QString& time, qsizetype at) {
  const QChar a = time.at(at), b = time.at(at + 1);
  if (a < QLatin1Char('0') || a > QLatin1Char('9') || b < QLatin1Char('0') || b > QLatin1Char('9')) return std::nullopt;
  return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

// The start as read from the name. Building the QDateTime asks the time-zone database, so it is
// done only for the first file of a moment, not for its partner.
struct Start {
  QDate date;
  // Each holds any two-digit value, so 75 seconds is possible here.
  int hour, minute, second;
};

// For 23:59:75 QTime is invalid, so 23 * 3600 + 59 * 60 + 75 = 86415 seconds are added to
// midnight. On a day of 86400 seconds that is 00:00:15 on the next day.
QDateTime dateTimeOf(const Start& start) {
  const QTime time(start.hour, start.minute, start.second);
  if (time.isValid()) return QDateTime(start.date, time);
  // A clock field past its range rolls over into the next unit rather than losing the file.
  return QDateTime(start.date, QTime(0, 0)).addSecs(qint64(start.hour) * 3600 + qint64(start.minute) * 60 + start.second);
}

// Start time from the date part and the first six characters of the time part.
std::optional<Start> parseStart(const QString& datePart, const QString& timePart, QString* error) {
  // On failure parseDate has already filled in the error text.
  const std::optional<QDate> date = parseDate(datePart, error);
  if (!date) return std::nullopt;
  // Must come before the twoDigits calls, which read up to index 5 without checking the length.
  if (timePart.size() < 6) {
    *error = QStringLiteral("RangeError: time part too short: ") + timePart;
    return std::nullopt;
  }
  // Characters after the sixth are ignored: "103000123" reads as 10:30:00.
  const std::optional<int> h = twoDigits(timePart, 0), m = twoDigits(timePart, 2), s = twoDigits(timePart, 4);
  if (!h || !m || !s) {
    *error = QStringLiteral("FormatException: invalid time: ") + timePart;
    return std::nullopt;
  }
  return Start{*date, *h, *m, *s};
}

// Built from the finished QDateTime, so a rolled-over time shows its corrected value, for example
// "2024.03.15 10:30:00".
QString titleOf(const QDateTime& dt) {
  const QDate d = dt.date();
  const QTime t = dt.time();
  return QStringLiteral("%1.%2.%3 %4:%5:%6")
      .arg(d.year())
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.second(), 2, 10, QLatin1Char('0'));
}

// The comparison is case-sensitive, and an unknown code counts as an event. ETC never comes from
// here, only from _addOtherVideo.
FileEvent eventOf(const QString& code) {
  return code == QLatin1String("N") || code == QLatin1String("NOR") ? FileEvent::NORMAL : FileEvent::EVENT;
}

void readFailed(const QString& error) { qInfo().noquote() << QStringLiteral("read failed : ") + error; }

// The year 1900 is the mark _addOtherVideo sets for entries without a readable time. A name that
// really carries that year is treated the same way.
bool isFallbackDate(const QDateTime& dt) { return dt.date().year() == 1900; }

// Every entry's time is local, so the wall-clock reading orders them; unlike comparing QDateTimes
// it needs no time-zone lookup per comparison.
qint64 wallClock(const QDateTime& dt) {
  // An entry without a time sorts first, as an invalid QDateTime compares before every valid one.
  if (!dt.isValid()) return std::numeric_limits<qint64>::min();
  // Each day is worth 86400000, more than the largest time of day, so a later date outweighs any
  // clock time.
  return dt.date().toJulianDay() * 86400000 + dt.time().msecsSinceStartOfDay();
}

// Shared by both tab orders: undated (1900) entries last, among themselves by title.
bool datedBefore(const FileListModel& a, const FileListModel& b) {
  const bool oldA = isFallbackDate(a.dateTime), oldB = isFallbackDate(b.dateTime);
  // Exactly one of the two is undated here, so a comes first just when b is the undated one.
  if (oldA != oldB) return oldB;
  if (oldA) return a.title < b.title;
  return wallClock(a.dateTime) < wallClock(b.dateTime);
}

// Sort keys worked out once per entry, so a large folder sorts on plain numbers.
struct SortKey {
  // Set only for NORMAL entries when the sort asks for them first; otherwise false for all keys,
  // which makes it drop out of the comparison.
  bool normalFirst;
  bool undated;
  qint64 msecs;
  // Needed for the title of undated entries. It does not own the entry: the shared pointer stored
  // beside the key in sortByKeys keeps it alive.
  const FileListModel* file;
};

SortKey keyOf(const std::shared_ptr<FileListModel>& file, bool byNormal) {
  return {byNormal && file->event == FileEvent::NORMAL, isFallbackDate(file->dateTime),
          wallClock(file->dateTime), file.get()};
}

// Must give the same order as normalTabLessThan when the keys were made with byNormal, and as
// eventTabLessThan without it.
bool keyLess(const SortKey& a, const SortKey& b) {
  if (a.normalFirst != b.normalFirst) return a.normalFirst;
  if (a.undated != b.undated) return b.undated;
  if (a.undated) return a.file->title < b.file->title;
  return a.msecs < b.msecs;
}

// Sorts the list by the keys; `byNormal` puts NORMAL entries first, `datesOnly` compares dates alone.
void sortByKeys(FileList& list, bool byNormal, bool datesOnly) {
  std::vector<std::pair<SortKey, std::shared_ptr<FileListModel>>> keyed;
  keyed.reserve(static_cast<std::size_t>(list.size()));
  // std::move is only a cast here; the pointer moves when the pair is built, after keyOf has read
  // the entry. The list then holds null pointers until the last loop refills it.
  for (auto& file : list) keyed.emplace_back(keyOf(file, byNormal), std::move(file));
  if (datesOnly) {
    // Undated entries get no special place in this order, so 1900 puts them ahead of later
    // recordings. std::sort is not stable: entries of the same moment may change places.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first.msecs < b.first.msecs; });
  } else {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return keyLess(a.first, b.first); });
  }
  for (qsizetype i = 0; i < list.size(); ++i) list[i] = std::move(keyed[static_cast<std::size_t>(i)].second);
}

}  // namespace

// The pointer leads into the vector and is valid only until the next insertion, which may move the
// entries.
FileEntryMap* FileGroupMap::find(const QString& key) {
  const auto it = index_.constFind(key);
  return it == index_.constEnd() ? nullptr : &entries_[*it].second;
}

void FileGroupMap::insertOrAssign(const QString& key, FileEntryMap entry) {
  if (FileEntryMap* existing = find(key)) {
    *existing = std::move(entry);
    return;
  }
  // The size before appending is the new entry's position, so this must precede emplace_back.
  // Positions are stored instead of pointers because a growing vector moves its elements, and they
  // hold because nothing is ever removed.
  index_.insert(key, entries_.size());
  entries_.emplace_back(key, std::move(entry));
}

// "20240315_103000_N_CH0.mp4" gives "20240315", "103000", "N" and "CH0". An empty stem still gives
// one empty part.
QStringList SideBarController::_parseFileName(const QString& path) {
  return stemOf(nameOf(path)).split(QLatin1Char('_'));
}

// Codes match exactly and by case. With checkETC, "N" and "NOR" also give "ETC", so _addOtherVideo
// does not take a normal code as the sign of an event.
QString SideBarController::_getEventName(const QString& code, bool checkETC) {
  struct Name {
    const char* code;
    const char* name;
  };
  static const Name names[] = {
      {"BTA", "BREATHALYZER"}, {"SDA", "SDA"},       {"LDW", "LDW"},          {"TSR", "TSR"},
      {"FCW", "FCW"},          {"OVE", "OVER SPEED"}, {"PAN", "PANIC"},       {"GSE", "G-SENSOR"},
      {"ECA", "E-CALL"},       {"PCW", "PCW"},       {"DRO", "DROWSINESS"},   {"DIS", "DISTRACTION"},
      {"HED", "HEAD DOWN"},    {"PHO", "PHONE"},     {"SMO", "SMOKING"},      {"YAW", "YAWNING"},
      {"SBT", "SEATBELT"},     {"NT", "NO FACE ALARM"}, {"NF", "ABSENCE"},    {"U", "USER"},
  };
  for (const Name& n : names)
    if (code == QLatin1String(n.code)) return QString::fromLatin1(n.name);
  if (code == QLatin1String("N") || code == QLatin1String("NOR"))
    return checkETC ? QStringLiteral("ETC") : QStringLiteral("NORMAL");
  if (code == QLatin1String("CAM")) return QStringLiteral("CAM Block");
  if (code == QLatin1String("E") || code == QLatin1String("EVT")) return QStringLiteral("EVENT");
  return checkETC ? QStringLiteral("ETC") : QStringLiteral("EVENT");
}

int SideBarController::_selectChannel(const QString& part) {
  // Looks for the text anywhere in the part, so a longer part containing "CH0" is accepted too.
  const QString upper = part.toUpper();
  if (upper.contains(QLatin1String("CH0"))) return 0;
  if (upper.contains(QLatin1String("CH1"))) return 1;
  return -1;
}

// The first part with a meaning of its own decides the event: "clip_PAN_SDA" becomes PANIC. The
// key is the stem alone, so a later file with the same stem takes the place of the earlier one.
void SideBarController::_addOtherVideo(const QString& path, const QStringList& parts, FileGroupMap& map) {
  const QString name = nameOf(path);
  const QString stem = stemOf(name);
  if (stem.isEmpty() || name.startsWith(QLatin1Char('.'))) return;

  FileEntryMap entry;
  entry.event = FileEvent::ETC;
  entry.eventName = QStringLiteral("ETC");
  for (const QString& part : parts) {
    const QString eventName = _getEventName(part, true);
    if (eventName != QLatin1String("ETC")) {
      entry.event = FileEvent::EVENT;
      entry.eventName = eventName;
      break;
    }
  }
  entry.title = stem;
  // The mark isFallbackDate looks for; it puts the entry at the end of its group in the tabs.
  entry.dateTime = QDateTime(QDate(1900, 1, 1), QTime(0, 0));
  entry.cameraType = CameraChannelType::UNKNOWN;
  entry.filePath = path;
  entry.channel = 0;
  map.insertOrAssign(stem, std::move(entry));
}

void SideBarController::getFileToMap(const QString& path, FileGroupMap& map, ExType type) {
  const QStringList parts = _parseFileName(path);
  QString error;

  if (type == ExType::RCV) {
    // Only the first three parts matter for RCV; further ones are ignored.
    if (parts.size() < 3) {
      readFailed(QStringLiteral("RangeError: expected date, time and trigger in ") + nameOf(path));
      _addOtherVideo(path, parts, map);
      return;
    }
    const std::optional<Start> start = parseStart(parts[0], parts[1], &error);
    if (!start) {
      readFailed(error);
      _addOtherVideo(path, parts, map);
      return;
    }
    // Joined from the raw text, not the parsed time, so two spellings of one date give two
    // entries.
    const QString key = parts[0] + QLatin1Char('_') + parts[1] + QLatin1Char('_') + parts[2];
    // One RCV file holds every channel, so a second file of the same moment adds nothing.
    if (map.find(key)) return;
    FileEntryMap entry;
    entry.dateTime = dateTimeOf(*start);
    entry.title = titleOf(entry.dateTime);
    entry.event = eventOf(parts[2]);
    entry.eventName = _getEventName(parts[2]);
    entry.cameraType = CameraChannelType::UNKNOWN;
    entry.filePath = path;
    entry.channel = 0;
    map.insertOrAssign(key, std::move(entry));
    return;
  }

  int channel = -1;
  QString timePart;
  // The assignment inside the condition is intended. Four parts whose last names no channel leave
  // it at -1 and end in the fallback branch.
  if (parts.size() == 4 && (channel = _selectChannel(parts[3])) >= 0) {
    timePart = parts[1];
  } else if (parts.size() == 3) {
    // Some cameras mark the channel with a letter glued to the time instead of a fourth part.
    timePart = parts[1];
    const QChar last = timePart.isEmpty() ? QChar() : timePart.back();
    if (last == QLatin1Char('F') || last == QLatin1Char('f')) channel = 0;
    else if (last == QLatin1Char('R') || last == QLatin1Char('r')) channel = 1;
    // Removing the letter lets "103000F" and "103000R" share the key part "103000". Without a
    // letter the channel stays at -1, and the file is kept as a front file with an unknown camera.
    if (channel >= 0) timePart.chop(1);
  } else {
    _addOtherVideo(path, parts, map);
    return;
  }

  const std::optional<Start> start = parseStart(parts[0], timePart, &error);
  if (!start) {
    readFailed(error);
    _addOtherVideo(path, parts, map);
    return;
  }

  // The channel is left out on purpose, so that the second file of a pair finds the entry of the
  // first.
  const QString key = parts[0] + QLatin1Char('_') + timePart + QLatin1Char('_') + parts[2];
  const CameraChannelType camera =
      channel == 0 ? CameraChannelType::CH_1 : channel == 1 ? CameraChannelType::CH_2 : CameraChannelType::UNKNOWN;
  const bool rear = channel == 1;

  FileEntryMap* existing = map.find(key);
  if (!existing) {
    FileEntryMap entry;
    entry.dateTime = dateTimeOf(*start);
    entry.title = titleOf(entry.dateTime);
    entry.event = eventOf(parts[2]);
    entry.eventName = _getEventName(parts[2]);
    entry.cameraType = camera;
    (rear ? entry.filePathRear : entry.filePath) = path;
    entry.channel = rear ? 1 : 0;
    map.insertOrAssign(key, std::move(entry));
  } else if (!rear) {
    existing->filePath = path;
    // A rear file seen first left CH_2, so the arriving front file completes the pair as ALL. The
    // branch below does the same in the opposite order.
    existing->cameraType = existing->cameraType == CameraChannelType::CH_2 ? CameraChannelType::ALL : camera;
  } else {
    existing->filePathRear = path;
    existing->cameraType =
        existing->cameraType == CameraChannelType::CH_1 ? CameraChannelType::ALL : CameraChannelType::CH_2;
  }
}

void SideBarController::addVideoFile(const FileEntryMap& entry, ExType type) {
  auto file = std::make_shared<FileListModel>();
  std::optional<QString> front = entry.filePath;
  std::optional<QString> rear = entry.filePathRear;
  // A rear-only recording plays through the front slot.
  if (!front) {
    front = std::move(rear);
    // Moving out of an optional leaves it holding a value, so without the reset an emptied path
    // would stay in the rear slot and be listed by getTotalFilePath.
    rear.reset();
  }
  file->exType = type;
  if (type == ExType::RCV) {
    // An RCV entry keeps its path here alone and leaves both MP4 slots empty, which is why readers
    // must check exType first.
    file->rcvPath = front.value_or(QString());
  } else {
    file->filePath = std::move(front);
    file->filePathRear = std::move(rear);
  }
  file->title = entry.title;
  file->dateTime = entry.dateTime;
  file->event = entry.event;
  file->eventName = entry.eventName;
  file->cameraType = entry.cameraType;
  file->channel = entry.channel;
  // The local pointer is null after this line. Tab lists do not contain the new entry until they
  // are rebuilt.
  fileList_.append(std::move(file));
  emit fileListChanged();
}

QStringList SideBarController::getTotalFilePath() const {
  QStringList paths;
  for (const auto& file : fileList_) {
    if (file->exType == ExType::RCV) {
      paths.append(file->rcvPath);
      continue;
    }
    if (file->filePath) paths.append(*file->filePath);
    if (file->filePathRear) paths.append(*file->filePathRear);
  }
  return paths;
}

// Compares times alone, as sortFileListByDate does: an invalid time comes first, and 1900 entries
// get no special place.
bool SideBarController::dateLessThan(const std::shared_ptr<FileListModel>& a, const std::shared_ptr<FileListModel>& b) {
  return wallClock(a->dateTime) < wallClock(b->dateTime);
}

bool SideBarController::normalTabLessThan(const std::shared_ptr<FileListModel>& a,
                                          const std::shared_ptr<FileListModel>& b) {
  // NORMAL entries go ahead of the ETC entries that share their tab; within each group datedBefore
  // decides.
  const bool normalA = a->event == FileEvent::NORMAL, normalB = b->event == FileEvent::NORMAL;
  if (normalA != normalB) return normalA;
  return datedBefore(*a, *b);
}

bool SideBarController::eventTabLessThan(const std::shared_ptr<FileListModel>& a,
                                         const std::shared_ptr<FileListModel>& b) {
  return datedBefore(*a, *b);
}

// Reorders only the full list; the tabs keep their order until rebuildTabLists.
void SideBarController::sortFileListByDate() {
  sortByKeys(fileList_, false, true);
  emit fileListChanged();
}

void SideBarController::rebuildTabLists(bool sortTabs) {
  normalFileList_.clear();
  eventFileList_.clear();
  // The tabs share the entries with fileList_ instead of copying them, so a change to an entry
  // shows in every list.
  for (const auto& file : fileList_) (file->event == FileEvent::EVENT ? eventFileList_ : normalFileList_).append(file);
  if (sortTabs) {
    sortByKeys(normalFileList_, true, false);
    sortByKeys(eventFileList_, false, false);
  }
  // Both tab lists are complete before the first signal, but the view lists still hold their old
  // content until the two calls below.
  emit normalFileListChanged();
  emit eventFileListChanged();
  setNormalViewList(normalFileList_);
  setEventViewList(eventFileList_);
}

// Replaces only the full list; a caller who wants the tabs to follow must call rebuildTabLists.
void SideBarController::setFileList(FileList list) {
  fileList_ = std::move(list);
  emit fileListChanged();
}

void SideBarController::setNormalViewList(FileList list) {
  normalViewList_ = std::move(list);
  emit normalViewListChanged();
}

void SideBarController::setEventViewList(FileList list) {
  eventViewList_ = std::move(list);
  emit eventViewListChanged();
}

// Both references are kept for the controller's lifetime, so the registry and the channel must
// outlive it.
SideBarController::SideBarController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent)
    : QObject(parent), controllers_(controllers), channel_(channel) {}

SideBarController::~SideBarController() = default;

void SideBarController::setFileListVisible(bool visible) {
  // An unchanged value sends no signal, which keeps a view that writes its state back from
  // starting a loop; the setters below do the same.
  if (visible == fileListVisible_) return;
  fileListVisible_ = visible;
  emit fileListVisibleChanged(visible);
}

void SideBarController::setSideBarWidth(int width) {
  // The width is stored as given; any limits are up to the caller.
  if (width == sideBarWidth_) return;
  sideBarWidth_ = width;
  emit sideBarWidthChanged(width);
}

void SideBarController::setMapHeight(int height) {
  if (height == mapHeight_) return;
  mapHeight_ = height;
  emit mapHeightChanged(height);
}

void SideBarController::setIsAddFilesHover(bool hover) {
  if (hover == isAddFilesHover_) return;
  isAddFilesHover_ = hover;
  emit isAddFilesHoverChanged(hover);
}

void SideBarController::setTabIndexValue(int index) {
  if (index == tabIndex_) return;
  tabIndex_ = index;
  emit tabIndexChanged(index);
}

}  // namespace zavix::app
