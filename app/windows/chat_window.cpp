/*
 * Drives one chat window through its call. The constructor builds the skinned window and its
 * controls, OnCommand routes control ids to the formatting, sending and dialling handlers, and the
 * owner forwards engine events to the On... methods. Sending depends on pending_ and connected_:
 * with no call, Send starts one through StartChatCall, which carries a plain first slice of the
 * input; once connected, SendInput splits the input into engine-sized pieces. Received and
 * delivered texts are pulled from the engine by callId_ and appended to the list under a "wrote"
 * template. Close is the single teardown path, and closing_ guards it so it runs once whether
 * reached from the destructor or a close button.
 */
#include "app/windows/chat_window.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <mutex>

#include "app/settings.h"
#include "app/setting_names.h"
#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/notice_box.h"
#include "engine/chat.h"
#include "engine/call_control.h"
#include "engine/phone.h"
#include "engine/rtf_tokens.h"
#include "engine/server_session.h"
#include "skin/code_page.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"
#include "skin/toolkit/message_text.h"

namespace {

constexpr const char* kFaces[] = {"Arial", "Courier New", "Tahoma", "Times New Roman"};
constexpr const char* kSizes[] = {"8", "9", "10", "11", "12", "14"};
constexpr int kNumberChars = 30;
// A right-to-left language starts every block we append with this.
constexpr const char* kRightToLeftPrefix = "\\rtlpar\\rtlch\\qr";

// One hook is shared by every window. When a test sets it, OpenLink passes the address to it
// instead of asking the user.
std::function<void(const std::string&)>& LinkAskedHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// Language templates may be in the language's code page.
std::string DecodeTemplateBytes(std::string_view bytes, int codePage) { return CodePageToUtf8(bytes, codePage); }

// Plain chat text from a peer: UTF-8 when it is valid UTF-8, else the
// Western code page older clients send.
std::string PlainPeerText(const std::string& text) {
  // Decoding marks bytes that are not valid UTF-8 with the replacement character, and that mark is
  // what selects the code page path.
  const QString asUtf8 = QtText(text);
  if (!asUtf8.contains(QChar::ReplacementCharacter)) return text;
  return CodePageToUtf8(text, 1252);
}

}  // namespace

void ChatWindow::SetLinkOpenerForTests(std::function<void(const std::string&)> asked) {
  LinkAskedHook() = std::move(asked);
}

