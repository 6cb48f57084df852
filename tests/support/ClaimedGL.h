// A GL that offers client storage, for the tests. Mesa has no GL_APPLE_client_storage, so the
// plug-in's branch for a GL that reads texels from client memory (every pixel buffer kept
// beside its texture) would otherwise never run. While a ClientStorageClaim lives,
// glGetString(GL_EXTENSIONS) names the extension, and glPixelStorei of
// GL_UNPACK_CLIENT_STORAGE_APPLE is taken and counted here instead of reaching Mesa, which would
// refuse the name. Mesa still keeps its own copy of the texels; what a test sees is what the
// plug-in does with its buffers.
//
// The claim needs glGetString and glPixelStorei interposed, and an executable may define them
// only once: as with SwapRecorder, a test file that wants it writes ORVALUND_CLAIMABLE_GL() once
// at file scope.
#pragma once
#include <GL/gl.h>
#include <dlfcn.h>

#include <set>
#include <string>

namespace orvalund_test {

class ClientStorageClaim {
public:
    ClientStorageClaim() {
        active = true;
        requests = 0;
    }
    ~ClientStorageClaim() { active = false; }
    ClientStorageClaim(const ClientStorageClaim&) = delete;
    ClientStorageClaim& operator=(const ClientStorageClaim&) = delete;

    // Uploads that asked for their texels to be read from client memory while the claim lived.
    static int Requests() { return requests; }

    static const GLubyte* Extensions(const GLubyte* real) {
        if (!active || real == nullptr) return real;
        // Every string given out stays valid, as GL's own do.
        static std::set<std::string> strings;
        return (const GLubyte*)strings.insert(std::string((const char*)real) + " GL_APPLE_client_storage").first->c_str();
    }
    // True when the call is the claim's to take.
    static bool TakePixelStore(GLenum pname, GLint param) {
        if (!active || pname != 0x85B2 /* GL_UNPACK_CLIENT_STORAGE_APPLE */) return false;
        if (param != 0) requests++;
        return true;
    }

private:
    static inline bool active = false;
    static inline int requests = 0;
};

}  // namespace orvalund_test

#define ORVALUND_CLAIMABLE_GL()                                                                              \
    extern "C" const GLubyte* glGetString(GLenum name) {                                                    \
        static const GLubyte* (*real)(GLenum) = (const GLubyte* (*)(GLenum))dlsym(RTLD_NEXT, "glGetString"); \
        const GLubyte* s = real(name);                                                                       \
        return name == GL_EXTENSIONS ? ::orvalund_test::ClientStorageClaim::Extensions(s) : s;              \
    }                                                                                                        \
    extern "C" void glPixelStorei(GLenum pname, GLint param) {                                              \
        static void (*real)(GLenum, GLint) = (void (*)(GLenum, GLint))dlsym(RTLD_NEXT, "glPixelStorei");     \
        if (!::orvalund_test::ClientStorageClaim::TakePixelStore(pname, param)) real(pname, param);          \
    }
