// The tool as a process under the limits a machine may set: it either does
// its work or says at once what ran out, with its status; it never starts,
// says it is serving, and then dies in a library that aborts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/wait.h>

namespace {

using ::testing::HasSubstr;

struct ProcessRun {
  int status = -1;
  std::string output; // standard output and error together
};

// Runs the tool under `ulimit -v kib`, killed after ten seconds if it has
// not ended by then, so no process outlives the test.
ProcessRun underMemoryLimit(long kib, const std::string& arguments) {
  const std::string command = "timeout -s KILL 10 sh -c 'ulimit -v " + std::to_string(kib) + "; exec \"$0\" " +
                              arguments + "' '" + OFFER_BINARY + "' 2>&1";
  ProcessRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.output.append(buffer.data(), got);
  const int wait = ::pclose(pipe);
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  return run;
}

TEST(ResourceLimits, TooLittleMemoryIsSaidAtOnceWithItsStatus) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer reserves terabytes of address space for its shadow before
  // main runs, so no address-space limit leaves it room; the release build
  // holds this behaviour.
  GTEST_SKIP() << "a sanitizer's shadow memory cannot run under ulimit -v";
#endif
  // Joined rather than added up: GCC 12 misreads a chain of string additions
  // here as a copy out of bounds (-Warray-bounds) once it is inlined.
  const auto line = [](std::initializer_list<std::string_view> words) {
    std::string out;
    for (std::string_view word : words)
      out.append(out.empty() ? "" : " ").append(word);
    return out;
  };
  const std::string example = line({OFFER_EXAMPLES_DIR "/offer-state.json"});
  const std::string scenario = line({OFFER_EXAMPLES_DIR "/scenario-ends-cleanly.json"});
  const struct {
    long kib;
    std::string arguments;
  } cases[] = {
      {60000, line({"render", example, "--format svg --out /dev/null/none"})},
      {60000, line({"timeline", scenario, "--out /dev/null/none"})},
      {200000, line({"serve", example, "--port 0"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProcessRun run = underMemoryLimit(c.kib, c.arguments);
    EXPECT_EQ(run.status, 71) << run.output;
    EXPECT_THAT(run.output, HasSubstr("the memory limit (ulimit -v)"));
    EXPECT_THAT(run.output, ::testing::Not(HasSubstr("serving")));
  }
  // Checking lays the document out, as every command does, but draws nothing.
  const ProcessRun tight = underMemoryLimit(60000, "check " + example);
  EXPECT_EQ(tight.status, 71) << tight.output;
  const ProcessRun check = underMemoryLimit(160000, "check " + example);
  EXPECT_EQ(check.status, 0) << check.output;
}

} // namespace

namespace {

// What a pipeline, run by bash with pipefail, prints on its standard error
// and standard output, and then "status N".
std::string shell(const std::string& pipeline) {
  FILE* pipe = ::popen(("bash -o pipefail -c \"" + pipeline + "\" 2>&1; echo \"status $?\"").c_str(), "r");
  if (pipe == nullptr) return "cannot start bash";
  std::string output;
  std::array<char, 4096> buffer{};
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), got);
  ::pclose(pipe);
  return output;
}

// Standard output as a shell gives it: a reader that stops early (`| head`)
// ends the tool quietly, as it would end any other tool, once the findings
// on standard error are out; a disk that is full is a failure said once.
TEST(ResourceLimits, AClosedPipeEndsTheToolQuietlyAndAFullDiskSaysSo) {
  // Appended rather than added up: GCC 12 misreads a chain of string
  // additions as a copy out of bounds (-Warray-bounds) once it is inlined.
  const auto tool = [](std::string_view rest) { return std::string("'" OFFER_BINARY "' ").append(rest); };
  const struct {
    std::string pipeline;
    std::string output; // the tool's standard error, then the status
  } cases[] = {
      {tool("rules | true"), "status 141\n"},
      {tool("rules --json | head -c 1 >/dev/null"), "status 141\n"},
      {tool("rules >/dev/full"), "error: cannot write the output\nstatus 74\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell(c.pipeline), c.output) << c.pipeline;
  // The findings are out before the pipe's end is noticed (a reader
  // that ends before the tool writes anything).
  const std::string checked =
      shell(tool("check --json --now 2026-12-16T15:05:00Z '" OFFER_EXAMPLES_DIR "/push-update.json' | true"));
  EXPECT_THAT(checked, HasSubstr("note: the views themselves give"));
  EXPECT_THAT(checked, ::testing::EndsWith("status 141\n"));
  EXPECT_THAT(checked, ::testing::Not(HasSubstr("cannot write")));
}

} // namespace
