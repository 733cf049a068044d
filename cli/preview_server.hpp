#pragma once

#include "cli/command.hpp"
#include "platform/system/version.hpp"
#include "server/preview_server.hpp"
#include "simulator/device/device.hpp"
#include "simulator/preview/options.hpp"
#include "simulator/preview/preview.hpp"

#include "platform/system/memory_gate.hpp"
#include "platform/toolkit/drawing.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"

#include <malloc.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The tool's side of the preview server: the simulator's answers it is
// handed, and the one entry of the module it lives in.
//
// The server is a module of its own that `serve` opens when it starts, so no
// other command loads the network code or starts its threads. It is reached
// through an interface, and what it asks of the simulator is handed to it as
// functions rather than linked in, which keeps one copy of the simulator
// (and of its font lock) in the process.
namespace cli {

// A server that cannot start, as the command says it: an address that
// cannot be listened on is 69, and a port another program holds says how to
// choose another; a system that will not give threads or memory is 71.
inline Failure listenFailure(const server::StartError& error) {
  using Kind = server::StartError::Kind;
  if (error.kind == Kind::portInUse)
    return Failure(exitUnavailable,
                   std::string(error.what()) + "; choose another with --port N, or --port 0 for any free one");
  return Failure(error.kind == Kind::cannotListen ? exitUnavailable : exitOSError, error.what());
}

// What `serve` gives the page beyond frames: writing the file it serves,
// and a folder of golden pictures to compare with. None of either: the
// page offers neither.
struct PreviewServing {
  std::function<server::SaveOutcome(const std::string& text)> save = {};
  std::function<std::optional<std::string>(const std::string& name)> golden = {};
  // How the page names the folder of goldens.
  std::string goldenFolder = {};
};

// The simulator's answers for the given settings, which must outlive them;
// every request draws within `drawingMemory` bytes at once.
inline server::PreviewHandlers previewHandlers(simulator::PreviewSettings settings,
                                               std::size_t drawingMemory = simulator::rules::previewDrawingMemory,
                                               PreviewServing serving = {}) {
  if (!settings.memory) settings.memory = simulator::makePreviewMemory();
  // Held by the handlers, which every request goes through.
  std::shared_ptr<platform::system::MemoryGate> gate;
  if (settings.drawingMemory == nullptr) {
    gate = std::make_shared<platform::system::MemoryGate>(drawingMemory);
    settings.drawingMemory = gate.get();
  }
  if (serving.golden) settings.golden = serving.golden;
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const simulator::DeviceProfile& d : simulator::deviceProfiles())
    devices.push_back(d.name);
  nlohmann::ordered_json options = simulator::previewOptions(*settings.widget, settings.today);
  options["save"] = static_cast<bool>(serving.save);
  options["goldens"] = serving.golden ? nlohmann::ordered_json(serving.goldenFolder) : nlohmann::ordered_json(nullptr);
  return server::PreviewHandlers{
      .render = [settings, gate](std::string_view body) { return simulator::previewRender(settings, body); },
      .check = [settings, gate](std::string_view body) { return simulator::previewCheck(settings, body); },
      .compare = [settings, gate](std::string_view body) { return simulator::previewCompare(settings, body); },
      .save = std::move(serving.save),
      .options = options.dump(),
      .refusal = [](std::string_view code,
                    std::string message) { return simulator::refusalBody(code, std::move(message)); },
      .textProblem = [](const std::string& text) { return simulator::textProblem(text); },
      // What was kept for the next request, the pixels kept for the next
      // picture and what the allocator holds free go back: a preview left
      // open after a session of scrubbing holds what it needs to serve, not
      // what it drew with.
      .idle =
          [memory = settings.memory] {
            simulator::forget(*memory);
            platform::toolkit::releaseKeptPixels();
            ::malloc_trim(0);
          },
      .facts = {{"devices", devices},
                {"device", simulator::defaultDeviceProfile().name},
                {"systemVersion", platform::system::SystemVersion::defaultVersion.string()}},
  };
}

// The module's one entry, looked up by this name once it is opened.
using MakePreviewServerEntry = server::PreviewServer* (*)(server::PreviewHandlers* handlers, std::string* source,
                                                          std::string* text);
inline constexpr const char* makePreviewServerEntryName = "offer_activity_make_preview_server";

// A provider token made by the push service's own code (the module's), so a
// token it makes is one it takes.
using ProviderTokenEntry = bool (*)(const std::string* pem, const std::string* keyId, const std::string* teamId,
                                    long long issuedAt, std::string* out);
inline constexpr const char* providerTokenEntryName = "offer_activity_provider_token";

// An entry of the servers' module (the preview's and the push service's),
// opened once; a failure says which file was looked for.
void* serverModuleEntry(const char* name);

} // namespace cli
