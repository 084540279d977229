#pragma once
// Fetches an upgrade: the signed manifest from the download folder, then the
// package it names, into the user's cache folder. Only HTTPS addresses are
// fetched; redirects may not leave HTTPS; every transfer has an inactivity
// time-out. The package is kept only when its manifest's signature verifies
// and its size and SHA-256 match; a cancelled, failed or unverified download
// leaves no file behind.

#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/upgrade_manifest.h"

class QFile;
class QNetworkReply;

struct UpgradeDownloadOptions {
  std::string folderUrl;               // "https://host/download/"
  std::array<uint8_t, 32> publicKey{};  // the manifest's signer
  uint32_t ownVersion = 0;              // nothing older or equal is taken
  std::string targetDir;               // where the package is kept
  int transferTimeoutMs = 30000;       // without a byte for this long: failed
  QList<QSslCertificate> extraCertificates;  // tests trust their own server
};

class UpgradeDownload {
 public:
  // progress(received, total) after every block; done(result, path of the
  // verified package) once, result as in UpgradeResult.
  using Progress = std::function<void(uint64_t received, uint64_t total)>;
  using Done = std::function<void(int result, const std::string& packagePath)>;

  UpgradeDownload(UpgradeDownloadOptions options, Progress progress, Done done);
  ~UpgradeDownload();
  UpgradeDownload(const UpgradeDownload&) = delete;
  UpgradeDownload& operator=(const UpgradeDownload&) = delete;

  void Start();
  // Cancel: the transfer stops and reports kUpgradeAborted.
  void Abort();
  bool running() const { return running_; }
  // Why the last download was refused, for the user's log; empty otherwise.
  const std::string& failure() const { return failure_; }

 private:
  enum class Stage { kManifest, kSignature, kPackage };

  QNetworkReply* Get(const std::string& name);
  void OnSmallReplyFinished();
  void OnPackageData();
  void OnPackageFinished();
  void StartPackage();
  int ResultOfFailedReply(QNetworkReply* reply) const;
  void Finish(int result, const std::string& path = {});
  void DropPartialFile();

  UpgradeDownloadOptions options_;
  Progress progress_;
  Done done_;
  QNetworkAccessManager network_;
  QPointer<QNetworkReply> reply_;
  Stage stage_ = Stage::kManifest;
  bool running_ = false;
  bool aborted_ = false;
  std::string manifestText_;
  std::string failure_;
  UpgradeManifest manifest_;
  std::unique_ptr<QFile> file_;
  std::unique_ptr<Sha256Hasher> hasher_;
  uint64_t received_ = 0;
};
