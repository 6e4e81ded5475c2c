#pragma once
// The asynchronous task pool that runs facility commands off the UI thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel::support {

class TaskPool {
 public:
  explicit TaskPool(unsigned threads = 0);  // 0: one per core, at least 2
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);

  // The program's pool.
  static TaskPool& shared();

 private:
  void work();
  const unsigned size_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace korvel::support
