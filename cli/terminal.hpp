#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

// What reaches a terminal. Messages quote what they were handed (a file
// name, a key, an option's text), and any of it may be bytes that are not
// UTF-8 or a control that would steer the terminal; every line the tool
// writes passes through here on its way out, so none of it arrives raw,
// whichever message quoted it.
namespace cli {

// A stream buffer in front of another: lines go on with every byte that is
// not printable UTF-8 escaped (\xNN, \uXXXX); newlines and tabs stay. A
// character split over two writes is held until it is whole.
class DisplayFilter final : public std::streambuf {
public:
  explicit DisplayFilter(std::streambuf* target) : target_(target) {}
  ~DisplayFilter() override;
  DisplayFilter(const DisplayFilter&) = delete;
  DisplayFilter& operator=(const DisplayFilter&) = delete;

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

private:
  // Sends on what is pending: whole lines, or everything but an unfinished
  // character when `all` is false, everything when it is true.
  bool pass(bool all);

  std::streambuf* target_;
  std::string pending_;
  bool failed_ = false;
};

// A name as a message quotes it: in double quotes, with a newline, a return,
// a tab, a quote and a backslash escaped, so a name cannot end a line and
// forge the next one (the filter keeps newlines, which messages need).
std::string quotedName(std::string_view name);
// A name as it is, unless it holds a character quotedName escapes; then
// quoted. For messages and lists that have always shown plain names bare.
std::string shownName(std::string_view name);

// An output stream through a DisplayFilter.
class DisplayStream final : public std::ostream {
public:
  explicit DisplayStream(std::ostream& target) : std::ostream(nullptr), filter_(target.rdbuf()) { rdbuf(&filter_); }

private:
  DisplayFilter filter_;
};

// Lines for a terminal that may not be read as fast as they come (a parent
// that has not read its child's pipe yet): they are written on a thread of
// their own, so whoever says them never waits for the reader. What waits is
// bounded; past it lines are left out, and how many is said once the writer
// catches up. Two streams, each with its own order, as standard output and
// standard error are.
class TerminalQueue {
public:
  TerminalQueue(std::ostream& out, std::ostream& err, std::size_t mostBytes = std::size_t{1} << 20);
  ~TerminalQueue();
  TerminalQueue(const TerminalQueue&) = delete;
  TerminalQueue& operator=(const TerminalQueue&) = delete;

  void say(std::string out, std::string err = {});
  // The same, standard error's text made by `err` on the writer's thread:
  // whoever says it does not pay for its wording.
  void say(std::string out, std::function<std::string()> err);
  // Writes what waits, for at most `patience`; a reader that never reads
  // does not hold the tool's end.
  void stop(std::chrono::milliseconds patience = std::chrono::milliseconds(3000));
  std::size_t dropped() const;

  struct State;

private:
  void enqueue(std::string out, std::string err, std::function<std::string()> made);
  // Shared with the writer, which may outlive this when its reader never reads.
  std::shared_ptr<State> state_;
  std::thread thread_;
};

} // namespace cli
