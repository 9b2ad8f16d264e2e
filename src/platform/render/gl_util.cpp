/*
 * Compiles shader programs, uploads textures when they are needed and keeps GPU handles apart by
 * the GL context they were made in. A generation counter stands for the current context:
 * BindTexture stamps it on each upload and the release hooks compare it before deleting.
 * LoadFunctions has to succeed before programs are built, because GLEW supplies the shader entry
 * points.
 */
#include "platform/render/gl_util.h"

#include <vector>

#include "platform/render/mesh.h"

namespace tc::gl {

namespace {
uint64_t g_generation = 0;

// Returns 0 with the shader object already deleted on failure, so the caller has nothing to free.
// A log longer than the buffer is cut short but still ends in a null.
GLuint Compile(GLenum kind, const char* src, std::string& error) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}
}  // namespace

GLuint BuildProgram(const char* vs, const char* fs, std::string& error) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Deleting an attached shader only marks it: it lives until the program goes, so neither outcome
  // of the link needs more shader cleanup.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    error = std::string("link: ") + log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

uint64_t ContextGeneration() { return g_generation; }
void BeginContextGeneration() { ++g_generation; }

void BindTexture(const Texture& t, bool mipmaps) {
  if (t.glContext != g_generation) t.glHandle = 0;  // made in a context that is gone
  // Filters and wrap modes belong to the texture object and were set at upload, so `mipmaps` plays
  // no part on this path.
  if (t.glHandle && t.glVersion == t.Version()) {
    glBindTexture(GL_TEXTURE_2D, t.glHandle);
    return;
  }
  if (!t.glHandle) glGenTextures(1, &t.glHandle);
  t.glContext = g_generation;
  glBindTexture(GL_TEXTURE_2D, t.glHandle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.Width(), t.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, t.Pixels().data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (mipmaps) {
    glGenerateMipmap(GL_TEXTURE_2D);
    // Bilinear within the nearest mip level: trilinear costs a software rasteriser dearly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  } else {
    // GL's default minifying filter expects mip levels; without this line a texture that has none
    // would be incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  t.glVersion = t.Version();
}

void InstallReleaseHooks() {
  Texture::releaseHandle = [](const Texture& t) {
    // The same number may name a live object in the current context, and deleting it would destroy
    // that one.
    if (t.glContext != g_generation) return;
    GLuint id = t.glHandle;
    glDeleteTextures(1, &id);
  };
  Mesh::releaseGpu = [](const Mesh& m) {
    if (m.glContext != g_generation) return;
    if (m.glVao) glDeleteVertexArrays(1, &m.glVao);
    if (m.glVbo) glDeleteBuffers(1, &m.glVbo);
    if (m.glEbo) glDeleteBuffers(1, &m.glEbo);
  };
}

// With the hook empty, ~Mesh skips its GPU part, so meshes may be destroyed after the context has
// gone.
void RemoveReleaseHooks() {
  Texture::releaseHandle = nullptr;
  Mesh::releaseGpu = nullptr;
}

bool LoadFunctions(std::string& error) {
  // Makes GLEW fetch entry points even when the driver's extension string does not list them, as
  // happens with core profiles.
  glewExperimental = GL_TRUE;
  GLenum r = glewInit();
  // Without GLX (EGL or an offscreen driver) GLEW reports this, yet the core functions load.
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
  if (r == GLEW_ERROR_NO_GLX_DISPLAY) r = GLEW_OK;
#endif
  // glewInit itself can leave an error flag set; draining it keeps later glGetError checks from
  // blaming the wrong call.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (r != GLEW_OK) {
    error = reinterpret_cast<const char*>(glewGetErrorString(r));
    return false;
  }
  if (!glCreateShader || !glGenVertexArrays) {
    error = "OpenGL 3.3 functions are missing";
    return false;
  }
  return true;
}

}  // namespace tc::gl
