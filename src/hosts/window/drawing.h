#pragma once
// The picture put into the window, in one of two ways: through a renderer, which scales a
// texture holding the picture (only the damaged areas uploaded), or straight onto the
// window's surface, scaled here (only the damaged rectangles updated). Either way
// letter-boxed in black, at whole multiples where the person asked for them.

#include <SDL.h>

#include <optional>

#include "hosts/window/picture.h"
#include "hosts/window/scaler.h"
#include "hosts/window/sdl_handles.h"
#include "pc/renderer.h"

namespace appgen {

class WindowCanvas {
 public:
  // `renderer`: the picture goes through it; none: onto the window's surface.
  WindowCanvas(SDL_Window* window, SdlPointer<SDL_Renderer> renderer, bool integerScale);

  // Puts what `damage` covers of `frame` into the window and shows it.
  void Draw(const Frame& frame, const Damage& damage);
  // Shows again what was drawn last (the window was uncovered).
  void Expose();
  // The renderer's textures are gone (its targets or device were reset): the next Draw
  // makes the picture's anew.
  void LoseTexture();

 private:
  void DrawOnSurface(const Frame& frame, const Damage& damage);
  void Upload(const Frame& frame, const Damage& damage);
  void Present();

  SDL_Window* window_;
  bool integerScale_;
  // Drawing through a renderer: the picture in a texture it scales.
  SdlPointer<SDL_Renderer> renderer_;
  SdlPointer<SDL_Texture> texture_;
  Size textureSize_;
  // Drawing on the window's surface: how the picture maps onto the surface as it was.
  std::optional<PictureScaler> scaler_;
  SDL_Surface* scaledOn_ = nullptr;
};

}  // namespace appgen
