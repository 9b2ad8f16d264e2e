/*
 * Draws a RenderSystem's scene with OpenGL 3.3: first the sun's shadow map, then for each active
 * camera the solid meshes, the sky, the blended slots and the particles, and last a blit to the
 * window if an off-screen target was used. Init has to succeed before Render does anything, and
 * Shutdown ends that. DrawShadowMap leaves the light matrix, centre, radius and shadowOn_ behind
 * for DrawCamera to read. Mesh shader variants are built when a draw first needs them, and a
 * per-camera stamp tells which of them already hold the current camera's values. Meshes are
 * uploaded on demand and carry their own GL names.
 */
#include "platform/render/gl_scene_renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/render/gl_util.h"

namespace tc {

namespace {

// Must equal the size of the uniform arrays in kLampLight. DrawCamera sizes its own arrays with it
// and caps uLampCount by it, so raising it here alone would let the shader's loop index past its
// arrays.
constexpr int kMaxLamps = 8;
// Compared with a box's half size: at 5, anything taller than 10 units casts no shadow.
constexpr float kMaxCasterHalfHeight = 5;

// The mesh shaders are built in variants, one for each set of the features below that a draw
// needs (a MeshFeature mask, written as #defines before the code). A software rasteriser runs
// every branch of a shader for every pixel, taken or not, so what a draw does not use must not be
// in its shader at all: an untextured wall does not sample a texture, a level without shadows
// does not look into a shadow map.
// The lamps' light at a point of a surface, in the stage that lights it: every pixel (LAMPS) or
// every corner (VERTEX_LAMPS).
const char* kLampLight = R"(
uniform int uLampCount;
uniform vec3 uLampPos[8];
uniform vec3 uLampColor[8];
uniform float uLampRange[8];
vec3 LampLight(vec3 p, vec3 n) {
  vec3 light = vec3(0.0);
  for (int i = 0; i < uLampCount; ++i) {
    vec3 d = uLampPos[i] - p;
    float dist = length(d);
    float att = clamp(1.0 - dist / uLampRange[i], 0.0, 1.0);
    light += uLampColor[i] * att * att * max(dot(n, d / max(dist, 1e-4)), 0.0);
  }
  return light;
}
)";

// Has no #version line because MeshVariant puts one in front, followed by the feature defines. The
// attribute locations match the layout that Upload writes. The condition that defines VERTEX_LIGHT
// is repeated in kMeshFS and the two must stay the same: if only the fragment shader read vLight,
// the program would not link.
const char* kMeshVS = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform mat4 uViewProj;
#if !defined(UNLIT) && !defined(SHADOWS) && !defined(LAMPS)
// Lit by the sun and the sky alone, a face's light depends on its normal only, which is the same
// at its corners and inside: lit once per corner instead of once per pixel.
#define VERTEX_LIGHT
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbient;
out vec3 vLight;
#endif
out vec3 vWorld;
out vec3 vNormal;
#ifdef TEXTURED
out vec2 vUv;
#endif
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vNormal = uNormalMat * aNormal;
#ifdef VERTEX_LIGHT
  vec3 n = normalize(vNormal);
  vLight = uAmbient * (0.75 + 0.25 * n.y) + uSunColor * max(dot(n, -uSunDir), 0.0);
#ifdef VERTEX_LAMPS
  // The cheapest level's lamps, lit at the corners too, so that a lamp still brightens what is
  // near it (the showroom's truck, a traffic car's hazard lights).
  vLight += LampLight(vWorld, n);
#endif
#endif
#ifdef TEXTURED
  vUv = aUv;
#endif
  gl_Position = uViewProj * w;
}
)";

// The shadow fades between 80% and 100% of the radius: at 90%, (0.9 - 0.8) * 5 gives 0.5, so a
// fully shadowed point still gets half the sun. The small shift along the normal and the small
// depth subtraction keep a surface from shadowing itself. Fog grows with the square of its
// progress, so halfway between start and end it covers a quarter. Light and fog leave alpha as it
// is.
const char* kMeshFS = R"(
#if !defined(UNLIT) && !defined(SHADOWS) && !defined(LAMPS)
#define VERTEX_LIGHT
in vec3 vLight;
#endif
in vec3 vWorld;
in vec3 vNormal;
#ifdef TEXTURED
in vec2 vUv;
uniform sampler2D uTex;
#endif
uniform vec4 uColor;
uniform vec3 uSunDir;      // direction the sunlight travels
uniform vec3 uSunColor;
uniform vec3 uAmbient;
#ifdef FOG
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;         // start, end
#endif
#ifdef SHADOWS
uniform mat4 uLightViewProj;
uniform sampler2DShadow uShadowMap;
uniform vec3 uShadowCenter;
uniform float uShadowRadius;
#endif
out vec4 fragColor;
#ifdef SHADOWS
// 1 in sunlight, down to 0 in the shadow of something between the point and the sun; fading
// out towards the edge of the shadowed area so that its border never shows.
float SunShadow(vec3 n) {
  vec4 ls = uLightViewProj * vec4(vWorld + n * 0.04, 1.0);
  vec3 p = ls.xyz / ls.w * 0.5 + 0.5;
  float lit = texture(uShadowMap, vec3(clamp(p.xy, 0.0, 1.0), p.z - 0.0015));
  float outside = float(p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0);
  float edge = clamp((length(vWorld.xz - uShadowCenter.xz) / uShadowRadius - 0.8) * 5.0, 0.0, 1.0);
  return mix(lit, 1.0, max(edge, outside));
}
#endif
void main() {
  vec4 base = uColor;
#ifdef TEXTURED
  base *= texture(uTex, vUv);
#endif
#if defined(UNLIT)
  vec3 c = base.rgb;
#elif defined(VERTEX_LIGHT)
  vec3 c = base.rgb * vLight;
#else
  vec3 n = normalize(vNormal);
  float sun = max(dot(n, -uSunDir), 0.0);
#ifdef SHADOWS
  sun *= SunShadow(n);
#endif
  // Sky light from above, a little bounce from the ground below.
  vec3 light = uAmbient * (0.75 + 0.25 * n.y) + uSunColor * sun;
#ifdef LAMPS
  light += LampLight(vWorld, n);
#endif
  vec3 c = base.rgb * light;
#endif
#ifdef FOG
  float f = clamp((length(vWorld - uCamPos) - uFog.x) / (uFog.y - uFog.x), 0.0, 1.0);
  c = mix(c, uFogColor, f * f);
#endif
  fragColor = vec4(c, base.a);
}
)";

