#include "server/push/session_thread.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_timer.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace server::push {

namespace asio = boost::asio;

struct SessionThread::Impl {
  Impl(std::function<void()> tick, std::size_t notesMost)
      : tick(std::move(tick)), notesMost(notesMost), work(asio::make_work_guard(io)), timer(io) {}
  std::function<void()> tick;
  const std::size_t notesMost;
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work;
  asio::system_timer timer;
  std::optional<double> armedFor;
  std::atomic<std::size_t> notes{0};
  std::atomic<std::size_t> dropped{0};
  std::thread thread;
  bool done = false;

  void arm(double at) {
    if (armedFor && *armedFor <= at) return;
    armedFor = at;
    const auto when = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(at)));
    timer.expires_at(when);
    timer.async_wait([this](const boost::system::error_code& error) {
      if (error) return;
      armedFor.reset();
      if (!done) tick();
    });
  }
};

SessionThread::SessionThread(std::function<void()> tick, std::size_t notesMost)
    : impl_(std::make_unique<Impl>(std::move(tick), notesMost)) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

SessionThread::~SessionThread() {
  if (impl_->thread.joinable()) drain({});
}

void SessionThread::post(std::function<void()> job) { asio::post(impl_->io, std::move(job)); }

void SessionThread::note(std::function<void(std::size_t)> job) {
  Impl& impl = *impl_;
  if (impl.notes.fetch_add(1) >= impl.notesMost) {
    impl.notes.fetch_sub(1);
    impl.dropped.fetch_add(1);
    return;
  }
  asio::post(impl.io, [&impl, job = std::move(job)] {
    impl.notes.fetch_sub(1);
    job(impl.dropped.exchange(0));
  });
}

void SessionThread::wakeAt(double unixSeconds) {
  if (std::isfinite(unixSeconds)) impl_->arm(unixSeconds);
}

void SessionThread::drain(std::function<void()> last) {
  Impl& impl = *impl_;
  if (!impl.thread.joinable()) return;
  asio::post(impl.io, [&impl, last = std::move(last)] {
    impl.done = true;
    impl.timer.cancel();
    if (last) last();
    impl.work.reset();
  });
  impl.thread.join();
}

} // namespace server::push
