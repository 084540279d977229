// The upgrade against a real service that announces a newer version and a
// small HTTPS server of the test's own holding the signed manifest and the
// package.

#include "app/windows/upgrade_window.h"

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <map>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/shell/upgrade_offer.h"
#include "app/shell/upgrade_signer_test_util.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/upgrade_download.h"
#include "skin/toolkit/dialogs.h"
#include "engine/events.h"

namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so 0xA5 becomes "a5"; the
// manifest's SHA256 line uses this form.
std::string Hex(const std::array<uint8_t, 32>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// A self-signed certificate for 127.0.0.1, made afresh for each run.
struct TestCertificate {
  // The key is a fresh P-256 EC key; the certificate signs itself (issuer equals subject) and is
  // valid from an hour before creation to an hour after.
  TestCertificate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    // One memory BIO carries both PEM texts; ReadAll resets it after each read, so the key's PEM
    // is not appended to the certificate's.
    certificate = QSslCertificate(ReadAll(bio), QSsl::Pem);
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    privateKey = QSslKey(ReadAll(bio), QSsl::Ec, QSsl::Pem);
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  // The bytes are copied into the QByteArray before BIO_reset, since the reset discards the buffer
  // the pointer refers to.
  static QByteArray ReadAll(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, static_cast<int>(size));
    (void)BIO_reset(bio);
    return bytes;
  }
  QSslCertificate certificate;
  QSslKey privateKey;
};

// Serves files by path over HTTPS, one request per connection. A path
// marked stalling sends its headers and half its body, then nothing.
class HttpsFiles {
 public:
  HttpsFiles() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert_.certificate);
    tls.setPrivateKey(cert_.privateKey);
    server_.setSslConfiguration(tls);
    // Each pending connection is drained in a loop, so several arriving together are all served.
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) Serve(static_cast<QSslSocket*>(socket));
    });
    // Port 0 lets the system pick a free port; FolderUrl reads the actual one back from the
    // server.
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
  }
  std::string FolderUrl() const { return "https://127.0.0.1:" + std::to_string(server_.serverPort()) + "/download/"; }
  const QSslCertificate& certificate() const { return cert_.certificate; }
  void Put(const std::string& name, const std::string& body) { files_["/download/" + name] = body; }
  void Remove(const std::string& name) { files_.erase("/download/" + name); }
  void Stall(const std::string& name) { stalling_ = "/download/" + name; }
  int requests() const { return requests_; }

 private:
  void Serve(QSslSocket* socket) {
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
      // peek leaves the bytes in the socket, so a request arriving in pieces is re-read whole on
      // each readyRead until the blank line that ends the headers appears.
      const QByteArray request = socket->peek(8192);
      if (!request.contains("\r\n\r\n")) return;
      socket->readAll();
      ++requests_;
      const QList<QByteArray> words = request.split(' ');
      // In a request line such as "GET /download/x HTTP/1.1" the second word is the path; a
      // request without one gets the empty path, which no file matches.
      const std::string path = words.size() > 1 ? words[1].toStdString() : "";
      const auto found = files_.find(path);
      if (found == files_.end()) {
        socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
      }
      const std::string& body = found->second;
      // A Content-Length header lets the client tell a complete body from a cut one, which the
      // stalling path relies on.
      socket->write(("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n").c_str());
      if (path == stalling_) {
        // The connection stays open after half the body, so the client sees progress but never an
        // end until it gives up or cancels.
        socket->write(body.data(), static_cast<qint64>(body.size() / 2));
        return;  // and nothing more
      }
      socket->write(body.data(), static_cast<qint64>(body.size()));
      socket->disconnectFromHost();
    });
    // Sockets delete themselves only on disconnect; a stalled one lives until the client closes
    // it.
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  }

  TestCertificate cert_;
  QSslServer server_;
  std::map<std::string, std::string> files_;
  std::string stalling_;
  int requests_ = 0;
};

constexpr uint32_t kNewest = tPhone::kDefaultVersion + 0x10000;  // one minor release on

class UpgradeTest : public ::testing::Test {
 protected:
  // The service runs on a loopback port of its own choosing and announces kNewest; the client is
  // pointed at that port.
  void SetUp() override {
    ASSERT_EQ(store_.Open(":memory:"), 0);
    store_.Add("alice", "secret1", "2715550001", "Alice");
    ServiceOptions options;
    options.newestVersion = kNewest;
    server_ = std::make_unique<UdpServer>(store_, options);
    ASSERT_EQ(server_->Start(LoopbackEndpoint(0)), 0);
    alice_ = std::make_unique<Alice>("127.0.0.1:" + std::to_string(EndpointPort(server_->localEndpoint())));
    // The package is 300000 'k' bytes and a short tail, large enough for several progress steps.
    package_ = std::string(300000, 'k') + "end of package";
    PublishRelease(package_);
  }
  void TearDown() override {
    alice_.reset();
    server_.reset();
  }