// Depth only, seen from the sun.
const char* kShadowVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * uModel * vec4(aPos, 1.0); }
)";

// Empty on purpose: depth is written without a shader output, and the shadow framebuffer has no
// colour attachment.
const char* kShadowFS = R"(#version 330 core
void main() {}
)";

// A full-screen triangle; each pixel's view direction picks the sky's colour.
const char* kSkyVS = R"(
uniform mat4 uInvViewProj;
out vec3 vRay;
void main() {
  vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
  // The view ray through this corner; rays interpolate linearly across the screen.
  vec4 a = uInvViewProj * vec4(p, -1.0, 1.0);
  vec4 b = uInvViewProj * vec4(p, 1.0, 1.0);
  vRay = b.xyz / b.w - a.xyz / a.w;
  gl_Position = vec4(p, 1.0, 1.0);  // on the far plane: only where nothing else was drawn
}
)";

// Built twice: a gradient, and with TEXTURED a panorama (whose angles would cost every sky
// pixel of the gradient too if one shader had both).
const char* kSkyFS = R"(
in vec3 vRay;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
  vec3 dir = normalize(vRay);
#ifdef TEXTURED
  // A panorama: longitude across, latitude down.
  float u = atan(dir.x, dir.z) / 6.2831853 + 0.5;
  float v = 0.5 - asin(clamp(dir.y, -1.0, 1.0)) / 3.1415927;
  vec3 c = texture(uTex, vec2(u, v)).rgb * uZenith;
#else
  float t = clamp(dir.y, 0.0, 1.0);
  vec3 c = mix(uHorizon, uZenith, t * (2.0 - t));
#endif
  fragColor = vec4(c, 1.0);
}
)";

// There is no model matrix because DrawParticles has already placed the corners in world space,
// facing the camera.
const char* kParticleVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// Draws a round, soft dot inside the square: alpha falls in a straight line from the centre to
// zero at the edge of the inscribed circle. At uv (0.75, 0.5) r is 0.5 and half the alpha is left;
// in the square's corners r is about 1.41 and the pixel is dropped.
const char* kParticleFS = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
out vec4 fragColor;
void main() {
  float r = length(vUv * 2.0 - 1.0);
  float a = vColor.a * clamp(1.0 - r, 0.0, 1.0);
  if (a <= 0.003) discard;
  fragColor = vec4(vColor.rgb, a);
}
)";

// Gives -1 for a name the program does not use, and glUniform calls ignore location -1. DrawCamera
// relies on this to set the same uniforms on every variant without asking which ones it has.
GLint U(GLuint p, const char* name) { return glGetUniformLocation(p, name); }

void SetMat4(GLuint p, const char* name, const Matrix4& m) { glUniformMatrix4fv(U(p, name), 1, GL_FALSE, m.m.data()); }

// The inverse transpose of the upper 3×3 of a model matrix, for normals under any scale.
std::array<float, 9> NormalMatrix(const Matrix4& m) {
  float a = m(0, 0), b = m(0, 1), c = m(0, 2), d = m(1, 0), e = m(1, 1), f = m(1, 2), g = m(2, 0), h = m(2, 1),
        i = m(2, 2);
  float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
  float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
  float det = a * A + b * B + c * C;
  // A model squashed flat on one axis has a determinant of 0; the floor keeps the division finite.
  if (std::fabs(det) < 1e-12f) det = 1e-12f;
  float k = 1.0f / det;
  // Cofactors divided by the determinant are the inverse transpose; stored column-major.
  return {A * k, B * k, C * k, D * k, E * k, F * k, G * k, H * k, I * k};
}

// Inverts by cofactors: each inv entry is a signed sum of triple products, and the first row times
// the matching cofactors gives the determinant. DrawSky uses it to turn screen corners back into
// view rays.
Matrix4 Inverse(const Matrix4& mat) {
  const auto& m = mat.m;
  std::array<float, 16> inv{};
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  Matrix4 out;
  // A matrix with next to no determinant has no usable inverse, so the caller gets a
  // default-constructed Matrix4 and no division by zero takes place.
  if (std::fabs(det) < 1e-20f) return out;
  for (int i = 0; i < 16; ++i) out.m[static_cast<size_t>(i)] = inv[static_cast<size_t>(i)] / det;
  return out;
}

// Decides which of DrawParticles' two passes a system belongs to.
bool Additive(ParticleKind k) { return k != ParticleKind::Smoke; }

}  // namespace

GLSceneRenderer::~GLSceneRenderer() { Shutdown(); }