ChatWindow::ChatWindow(const ChatWindowContext& context, const std::string& number) : context_(context) {
  window_ = MakeSectionWindow(SECTION_CHAT, this, STR_W_CHAT);
  RestoreSectionWindowSize(*window_, context_.settings, "Chat");
  window_->setObjectName(QStringLiteral("ChatWnd"));
  list_ = qobject_cast<QTextEdit*>(window_->Child(CHAT_LIST));
  input_ = qobject_cast<QTextEdit*>(window_->Child(CHAT_INPUT));
  number_ = qobject_cast<QLineEdit*>(window_->Child(CHAT_NUMBER));
  SetUpControls();
  // The number field is capped at kNumberChars, the same cap StartChatCall applies.
  if (number_ != nullptr) {
    number_->setMaxLength(kNumberChars);
    number_->setText(QtText(number));
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
  // With no number given, the cursor goes to the number field; otherwise it goes straight to the
  // input so the user can type the text.
  if (number_ != nullptr && number.empty()) {
    number_->setFocus();
  } else if (input_ != nullptr) {
    input_->setFocus();
  }
}

ChatWindow::~ChatWindow() {
  // If Close already ran from a close button or OnClose, nothing more happens; otherwise the
  // window still releases its call or cancels its set-up here.
  if (!closing_) Close();
}

void ChatWindow::SetUpControls() {
  defaults_.font = QFont(QtText(TableUtf8(STR_DEFAULTCHATFONTFACE)));
  const int size = DecimalValue(Text(STR_DEFAULTCHATFONTSIZE));
  // A missing or non-positive size in the table falls back to 8 points.
  defaults_.font.setPointSize(size > 0 ? size : 8);

  // One filter serves both edits: key presses on the input go to FilterInputKey, and a left-button
  // release on either viewport opens the link under the pointer. Returning false lets every other
  // event through.
  filter_ = new FunctionEventFilter(window_.get(), [this](QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && input_ != nullptr && watched == input_) {
      auto* key = static_cast<QKeyEvent*>(event);
      return FilterInputKey(watched, key->key(), key->modifiers());
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      for (QTextEdit* edit : {list_, input_}) {
        if (edit == nullptr || watched != edit->viewport() || mouse->button() != Qt::LeftButton) continue;
        // A release that ends a drag selection does not open a link it happens to end on.
        if (edit->textCursor().hasSelection()) continue;
        const QString href = edit->anchorAt(mouse->position().toPoint());
        if (!href.isEmpty()) OpenLink(href);
      }
    }
    return false;
  });

  for (QTextEdit* edit : {list_, input_}) {
    if (edit == nullptr) continue;
    // A QTextEdit receives its mouse events at its viewport, so the filter goes there; key events
    // go to the edit itself, which is why the input gets a second install.
    edit->viewport()->installEventFilter(filter_);
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit, &QWidget::customContextMenuRequested, window_.get(),
                     [this, edit](const QPoint& at) { ShowContextMenu(edit, at); });
  }
  if (list_ != nullptr) {
    // The list only displays text; its content comes from the Append helpers.
    list_->setReadOnly(true);
    list_->setAcceptRichText(false);
    list_->setUndoRedoEnabled(false);
    list_->document()->setDefaultFont(defaults_.font);
    JoinScroller(*window_, CHAT_LISTSCROLLER, list_);
  }
  if (input_ != nullptr) {
    // Pasted text arrives plain; the formatting buttons format it.
    input_->setAcceptRichText(false);
    input_->installEventFilter(filter_);
    input_->document()->setDefaultFont(defaults_.font);
    input_->setCurrentFont(defaults_.font);
    // In a right-to-left language, the first paragraph of the input starts right-aligned and
    // right-to-left.
    if (RightToLeftMode()) {
      QTextCursor cursor(input_->document());
      QTextBlockFormat block;
      block.setLayoutDirection(Qt::RightToLeft);
      block.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
      cursor.setBlockFormat(block);
    }
    JoinScroller(*window_, CHAT_INPUTSCROLLER, input_);
  }
  if (auto* faces = static_cast<SkinDropDown*>(window_->Child(CHAT_FONT))) {
    for (const char* face : kFaces) faces->AddString(face);
    const int chosen = faces->FindStringExact(TableUtf8(STR_DEFAULTCHATFONTFACE));
    // If the table names a face the list lacks, index 2 of kFaces, Tahoma, is selected.
    faces->SetCurSel(chosen >= 0 ? chosen : 2);
  }
  if (auto* sizes = static_cast<SkinDropDown*>(window_->Child(CHAT_FONTSIZE))) {
    for (const char* s : kSizes) sizes->AddString(s);
    const int chosen = sizes->FindStringExact(TableUtf8(STR_DEFAULTCHATFONTSIZE));
    // Likewise, the first size, "8", is selected when the table's size is not listed.
    sizes->SetCurSel(chosen >= 0 ? chosen : 0);
  }
}

// ---------------------------------------------------------------------------
// Commands

int ChatWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  // Returns 1 for each id handled here and 0 for any other id.
  switch (id) {
    case CHAT_CLOSE:
    case CHAT_CLOSEBTN:
      Close();
      return 1;
    case CHAT_SEND:
    case CHAT_OK:
      OnSend();
      return 1;
    case CHAT_MINIMIZE:
      window_->showMinimized();
      return 1;
    case CHAT_RESTORE:
      window_->showNormal();
      return 1;
    case CHAT_ALWAYSONTOP:
      // Toggles the stay-on-top hint. Changing window flags hides a Qt window, so it is shown
      // again.
      window_->setWindowFlag(Qt::WindowStaysOnTopHint, !(window_->windowFlags() & Qt::WindowStaysOnTopHint));
      window_->show();
      return 1;
    case CHAT_FONT:
      OnFont();
      return 1;
    case CHAT_FONTSIZE:
      OnFontSize();
      return 1;
    case CHAT_BOLD:
      OnBold();
      return 1;
    case CHAT_ITALIC:
      OnItalic();
      return 1;
    case CHAT_UNDERLINE:
      OnUnderline();
      return 1;
    case CHAT_CHOOSECOLOR:
      OnChooseColor();
      return 1;
    case CHAT_LEFT:
      OnAlign(Qt::AlignLeft | Qt::AlignAbsolute);
      return 1;
    case CHAT_CENTER:
      OnAlign(Qt::AlignHCenter);
      return 1;
    case CHAT_RIGHT:
      OnAlign(Qt::AlignRight | Qt::AlignAbsolute);
      return 1;
    case CHAT_CALL:
      OnCallButton(false);
      return 1;
    case CHAT_VIDEO:
      OnCallButton(true);
      return 1;
    case CHAT_ADDRESSBOOK:
      OnAddressBook();
      return 1;
    case CHAT_ADDPERSON:
    case CHAT_SELECT:
    case CHAT_INFO:
      // All three open the contact for the trimmed number in the field.
      if (context_.contacts.show && number_ != nullptr) context_.contacts.show(Utf8Text(number_->text().trimmed()));
      return 1;
    default:
      return 0;
  }
}

int ChatWindow::OnClose(SkinWindow&) {
  Close();
  return 1;
}

void ChatWindow::Close() {
  // Makes Close idempotent, since the destructor, OnClose and the close buttons may all reach it.
  if (closing_) return;
  closing_ = true;
  KeepSectionWindowSize(*window_, context_.settings, "Chat");
  if (context_.phone != nullptr) {
    // A set-up still pending is cancelled, and an established call is released on the chat bearer;
    // with neither, the engine is not touched.
    if (pending_) {
      context_.phone->calls().CancelSetup();
    } else if (callId_ != 0) {
      context_.phone->ReleaseCall(callId_, 0, BEARER_CHAT);
    }
  }
  pending_ = false;
  callId_ = 0;
  connected_ = false;
  window_->hide();
  // The owner is told last, after all state is reset.
  if (context_.closed) context_.closed(this);
}

void ChatWindow::OnSend() {
  if (input_ == nullptr) return;
  // Until a call is up, Send starts one; once connected, the same button sends pieces.
  if (!connected_) {
    StartChatCall();
    return;
  }
  SendInput();
}

void ChatWindow::OnCallButton(bool video) {
  // Dialling needs both the field and the owner's dial function, and an empty number does nothing.
  if (number_ == nullptr || !context_.dial) return;
  const std::string number = Utf8Text(number_->text().trimmed());
  if (!number.empty()) context_.dial(number, video);
}

void ChatWindow::OnFont() {
  auto* faces = static_cast<SkinDropDown*>(window_->Child(CHAT_FONT));
  // A CurSel below zero means no item is selected.
  if (faces == nullptr || input_ == nullptr || faces->CurSel() < 0) return;
  input_->setFontFamily(QtText(faces->ItemText(faces->CurSel())));
  input_->setFocus();
}

void ChatWindow::OnFontSize() {
  auto* sizes = static_cast<SkinDropDown*>(window_->Child(CHAT_FONTSIZE));
  if (sizes == nullptr || input_ == nullptr || sizes->CurSel() < 0) return;
  const int points = DecimalValue(sizes->ItemText(sizes->CurSel()));
  if (points > 0) input_->setFontPointSize(points);
  input_->setFocus();
}

