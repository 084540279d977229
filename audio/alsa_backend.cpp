/*
 * Wraps ALSA for the audio layer in three parts. Listing walks each card's control interface for
 * PCM devices that have a stream of the wanted direction. It then reads the configuration's name
 * hints for the "default" device and the sound servers' devices, and merges everything with
 * "default" first. Streams open a PCM non-blocking and fix it to 16-bit mono at exactly the
 * requested rate. They are then handed to AlsaCapture or AlsaPlayback, which own and close them
 * and turn overruns and underruns into zero-sample results. The mixer functions each open a
 * short-lived Mixer on the named control device, and QuietAlsa runs before listing, opening or
 * mixing.
 */
#include "audio/alsa_backend.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// ALSA prints its own complaints to stderr (a missing card, an unknown
// device); the callers report failures themselves.
void QuietHandler(const char*, int, const char*, int, const char*, ...) {}

// call_once installs the handler a single time even when several threads list or open devices.
void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(QuietHandler); });
}

// A null error pointer means the caller wants no message.
void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

snd_pcm_stream_t StreamOf(AudioDirection direction) {
  return direction == AudioDirection::kCapture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// ---- listing ----

// The sound servers' ALSA devices: people whose sound goes through a sound
// server reach it only through these, so they are listed by name.
bool IsSoundServerPcm(const char* name) { return std::strcmp(name, "pulse") == 0 || std::strcmp(name, "pipewire") == 0; }

// The first line of a hint's description; the name when it has none.
std::string HintDescription(const char* name, const char* desc) {
  // For a description "Card X\nFront speakers" the result is "Card X". Without a newline, find
  // returns npos and substr keeps the whole text.
  std::string text = desc != nullptr ? desc : "";
  text = text.substr(0, text.find('\n'));
  return text.empty() ? std::string(name) : text;
}

// Collected from the name hints; when no hint describes "default", a fixed text stands in.
struct ConfigHints {
  bool defaultFound = false;
  std::string defaultDescription;
  std::vector<RawAudioDevice> soundServers;
};

// What ALSA's configuration defines beyond the cards: the "default" device
// and the sound servers' devices of the direction.
ConfigHints ReadConfigHints(AudioDirection direction) {
  ConfigHints result;
  void** hints = nullptr;
  // Card -1 asks for the hints of every card and of the global configuration. On failure nothing
  // is found, and the default description is left empty.
  if (snd_device_name_hint(-1, "pcm", &hints) != 0) return result;
  const char* wantedIo = direction == AudioDirection::kCapture ? "Input" : "Output";
  for (void** h = hints; *h != nullptr; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* desc = snd_device_name_get_hint(*h, "DESC");
    char* io = snd_device_name_get_hint(*h, "IOID");
    // A hint without IOID serves both directions.
    const bool rightWay = io == nullptr || std::strcmp(io, wantedIo) == 0;
    if (name != nullptr && rightWay) {
      if (IsSoundServerPcm(name)) {
        RawAudioDevice entry;
        entry.address = name;
        entry.description = HintDescription(name, desc);
        entry.mixer = name;
        result.soundServers.push_back(std::move(entry));
      }
      if (std::strcmp(name, "default") == 0) {
        result.defaultFound = true;
        // With an empty name, a hint without a description gives empty text, so the fixed text
        // below takes over.
        result.defaultDescription = HintDescription("", desc);
      }
    }
    // ALSA allocates each hint string and the caller must free it; free also accepts the null
    // ones.
    std::free(name);
    std::free(desc);
    std::free(io);
  }
  snd_device_name_free_hint(hints);
  if (result.defaultDescription.empty()) result.defaultDescription = "Default ALSA device";
  return result;
}

// Appends one entry per PCM device of the card that has a stream of the direction, in device
// order; a card whose info cannot be read adds nothing. Each entry opens through plughw so ALSA
// converts rate and format, while its mixer is the card's hw control. usb marks cards whose driver
// is USB-Audio.
void ListCardDevices(snd_ctl_t* ctl, int card, AudioDirection direction, std::vector<RawAudioDevice>* out) {
  snd_ctl_card_info_t* info = nullptr;
  snd_ctl_card_info_alloca(&info);
  if (snd_ctl_card_info(ctl, info) < 0) return;
  const std::string cardName = snd_ctl_card_info_get_name(info);
  const bool usb = std::strcmp(snd_ctl_card_info_get_driver(info), "USB-Audio") == 0;
  snd_pcm_info_t* pcmInfo = nullptr;
  snd_pcm_info_alloca(&pcmInfo);
  int device = -1;
  // The device walk starts from -1 and yields -1 after the last device.
  while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
    snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
    snd_pcm_info_set_subdevice(pcmInfo, 0);
    snd_pcm_info_set_stream(pcmInfo, StreamOf(direction));
    if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;  // no stream of this direction
    RawAudioDevice entry;
    entry.address = "plughw:" + std::to_string(card) + "," + std::to_string(device);
    entry.description = cardName + ", " + snd_pcm_info_get_name(pcmInfo);
    entry.mixer = "hw:" + std::to_string(card);
    entry.usb = usb;
    out->push_back(std::move(entry));
  }
}