  // The signature covers the exact manifest text, so changing the package afterwards leaves a
  // valid manifest whose size or hash no longer match.
  void PublishRelease(const std::string& package) {
    Sha256Hasher hasher;
    hasher.Add(package.data(), package.size());
    const std::string manifest = "Korvo-Upgrade: 1\nVersion: " + VersionText(kNewest) +
                                 "\nPackage: korvo_test_amd64.deb\nSize: " + std::to_string(package.size()) +
                                 "\nSHA256: " + Hex(hasher.Finish()) + "\n";
    files_.Put(kUpgradeManifestName, manifest);
    files_.Put(kUpgradeSignatureName, signer_.Sign(manifest));
    files_.Put("korvo_test_amd64.deb", package);
  }

  // Online, with the keys of this test's release; the question is open.
  void StartOnlineWithOffer(bool trustKey = true) {
    // The address and key are written before StartOnline so the program reads them; the setup
    // hooks can be changed after the start because StartDownload reads them only when the user
    // accepts.
    Settings& settings = alice_->program->settings();
    settings.WriteText(kRootKey, setting::UpgradeUrl, files_.FolderUrl());
    if (trustKey) settings.WriteText(kRootKey, setting::UpgradeKey, signer_.PublicKeyBase64());
    alice_->StartOnline();
    upgrade_ = alice_->program->upgrade();
    ASSERT_NE(upgrade_, nullptr);
    upgrade_->setup().cacheDir = alice_->home + "/cache";
    upgrade_->setup().showFolder = [this](const std::string& folder) { shownFolder_ = folder; };
    upgrade_->setup().endProgram = [this] { ++endRequests_; };
    upgrade_->setup().adjustDownload = [this](UpgradeDownloadOptions& options) {
      options.extraCertificates = {files_.certificate()};
      options.transferTimeoutMs = 20000;
    };
    // The question appears on its own, from the service's newer-version notice.
    ASSERT_TRUE(WaitUntil([&] { return upgrade_->question() != nullptr; }));
  }

  std::string UpgradeDir() const { return alice_->home + "/cache/Upgrade"; }
  QStringList FilesLeft() const { return QDir(QString::fromStdString(UpgradeDir())).entryList(QDir::Files); }

  void Answer(int control) {
    Alice::Click(*upgrade_->question(), control);
    ASSERT_TRUE(WaitUntil([&] { return upgrade_->question() == nullptr; }));
  }

  bool WaitForResult() {
    // 1 is the upgrade's "none yet" value, which StartDownload sets again, so each case waits for
    // its own result.
    return WaitUntil([&] { return upgrade_->lastResult() != 1; }, 30000);
  }

  SubscriberStore store_;
  std::unique_ptr<UdpServer> server_;
  std::unique_ptr<Alice> alice_;
  TestUpgradeSigner signer_;
  HttpsFiles files_;
  std::string package_;
  Upgrade* upgrade_ = nullptr;
  std::string shownFolder_;
  int endRequests_ = 0;
};

TEST_F(UpgradeTest, AcceptedOfferFetchesTheVerifiedPackageAndHandsItOver) {
  StartOnlineWithOffer();
  SkinWindow& question = *upgrade_->question();
  EXPECT_EQ(question.Widgets()[UPDATE_VERSION].text, VersionText(kNewest));
  EXPECT_TRUE(question.Widgets()[UPDATE_DONTREMINDME].visible);
  EXPECT_FALSE(question.Widgets()[UPDATE_MUSTUPDATETEXT].visible);
  MatchesReference(question, "update_offer");

  Answer(UPDATE_ACCEPT);
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(upgrade_->lastResult(), kUpgradeDone);
  QFile package(QString::fromStdString(UpgradeDir() + "/korvo_test_amd64.deb"));
  ASSERT_TRUE(package.open(QIODevice::ReadOnly));
  EXPECT_EQ(package.readAll().toStdString(), package_);
  EXPECT_EQ(FilesLeft(), QStringList{"korvo_test_amd64.deb"});
  EXPECT_EQ(shownFolder_, UpgradeDir());
  EXPECT_EQ(endRequests_, 1);
  EXPECT_EQ(upgrade_->progress(), nullptr);
}

TEST_F(UpgradeTest, NothingUnverifiedIsKept) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    int result;
  } cases[] = {
      {"package altered", [this] { files_.Put("korvo_test_amd64.deb", package_ + "!"); },
       kUpgradeNotVerified},
      {"same length, other bytes",
       [this] { files_.Put("korvo_test_amd64.deb", std::string(package_.size(), 'x')); },
       kUpgradeNotVerified},
      {"signed by another key", [this] { files_.Put(kUpgradeSignatureName, TestUpgradeSigner().Sign("x")); },
       kUpgradeNotVerified},
      {"no manifest", [this] { files_.Remove(kUpgradeManifestName); }, kUpgradeNotFound},
      {"no package", [this] { files_.Remove("korvo_test_amd64.deb"); }, kUpgradeNotFound},
  };
  StartOnlineWithOffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case republishes a whole release before spoiling one part, so earlier spoils do not
    // carry over.
    PublishRelease(package_);
    c.spoil();
    // After a case the question is closed and the download finished, so Ask opens a fresh one.
    if (upgrade_->question() == nullptr) upgrade_->Ask(Upgrade::Mode::kOptional);
    ASSERT_NE(upgrade_->question(), nullptr);
    Answer(UPDATE_ACCEPT);
    ASSERT_TRUE(WaitForResult());
    EXPECT_EQ(upgrade_->lastResult(), c.result);
    EXPECT_TRUE(FilesLeft().isEmpty()) << FilesLeft().join(",").toStdString();
    EXPECT_EQ(endRequests_, 0);
    EXPECT_TRUE(shownFolder_.empty());
    // The failure notice of each case is withdrawn so the next case starts without it.
    NoticeBox::WithdrawAll();
  }
}

