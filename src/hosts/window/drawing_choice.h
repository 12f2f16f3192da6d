#pragma once
// How the window draws: through an SDL renderer (a texture the graphics card scales), or
// on the CPU straight into the window's surface, sending the X server only the
// rectangles that changed. Where OpenGL is itself a software rasteriser, the second is
// far cheaper than the first.

#include <string>
#include <string_view>

namespace appgen {

enum class WindowDrawing { Surface, Renderer };

struct DrawingChoice {
  WindowDrawing drawing = WindowDrawing::Surface;
  std::string why;  // for the log line
};

// Whether an OpenGL renderer string names a rasteriser that runs on the CPU.
bool IsSoftwareRasteriser(std::string_view glRenderer);

// Whether the machine has a graphics device for OpenGL to run on (on Linux a node in
// /dev/dri or NVIDIA's /dev/nvidia0). Without one OpenGL could only rasterise on the CPU,
// and loading it just to learn that would cost the start a good part of a second.
bool GraphicsDevicePresent();

// The choice from what is known: `userDriver` is SDL_RENDER_DRIVER as the user set it
// (empty when unset; it wins), `graphicsDevice` what GraphicsDevicePresent says,
// `sdlRenderer` the name of the renderer SDL picked by itself and `glRenderer` OpenGL's
// renderer string (each empty when not known).
DrawingChoice ChooseDrawing(std::string_view userDriver, bool graphicsDevice, std::string_view sdlRenderer,
                            std::string_view glRenderer);

}  // namespace appgen