// ---- streams ----

int Configure(snd_pcm_t* pcm, const AudioStreamParams& params, bool playback, std::string* error) {
  // Fixes the stream to interleaved 16-bit mono at exactly params.sampleRate, with period and
  // buffer as near as the device allows. The buffer asks for at least two periods, e.g.
  // periodSamples 320 and bufferSamples 500 request a 640-sample buffer.
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = static_cast<unsigned>(params.sampleRate);
  snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(std::max(params.periodSamples, 1));
  snd_pcm_uframes_t buffer = std::max<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(params.bufferSamples), 2 * period);
  int rc = snd_pcm_hw_params_any(pcm, hw);
  if (rc >= 0) rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (rc >= 0) rc = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16);
  if (rc >= 0) rc = snd_pcm_hw_params_set_channels(pcm, hw, 1);
  if (rc >= 0) rc = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
  // set_rate_near may settle on another rate; any difference is treated as a refusal, so a stream
  // never runs at a rate other than the one asked for.
  if (rc >= 0 && rate != static_cast<unsigned>(params.sampleRate)) rc = -EINVAL;
  if (rc >= 0) rc = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  if (rc >= 0) rc = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if (rc >= 0) rc = snd_pcm_hw_params(pcm, hw);
  if (rc < 0) {
    SetError(error, std::string("the device refuses 16-bit mono at ") + std::to_string(params.sampleRate) +
                        " samples/s: " + snd_strerror(rc));
    return -1;
  }
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  rc = snd_pcm_sw_params_current(pcm, sw);
  // The stream counts as ready once a whole period can be read or written.
  if (rc >= 0) rc = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
  // Playback starts as soon as one period is there, not when the buffer is full.
  if (rc >= 0 && playback) rc = snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
  if (rc >= 0) rc = snd_pcm_sw_params(pcm, sw);
  if (rc < 0) {
    SetError(error, std::string("the device refuses its software parameters: ") + snd_strerror(rc));
    return -1;
  }
  return 0;
}

