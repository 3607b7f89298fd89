// Grab latency and frames per second of the video input, beside a bare GStreamer appsink
// pulling from the same source (what any GStreamer program pays) and a plain copy of one
// frame (the floor of the row copy that Grab adds).
//
// QelVideo_Grab: each Grab waits for a frame newer than the last one, so the time per
// iteration is the interval between frames that a grab loop sees, and items_per_second the
// frames per second it gets. QelVideo_GrabWaitingFrame: a frame
// is already there, so only the hand-over and the copy count. The test pattern runs unpaced
// (1000 frames a second requested) to show the pipeline's own limit; the simulated camera
// delivers at its own rate (25 frames a second).
//
// QelVideo_Open and QelVideo_Close beside AppSink_Open and AppSink_Close: an Open up to the
// first frame and a Close, against the same source built into an appsink, run to its first
// frame, stopped and freed with GStreamer alone on the caller's thread. The difference is the
// configuration file, the grey conversion and scaling, the chain's checks and the hand-over
// to a thread of the call's own.

#include "image/QelImage.h"
#include "video/QelVideo.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct Source {
    const char* name;
    const char* conf;      // the configuration file of the video input
    const char* pipeline;  // the same source for the bare appsink
    int width;
    int height;
    int framePeriodMs;  // about the time between two frames
};

const Source sources[] = {
    {"test-pattern 1920x1080", "[Video]\nSource=videotestsrc pattern=ball\nWidth=1920\nHeight=1080\nFrameRate=1000\n",
     "videotestsrc pattern=ball ! video/x-raw,format=GRAY8,width=1920,height=1080,framerate=1000/1", 1920, 1080, 10},
    {"simulated-camera 512x512", "[Video]\nSource=aravissrc camera-name=Fake_1\n[Aravis]\nInterfaces=Fake\n",
     "aravissrc camera-name=Fake_1 ! videoconvert ! video/x-raw,format=GRAY8", 512, 512, 40},
};

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

bool writeConf(const QString& path, const char* text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) >= 0;
}

// Aravis may look only at its simulated camera in this program: the bare appsink peers create
// aravissrc themselves, and must never start GigE Vision discovery. The video input makes
// that choice for the whole process.
bool restrictAravisToFake()
{
    const QString path = folder().filePath(QStringLiteral("fake-only.ini"));
    if (!writeConf(path, "[Video]\nSource=videotestsrc\n[Aravis]\nInterfaces=Fake\n"))
        return false;
    QelVideo video;
    video.setConfFile(path);
    video.Open();
    int status = -1;
    video.GetStatus(status);
    // Without Aravis there is no aravissrc either.
    return status == QelVideo::Ok || status == QelVideo::SourceMissing;
}

// waitMs > 0: that long is left (untimed) before each Grab, so that a frame is waiting and
// only the hand-over and the copy are timed.
void grabWithQelVideo(benchmark::State& state, const Source& source, int waitMs)
{
    const QString path = folder().filePath(QStringLiteral("bench.ini"));
    if (!writeConf(path, source.conf)) {
        state.SkipWithError("cannot write the configuration");
        return;
    }
    QelVideo video;
    video.setConfFile(path);
    video.Open();
    int status = -1;
    video.GetStatus(status);
    if (status != QelVideo::Ok) {
        state.SkipWithError("Open failed");
        return;
    }
    QelImage image;
    video.SetupImage(image);
    for (auto _ : state) {
        if (waitMs > 0) {
            state.PauseTiming();
            QThread::msleep(ulong(waitMs));
            state.ResumeTiming();
        }
        video.Grab(image);
        video.GetStatus(status);
        if (status != QelVideo::Ok) {
            state.SkipWithError("Grab failed");
            break;
        }
        benchmark::DoNotOptimize(image.picture().constBits());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * image.Width() * image.Height());
    video.Close();
}

// The source into an appsink named "sink" that keeps the newest frame, built by GStreamer
// alone and not yet started; nullptr with the reason in the state when it cannot be.
GstElement* bareAppSinkPipeline(benchmark::State& state, const Source& source)
{
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    if (!ready) {
        state.SkipWithError("GStreamer did not start");
        return nullptr;
    }
    const std::string description =
        std::string(source.pipeline) + " ! appsink name=sink max-buffers=1 drop=true sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (pipeline && !error)
        return pipeline;
    if (error)
        g_error_free(error);
    if (pipeline)
        gst_object_unref(pipeline);
    state.SkipWithError("pipeline cannot be built");
    return nullptr;
}