// Returns the program for a feature mask, building it on first use. A failed build is remembered,
// so it is logged once and later calls return null at once, without compiling again each frame. On
// null the caller has to pick another variant or skip the draw. `failure` is written only by the
// call in which the build fails.
GLSceneRenderer::MeshProgram* GLSceneRenderer::MeshVariant(unsigned features, std::string* failure) {
  MeshProgram& mp = meshPrograms_[features % kMeshVariants];
  if (mp.id || meshProgramFailed_[features % kMeshVariants]) return mp.id ? &mp : nullptr;
  // GLSL wants #version ahead of everything else, and the defines have to come before the code
  // that tests them, so the head is put together first.
  std::string head = "#version 330 core\n";
  const std::pair<unsigned, const char*> defines[] = {
      {kTextured, "TEXTURED"}, {kUnlit, "UNLIT"}, {kShadows, "SHADOWS"}, {kFog, "FOG"}, {kLamps, "LAMPS"}, {kVertexLamps, "VERTEX_LAMPS"}};
  for (const auto& [bit, name] : defines)
    if (features & bit) head += std::string("#define ") + name + "\n";
  std::string error;
  // The lamp function goes only into the stage that calls it: the vertex shader for kVertexLamps,
  // the fragment shader for kLamps.
  const std::string vs = head + (features & kVertexLamps ? kLampLight : "") + kMeshVS;
  const std::string fs = head + (features & kLamps ? kLampLight : "") + kMeshFS;
  mp.id = gl::BuildProgram(vs.c_str(), fs.c_str(), error);
  if (!mp.id) {
    meshProgramFailed_[features % kMeshVariants] = true;
    Console::Error("Renderer: mesh shader variant " + std::to_string(features) + ": " + error);
    if (failure) *failure = error;
    return nullptr;
  }
  // These three change with every draw, so their locations are kept; the other uniforms are looked
  // up by name once per camera.
  mp.uModel = U(mp.id, "uModel");
  mp.uNormalMat = U(mp.id, "uNormalMat");
  mp.uColor = U(mp.id, "uColor");
  // DrawCamera raises its stamp before drawing, so 0 marks a program that has not been given any
  // camera's values yet.
  mp.cameraStamp = 0;
  return &mp;
}

// Builds the programs that every scene may need and the buffers for sky and particles. It needs a
// current GL context. The first failure returns false with the message in `error` and without
// setting ready_, so Render goes on drawing nothing.
bool GLSceneRenderer::Init(std::string& error) {
  // The plainest variant must build: the others only add to it.
  if (!MeshVariant(0, &error)) return false;
  const std::string version = "#version 330 core\n", textured = version + "#define TEXTURED\n";
  skyProgram_ = gl::BuildProgram((version + kSkyVS).c_str(), (version + kSkyFS).c_str(), error);
  if (!skyProgram_) return false;
  skyPanoramaProgram_ = gl::BuildProgram((textured + kSkyVS).c_str(), (textured + kSkyFS).c_str(), error);
  if (!skyPanoramaProgram_) return false;
  particleProgram_ = gl::BuildProgram(kParticleVS, kParticleFS, error);
  if (!particleProgram_) return false;
  shadowProgram_ = gl::BuildProgram(kShadowVS, kShadowFS, error);
  if (!shadowProgram_) return false;
  // The sky reads no attributes, its corners come from gl_VertexID, but the core profile still
  // refuses to draw without a vertex array bound.
  glGenVertexArrays(1, &skyVao_);
  glGenVertexArrays(1, &particleVao_);
  glGenBuffers(1, &particleVbo_);
  glBindVertexArray(particleVao_);
  glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
  // Nine floats per vertex: position at 0, uv at 3, colour at 5. kParticleVS, these offsets and
  // the order in which DrawParticles appends values have to change together.
  const GLsizei stride = 9 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(5 * sizeof(float)));
  glBindVertexArray(0);
  gl::InstallReleaseHooks();
  ready_ = true;
  return true;
}

// Needs the same GL context that Init ran in. Because ready_ is cleared at the end, the destructor
// can call it again after an explicit shutdown without deleting anything twice.
void GLSceneRenderer::Shutdown() {
  if (!ready_) return;
  FreeTarget();
  FreeShadowMap();
  glDeleteProgram(shadowProgram_);
  for (MeshProgram& mp : meshPrograms_)
    if (mp.id) glDeleteProgram(mp.id);
  // Forgets the failures along with the programs, so a later Init lets each variant try to build
  // again.
  meshPrograms_ = {};
  meshProgramFailed_ = {};
  glDeleteProgram(skyProgram_);
  glDeleteProgram(skyPanoramaProgram_);
  glDeleteProgram(particleProgram_);
  glDeleteVertexArrays(1, &skyVao_);
  glDeleteVertexArrays(1, &particleVao_);
  glDeleteBuffers(1, &particleVbo_);
  gl::RemoveReleaseHooks();
  ready_ = false;
}

void GLSceneRenderer::FreeTarget() {
  if (target_.fbo) glDeleteFramebuffers(1, &target_.fbo);
  if (target_.color) glDeleteRenderbuffers(1, &target_.color);
  if (target_.depth) glDeleteRenderbuffers(1, &target_.depth);
  // Zeroing the names keeps them from being deleted twice and makes EnsureTarget build afresh.
  target_ = {};
}

void GLSceneRenderer::FreeShadowMap() {
  if (shadow_.fbo) glDeleteFramebuffers(1, &shadow_.fbo);
  if (shadow_.depth) glDeleteTextures(1, &shadow_.depth);
  // The size goes back to 0 as well, which is what makes DrawShadowMap create a new map next time.
  shadow_ = {};
}

