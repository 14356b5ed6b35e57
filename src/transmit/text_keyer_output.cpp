#include "transmit/text_keyer_output.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace kestrix::transmit {

TextOutput::TextOutput(TextOutputOptions options) : options_(std::move(options)) {}

TextOutput::~TextOutput() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Whatever the output still holds is not keyed once the window is gone.
  if (keyer_) keyer_->Stop();
  if (winKeyer_) winKeyer_->Close();
}

std::string TextOutput::Name() const {
  if (rig_) return rig_->Name();
  return "the WinKeyer on " + options_.address;
}

bool TextOutput::Open(std::string& error) {
  if (options_.kind == KeyingOutput::kRigctld) {
    std::string host, port;
    if (!ParseRigctldAddress(options_.address, host, port, error, "rigctld")) return false;
    rig_ = std::make_unique<RigctldConnection>(host, port, options_.report);
    rigKeyer_ = std::make_unique<RigctldKeyer>(*rig_, waiter_, options_.report);
    keyer_ = rigKeyer_.get();
    thread_ = std::thread([this] { Run(); });
    return rig_->Connect(error);
  }
  WinKeyerOptions o;
  o.wpm = options_.startWpm;
  o.report = options_.report;
  o.onSent = options_.onSent;
  o.onPaddle = options_.onPaddle;
  winKeyer_ = std::make_unique<WinKeyer>(o);
  if (!winKeyer_->Open(options_.address, error)) {
    winKeyer_.reset();
    return false;
  }
  keyer_ = winKeyer_.get();
  thread_ = std::thread([this] { Run(); });
  return true;
}

std::function<bool()> TextOutput::StopSince(uint64_t stops,
                                            const std::function<bool()>& also) const {
  return [this, stops, also] {
    return closed_.load() || stopsAsked_.load() != stops || (also && also());
  };
}

bool TextOutput::SendChar(char c, int wpm) {
  if (!keyer_ || closed_.load()) return false;
  const uint64_t stops = stopsAsked_.load();
  if (heldAt_ != stops) heldSpaces_.clear();  // typed before a stop: dropped with it
  heldAt_ = stops;
  if (c == ' ') {
    // A space keys nothing by itself: the rig keys the word space when it comes in front
    // of the next character.
    heldSpaces_ += c;
    return true;
  }
  std::string text = heldSpaces_ + c;
  heldSpaces_.clear();
  sending_.fetch_add(1);
  const bool ok = keyer_->Send(text, wpm, StopSince(stops, nullptr));
  sending_.fetch_sub(1);
  return ok;
}

bool TextOutput::SendText(std::string_view text, int wpm, const std::function<bool()>& stop) {
  if (!keyer_ || closed_.load()) return false;
  heldSpaces_.clear();
  const std::function<bool()> stopped = StopSince(stopsAsked_.load(), stop);
  sending_.fetch_add(1);
  const bool ok = keyer_->Send(text, wpm, stopped) && keyer_->Drain(stopped);
  sending_.fetch_sub(1);
  return ok;
}

void TextOutput::Stop() {
  if (!closed_.load() && sending_.load() == 0 && keyer_) {
    const bool idle = rigKeyer_ ? rigKeyer_->BusyUntilUs() <= waiter_.NowUs() : winKeyer_->Idle();
    if (idle) return;
  }
  stopsAsked_.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopPending_ = true;
  }
  cv_.notify_all();
}

void TextOutput::Close() {
  closed_.store(true);
  Stop();
}

void TextOutput::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return quit_ || stopPending_; });
    if (quit_) return;
    stopPending_ = false;
    lock.unlock();
    keyer_->Stop();
    stopsDone_.fetch_add(1);
    lock.lock();
  }
}

// ---------------------------------------------------------------------------------------------

DialPoller::DialPoller(RigctldConnection& rig, std::function<void(double)> onDial, int periodMs)
    : rig_(rig), onDial_(std::move(onDial)), periodMs_(periodMs) {
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
      lock.unlock();
      std::string lines;
      double hz = 0.0;
      if (rig_.Command("f", &lines) == 0 && ParseDialReply(lines, hz) && onDial_) onDial_(hz);
      lock.lock();
      cv_.wait_for(lock, std::chrono::milliseconds(periodMs_), [this] { return quit_; });
    }
  });
}

DialPoller::~DialPoller() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool ParseDialReply(const std::string& lines, double& hz) {
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    std::string_view line(lines.data() + at, end - at);
    at = end + 1;
    if (const size_t colon = line.find(':'); colon != std::string_view::npos)
      line.remove_prefix(colon + 1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
    if (!line.empty() && ec == std::errc() && ptr == line.data() + line.size() &&
        std::isfinite(v) && v > 0.0 && v < 1e12) {
      hz = v;
      return true;
    }
  }
  return false;
}

}  // namespace kestrix::transmit
