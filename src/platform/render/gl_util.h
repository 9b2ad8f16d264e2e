#pragma once
// Small helpers shared by the GL scene renderer and the GL widget renderer. Only files of the
// window backend include this (it pulls in GL).
#include <GL/glew.h>

#include <string>

#include "platform/render/texture.h"

namespace tc::gl {

// Compiles and links a program; 0 with `error` filled on failure.
GLuint BuildProgram(const char* vertexSource, const char* fragmentSource, std::string& error);
// Makes the texture's GPU copy current (uploading it when it is new or changed) and binds it to
// the active texture unit. `mipmaps` for world surfaces, off for pictures drawn 1:1.
void BindTexture(const Texture& texture, bool mipmaps);
// Frees GPU copies of textures and meshes as they are freed (call once a context is current).
void InstallReleaseHooks();
void RemoveReleaseHooks();
// A new number for every GL context the game draws with: GPU copies made in an earlier context
// are stale (their names may mean other objects now) and are made again.
uint64_t ContextGeneration();
void BeginContextGeneration();
// Loads GL entry points through GLEW for the current context; false with `error` on failure.
bool LoadFunctions(std::string& error);

}  // namespace tc::gl
