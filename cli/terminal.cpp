#include "cli/terminal.hpp"

#include "platform/system/unicode.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <streambuf>
#include <utility>

namespace cli {

namespace {

// How many bytes at the end of `text` begin a UTF-8 character that is not
// finished yet, and may be finished by the next write.
std::size_t unfinishedTail(const std::string& text) {
  const std::size_t look = std::min<std::size_t>(3, text.size());
  for (std::size_t back = 1; back <= look; ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue; // a continuation: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// Past this, pending bytes go on even without a line end.
constexpr std::size_t pendingLimit = 1 << 16;

} // namespace

DisplayFilter::~DisplayFilter() { pass(true); }

bool DisplayFilter::pass(bool all) {
  std::size_t upto = pending_.size();
  if (!all) upto -= unfinishedTail(pending_);
  if (upto == 0) return !failed_;
  const std::string shown =
      platform::system::unicode::escapedForDisplay(std::string_view(pending_).substr(0, upto), true);
  pending_.erase(0, upto);
  if (target_ == nullptr || target_->sputn(shown.data(), static_cast<std::streamsize>(shown.size())) !=
                                static_cast<std::streamsize>(shown.size())) {
    failed_ = true;
  }
  return !failed_;
}

DisplayFilter::int_type DisplayFilter::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (c == '\n' || pending_.size() >= pendingLimit) {
    if (!pass(false)) return traits_type::eof();
  }
  return c;
}

std::streamsize DisplayFilter::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  if (pending_.find('\n') != std::string::npos || pending_.size() >= pendingLimit) {
    if (!pass(false)) return 0;
  }
  return n;
}

int DisplayFilter::sync() {
  if (!pass(false)) return -1;
  return target_ != nullptr && target_->pubsync() == 0 ? 0 : -1;
}

std::string quotedName(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    default: out += c;
    }
  }
  return out + "\"";
}

std::string shownName(std::string_view name) {
  return name.find_first_of("\n\r\t\"\\") == std::string_view::npos ? std::string(name) : quotedName(name);
}

struct TerminalQueue::State {
  State(std::ostream& out, std::ostream& err, std::size_t mostBytes) : out(out), err(err), mostBytes(mostBytes) {}
  std::ostream& out;
  std::ostream& err;
  const std::size_t mostBytes;
  std::mutex mutex;
  std::condition_variable changed;
  struct Message {
    std::string out;
    std::string err;
    std::function<std::string()> made;
  };
  std::deque<Message> waiting;
  std::size_t waitingBytes = 0;
  std::size_t dropped = 0, droppedTold = 0;
  bool writing = false, stopping = false, idle = false;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      idle = true;
      changed.wait(lock, [&] { return stopping || !waiting.empty(); });
      idle = false;
      if (waiting.empty()) return;
      // What comes in the next moment is written with this, and whoever says
      // it meanwhile wakes nobody: under a burst, a wake a line would cost
      // the sayer more than the line.
      if (!stopping) changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return stopping; });
      // Everything that waits goes in one write to each stream: under a
      // burst, a write per line would cost a wake and a system call each.
      std::deque<Message> taken;
      taken.swap(waiting);
      waitingBytes = 0;
      const std::size_t untold = dropped - droppedTold;
      droppedTold = dropped;
      writing = true;
      lock.unlock();
      std::string o = untold > 0 ? "(" + std::to_string(untold) +
                                       " message(s) left out: the terminal was not read as fast as they came)\n"
                                 : std::string();
      for (Message& m : taken) {
        o += m.out;
        std::string findings = m.made ? m.made() : std::move(m.err);
        // A message's findings follow its lines; each stream keeps its own order.
        if (findings.empty()) continue;
        if (!o.empty()) out << o << std::flush;
        o.clear();
        err << findings << std::flush;
      }
      if (!o.empty()) out << o << std::flush;
      lock.lock();
      writing = false;
      changed.notify_all();
    }
  }
};

TerminalQueue::TerminalQueue(std::ostream& out, std::ostream& err, std::size_t mostBytes)
    : state_(std::make_shared<State>(out, err, mostBytes)), thread_([state = state_] { state->run(); }) {}

TerminalQueue::~TerminalQueue() { stop(); }

void TerminalQueue::say(std::string out, std::string err) {
  if (out.empty() && err.empty()) return;
  enqueue(std::move(out), std::move(err), nullptr);
}

void TerminalQueue::say(std::string out, std::function<std::string()> err) {
  enqueue(std::move(out), {}, std::move(err));
}

void TerminalQueue::enqueue(std::string out, std::string err, std::function<std::string()> made) {
  State& s = *state_;
  {
    const std::lock_guard lock(s.mutex);
    // What it will say is not known yet: a finding's line or two.
    const std::size_t bytes = out.size() + err.size() + (made ? 256 : 0);
    if (s.waitingBytes + bytes > s.mostBytes) {
      ++s.dropped;
      return;
    }
    s.waitingBytes += bytes;
    s.waiting.push_back(State::Message{std::move(out), std::move(err), std::move(made)});
    // A writer at work takes this with what it takes next.
    if (!s.idle) return;
  }
  s.changed.notify_one();
}

std::size_t TerminalQueue::dropped() const {
  const std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

void TerminalQueue::stop(std::chrono::milliseconds patience) {
  if (!thread_.joinable()) return;
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  const bool done = s.changed.wait_for(lock, patience, [&] { return s.waiting.empty() && !s.writing; });
  s.stopping = true;
  lock.unlock();
  s.changed.notify_all();
  // A writer held by a reader that never reads stays blocked in its write
  // until the process ends; it holds the state it needs.
  if (done)
    thread_.join();
  else
    thread_.detach();
}

} // namespace cli
