// Contexts: making, destroying and switching layer contexts, and the one WebGL program each
// draws with.
#include "Context.h"

using namespace ff;

// Creates layer contexts over WebGL contexts the caller made, switches between them and destroys
// them. gCurrent is the state the gl* calls share: it names the layer context they act on, and is
// null when there is none. FFCreateContext compiles the two shaders below into one program, sets
// WebGL to known starting values and makes the result current. FFMakeCurrent moves gCurrent and
// WebGL's own current context together, so that layer state and WebGL calls refer to the same
// context. FFDestroyContext deletes the WebGL objects first, while their context is current, and
// then the layer context.
FFContext* ff::gCurrent = nullptr;

namespace {

// One text for the whole layer, not one per context: FFCreateContext clears it on entry and fills
// it on failure.
std::string gLastError;

// The attribute names must match those BuildProgram binds to locations 0 to 3, which Draw fills
// from the fields of Vertex.
const char* kVertexShader =
    "attribute vec4 aPos;\n"
    "attribute vec4 aColor;\n"
    "attribute vec2 aTex;\n"
    "attribute vec2 aMask;\n"
    "uniform mat4 uMvp;\n"
    "uniform vec2 uTexScale;\n"
    "varying vec4 vColor;\n"
    "varying vec2 vTex;\n"
    "varying vec2 vMask;\n"
    "void main() {\n"
    "  gl_Position = uMvp * aPos;\n"
    "  vColor = aColor;\n"
    // Rectangle textures take texel coordinates; scaling here keeps the full float precision.
    "  vTex = aTex * uTexScale;\n"
    "  vMask = aMask;\n"
    "}\n";

// Has no precision line of its own, so it does not compile alone: GLSL ES gives fragment floats no
// default precision, and BuildProgram puts one in front. The mask works as a cut-out, not a blend:
// a texel with alpha 0 drops the fragment, one with alpha 1 keeps it at the full vertex colour.
const char* kFragmentShaderBody =
    "uniform sampler2D uTex;\n"
    "uniform sampler2D uMask;\n"
    "uniform bool uUseTex;\n"
    "uniform bool uUseMask;\n"
    "varying vec4 vColor;\n"
    "varying vec2 vTex;\n"
    "varying vec2 vMask;\n"
    "void main() {\n"
    "  if (uUseMask && texture2D(uMask, vMask).a < 0.5) discard;\n"
    "  vec4 c = vColor;\n"
    "  if (uUseTex) c *= texture2D(uTex, vTex);\n"   // GL_MODULATE
    "  gl_FragColor = c;\n"
    "}\n";

// Returns the shader, which the caller must delete, or 0 with the compiler's message in log. A
// failed shader is deleted here, so 0 leaves nothing to clean up.
GLuint CompileShader(GLenum type, const std::string& source, std::string* log) {
    GLuint s = emscripten_glCreateShader(type);
    const char* text = source.c_str();
    emscripten_glShaderSource(s, 1, &text, nullptr);
    emscripten_glCompileShader(s);
    GLint ok = 0;
    emscripten_glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Starts as an empty string, so log gets valid text even if WebGL writes nothing; a
        // message over 1023 characters is cut.
        char buffer[1024] = "";
        emscripten_glGetShaderInfoLog(s, sizeof buffer, nullptr, buffer);
        *log = buffer;
        emscripten_glDeleteShader(s);
        return 0;
    }
    return s;
}

