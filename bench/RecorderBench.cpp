#include "audio/Recorder.h"
#include "bench/BenchFolder.h"
#include "bench/Figures.h"
#include "platform/FileSync.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

using namespace orv;
using orv::bench::benchFolder;
using orv::bench::settle;

namespace
{
constexpr int tracks = 128;
constexpr double rate = 48000;
constexpr int takeSeconds = 60;
constexpr std::int64_t takeFrames = (std::int64_t) rate * takeSeconds;

// The recorder's ring: 8 s per track, and the one slot its fifo never fills.
constexpr int ringSlots = (int) rate * 8 + 1;
// What the recorder's writer does, which the baselines follow: passes of at most 8192 frames
// per file, 64 KB stream buffers, the frames cut at every peak window, and one header rewrite
// (then a sync request) for each 4 s of audio per file, the files in turn.
constexpr int pass = 8192;
constexpr int streamBuffer = 65536;
constexpr int peakWindow = 960;
constexpr std::int64_t flushEvery = (std::int64_t) (rate * 4 / tracks);
constexpr int feedBlock = 500;

using Clock = std::chrono::steady_clock;
double since (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

Take benchTake()
{
    Take take;
    take.sampleRate = rate;
    take.bits = 24;
    for (int i = 0; i < tracks; ++i)
        take.tracks.push_back ({ i, {}, trackFilePath (1, i, {}) });
    return take;
}

// One second of a different signal per track.
const std::vector<std::vector<float>>& signal()
{
    static const auto data = [] {
        std::vector<std::vector<float>> d ((size_t) tracks, std::vector<float> ((size_t) rate));
        juce::Random random (42);
        for (auto& track : d)
            for (auto& s : track)
                s = random.nextFloat() * 1.6f - 0.8f;
        return d;
    }();
    return data;
}

// The signal laid out in a ring of the recorder's size, as its writer finds it.
const juce::AudioBuffer<float>& signalRing()
{
    static const auto ring = [] {
        juce::AudioBuffer<float> r (tracks, ringSlots);
        for (int t = 0; t < tracks; ++t)
            for (int i = 0; i < ringSlots; i += (int) rate)
                r.copyFrom (t, i, signal()[(size_t) t].data(), std::min ((int) rate, ringSlots - i));
        return r;
    }();
    return ring;
}

// The bytes the recorder's WAV writer makes of that ring, and the header it begins a file with.
struct Packed
{
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<std::uint8_t> header;
};

const Packed& packedRing()
{
    static const auto packed = [] {
        Packed p;
        for (int t = 0; t < tracks; ++t)
        {
            auto* out = new juce::MemoryOutputStream();
            auto writer = WavWriter::create (out, rate, 24);
            if (p.header.empty())
                p.header.assign ((const std::uint8_t*) out->getData(), (const std::uint8_t*) out->getData() + WavWriter::headerSize);
            writer->writeFloats (signalRing().getReadPointer (t), ringSlots);
            const auto* bytes = (const std::uint8_t*) out->getData() + WavWriter::headerSize;
            p.data.emplace_back (bytes, bytes + (size_t) ringSlots * 3);
        }
        return p;
    }();
    return packed;
}

// Where a run starts: an empty folder and no write-back left from an earlier run.
juce::File freshFolder (const char* name)
{
    auto dir = benchFolder (name);
    settle();
    return dir;
}

// Every take's time, by benchmark, in the order they ran: the write figures are medians of
// these, and their spread the largest over the smallest ratio of takes paired in that order.
std::map<std::string, std::vector<double>>& takeTimes()
{
    static std::map<std::string, std::vector<double>> times;
    return times;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

orv::bench::Compute medianRatio (std::string subject, std::string baseline)
{
    return [=] (const orv::bench::Results& r) {
        if (std::isnan (r.seconds (subject)) || std::isnan (r.seconds (baseline))) // a side failed or did not run
            return std::numeric_limits<double>::quiet_NaN();
        return median (takeTimes()[subject]) / median (takeTimes()[baseline]);
    };
}

orv::bench::Compute spread (std::string subject, std::string baseline = {})
{
    return [=] (const orv::bench::Results&) {
        const auto& a = takeTimes()[subject];
        std::vector<double> ratios;
        for (size_t i = 0; i < a.size(); ++i)
            if (baseline.empty())
                ratios.push_back (a[i]);
            else if (const auto& b = takeTimes()[baseline]; i < b.size())
                ratios.push_back (a[i] / b[i]);
        if (ratios.size() < 2)
            return std::numeric_limits<double>::quiet_NaN();
        return *std::max_element (ratios.begin(), ratios.end()) / *std::min_element (ratios.begin(), ratios.end());
    };
}

void dropFolder (const juce::File& dir)
{
    dir.deleteRecursively();
    ::sync();
}

//==============================================================================
// Pushing one block of 128 tracks, against one copy of it into a ring of the same size.

void BM_RecorderPush (benchmark::State& state)
{
    const auto dir = benchFolder ("orv-bench-push");
    Recorder recorder;
    recorder.writerAllowance = 0; // the writer stays out of it: this thread empties the ring
    if (! recorder.start (benchTake(), dir).ok() || recorder.fifo.getTotalSize() != ringSlots)
    {
        state.SkipWithError ("the take did not start with the ring this benchmark copies into");
        return;
    }
    std::vector<const float*> channels;
    for (const auto& track : signal())
        channels.push_back (track.data());

    for (auto _ : state)
    {
        recorder.push (channels.data(), tracks, 256);
        recorder.fifo.finishedRead (256);
    }
    if (recorder.lost.load() != 0)
        state.SkipWithError ("blocks were lost");
    recorder.stop();
    dir.deleteRecursively();
}
BENCHMARK (BM_RecorderPush);

// Each track's block copied once into its channel of a ring of the recorder's size, wrapping
// where its fifo wraps.
void BM_CopyIntoRing (benchmark::State& state)
{
    constexpr int block = 256;
    juce::AudioBuffer<float> ring (tracks, ringSlots);
    ring.clear();
    std::vector<float*> channels (ring.getArrayOfWritePointers(), ring.getArrayOfWritePointers() + tracks);
    int position = 0;
    for (auto _ : state)
    {
        const int first = std::min (block, ringSlots - position);
        for (int t = 0; t < tracks; ++t)
        {
            const float* source = signal()[(size_t) t].data();
            juce::FloatVectorOperations::copy (channels[(size_t) t] + position, source, first);
            if (first < block)
                juce::FloatVectorOperations::copy (channels[(size_t) t], source + first, block - first);
        }
        position = (position + block) % ringSlots;
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_CopyIntoRing);

//==============================================================================
// A whole take of 60 s of 128 tracks of 24-bit, clocked from the first file opened to the last
// one closed, by the recorder and by two baselines that do the writer's work its way.

// The recorder's own sync thread, lent to a baseline: its files reach the disk on the same
// terms as the recorder's (a request after each header rewrite, each file at most every 2 s).
class LentSync
{
public:
    explicit LentSync (const std::vector<int>& descriptors)
    {
        owner.syncDescriptors = descriptors;
        owner.syncRequests = std::vector<std::atomic<std::uint64_t>> ((descriptors.size() + 63) / 64);
        owner.syncsDone = std::vector<std::atomic<int>> (descriptors.size());
        owner.synchro.startThread();
    }

    ~LentSync() { stop(); }

    void request (int file)
    {
        owner.syncRequests[(size_t) file / 64].fetch_or (std::uint64_t { 1 } << (file % 64));
        owner.synchro.notify();
    }

    // As the recorder's stop: a sync under way finishes, those still asked for are dropped.
    // Returns the syncs done; the descriptors stay the baseline's to close.
    int stop()
    {
        owner.synchro.stopThread (-1);
        owner.syncDescriptors.clear();
        int done = 0;
        for (const auto& d : owner.syncsDone)
            done += d.load();
        return done + (owner.writeError.load() ? -1000000 : 0);
    }

private:
    Recorder owner; // never started: only its sync thread runs
};

// The writer's schedule over the take: its passes, cut where the ring wraps, after each pass
// completing a tenth of a second every file's buffer handed to the system, and after each pass
// completing 4 s of audio per file, the header of the next file in turn.
template <class Piece, class HandOver, class Flush>
void followWriter (Piece&& piece, HandOver&& handOver, Flush&& flush)
{
    std::int64_t written = 0, sinceFlush = 0, sinceHandOver = 0;
    int next = 0;
    while (written < takeFrames)
    {
        const int n = (int) std::min<std::int64_t> (takeFrames - written, pass);
        const int start = (int) (written % ringSlots);
        const int first = std::min (n, ringSlots - start);
        piece (start, first);
        if (first < n)
            piece (0, n - first);
        written += n;
        sinceFlush += n;
        sinceHandOver += n;
        if (sinceHandOver >= (std::int64_t) rate / 10)
        {
            sinceHandOver = 0;
            handOver();
        }
        if (sinceFlush >= flushEvery)
        {
            sinceFlush = 0;
            flush (next);
            next = (next + 1) % tracks;
        }
    }
}

// A take as the program records one after another: the engine keeps its recorder, so a start
// finds the ring allocated by the take before (one short take before the clock runs) and clears it.
bool feed (Recorder& recorder, std::int64_t frames)
{
    std::vector<const float*> channels ((size_t) tracks);
    for (std::int64_t position = 0; position < frames; position += feedBlock)
    {
        const auto offset = (size_t) (position % (std::int64_t) rate);
        for (int t = 0; t < tracks; ++t)
            channels[(size_t) t] = signal()[(size_t) t].data() + offset;
        // the writer has 8 s of audio to write meanwhile: the wait never starves it
        while (recorder.fifo.getFreeSpace() < feedBlock)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        recorder.push (channels.data(), tracks, feedBlock);
    }
    recorder.stop();
    return recorder.total.load() == frames && recorder.lost.load() == 0 && ! recorder.writeError.load();
}

void BM_RecorderTake (benchmark::State& state)
{
    Recorder recorder;
    {
        const auto dir = freshFolder ("orv-bench-take");
        const bool ok = recorder.start (benchTake(), dir).ok() && feed (recorder, (std::int64_t) rate);
        dropFolder (dir);
        if (! ok)
        {
            state.SkipWithError ("the first take failed");
            return;
        }
    }
    int syncs = 0;
    for (auto _ : state)
    {
        const auto dir = freshFolder ("orv-bench-take");
        const auto start = Clock::now();
        // this thread is the audio callback, as fast as the ring leaves room
        const bool ok = recorder.start (benchTake(), dir).ok() && feed (recorder, takeFrames);
        const double took = since (start);
        state.SetIterationTime (took);
        takeTimes()["BM_RecorderTake"].push_back (took);
        syncs = 0;
        for (const auto& d : recorder.syncsDone)
            syncs += d.load();
        dropFolder (dir);
        if (! ok)
        {
            state.SkipWithError ("the take did not start, lost samples or had a write error");
            break;
        }
    }
    state.counters["syncs"] = syncs;
}
BENCHMARK (BM_RecorderTake)->UseManualTime()->Iterations (3)->Unit (benchmark::kSecond);

// write(2) of the recorder's bytes, in the pieces its 64 KB streams hand to the system (and at
// each tenth of a second, as the recorder hands them over), with
// the same header rewrites and syncs: what the recorder would cost if converting the samples,
// measuring the peaks and feeding the ring were free.
void BM_RawWriteTake (benchmark::State& state)
{
    const auto& packed = packedRing();
    const auto ringBytes = (std::int64_t) ringSlots * 3;
    int syncs = 0;

    struct File
    {
        int fd = -1;
        std::int64_t from = 0; // ring byte of the first byte not yet written
        int buffered = 0;      // bytes the recorder's stream would hold
    };

    for (auto _ : state)
    {
        const auto dir = freshFolder ("orv-bench-raw").getChildFile ("Audio").getChildFile ("Prise 1");
        bool ok = true;
        const auto start = Clock::now();
        ok = dir.createDirectory().wasOk();
        std::vector<File> files ((size_t) tracks);
        std::vector<int> descriptors;
        for (int t = 0; t < tracks; ++t)
        {
            const auto path = dir.getChildFile (juce::String (t + 1) + ".wav").getFullPathName();
            files[(size_t) t].fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ok = ok && files[(size_t) t].fd >= 0
                 && ::write (files[(size_t) t].fd, packed.header.data(), packed.header.size()) == (ssize_t) packed.header.size();
            descriptors.push_back (files[(size_t) t].fd);
        }
        LentSync sync (descriptors);

        const auto writeOut = [&] (int t) {
            auto& f = files[(size_t) t];
            if (f.buffered == 0)
                return;
            const auto* base = packed.data[(size_t) t].data();
            const auto first = std::min<std::int64_t> (f.buffered, ringBytes - f.from);
            iovec parts[2] = { { (void*) (base + f.from), (size_t) first }, { (void*) base, (size_t) (f.buffered - first) } };
            ok = ok && ::writev (f.fd, parts, first < f.buffered ? 2 : 1) == f.buffered;
            f.from = (f.from + f.buffered) % ringBytes;
            f.buffered = 0;
        };
        const auto header = [&] (int t) {
            writeOut (t);
            ok = ok && ::pwrite (files[(size_t) t].fd, packed.header.data(), packed.header.size(), 0) == (ssize_t) packed.header.size();
        };

        int fill = 0; // into the current peak window, the same for every track
        followWriter (
            [&] (int, int size) {
                for (int t = 0; t < tracks; ++t)
                    for (int done = 0, w = fill; done < size;)
                    {
                        const int piece = std::min (peakWindow - w, size - done);
                        const int bytes = piece * 3;
                        // a piece that does not fit sends the buffer out first
                        if (files[(size_t) t].buffered + bytes >= streamBuffer)
                            writeOut (t);
                        files[(size_t) t].buffered += bytes;
                        done += piece;
                        w = (w + piece) % peakWindow;
                    }
                fill = (fill + size) % peakWindow;
            },
            [&] {
                for (int t = 0; t < tracks; ++t)
                    writeOut (t);
            },
            [&] (int t) {
                header (t);
                sync.request (t);
            });

        syncs = sync.stop();
        // as the recorder's stop: the final headers, then every file on the disk before closing
        for (int t = tracks; --t >= 0;)
            header (t);
        ok = syncFiles (descriptors.data(), tracks) && ok;
        for (int t = tracks; --t >= 0;)
            ok = ::close (files[(size_t) t].fd) == 0 && ok;
        const double took = since (start);
        state.SetIterationTime (took);
        takeTimes()["BM_RawWriteTake"].push_back (took);
        dropFolder (dir.getParentDirectory().getParentDirectory());
        if (! ok || syncs < 0)
        {
            state.SkipWithError ("a write, a sync or a close failed");
            break;
        }
    }
    state.counters["syncs"] = syncs;
}
BENCHMARK (BM_RawWriteTake)->UseManualTime()->Iterations (3)->Unit (benchmark::kSecond);

// libsndfile, reached at run time so the benchmark needs no development package.
struct Sndfile
{
    struct Info
    {
        std::int64_t frames;
        int samplerate, channels, format, sections, seekable;
    };
    struct VirtualIo
    {
        std::int64_t (*length) (void*);
        std::int64_t (*seek) (std::int64_t, int, void*);
        std::int64_t (*read) (void*, std::int64_t, void*);
        std::int64_t (*write) (const void*, std::int64_t, void*);
        std::int64_t (*tell) (void*);
    };
    static constexpr int modeWrite = 0x20;
    static constexpr int wavPcm24 = 0x010000 | 0x0003;
    static constexpr int updateHeaderNow = 0x1060;
    static constexpr int setClipping = 0x10C0, getClipping = 0x10C1;

    void* (*openVirtual) (VirtualIo*, int, Info*, void*) = nullptr;
    std::int64_t (*writefFloat) (void*, const float*, std::int64_t) = nullptr;
    int (*command) (void*, int, void*, int) = nullptr;
    int (*close) (void*) = nullptr;

    Sndfile()
    {
        if (void* lib = dlopen ("libsndfile.so.1", RTLD_NOW))
        {
            openVirtual = reinterpret_cast<decltype (openVirtual)> (dlsym (lib, "sf_open_virtual"));
            writefFloat = reinterpret_cast<decltype (writefFloat)> (dlsym (lib, "sf_writef_float"));
            command = reinterpret_cast<decltype (command)> (dlsym (lib, "sf_command"));
            close = reinterpret_cast<decltype (close)> (dlsym (lib, "sf_close"));
        }
    }
    bool ok() const { return openVirtual && writefFloat && command && close; }
};

// A file descriptor behind a 64 KB buffer that behaves as juce::FileOutputStream's: libsndfile's
// own writes are 8 KB, the recorder's streams hand the system 64 KB at a time.
struct BufferedFile
{
    int fd = -1;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t> ((size_t) streamBuffer);
    int used = 0;
    std::int64_t position = 0, size = 0;
    int headerWrites = 0;
    bool failed = false;

    bool flush()
    {
        for (int done = 0; done < used;)
        {
            const auto n = ::write (fd, buffer.data() + done, (size_t) (used - done));
            if (n <= 0)
                return ! (failed = true);
            done += (int) n;
        }
        used = 0;
        return true;
    }

    static std::int64_t length (void* self) { return static_cast<BufferedFile*> (self)->size; }
    static std::int64_t tell (void* self) { return static_cast<BufferedFile*> (self)->position; }
    static std::int64_t read (void*, std::int64_t, void*) { return 0; }

    static std::int64_t seek (std::int64_t offset, int whence, void* self)
    {
        auto& f = *static_cast<BufferedFile*> (self);
        const auto target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f.position + offset : f.size + offset;
        if (target == f.position)
            return f.position;
        if (! f.flush() || ::lseek (f.fd, target, SEEK_SET) != target)
            return -1;
        f.headerWrites += target == 0 ? 1 : 0;
        return f.position = target;
    }

    static std::int64_t write (const void* data, std::int64_t count, void* self)
    {
        auto& f = *static_cast<BufferedFile*> (self);
        if (f.used + count >= streamBuffer && ! f.flush())
            return 0;
        if (count < streamBuffer)
        {
            std::memcpy (f.buffer.data() + f.used, data, (size_t) count);
            f.used += (int) count;
        }
        else if (::write (f.fd, data, (size_t) count) != count)
        {
            f.failed = true;
            return 0;
        }
        f.position += count;
        f.size = std::max (f.size, f.position);
        return count;
    }
};

// The same take through libsndfile: the same frames from a ring of the same size, in the same
// passes, through 64 KB buffers, with the same header rewrites and syncs.
void BM_SndfileTake (benchmark::State& state)
{
    static const Sndfile sf;
    if (! sf.ok())
    {
        state.SkipWithError ("libsndfile.so.1 not found");
        return;
    }
    const auto& ring = signalRing();
    Sndfile::VirtualIo io { &BufferedFile::length, &BufferedFile::seek, &BufferedFile::read, &BufferedFile::write,
                            &BufferedFile::tell };
    int syncs = 0, headerWrites = 0, headersAsked = 0;

    for (auto _ : state)
    {
        const auto dir = freshFolder ("orv-bench-sndfile").getChildFile ("Audio").getChildFile ("Prise 1");
        bool ok = true;
        const auto start = Clock::now();
        ok = dir.createDirectory().wasOk();
        std::vector<BufferedFile> files ((size_t) tracks);
        std::vector<void*> handles;
        std::vector<int> descriptors;
        for (int t = 0; t < tracks; ++t)
        {
            auto& f = files[(size_t) t];
            const auto path = dir.getChildFile (juce::String (t + 1) + ".wav").getFullPathName();
            f.fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            Sndfile::Info info { 0, (int) rate, 1, Sndfile::wavPcm24, 0, 0 };
            void* handle = f.fd >= 0 ? sf.openVirtual (&io, Sndfile::modeWrite, &info, &f) : nullptr;
            if (handle != nullptr) // the recorder clips too
                ok = sf.command (handle, Sndfile::setClipping, nullptr, 1) == 1 && sf.command (handle, Sndfile::getClipping, nullptr, 0) == 1 && ok;
            ok = ok && handle != nullptr;
            handles.push_back (handle);
            descriptors.push_back (f.fd);
        }
        LentSync sync (descriptors);
        headersAsked = 0;
        if (ok)
            followWriter (
                [&] (int first, int size) {
                    for (int t = 0; t < tracks; ++t)
                        ok = sf.writefFloat (handles[(size_t) t], ring.getReadPointer (t, first), size) == size && ok;
                },
                [&] {
                    for (auto& f : files)
                        ok = f.flush() && ok;
                },
                [&] (int t) {
                    sf.command (handles[(size_t) t], Sndfile::updateHeaderNow, nullptr, 0);
                    ++headersAsked;
                    sync.request (t);
                });
        syncs = sync.stop();
        headerWrites = 0;
        for (int t = tracks; --t >= 0;)
        {
            auto& f = files[(size_t) t];
            if (handles[(size_t) t] != nullptr)
                ok = sf.close (handles[(size_t) t]) == 0 && ok;
            ok = f.flush() && ok && ! f.failed;
            headerWrites += f.headerWrites;
        }
        ok = syncFiles (descriptors.data(), tracks) && ok; // as the recorder's stop
        for (auto& f : files)
            ok = (f.fd < 0 || ::close (f.fd) == 0) && ok;
        const double took = since (start);
        state.SetIterationTime (took);
        takeTimes()["BM_SndfileTake"].push_back (took);
        dropFolder (dir.getParentDirectory().getParentDirectory());
        if (! ok || syncs < 0)
        {
            state.SkipWithError ("a write, a sync or a close failed");
            break;
        }
        // libsndfile seeks to the start for every header it writes: each one asked for, and the last
        if (headerWrites < headersAsked + tracks)
        {
            state.SkipWithError ("libsndfile did not rewrite the headers it was asked to");
            break;
        }
    }
    state.counters["syncs"] = syncs;
    state.counters["headers"] = headerWrites;
}
BENCHMARK (BM_SndfileTake)->UseManualTime()->Iterations (3)->Unit (benchmark::kSecond);
} // namespace

ORV_FIGURE ("recorder.push_vs_copy", "<=", 1.3, orv::bench::cpuRatio ("BM_RecorderPush", "BM_CopyIntoRing"));
// The takes' figures are medians over every take of each side (three per round, the three
// sides back to back in each round), each take started from a settled disk.
ORV_FIGURE ("recorder.write_vs_sndfile", "<=", 0.8, medianRatio ("BM_RecorderTake", "BM_SndfileTake"));
ORV_FIGURE ("recorder.write_vs_raw", "<=", 1.2, medianRatio ("BM_RecorderTake", "BM_RawWriteTake"));
// three takes a run, each after the disk settled: three rounds give each side nine takes
ORV_HEAVY ("BM_RecorderTake");
ORV_HEAVY ("BM_RawWriteTake");
ORV_HEAVY ("BM_SndfileTake");
ORV_INFO ("recorder.write_vs_sndfile.spread", "max/min", spread ("BM_RecorderTake", "BM_SndfileTake"));
ORV_INFO ("recorder.write_vs_raw.spread", "max/min", spread ("BM_RecorderTake", "BM_RawWriteTake"));
ORV_INFO ("recorder.writer_speed", "x real time", [] (const orv::bench::Results& r) {
    return std::isnan (r.seconds ("BM_RecorderTake")) ? r.seconds ("BM_RecorderTake") : takeSeconds / median (takeTimes()["BM_RecorderTake"]);
});
ORV_INFO ("recorder.writer_speed.spread", "max/min", spread ("BM_RecorderTake"));
ORV_INFO ("recorder.raw_write_speed", "x real time", [] (const orv::bench::Results& r) {
    return std::isnan (r.seconds ("BM_RawWriteTake")) ? r.seconds ("BM_RawWriteTake") : takeSeconds / median (takeTimes()["BM_RawWriteTake"]);
});
