/*
 * Turns one command line into image files: it registers the options, then resolves the device and
 * the instants before any state is read, so a bad option fails first. loadActivity decodes the
 * state with the clock pinned at the build instant, the activity's builders run once, and the same
 * views feed both the separate pictures and the overview sheet. Failures leave as HostError
 * carrying an exit status, while warnings only pile up and are printed after the last file is
 * written.
 */
#include "platform/host/render_command.hpp"

#include "platform/host/device.hpp"
#include "platform/host/stage.hpp"
#include "platform/toolkit/drawing.hpp"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace platform::host {

namespace ui = platform::toolkit;

void addRenderOptions(CLI::App& command, RenderOptions& options) {
  addCommonOptions(command, options.common);
  command.add_option("--built-at", options.builtAt,
                     "when the builders ran: decides the display flag and the timer's box (default: --now)");
  command.add_option("--device", options.device, "the phone whose budgets apply: " + deviceProfileNames())
      ->default_str(defaultDeviceProfile().name);
  command.add_option("--scale", options.scale, "PNG pixels per point")->check(CLI::IsMember({1, 2, 3}))->default_val(3);
  command.add_option("--format", options.format, "png or svg")->check(CLI::IsMember({"png", "svg"}))->default_val("png");
  command.add_option("--presentation", options.presentation, "all, lock-screen, expanded, compact or minimal")
      ->check(CLI::IsMember({"all", "lock-screen", "expanded", "compact", "minimal"}))
      ->default_val("all");
  command.add_option("--out", options.outDir, "the folder to write into")->default_val("out");
  command.add_flag("--strict", options.strict, "exit 1 when there is any warning, for CI");
}

namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test pushes the buffered bytes out, so a full disk shows up as a failed
  // stream here; the destructor would close the file too but report nothing.
  file.close();
  if (!file) throw HostError(exitIOError, "cannot write " + path.string() + ": " + std::strerror(errno));
}

// The picture covers stage.size from the zero point, so the stage has to be laid out at the
// default origin. The size is in points: a PNG of a stage 100 points wide at scale 3 is 300 pixels
// wide.
std::string render(const Stage& stage, ui::ImageFormat format, double scale) {
  auto picture = ui::makePicture(format, stage.size, scale);
  drawStage(stage, picture->canvas());
  return picture->finish();
}

} // namespace

int runRender(const std::vector<AnyWidget>& widgets, const RenderOptions& options, HostIO io) {
  const DeviceProfile device = [&] {
    if (options.device.empty()) return defaultDeviceProfile();
    auto found = findDeviceProfile(options.device);
    if (!found) {
      throw HostError(exitUsage,
                      "--device: no profile named \"" + options.device + "\" (known: " + deviceProfileNames() + ")");
    }
    return *found;
  }();

  // The builders see --built-at; the live views are drawn at --now. Both are
  // checked here so a bad one is reported under its own name.
  if (!options.builtAt.empty()) (void)requireInstant("--built-at", options.builtAt);
  const std::optional<system::Date> now =
      options.common.now.empty() ? std::nullopt : std::optional(requireInstant("--now", options.common.now));
  // A copy whose clock is the build instant. With --built-at 100 and --now 160 the state is loaded
  // and the builders run at 100, and the views are drawn at 160.
  CommonOptions atBuild = options.common;
  atBuild.now = options.builtAt.empty() ? options.common.now : options.builtAt;
  LoadedActivity loaded = loadActivity(widgets, atBuild, io.in);
  // Without --now, drawing uses the instant loadActivity settled on, so building and drawing
  // coincide.
  const system::Date drawn = now.value_or(loaded.now);

  // This has to follow loadActivity, which leaves the clock pinned for the builders.
  BuiltPresentations views{loaded.activity.lockScreen(loaded.staleMark),
                           build(loaded.activity.dynamicIsland(loaded.staleMark))};

  std::shared_ptr<const ui::TextMeasurer> measurer;
  try {
    // The settings below keep only a raw pointer to the measurer, so this shared pointer must
    // outlive each layout made with them.
    measurer = ui::makeSystemTextMeasurer();
  } catch (const ui::FontMissing& e) {
    throw HostError(exitIOError, e.what());
  }
  const StageSettings settings{device, measurer.get(), drawn};

  std::vector<PresentationKind> kinds;
  for (PresentationKind k : allPresentations()) {
    if (options.presentation == "all" || options.presentation == slug(k)) kinds.push_back(k);
  }

  const ui::ImageFormat format = options.format == "svg" ? ui::ImageFormat::svg : ui::ImageFormat::png;
  const std::string extension = options.format == "svg" ? ".svg" : ".png";
  const std::filesystem::path dir(options.outDir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw HostError(exitIOError, "cannot create " + dir.string() + ": " + ec.message());

  std::vector<std::string> warnings = loaded.warnings;
  std::vector<std::filesystem::path> written;
  for (PresentationKind kind : kinds) {
    const Stage stage = makeStage(kind, views, settings);
    warnings.insert(warnings.end(), stage.warnings.begin(), stage.warnings.end());
    const auto path = dir / (slug(kind) + extension);
    // A failed write throws from here: files already written stay on disk, but no warning or path
    // has been printed yet.
    writeFile(path, render(stage, format, options.scale));
    written.push_back(path);
  }
  const auto overviewPath = dir / ("overview" + extension);
  // The overview lays the same presentations out again at other origins. Its warnings are not
  // gathered, so a text that does not fit is reported once.
  writeFile(overviewPath, render(makeOverview(kinds, views, settings), format, options.scale));
  written.push_back(overviewPath);

  for (const std::string& w : warnings) io.err << "warning: " << w << '\n';
  for (const auto& path : written) io.out << path.string() << '\n';
  // --strict changes the status only; by now the files are written and their paths printed.
  return options.strict && !warnings.empty() ? exitWarnings : exitOK;
}

} // namespace platform::host
