// The chat, short message and file transfer windows against the reference
// service: alice is the desktop program, driven by clicks and keys; the
// other party is a console client.

#include "app/windows/messaging_windows.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/windows/chat_window.h"
#include "app/windows/chat_window_controls.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/file_transfer_window.h"
#include "app/windows/notice_box.h"
#include "app/windows/sms_window.h"
#include "engine/file_transfer.h"
#include "engine/phone.h"
#include "engine/reliable_stream.h"
#include "engine/short_messages.h"

namespace {

// The other party: a console client that answers every call and takes
// every file.
struct Peer : Bob {
  explicit Peer(const std::string& servers)
      : Bob(servers, -1, [](ConsoleOptions& options) { options.acceptFiles = true; }) {}
  // The value of the last line that starts with prefix ("EV_CHATQUERY 7": 7).
  std::string ValueOf(const std::string& prefix) const {
    std::string value;
    for (const std::string& line : client->Lines()) {
      if (line.rfind(prefix, 0) == 0) value = line.substr(prefix.size());
    }
    return value;
  }
  bool HasLineContaining(const std::string& part) const {
    for (const std::string& line : client->Lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// The pacer holds a client to its configured rate (100 kbit/s unless set)
// and the stream's timers wait half a second for a lost tail; both are
// opened up so that a megabyte takes a moment on a busy machine.
void QuickStreams(tPhone& phone) {
  phone.pacer().SetRate(20000);
  ReliableStreamOptions quick;
  quick.minRetransmitMs = 20;
  quick.initialRttMs = 20;
  phone.files().SetStreamOptions(quick);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteRandomFile(const std::string& path, size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random() & 0xFF);
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// The format of the first fragment of the list that holds this text.
QTextCharFormat FormatOf(QTextEdit* edit, const QString& text, QTextBlockFormat* block = nullptr) {
  for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      if (it.fragment().text().contains(text)) {
        if (block != nullptr) *block = b.blockFormat();
        return it.fragment().charFormat();
      }
    }
  }
  ADD_FAILURE() << "no fragment with " << text.toStdString();
  return {};
}

// Clicks the middle of the first place the text stands in the edit.
void ClickText(QTextEdit* edit, const QString& text) {
  const int at = edit->document()->toPlainText().indexOf(text);
  ASSERT_GE(at, 0) << text.toStdString();
  QTextCursor cursor(edit->document());
  cursor.setPosition(at + 2);
  const QPoint point = edit->cursorRect(cursor).center();
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

class MessagingWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alice_ = std::make_unique<Alice>(service_.Entry());
    alice_->StartOnline();
  }
  void TearDown() override {
    ChatWindow::SetLinkOpenerForTests(nullptr);
    FileTransferWindow::SetFolderOpenerForTests(nullptr);
    alice_.reset();
  }
  MessagingWindows& messaging() { return *alice_->program->messaging(); }

  Service service_;
  std::unique_ptr<Alice> alice_;
};

TEST_F(MessagingWindowsTest, ChatBothWaysInRichTextWithLinksAndLongPastes) {
  Peer bob(service_.Entry());
  std::vector<std::string> opened;
  ChatWindow::SetLinkOpenerForTests([&](const std::string& target) { opened.push_back(target); });

  // MAIN_CHAT opens a window to the number in the field; the first Send
  // starts the chat call with the typed text as its first text.
  alice_->main().FillNumber("2715550002");
  alice_->Press(MAIN_CHAT);
  ASSERT_EQ(messaging().chatWindows().size(), 1u);
  ChatWindow& chat = *messaging().chatWindows().front();
  ASSERT_NE(chat.input(), nullptr);
  EXPECT_EQ(chat.numberField()->text(), QStringLiteral("2715550002"));
  QTest::keyClicks(chat.input(), "Hello Bob");
  Alice::Click(chat.window(), CHAT_SEND);
  ASSERT_TRUE(WaitUntil([&] { return chat.connected(); }));
  EXPECT_TRUE(chat.input()->toPlainText().isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return chat.ListText().find("Hello Bob") != std::string::npos; }));
  EXPECT_NE(chat.ListText().find("Connected"), std::string::npos);
  EXPECT_NE(chat.ListText().find("Alice wrote:"), std::string::npos);
  EXPECT_EQ(chat.numberField()->text(), QStringLiteral("Bob"));
  EXPECT_FALSE(chat.numberField()->isEnabled());
  ASSERT_TRUE(bob.Saw("EV_CHATQUERY "));
  const std::string bobCall = bob.ValueOf("EV_CHATQUERY ");