// Renders the depth of nearby casters as the sun sees them. shadowOn_ starts false and turns true
// only at the very end, so each early return leaves the cameras drawing without shadows. The map
// is freed as soon as the quality or the sun rules shadows out, and so takes no memory while
// unused.
void GLSceneRenderer::DrawShadowMap(const RenderSystem& scene, const Camera& cam) {
  shadowOn_ = false;
  const QualitySettings& q = scene.Quality();
  Light* sun = scene.Sun();
  if (q.shadowMapSize <= 0 || !sun || sun->Intensity() <= 0) {
    if (shadow_.fbo) FreeShadowMap();
    return;
  }
  const int size = q.shadowMapSize;
  if (shadow_.size != size) {
    FreeShadowMap();
    glGenTextures(1, &shadow_.depth);
    glBindTexture(GL_TEXTURE_2D, shadow_.depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The shader reads this texture through a sampler2DShadow, which is defined only with
    // comparison switched on. Together with the linear filter above, the result can be a blend of
    // neighbouring comparisons, which softens the shadow's edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadow_.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_.depth, 0);
    // With no colour attachment, drawing and reading colour have to be turned off for the
    // framebuffer to be complete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    shadow_.size = size;
  }
  // The sun's box: the area ahead of the camera, from high enough to take in the buildings.
  const float radius = q.shadowDistance;
  // Flattened to the ground, so that looking up or down does not move the box off it. A camera
  // pointing straight down has no direction left, and the box is then centred on the camera
  // itself.
  Vector3 ahead = cam.transform()->Forward();
  ahead.y = 0;
  ahead = ahead.SqrMagnitude() > 1e-6f ? ahead.Normalized() : Vector3::Zero();
  // Most of the area lies in front: with a radius of 40 the centre is 22 ahead, so it reaches from
  // 18 behind the camera to 62 in front.
  Vector3 center = cam.transform()->Position() + ahead * (radius * 0.55f);
  // Whole texels: the shadows do not crawl as the camera moves.
  const float texel = 2 * radius / static_cast<float>(size);
  const Quaternion rot = sun->transform()->Rotation();
  // Snapping is done in the light's own axes, where the map's texels lie along x and y. With
  // radius 40 and size 1024 a texel is 0.078 wide, and an x of 10.1 becomes 10.078. The z is left
  // alone, as moving along the light does not shift the texels.
  Vector3 inLight = rot.Inverse() * center;
  inLight.x = std::floor(inLight.x / texel) * texel;
  inLight.y = std::floor(inLight.y / texel) * texel;
  center = rot * inLight;
  const float depth = 160;
  const Vector3 sunDir = sun->transform()->Forward();
  // The eye sits 80 back towards the sun from the centre, so the depth range of 0.5 to 160 reaches
  // about equally far before and behind it.
  const Matrix4 lightView = Matrix4::View(center - sunDir * (depth * 0.5f), rot);
  lightViewProj_ = Matrix4::Orthographic(-radius, radius, -radius, radius, 0.5f, depth) * lightView;
  shadowCenter_ = center;
  shadowRadius_ = radius;
  const Frustum box = Frustum::FromMatrix(lightViewProj_);

  glBindFramebuffer(GL_FRAMEBUFFER, shadow_.fbo);
  glViewport(0, 0, size, size);
  // glClear obeys the depth mask, so writing has to be on before the depth is cleared.
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);  // thin panels cast from both sides
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes the stored depths slightly away from the sun, more so on slanted faces, so that a lit
  // surface does not shadow itself in stripes.
  glPolygonOffset(1.5f, 3.0f);
  glUseProgram(shadowProgram_);
  SetMat4(shadowProgram_, "uViewProj", lightViewProj_);
  const GLint uModel = U(shadowProgram_, "uModel");
  // Casters are tested against the sun's box and not the camera's frustum, because something out
  // of view can still throw its shadow into view.
  for (const MeshRenderer* r : scene.Renderers()) {
    if (!r->GetMesh() || !r->IsActiveAndEnabled() || r->GetMesh()->indices.empty()) continue;
    if (!(cam.CullingMask() & MaskOf(r->gameObject()->Layer()))) continue;
    Bounds b = r->WorldBounds();
    // Flat ground casts nothing, and buildings would cost a software rasteriser a screenful of
    // depth each: the shadows are those of the vehicles, the props and the people near the view.
    if (b.extents.y < 0.05f || b.extents.y > kMaxCasterHalfHeight || !box.Intersects(b)) continue;
    // One solid and one lit material are enough, and they need not be the same one. The mesh is
    // then drawn whole, its glass slots included.
    bool solid = false, lit = false;
    for (const auto& m : r->Materials()) {
      if (!m) continue;
      solid |= m->color.a >= 0.999f;
      lit |= !m->unlit;
    }
    if (!solid || !lit) continue;  // glass panes, lamps and markers
    // Has to come before glVao is read, since a mesh drawn for the first time has no vertex array
    // yet.
    Upload(*r->GetMesh());
    const Transform* t = r->transform();
    Matrix4 model = Matrix4::TRS(t->Position(), t->Rotation(), t->LossyScale());
    glUniformMatrix4fv(uModel, 1, GL_FALSE, model.m.data());
    glBindVertexArray(r->GetMesh()->glVao);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(r->GetMesh()->indices.size()), GL_UNSIGNED_INT, nullptr);
    ++stats_.drawCalls;
    ++stats_.shadowCasters;
  }
  // The offset would otherwise carry over into the cameras' depth and upset their depth tests.
  glDisable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_CULL_FACE);
  shadowOn_ = true;
}

