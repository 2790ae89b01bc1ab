// One background thread that writes files for the GUI thread: a save only queues what is to be
// written, and what is queued before the thread gets to it replaces the older copy.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kvarnlo {

/// `Work` holds what waits to be written (`empty()` when nothing does); `write` writes a taken
/// copy of it on the thread. Letting the writer go writes what still waits, then ends the thread.
template <class Work>
struct WriterThread {
  explicit WriterThread(void (*write_)(Work&)) : write(write_) {}
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;

  ~WriterThread() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
  }

  void (*write)(Work&);
  std::mutex mutex;
  std::condition_variable wake;  // the thread waits here for work
  std::condition_variable idle;  // waiters wait here for the thread to finish
  Work waiting;
  bool writing = false;
  bool stop = false;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return !waiting.empty() || stop; });
      if (waiting.empty()) break;
      Work next = std::exchange(waiting, Work{});
      writing = true;
      lock.unlock();
      write(next);
      next = Work{};  // what was written is freed here too, not on the thread that queued it
      lock.lock();
      writing = false;
      if (waiting.empty()) idle.notify_all();
    }
  }
};

/// Runs `change` on the waiting work under the writer's lock and wakes the thread, started if
/// need be. False, with `change` not run, when the system gives no thread: the caller writes
/// itself.
template <class Work, class Change>
bool queue_write(WriterThread<Work>& writer, Change&& change) {
  std::lock_guard lock(writer.mutex);
  if (!writer.thread.joinable()) {
    try {
      writer.thread = std::thread([&writer] { writer.run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  change(writer.waiting);
  writer.wake.notify_one();
  return true;
}

/// True once nothing waits and nothing is being written; false when `limit` passed first.
template <class Work>
bool wait_until_written(WriterThread<Work>& writer, std::chrono::milliseconds limit) {
  std::unique_lock lock(writer.mutex);
  return writer.idle.wait_for(lock, limit,
                              [&] { return writer.waiting.empty() && !writer.writing; });
}

}  // namespace kvarnlo
