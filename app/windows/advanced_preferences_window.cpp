/*
 * Shows the advanced preferences page as a skinned modal dialog and keeps its choices under the
 * root settings key. OnInitDialog fills the codec, address and sound device droplists and sets the
 * buttons from stored numbers. OnCommand keeps the bandwidth and video mode buttons to one choice
 * each, and makes a record device follow a play device of the same name. OnOk checks the port and
 * the address first and writes nothing when either is rejected. Otherwise it writes every setting,
 * pushes them to the engine through the context's callbacks and the phone, and asks about a
 * restart only when the port changed.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <QLineEdit>
#include <charconv>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/event_texts.h"
#include "app/windows/preferences_window.h"
#include "app/windows/preferences_window_controls.h"
#include "audio/audio_backend.h"
#include "audio/audio_devices.h"
#include "audio/codec_table.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"
#include "skin/widget_names.h"

// The advanced page (ADVANCED): bandwidth, codec, the own address and port,
// sound devices and lines of both modes, the level boosts and the video
// drawing mode.

namespace {

// Longest device or line name that is stored; OnOk cuts longer ones to this many characters, and
// cuts the typed address to kIpAddressMax the same way.
constexpr size_t kDeviceNameMax = 99;
constexpr size_t kIpAddressMax = 19;
constexpr int kMicrophoneLine = 0x1003;

// Maps each bandwidth button to the number stored as Maxkbps. OnInitDialog checks the button whose
// number equals the stored one, so the fallback of 100 matches 26, 80 and 500 alike never, and
// leaves all three unchecked.
struct Bandwidth {
  int control;
  uint32_t kbps;
};
constexpr Bandwidth kBandwidths[] = {{ADVANCED_DIALUP, 26}, {ADVANCED_BROADBAND, 80}, {ADVANCED_LAN, 500}};

// Maps each video mode button to the UseDirectDraw number it stores; the numbers don't follow
// button order, so the fallback of 1 checks ADVANCED_VIDEOMODE3.
struct VideoMode {
  int control;
  uint32_t useDirectDraw;
};
constexpr VideoMode kVideoModes[] = {{ADVANCED_VIDEOMODE1, 0}, {ADVANCED_VIDEOMODE2, 3}, {ADVANCED_VIDEOMODE3, 1}};

// Each sound device droplist with the setting that holds its chosen name; OnInitDialog gives the
// two play lists output devices and the two record lists input devices, deciding by control id.
struct DeviceList {
  int control;
  const char* setting;
};
constexpr DeviceList kDeviceLists[] = {
    {ADVANCED_PLAYDEV, setting::PlayDevice},
    {ADVANCED_RECDEV, setting::RecordDevice},
    {ADVANCED_PLAYDEVHANDSFREE, setting::PlayDeviceHandsfree},
    {ADVANCED_RECDEVHANDSFREE, setting::RecordDeviceHandsfree},
};

// Device descriptions in enumeration order; these texts are what the droplists show and what OnOk
// stores, so a stored name matches only while the device reports the same description.
std::vector<std::string> DeviceNames(AudioDirection direction) {
  std::vector<std::string> names;
  for (const AudioDeviceInfo& device : EnumerateAudioDevices(direction).entries) names.push_back(device.description);
  return names;
}

// The computer's own IPv4 addresses, loopback last.
std::vector<std::string> OwnAddresses() {
  std::vector<std::string> addresses, loopback;
  ifaddrs* list = nullptr;
  // When getifaddrs fails no list was allocated, so the empty result is returned without freeing
  // anything.
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // Interfaces without an address, or with one that isn't IPv4, are skipped.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
    ((ntohl(address->sin_addr.s_addr) >> 24) == 127 ? loopback : addresses).push_back(text);
  }
  // Freed only after every address has been copied out as text.
  freeifaddrs(list);
  addresses.insert(addresses.end(), loopback.begin(), loopback.end());
  return addresses;
}

// w_ is set in OnInitDialog, and every other handler dereferences it, so they depend on
// initialization having run.
class AdvancedPage final : private SkinProcedure {
 public:
  explicit AdvancedPage(PreferencesContext& context) : c_(context), s_(*context.settings) {}

  // Runs modally and returns what RunPage returns after EndSkinnedDialog ends the page.
  int Run(QWidget* parent) { return page::RunPage(parent, SECTION_ADVANCED, TableUtf8(STR_W_ADV), this); }

 private:
  int OnInitDialog(SkinWindow& window, std::intptr_t) override {
    w_ = &window;
    FillCodecs();
    std::string ip;
    s_.ReadText(kRootKey, setting::IPAddress, &ip);
    page::FillDrop(w_, ADVANCED_IPADDRESS, OwnAddresses(), ip);
    // The address droplist's edit field is made writable, so OnOk has to validate whatever text it
    // holds.
    if (SkinDropDown* drop = page::Drop(w_, ADVANCED_IPADDRESS)) {
      // An address can be typed as well as picked.
      if (auto* field = qobject_cast<QLineEdit*>(drop->Child(DROPLIST_EDIT))) field->setReadOnly(false);
    }
    const std::vector<std::string> outputs = DeviceNames(AudioDirection::kPlayback);
    const std::vector<std::string> inputs = DeviceNames(AudioDirection::kCapture);
    for (const DeviceList& list : kDeviceLists) {
      std::string name;
      s_.ReadText(kRootKey, list.setting, &name);
      const bool output = list.control == ADVANCED_PLAYDEV || list.control == ADVANCED_PLAYDEVHANDSFREE;
      page::FillDrop(w_, list.control, output ? outputs : inputs, name);
    }
    // The line lists depend on the selected record device, so they are filled after the device
    // lists have their stored selections.
    FillLines(ADVANCED_RECDEV, ADVANCED_RECLINE, setting::RecordLine);
    FillLines(ADVANCED_RECDEVHANDSFREE, ADVANCED_RECLINEHANDSFREE, setting::RecordLineHandsfree);

    const uint32_t kbps = Number(setting::Maxkbps, 100);
    for (const Bandwidth& b : kBandwidths) page::Check(w_, b.control, kbps == b.kbps);
    page::Check(w_, ADVANCED_MICENHANCE, Number(setting::InGain, 0) != 0);
    page::Check(w_, ADVANCED_SPKENHANCE, Number(setting::OutGain, 0) != 0);
    page::Check(w_, ADVANCED_AUTOIPADDRESS, Number(setting::AutoIPAddress, 1) != 0);
    page::Check(w_, ADVANCED_FORCEPORT, Number(setting::ForcePort, 0) != 0);
    // The running phone's port wins over the stored number; OnOk compares the typed port with
    // ownPort_ to decide whether to ask about a restart.
    ownPort_ = c_.phone != nullptr ? c_.phone->port() : Number(setting::Port, 0);
    page::SetFieldText(w_, ADVANCED_PORT, std::to_string(ownPort_));
    // Five characters are enough for any port up to 65535.
    page::SetFieldLimit(w_, ADVANCED_PORT, 5);
    const uint32_t drawing = Number(setting::UseDirectDraw, 1);
    for (const VideoMode& m : kVideoModes) page::Check(w_, m.control, drawing == m.useDirectDraw);
    return 1;
  }

  // Returns 1 for each id it handles and 0 for the rest, so unknown commands pass on.
  int OnCommand(SkinWindow&, int id, int, QWidget*) override {
    switch (id) {
      case ADVANCED_OK:
        OnOk();
        return 1;
      case ADVANCED_CLOSE:
      case ADVANCED_CANCEL:
        EndSkinnedDialog(w_, 0);
        return 1;
      case ADVANCED_MINIMIZE:
        w_->showMinimized();
        return 1;
      case ADVANCED_PLAYDEV:
        FollowPlayDevice(ADVANCED_PLAYDEV, ADVANCED_RECDEV, ADVANCED_RECLINE, setting::RecordLine);
        return 1;
      case ADVANCED_PLAYDEVHANDSFREE:
        FollowPlayDevice(ADVANCED_PLAYDEVHANDSFREE, ADVANCED_RECDEVHANDSFREE, ADVANCED_RECLINEHANDSFREE,
                         setting::RecordLineHandsfree);
        return 1;
      case ADVANCED_RECDEV:
        FillLines(ADVANCED_RECDEV, ADVANCED_RECLINE, setting::RecordLine);
        return 1;
      case ADVANCED_RECDEVHANDSFREE:
        FillLines(ADVANCED_RECDEVHANDSFREE, ADVANCED_RECLINEHANDSFREE, setting::RecordLineHandsfree);
        return 1;
      default:
        break;
    }
    // The bandwidth and the video mode are each one choice of three.
    for (const Bandwidth& b : kBandwidths) {
      if (b.control == id) return ChooseOne(id, {ADVANCED_DIALUP, ADVANCED_BROADBAND, ADVANCED_LAN});
    }
    for (const VideoMode& m : kVideoModes) {
      if (m.control == id) return ChooseOne(id, {ADVANCED_VIDEOMODE1, ADVANCED_VIDEOMODE2, ADVANCED_VIDEOMODE3});
    }
    return 0;
  }

  int OnClose(SkinWindow&) override {
    EndSkinnedDialog(w_, 0);
    return 1;
  }

  // Runs after the clicked button has already toggled. If the button ended unchecked, nothing else
  // changes and the group can be left with no choice; if it ended checked, the other buttons of
  // the group are unchecked.
  int ChooseOne(int chosen, std::initializer_list<int> group) {
    if (!page::Checked(w_, chosen)) return 1;
    for (int other : group) {
      if (other != chosen) page::Check(w_, other, false);
    }
    return 1;
  }

  // value starts as the fallback, so the fallback is returned unless ReadNumber writes over it.
  uint32_t Number(const char* name, uint32_t fallback) const {
    uint32_t value = fallback;
    s_.ReadNumber(kRootKey, name, &value);
    return value;
  }

  void FillCodecs() {
    SkinDropDown* drop = page::Drop(w_, ADVANCED_CODEC);
    if (drop == nullptr) return;
    drop->ResetContent();
    // Only the low five bits of the stored number are used as the codec index: a stored 36 gives
    // 36 & 31 = 4.
    const int inUse = static_cast<int>(Number(setting::Codec, 4) & 31);
    for (int index = 0; index < kCodecCount; ++index) {
      const CodecRow* row = CodecRowAt(index);
      if (row == nullptr || row->name == nullptr || *row->name == '\0') continue;
      const std::string name = row->name;
      // Codecs whose names contain 723 or 729 are left out, so a stored index that names one of
      // them selects nothing.
      if (name.find("723") != std::string::npos || name.find("729") != std::string::npos) continue;
      const int item = drop->AddString(name);
      // The item data holds the table index, because skipped rows make list positions differ from
      // codec indexes; OnOk stores this data, not the position.
      drop->SetItemData(item, index);
      if (index == inUse) {
        drop->SetCurSel(item);
        drop->SetText(name);
      }
    }
  }

  // The record device of the play device's name, when there is one.
  void FollowPlayDevice(int playList, int recordList, int lineList, const char* lineSetting) {
    const std::string name = page::DropText(w_, playList);
    SkinDropDown* record = page::Drop(w_, recordList);
    // When the record list lacks the play device's name, the record selection and its lines stay
    // as they were.
    if (record == nullptr || record->FindStringExact(name) < 0) return;
    record->SetCurSel(record->FindStringExact(name));
    record->SetText(name);
    FillLines(recordList, lineList, lineSetting);
  }

  void FillLines(int deviceList, int lineList, const char* lineSetting) {
    std::vector<std::string> lines;
    AudioDeviceInfo device;
    // A record device name that matches no capture device gives an empty line list.
    if (FindAudioDevice(AudioDirection::kCapture, page::DropText(w_, deviceList), &device) >= 0) {
      ListDeviceRecordLines(device, kMicrophoneLine, &lines);
    }
    std::string stored;
    s_.ReadText(kRootKey, lineSetting, &stored);
    page::FillDrop(w_, lineList, lines, stored);
  }

  // The port as typed: a number from 1 to 65535, else -1.
  int TypedPort() const {
    const std::string text = page::FieldText(w_, ADVANCED_PORT);
    unsigned port = 0;
    // "5060" parses whole. "5060a" stops early, so end falls short of the text end and -1 follows;
    // "", "0" and "70000" also give -1.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return -1;
    return static_cast<int>(port);
  }

  // Both checks come before any write, so a rejected port or address leaves every setting
  // unchanged and the page open.
  void OnOk() {
    const int port = TypedPort();
    if (port < 0) {
      SkinMessageBox(w_, "The port must be a number from 1 to 65535.", TableUtf8(STR_W_ADV), kMessageUtf8);
      return;
    }
    // An empty address is allowed and is stored empty; anything else must parse as a dotted IPv4
    // address.
    const std::string ip = page::Cut(page::DropText(w_, ADVANCED_IPADDRESS), kIpAddressMax);
    in_addr parsed{};
    if (!ip.empty() && inet_pton(AF_INET, ip.c_str(), &parsed) != 1) {
      SkinMessageBox(w_, "The address must be written as four numbers, such as 192.168.1.20.", TableUtf8(STR_W_ADV),
                     kMessageUtf8);
      return;
    }
    // When no bandwidth button is checked, Maxkbps keeps its old value.
    for (const Bandwidth& b : kBandwidths) {
      if (page::Checked(w_, b.control)) s_.WriteNumber(kRootKey, setting::Maxkbps, b.kbps);
    }
    s_.WriteNumber(kRootKey, setting::InGain, page::Checked(w_, ADVANCED_MICENHANCE));
    s_.WriteNumber(kRootKey, setting::OutGain, page::Checked(w_, ADVANCED_SPKENHANCE));
    s_.WriteNumber(kRootKey, setting::Port, static_cast<uint32_t>(port));
    s_.WriteNumber(kRootKey, setting::ForcePort, page::Checked(w_, ADVANCED_FORCEPORT));
    s_.WriteNumber(kRootKey, setting::AutoIPAddress, page::Checked(w_, ADVANCED_AUTOIPADDRESS));
    s_.WriteText(kRootKey, setting::IPAddress, ip);
    if (SkinDropDown* codec = page::Drop(w_, ADVANCED_CODEC); codec != nullptr && codec->CurSel() >= 0) {
      s_.WriteNumber(kRootKey, setting::Codec, static_cast<uint32_t>(codec->ItemData(codec->CurSel())));
    }
    // When no video mode is checked, 0 is written.
    uint32_t drawing = 0;
    for (const VideoMode& m : kVideoModes) {
      if (page::Checked(w_, m.control)) drawing = m.useDirectDraw;
    }
    s_.WriteNumber(kRootKey, setting::UseDirectDraw, drawing);
    for (const DeviceList& list : kDeviceLists) {
      s_.WriteText(kRootKey, list.setting, page::Cut(page::DropText(w_, list.control), kDeviceNameMax));
    }
    // An empty line choice leaves the stored line as it was, whereas the device names are written
    // even when empty.
    const std::string line = page::DropText(w_, ADVANCED_RECLINE);
    if (!line.empty()) s_.WriteText(kRootKey, setting::RecordLine, page::Cut(line, kDeviceNameMax));
    const std::string handsfreeLine = page::DropText(w_, ADVANCED_RECLINEHANDSFREE);
    if (!handsfreeLine.empty()) {
      s_.WriteText(kRootKey, setting::RecordLineHandsfree, page::Cut(handsfreeLine, kDeviceNameMax));
    }
    // Runs after every setting is written, so the engine callbacks and the re-registration see the
    // new values.
    ApplyToEngine(ip);
    // The restart question comes only when the port differs from ownPort_, and the restart runs
    // only if the user agrees and the context provides one.
    if (static_cast<uint32_t>(port) != ownPort_ && page::AskRestart(w_) && c_.restart) c_.restart();
    EndSkinnedDialog(w_, 0);
  }

  // Each context callback is optional; the phone's own copies of the port and address choices are
  // set before it registers again.
  void ApplyToEngine(const std::string& ip) {
    if (c_.applyEngineSettings) c_.applyEngineSettings();
    if (c_.applyDevices) c_.applyDevices();
    if (c_.phone == nullptr) return;
    c_.phone->settings.forcePort = page::Checked(w_, ADVANCED_FORCEPORT);
    c_.phone->settings.autoIPAddress = page::Checked(w_, ADVANCED_AUTOIPADDRESS);
    c_.phone->settings.ipAddress = ip;
    c_.phone->session().RegisterNow();
  }

  PreferencesContext& c_;
  Settings& s_;
  SkinWindow* w_ = nullptr;
  uint32_t ownPort_ = 0;
};

}  // namespace

// Returns -1 without opening anything when the context has no settings.
int RunAdvancedPage(QWidget* parent, PreferencesContext& context) {
  if (context.settings == nullptr) return -1;
  AdvancedPage page(context);
  return page.Run(parent);
}