  // Bold, italic and a colour from the formatting buttons and keys; the
  // text shows in the list only once bob confirmed it.
  Alice::Click(chat.window(), CHAT_BOLD);
  QTest::keyClicks(chat.input(), "strong");
  Alice::Click(chat.window(), CHAT_BOLD);
  QTest::keyClick(chat.input(), Qt::Key_I, Qt::ControlModifier);
  QTest::keyClicks(chat.input(), " leaning");
  QTest::keyClick(chat.input(), Qt::Key_I, Qt::ControlModifier);
  chat.input()->setTextColor(QColor(200, 0, 0));
  QTest::keyClicks(chat.input(), " red");
  QTest::keyClick(chat.input(), Qt::Key_Return);
  ASSERT_TRUE(bob.Saw("chat " + bobCall + ": {\\rtf1"));
  ASSERT_TRUE(WaitUntil([&] { return chat.ListText().find("strong leaning red") != std::string::npos; }));
  EXPECT_TRUE(FormatOf(chat.list(), "strong").font().bold());
  EXPECT_TRUE(FormatOf(chat.list(), "leaning").font().italic());
  EXPECT_FALSE(FormatOf(chat.list(), "leaning").font().bold());
  EXPECT_EQ(FormatOf(chat.list(), " red").foreground().color(), QColor(200, 0, 0));

  // Bob writes rich text with a right-to-left line, a link and a link we
  // never open; his name goes into the template escaped.
  bob.client->Execute("chat " + bobCall +
                      " {\\rtf1\\ansi{\\colortbl ;\\red0\\green0\\blue255;}\\pard\\rtlpar\\qr\\cf1\\b "
                      "\\u1513?\\u1500?\\u1493?\\u1501?\\par\\pard see www.example.com/a or file:///etc/passwd"
                      "{\\pict hidden}\\par}");
  ASSERT_TRUE(WaitUntil([&] { return chat.ListText().find("see www.example.com/a") != std::string::npos; }));
  EXPECT_NE(chat.ListText().find("Bob wrote:"), std::string::npos);
  EXPECT_EQ(chat.ListText().find("hidden"), std::string::npos);
  QTextBlockFormat rtl;
  const QTextCharFormat hebrew = FormatOf(chat.list(), QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), &rtl);
  EXPECT_EQ(rtl.layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(hebrew.font().bold());
  EXPECT_EQ(hebrew.foreground().color(), QColor(0, 0, 255));

  // Only the web address is a link, and it opens as http only after the
  // user saw it; the local file is plain text.
  ClickText(chat.list(), QStringLiteral("www.example.com"));
  ClickText(chat.list(), QStringLiteral("file:///etc/passwd"));
  EXPECT_EQ(opened, std::vector<std::string>{"http://www.example.com/a"});

  MatchesReference(chat.window(), "chat_connected");

  // A 1000-character paste is more than one text carries: it goes in
  // pieces, and every word arrives.
  QString paste;
  for (int i = 0; paste.size() < 1000; ++i) paste += QStringLiteral("w%1 ").arg(i, 4, 10, QLatin1Char('0'));
  paste.truncate(1000);
  chat.input()->insertPlainText(paste);
  Alice::Click(chat.window(), CHAT_SEND);
  // Each piece shows once delivered; a resent piece may come after a later
  // one, so the test waits for every word rather than the last.
  const QStringList words = paste.split(' ', Qt::SkipEmptyParts);
  auto missing = [&] {
    const std::string listed = chat.ListText();
    std::string absent;
    for (const QString& word : words) {
      if (listed.find(word.toStdString()) == std::string::npos) absent += word.toStdString() + " ";
    }
    return absent;
  };
  EXPECT_TRUE(WaitUntil([&] { return missing().empty(); }, 30000)) << missing();
  EXPECT_TRUE(chat.input()->toPlainText().isEmpty());

  // Closing releases the chat call on both sides.
  Alice::Click(chat.window(), CHAT_CLOSEBTN);
  ASSERT_TRUE(bob.Saw("EV_CHATENDED " + bobCall));
  ASSERT_TRUE(WaitUntil([&] { return alice_->phone().slotCount() == 0 && messaging().chatWindows().empty(); }));
}

