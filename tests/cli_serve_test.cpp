// The serve command's refusals, each before it starts serving: what it will
// not watch, what it cannot read, and an address it cannot listen on.
#include "cli/preview_server.hpp"
#include "cli_test_support.hpp"
#include "platform/toolkit/drawing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using ::testing::HasSubstr;

class ServeCommand : public testing_support::ScratchDirTest {};

TEST_F(ServeCommand, RefusesWhatItCannotServeBeforeListening) {
  // A port held by another server: the command must fail on it, not wait.
  const auto widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = platform::toolkit::makeSystemTextMeasurer();
  const auto holder = server::makePreviewServer(cli::previewHandlers({&widgets.front(), measurer.get(), {}}), "held", "{}");
  const int taken = holder->bind("127.0.0.1", 0);

  const std::string big = file("big.json", "{\"perWeekText\": \"" + std::string(40 * 1024, 'x') + "\"}");
  const std::string fifo = (dir / "pipe.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"serve", "-"}, cli::exitUsage, "standard input cannot be watched"},
      {{"serve", (dir / "missing.json").string()}, cli::exitNoInput, "cannot read"},
      {{"serve", dir.string()}, cli::exitNoInput, "it is a directory"},
      // Opened without waiting for a writer that may never come.
      {{"serve", fifo}, cli::exitNoInput, "it is a FIFO"},
      {{"serve", "/dev/zero"}, cli::exitNoInput, "it is a device"},
      {{"serve", big}, cli::exitDataError, "more than the preview takes"},
      {{"serve", "--port", std::to_string(taken)}, cli::exitUnavailable, "cannot listen on 127.0.0.1:" + std::to_string(taken)},
      {{"serve", "--port", "70000"}, cli::exitUsage, "--port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const testing_support::CliRun r = testing_support::runCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
}

} // namespace
