#pragma once
// The network quality monitor of one call: its party, the codec it sends
// with and the receive statistics of its audio and video, refreshed five
// times a second from the engine's locked snapshot, with Reset. Several can
// be open at once, one per call chosen in the debug window.

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/call_diagnostics.h"
#include "skin/toolkit/skin_window.h"

class tPhone;

// The rows of the statistics list: "label\tvalue", headings, separators and
// an empty line between audio and video.
std::vector<std::string> QualityRows(const CallDiagnostics& call);
// "party, address:port" and "codec / Nfpp / X.Ykbps" of a call.
std::string QualityPartyLine(const CallDiagnostics& call);
std::string QualityCodecLine(const CallDiagnostics& call);

class QualityMonitorWindow final : private SkinProcedure {
 public:
  static constexpr int kRefreshMs = 200;

  QualityMonitorWindow(tPhone& phone, uint32_t callId);
  ~QualityMonitorWindow();
  QualityMonitorWindow(const QualityMonitorWindow&) = delete;
  QualityMonitorWindow& operator=(const QualityMonitorWindow&) = delete;

  SkinWindow& window() { return *window_; }
  uint32_t callId() const { return callId_; }
  bool closed() const { return closed_; }
  // The timer's work: the statistics list anew.
  void Refresh();
  QTimer& timer() { return timer_; }
  // What the window shows (tests read it).
  std::vector<std::string> Rows() const;
  const std::string& partyLine() const { return party_; }
  const std::string& codecLine() const { return codec_; }

 private:
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnKey(SkinWindow&, int qtKey, int text) override;
  int OnClose(SkinWindow&) override;
  void OnReset();
  void Close();

  tPhone& phone_;
  uint32_t callId_;
  std::unique_ptr<SkinWindow> window_;
  QTimer timer_;
  std::string party_;
  std::string codec_;
  bool closed_ = false;
};
