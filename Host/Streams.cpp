// The data stream of each instance, as a browser delivers it: NPP_NewStream with the data's URL,
// NPP_Write in blocks the plug-in is ready for, spread over idle ticks, then the finished file
// through NPP_StreamAsFile and NPP_DestroyStream. Local files are read in place; http(s) URLs are
// downloaded by libcurl into a temporary file while they are delivered from it. A stream may
// hold at most the size limit; a failed download gives its disk space back at once, and no
// temporary file outlives the program however it ends (SIGINT, SIGTERM and SIGHUP end the run
// through the quit request, every other fatal signal removes it before it ends the program; exit() from a lost X
// server runs the atexit clean-up).
#include <ctype.h>
#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include "Host.h"

namespace host {

// The scheme is matched without regard to case; whatever else is given counts as a local path.
bool IsURL(const std::string& file) {
    return strncasecmp(file.c_str(), "http://", 7) == 0 || strncasecmp(file.c_str(), "https://", 8) == 0;
}

// Works on the text alone, so the file need not exist and symbolic links are not resolved.
// "/a/./b/../c" gives "/a/c", a ".." at the root is dropped, and repeated or trailing slashes
// vanish.
std::string AbsolutePath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        // With a null buffer getcwd allocates the result, hence the free below.
        char* cwd = getcwd(nullptr, 0);
        full = std::string(cwd ? cwd : "") + "/" + path;
        free(cwd);
    }
    // Dot segments go, as they would from a URL.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        std::string seg = full.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string FileURL(const std::string& absolutePath) {
    static const char* const kKeep = "-._~/!$&'()*+,;=:@";
    std::string url = "file://";
    // The loop variable is unsigned so that bytes above 0x7F print as two hex digits. A space
    // becomes %20 and '%' itself %25, since it is not among the kept characters.
    for (unsigned char c : absolutePath) {
        // The test of c comes before strchr, which would find the terminator for a zero byte.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c && strchr(kKeep, c))) {
            url += (char)c;
        } else {
            char esc[4];
            snprintf(esc, sizeof esc, "%%%02X", c);
            url += esc;
        }
    }
    return url;
}

static CURLM* gMulti = nullptr;
static uint64_t gMaxSize = kDefaultMaxStreamSize;
// Each path here is also offered to the platform's signal clean-up; ForgetTempFile and
// RemoveTempFiles take it off both lists.
static std::vector<std::string> gTempFiles;   // made and not yet removed

static void ForgetTempFile(const std::string& path) {
    PlatformKeepFileOnSignal(path.c_str());
    gTempFiles.erase(std::remove(gTempFiles.begin(), gTempFiles.end(), path), gTempFiles.end());
}

static void RemoveTempFiles() {
    // The file is removed before its signal registration, so that a signal in between still finds
    // it registered.
    for (const std::string& p : gTempFiles) {
        unlink(p.c_str());
        PlatformKeepFileOnSignal(p.c_str());
    }
    gTempFiles.clear();
}

static std::string TooLarge() {
    return "larger than the stream size limit of " + std::to_string(gMaxSize) + " bytes (--max-stream-size)";
}

// What a failed write of the download means to the user.
static std::string WriteFailure(int err, const std::string& path) {
    if (err == ENOSPC || err == EDQUOT) return "the disk is full: cannot write " + path + " (" + strerror(err) + ")";
    if (err == EFBIG)
        return "cannot write " + path + ": it reached the largest file size allowed (" + strerror(err) + ")";
    return "cannot write " + path + ": " + strerror(err);
}

bool StreamsInit(uint64_t maxSize, std::string* error) {
    static bool registered = false;
    // Registered once however often this runs; if atexit fails, the next call tries again.
    if (!registered) registered = atexit(RemoveTempFiles) == 0;
    gMaxSize = maxSize;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        *error = "cannot start libcurl";
        return false;
    }
    gMulti = curl_multi_init();
    if (!gMulti) {
        *error = "cannot start libcurl";
        return false;
    }
    return true;
}

void StreamsCleanup() {
    // The multi handle must go before libcurl's global state, and the null left behind turns
    // StreamsPoll into a no-op.
    if (gMulti) curl_multi_cleanup(gMulti);
    gMulti = nullptr;
    curl_global_cleanup();
}

