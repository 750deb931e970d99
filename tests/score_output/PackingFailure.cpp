// Preloaded into the program by the compressed score's failure tests, to make
// the libraries that pack an .mxl fail as they can on a real machine:
//   PALIMORA_FAIL_PACKING=start: zlib cannot start a stream (out of memory).
//   PALIMORA_FAIL_PACKING=deflate: zlib's deflate fails once 100 kB have
//     passed through it, half way through the score.
//   PALIMORA_FAIL_PACKING=entry: libzip cannot add an entry (out of memory).
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <zip.h>
#include <zlib.h>

namespace
{
template <typename Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool failing(const char* what)
{
    const char* asked = std::getenv("PALIMORA_FAIL_PACKING");
    return asked != nullptr && std::strcmp(asked, what) == 0;
}
}

extern "C"
{
int deflateInit2_(z_streamp stream, int level, int method, int windowBits, int memLevel, int strategy,
                  const char* version, int size)
{
    using Init = int (*)(z_streamp, int, int, int, int, int, const char*, int);
    static const Init next = real<Init>("deflateInit2_");
    return failing("start") ? Z_MEM_ERROR : next(stream, level, method, windowBits, memLevel, strategy, version, size);
}

int deflate(z_streamp stream, int flush)
{
    using Deflate = int (*)(z_streamp, int);
    static const Deflate next = real<Deflate>("deflate");
    static unsigned long passed = 0;
    passed += stream->avail_in;
    return failing("deflate") && passed > 100 * 1024 ? Z_STREAM_ERROR : next(stream, flush);
}

zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags)
{
    using Add = zip_int64_t (*)(zip_t*, const char*, zip_source_t*, zip_flags_t);
    static const Add next = real<Add>("zip_file_add");
    if (!failing("entry"))
        return next(archive, name, source, flags);
    zip_error_set(zip_get_error(archive), ZIP_ER_MEMORY, 0);
    return -1;
}
}