// Keeps the target from frame to frame and rebuilds it when the size or the sample count changes.
// Colour and depth must have equal sample counts, or the framebuffer would be incomplete.
void GLSceneRenderer::EnsureTarget(int width, int height, int samples) {
  if (target_.fbo && target_.width == width && target_.height == height && target_.samples == samples) return;
  FreeTarget();
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  samples = std::min(samples, static_cast<int>(maxSamples));
  glGenFramebuffers(1, &target_.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
  glGenRenderbuffers(1, &target_.color);
  glBindRenderbuffer(GL_RENDERBUFFER, target_.color);
  // A count of 0 gives plain single-sample storage, which is what a view that is scaled but not
  // smoothed gets.
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target_.color);
  glGenRenderbuffers(1, &target_.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, target_.depth);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target_.depth);
  target_.width = width;
  target_.height = height;
  target_.samples = samples;
}

// Brings a mesh's GL buffers up to date. It works on a const Mesh by changing only the GL names,
// version and context kept on it. Whoever edits vertices or indices must make Version() change, or
// the old buffers go on being drawn.
void GLSceneRenderer::Upload(const Mesh& mesh) {
  // Names made in an earlier context mean nothing in this one. They are dropped without being
  // deleted, since deleting them could hit unrelated objects that now have the same numbers.
  if (mesh.glContext != gl::ContextGeneration()) mesh.glVao = mesh.glVbo = mesh.glEbo = 0;
  if (mesh.glVao && mesh.glVersion == mesh.Version()) return;
  mesh.glContext = gl::ContextGeneration();
  if (!mesh.glVao) {
    glGenVertexArrays(1, &mesh.glVao);
    glGenBuffers(1, &mesh.glVbo);
    glGenBuffers(1, &mesh.glEbo);
  }
  std::vector<float> data;
  data.reserve(mesh.vertices.size() * 8);
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vector3& p = mesh.vertices[i];
    // A mesh may have fewer normals or uvs than vertices; the rest get an upward normal and a
    // default uv, so each vertex still fills its eight floats.
    Vector3 n = i < mesh.normals.size() ? mesh.normals[i] : Vector3::Up();
    Vector2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : Vector2();
    data.insert(data.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
  }
  glBindVertexArray(mesh.glVao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.glVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
  // The vertex array remembers its index buffer, so this bind must happen while the mesh's array
  // is bound. Draws later bind only the array.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.glEbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(uint32_t)),
               mesh.indices.data(), GL_STATIC_DRAW);
  const GLsizei stride = 8 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
  // Unbound before anything else happens, so that a later index buffer bind cannot land in this
  // mesh's array.
  glBindVertexArray(0);
  mesh.glVersion = mesh.Version();
}

// Draws one frame and leaves the window's framebuffer and full viewport bound for whatever draws
// next. A window of no size, as when minimised, is skipped.
void GLSceneRenderer::Render(const RenderSystem& scene, int width, int height) {
  if (!ready_ || width <= 0 || height <= 0) return;
  stats_ = {};
  const QualitySettings& q = scene.Quality();
  // Rounded to the nearest pixel and never below 1: 1280 at a scale of 0.75 gives 960, and a tiny
  // window at a low scale still has a valid target.
  viewWidth_ = std::max(1, static_cast<int>(std::lround(static_cast<float>(width) * q.pixelScale)));
  viewHeight_ = std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * q.pixelScale)));
  // The sun's shadows, seen from the first camera.
  {
    std::vector<Camera*> cams = scene.ActiveCameras();
    shadowOn_ = false;
    // All cameras of the frame share this one map, so a later camera looking elsewhere sees
    // shadows only where the first camera's area reaches.
    if (!cams.empty()) DrawShadowMap(scene, *cams.front());
  }
  // An off-screen target only when the view is smoothed or scaled; otherwise straight to the window.
  const int samples = std::min(q.msaaSamples, maxSamples_);
  const bool offscreen = samples > 0 || viewWidth_ != width || viewHeight_ != height;
  if (offscreen) {
    EnsureTarget(viewWidth_, viewHeight_, samples);
  } else {
    // Gives the memory back once the quality no longer asks for smoothing or scaling.
    FreeTarget();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, offscreen ? target_.fbo : 0);
  glViewport(0, 0, viewWidth_, viewHeight_);
  // Without this, a depth mask left off by other drawing would make the clear below skip the depth
  // buffer.
  glDepthMask(GL_TRUE);
  Color sky = scene.SkyColor();
  glClearColor(sky.r, sky.g, sky.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  bool first = true;
  // The first camera gets the sky and the freshly cleared picture; each later one draws over what
  // is already there.
  for (Camera* cam : scene.ActiveCameras()) {
    DrawCamera(scene, *cam, first);
    first = false;
  }

  if (offscreen) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, viewWidth_, viewHeight_, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                      (viewWidth_ == width && viewHeight_ == height) ? GL_NEAREST : GL_LINEAR);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
}