// Only works out names; nothing is opened until StreamStart. A local file gets its path here, a
// download gets one when its temporary file is made.
void StreamPrepare(Instance& inst) {
    Stream& s = inst.stream;
    s.isURL = IsURL(inst.file);
    if (s.isURL) {
        s.url = inst.file;
    } else {
        s.path = AbsolutePath(inst.file);
        s.url = FileURL(s.path);
    }
}

// Called by libcurl's transfer as the body arrives: append to the temporary file.
static size_t ReceiveBody(char* data, size_t size, size_t count, void* user) {
    // Runs inside curl_multi_perform, so within StreamsPoll. Returning fewer bytes than were given
    // makes libcurl fail the transfer; the reason is left in overLimit or writeError for
    // TransferCause.
    Instance& inst = *(Instance*)user;
    Stream& s = inst.stream;
    size_t total = size * count;
    // Done on the first block only, while StreamStep has not yet opened the stream: the plug-in is
    // handed a pointer into s.url, which must not change later.
    if (s.received == 0 && total > 0) {
        // Headers are complete once the body starts: the final URL and the length are known.
        char* effective = nullptr;
        if (curl_easy_getinfo((CURL*)s.curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            s.url = effective;
        curl_off_t length = -1;
        if (curl_easy_getinfo((CURL*)s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0 && length <= (curl_off_t)UINT32_MAX)
            s.length = (uint64_t)length;
    }
    // received never exceeds the limit, so the subtraction cannot wrap. This catches downloads
    // whose length was not declared or was wrong.
    if (total > gMaxSize - s.received) {
        s.overLimit = true;
        return 0;   // libcurl ends the transfer with an error
    }
    size_t done = 0;
    while (done < total) {
        // write moves the descriptor's position while Deliver reads with pread, which does not, so
        // both can share one descriptor.
        ssize_t n = write(s.fd, data + done, total - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing without an error is reported as a full disk.
            s.writeError = WriteFailure(n < 0 ? errno : ENOSPC, s.path);
            return 0;
        }
        done += (size_t)n;
    }
    // Counted only when the whole block is stored, so Deliver never reads past what was written.
    s.received += total;
    return total;
}

// A download that failed gives its disk space back now, not when the instance goes: the plug-in
// never gets a failed stream's file.
static void DropTempFile(Stream& s) {
    // Does nothing for local files, which must not be deleted, and nothing on a second call.
    if (!s.tempFile) return;
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    unlink(s.path.c_str());
    // Comes after the unlink, so that a signal between the two still has the file on its list.
    ForgetTempFile(s.path);
    s.tempFile = false;
}

// why: the console's line; cause: what the pane says, in the user's words.
static void Fail(Stream& s, const std::string& why, const std::string& cause) {
    s.failed = true;
    // Marking the transfer done lets StreamStep go past its wait for data and on to closing the
    // stream.
    s.transferDone = true;
    s.error = why;
    s.cause = cause;
}

static std::string SizeText(uint64_t bytes) {
    static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Moves to a larger unit only while the division is exact, so nothing is rounded: 67108864
    // gives "64 MiB", 1572864 gives "1536 KiB".
    while (unit < 4 && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        unit++;
    }
    return std::to_string(bytes) + " " + kUnits[unit];
}

static std::string TooLargeCause() { return "too large: over the limit of " + SizeText(gMaxSize); }

// An HTTP status as the user knows it.
static std::string HTTPStatusText(long code) {
    static const struct {
        long code;
        const char* text;
    } kReasons[] = {{400, "Bad Request"},   {401, "Unauthorized"},          {403, "Forbidden"},
                    {404, "Not Found"},     {405, "Method Not Allowed"},    {408, "Request Timeout"},
                    {410, "Gone"},          {429, "Too Many Requests"},     {500, "Internal Server Error"},
                    {501, "Not Implemented"}, {502, "Bad Gateway"},         {503, "Service Unavailable"},
                    {504, "Gateway Timeout"}};
    for (const auto& r : kReasons)
        if (r.code == code) return "HTTP " + std::to_string(code) + " (" + r.text + ")";
    return "HTTP error " + std::to_string(code);
}

// What a failed transfer means to the user.
static std::string TransferCause(Stream& s, CURLcode result) {
    long http = 0;
    // Needs the easy handle, so this must run before EndTransfer.
    if (s.curl) curl_easy_getinfo((CURL*)s.curl, CURLINFO_RESPONSE_CODE, &http);
    // A refusal by ReceiveBody reaches here as a general write error; the two stored reasons are
    // tested first because they say more than the code.
    if (s.overLimit || result == CURLE_FILESIZE_EXCEEDED) return TooLargeCause();
    if (!s.writeError.empty()) return "the download could not be stored: " + s.writeError;
    switch (result) {
        case CURLE_HTTP_RETURNED_ERROR: return http >= 400 ? HTTPStatusText(http) : "the server refused it";
        case CURLE_COULDNT_CONNECT: return "the connection was refused";
        case CURLE_COULDNT_RESOLVE_HOST: return "the server's name is not known";
        case CURLE_OPERATION_TIMEDOUT: return "the download timed out";
        case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
        case CURLE_UNSUPPORTED_PROTOCOL: return "the server sent it to an address that cannot be fetched";
        default: return std::string("the download failed: ") + (s.curlError[0] ? s.curlError : curl_easy_strerror(result));
    }
}

// A name for the download that keeps the data's extension.
static std::string TempTemplate(const std::string& url) {
    const char* dir = getenv("TMPDIR");
    std::string t = (dir && *dir) ? dir : "/tmp";
    t += "/orvalund-view-XXXXXX";
    std::string p = url;
    size_t cut = p.find_first_of("?#");
    if (cut != std::string::npos) p.erase(cut);
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && p.size() - dot <= 9) {
        std::string ext = p.substr(dot);
        bool plain = ext.size() > 1;
        for (size_t i = 1; i < ext.size(); i++)
            if (!isalnum((unsigned char)ext[i])) plain = false;
        if (plain) t += ext;
    }
    return t;
}

void StreamStart(Instance& inst) {
    Stream& s = inst.stream;
    // A second call does nothing, so a stream is started at most once.
    if (s.state != Stream::kNotStarted) return;
    s.state = Stream::kConnecting;
    if (!s.isURL) {
        // Not blocking: a FIFO without a writer must not hold the run.
        s.fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (s.fd < 0 || fstat(s.fd, &st) != 0) {
            // Saved first, because building the messages may change errno.
            int err = errno;
            Fail(s, "cannot read " + s.path + ": " + strerror(err),
                 err == ENOENT ? "the file does not exist"
                               : std::string("the file could not be read: ") + strerror(err));
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            Fail(s, "cannot read " + s.path + ": not a regular file",
                 S_ISDIR(st.st_mode) ? "is a folder, not a file" : "the file could not be read: not a regular file");
            return;
        }
        if ((uint64_t)st.st_size > gMaxSize) {
            Fail(s, s.path + ": " + TooLarge(), TooLargeCause());
            return;
        }
        // The plug-in is told the length in 32 bits; a larger file is announced with length 0,
        // which NPAPI reads as unknown.
        s.length = st.st_size <= (off_t)UINT32_MAX ? (uint64_t)st.st_size : 0;
        // A local file looks like a finished download from here on, so StreamStep treats both
        // alike.
        s.received = (uint64_t)st.st_size;
        s.transferDone = true;
        return;
    }
    std::string tmpl = TempTemplate(s.url);
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkstemps must be told how many characters follow the X's: 4 for ".mov". It writes the final
    // name into the buffer, hence the writable copy.
    size_t suffix = tmpl.size() - (tmpl.rfind("XXXXXX") + 6);
    s.fd = mkstemps(name.data(), (int)suffix);
    if (s.fd < 0) {
        int err = errno;
        Fail(s, "cannot make a temporary file " + tmpl + ": " + strerror(err),
             std::string("the download could not be stored: ") + strerror(err));
        return;
    }
    s.path = name.data();
    s.tempFile = true;
    gTempFiles.push_back(s.path);
    if (!PlatformRemoveFileOnSignal(s.path.c_str())) Note("a signal that ends the program would leave " + s.path);
    CURL* c = curl_easy_init();
    if (!c || !gMulti) {
        Fail(s, "cannot start a download", "the download could not be started");
        return;
    }
    s.curl = c;
    curl_easy_setopt(c, CURLOPT_URL, s.url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ReceiveBody);
    // libcurl keeps the address of the instance, which must therefore not move or be destroyed
    // before EndTransfer.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &inst);
    curl_easy_setopt(c, CURLOPT_PRIVATE, &inst);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s.curlError);
    // An HTTP status of 400 or more becomes an error, so the server's error page is not stored as
    // if it were the movie.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps a redirect from leading to another scheme, such as file.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, UserAgent().c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Limits the connecting phase only; a slow transfer is not ended by it.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A declared length over the limit fails before any byte is written.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)std::min<uint64_t>(gMaxSize, INT64_MAX));
    if (curl_multi_add_handle(gMulti, c) != CURLM_OK) {
        curl_easy_cleanup(c);
        s.curl = nullptr;
        Fail(s, "cannot start a download", "the download could not be started");
    }
}

static void EndTransfer(Stream& s) {
    if (!s.curl) return;
    // libcurl wants the handle out of the multi handle before it is cleaned up. Clearing the
    // pointer makes a repeated call harmless.
    curl_multi_remove_handle(gMulti, (CURL*)s.curl);
    curl_easy_cleanup((CURL*)s.curl);
    s.curl = nullptr;
}

// Moves all downloads on and settles those that have ended. With waitForData it sleeps up to 10
// ms, waking early for network activity or a quit request.
void StreamsPoll(bool waitForData) {
    if (!gMulti) return;
    if (waitForData) {
        curl_waitfd quit = {PlatformQuitFd(), CURL_WAIT_POLLIN, 0};
        curl_multi_poll(gMulti, quit.fd >= 0 ? &quit : nullptr, quit.fd >= 0 ? 1 : 0, 10, nullptr);
    }
    int running = 0;
    curl_multi_perform(gMulti, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(gMulti, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Instance* inst = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, (char**)&inst);
        if (!inst) continue;
        Stream& s = inst->stream;
        s.transferDone = true;
        // Copied because the message is no longer valid once EndTransfer has removed the handle.
        CURLcode result = msg->data.result;
        if (result != CURLE_OK) {
            s.failed = true;
            // The cause asks the easy handle for its HTTP status, so it is worked out before
            // EndTransfer below.
            s.cause = TransferCause(s, result);
            if (s.overLimit || result == CURLE_FILESIZE_EXCEEDED)
                s.error = s.url + ": " + TooLarge();
            else if (!s.writeError.empty())
                s.error = s.url + ": " + s.writeError;
            else
                s.error = s.url + ": " + (s.curlError[0] ? s.curlError : curl_easy_strerror(result));
        }
        EndTransfer(s);
        // Tests the stream's flag and not the result: a stream that had already timed out loses
        // its file even if the transfer ended well.
        if (s.failed) DropTempFile(s);
    }
}

enum { kMaxBlock = 1 << 20, kMaxWritesPerTick = 8 };

// Delivers what may go in this tick; false when the plug-in broke the stream off.
static bool Deliver(Instance& inst, double rate) {
    Stream& s = inst.stream;
    uint64_t allowed = UINT64_MAX;
    int writes = 1;
    if (rate > 0.0) {
        double elapsed = (double)(PlatformClockNanoseconds() - s.openedAt) * 1e-9;
        // rate is in bytes per second since the stream opened. At 100000, after half a second with
        // 30000 delivered, 50000 are due and 20000 are allowed now. A rate of 0 or less means no
        // pacing, but a single write per call.
        double due = rate * elapsed;
        if (due <= (double)s.delivered) return true;
        allowed = (uint64_t)due - s.delivered;
        writes = kMaxWritesPerTick;
    }
    static std::vector<unsigned char> buffer(kMaxBlock);
    for (int k = 0; k < writes && s.delivered < s.received && allowed > 0; k++) {
        int32_t ready = CallWriteReady(inst);
        if (ready <= 0) break;   // the plug-in is not ready; offer again next tick
        // The last bound is the buffer's size, which also keeps the length within the int32_t that
        // CallWrite takes.
        uint64_t n = std::min<uint64_t>({(uint64_t)ready, s.received - s.delivered, allowed, (uint64_t)kMaxBlock});
        ssize_t got = pread(s.fd, buffer.data(), (size_t)n, (off_t)s.delivered);
        if (got <= 0) {
            std::string why = got < 0 ? strerror(errno) : "the file got shorter";
            Fail(s, "cannot read " + s.path + ": " + why, "the file could not be read: " + why);
            // Not a break by the plug-in: Fail has set the flags, and the next StreamStep closes
            // the stream with a network error.
            return true;
        }
        // The offset is a signed 32-bit value, so beyond 2 GiB it stays at the maximum.
        int32_t offset = s.delivered > (uint64_t)INT32_MAX ? INT32_MAX : (int32_t)s.delivered;
        int32_t taken = CallWrite(inst, offset, (int32_t)got, buffer.data());
        s.wrote = true;
        if (taken < 0) return false;
        // A plug-in may take less than it was offered, and the rest is read again from the new
        // position; a claim of more than was offered is capped.
        uint64_t used = std::min<uint64_t>((uint64_t)taken, (uint64_t)got);
        s.delivered += used;
        allowed -= std::min(allowed, used);
        if (used < (uint64_t)got) break;   // the rest is offered again later
    }
    return true;
}

// Does one phase per call: open the stream, deliver some data, or close it. The caller repeats it
// until StreamEnded is true.
void StreamStep(Instance& inst, double rate) {
    Stream& s = inst.stream;
    if (!inst.alive) return;
    if (s.state == Stream::kConnecting) {
        // The final URL and length are known at the first body byte. An empty or failed transfer
        // gets past by transferDone, so the plug-in is still offered that stream.
        if (s.isURL && s.received == 0 && !s.transferDone) return;   // no headers yet
        s.np = NPStream{};
        s.np.ndata = &inst;
        s.np.url = s.url.c_str();
        s.np.end = (uint32_t)s.length;
        NPError err = CallNewStream(inst);
        // A refused stream was never opened, so CallDestroyStream is not called for it.
        if (err != NPERR_NO_ERROR) {
            s.failed = true;
            s.error = "the plug-in refused the stream of " + inst.file + " (error " + std::to_string(err) + ")";
            s.cause = "the plug-in refused it";
            Note(s.error);
            EndTransfer(s);
            DropTempFile(s);
            s.state = Stream::kClosed;
            return;
        }
        s.openedAt = PlatformClockNanoseconds();
        s.state = Stream::kOpen;
        return;
    }
    if (s.state != Stream::kOpen) return;
    // Such a stream gets no writes, only the finished file once the download is complete.
    bool fileOnly = s.stype == NP_ASFILEONLY;
    if (!fileOnly && !s.failed && s.delivered < s.received) {
        if (!Deliver(inst, rate)) {
            Note("the plug-in broke off the stream of " + inst.file);
            EndTransfer(s);
            // The temporary file stays until StreamRelease; a break is not marked as a failure.
            CallDestroyStream(inst, NPRES_USER_BREAK);
            s.state = Stream::kClosed;
        }
        return;
    }
    // Everything received is delivered, but the download still runs.
    if (!s.transferDone) return;
    if (s.failed) {
        Note(s.error);
        CallDestroyStream(inst, NPRES_NETWORK_ERR);
    } else {
        // The file must be passed on before the stream is destroyed. It is kept after that, until
        // StreamRelease, because the plug-in has been given its path.
        if (s.stype == NP_ASFILE || s.stype == NP_ASFILEONLY) CallStreamAsFile(inst, s.path.c_str());
        CheckContent(inst);
        CallDestroyStream(inst, NPRES_DONE);
    }
    s.state = Stream::kClosed;
}

// An instance that is no longer alive counts as ended, since StreamStep would not move its stream
// any further.
bool StreamEnded(const Instance& inst) { return !inst.alive || inst.stream.state == Stream::kClosed; }

bool StreamFailed(const Instance& inst) { return inst.stream.failed; }

void StreamTimedOut(Instance& inst, const std::string& why) {
    Stream& s = inst.stream;
    // An earlier failure keeps its own message, and a closed stream is left alone.
    if (!inst.alive || s.state == Stream::kClosed || s.failed) return;
    // Stops further delivery by StreamStep, but neither ends the transfer nor closes the stream.
    s.failed = true;
    s.cutShort = true;
    s.error = inst.file + ": " + why;
    Note(s.error);
}

bool StreamWaitingForNetwork(const Instance& inst) {
    const Stream& s = inst.stream;
    return inst.alive && s.isURL && (s.state == Stream::kConnecting || s.state == Stream::kOpen) &&
           !s.transferDone && s.delivered == s.received;
}

void StreamUserBreak(Instance& inst) {
    Stream& s = inst.stream;
    EndTransfer(s);
    // Only an open stream is known to the plug-in; one still connecting is closed without telling
    // it.
    if (s.state == Stream::kOpen && inst.alive) CallDestroyStream(inst, NPRES_USER_BREAK);
    s.state = Stream::kClosed;
}

void StreamRelease(Instance& inst) {
    Stream& s = inst.stream;
    // The transfer ends first because ReceiveBody writes to the descriptor closed next.
    EndTransfer(s);
    if (s.fd >= 0) close(s.fd);   // a local file's too, which DropTempFile leaves alone
    // Keeps DropTempFile from closing the same descriptor again.
    s.fd = -1;
    DropTempFile(s);
}

}  // namespace host
