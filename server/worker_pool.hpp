#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace server {

// A thread with a stack of the given size, joined by its owner. Every thread
// of the server is one, so the address space it takes is known up front and
// the fuzzer runs the request handling on as small a stack as it has here.
class Thread {
public:
  // Throws a StartError (noResources) when the system will not make it;
  // `what` names the thread in that message. `name` is the one `top -H` and
  // a debugger show (at most 15 bytes).
  Thread(std::size_t stackBytes, std::function<void()> body, const std::string& what, const char* name = nullptr);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  void join();

private:
  static void* start(void* self);
  std::function<void()> body_;
  pthread_t thread_{};
  bool joinable_ = false;
};

// The threads frames are drawn on. Bounded twice: a fixed number of threads,
// made before the server says it is serving, and a cap on what is drawn or
// waiting, past which a request is refused at once instead of queued behind
// a burst it would only lengthen.
class WorkerPool {
public:
  // Called once on a worker with `run` true, or with `run` false when the
  // pool stops before its turn (on the thread that stops it): either way it
  // answers its request.
  using Job = std::function<void(bool run)>;

  // `idle` is called on a worker once no job has been drawn or waiting for
  // `idleAfter` since the last one ended: what drawing held can go back to
  // the system then.
  WorkerPool(std::size_t threads, std::size_t cap, std::size_t stackBytes, std::function<void()> idle = {},
             std::chrono::milliseconds idleAfter = std::chrono::seconds(1));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False, and the job dropped uncalled, when `cap` jobs are drawn or waiting
  // already, or the pool is stopping.
  bool submit(Job job);
  // Cancels what waits, from any thread; what runs finishes.
  void cancelQueued();
  // Cancels what waits, lets what runs finish, and joins the threads.
  void stop();

private:
  void work();

  std::size_t cap_;
  std::function<void()> idle_;
  std::chrono::milliseconds idleAfter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t busy_ = 0;
  // A job ended since the pool was last idle.
  bool worked_ = false;
  bool stopping_ = false;
  std::mutex joining_;
  std::vector<std::unique_ptr<Thread>> threads_;
};

} // namespace server