TEST_F(MessagingWindowsTest, IncomingChatIsAskedAndShownWithItsEnd) {
  Peer bob(service_.Entry());
  bob.client->Execute("call 2715550001 chat");
  ASSERT_TRUE(WaitUntil([&] { return messaging().question() != nullptr; }));
  EXPECT_NE(messaging().question()->Text().indexOf(QStringLiteral("Incoming chat call from Bob")), -1);
  EXPECT_TRUE(messaging().offerRinging());  // until answered
  messaging().question()->PressFirstButton();
  EXPECT_FALSE(messaging().offerRinging());
  ASSERT_TRUE(WaitUntil([&] { return !messaging().chatWindows().empty() && messaging().chatWindows()[0]->connected(); }));
  ChatWindow& chat = *messaging().chatWindows().front();
  ASSERT_TRUE(bob.Saw("EV_CHATSTARTED "));
  const std::string bobCall = bob.ValueOf("EV_CHATSTARTED ");
  bob.client->Execute("chat " + bobCall + " plain <b>not bold</b>");
  ASSERT_TRUE(WaitUntil([&] { return chat.ListText().find("<b>not bold</b>") != std::string::npos; }));
  bob.client->Execute("hangup");
  ASSERT_TRUE(WaitUntil([&] { return !chat.connected(); }));
  EXPECT_NE(chat.ListText().find("Disconnected"), std::string::npos);
  EXPECT_TRUE(chat.numberField()->text().isEmpty());
}

