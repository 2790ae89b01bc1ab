// Unbounded FIFO channel: many senders, one receiver, non-blocking receive.
#pragma once

#include <deque>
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
};

template <typename T>
struct Sender {
  std::shared_ptr<ChannelCore<T>> core;

  /// Queues a value; dropped silently when the receiver is gone.
  void send(T value) const {
    std::lock_guard lock(core->mutex);
    if (core->receiver_alive) core->queue.push_back(std::move(value));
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
