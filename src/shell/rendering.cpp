// The desktop's GL renderer, read once a run on a thread of its own (starting the driver takes
// 20-35 ms with llvmpipe): the web views draw without compositing when it is a CPU rasteriser
// (see window_open).

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <future>
#include <string>
#include <system_error>

#include "shell/gl_renderer.hpp"
#include "shell/shell_state.hpp"

namespace mervok::shell {
namespace {

// GL_RENDERER of an EGL context of our own on the default display, torn down at once: the
// same driver serves WebKit. Empty when EGL or GL is unavailable.
std::string desktop_gl_renderer() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return {};
  std::string renderer;
  const EGLint config_wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, config_wanted, &config, 1, &configs) && configs == 1) {
    const EGLint context_wanted[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EGLint surface_wanted[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_wanted);
    EGLSurface surface = eglCreatePbufferSurface(display, config, surface_wanted);
    if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE && eglMakeCurrent(display, surface, surface, context)) {
      if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = name;
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  }
  eglTerminate(display);
  eglReleaseThread();
  return renderer;
}

}  // namespace

void gl_probe_start(Shell& shell) {
  try {
    shell.gl_probe = std::async(std::launch::async, [] { return gl_renderer_is_software(desktop_gl_renderer()); });
  } catch (const std::system_error&) {
    // No thread to spare: the views keep WebKit's default.
  }
}

bool gl_is_software(Shell& shell) {
  if (!shell.software_gl) shell.software_gl = shell.gl_probe.valid() && shell.gl_probe.get();
  return *shell.software_gl;
}

}  // namespace mervok::shell