// Opened non-blocking, so reads and writes return -EAGAIN instead of waiting. A PCM whose
// configuration fails is closed again, so a null result leaves nothing open.
snd_pcm_t* OpenPcm(const std::string& name, AudioDirection direction, const AudioStreamParams& params,
                   std::string* error) {
  QuietAlsa();
  snd_pcm_t* pcm = nullptr;
  const int rc = snd_pcm_open(&pcm, name.c_str(), StreamOf(direction), SND_PCM_NONBLOCK);
  if (rc < 0) {
    SetError(error, name + ": " + snd_strerror(rc));
    return nullptr;
  }
  if (Configure(pcm, params, direction == AudioDirection::kPlayback, error) != 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

class AlsaCapture final : public CaptureStream {
 public:
  explicit AlsaCapture(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaCapture() override { snd_pcm_close(pcm_); }

  int Start() override {
    // Capture has no start threshold set, so it is started explicitly after prepare.
    if (snd_pcm_prepare(pcm_) < 0 || snd_pcm_start(pcm_) < 0) return -1;
    return 0;
  }

  // Returns the samples read. It returns 0 when none are ready or after a recovered overrun, and
  // -1 on any other error.
  int Read(int16_t* out, int maxSamples) override {
    const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, out, static_cast<snd_pcm_uframes_t>(maxSamples));
    if (n >= 0) return static_cast<int>(n);
    if (n == -EAGAIN) return 0;
    // An overrun lost audio; the device goes on from now.
    if ((n == -EPIPE || n == -ESTRPIPE) && snd_pcm_recover(pcm_, static_cast<int>(n), 1) == 0 &&
        snd_pcm_start(pcm_) >= 0) {
      return 0;
    }
    return -1;
  }

 private:
  snd_pcm_t* pcm_;
};

class AlsaPlayback final : public PlaybackStream {
 public:
  explicit AlsaPlayback(snd_pcm_t* pcm) : pcm_(pcm) {}
  // Drop discards whatever is still queued instead of waiting for it to play.
  ~AlsaPlayback() override {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }

  // Only prepares: playback starts by itself once a period has been written.
  int Start() override { return snd_pcm_prepare(pcm_) < 0 ? -1 : 0; }

  // Free room in samples. After an underrun the stream is recovered and asked again; -1 means it
  // cannot go on.
  int Space() override {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail < 0) {
      if (Recover(static_cast<int>(avail)) != 0) return -1;
      avail = snd_pcm_avail_update(pcm_);
    }
    return avail < 0 ? -1 : static_cast<int>(avail);
  }

  // Returns the samples accepted, which may be fewer than count. 0 means the buffer is full or an
  // underrun was recovered, so the caller writes again.
  int Write(const int16_t* samples, int count) override {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, static_cast<snd_pcm_uframes_t>(count));
    if (n >= 0) return static_cast<int>(n);
    if (n == -EAGAIN) return 0;
    return Recover(static_cast<int>(n)) == 0 ? 0 : -1;
  }

  // Samples still queued ahead of what is now playing; an error or a negative delay reads as 0.
  int Delay() override {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return 0;
    return static_cast<int>(delay);
  }

 private:
  // An underrun: the device played silence and starts again with the next data.
  int Recover(int error) {
    // Only an underrun (-EPIPE) or a suspend (-ESTRPIPE) is recovered; any other error returns -1.
    if (error != -EPIPE && error != -ESTRPIPE) return -1;
    return snd_pcm_recover(pcm_, error, 1) == 0 ? 0 : -1;
  }

  snd_pcm_t* pcm_;
};

// ---- mixer ----

