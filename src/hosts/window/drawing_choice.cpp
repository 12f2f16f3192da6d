/*
 * Chooses between drawing on the window surface and through an SDL renderer, with a sentence for
 * the log saying why. ChooseDrawing checks in order: an explicit SDL_RENDER_DRIVER, a missing
 * graphics device, SDL having only its software renderer, and an OpenGL renderer string naming a
 * CPU rasteriser; anything else keeps the renderer.
 */
#include "hosts/window/drawing_choice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace appgen {

namespace {

// Mesa's rasterisers that run on the CPU, as their renderer strings name them.
constexpr std::array<std::string_view, 4> kSoftwareRasterisers = {"llvmpipe", "softpipe", "swrast",
                                                                  "software rasterizer"};

// Each character goes through unsigned char before tolower, so bytes above 127 are not passed
// negative; "LLVMpipe" thus matches "llvmpipe".
bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

bool IsSoftwareRasteriser(std::string_view glRenderer) {
  return std::any_of(kSoftwareRasterisers.begin(), kSoftwareRasterisers.end(),
                     [&](std::string_view name) { return ContainsIgnoringCase(glRenderer, name); });
}

bool GraphicsDevicePresent() {
#ifdef __linux__
  std::error_code error;
  // The error_code overloads keep a missing or unreadable /dev/dri from throwing; on error the
  // loop sees no entries and the answer is false.
  if (std::filesystem::exists("/dev/nvidia0", error)) return true;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 is a prefix test: "card0" and "renderD128" both count.
    if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return true;
  }
  return false;
#else
  return true;
#endif
}

DrawingChoice ChooseDrawing(std::string_view userDriver, bool graphicsDevice, std::string_view sdlRenderer,
                            std::string_view glRenderer) {
  // Only the exact value "software" picks surface drawing; any other non-empty value is taken as
  // the name of SDL's renderer.
  if (userDriver == "software") {
    return {WindowDrawing::Surface, "software, as SDL_RENDER_DRIVER asks"};
  }
  if (!userDriver.empty()) {
    return {WindowDrawing::Renderer, "SDL's " + std::string(userDriver) + " renderer, as SDL_RENDER_DRIVER asks"};
  }
  if (!graphicsDevice) return {WindowDrawing::Surface, "software, as there is no graphics device here"};
  if (sdlRenderer == "software") return {WindowDrawing::Surface, "software, SDL having no other renderer"};
  if (IsSoftwareRasteriser(glRenderer)) {
    return {WindowDrawing::Surface,
            "software, as OpenGL here is a software rasteriser (" + std::string(glRenderer) + ")"};
  }
  std::string why = "SDL's " + std::string(sdlRenderer.empty() ? "default" : sdlRenderer) + " renderer";
  if (!glRenderer.empty()) why += " (" + std::string(glRenderer) + ")";
  return {WindowDrawing::Renderer, why};
}

}  // namespace appgen
