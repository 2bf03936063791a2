#pragma once
// What the shell makes of the GL renderer the desktop gives it.

#include <string_view>

namespace mervok::shell {

// Whether a GL_RENDERER text names a rasteriser that runs on the CPU (llvmpipe, softpipe,
// SwiftShader, also under zink or virgl). There, WebKit's accelerated compositing emulates the
// GPU on every core, each scrolling frame waits on the slowest of those threads, and the page
// draws faster without it. An empty or unknown text is taken for a GPU: it keeps WebKit's default.
bool gl_renderer_is_software(std::string_view renderer);

}  // namespace mervok::shell
