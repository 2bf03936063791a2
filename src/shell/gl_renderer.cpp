// The software renderers are known by name: Mesa's and Google's rasterisers, and the one
// Windows puts under the D3D12 driver when there is no GPU.

#include "shell/gl_renderer.hpp"

#include <string>

#include "util/text.hpp"

namespace mervok::shell {

bool gl_renderer_is_software(std::string_view renderer) {
  static constexpr std::string_view kSoftware[] = {"LLVMPIPE", "SOFTPIPE", "SWIFTSHADER", "SOFTWARE RASTERIZER",
                                                   "BASIC RENDER DRIVER"};
  const std::string upper = ascii_upper(renderer);
  for (std::string_view name : kSoftware) {
    if (upper.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace mervok::shell
