// The PTT held around keying, as a transmitter's break-in with a hang time: raised
// `leadMs` before the first element (so the transmitter has switched over before the key
// goes down), kept up while characters follow each other, released `tailMs` after the last
// one, and released at once on a stop, an error and at the end.
//
// The delayed release runs on a thread of its own, so the keying thread never waits for
// the tail and the GUI thread never waits for the PTT output's answer unless it releases.
//
// Threads: Raise and Done on the keying thread; Release and IsUp from any thread. The PTT
// output's calls are made under one lock, so they reach it in the order they were decided
// (each is bounded by the output's own timeout).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "transmit/ptt_line.h"

namespace kestrix::transmit {

class PttHold {
 public:
  // `ptt` is shared: a keying thread that began a character with this hold keeps it (and
  // the output) until it is done.
  PttHold(std::shared_ptr<PttLine> ptt, int leadMs, int tailMs);
  ~PttHold();  // released, the thread joined
  PttHold(const PttHold&) = delete;
  PttHold& operator=(const PttHold&) = delete;

  // Before keying: the PTT up (unless it is) and the lead waited; a pending release is
  // called off. False when it could not be raised (it is released again) or a Release came
  // during the lead: nothing should be keyed.
  bool Raise();
  // After keying: the PTT goes down `tailMs` from now unless Raise comes first.
  void Done();
  // Down now.
  void Release();
  // Keying was stopped: down now, unless the keying had already ended and its tail runs
  // (a send's normal end is reported as a stop too, and the tail is the operator's).
  void Stop();
  // Down now and for good: a Raise from a keying thread that had already started is
  // refused (the output is being changed, the window is going).
  void Close();
  bool IsUp() const { return up_.load(std::memory_order_relaxed); }
  // PTT changes asked of the output so far (tests).
  int64_t Changes() const { return changes_.load(std::memory_order_relaxed); }

 private:
  void Run();
  void SetLocked(bool on);

  std::shared_ptr<PttLine> ptt_;
  const int leadMs_;
  const int tailMs_;
  std::mutex mu_;  // the state below, and the order of the PTT calls
  std::condition_variable cv_;
  bool quit_ = false;
  bool closed_ = false;
  bool dropPending_ = false;
  std::chrono::steady_clock::time_point dropAt_{};
  std::atomic<bool> up_{false};
  std::atomic<uint64_t> releases_{0};  // a Raise's lead ends early when this moves
  std::atomic<int64_t> changes_{0};
  std::thread thread_;
};

}  // namespace kestrix::transmit
