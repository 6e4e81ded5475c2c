#include "support/task_pool.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "support/rate_limited_log.hpp"

namespace korvel::support {

TaskPool::TaskPool(unsigned threads)
    : size_(threads == 0 ? std::max(2u, std::thread::hardware_concurrency()) : threads) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Started with the first task: most runs of the program never need them,
    // and idle threads still hold stacks.
    if (threads_.empty()) {
      threads_.reserve(size_);
      for (unsigned i = 0; i < size_; ++i) threads_.emplace_back([this] { work(); });
    }
  }
  ready_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task that throws loses its own work, not the pool's thread.
    try {
      task();
    } catch (const std::exception& e) {
      RateLimitedLog::shared().write(std::string("korvel: a background task failed: ") + e.what());
    } catch (...) {
      RateLimitedLog::shared().write("korvel: a background task failed");
    }
  }
}

TaskPool& TaskPool::shared() {
  // Never destroyed: tasks may still run while the process exits.
  static auto* pool = new TaskPool();
  return *pool;
}

}  // namespace korvel::support
