/*
 * Downloads an upgrade package in three chained HTTPS requests driven by Qt reply signals: the
 * manifest, its signature, then the package the manifest names. stage_ tells OnSmallReplyFinished
 * which small file arrived. StartPackage opens a ".part" file only after the signature verifies
 * against the configured public key and the manifest offers a newer version. The package then
 * streams into that file while it is hashed, and it is renamed to its final name only if its
 * length and SHA-256 match the manifest. Outcomes go through Finish, which clears running_ and
 * passes the result to done_.
 */
#include "app/windows/upgrade_download.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include "app/shell/upgrade_offer.h"

namespace {

// Largest signature body accepted.
constexpr qint64 kSignatureBytes = 64;

// The package keeps this name until it is verified.
QString PartialName(const std::string& package) { return QString::fromStdString(package + ".part"); }

}  // namespace

UpgradeDownload::UpgradeDownload(UpgradeDownloadOptions options, Progress progress, Done done)
    : options_(std::move(options)), progress_(std::move(progress)), done_(std::move(done)) {
  // Refuses redirects that would move from HTTPS to a less safe scheme.
  network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  network_.setStrictTransportSecurityEnabled(true);
}

UpgradeDownload::~UpgradeDownload() {
  // The callbacks are cleared before the abort, so nothing reaches the owner while this object is
  // being destroyed.
  done_ = nullptr;
  progress_ = nullptr;
  if (reply_) reply_->abort();
  DropPartialFile();
}

void UpgradeDownload::Start() {
  if (running_) return;  // one download at a time
  running_ = true;
  aborted_ = false;
  failure_.clear();
  const QUrl folder(QString::fromStdString(options_.folderUrl));
  // Only an https URL with a host is accepted; anything else ends at once as a failed connection.
  if (!folder.isValid() || folder.scheme() != "https" || folder.host().isEmpty()) {
    Finish(kUpgradeConnectFailed);
    return;
  }
  stage_ = Stage::kManifest;
  reply_ = Get(kUpgradeManifestName);
}

void UpgradeDownload::Abort() {
  if (!running_) return;
  // Makes the finish handlers report kUpgradeAborted whatever the reply's error is.
  aborted_ = true;
  if (reply_) reply_->abort();  // finished() follows, which reports
}

QNetworkReply* UpgradeDownload::Get(const std::string& name) {
  QString folder = QString::fromStdString(options_.folderUrl);
  // The trailing slash makes the name a path item inside the folder.
  if (!folder.endsWith('/')) folder += '/';
  QNetworkRequest request(QUrl(folder + QString::fromStdString(name)));
  request.setTransferTimeout(options_.transferTimeoutMs);
  request.setHeader(QNetworkRequest::UserAgentHeader, "Korvo upgrade");
  // Extra CA certificates are added to the default set, not used in its place.
  if (!options_.extraCertificates.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(options_.extraCertificates);
    request.setSslConfiguration(tls);
  }
  QNetworkReply* reply = network_.get(request);
  // Small files are read whole on finished; the package is streamed through readyRead.
  if (name == kUpgradeManifestName || name == kUpgradeSignatureName) {
    QObject::connect(reply, &QNetworkReply::finished, reply, [this] { OnSmallReplyFinished(); });
  } else {
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { OnPackageData(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this] { OnPackageFinished(); });
  }
  return reply;
}

int UpgradeDownload::ResultOfFailedReply(QNetworkReply* reply) const {
  // The checks run in order: abort first, then any HTTP status other than 200 (a 404 gives
  // kUpgradeNotFound), then the kind of network error.
  if (aborted_) return kUpgradeAborted;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 0 && status != 200) return kUpgradeNotFound;
  switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
      return kUpgradeHostUnknown;
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError:
      return kUpgradeNotFound;
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
      return kUpgradeNotVerified;
    default:
      return kUpgradeConnectFailed;
  }
}

