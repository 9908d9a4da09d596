#pragma once
// How many sheets a run holds in memory at once: jobs that mostly wait for the file system may be
// many, but only this many of them load, convert and write a sheet at a time.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tvx {

class SheetsInHand {
 public:
  explicit SheetsInHand(std::size_t most) : free_(most) {}
  SheetsInHand(const SheetsInHand&) = delete;
  SheetsInHand& operator=(const SheetsInHand&) = delete;

  // One sheet held while it lives: waits for room first.
  class Held {
   public:
    explicit Held(SheetsInHand& hand) : hand_(hand) {
      std::unique_lock lock(hand_.mutex_);
      hand_.room_.wait(lock, [this] { return hand_.free_ > 0; });
      --hand_.free_;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      {
        const std::lock_guard lock(hand_.mutex_);
        ++hand_.free_;
      }
      hand_.room_.notify_one();
    }

   private:
    SheetsInHand& hand_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t free_;
};

}  // namespace tvx
