// Unbounded FIFO channel: many senders, one receiver, non-blocking receive.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kvarnlo {

template <typename T>
struct ChannelCore {
  std::mutex mutex;
  std::deque<T> queue;
  bool receiver_alive = true;
  std::function<void()> wake;  // tells the receiving thread that something waits
};

template <typename T>
struct Sender {
  std::shared_ptr<ChannelCore<T>> core;

  /// Queues a value and wakes the receiver; dropped silently when the receiver is gone.
  void send(T value) const {
    std::function<void()> wake;
    {
      std::lock_guard lock(core->mutex);
      if (!core->receiver_alive) return;
      core->queue.push_back(std::move(value));
      wake = core->wake;
    }
    if (wake) wake();
  }
};

template <typename T>
struct Receiver {
  std::shared_ptr<ChannelCore<T>> core;

  Receiver() = default;
  explicit Receiver(std::shared_ptr<ChannelCore<T>> c) : core(std::move(c)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!core) return;
    std::lock_guard lock(core->mutex);
    core->receiver_alive = false;
    core->queue.clear();
  }

  /// Called by every send from then on, on the sending thread.
  void set_wake(std::function<void()> wake) {
    std::lock_guard lock(core->mutex);
    core->wake = std::move(wake);
  }

  /// The oldest waiting value, or nothing; never waits.
  std::optional<T> try_receive() {
    std::lock_guard lock(core->mutex);
    if (core->queue.empty()) return std::nullopt;
    T value = std::move(core->queue.front());
    core->queue.pop_front();
    return value;
  }
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<ChannelCore<T>>();
  return {Sender<T>{core}, Receiver<T>(core)};
}

}  // namespace kvarnlo