void UpgradeDownload::OnSmallReplyFinished() {
  QNetworkReply* reply = reply_;
  if (reply == nullptr) return;
  // deleteLater, because this runs inside the reply's own signal.
  reply->deleteLater();
  reply_ = nullptr;
  if (reply->error() != QNetworkReply::NoError || aborted_) {
    Finish(ResultOfFailedReply(reply));
    return;
  }
  const qint64 limit = stage_ == Stage::kManifest ? static_cast<qint64>(kUpgradeManifestMaxBytes) : kSignatureBytes;
  // Reading one byte past the limit shows an oversized body, which is refused.
  const QByteArray body = reply->read(limit + 1);
  if (body.size() > limit) {
    Finish(kUpgradeNotVerified);
    return;
  }
  if (stage_ == Stage::kManifest) {
    manifestText_ = body.toStdString();
    stage_ = Stage::kSignature;
    reply_ = Get(kUpgradeSignatureName);
    return;
  }
  std::string reason;
  // The signature is checked over the raw manifest text before it is parsed.
  if (!VerifyUpgradeSignature(options_.publicKey, manifestText_, body.toStdString())) {
    failure_ = "the manifest's signature does not verify";
    Finish(kUpgradeNotVerified);
    return;
  }
  // The version must be strictly greater than the running one.
  if (!ParseUpgradeManifest(manifestText_, &manifest_, &reason) || manifest_.version <= options_.ownVersion) {
    failure_ = reason.empty() ? "the manifest offers no newer version" : "manifest refused: " + reason;
    Finish(kUpgradeNotVerified);
    return;
  }
  StartPackage();
}

void UpgradeDownload::StartPackage() {
  if (!QDir().mkpath(QString::fromStdString(options_.targetDir))) {
    Finish(kUpgradeFileError);
    return;
  }
  file_ = std::make_unique<QFile>(QDir(QString::fromStdString(options_.targetDir)).filePath(PartialName(manifest_.package)));
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    file_.reset();
    Finish(kUpgradeFileError);
    return;
  }
  // The partial file is readable and writable by the owner only.
  file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  hasher_ = std::make_unique<Sha256Hasher>();
  received_ = 0;
  stage_ = Stage::kPackage;
  reply_ = Get(manifest_.package);
}

void UpgradeDownload::OnPackageData() {
  if (reply_ == nullptr || file_ == nullptr || !reply_->isOpen()) return;
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Data of a reply whose status is not 200 is never written.
  if (status != 200) return;  // an error page is not the package; finished() reports it
  const QByteArray block = reply_->readAll();
  received_ += static_cast<uint64_t>(block.size());
  // The download is aborted as soon as it exceeds the manifest's size; OnPackageFinished then maps
  // it to kUpgradeNotVerified.
  if (received_ > manifest_.size) {
    failure_ = "the package is longer than its manifest says";
    reply_->abort();
    return;
  }
  hasher_->Add(block.constData(), static_cast<size_t>(block.size()));
  // A short write aborts the reply, and the finish handler then reports its error.
  if (file_->write(block) != block.size()) {
    reply_->abort();
    return;
  }
  if (progress_) progress_(received_, manifest_.size);
}

void UpgradeDownload::OnPackageFinished() {
  QNetworkReply* reply = reply_;
  if (reply == nullptr) return;
  OnPackageData();  // whatever arrived with the end
  reply->deleteLater();
  reply_ = nullptr;
  if (reply->error() != QNetworkReply::NoError || aborted_) {
    const int result = received_ > manifest_.size ? kUpgradeNotVerified : ResultOfFailedReply(reply);
    DropPartialFile();
    Finish(result);
    return;
  }
  const bool written = file_->flush();
  file_->close();
  if (received_ == 0) {
    DropPartialFile();
    Finish(kUpgradeNoBody);
    return;
  }
  // Example: with a size of 1000 and 1000 bytes received but a different digest, the result is
  // kUpgradeNotVerified; a failed flush gives kUpgradeFileError instead.
  if (!written || received_ != manifest_.size || hasher_->Finish() != manifest_.sha256) {
    failure_ = "the package does not match its manifest";
    DropPartialFile();
    Finish(written ? kUpgradeNotVerified : kUpgradeFileError);
    return;
  }
  const QString finalPath = QDir(QString::fromStdString(options_.targetDir)).filePath(QString::fromStdString(manifest_.package));
  // QFile::rename does not overwrite, so an older file with the final name is removed first.
  QFile::remove(finalPath);
  if (!file_->rename(finalPath)) {
    DropPartialFile();
    Finish(kUpgradeFileError);
    return;
  }
  // The file is released without removing it, so the renamed package stays.
  file_.reset();
  Finish(kUpgradeDone, finalPath.toStdString());
}

void UpgradeDownload::DropPartialFile() {
  // Does nothing without an open partial file; otherwise deletes it from disk.
  if (file_ == nullptr) return;
  file_->close();
  file_->remove();
  file_.reset();
}

void UpgradeDownload::Finish(int result, const std::string& path) {
  running_ = false;
  if (done_) done_(result, path);
}
