/*
 * Grabs F10 on the X11 root window so its presses reach this program whatever window has focus:
 * Register finds F10's keycode in the server's keyboard mapping and grabs it once per
 * lock-modifier combination, installing itself as a native event filter only when every grab
 * succeeded; nativeEventFilter then turns presses of that keycode into calls of pressed_. A
 * nonzero keycode_ marks the grab as held, and Unregister, also run by the destructor, ungrabs it.
 * Without KORVO_HAVE_XCB every method reports no grab.
 */
#include "app/program/global_hot_key.h"

#include <QGuiApplication>

#ifdef KORVO_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

#ifdef KORVO_HAVE_XCB
constexpr xcb_keysym_t kKeysymF10 = 0xffc7;

xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* connection) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  return screens.rem > 0 ? screens.data->root : XCB_NONE;
}

xcb_keycode_t KeycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  // Asks for the whole keycode range; for example min_keycode 8 and max_keycode 255 give count
  // 248, and a match in row i = 68 yields keycode 76.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
  if (reply == nullptr) return 0;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
  const int perKeycode = reply->keysyms_per_keycode;
  xcb_keycode_t found = 0;
  for (int i = 0; i < count && found == 0; ++i) {
    for (int j = 0; j < perKeycode; ++j) {
      if (keysyms[i * perKeycode + j] == keysym) {
        found = static_cast<xcb_keycode_t>(setup->min_keycode + i);
        break;
      }
    }
  }
  // xcb replies are allocated with malloc and must be released with free.
  std::free(reply);
  return found;
}

// Caps Lock and Num Lock are modifiers too; the key counts with either.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
#endif

}  // namespace

GlobalHotKey::GlobalHotKey(std::function<void()> pressed) : pressed_(std::move(pressed)) {}

GlobalHotKey::~GlobalHotKey() { Unregister(); }

bool GlobalHotKey::Register() {
#ifdef KORVO_HAVE_XCB
  xcb_connection_t* connection = X11Connection();
  // An existing grab answers true without asking the server again; no X11 connection answers
  // false.
  if (connection == nullptr || keycode_ != 0) return keycode_ != 0;
  const xcb_window_t root = RootWindow(connection);
  const xcb_keycode_t keycode = KeycodeOf(connection, kKeysymF10);
  if (root == XCB_NONE || keycode == 0) return false;
  bool taken = true;
  // Each grab is checked on its own and all four are tried even after a failure, so the ones that
  // did succeed are given back below.
  for (uint16_t modifiers : kLockVariants) {
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_grab_key_checked(connection, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                         XCB_GRAB_MODE_ASYNC));
    if (error != nullptr) {
      taken = false;  // another program holds F10
      std::free(error);
    }
  }
  // keycode_ is set before Unregister so that it sees a grab to give back.
  keycode_ = keycode;
  if (!taken) {
    Unregister();
    return false;
  }
  QCoreApplication::instance()->installNativeEventFilter(this);
  return true;
#else
  return false;
#endif
}

void GlobalHotKey::Unregister() {
#ifdef KORVO_HAVE_XCB
  if (keycode_ == 0) return;
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
  if (xcb_connection_t* connection = X11Connection()) {
    const xcb_window_t root = RootWindow(connection);
    for (uint16_t modifiers : kLockVariants) {
      xcb_ungrab_key(connection, static_cast<xcb_keycode_t>(keycode_), root, modifiers);
    }
    xcb_flush(connection);
  }
  keycode_ = 0;
#endif
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef KORVO_HAVE_XCB
  if (keycode_ == 0 || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The high bit marks events sent by another client; masking it lets those presses count as well.
  if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
  const auto* key = static_cast<const xcb_key_press_event_t*>(message);
  if (key->detail != keycode_) return false;
  if (pressed_) pressed_();
  return true;
#else
  (void)eventType;
  (void)message;
  return false;
#endif
}
