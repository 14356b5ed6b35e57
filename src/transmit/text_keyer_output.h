// A keying output with a keyer of its own, as the window uses it: the rig's keyer through
// rigctld, or a WinKeyer on a serial device. It takes the window's characters one at a
// time as they are typed (a word space rides with the character after it, so the rig keys
// it) and buffers whole (keyed, then waited for), and stops what the output holds on
// request within a fraction of a second.
//
// A stop is carried out by a thread of its own (rigctld's \stop_morse is a network round
// trip, a WinKeyer's clear buffer a write to the port), so the GUI thread that asks never
// waits for it; a send in progress sees the stop at once and returns.
//
//   DialPoller  reads the rig's dial (`f`) every second on a thread of its own, through any
//               rigctld connection (the keying one or the PTT one), and so also brings a
//               lost connection back.
//
// Threads: Open and the destructor on one thread (the GUI thread); SendChar and SendText on
// one keying thread at a time; Stop from any thread. The callbacks come from the output's
// threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/monotonic_wait.h"
#include "transmit/keying_choice.h"
#include "transmit/rigctld_keying.h"
#include "transmit/winkeyer.h"

namespace kestrix::transmit {

struct TextOutputOptions {
  KeyingOutput kind = KeyingOutput::kRigctld;  // kRigctld or kWinKeyer
  std::string address;                         // HOST:PORT, or the WinKeyer's device
  int startWpm = 25;                           // the WinKeyer's speed at host open
  // One line each: lost, back, refused, unplugged.
  std::function<void(const std::string&)> report;
  // WinKeyer: its echo of the host's text, and the operator's paddle sending.
  std::function<void(char)> onSent;
  std::function<void(char)> onPaddle;
};

class TextOutput {
 public:
  explicit TextOutput(TextOutputOptions options);
  ~TextOutput();  // stops what the output holds, WinKeyer host close
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Connects to rigctld or opens the WinKeyer (host open). False with `error`: rigctld
  // not reachable (its connection keeps trying at each use), no WinKeyer answering.
  bool Open(std::string& error);

  // A typed character at `wpm`: handed to the output, which may still be keying the ones
  // before. False when the output failed or a stop came meanwhile.
  bool SendChar(char c, int wpm);
  // A whole buffer at `wpm`, returned from once keyed; `stop` is read all the while.
  bool SendText(std::string_view text, int wpm, const std::function<bool()>& stop);
  // Drops what the output holds (any thread; done on the output's own thread). An output
  // with nothing in hand is left alone: a send's normal end is reported as a stop too,
  // and a WinKeyer takes the paddles' echo for a cleared buffer's for a moment after.
  void Stop();
  // Stops it and refuses every later send (the output is being changed, the window is
  // going); a keying thread still holding it returns at once.
  void Close();

  // "rigctld at HOST:PORT" / "WinKeyer on DEV".
  std::string Name() const;
  KeyingOutput Kind() const { return options_.kind; }
  // The rigctld connection (null for a WinKeyer), for the dial.
  RigctldConnection* Rig() { return rig_.get(); }
  // Stops carried out so far (tests).
  uint64_t StopsDone() const { return stopsDone_.load(); }

 private:
  void Run();
  std::function<bool()> StopSince(uint64_t stops, const std::function<bool()>& also) const;

  TextOutputOptions options_;
  platform::MonotonicWaiter waiter_;
  std::unique_ptr<RigctldConnection> rig_;
  std::unique_ptr<RigctldKeyer> rigKeyer_;
  std::unique_ptr<WinKeyer> winKeyer_;
  TextKeyer* keyer_ = nullptr;

  std::string heldSpaces_;  // keying thread: typed spaces waiting for the next character
  uint64_t heldAt_ = 0;     // the stop count they were typed under

  std::mutex mu_;
  std::condition_variable cv_;
  bool quit_ = false;
  bool stopPending_ = false;
  std::atomic<bool> closed_{false};
  std::atomic<int> sending_{0};  // SendChar / SendText calls in progress
  std::atomic<uint64_t> stopsAsked_{0};
  std::atomic<uint64_t> stopsDone_{0};
  std::thread thread_;
};

class DialPoller {
 public:
  // `onDial` gets each reading in Hz (from the poller's thread).
  DialPoller(RigctldConnection& rig, std::function<void(double hz)> onDial, int periodMs = 1000);
  ~DialPoller();  // the thread joined
  DialPoller(const DialPoller&) = delete;
  DialPoller& operator=(const DialPoller&) = delete;

 private:
  RigctldConnection& rig_;
  std::function<void(double)> onDial_;
  const int periodMs_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool quit_ = false;
  std::thread thread_;
};

// The frequency in rigctld's extended reply to `f` ("get_freq:", "Frequency: 14025000"),
// or in a plain one ("14025000"). False when there is none.
bool ParseDialReply(const std::string& lines, double& hz);

}  // namespace kestrix::transmit
