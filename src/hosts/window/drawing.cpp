/*
 * Puts each frame into an SDL window by one of two paths. With a renderer, damaged areas are
 * uploaded into a streaming texture that Present scales onto a black-cleared target. Without one,
 * a PictureScaler writes scaled pixels straight into the window surface and only the changed
 * rectangles are pushed. Expose shows again what exists, and LoseTexture makes the next Upload
 * build and fill the texture anew.
 */
#include "hosts/window/drawing.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace appgen {

WindowCanvas::WindowCanvas(SDL_Window* window, SdlPointer<SDL_Renderer> renderer,
                           bool integerScale)
    : window_(window), integerScale_(integerScale), renderer_(std::move(renderer)) {}

void WindowCanvas::Draw(const Frame& frame, const Damage& damage) {
  if (renderer_) {
    Upload(frame, damage);
    Present();
  } else {
    DrawOnSurface(frame, damage);
  }
}

void WindowCanvas::Expose() {
  if (renderer_) {
    Present();
  } else {
    SDL_UpdateWindowSurface(window_);
  }
}

void WindowCanvas::LoseTexture() {
  texture_.reset();
  textureSize_ = {};
}

void WindowCanvas::DrawOnSurface(const Frame& frame, const Damage& damage) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) throw FrontEndError("cannot draw in the window");
  const SDL_PixelFormat& format = *surface->format;
  // The scaler writes 32-bit pixels placed by channel shifts alone, so a surface that is not four
  // bytes a pixel with full 8-bit channels is refused with exit code 2.
  if (format.BytesPerPixel != 4 || format.Rloss != 0 || format.Gloss != 0 || format.Bloss != 0) {
    throw ProgramExit{2, "appgen: the window's pixels are not 8 bits a colour; try SDL_RENDER_DRIVER=opengl"};
  }
  const Size picture{frame.width, frame.height};
  const PictureRect place = PlacePicture({surface->w, surface->h}, picture, integerScale_);
  // A new surface, size or picture size: everything again, the letter-box too.
  const bool all = damage.all || surface != scaledOn_ || !scaler_ || scaler_->picture() != picture ||
                   scaler_->place() != place;
  // The scaler is remade when the surface, picture size or placement changes, and the whole
  // surface is then cleared so no earlier border or picture stays behind.
  if (all) {
    scaler_.emplace(picture, place,
                    PixelLayout{format.Rshift, format.Gshift, format.Bshift, format.Amask});
    scaledOn_ = surface;
  }
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
  std::vector<SDL_Rect> rects;
  if (all) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    scaler_->Draw(frame, {0, 0, picture.width, picture.height}, pixels, surface->pitch);
    rects.push_back({0, 0, surface->w, surface->h});
  } else {
    for (const PictureArea& area : damage.areas) {
      const PictureRect drawn = scaler_->Draw(frame, area, pixels, surface->pitch);
      if (drawn.width > 0) rects.push_back({drawn.x, drawn.y, drawn.width, drawn.height});
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

void WindowCanvas::Upload(const Frame& frame, const Damage& damage) {
  if (frame.pixels.empty()) return;
  const int pitch = frame.width * static_cast<int>(sizeof(std::uint32_t));
  // A new or resized texture holds nothing yet, so this branch falls through to the full upload
  // below even when only some areas are damaged; LoseTexture clears textureSize_ to the same end.
  if (!texture_ || textureSize_ != Size{frame.width, frame.height}) {
    texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                     SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height));
    if (!texture_) throw FrontEndError("cannot make the picture's texture");
    textureSize_ = {frame.width, frame.height};
  } else if (!damage.all) {
    for (const PictureArea& area : damage.areas) {
      const SDL_Rect rect{area.x, area.y, area.width, area.height};
      // The source starts at the area's top-left pixel and steps a whole frame row each line: for
      // x=8, y=2 in a 640-wide frame it begins at index 2*640+8 = 1288.
      SDL_UpdateTexture(texture_.get(), &rect,
                        &frame.pixels[static_cast<std::size_t>(area.y * frame.width + area.x)], pitch);
    }
    return;
  }
  SDL_UpdateTexture(texture_.get(), nullptr, frame.pixels.data(), pitch);
}

void WindowCanvas::Present() {
  SDL_Renderer* renderer = renderer_.get();
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  // Clearing on every present paints the letter-box black, as the placed picture may not cover the
  // whole output.
  SDL_RenderClear(renderer);
  if (texture_) {
    Size output;
    SDL_GetRendererOutputSize(renderer, &output.width, &output.height);
    const PictureRect place = PlacePicture(output, textureSize_, integerScale_);
    const SDL_Rect target{place.x, place.y, place.width, place.height};
    SDL_RenderCopy(renderer, texture_.get(), nullptr, &target);
  }
  SDL_RenderPresent(renderer);
}

}  // namespace appgen