class Mixer {
 public:
  // Opens the simple mixer of the named control device and loads its elements. On an empty name or
  // any failure mixer_ stays null and ok() reports false; callers check ok() before using any
  // other member.
  explicit Mixer(const std::string& name) {
    QuietAlsa();
    if (name.empty() || snd_mixer_open(&mixer_, 0) < 0) {
      mixer_ = nullptr;
      return;
    }
    if (snd_mixer_attach(mixer_, name.c_str()) < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer_) < 0) {
      snd_mixer_close(mixer_);
      mixer_ = nullptr;
    }
  }
  ~Mixer() {
    if (mixer_ != nullptr) snd_mixer_close(mixer_);
  }
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  bool ok() const { return mixer_ != nullptr; }

  // The first active element with exactly that name, or null.
  snd_mixer_elem_t* Find(const std::string& name) const {
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e != nullptr; e = snd_mixer_elem_next(e)) {
      if (snd_mixer_selem_is_active(e) && name == snd_mixer_selem_get_name(e)) return e;
    }
    return nullptr;
  }
  // The first active element that chooses the capture source through an enumeration, if any.
  snd_mixer_elem_t* CaptureSelector() const {
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e != nullptr; e = snd_mixer_elem_next(e)) {
      if (snd_mixer_selem_is_active(e) && snd_mixer_selem_is_enum_capture(e)) return e;
    }
    return nullptr;
  }

  // The names of the recording lines, in the mixer's order.
  std::vector<std::string> RecordLines() const {
    // With a selector, these are its item names in item order. Otherwise they are the active
    // elements that have a capture volume or switch, leaving out "Capture", the overall recording
    // level. Item names are cut to 127 characters.
    std::vector<std::string> names;
    if (snd_mixer_elem_t* selector = CaptureSelector()) {
      const int items = snd_mixer_selem_get_enum_items(selector);
      for (int i = 0; i < items; ++i) {
        char text[128] = {};
        if (snd_mixer_selem_get_enum_item_name(selector, static_cast<unsigned>(i), sizeof text - 1, text) >= 0) {
          names.emplace_back(text);
        }
      }
      return names;
    }
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e != nullptr; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_is_active(e) || std::strcmp(snd_mixer_selem_get_name(e), "Capture") == 0) continue;
      if (snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_capture_switch(e)) {
        names.emplace_back(snd_mixer_selem_get_name(e));
      }
    }
    return names;
  }

 private:
  snd_mixer_t* mixer_ = nullptr;
};

// Maps a level of 0 to 1000 onto the element's range, clamping it first. For min 0 and max 255,
// level 500 gives 255*500/1000 = 127 after integer division, and level 1500 gives 255.
long Scale(long min, long max, int level) { return min + (max - min) * std::clamp(level, 0, 1000) / 1000; }

int SetPlaybackLevel(snd_mixer_elem_t* e, int level) {
  long min = 0, max = 0;
  if (snd_mixer_selem_get_playback_volume_range(e, &min, &max) < 0) return -1;
  return snd_mixer_selem_set_playback_volume_all(e, Scale(min, max, level)) < 0 ? -1 : 0;
}

int SetCaptureLevel(snd_mixer_elem_t* e, int level) {
  long min = 0, max = 0;
  if (snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0) return -1;
  return snd_mixer_selem_set_capture_volume_all(e, Scale(min, max, level)) < 0 ? -1 : 0;
}

// Case-sensitive: "Front Mic" matches, "mic" does not.
bool IsMicrophoneLine(const std::string& name) { return name.find("Mic") != std::string::npos; }

// Sets the item whose name equals lineName on every channel the selector reports, stopping at the
// first channel it does not. A name that is not among the items changes nothing.
void SelectItem(snd_mixer_elem_t* selector, const std::string& lineName) {
  const int items = snd_mixer_selem_get_enum_items(selector);
  for (int i = 0; i < items; ++i) {
    char text[128] = {};
    if (snd_mixer_selem_get_enum_item_name(selector, static_cast<unsigned>(i), sizeof text - 1, text) < 0) continue;
    if (lineName != text) continue;
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
      const auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
      unsigned current = 0;
      if (snd_mixer_selem_get_enum_item(selector, channel, &current) < 0) break;
      snd_mixer_selem_set_enum_item(selector, channel, static_cast<unsigned>(i));
    }
    return;
  }
}

}  // namespace

// Cards are gathered separately so that "default" can go ahead of them. With no card and no sound
// server device nothing is listed at all, even when "default" itself is defined.
void AlsaListDevices(AudioDirection direction, std::vector<RawAudioDevice>* out) {
  QuietAlsa();
  std::vector<RawAudioDevice> cards;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* ctl = nullptr;
    const std::string ctlName = "hw:" + std::to_string(card);
    // A card whose control does not open is skipped.
    if (snd_ctl_open(&ctl, ctlName.c_str(), 0) < 0) continue;
    ListCardDevices(ctl, card, direction, &cards);
    snd_ctl_close(ctl);
  }
  const ConfigHints hints = ReadConfigHints(direction);
  if (!cards.empty() || !hints.soundServers.empty()) {
    RawAudioDevice entry;
    entry.address = "default";
    entry.description = hints.defaultDescription;
    entry.mixer = "default";
    out->push_back(std::move(entry));
  }
  out->insert(out->end(), cards.begin(), cards.end());
  out->insert(out->end(), hints.soundServers.begin(), hints.soundServers.end());
}

