// Outputs never replace what is not the tool's to replace: a pipe or a
// terminal the user names is written through, a link, socket or directory is
// refused with nothing replaced, and a regular file is replaced whole.
#include "cli/command.hpp"
#include "cli/output_files.hpp"
#include "cli/terminal.hpp"
#include "cli_test_support.hpp"
#include "simulator/stage/render.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The status a write ends with (0 when it succeeds) and its message.
std::pair<int, std::string> attempt(const std::function<void()>& write) {
  try {
    write();
    return {0, ""};
  } catch (const cli::Failure& failure) {
    return {failure.status, failure.what()};
  }
}

void makeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

class OutputFiles : public testing_support::ScratchDirTest {};

TEST_F(OutputFiles, ANamedFileIsReplacedWrittenThroughOrRefusedByWhatItIs) {
  const fs::path elsewhere = file("elsewhere.json", "precious");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, 0, ""},
      {"a regular file", [&](const fs::path& p) { std::ofstream(p) << "old"; }, 0, ""},
      {"a symbolic link to a file", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); }, 74, "symbolic link"},
      {"a dangling symbolic link", [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); }, 74,
       "symbolic link"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, 74, "a directory"},
      {"a socket", [](const fs::path& p) { makeSocket(p); }, 74, "a socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / (std::string("out-") + std::to_string(&c - cases));
    c.plant(target);
    const fs::file_type before = fs::symlink_status(target).type();
    const auto [status, message] = attempt([&] { cli::writeNamedFile(target, "new"); });
    EXPECT_EQ(status, c.status) << message;
    EXPECT_THAT(message, HasSubstr(c.message));
    if (status == 0) {
      EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
      EXPECT_EQ(contents(target), "new");
    } else {
      EXPECT_THAT(message, HasSubstr("nothing was replaced"));
      EXPECT_EQ(fs::symlink_status(target).type(), before);
    }
  }
  EXPECT_EQ(contents(elsewhere), "precious");
}

TEST_F(OutputFiles, APipeOrATerminalIsWrittenThroughNeverReplaced) {
  // A FIFO, by its name and through a link (as /dev/stdout is one), read by
  // another thread as a shell's reader would.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir / "link-to-fifo");
  for (const fs::path& named : {fifo, dir / "link-to-fifo"}) {
    SCOPED_TRACE(named.string());
    std::string read;
    std::thread reader([&] { read = contents(fifo); });
    const auto [status, message] = attempt([&] { cli::writeNamedFile(named, "through"); });
    reader.join();
    EXPECT_EQ(status, 0) << message;
    EXPECT_EQ(read, "through");
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  }
  // The system's /dev/null stays the device it is, whoever runs this.
  const auto [status, message] = attempt([] { cli::writeNamedFile("/dev/null", "baseline"); });
  EXPECT_EQ(status, 0) << message;
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
}

TEST_F(OutputFiles, AFolderReplacesPlantedLinksRefusesSpecialFilesAndKeepsItsOldSetOnFailure) {
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const fs::path elsewhere = file("elsewhere.png", "precious");
  fs::create_symlink(elsewhere, out / "a.png");
  const auto [linkStatus, linkMessage] = attempt([&] {
    cli::writeArtifacts(out, {{"a.png", "new a", nullptr}, {"b.png", "new b", nullptr}});
  });
  EXPECT_EQ(linkStatus, 0) << linkMessage;
  EXPECT_EQ(fs::symlink_status(out / "a.png").type(), fs::file_type::regular);
  EXPECT_EQ(contents(out / "a.png"), "new a");
  EXPECT_EQ(contents(elsewhere), "precious");

  // A name taken by a FIFO is refused before anything is written: the old
  // set stays whole and no temporary is left behind.
  ASSERT_EQ(::mkfifo((out / "c.png").c_str(), 0600), 0);
  const auto [status, message] = attempt([&] {
    cli::writeArtifacts(out, {{"a.png", "newer a", nullptr}, {"c.png", "c", nullptr}});
  });
  EXPECT_EQ(status, 74);
  EXPECT_THAT(message, HasSubstr("nothing was replaced"));
  EXPECT_EQ(contents(out / "a.png"), "new a");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out))
    ++entries;
  EXPECT_EQ(entries, 3u);
}

TEST_F(OutputFiles, AWriteThatFailsOnTheWayLeavesTheOldSetWhole) {
  // A disk that fills up on the second file: files are limited to 16 bytes.
  const fs::path out = dir / "out";
  fs::create_directories(out);
  std::ofstream(out / "a.png") << "old a";
  std::ofstream(out / "b.png") << "old b";
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto [status, message] = attempt([&] {
    cli::writeArtifacts(out, {{"a.png", "new a", nullptr}, {"b.png", std::string(64, 'b'), nullptr}});
  });
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(status, 74) << message;
  EXPECT_EQ(contents(out / "a.png"), "old a");
  EXPECT_EQ(contents(out / "b.png"), "old b");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out))
    ++entries;
  EXPECT_EQ(entries, 2u) << "a temporary file was left";
}

TEST(QuotedNames, CannotEndALineOrAQuote) {
  EXPECT_EQ(cli::quotedName("a\nwarning: forged\tname\"\\"), R"("a\nwarning: forged\tname\"\\")");
}

TEST_F(OutputFiles, ANewlineInANameCannotForgeALine) {
  const std::string forged = (dir / "a\nerror: forged").string();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check", forged}, {"render", forged, "--now", "2026-12-16T15:05:00Z", "--out", (dir / "out").string()}}) {
    const auto run = testing_support::runCli(args);
    EXPECT_EQ(run.status, 66) << run.err;
    EXPECT_THAT(run.err, HasSubstr("cannot read \"" + (dir / "a\\nerror: forged").string() + "\""));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("\nerror: forged")));
  }
}

TEST_F(OutputFiles, BaselineToTheSystemsNullDeviceLeavesItADevice) {
  const std::string state = testing_support::exampleText("offer-state.json");
  const auto run = testing_support::runCli(
      {"check", file("state.json", state), "--now", "2026-12-16T15:05:00Z", "--write-baseline", "/dev/null"});
  EXPECT_NE(run.status, 74) << run.err;
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
}

} // namespace