TEST_F(MessagingWindowsTest, ShortMessageCountsChecksSendsAndShowsReplies) {
  Peer bob(service_.Entry());
  SmsWindow* sms = messaging().OpenSms("+4915112345678");
  ASSERT_NE(sms->input(), nullptr);
  // To a mobile number 160 bytes; 170 letters are cut.
  QTest::keyClicks(sms->input(), QString(170, QLatin1Char('a')));
  EXPECT_EQ(sms->InputText().size(), 160u);
  EXPECT_EQ(sms->CounterText(), "0");
  // To a subscriber 400; the first character outside code page 1252
  // switches the count to UTF-8.
  sms->numberField()->setText(QStringLiteral("2715550002"));
  EXPECT_EQ(sms->CounterText(), "240");
  sms->input()->setPlainText(QStringLiteral("abc\u20AC"));  // the euro sign is in 1252
  EXPECT_EQ(sms->CounterText(), "396");
  EXPECT_EQ(sms->codePage(), 1252);
  sms->input()->setPlainText(QString::fromUtf8("abc\xD1\x88"));  // a Cyrillic letter is not
  EXPECT_EQ(sms->CounterText(), "395");
  EXPECT_EQ(sms->codePage(), 65001);

  // A short number is refused before anything is sent.
  sms->numberField()->setText(QStringLiteral("12345"));
  Alice::Click(sms->window(), SMS_SEND);
  EXPECT_FALSE(sms->sending());

  // Delivered, it closes its window; a second message waits meanwhile.
  sms->numberField()->setText(QStringLiteral("2715550002"));
  sms->input()->setPlainText(QString::fromUtf8("Hello Bob \xE2\x82\xAC"));
  Alice::Click(sms->window(), SMS_SEND);
  EXPECT_TRUE(sms->sending());
  SmsWindow* second = messaging().OpenSms("2715550002");
  second->input()->setPlainText(QStringLiteral("second"));
  Alice::Click(second->window(), SMS_SEND);
  EXPECT_FALSE(second->sending());
  ASSERT_TRUE(bob.Saw("sms from 2715550001"));
  EXPECT_TRUE(bob.HasLineContaining("Hello Bob"));
  ASSERT_TRUE(WaitUntil([&] { return messaging().smsWindows().size() == 1; }));
  EXPECT_EQ(messaging().smsWindows().front().get(), second);
  EXPECT_EQ(messaging().sendingSms(), nullptr);

  // A received message shows read-only; Reply writes back to its sender.
  bob.client->Execute("sms 2715550001 Hi Alice, see you at 8");
  ASSERT_TRUE(WaitUntil([&] { return alice_->phone().shortMessages().lastReceived().text.find("Hi Alice") == 0; }));
  SmsWindow* shown = messaging().OpenShortMessage(alice_->phone().shortMessages().lastReceived());
  EXPECT_TRUE(shown->showingReceived());
  EXPECT_EQ(shown->InputText(), "Hi Alice, see you at 8");
  EXPECT_TRUE(shown->input()->isReadOnly());
  Alice::Click(shown->window(), SMS_REPLY);
  EXPECT_FALSE(shown->showingReceived());
  EXPECT_EQ(shown->numberField()->text(), QStringLiteral("2715550002"));
  EXPECT_TRUE(shown->InputText().empty());

  MatchesReference(second->window(), "sms_compose");
}

TEST_F(MessagingWindowsTest, FileIsSentCancelledResumedAndArrivesWhole) {
  Peer bob(service_.Entry());
  const std::string folder = MakeTestFolder("desktop-files");
  const std::string path = folder + "/big.bin";
  const std::string data = WriteRandomFile(path, 1536 * 1024, 7);
  QuickStreams(alice_->phone());
  QuickStreams(bob.client->phone());
  const std::string received = bob.home + "/data/Received Files/big.bin";

  alice_->main().FillNumber("2715550002");
  alice_->Press(MAIN_FILETRANSFER);
  FileTransferWindow* window = messaging().fileWindow();
  ASSERT_NE(window, nullptr);
  window->AddFiles({path});
  EXPECT_EQ(window->FileNames(), std::vector<std::string>{"big.bin"});
  Alice::Click(window->window(), FILETRANSFER_SEND);
  // Cancelled once bytes flow: bob keeps what came.
  ASSERT_TRUE(WaitUntil([&] { return alice_->phone().files().sendInfo().bytesSent > 200000; }, 20000));
  Alice::Click(window->window(), FILETRANSFER_CANCEL);
  EXPECT_EQ(window->stage(), FileTransferWindow::Stage::kEnded);
  ASSERT_TRUE(bob.Saw("EV_FILEENDED "));
  ASSERT_TRUE(WaitUntil([&] { return alice_->phone().slotCount() == 0; }));
  std::error_code error;
  const auto partial = std::filesystem::file_size(received, error);
  ASSERT_FALSE(error);
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, data.size());
  Alice::Click(window->window(), FILETRANSFER_CLOSE);
  ASSERT_TRUE(WaitUntil([&] { return messaging().fileWindow() == nullptr; }));

  // Sent again, it resumes where bob's copy ends and arrives whole.
  alice_->Press(MAIN_FILETRANSFER);
  window = messaging().fileWindow();
  ASSERT_NE(window, nullptr);
  window->AddFiles({path});
  Alice::Click(window->window(), FILETRANSFER_SEND);
  bool resumedShown = false;
  ASSERT_TRUE(WaitUntil([&] {
    if (window->WidgetText(FILETRANSFER_CURRENTFILE).find("resumed") != std::string::npos) resumedShown = true;
    return window->stage() == FileTransferWindow::Stage::kDone;
  }, 60000));
  EXPECT_TRUE(resumedShown);
  EXPECT_EQ(window->FileStates(), std::vector<std::string>{"Success"});
  EXPECT_EQ(window->BarLevel(FILETRANSFER_TOTALPROGRESSBAR), 10000);
  EXPECT_EQ(window->WidgetText(FILETRANSFER_TOTALPROGRESS), "1,572,864 of 1,572,864 bytes");
  EXPECT_TRUE(ReadAll(received) == data);
  MatchesReference(window->window(), "file_transfer_sent");
}