std::unique_ptr<CaptureStream> OpenAlsaCapture(const std::string& pcmName, const AudioStreamParams& params,
                                               std::string* error) {
  snd_pcm_t* pcm = OpenPcm(pcmName, AudioDirection::kCapture, params, error);
  if (pcm == nullptr) return nullptr;
  return std::make_unique<AlsaCapture>(pcm);
}

std::unique_ptr<PlaybackStream> OpenAlsaPlayback(const std::string& pcmName, const AudioStreamParams& params,
                                                 std::string* error) {
  snd_pcm_t* pcm = OpenPcm(pcmName, AudioDirection::kPlayback, params, error);
  if (pcm == nullptr) return nullptr;
  return std::make_unique<AlsaPlayback>(pcm);
}

// Returns -1 when the mixer does not open or neither element has a playback volume.
int AlsaSetVolume(const std::string& mixerName, int level) {
  Mixer mixer(mixerName);
  if (!mixer.ok()) return -1;
  // The wave output line first; without one the master control of the card.
  for (const char* name : {"PCM", "Master"}) {
    snd_mixer_elem_t* e = mixer.Find(name);
    if (e != nullptr && snd_mixer_selem_has_playback_volume(e)) return SetPlaybackLevel(e, level);
  }
  return -1;
}

int AlsaApplyRecordSettings(const std::string& mixerName, const std::string& line, int level) {
  Mixer mixer(mixerName);
  if (!mixer.ok()) return -1;
  // The overall recording level is set first when a "Capture" element with a volume exists; if
  // that fails, the function returns -1 at once.
  if (snd_mixer_elem_t* master = mixer.Find("Capture")) {
    if (snd_mixer_selem_has_capture_volume(master) && SetCaptureLevel(master, level) != 0) return -1;
  }
  std::string chosen;
  for (const std::string& name : mixer.RecordLines()) {
    // An empty line picks the first microphone line; otherwise only an exact name matches.
    if (line.empty() ? IsMicrophoneLine(name) : name == line) {
      chosen = name;
      break;
    }
  }
  // A missing line is not an error; only the overall level has been set.
  if (chosen.empty()) return 0;
  if (snd_mixer_elem_t* e = mixer.Find(chosen)) {
    if (snd_mixer_selem_has_capture_volume(e) && SetCaptureLevel(e, level) != 0) return -1;
    // The capture switch is turned on for all channels so the chosen line records.
    if (snd_mixer_selem_has_capture_switch(e)) snd_mixer_selem_set_capture_switch_all(e, 1);
  }
  // On a card with a selector, the chosen item is also made the capture source.
  if (snd_mixer_elem_t* selector = mixer.CaptureSelector()) SelectItem(selector, chosen);
  return 0;
}

// Fills *names with the recording lines and returns the index of the first microphone line when
// lineType is kLineTypeMicrophone. It returns -1 otherwise, and also when the mixer does not open,
// leaving names empty.
int AlsaListRecordLines(const std::string& mixerName, int lineType, std::vector<std::string>* names) {
  names->clear();
  Mixer mixer(mixerName);
  if (!mixer.ok()) return -1;
  *names = mixer.RecordLines();
  for (size_t i = 0; i < names->size(); ++i) {
    if (lineType == kLineTypeMicrophone && IsMicrophoneLine((*names)[i])) return static_cast<int>(i);
  }
  return -1;
}

// Opens and closes "default" without configuring it, as a probe.
bool AlsaDefaultDeviceOpens(AudioDirection direction) {
  QuietAlsa();
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", StreamOf(direction), SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(pcm);
  return true;
}
