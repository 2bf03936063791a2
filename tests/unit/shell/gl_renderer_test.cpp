#include <gtest/gtest.h>

#include "shell/gl_renderer.hpp"

namespace mervok::shell {
namespace {

TEST(GlRenderer, SoftwareRasterisersAreKnownGpusAreNot) {
  const struct {
    std::string_view renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Google SwiftShader", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"virgl (LLVMPIPE (LLVM 15.0.6, 256 bits))", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      // A GPU driver built on LLVM is not llvmpipe.
      {"AMD Radeon RX 6700 XT (radeonsi, navi22, LLVM 15.0.7, DRM 3.49, 6.1.0-13-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3070/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) UHD Graphics 620 (KBL GT2))", false},
      {"SVGA3D; build: RELEASE; LLVM;", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gl_renderer_is_software(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace mervok::shell
