// The OpenGL ES 2 entry points the renderer uses, loaded at run time through the frontend's
// loader (SDL on the desktop, the browser's WebGL 1 binding later). Only GLES2 calls are listed,
// so the same renderer runs on GL ES 2, WebGL 1 and a desktop GL 2.1 context.
#pragma once

#include <GLES2/gl2.h>

#include <string>

namespace kw {

// The two lists are X-macros: an entry gives the return type, the name without its gl prefix and
// the parenthesised parameters, and the macro passed as X decides what the entry becomes.
// gl_functions expands both lists into null function pointers, and load expands them again into
// lookups, so a new entry gets its member and its loading code together. An entry in the first
// list is required and makes load fail when absent; one in the second may stay null and must be
// tested before it is called. load has to succeed before the renderer uses the table.
#define KW_GL_FUNCTIONS(X)                                                                                    \
    X(void, ActiveTexture, (GLenum texture))                                                                   \
    X(void, AttachShader, (GLuint program, GLuint shader))                                                     \
    X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar* name))                           \
    X(void, BindBuffer, (GLenum target, GLuint buffer))                                                        \
    X(void, BindTexture, (GLenum target, GLuint texture))                                                      \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor))                                                       \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                      \
    X(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data))              \
    X(void, Clear, (GLbitfield mask))                                                                          \
    X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                         \
    X(void, CompileShader, (GLuint shader))                                                                    \
    X(GLuint, CreateProgram, (void))                                                                           \
    X(GLuint, CreateShader, (GLenum type))                                                                     \
    X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers))                                                 \
    X(void, DeleteProgram, (GLuint program))                                                                   \
    X(void, DeleteShader, (GLuint shader))                                                                     \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures))                                               \
    X(void, Disable, (GLenum cap))                                                                             \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices))                      \
    X(void, Enable, (GLenum cap))                                                                              \
    X(void, EnableVertexAttribArray, (GLuint index))                                                           \
    X(void, Finish, (void))                                                                                    \
    X(void, GenBuffers, (GLsizei n, GLuint * buffers))                                                         \
    X(void, GenTextures, (GLsizei n, GLuint * textures))                                                       \
    X(GLenum, GetError, (void))                                                                                \
    X(void, GetIntegerv, (GLenum pname, GLint * data))                                                         \
    X(void, GetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei * length, GLchar * infoLog))         \
    X(void, GetProgramiv, (GLuint program, GLenum pname, GLint * params))                                      \
    X(void, GetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei * length, GLchar * infoLog))           \
    X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint * params))                                        \
    X(const GLubyte*, GetString, (GLenum name))                                                                \
    X(GLint, GetUniformLocation, (GLuint program, const GLchar* name))                                        \
    X(void, LinkProgram, (GLuint program))                                                                     \
    X(void, PixelStorei, (GLenum pname, GLint param))                                                          \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels))   \
    X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                                 \
    X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length))   \
    X(void, TexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei w, GLsizei h, GLint border, \
                         GLenum format, GLenum type, const void* pixels))                                      \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                                         \
    X(void, Uniform1i, (GLint location, GLint v0))                                                             \
    X(void, Uniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))                      \
    X(void, UseProgram, (GLuint program))                                                                      \
    X(void, VertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, \
                                  const void* pointer))                                                        \
    X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h))

// Framebuffer objects and mipmaps: core in GL ES 2 and WebGL 1, an extension on desktop GL 2.1;
// the renderer works without them (no off-screen target, no mipmaps).
#define KW_GL_OPTIONAL_FUNCTIONS(X)                                                                          \
    X(void, BindFramebuffer, (GLenum target, GLuint framebuffer))                                              \
    X(GLenum, CheckFramebufferStatus, (GLenum target))                                                         \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                                       \
    X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)) \
    X(void, GenFramebuffers, (GLsizei n, GLuint * framebuffers))                                               \
    X(void, GenerateMipmap, (GLenum target))

// A table of plain function pointers, null until load assigns them. When load fails part-way, the
// entries before the missing one are already set and the later ones keep their former values, so
// after a false answer the table must not be used for drawing. The addresses come from the loader
// the frontend passes in; on some platforms such a loader works only while a GL context is
// current, so the context has to exist before load is called.
struct gl_functions {
// Turns an entry into a member: X(void, Clear, (GLbitfield mask)) becomes a pointer named Clear to
// a function that takes a GLbitfield and returns void. GL_APIENTRY carries the platform's calling
// convention, which has to match the driver's functions. The parameter list keeps its own
// parentheses so that its commas do not split it into several macro arguments.
#define KW_GL_MEMBER(ret, name, args) ret(GL_APIENTRY* name) args = nullptr;
    // Both lists go through the same macro, so required and optional members look alike in the
    // struct and only load tells them apart. Member order follows the lists but carries no
    // meaning, because load assigns by name. The helper macro is undefined right after use so that
    // it does not reach the files that include this header.
    KW_GL_FUNCTIONS(KW_GL_MEMBER)
    KW_GL_OPTIONAL_FUNCTIONS(KW_GL_MEMBER)
#undef KW_GL_MEMBER

    using loader = void* (*)(const char* name);
    // Loads every entry point; answers false naming the first required one that is missing.
    bool load(loader get_proc, std::string& err);
    // Tests the optional pointers that create, bind and attach an off-screen target; before load
    // they are null and the answer is false. CheckFramebufferStatus is left out because
    // make_target takes a context without it as complete, and GenerateMipmap because upload tests
    // it separately.
    bool has_framebuffers() const { return GenFramebuffers && BindFramebuffer && FramebufferTexture2D; }
};

}  // namespace kw
