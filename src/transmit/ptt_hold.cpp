#include "transmit/ptt_hold.h"

namespace kestrix::transmit {

namespace {
constexpr auto r = std::memory_order_relaxed;
constexpr int kLeadSliceMs = 5;
}  // namespace

PttHold::PttHold(std::shared_ptr<PttLine> ptt, int leadMs, int tailMs)
    : ptt_(std::move(ptt)), leadMs_(leadMs), tailMs_(tailMs), thread_([this] { Run(); }) {}

PttHold::~PttHold() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
  Release();
}

void PttHold::SetLocked(bool on) {
  changes_.fetch_add(1, r);
  if (!ptt_->SetPtt(on) && on) {
    // Half raised is not a state to leave a transmitter in.
    ptt_->SetPtt(false);
    up_.store(false, r);
    return;
  }
  up_.store(on, r);
}

bool PttHold::Raise() {
  const uint64_t releases = releases_.load(r);
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropPending_ = false;
    if (closed_) return false;
    if (up_.load(r)) return true;
    SetLocked(true);
    if (!up_.load(r)) return false;
  }
  for (int waited = 0; waited < leadMs_; waited += kLeadSliceMs) {
    if (releases_.load(r) != releases) return false;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::min(kLeadSliceMs, leadMs_ - waited)));
  }
  return releases_.load(r) == releases;
}

void PttHold::Done() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!up_.load(r)) return;
    dropPending_ = true;
    dropAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(tailMs_);
  }
  cv_.notify_all();
}

void PttHold::Release() {
  releases_.fetch_add(1, r);
  std::lock_guard<std::mutex> lock(mu_);
  dropPending_ = false;
  // Asked even when it is thought down: a release is never wrong, and an output that
  // failed to take the last change is given another chance.
  SetLocked(false);
}

void PttHold::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (dropPending_) return;
  }
  Release();
}

void PttHold::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  Release();
}

void PttHold::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!quit_) {
    if (!dropPending_) {
      cv_.wait(lock);
      continue;
    }
    if (cv_.wait_until(lock, dropAt_) == std::cv_status::timeout && dropPending_ &&
        std::chrono::steady_clock::now() >= dropAt_) {
      dropPending_ = false;
      SetLocked(false);
    }
  }
}

}  // namespace kestrix::transmit