// Fills the pixels that no solid mesh covered. The sky material's colour, when there is one, takes
// the place of the scene's sky colour; with a texture it becomes a tint on the panorama.
void GLSceneRenderer::DrawSky(const RenderSystem& scene, const Camera& cam) {
  // Only the rotation matters for the sky: look from the origin.
  Matrix4 rotOnly = cam.ProjectionMatrix() * Matrix4::View(Vector3::Zero(), cam.transform()->Rotation());
  Color zenith = scene.SkyColor();
  std::shared_ptr<Material> m = scene.SkyMaterial();
  if (m) zenith = m->color;
  // Moves the zenith colour 40% of the way to white: a channel of 0.2 becomes 0.52, and 1 stays 1.
  Color horizon{std::min(1.0f, zenith.r * 0.6f + 0.4f), std::min(1.0f, zenith.g * 0.6f + 0.4f),
                std::min(1.0f, zenith.b * 0.6f + 0.4f)};
  const bool tex = m && m->texture;
  const GLuint sp = tex ? skyPanoramaProgram_ : skyProgram_;
  glUseProgram(sp);
  SetMat4(sp, "uInvViewProj", Inverse(rotOnly));
  glUniform3f(U(sp, "uZenith"), zenith.r, zenith.g, zenith.b);
  glUniform3f(U(sp, "uHorizon"), horizon.r, horizon.g, horizon.b);
  glUniform1i(U(sp, "uTex"), 0);
  if (tex) {
    glActiveTexture(GL_TEXTURE0);
    gl::BindTexture(*m->texture, false);
  }
  glEnable(GL_DEPTH_TEST);
  // The sky's depth is exactly that of the cleared buffer, so a strict less-than test would reject
  // all of it.
  glDepthFunc(GL_LEQUAL);
  // The sky must not write depth, and the mask goes back on afterwards because the next camera's
  // clear depends on it.
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(skyVao_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  ++stats_.drawCalls;
}

// Draws the scene for one camera: it gathers the shared light and fog values, culls the renderers,
// then draws solid slots, sky, blended slots and particles in that order. Blended things come last
// because they mix with the colours already behind them.
void GLSceneRenderer::DrawCamera(const RenderSystem& scene, const Camera& cam, bool first) {
  // A later camera keeps the colours but drops the depth, so its picture lies on top whatever the
  // distances were.
  if (!first) glClear(GL_DEPTH_BUFFER_BIT);

  const QualitySettings& q = scene.Quality();
  const Matrix4 view = cam.ViewMatrix();
  const Matrix4 proj = Matrix4::Perspective(cam.FieldOfView(), static_cast<float>(viewWidth_) / static_cast<float>(viewHeight_),
                                            cam.NearClipPlane(), cam.FarClipPlane());
  const Matrix4 viewProj = proj * view;
  const Frustum frustum = Frustum::FromMatrix(viewProj);
  const Vector3 camPos = cam.transform()->Position();

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Our meshes wind counter-clockwise about their outward normals in the game's left-handed
  // world; the view matrix mirrors z, so on screen their front faces turn clockwise.
  glFrontFace(GL_CW);

  Light* sun = scene.Sun();
  // Without a sun its colour is black, so the direction has no effect on the result and only the
  // ambient light and the lamps remain.
  const Vector3 sunDir = sun ? sun->transform()->Forward() : Vector3(0, -1, 0);
  const Color sc = sun ? sun->GetColor() : Color{0, 0, 0};
  const float si = sun ? sun->Intensity() : 0;
  const Color amb = scene.AmbientColor();
  const Color fog = scene.FogColor();
  // Fog ends where drawing does, so things fade out before they are cut off. With a far plane of
  // 1000 and a scale of 0.5 it runs from 275 to 500.
  const float fogEnd = cam.FarClipPlane() * q.drawDistanceScale;

  // The nearest lamps that are on, as many as the quality allows.
  std::vector<std::pair<float, Light*>> lamps;
  for (Light* l : scene.Lights())
    if (l->IsOn() && l->Type() != LightType::Directional && l->Intensity() > 0)
      lamps.push_back({Vector3::SqrDistance(l->transform()->Position(), camPos), l});
  // Distance to the camera decides which lamps stay when there are too many, so a far one can go
  // dark as others come nearer.
  std::sort(lamps.begin(), lamps.end(), [](auto& a, auto& b) { return a.first < b.first; });
  int lampCount = std::min({static_cast<int>(lamps.size()), q.maxPointLights, kMaxLamps});
  float lampPos[kMaxLamps * 3], lampColor[kMaxLamps * 3], lampRange[kMaxLamps];
  for (int i = 0; i < lampCount; ++i) {
    Light* l = lamps[static_cast<size_t>(i)].second;
    Vector3 lp = l->transform()->Position();
    Color lc = l->GetColor();
    lampPos[i * 3] = lp.x, lampPos[i * 3 + 1] = lp.y, lampPos[i * 3 + 2] = lp.z;
    lampColor[i * 3] = lc.r * l->Intensity(), lampColor[i * 3 + 1] = lc.g * l->Intensity(),
    lampColor[i * 3 + 2] = lc.b * l->Intensity();
    // The shader divides by the range, so it may not be 0. Light falls with the square of what is
    // left of it: halfway to the range, a quarter of the colour arrives.
    lampRange[i] = std::max(0.01f, l->Range());
  }
  if (shadowOn_) {
    // The shadow map stays on unit 1 for the whole camera, while materials change the texture on
    // unit 0.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadow_.depth);
    glActiveTexture(GL_TEXTURE0);
  }

  // What this camera's draws share, given to each shader variant the first time it is used.
  const unsigned common = (shadowOn_ ? kShadows : 0u) | (q.fog && fogEnd > 0 ? kFog : 0u) | (lampCount > 0 ? (q.lampsPerCorner && !shadowOn_ ? kVertexLamps : kLamps) : 0u);
  // Makes every program's values out of date at once, without touching the programs.
  ++cameraStamp_;
  MeshProgram* current = nullptr;
  // Whether any of the lamps reaches into these bounds: a draw out of every lamp's range takes
  // the shader without the lamp loop, which a software rasteriser would run for nothing.
  auto lampsReach = [&](const Bounds& b) {
    // Compares squares, which saves a root per lamp; a box that only just touches the range counts
    // as out of reach, where the light is 0 anyway.
    for (int i = 0; i < lampCount; ++i)
      if (b.SqrDistance({lampPos[i * 3], lampPos[i * 3 + 1], lampPos[i * 3 + 2]}) < lampRange[i] * lampRange[i]) return true;
    return false;
  };
  // Binds the variant a material needs and, the first time this camera uses it, fills in the
  // shared values. Returns null when not even the fallback could be built, and the caller then
  // skips the draw.
  auto use = [&](const Material& mat, bool lit) -> MeshProgram* {
    // Unlit paint (lamps, markers) is fogged like the rest but takes no light or shadow.
    const unsigned shared = lit ? common : common & ~(kLamps | kVertexLamps);
    const unsigned features = (mat.texture ? kTextured : 0u) | (mat.unlit ? kUnlit | (common & kFog) : shared);
    MeshProgram* mp = MeshVariant(features);
    // The fallback keeps the texture but loses fog, shadows and lamps. The uniforms set for those
    // below are then not found in it and are ignored.
    if (!mp) mp = MeshVariant(features & kTextured);  // a variant that failed: the plainest look
    if (!mp) return nullptr;
    if (mp == current) return mp;
    current = mp;
    const GLuint p = mp->id;
    glUseProgram(p);
    // Uniform values stay with their program when another is bound, so coming back to one within
    // the same camera needs no second upload.
    if (mp->cameraStamp == cameraStamp_) return mp;
    mp->cameraStamp = cameraStamp_;
    SetMat4(p, "uViewProj", viewProj);
    glUniform1i(U(p, "uTex"), 0);
    glUniform3f(U(p, "uSunDir"), sunDir.x, sunDir.y, sunDir.z);
    glUniform3f(U(p, "uSunColor"), sc.r * si, sc.g * si, sc.b * si);
    glUniform3f(U(p, "uAmbient"), amb.r, amb.g, amb.b);
    glUniform3f(U(p, "uCamPos"), camPos.x, camPos.y, camPos.z);
    glUniform3f(U(p, "uFogColor"), fog.r, fog.g, fog.b);
    glUniform2f(U(p, "uFog"), fogEnd * 0.55f, fogEnd);
    // Must differ from uTex's unit: a draw fails when two samplers of different types point at the
    // same unit.
    glUniform1i(U(p, "uShadowMap"), 1);
    if (features & kShadows) {
      SetMat4(p, "uLightViewProj", lightViewProj_);
      glUniform3f(U(p, "uShadowCenter"), shadowCenter_.x, shadowCenter_.y, shadowCenter_.z);
      glUniform1f(U(p, "uShadowRadius"), shadowRadius_);
    }
    if (features & (kLamps | kVertexLamps)) {
      glUniform1i(U(p, "uLampCount"), lampCount);
      glUniform3fv(U(p, "uLampPos"), lampCount, lampPos);
      glUniform3fv(U(p, "uLampColor"), lampCount, lampColor);
      glUniform1fv(U(p, "uLampRange"), lampCount, lampRange);
    }
    return mp;
  };

  // Blended pieces are sorted slot by slot and not by mesh, since one mesh can have both solid and
  // glass parts.
  struct Blended {
    float depth;
    const MeshRenderer* r;
    int slot;
    bool lampsReach;
  };
  std::vector<Blended> blended;
  // Draws one material slot of a renderer. The caller must have checked that the slot exists in
  // both lists and has a material, and must have uploaded the mesh.
  auto drawSlot = [&](const MeshRenderer& r, int slot, bool lampsReachIt) {
    const Mesh& mesh = *r.GetMesh();
    const Material& mat = *r.Materials()[static_cast<size_t>(slot)];
    SubMesh sm = mesh.GetSubMesh(slot);
    if (sm.indexCount == 0) return;
    MeshProgram* mp = use(mat, lampsReachIt && !mat.unlit);
    if (!mp) return;
    const Transform* t = r.transform();
    Matrix4 model = Matrix4::TRS(t->Position(), t->Rotation(), t->LossyScale());
    glUniformMatrix4fv(mp->uModel, 1, GL_FALSE, model.m.data());
    auto nm = NormalMatrix(model);
    glUniformMatrix3fv(mp->uNormalMat, 1, GL_FALSE, nm.data());
    glUniform4f(mp->uColor, mat.color.r, mat.color.g, mat.color.b, mat.color.a);
    if (mat.texture) {
      glActiveTexture(GL_TEXTURE0);
      gl::BindTexture(*mat.texture, true);
    }
    glBindVertexArray(mesh.glVao);
    // The last argument is a byte offset into the index buffer, not an index: a submesh starting
    // at index 300 starts at byte 1200.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sm.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(sm.firstIndex) * sizeof(uint32_t)));
    ++stats_.drawCalls;
    stats_.triangles += static_cast<int>(sm.indexCount / 3);
  };

  glDisable(GL_BLEND);
  struct Opaque {
    float depth;
    const MeshRenderer* r;
    bool lampsReach;
  };
  std::vector<Opaque> opaque;
  for (const MeshRenderer* r : scene.Renderers()) {
    if (!r->GetMesh() || !r->IsActiveAndEnabled() || r->GetMesh()->indices.empty()) continue;
    int layer = r->gameObject()->Layer();
    if (!(cam.CullingMask() & MaskOf(layer))) continue;
    Bounds b = r->WorldBounds();
    // The same limit as in Camera::Sees, measured to the nearest point of the box, so a large
    // object stays until all of it is too far away.
    float limit = cam.DrawDistanceFor(layer) * q.drawDistanceScale;
    if (b.SqrDistance(camPos) > limit * limit || !frustum.Intersects(b)) continue;
    // Done while culling, so that both lists hold only meshes whose buffers are ready to draw.
    Upload(*r->GetMesh());
    const bool lit = lampsReach(b);
    // Materials without a submesh, and submeshes without a material, are not drawn.
    int slots = std::min(static_cast<int>(r->Materials().size()), r->GetMesh()->SubMeshCount());
    for (int s = 0; s < slots; ++s) {
      const auto& mat = r->Materials()[static_cast<size_t>(s)];
      if (!mat) continue;
      // Uses the same 0.999 as the solid loop below, the other way round, so that a slot is drawn
      // in just one of the two. Both have to change together.
      if (mat->color.a < 0.999f) blended.push_back({Vector3::SqrDistance(b.center, camPos), r, s, lit});
    }
    // Added even when all its slots are see-through; the solid loop checks each slot again and
    // then draws nothing for it.
    opaque.push_back({b.SqrDistance(camPos), r, lit});
  }
  // Near to far, so that the depth test throws away hidden pixels before they are shaded.
  std::sort(opaque.begin(), opaque.end(), [](const Opaque& a, const Opaque& b) { return a.depth < b.depth; });
  for (const Opaque& o : opaque) {
    int slots = std::min(static_cast<int>(o.r->Materials().size()), o.r->GetMesh()->SubMeshCount());
    for (int s = 0; s < slots; ++s) {
      const auto& mat = o.r->Materials()[static_cast<size_t>(s)];
      if (mat && mat->color.a >= 0.999f) drawSlot(*o.r, s, o.lampsReach);
    }
  }
  // The sky after the solid world, behind it, where the world left the far plane.
  if (first) {
    DrawSky(scene, cam);
    current = nullptr;  // the sky's program is bound now
  }
  if (!blended.empty()) {
    // Far to near, so glass and shadows blend over what is behind them.
    std::sort(blended.begin(), blended.end(), [](const Blended& a, const Blended& b) { return a.depth > b.depth; });
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Depth is still tested, so walls hide glass, but it is not written, so one pane cannot cut
    // out another or the particles behind it.
    glDepthMask(GL_FALSE);
    for (const Blended& e : blended) drawSlot(*e.r, e.slot, e.lampsReach);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  DrawParticles(scene, cam, viewProj);
  glBindVertexArray(0);
}

// Turns each particle into a square facing the camera and draws all those of a pass in one call.
// It relies on DrawCamera having left the depth test on, which lets solid things hide particles.
void GLSceneRenderer::DrawParticles(const RenderSystem& scene, const Camera& cam, const Matrix4& viewProj) {
  // The camera's own axes span the squares, so they face the view however the camera is turned.
  Vector3 right = cam.transform()->Right(), up = cam.transform()->Up();
  Vector3 camPos = cam.transform()->Position();
  float limit = cam.FarClipPlane() * scene.Quality().drawDistanceScale;
  // Smoke blends over the scene; fire, sparks and explosions add light. Two passes.
  for (int pass = 0; pass < 2; ++pass) {
    // Clearing keeps the capacity, so the vector stops allocating once it has grown to a busy
    // frame's size.
    particleVerts_.clear();
    for (const ParticleSystem* ps : scene.ParticleSystems()) {
      if (!ps->gameObject()->ActiveInHierarchy() || ps->ParticleCount() == 0) continue;
      if (!(cam.CullingMask() & MaskOf(ps->gameObject()->Layer()))) continue;
      if (Additive(ps->Kind()) != (pass == 1)) continue;
      for (const Particle& pt : ps->Particles()) {
        if (Vector3::SqrDistance(pt.position, camPos) > limit * limit) continue;
        // Runs from 0 at birth to 1 at the end of life, and drives the size and colour changes
        // below.
        float t = pt.age / pt.lifetime;
        Color c = pt.color;
        float size = pt.size;
        switch (ps->Kind()) {
          case ParticleKind::Smoke:
            size *= 1 + 1.5f * t;  // puffs spread as they rise
            // Fades in over the first eighth of its life, then out: at t = 0.0625 the factor is
            // 0.47, it peaks at 0.875 at t = 0.125 and ends at 0.
            c.a *= (1 - t) * std::min(1.0f, t * 8);
            break;
          case ParticleKind::Fire:
          case ParticleKind::Explosion:
            c = {c.r, c.g * (1 - 0.6f * t), c.b * (1 - t), c.a * (1 - t)};  // yellow-orange to red
            break;
          case ParticleKind::Sparks: c.a *= 1 - t; break;
        }
        Vector3 r = right * (size * 0.5f), u = up * (size * 0.5f);
        Vector3 corners[4] = {pt.position - r - u, pt.position + r - u, pt.position + r + u, pt.position - r + u};
        const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        // Two triangles that share the diagonal from corner 0 to corner 2, six vertices per
        // particle.
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int k : order)
          particleVerts_.insert(particleVerts_.end(), {corners[k].x, corners[k].y, corners[k].z, uvs[k][0], uvs[k][1],
                                                       c.r, c.g, c.b, c.a});
        ++stats_.particles;
      }
    }
    if (particleVerts_.empty()) continue;
    glUseProgram(particleProgram_);
    SetMat4(particleProgram_, "uViewProj", viewProj);
    glEnable(GL_BLEND);
    // Added light comes out the same in whatever order it is drawn, so the second pass needs no
    // sorting.
    if (pass == 0)
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    // Handing over a whole new store each time lets the driver give out fresh memory while the
    // previous pass's data may still be in use.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particleVerts_.size() * sizeof(float)), particleVerts_.data(),
                 GL_STREAM_DRAW);
    // Nine floats make a vertex, so 10 particles are 540 floats and 60 vertices.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(particleVerts_.size() / 9));
    ++stats_.drawCalls;
    // The states go back to what the next pass, the next camera's clear and its solid meshes
    // expect.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
  }
}

}  // namespace tc