void ChatWindow::OnBold() {
  if (input_ == nullptr) return;
  // Toggles the weight: any weight at or above bold turns normal, and anything lighter turns bold.
  input_->setFontWeight(input_->fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
}

void ChatWindow::OnItalic() {
  if (input_ != nullptr) input_->setFontItalic(!input_->fontItalic());
}

void ChatWindow::OnUnderline() {
  if (input_ != nullptr) input_->setFontUnderline(!input_->fontUnderline());
}

void ChatWindow::OnChooseColor() {
  if (input_ == nullptr) return;
  const QColor chosen = QColorDialog::getColor(lastColor_, window_.get());
  // The dialog returns an invalid colour when cancelled, which leaves the text colour and
  // lastColor_ as they were.
  if (!chosen.isValid()) return;
  lastColor_ = chosen;
  input_->setTextColor(chosen);
}

void ChatWindow::OnAlign(Qt::Alignment alignment) {
  if (input_ != nullptr) input_->setAlignment(alignment);
}

bool ChatWindow::FilterInputKey(QObject*, int key, Qt::KeyboardModifiers modifiers) {
  const bool control = (modifiers & Qt::ControlModifier) != 0;
  // Enter sends and Ctrl+Enter adds a paragraph; either way the key is consumed, so the edit never
  // inserts its own newline.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (control) {
      input_->textCursor().insertBlock();
    } else {
      OnSend();
    }
    return true;
  }
  if (control && (modifiers & Qt::AltModifier) == 0) {
    if (key == Qt::Key_B) OnBold();
    if (key == Qt::Key_I) OnItalic();
    if (key == Qt::Key_U) OnUnderline();
    return key == Qt::Key_B || key == Qt::Key_I || key == Qt::Key_U;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Sending

// A contact from the address book into the number field; "Call" there
// starts the chat at once.
void ChatWindow::OnAddressBook() {
  if (!context_.contacts.pick || number_ == nullptr || !number_->isEnabled()) return;
  // alive becomes null if the window is destroyed before the pick returns, and the callback then
  // does nothing.
  QPointer<SkinWindow> alive(window_.get());
  context_.contacts.pick(false, [this, alive](int result, const std::string& text) {
    // The field may have been disabled meanwhile by a call coming up, and the picked contact is
    // then ignored.
    if (alive == nullptr || result == kPickNothing || !number_->isEnabled()) return;
    number_->setText(QtText(text));
    if (result == kPickAndSend) OnSend();
  });
}

void ChatWindow::StartChatCall() {
  if (context_.phone == nullptr || number_ == nullptr || pending_) return;
  // The number is trimmed and cut to kNumberChars before use.
  std::string number = Utf8Text(number_->text().trimmed().left(kNumberChars));
  std::string lastCalled;
  context_.settings->ReadText(kRootKey, setting::LastCalledNumber, &lastCalled, kNumberChars);
  // An empty number field only gets the last called number filled in; the user must send again to
  // call it.
  if (number.empty()) {
    number_->setText(QtText(lastCalled));
    return;
  }
  // The set-up carries the first text, plain; the rest of the input goes
  // once the call is up.
  const int end = input_->document()->characterCount() - 1;
  int take = 0;
  while (take < end && take < kChatPlainChars) ++take;
  // If the cut falls between the two halves of a surrogate pair, the high half stays in the input
  // with its partner.
  if (take > 0 && take < end && input_->document()->characterAt(take - 1).isHighSurrogate()) --take;
  const std::string first = DocumentSlice(*input_->document(), 0, take).PlainText();
  const int result = context_.phone->calls().StartCall(number, "", BEARER_CHAT, first, 0, 0);
  if (result != 0) return;  // another set-up runs; the text stays
  // The last called number is saved only once the engine has accepted the set-up.
  RememberLastNumber(*context_.settings, &lastCalled, number);
  pending_ = true;
  firstText_ = first;
  if (context_.callStarting) context_.callStarting(this);
  // The first slice leaves the input, and what remains waits there for OnCallSetUp to send.
  QTextCursor cursor(input_->document());
  cursor.setPosition(0);
  cursor.setPosition(take, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

bool ChatWindow::PeerTakesRichText() const {
  // The slot table is read under the phone's media lock. Only chat option 1 means rich text, and a
  // call with no slot counts as plain.
  std::lock_guard<std::recursive_mutex> lock(context_.phone->mediaLock());
  const int index = context_.phone->FindSlotByCallId(callId_);
  return index >= 0 && context_.phone->slot(index).chatOption == 1;
}

// What one engine text carries for the part [from, to) of the input.
std::string ChatWindow::PieceData(int from, int to) const {
  const RtfDocument piece = DocumentSlice(*input_->document(), from, to);
  // The same slice becomes RTF for a peer that takes rich text, and plain text otherwise.
  return PeerTakesRichText() ? WriteRtf(piece) : piece.PlainText();
}

// The longest part from `from` that one engine text carries: at most 400
// characters of plain text, or rich text of at most 500 bytes once
// compressed. A part ends after a space or line when one is near its end.
int ChatWindow::LargestPieceThatFits(int from, int end) const {
  const QTextDocument& doc = *input_->document();
  const bool rich = PeerTakesRichText();
  // fits checks the exact data PieceData would send. Plain text is judged by character count and
  // byte size; rich text fits only when CompressRtf gets it within kChatWireBytes, and a negative
  // result counts as too large.
  auto fits = [&](int length) {
    const std::string data = PieceData(from, from + length);
    if (!rich) return QtText(data).size() <= kChatPlainChars && data.size() <= kChatWireBytes;
    std::string compressed;
    return CompressRtf(data, &compressed, kChatWireBytes) >= 0;
  };
  // A binary search finds the largest fitting length, with fits(low) holding throughout. For 10
  // characters left, the first mid is 5; if 5 fits, low becomes 5 and the next mid is 8, otherwise
  // high becomes 4. The +1 picks the upper middle, so the loop still advances when high is low +
  // 1.
  int low = 0, high = end - from;
  while (low < high) {
    const int mid = low + (high - low + 1) / 2;
    if (fits(mid)) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // Keeps a surrogate pair together rather than ending the piece on its high half.
  if (low > 0 && from + low < end && doc.characterAt(from + low - 1).isHighSurrogate()) --low;
  // When the piece does not reach the end, it is shortened to end after a whitespace character
  // found in its second half. For example, with low 400, positions 400 down to 201 are tried, and
  // a space as the 350th character gives 350. With no such space, the piece keeps its full length.
  if (from + low < end) {
    for (int back = low; back > low / 2; --back) {
      if (doc.characterAt(from + back - 1).isSpace()) return back;
    }
  }
  return low;
}

void ChatWindow::SendInput() {
  QTextDocument* doc = input_->document();
  // Whitespace-only input sends nothing and stays as typed.
  if (doc->toPlainText().trimmed().isEmpty()) return;
  const int end = doc->characterCount() - 1;  // the last paragraph end is not text
  int sent = 0;
  while (sent < end) {
    const int length = LargestPieceThatFits(sent, end);
    // A length of zero means not even one character fits, so the loop stops rather than spinning.
    if (length <= 0) break;
    // If the engine refuses a piece, the loop stops; pieces already sent still leave the input.
    if (context_.phone->chat().SendChat(callId_, PieceData(sent, sent + length)) != 0) break;
    sent += length;
  }
  if (sent == 0) return;  // nothing taken: the text stays as typed
  // What was taken leaves the input; the rest stays, and the formatting the
  // user chose stays for the next text.
  QTextCursor cursor(doc);
  // The format is read before the deletion, because removing all the text resets the edit's
  // current format.
  const QTextCharFormat format = input_->currentCharFormat();
  cursor.setPosition(0);
  // The clamp keeps the selection from ever covering the final paragraph separator.
  cursor.setPosition(sent >= end ? end : sent, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  if (doc->isEmpty()) input_->setCurrentCharFormat(format);
  input_->setFocus();
}

// ---------------------------------------------------------------------------
// Engine events

void ChatWindow::OnCallSetUp(bool startedHere, uint32_t callId) {
  // State switches from pending to connected before any text is shown, so SendInput below sends
  // with this call id.
  callId_ = callId;
  connected_ = true;
  pending_ = false;
  // The partner name is cached for the list headers of this call.
  partner_ = PartnerName();
  if (number_ != nullptr) {
    number_->setText(QtText(partner_));
    // The number field is locked while connected, and OnCallEnded unlocks it.
    number_->setEnabled(false);
  }
  if (input_ != nullptr) input_->setFocus();
  // Only the starting side shows the connected line and its own first text; an answered call's
  // first text comes through ShowFirstText.
  if (startedHere) {
    AppendTemplate(STR_RTFCONNECTED, {});
    // Our set-up's text was accepted with the call.
    if (!firstText_.empty()) {
      AppendTemplate(STR_RTFWROTE, OwnName());
      AppendPlainText(list_, firstText_, defaults_);
      firstText_.clear();
    }
    // Input left over after the first slice goes out now that the call is up.
    if (input_ != nullptr && !input_->document()->toPlainText().trimmed().isEmpty()) SendInput();
  }
  ScrollListToEnd();
  if (context_.playSound) context_.playSound(kSoundChatInitiated);
}

void ChatWindow::ShowFirstText(const std::string& text) {
  if (text.empty() || list_ == nullptr) return;
  // When no partner name is cached yet, as before OnCallSetUp, the name is looked up fresh.
  AppendTemplate(STR_RTFWROTE, partner_.empty() ? PartnerName() : partner_);
  AppendPlainText(list_, PlainPeerText(text), defaults_);
  ScrollListToEnd();
}

void ChatWindow::OnTextArrived() {
  std::string text;
  uint8_t option = 0;
  // A nonzero result means no text was taken, and nothing is shown.
  if (context_.phone->chat().TakeReceivedText(callId_, &text, &option) != 0) return;
  AppendTemplate(STR_RTFWROTE, partner_.empty() ? PartnerName() : partner_);
  AppendChatText(text, option);
  ScrollListToEnd();
  // A minimized window stays minimized; otherwise it comes to the front.
  if (!window_->isMinimized()) window_->raise();
  if (context_.playSound) context_.playSound(kSoundNewChatMessage);
}

void ChatWindow::OnTextDelivered() {
  std::string text;
  uint8_t option = 0;
  // Own texts appear in the list only here, once the engine reports them delivered, and they use
  // the format option of the delivered copy.
  if (context_.phone->chat().TakeDeliveredText(callId_, &text, &option) != 0) return;
  AppendTemplate(STR_RTFWROTE, OwnName());
  AppendChatText(text, option);
  ScrollListToEnd();
}

void ChatWindow::OnCallEnded() {
  AppendTemplate(STR_RTFDISCONNECTED, {});
  ScrollListToEnd();
  // The call id and partner are cleared so the window can start a new chat call with a new number.
  callId_ = 0;
  connected_ = false;
  partner_.clear();
  if (number_ != nullptr) {
    number_->clear();
    number_->setEnabled(true);
  }
}

std::string ChatWindow::PartnerName() const {
  std::string name, number;
  {
    // The lock covers only the slot read; name and number are copied out before it is released.
    std::lock_guard<std::recursive_mutex> lock(context_.phone->mediaLock());
    const int index = context_.phone->FindSlotByCallId(callId_);
    if (index >= 0) {
      name = context_.phone->slot(index).name;
      number = context_.phone->slot(index).number;
    }
  }
  // Prefers the partner's name, then the number, then the table's anonymous text.
  if (!name.empty()) return name;
  if (!number.empty()) return number;
  return TableUtf8(STR_ANONYMOUS);
}

std::string ChatWindow::OwnName() const {
  // Tries the session user name, then the settings user name, then the user number; the result may
  // still be empty.
  std::string name = context_.phone->session().userName();
  if (name.empty()) name = context_.phone->settings.username;
  if (name.empty()) name = context_.phone->session().usernum();
  return name;
}

// ---------------------------------------------------------------------------
// The list

// A template of the language with its arguments; the name goes in escaped,
// so a name can never add control words of its own.
void ChatWindow::AppendTemplate(int position, const std::string& name) {
  if (list_ == nullptr) return;
  const std::string prefix = RightToLeftMode() ? kRightToLeftPrefix : "";
  std::string rtf;
  // The wrote template is formatted as UTF-8 because the escaped name is UTF-8, while the other
  // templates use the language's code page.
  if (position == STR_RTFWROTE) {
    rtf = FormatText(position, kCodePageUtf8, LanguageCharset(), prefix, RtfEscape(name));
  } else {
    rtf = FormatText(position, LanguageCodePage(), LanguageCharset(), prefix);
  }
  RtfDocument doc;
  // ReadRtf is given DecodeTemplateBytes for the template's code-page text.
  if (ReadRtf(rtf, &doc, DecodeTemplateBytes) == kRtfRead) {
    AppendRtfDocument(list_, doc, defaults_);
    return;
  }
  // A language whose template is not readable still says what happened.
  const int plain = position == STR_RTFWROTE ? STR_CHATWROTE
                    : position == STR_RTFCONNECTED ? STR_CHATCONNECTED
                                                   : STR_CHATDISCONNECTED;
  AppendPlainText(list_, plain == STR_CHATWROTE ? TableUtf8(plain, name) : TableUtf8(plain), defaults_);
}

void ChatWindow::AppendChatText(const std::string& text, uint8_t option) {
  if (list_ == nullptr) return;
  // Option 1 marks rich text, and only then is the RTF reader tried.
  if (option == 1) {
    RtfDocument doc;
    if (ReadRtf(text, &doc) == kRtfRead) {
      AppendRtfDocument(list_, doc, defaults_);
      return;
    }
  }
  // Plain text, or rich text we cannot read: shown as the characters it is.
  AppendPlainText(list_, PlainPeerText(text), defaults_);
}

void ChatWindow::ScrollListToEnd() {
  if (list_ == nullptr) return;
  // Scrolling to the maximum shows the newest lines.
  list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->maximum());
}

std::string ChatWindow::ListText() const { return list_ == nullptr ? std::string() : Utf8Text(list_->toPlainText()); }
std::string ChatWindow::InputText() const {
  return input_ == nullptr ? std::string() : Utf8Text(input_->toPlainText());
}

// A link from the chat: only web and mail addresses, and only after the
// user saw the whole address it leads to.
void ChatWindow::OpenLink(const QString& href) {
  // ChatLinkTarget gives the address to open, and IsOpenableAddress rejects anything else without
  // asking.
  const std::string target = ChatLinkTarget(Utf8Text(href));
  if (!IsOpenableAddress(target)) return;
  if (LinkAskedHook()) {
    LinkAskedHook()(target);
    return;
  }
  // The answer arrives in the callback, and only kNoticeAccepted opens the address.
  NoticeBox::Open("Open this address?\n\n" + target, NoticeButtons::kYesNo, [target](int answer) {
    if (answer == kNoticeAccepted) OpenAddress(target);
  });
}

void ChatWindow::ShowContextMenu(QTextEdit* edit, const QPoint& at) {
  // Each entry appears only when it applies at the moment: undo, cut, copy, paste, delete and
  // select all. Entries left out stay null.
  QMenu menu(window_.get());
  const bool selection = edit->textCursor().hasSelection();
  const bool writable = !edit->isReadOnly();
  QAction* undo = nullptr;
  if (writable && edit->document()->isUndoAvailable()) {
    undo = menu.addAction(QtText(TableUtf8(STR_MENUUNDO)));
    menu.addSeparator();
  }
  QAction* cut = writable && selection ? menu.addAction(QtText(TableUtf8(STR_MENUCUT))) : nullptr;
  QAction* copy = selection ? menu.addAction(QtText(TableUtf8(STR_MENUCOPY))) : nullptr;
  QAction* paste = writable && edit->canPaste() ? menu.addAction(QtText(TableUtf8(STR_MENUPASTE))) : nullptr;
  QAction* erase = writable ? menu.addAction(QtText(TableUtf8(STR_MENUDELETE))) : nullptr;
  QAction* all = nullptr;
  if (!edit->document()->isEmpty()) {
    menu.addSeparator();
    all = menu.addAction(QtText(TableUtf8(STR_MENUSELECTALL)));
  }
  QAction* chosen = menu.exec(edit->mapToGlobal(at));
  // A null result means the menu was dismissed. Because that is checked first, the null actions
  // below can never match.
  if (chosen == nullptr) return;
  if (chosen == undo) edit->undo();
  if (chosen == cut) edit->cut();
  if (chosen == copy) edit->copy();
  if (chosen == paste) edit->paste();
  // Delete removes only the selection; with none, it changes nothing.
  if (chosen == erase) edit->textCursor().removeSelectedText();
  if (chosen == all) edit->selectAll();
}