TEST_F(MessagingWindowsTest, FilesDroppedOntoThePhoneOpenTheSendWindow) {
  const std::string folder = MakeTestFolder("desktop-drop");
  WriteRandomFile(folder + "/a.txt", 10, 1);
  WriteRandomFile(folder + "/b.txt", 20, 2);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QtText(folder + "/a.txt")), QUrl::fromLocalFile(QtText(folder + "/b.txt")),
                QUrl(QStringLiteral("https://example.com/c.txt"))});
  SkinWindow& phone = alice_->main().window();
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&phone, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&phone, &drop);
  ASSERT_NE(messaging().fileWindow(), nullptr);
  EXPECT_EQ(messaging().fileWindow()->FileNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(MessagingWindowsTest, ReceivedFileIsAskedForAndLandsInTheReceiveFolder) {
  Peer bob(service_.Entry());
  const std::string path = bob.home + "/notes.txt";
  const std::string data = WriteRandomFile(path, 300000, 11);
  QuickStreams(bob.client->phone());
  QuickStreams(alice_->phone());
  std::vector<std::string> openedFolders;
  FileTransferWindow::SetFolderOpenerForTests([&](const std::string& f) { openedFolders.push_back(f); });

  bob.client->Execute("sendfile 2715550001 " + path);
  ASSERT_TRUE(WaitUntil([&] { return messaging().fileWindow() != nullptr; }));
  FileTransferWindow* window = messaging().fileWindow();
  EXPECT_EQ(window->stage(), FileTransferWindow::Stage::kAsking);
  EXPECT_EQ(window->WidgetText(FILETRANSFER_RXASK), "Accept 1 files (293 kbytes)?");
  MatchesReference(window->window(), "file_transfer_offer");
  EXPECT_TRUE(messaging().offerRinging());
  Alice::Click(window->window(), FILETRANSFER_RECEIVE);
  ASSERT_TRUE(WaitUntil([&] { return !messaging().offerRinging(); }));
  ASSERT_TRUE(WaitUntil([&] { return !window->lastReceivedPath().empty(); }, 30000));
  const std::string stored = messaging().ReceiveFolder() + "/notes.txt";
  EXPECT_EQ(window->lastReceivedPath(), stored);
  EXPECT_TRUE(ReadAll(stored) == data);
  EXPECT_EQ(window->FileStates(), std::vector<std::string>{"Success"});
  // The window opens folders, never the file.
  Alice::Click(window->window(), FILETRANSFER_OPEN);
  Alice::Click(window->window(), FILETRANSFER_OPENDIR);
  EXPECT_EQ(openedFolders, (std::vector<std::string>{messaging().ReceiveFolder(), messaging().ReceiveFolder()}));
  ASSERT_TRUE(WaitUntil([&] { return window->stage() == FileTransferWindow::Stage::kDone; }, 30000));
  EXPECT_NE(window->WidgetText(FILETRANSFER_CURRENTFILE).find("complete"), std::string::npos);
  EXPECT_EQ(window->WidgetText(FILETRANSFER_TOTALPROGRESS), "300,000 of 300,000 bytes");
  EXPECT_EQ(window->BarLevel(FILETRANSFER_TOTALPROGRESSBAR), 10000);
  MatchesReference(window->window(), "file_transfer_done");
}

}  // namespace
