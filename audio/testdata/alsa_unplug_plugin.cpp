// A test sound device for ALSA, loaded by alsa_test.conf as the PCM type
// "korvo_unplug": it runs on the system clock like a real card, records a
// steady tone and discards what it plays. Creating the file "unplugged" in
// its folder pulls it out: from then on every transfer fails with "no such
// device" and it cannot be opened again until the file is removed.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// One instance per opened PCM, allocated in the plugin's open function and freed in Close;
// io.private_data points back at it so that each callback finds it through DeviceOf.
struct UnplugDevice {
  snd_pcm_ioplug_t io{};
  // Path of the "unplugged" file in the configured folder.
  std::string marker;
  // Monotonic time of the last Start, from which Pointer measures the position.
  uint64_t startNs = 0;
  // Frames of tone produced so far, so the sine continues across transfers.
  snd_pcm_uframes_t tonePhase = 0;
};

// Checked afresh on each call, so creating or removing the file takes effect at the next callback.
bool Unplugged(const UnplugDevice* device) {
  struct stat st {};
  return stat(device->marker.c_str(), &st) == 0;
}

uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

UnplugDevice* DeviceOf(snd_pcm_ioplug_t* io) { return static_cast<UnplugDevice*>(io->private_data); }

// Marks the PCM as disconnected so that ALSA reports the device as gone, and returns the matching
// error.
int Disconnect(snd_pcm_ioplug_t* io) {
  snd_pcm_ioplug_set_state(io, SND_PCM_STATE_DISCONNECTED);
  return -ENODEV;
}

int Start(snd_pcm_ioplug_t* io) {
  if (Unplugged(DeviceOf(io))) return Disconnect(io);
  DeviceOf(io)->startNs = NowNs();
  return 0;
}

int Stop(snd_pcm_ioplug_t*) { return 0; }

// Refuses while unplugged but leaves the state unchanged.
int Prepare(snd_pcm_ioplug_t* io) { return Unplugged(DeviceOf(io)) ? -ENODEV : 0; }

// The position moves with the clock at the device's rate, as a card's would.
snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
  UnplugDevice* device = DeviceOf(io);
  if (Unplugged(device)) return Disconnect(io);
  // Frames since Start at the device's rate: 0.5 s at 8000 Hz is 4000 frames, which in a
  // 1024-frame buffer is position 928.
  const uint64_t frames = (NowNs() - device->startNs) * io->rate / 1000000000ull;
  return static_cast<snd_pcm_sframes_t>(frames % io->buffer_size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                           snd_pcm_uframes_t size) {
  UnplugDevice* device = DeviceOf(io);
  // Capture and playback both fail once the marker exists.
  if (Unplugged(device)) return Disconnect(io);
  if (io->stream == SND_PCM_STREAM_CAPTURE) {
    // A 500 Hz tone at a quarter of full scale (about -12 dB).
    auto* out = static_cast<int16_t*>(areas[0].addr) + areas[0].first / 16 + offset;
    // areas[0].first is a bit offset, which is why it is divided by 16 above; each frame of the
    // single channel gets the next point of the sine.
    for (snd_pcm_uframes_t i = 0; i < size; ++i) {
      const double t = static_cast<double>(device->tonePhase++) / io->rate;
      out[i] = static_cast<int16_t>(8192 * std::sin(2 * M_PI * 500 * t));
    }
  }
  // Every frame is reported as moved, and played audio is simply dropped.
  return static_cast<snd_pcm_sframes_t>(size);
}

// Frees what the open function made: the eventfd and the device.
int Close(snd_pcm_ioplug_t* io) {
  UnplugDevice* device = DeviceOf(io);
  close(io->poll_fd);
  delete device;
  return 0;
}

// Built once; callbacks left unset stay null.
const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = Start;
  c.stop = Stop;
  c.pointer = Pointer;
  c.transfer = Transfer;
  c.close = Close;
  c.prepare = Prepare;
  return c;
}();

// Limits the device to interleaved signed 16-bit mono at 8000 to 48000 Hz; each step runs only
// when the one before it succeeded, and the first error is returned.
int Constrain(snd_pcm_ioplug_t* io) {
  static const unsigned kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned kFormats[] = {SND_PCM_FORMAT_S16};
  int rc = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
  if (rc >= 0) rc = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, kFormats);
  if (rc >= 0) rc = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1);
  if (rc >= 0) rc = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000);
  if (rc >= 0) rc = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024);
  if (rc >= 0) rc = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
  return rc;
}

}  // namespace

extern "C" {

// Reads the configuration: "folder" names where the marker is looked for, comment, type and hint
// are skipped, and any other field makes the open fail with -EINVAL.
SND_PCM_PLUGIN_DEFINE_FUNC(korvo_unplug) {
  (void)root;
  std::string folder;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* node = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(node, &id) < 0) continue;
    if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0) continue;
    const char* text = nullptr;
    if (std::strcmp(id, "folder") == 0 && snd_config_get_string(node, &text) >= 0) {
      folder = text;
      continue;
    }
    SNDERR("Unknown field %s", id);
    return -EINVAL;
  }
  auto* device = new UnplugDevice;
  device->marker = folder + "/unplugged";
  // An unplugged device cannot be opened at all.
  if (Unplugged(device)) {
    delete device;
    return -ENODEV;
  }
  device->io.version = SND_PCM_IOPLUG_VERSION;
  device->io.name = "Korvo test unplug device";
  device->io.callback = &kCallbacks;
  device->io.private_data = device;
  // The eventfd starts at 1 and is not read here, so poll finds it ready, and the pace comes from
  // Pointer's clock.
  device->io.poll_fd = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
  device->io.poll_events = stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
  int rc = snd_pcm_ioplug_create(&device->io, name, stream, mode);
  // When creation fails, Close is not tied to any PCM, so the fd and the device are freed here.
  if (rc < 0) {
    close(device->io.poll_fd);
    delete device;
    return rc;
  }
  rc = Constrain(&device->io);
  if (rc < 0) {
    // From here on the PCM owns the device: deleting it runs Close, which frees both the fd and
    // the device.
    snd_pcm_ioplug_delete(&device->io);
    return rc;
  }
  *pcmp = device->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(korvo_unplug);
}
