#pragma once
// Where the map's raster tiles come from: the z/x/y URL template, the requests (with the
// application's User-Agent, through a disk cache so a tile is fetched once), file:// folders read
// directly, and aborting what is no longer wanted. Lives on the UI thread; answers arrive later as
// signals, never inside request().

#include <tuple>
#include <map>
#include <set>

#include <QByteArray>
#include <QImage>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace zavix::platform {

struct TileKey {
  int z = 0;
  int x = 0;
  int y = 0;
  bool operator==(const TileKey& o) const { return z == o.z && x == o.x && y == o.y; }
  bool operator<(const TileKey& o) const { return std::tie(z, x, y) < std::tie(o.z, o.x, o.y); }
};

class TileSource : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxNativeZoom = 19;

  explicit TileSource(QObject* parent = nullptr);
  ~TileSource() override;

  // The template's {z}, {x} and {y} filled in; a template that is not a valid URL gives an empty one.
  static QUrl tileUrl(const QString& urlTemplate, TileKey key);
  static QNetworkRequest buildRequest(const QString& urlTemplate, TileKey key, const QByteArray& userAgent);
  static bool isFileTemplate(const QString& urlTemplate);
  // Where tiles are kept between runs: the user's cache folder + "/tiles".
  static QString defaultCacheDirectory();

  // A new template drops every pending request (their answers belong to another map).
  void setUrlTemplate(const QString& urlTemplate);
  const QString& urlTemplate() const { return template_; }
  void setUserAgent(const QByteArray& agent) { userAgent_ = agent; }
  const QByteArray& userAgent() const { return userAgent_; }

  // Asks for a tile unless it is already on its way. Its answer comes as tileReady or tileFailed.
  void request(TileKey key);
  // Aborts every pending request not in wanted.
  void retainOnly(const std::set<TileKey>& wanted);
  void cancelAll();
  bool isPending(TileKey key) const;
  int pendingCount() const { return static_cast<int>(pending_.size()); }

 signals:
  void tileReady(zavix::platform::TileKey key, const QImage& image);
  void tileFailed(zavix::platform::TileKey key);

 private:
  void finished(QNetworkReply* reply, TileKey key);
  void loadFile(TileKey key, quint64 generation);

  QString template_;
  QByteArray userAgent_;
  QNetworkAccessManager* network_ = nullptr;
  std::map<TileKey, QNetworkReply*> pending_;  // a null reply: a file tile queued for reading
  quint64 generation_ = 0;                     // drops queued file reads of an old template
};

}  // namespace zavix::platform