// The same source into an appsink that keeps the newest frame; each sample is mapped and
// its first byte read, nothing is copied.
void pullFromAppSink(benchmark::State& state, const Source& source)
{
    GstElement* pipeline = bareAppSinkPipeline(state, source);
    if (!pipeline)
        return;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (auto _ : state) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND);
        if (!sample) {
            state.SkipWithError("no frame");
            break;
        }
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            benchmark::DoNotOptimize(map.data[0]);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    state.SetItemsProcessed(state.iterations());
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

// Which half of an Open and Close is timed; the other runs untimed.
enum class Half { Open, Close };

// Open up to the first frame, then Close, as start-up and the end of the program do. Called
// on the application's thread, so the work runs on a thread of its own and the caller waits
// in a local event loop, as the window does.
void openCloseWithQelVideo(benchmark::State& state, const Source& source, Half timed)
{
    const QString path = folder().filePath(QStringLiteral("open.ini"));
    if (!writeConf(path, source.conf)) {
        state.SkipWithError("cannot write the configuration");
        return;
    }
    QelVideo video;
    video.setConfFile(path);
    for (auto _ : state) {
        if (timed != Half::Open)
            state.PauseTiming();
        video.Open();
        if (timed != Half::Open)
            state.ResumeTiming();
        int status = -1;
        video.GetStatus(status);
        if (status != QelVideo::Ok) {
            state.SkipWithError("Open failed");
            break;
        }
        if (timed != Half::Close)
            state.PauseTiming();
        video.Close();
        if (timed != Half::Close)
            state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

// The same with GStreamer alone on the caller's thread: build the chain into an appsink and
// run it until the first frame; then stop and free it.
void openCloseBare(benchmark::State& state, const Source& source, Half timed)
{
    for (auto _ : state) {
        if (timed != Half::Open)
            state.PauseTiming();
        GstElement* pipeline = bareAppSinkPipeline(state, source);
        if (!pipeline)
            break;
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
        const bool framed = sample != nullptr;
        if (sample)
            gst_sample_unref(sample);
        if (timed != Half::Open)
            state.ResumeTiming();
        else
            state.PauseTiming();
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
        if (timed == Half::Open)
            state.ResumeTiming();
        if (!framed) {
            state.SkipWithError("no frame");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Copying one frame row by row, as Grab does after a frame has arrived.
void copyFrame(benchmark::State& state, const Source& source)
{
    const int stride = (source.width + 3) & ~3;
    std::vector<uchar> frame(size_t(stride) * source.height, 128);
    QImage picture(source.width, source.height, QImage::Format_Grayscale8);
    for (auto _ : state) {
        for (int y = 0; y < source.height; ++y)
            std::memcpy(picture.scanLine(y), frame.data() + size_t(y) * stride, size_t(source.width));
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * source.width * source.height);
}

void registerAll()
{
    for (const Source& s : sources) {
        const std::string name(s.name);
        benchmark::RegisterBenchmark(("QelVideo_Grab/" + name).c_str(), grabWithQelVideo, s, 0)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("QelVideo_GrabWaitingFrame/" + name).c_str(), grabWithQelVideo, s,
                                     s.framePeriodMs * 2)
            ->Iterations(50)  // the untimed waits would make a time-based run last minutes
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("AppSink_Pull/" + name).c_str(), pullFromAppSink, s)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Copy_Rows/" + name).c_str(), copyFrame, s)->Unit(benchmark::kMillisecond);
        for (const auto& [half, what] : {std::pair{Half::Open, "Open"}, std::pair{Half::Close, "Close"}}) {
            benchmark::RegisterBenchmark(("QelVideo_" + std::string(what) + "/" + name).c_str(), openCloseWithQelVideo,
                                         s, half)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("AppSink_" + std::string(what) + "/" + name).c_str(), openCloseBare, s, half)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Open and Close wait in an event loop when there is an application, as in the window.
    QCoreApplication app(argc, argv);
    if (!restrictAravisToFake()) {
        std::fprintf(stderr, "bench_video: Aravis could not be restricted to its simulated camera\n");
        return 1;
    }
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
