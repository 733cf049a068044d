#include "server/worker_pool.hpp"

#include "server/preview_server.hpp"

#include <cstring>
#include <memory>
#include <utility>

namespace server {

Thread::Thread(std::size_t stackBytes, std::function<void()> body, const std::string& what, const char* name)
    : body_(std::move(body)) {
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, stackBytes);
  const int error = ::pthread_create(&thread_, &attributes, &Thread::start, this);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) {
    throw StartError(StartError::Kind::noResources, "cannot start the preview's " + what + " (" + std::strerror(error) +
                                                        "); raise the limit on memory or threads (ulimit -v, -u)");
  }
  joinable_ = true;
  if (name != nullptr) ::pthread_setname_np(thread_, name);
}

Thread::~Thread() { join(); }

void Thread::join() {
  if (!joinable_) return;
  ::pthread_join(thread_, nullptr);
  joinable_ = false;
}

void* Thread::start(void* self) {
  static_cast<Thread*>(self)->body_();
  return nullptr;
}

WorkerPool::WorkerPool(std::size_t threads, std::size_t cap, std::size_t stackBytes, std::function<void()> idle,
                       std::chrono::milliseconds idleAfter)
    : cap_(cap), idle_(std::move(idle)), idleAfter_(idleAfter) {
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.push_back(std::make_unique<Thread>(
          stackBytes, [this] { work(); }, std::to_string(threads) + " worker threads", "preview-draw"));
    }
  } catch (...) {
    stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || busy_ + jobs_.size() >= cap_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::cancelQueued() {
  std::deque<Job> cancelled;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cancelled.swap(jobs_);
  }
  wake_.notify_all();
  for (Job& job : cancelled)
    job(false);
}

void WorkerPool::stop() {
  cancelQueued();
  std::lock_guard lock(joining_);
  for (auto& thread : threads_)
    thread->join();
  threads_.clear();
}

void WorkerPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [&] { return stopping_ || !jobs_.empty(); };
      // One worker waits out the quiet after the last job, the others sleep.
      while (worked_ && idle_ && busy_ == 0 && !ready()) {
        if (wake_.wait_for(lock, idleAfter_, ready)) break;
        if (busy_ != 0 || !worked_) continue;
        worked_ = false;
        lock.unlock();
        idle_();
        lock.lock();
      }
      wake_.wait(lock, ready);
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
    }
    job(true);
    // What the job holds (its connection among them) goes before the next
    // one is taken, not when the thread next wakes.
    job = nullptr;
    std::lock_guard lock(mutex_);
    --busy_;
    worked_ = true;
  }
}

} // namespace server