// Fills in the program and uniform locations of c only after a successful link; on failure c keeps
// what it had and log says why. The WebGL context of c must be current, and c->highp already set.
bool BuildProgram(FFContext* c, std::string* log) {
    std::string fragment = std::string(c->highp ? "precision highp float;\n" : "precision mediump float;\n") +
                           kFragmentShaderBody;
    GLuint vs = CompileShader(GL_VERTEX_SHADER, kVertexShader, log);
    if (!vs) return false;
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragment, log);
    if (!fs) {
        emscripten_glDeleteShader(vs);
        return false;
    }
    GLuint p = emscripten_glCreateProgram();
    emscripten_glAttachShader(p, vs);
    emscripten_glAttachShader(p, fs);
    // Locations take effect at link time, so these calls must come before glLinkProgram. Draw
    // relies on the same four numbers.
    emscripten_glBindAttribLocation(p, 0, "aPos");
    emscripten_glBindAttribLocation(p, 1, "aColor");
    emscripten_glBindAttribLocation(p, 2, "aTex");
    emscripten_glBindAttribLocation(p, 3, "aMask");
    emscripten_glLinkProgram(p);
    // The program still holds both shaders, so WebGL only marks them and frees them together with
    // the program.
    emscripten_glDeleteShader(vs);
    emscripten_glDeleteShader(fs);
    GLint ok = 0;
    emscripten_glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[1024] = "";
        emscripten_glGetProgramInfoLog(p, sizeof buffer, nullptr, buffer);
        *log = buffer;
        emscripten_glDeleteProgram(p);
        return false;
    }
    c->program = p;
    c->uMvp = emscripten_glGetUniformLocation(p, "uMvp");
    c->uTexScale = emscripten_glGetUniformLocation(p, "uTexScale");
    c->uUseTex = emscripten_glGetUniformLocation(p, "uUseTex");
    c->uUseMask = emscripten_glGetUniformLocation(p, "uUseMask");
    c->uTex = emscripten_glGetUniformLocation(p, "uTex");
    c->uMask = emscripten_glGetUniformLocation(p, "uMask");
    // glUniform1i writes to the program in use, hence this order. The sampler units never change
    // afterwards: uTex reads unit 0 and uMask unit 1, as Draw binds them.
    emscripten_glUseProgram(p);
    emscripten_glUniform1i(c->uTex, 0);
    emscripten_glUniform1i(c->uMask, 1);
    return true;
}

}  // namespace

extern "C" FFContext* FFCreateContext(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl) {
    gLastError.clear();
    // A handle of zero or below is what a failed context creation returns. gCurrent is not touched
    // on this path.
    if (webgl <= 0 || emscripten_webgl_make_context_current(webgl) != EMSCRIPTEN_RESULT_SUCCESS) {
        gLastError = "the WebGL context cannot be made current";
        return nullptr;
    }
    // Owned by the unique_ptr until everything has succeeded, so the early return below frees it.
    std::unique_ptr<FFContext> c(new FFContext);
    c->webgl = webgl;
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    // If the query fails, version keeps the value it was constructed with.
    if (emscripten_webgl_get_context_attributes(webgl, &attrs) == EMSCRIPTEN_RESULT_SUCCESS)
        c->version = attrs.majorVersion >= 2 ? 2 : 1;
    c->dxt = emscripten_webgl_enable_extension(webgl, "WEBGL_compressed_texture_s3tc");
    GLint range[2] = {0, 0}, precision = 0;
    emscripten_glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
    // WebGL reports a precision of 0 where fragment shaders have no highp floats. This must be
    // known before BuildProgram picks the precision line.
    c->highp = precision > 0;
    emscripten_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &c->maxTextureSize);

    std::string log;
    if (!BuildProgram(c.get(), &log)) {
        gLastError = "the layer's WebGL program does not build: " + log;
        // WebGL was already switched to the new context; this puts it back in step with gCurrent,
        // which still names the previous one.
        emscripten_webgl_make_context_current(gCurrent ? gCurrent->webgl : 0);
        return nullptr;
    }
    // A single white texel that Draw binds to whichever texture unit a draw does not use.
    emscripten_glGenTextures(1, &c->white);
    emscripten_glBindTexture(GL_TEXTURE_2D, c->white);
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    emscripten_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    emscripten_glGenBuffers(1, &c->vbo);
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, c->vbo);
    // Enabled once for the life of the context: Draw sets the four pointers each time but does not
    // enable the arrays.
    for (GLuint i = 0; i < 4; i++) emscripten_glEnableVertexAttribArray(i);

    int w = 0, h = 0;
    // As in GL, viewport and scissor box start out covering the whole drawing surface. The copies
    // in c answer glGetIntegerv.
    emscripten_webgl_get_drawing_buffer_size(webgl, &w, &h);
    c->viewport[2] = c->scissor[2] = w;
    c->viewport[3] = c->scissor[3] = h;
    emscripten_glViewport(0, 0, w, h);
    emscripten_glScissor(0, 0, w, h);
    // The WebGL context belongs to the caller and may have been used before, so GL's starting
    // values are set outright.
    emscripten_glDisable(GL_BLEND);
    emscripten_glDisable(GL_CULL_FACE);
    emscripten_glDisable(GL_DEPTH_TEST);
    emscripten_glDisable(GL_SCISSOR_TEST);
    emscripten_glBlendFunc(GL_ONE, GL_ZERO);
    emscripten_glClearColor(0, 0, 0, 0);

    c->extensions = "GL_EXT_texture_rectangle GL_ARB_texture_rectangle GL_EXT_bgra GL_EXT_packed_pixels "
                    "GL_SGIS_texture_edge_clamp";
    if (c->dxt) c->extensions += " GL_ARB_texture_compression";
    // WebGL 1 takes textures of other sizes only with clamped edges and no mipmaps, so the full
    // extension is claimed for WebGL 2 alone.
    if (c->version >= 2) c->extensions += " GL_ARB_texture_non_power_of_two";
    const char* under = (const char*)emscripten_glGetString(GL_RENDERER);
    c->renderer = std::string("Orvalund fixed-function layer on ") + (under ? under : "WebGL");
    c->version_string = c->version >= 2 ? "1.3 (over WebGL 2.0)" : "1.3 (over WebGL 1.0)";

    FFContext* made = c.release();
    gCurrent = made;
    return made;
}