TEST_F(UpgradeTest, CancelDuringTheTransferLeavesNoPartialFile) {
  files_.Stall("korvo_test_amd64.deb");
  StartOnlineWithOffer();
  Answer(UPDATE_ACCEPT);
  // A value above 0 means part of the stalled body has arrived, so the partial file exists while
  // the transfer hangs.
  ASSERT_TRUE(WaitUntil([&] { return upgrade_->progress() != nullptr && upgrade_->progress()->value() > 0; }, 20000));
  EXPECT_FALSE(FilesLeft().isEmpty());  // the partial file, while it runs
  // Closing the window emits canceled, which aborts the download.
  upgrade_->progress()->close();  // as the window's close box does
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(upgrade_->lastResult(), kUpgradeAborted);
  EXPECT_TRUE(FilesLeft().isEmpty());
  EXPECT_EQ(endRequests_, 0);
}

TEST_F(UpgradeTest, RefusalWithTheBoxSilencesThisVersion) {
  StartOnlineWithOffer();
  SetWidgetChecked(upgrade_->question(), UPDATE_DONTREMINDME, true);
  Answer(UPDATE_REFUSE);
  uint32_t stored = 0;
  ASSERT_EQ(alice_->program->settings().ReadNumber(kRootKey, setting::LastVersion, &stored), 0);
  EXPECT_EQ(stored, kNewest);
  // A refusal makes no request to the HTTPS server.
  EXPECT_EQ(files_.requests(), 0);
  EXPECT_EQ(endRequests_, 0);
}

TEST_F(UpgradeTest, RefusalWithoutTheBoxAsksAgainNextTime) {
  // With this stored value the automatic offer is not shown for the announced version.
  alice_->program->settings().WriteNumber(kRootKey, setting::LastVersion, 0x7FFFFFFF);
  // Silenced: a run with that setting asks nothing...
  Settings& settings = alice_->program->settings();
  settings.WriteText(kRootKey, setting::UpgradeUrl, files_.FolderUrl());
  alice_->StartOnline();
  QTest::qWait(300);
  ASSERT_EQ(alice_->program->upgrade()->question(), nullptr);
  // ...and the preferences' button still offers it; Later without the box
  // clears the silence.
  upgrade_ = alice_->program->upgrade();
  // The preferences' button compares only the newest and own versions, so it offers the upgrade
  // despite the stored silence.
  upgrade_->OfferFromPreferences();
  ASSERT_NE(upgrade_->question(), nullptr);
  Answer(UPDATE_REFUSE);
  uint32_t stored = 1;
  ASSERT_EQ(settings.ReadNumber(kRootKey, setting::LastVersion, &stored), 0);
  EXPECT_EQ(stored, 0u);
}

TEST_F(UpgradeTest, ForcedUpgradeRefusedEndsTheProgram) {
  StartOnlineWithOffer();
  Answer(UPDATE_REFUSE);
  // The optional question was already asked this run, but the wrong-version refusal still opens
  // the forced one.
  alice_->main().OnEngineEvent(EngineEvent{EV_SERVERSTATUS, 29, {}, false});
  ASSERT_NE(upgrade_->question(), nullptr);
  SkinWindow& question = *upgrade_->question();
  EXPECT_FALSE(question.Widgets()[UPDATE_DONTREMINDME].visible);
  EXPECT_TRUE(question.Widgets()[UPDATE_MUSTUPDATETEXT].visible);
  MatchesReference(question, "update_forced");
  Answer(UPDATE_REFUSE);
  // Only the forced refusal ends the program; the earlier optional one did not.
  EXPECT_EQ(endRequests_, 1);
}

TEST_F(UpgradeTest, WithoutASigningKeyTheDownloadPageOpensInstead) {
  std::vector<std::string> opened;
  SetAddressOpener([&](const std::string& address) { opened.push_back(address); });
  StartOnlineWithOffer(/*trustKey=*/false);
  // Without a key the link and the accept button both open the download page, and nothing is
  // fetched over HTTPS.
  Alice::Click(*upgrade_->question(), UPDATE_DLURL);  // the link, as a link
  ASSERT_TRUE(WaitUntil([&] { return opened.size() == 1; }));
  Answer(UPDATE_ACCEPT);
  SetAddressOpener(nullptr);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "http://www.korvo.example/download/");
  EXPECT_EQ(opened[1], opened[0]);
  EXPECT_EQ(files_.requests(), 0);
  EXPECT_EQ(upgrade_->progress(), nullptr);
}

}  // namespace
