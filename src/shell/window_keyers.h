// The window's keyers: the port keyer on the window's keying line for the serial-port
// output device, and the sound-card keyers of the tone output. Without a tone output
// (before it is attached) the sound-card calls take the characters' time and key nothing.
//
// With an output that keys by itself chosen (rigctld, a WinKeyer), every character and
// buffer goes to it instead, whichever of the two devices the menus chose. With a PTT
// chosen (RTS of the serial port, rigctld), the line and the tone are keyed inside it.
//
// Threads: Send*/Sound* on the send threads, AbortTone and AbortText from any thread, the
// setters on the GUI thread (a send thread keeps the output it began a call with).
#pragma once

#include <atomic>
#include <memory>

#include "transmit/key_line.h"
#include "transmit/port_keyer.h"
#include "transmit/ptt_hold.h"
#include "transmit/send_keyers.h"
#include "transmit/text_keyer_output.h"
#include "transmit/tone_output.h"
#include "transmit/transmit_state.h"

namespace kestrix::shell {

// A keying line with no port behind it: code practice with the full timing.
class NoPortLine final : public transmit::KeyLine {
 public:
  void SetKeyLine(uint8_t) override {}
};

class WindowKeyers final : public transmit::SendKeyers {
 public:
  WindowKeyers(transmit::TransmitState& tx, transmit::KeyLine& line, transmit::Waiter& waiter);

  // The first character a thread keys asks for real-time scheduling for that thread.
  void SendCharToPort(uint8_t code) override;
  void SoundKeyChar(uint8_t code, int32_t firstBlock) override;
  void SoundKeyBuffer(const char* text, int32_t& position,
                      const std::atomic<uint8_t>& stopRequested) override;
  void AbortTone() override;
  bool SendText(std::string_view text, const std::function<bool()>& stop) override;
  void AbortText() override;
  // The sound-card keyer; set once on the GUI thread before any send thread starts.
  void SetToneOutput(transmit::ToneOutput* tone) { tone_ = tone; }
  // The output that keys by itself, and the PTT around line and tone keying (null: none).
  void SetTextOutput(std::shared_ptr<transmit::TextOutput> text) { text_.store(std::move(text)); }
  void SetPtt(std::shared_ptr<transmit::PttHold> ptt) { ptt_.store(std::move(ptt)); }
  // Key up and PTT down now (STOP, quitting).
  void ReleaseKey();

 private:
  transmit::TransmitState& tx_;
  transmit::KeyLine& line_;
  transmit::Waiter& waiter_;
  transmit::PortKeyer port_;
  std::atomic<uint8_t> toneAbort_{0};
  transmit::ToneOutput* tone_ = nullptr;
  std::atomic<std::shared_ptr<transmit::TextOutput>> text_;
  std::atomic<std::shared_ptr<transmit::PttHold>> ptt_;
};

}  // namespace kestrix::shell