// Textures, buffers and programs can be deleted only in the context that owns them, so ctx's WebGL
// context is made current first. If that fails, just the layer's own memory is freed.
extern "C" void FFDestroyContext(FFContext* ctx) {
    if (!ctx) return;
    if (emscripten_webgl_make_context_current(ctx->webgl) == EMSCRIPTEN_RESULT_SUCCESS) {
        for (auto& entry : ctx->textures)
            if (entry.second.webgl) emscripten_glDeleteTextures(1, &entry.second.webgl);
        if (ctx->default2D.webgl) emscripten_glDeleteTextures(1, &ctx->default2D.webgl);
        if (ctx->defaultRect.webgl) emscripten_glDeleteTextures(1, &ctx->defaultRect.webgl);
        for (auto& entry : ctx->lists) FreeListTextures(entry.second);
        // Covers a list still open between glNewList and glEndList, which is held apart from the
        // finished ones.
        FreeListTextures(ctx->compiled);
        if (ctx->scratchMask) emscripten_glDeleteTextures(1, &ctx->scratchMask);
        if (ctx->white) emscripten_glDeleteTextures(1, &ctx->white);
        if (ctx->vbo) emscripten_glDeleteBuffers(1, &ctx->vbo);
        if (ctx->program) emscripten_glDeleteProgram(ctx->program);
    }
    // Leaves gCurrent and WebGL in step: destroying the current context leaves none current, while
    // destroying another one returns WebGL to the context that was in use.
    if (gCurrent == ctx) {
        gCurrent = nullptr;
        emscripten_webgl_make_context_current(0);
    } else if (gCurrent) {
        emscripten_webgl_make_context_current(gCurrent->webgl);
    }
    delete ctx;
}

// The shortcut below compares WebGL's current context as well as gCurrent, because other code may
// have switched WebGL without going through the layer.
extern "C" int FFMakeCurrent(FFContext* ctx) {
    if (!ctx) {
        gCurrent = nullptr;
        emscripten_webgl_make_context_current(0);
        return 1;
    }
    // The plug-in makes its context current before nearly every piece of drawing.
    if (gCurrent == ctx && emscripten_webgl_get_current_context() == ctx->webgl) return 1;
    if (emscripten_webgl_make_context_current(ctx->webgl) != EMSCRIPTEN_RESULT_SUCCESS) {
        // After a failure no layer context is current, so later gl* calls do not draw into the
        // wrong one.
        gCurrent = nullptr;
        return 0;
    }
    gCurrent = ctx;
    return 1;
}

extern "C" FFContext* FFGetCurrentContext(void) { return gCurrent; }

extern "C" EMSCRIPTEN_WEBGL_CONTEXT_HANDLE FFGetWebGLContext(const FFContext* ctx) { return ctx ? ctx->webgl : 0; }

extern "C" int FFGetWebGLVersion(const FFContext* ctx) { return ctx ? ctx->version : 0; }

// Works for a context that is not current: it is made current for the flush, and the previous one,
// or none, is restored afterwards.
extern "C" void FFFlush(FFContext* ctx) {
    if (!ctx) return;
    FFContext* was = gCurrent;
    if (was != ctx) FFMakeCurrent(ctx);
    emscripten_glFlush();
    if (was != ctx) FFMakeCurrent(was);
}

// The pointer is into gLastError, so the next FFCreateContext can change or invalidate the text;
// copy it to keep it.
extern "C" const char* FFLastError(void) { return gLastError.c_str(); }
