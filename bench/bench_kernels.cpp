// Binarization, binary logic and the grey histogram: ours beside OpenCV and Leptonica, in one process, on the same
// images, with memcpy and a read-only pass as the memory limit. Names are
// "<operation>/<implementation>/<width>x<height>"; scripts/bench-table turns them into ratios.
#include "kernels/QelBinFilter.h"
#include "kernels/GreyNarrowing.h"
#include "kernels/QelChangeImage.h"
#include "image/QelImage.h"
#include "image/QelRect.h"
#include "kernels/Kernels.h"
#include "kernels/RowBands.h"

#include <allheaders.h>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>
#include <QThread>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <initializer_list>
#include <latch>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <immintrin.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Dims {
    int width, height;
};

// The workbench's camera size, a large industrial sensor, and the component's largest.
constexpr std::array<Dims, 3> kSizes{{{512, 480}, {4096, 3000}, {16384, 16384}}};
// Sizes from small to the largest, to see where splitting rows across threads starts to pay.
constexpr std::array<Dims, 8> kThreadSizes{
    {{512, 480}, {1024, 768}, {2048, 1536}, {2896, 2172}, {4096, 3000}, {8192, 6000}, {16384, 8192}, {16384, 16384}}};

std::uint64_t nextRandom(std::uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

void fillRandom(std::uint8_t* bytes, std::size_t n, std::uint64_t seed)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t r = nextRandom(seed);
        std::memcpy(bytes + i, &r, 8);
    }
    for (; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(nextRandom(seed));
}

QImage randomMono(Dims d, std::uint64_t seed)
{
    QImage mono(d.width, d.height, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    fillRandom(mono.bits(), std::size_t(mono.sizeInBytes()), seed);
    const int tail = d.width % 8;
    for (int y = 0; y < d.height && tail != 0; ++y)
        mono.scanLine(y)[d.width / 8] &= static_cast<uchar>(0xFF00u >> tail);
    for (int y = 0; y < d.height; ++y) {
        const int used = (d.width + 7) / 8;
        std::memset(mono.scanLine(y) + used, 0, std::size_t(mono.bytesPerLine() - used));
    }
    return mono;
}

// What a camera sees of an evenly lit scene: a gradient of light with a little sensor noise,
// so that neighbouring pixels are alike.
QImage cameraLike(Dims d)
{
    QImage grey(d.width, d.height, QImage::Format_Grayscale8);
    std::uint64_t noise = 5;
    for (int y = 0; y < d.height; ++y) {
        uchar* row = grey.scanLine(y);
        const int light = 40 + int(std::int64_t(y) * 60 / d.height);
        for (int x = 0; x < d.width; ++x)
            row[x] = static_cast<uchar>(light + int(std::int64_t(x) * 120 / d.width) + int(nextRandom(noise) & 7));
    }
    return grey;
}

// A Leptonica image with the same bytes in its rows (the pixel order within its 32-bit words
// differs, which does not matter to the timing of random pixels).
PIX* leptonicaCopy(const QImage& picture, int depth)
{
    PIX* pix = pixCreate(picture.width(), picture.height(), depth);
    auto* data = reinterpret_cast<std::uint8_t*>(pixGetData(pix));
    const std::size_t pixStride = std::size_t(pixGetWpl(pix)) * 4;
    const std::size_t rowBytes = std::min(pixStride, std::size_t(picture.bytesPerLine()));
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(data + y * pixStride, picture.constScanLine(y), rowBytes);
    return pix;
}

struct PixDeleter {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

// The images of one size, made once and shared by every benchmark of that size.
struct Scene {
    explicit Scene(Dims d)
        : size(d), grey(d.width, d.height, QImage::Format_Grayscale8), camera(cameraLike(d)), mono1(randomMono(d, 2)),
          mono2(randomMono(d, 3))
    {
        fillRandom(grey.bits(), std::size_t(grey.sizeInBytes()), 1);
        greyImage.setPicture(grey, 8, 0);
        cameraImage.setPicture(camera, 8, 0);
        monoImage1.setPicture(mono1, 1, 0);
        monoImage2.setPicture(mono2, 1, 0);

        cvGrey = cv::Mat(d.height, d.width, CV_8UC1, grey.bits(), std::size_t(grey.bytesPerLine()));
        cv::threshold(cvGrey, cvMask1, 127, 255, cv::THRESH_BINARY);
        cv::threshold(cvGrey, cvMask2, 63, 255, cv::THRESH_BINARY_INV);
        cvOut = cv::Mat(d.height, d.width, CV_8UC1, cv::Scalar(0));

        lepGrey.reset(leptonicaCopy(grey, 8));
        lepMono1.reset(leptonicaCopy(mono1, 1));
        lepMono2.reset(leptonicaCopy(mono2, 1));
        lepOut.reset(pixCreate(d.width, d.height, 1));

        copyTarget.assign(std::size_t(grey.sizeInBytes()), 1);
    }

    Dims size;
    QImage grey, camera, mono1, mono2;
    QelImage greyImage, cameraImage, monoImage1, monoImage2, result;
    cv::Mat cvGrey, cvMask1, cvMask2, cvOut;
    Pix lepGrey, lepMono1, lepMono2, lepOut;
    std::vector<std::uint8_t> copyTarget;
};

Scene& sceneFor(Dims d)
{
    static std::vector<std::unique_ptr<Scene>> scenes;
    for (auto& s : scenes)
        if (s->size.width == d.width && s->size.height == d.height)
            return *s;
    scenes.push_back(std::make_unique<Scene>(d));
    return *scenes.back();
}

// An unaligned area in the middle of the image: neither edge on a byte or word boundary.
struct Area {
    int left, top, right, bottom;
};
Area middleArea(Dims d)
{
    return {d.width / 8 + 3, d.height / 8 + 1, d.width * 7 / 8 - 5, d.height * 7 / 8};
}

// The read-only pass: the least any kernel that looks at every byte can take.
__attribute__((target("avx2"))) std::uint64_t readAll(const std::uint8_t* p, std::size_t n)
{
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        a0 = _mm256_or_si256(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        a1 = _mm256_or_si256(a1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        a2 = _mm256_or_si256(a2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
        a3 = _mm256_or_si256(a3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
    }
    const __m256i all = _mm256_or_si256(_mm256_or_si256(a0, a1), _mm256_or_si256(a2, a3));
    std::uint64_t r = std::uint64_t(_mm256_extract_epi64(all, 0)) | std::uint64_t(_mm256_extract_epi64(all, 1))
                      | std::uint64_t(_mm256_extract_epi64(all, 2)) | std::uint64_t(_mm256_extract_epi64(all, 3));
    for (; i < n; ++i)
        r |= p[i];
    return r;
}

// Every byte read and one written for every eight, with nothing computed: what binarization
// moves, and so its floor on a machine where writes cost more than reads.
__attribute__((target("avx2"))) void readAndWriteEighth(const std::uint8_t* p, std::uint8_t* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        __m256i v[8];
        for (int k = 0; k < 8; ++k)
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32 * std::size_t(k)));
        const __m256i all = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(v[0], v[1]), _mm256_or_si256(v[2], v[3])),
                                            _mm256_or_si256(_mm256_or_si256(v[4], v[5]), _mm256_or_si256(v[6], v[7])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 8), all);
    }
    for (; i < n; ++i)
        out[i / 8] |= p[i];
}

// The read-only pass on `threads` threads, each over its own band of every picture: the least
// any kernel that reads them with that many threads can take. The bands go to a pool and the
// calling thread, as ours do.
std::uint64_t readInBands(std::initializer_list<const QImage*> pictures, int threads)
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(QThread::idealThreadCount());
        p->setExpiryTimeout(-1);
        return p;
    }();
    std::atomic<std::uint64_t> seen{0};
    auto band = [&](int i) {
        for (const QImage* picture : pictures) {
            const auto n = std::size_t(picture->sizeInBytes());
            const std::size_t from = n * std::size_t(i) / std::size_t(threads);
            const std::size_t to = n * std::size_t(i + 1) / std::size_t(threads);
            seen |= readAll(picture->constBits() + from, to - from);
        }
    };
    std::latch done(threads - 1);
    for (int i = 1; i < threads; ++i)
        pool->start([&band, &done, i] {
            band(i);
            done.count_down();
        });
    band(0);
    done.wait();
    return seen;
}

// OpenCV's own thread count for the run of one benchmark: 1 is sequential, 0 its default (one
// a core).
struct OpenCvThreads {
    explicit OpenCvThreads(int threads) { cv::setNumThreads(threads == 1 ? 0 : threads == 0 ? -1 : threads); }
    explicit OpenCvThreads(bool multi) : OpenCvThreads(multi ? 0 : 1) {}
    ~OpenCvThreads() { cv::setNumThreads(-1); }
};

using Body = std::function<void(benchmark::State&, Scene&)>;

void add(const std::string& operation, const std::string& implementation, Dims d, std::int64_t bytes, Body body)
{
    const std::string name =
        operation + "/" + implementation + "/" + std::to_string(d.width) + "x" + std::to_string(d.height);
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [d, bytes, body](benchmark::State& state) {
        Scene& scene = sceneFor(d);
        body(state, scene);
        state.SetBytesProcessed(state.iterations() * bytes);
    });
    b->UseRealTime()->Unit(benchmark::kMicrosecond);
    if (std::int64_t(d.width) * d.height > 100'000'000)
        b->MinTime(0.3);
}

// The memory limits of an operation on this picture: a read-only pass over it and a copy.
void addLimits(const std::string& operation, Dims d, std::int64_t bytes, QImage Scene::*picture)
{
    add(operation, "read", d, bytes, [picture](auto& state, Scene& s) {
        const QImage& p = s.*picture;
        for (auto _ : state)
            benchmark::DoNotOptimize(readAll(p.constBits(), std::size_t(p.sizeInBytes())));
    });
    add(operation, "memcpy", d, bytes, [picture](auto& state, Scene& s) {
        const QImage& p = s.*picture;
        for (auto _ : state) {
            std::memcpy(s.copyTarget.data(), p.constBits(), std::size_t(p.sizeInBytes()));
            benchmark::ClobberMemory();
        }
    });
}

void binarizeWith(benchmark::State& state, Scene& s, int threads)
{
    QelChangeImage binarizer(threads);
    for (auto _ : state) {
        binarizer.Binarize(s.greyImage, s.result, 128);
        benchmark::DoNotOptimize(s.result.picture().constBits());
    }
}

struct Logic {
    const char* name;
    void (QelBinFilter::*ours)(const QelImage&, const QelImage&, QelImage&);
    void (*opencv)(cv::InputArray, cv::InputArray, cv::OutputArray, cv::InputArray);
    PIX* (*leptonica)(PIX*, PIX*, PIX*);
    int rasterop;
};

const Logic kLogic[] = {
    {"And", &QelBinFilter::LogicAnd, &cv::bitwise_and, &pixAnd, PIX_SRC& PIX_DST},
    {"Or", &QelBinFilter::LogicOr, &cv::bitwise_or, &pixOr, PIX_SRC | PIX_DST},
    {"Eor", &QelBinFilter::LogicEor, &cv::bitwise_xor, &pixXor, PIX_SRC ^ PIX_DST},
};

void logicWith(benchmark::State& state, Scene& s, const Logic& op, int threads, const Area* area)
{
    QelBinFilter filter(threads);
    if (area != nullptr) {
        QelRect rect;
        rect.setX1(area->left);
        rect.setY1(area->top);
        rect.setX2(area->right);
        rect.setY2(area->bottom);
        filter.SetRect(rect);
    }
    for (auto _ : state) {
        (filter.*op.ours)(s.monoImage1, s.monoImage2, s.result);
        benchmark::DoNotOptimize(s.result.picture().constBits());
    }
}

// The vector targets side by side, one thread, on the kernels themselves: "<target>-1T". The
// public calls above run the fastest one.
void registerTargets(Dims d)
{
    using namespace qel::kernels;
    const std::int64_t greyBytes = std::int64_t(d.width) * d.height;
    const std::int64_t monoBytes = std::int64_t((d.width + 31) / 32 * 4) * d.height;
    for (Target target : supportedTargets()) {
        if (target == Target::Scalar)
            continue;
        const Options options{target, 1};
        const std::string name = std::string(targetName(target)) + "-1T";
        add("Binarize", name, d, greyBytes, [options](auto& state, Scene& s) {
            QImage out(s.grey.width(), s.grey.height(), QImage::Format_Mono);
            for (auto _ : state) {
                binarize({s.grey.constBits(), s.grey.bytesPerLine()}, {out.bits(), out.bytesPerLine()},
                         {s.grey.width(), s.grey.height()}, 128, options);
                benchmark::DoNotOptimize(out.constBits());
            }
        });
        add("And", name, d, monoBytes, [options](auto& state, Scene& s) {
            QImage out(s.mono1.width(), s.mono1.height(), QImage::Format_Mono);
            const Size size{s.mono1.width(), s.mono1.height()};
            for (auto _ : state) {
                logic(LogicOp::And, {s.mono1.constBits(), s.mono1.bytesPerLine()},
                      {s.mono2.constBits(), s.mono2.bytesPerLine()}, {out.bits(), out.bytesPerLine()}, size,
                      {0, 0, size.width - 1, size.height - 1}, options);
                benchmark::DoNotOptimize(out.constBits());
            }
        });
        for (const auto& [operation, picture] :
             {std::pair{"Histogram", &Scene::grey}, std::pair{"HistogramCamera", &Scene::camera}})
            add(operation, name, d, greyBytes, [options, picture = picture](auto& state, Scene& s) {
                const QImage& grey = s.*picture;
                std::uint64_t counts[256];
                for (auto _ : state) {
                    histogram({grey.constBits(), grey.bytesPerLine()}, {grey.width(), grey.height()}, counts, options);
                    benchmark::DoNotOptimize(counts);
                }
            });
    }
}

// The plainest fast histogram, as a peer: four sub-histograms filled in turn, one byte at a
// time, summed at the end.
void plainFourWay(const QImage& grey, std::uint64_t* counts)
{
    std::uint32_t lanes[4][256] = {};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* p = grey.constScanLine(y);
        const int n = grey.width();
        int x = 0;
        for (; x + 4 <= n; x += 4) {
            ++lanes[0][p[x]];
            ++lanes[1][p[x + 1]];
            ++lanes[2][p[x + 2]];
            ++lanes[3][p[x + 3]];
        }
        for (; x < n; ++x)
            ++lanes[0][p[x]];
    }
    for (int v = 0; v < 256; ++v)
        counts[v] = std::uint64_t(lanes[0][v]) + lanes[1][v] + lanes[2][v] + lanes[3][v];
}

void registerSize(Dims d)
{
    const std::int64_t greyBytes = std::int64_t(d.width) * d.height;
    const std::int64_t monoBytes = std::int64_t((d.width + 31) / 32 * 4) * d.height;

    add("Binarize", "ours-1T", d, greyBytes, [](auto& state, Scene& s) { binarizeWith(state, s, 1); });
    add("Binarize", "ours-MT", d, greyBytes, [](auto& state, Scene& s) { binarizeWith(state, s, 0); });
    add("Binarize", "ours-8T", d, greyBytes, [](auto& state, Scene& s) { binarizeWith(state, s, 8); });
    add("Binarize", "opencv-8T", d, greyBytes, [](auto& state, Scene& s) {
        OpenCvThreads threads(8);
        for (auto _ : state)
            cv::threshold(s.cvGrey, s.cvOut, 127, 255, cv::THRESH_BINARY);
    });
    add("Binarize", "read-8T", d, greyBytes, [](auto& state, Scene& s) {
        for (auto _ : state)
            benchmark::DoNotOptimize(readInBands({&s.grey}, 8));
    });
    for (bool multi : {false, true})
        add("Binarize", multi ? "opencv-MT" : "opencv-1T", d, greyBytes, [multi](auto& state, Scene& s) {
            OpenCvThreads threads(multi);
            for (auto _ : state)
                cv::threshold(s.cvGrey, s.cvOut, 127, 255, cv::THRESH_BINARY);
        });
    add("Binarize", "leptonica", d, greyBytes, [](auto& state, Scene& s) {
        for (auto _ : state) {
            Pix binary(pixThresholdToBinary(s.lepGrey.get(), 128));
            benchmark::DoNotOptimize(binary.get());
        }
    });
    addLimits("Binarize", d, greyBytes, &Scene::grey);
    add("Binarize", "read-write-eighth", d, greyBytes, [](auto& state, Scene& s) {
        for (auto _ : state) {
            readAndWriteEighth(s.grey.constBits(), s.copyTarget.data(), std::size_t(s.grey.sizeInBytes()));
            benchmark::ClobberMemory();
        }
    });

    // Random bytes, where no pixel is like its neighbour, and a camera-like picture.
    for (const auto& [operation, picture] :
         {std::pair{"Histogram", &Scene::greyImage}, std::pair{"HistogramCamera", &Scene::cameraImage}})
        for (bool multi : {false, true}) {
            add(operation, multi ? "ours-MT" : "ours-1T", d, greyBytes, [multi, picture](auto& state, Scene& s) {
                const QelChangeImage counter(multi ? 0 : 1);
                for (auto _ : state)
                    benchmark::DoNotOptimize(counter.GreyHistogram(s.*picture));
            });
            add(operation, multi ? "opencv-MT" : "opencv-1T", d, greyBytes, [multi, picture](auto& state, Scene& s) {
                OpenCvThreads threads(multi);
                const QImage grey = (s.*picture).picture();
                const cv::Mat image(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                                    std::size_t(grey.bytesPerLine()));
                const int channels[] = {0};
                const int bins[] = {256};
                const float range[] = {0, 256};
                const float* ranges[] = {range};
                cv::Mat counts;
                for (auto _ : state) {
                    cv::calcHist(&image, 1, channels, cv::noArray(), counts, 1, bins, ranges);
                    benchmark::DoNotOptimize(counts.data);
                }
            });
        }
    for (const auto& [operation, picture] :
         {std::pair{"Histogram", &Scene::grey}, std::pair{"HistogramCamera", &Scene::camera}})
        add(operation, "four-way-1T", d, greyBytes, [picture = picture](auto& state, Scene& s) {
            std::uint64_t counts[256];
            for (auto _ : state) {
                plainFourWay(s.*picture, counts);
                benchmark::DoNotOptimize(counts);
            }
        });

    for (const Logic& op : kLogic) {
        add(op.name, "ours-1T", d, monoBytes, [&op](auto& state, Scene& s) { logicWith(state, s, op, 1, nullptr); });
        add(op.name, "ours-MT", d, monoBytes, [&op](auto& state, Scene& s) { logicWith(state, s, op, 0, nullptr); });
        add(op.name, "opencv-1T", d, monoBytes, [&op](auto& state, Scene& s) {
            OpenCvThreads threads(false);
            for (auto _ : state)
                op.opencv(s.cvMask1, s.cvMask2, s.cvOut, cv::noArray());
        });
        add(op.name, "leptonica", d, monoBytes, [&op](auto& state, Scene& s) {
            for (auto _ : state)
                benchmark::DoNotOptimize(op.leptonica(s.lepOut.get(), s.lepMono1.get(), s.lepMono2.get()));
        });
    }
    addLimits("Logic", d, monoBytes, &Scene::mono1);
    add("And", "ours-8T", d, monoBytes, [](auto& state, Scene& s) { logicWith(state, s, kLogic[0], 8, nullptr); });
    add("And", "readboth-8T", d, monoBytes, [](auto& state, Scene& s) {
        for (auto _ : state)
            benchmark::DoNotOptimize(readInBands({&s.mono1, &s.mono2}, 8));
    });

    // AND within an unaligned area: ours writes the whole destination (black outside),
    // pixRasterop only the area of its destination, in place.
    const Area area = middleArea(d);
    add("AndArea", "ours-1T", d, monoBytes,
        [area](auto& state, Scene& s) { logicWith(state, s, kLogic[0], 1, &area); });
    add("AndArea", "leptonica", d, monoBytes, [area](auto& state, Scene& s) {
        for (auto _ : state)
            pixRasterop(s.lepOut.get(), area.left, area.top, area.right - area.left + 1, area.bottom - area.top + 1,
                        PIX_SRC & PIX_DST, s.lepMono1.get(), area.left, area.top);
    });
}

// Each kernel with 1 to 12 threads and with the automatic choice, to see where splitting rows
// starts to pay and whether the automatic choice is ever slower than one thread.
void registerThreads(Dims d)
{
    const std::int64_t greyBytes = std::int64_t(d.width) * d.height;
    const std::int64_t monoBytes = std::int64_t((d.width + 31) / 32 * 4) * d.height;
    for (int threads : {1, 2, 4, 8, 12, 0}) {
        const std::string name = threads == 0 ? std::string("ours-auto") : "ours-" + std::to_string(threads) + "T";
        add("BinarizeThreads", name, d, greyBytes,
            [threads](auto& state, Scene& s) { binarizeWith(state, s, threads); });
        add("AndThreads", name, d, monoBytes,
            [threads](auto& state, Scene& s) { logicWith(state, s, kLogic[0], threads, nullptr); });
        add("HistogramThreads", name, d, greyBytes, [threads](auto& state, Scene& s) {
            const QelChangeImage counter(threads);
            for (auto _ : state)
                benchmark::DoNotOptimize(counter.GreyHistogram(s.cameraImage));
        });
    }
}

// A camera's 16-bit frame with 12 significant bits narrowed to 8-bit grey as the video input
// does, one call a frame whose rows follow one another (and a window of Low/High, the general
// form), beside a read-only pass over its bytes, the plainest narrowing into a picture (a shift
// and a pack: every narrowing writes half as many bytes as it reads) and OpenCV's conversions
// of the same frame, sequential.
constexpr Dims kCameraFrame{1920, 1080};

struct NativeFrame {
    std::vector<std::uint16_t> native =
        std::vector<std::uint16_t>(std::size_t(kCameraFrame.width) * kCameraFrame.height);
    std::vector<std::uint8_t> grey = std::vector<std::uint8_t>(native.size());
    NativeFrame()
    {
        std::uint64_t seed = 12;
        for (std::uint16_t& v : native)
            v = std::uint16_t(nextRandom(seed) & 0x0FFF);
    }
    std::int64_t nativeBytes() const { return std::int64_t(native.size() * sizeof(std::uint16_t)); }
};

NativeFrame& nativeFrame()
{
    static NativeFrame frame;
    return frame;
}

__attribute__((target("avx2"))) void shiftAndPack(const std::uint16_t* native, std::uint8_t* grey, std::size_t n)
{
    for (std::size_t x = 0; x + 32 <= n; x += 32) {
        const __m256i a = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(native + x)), 4);
        const __m256i b = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(native + x + 16)), 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
}

// The floors of any narrowing: every byte read and half as many written, with nothing computed
// (the low half of each pair of vectors kept), into the cache or past it by streaming stores.
template <bool streaming>
__attribute__((target("avx2"))) void readAndWriteHalf(const std::uint16_t* native, std::uint8_t* grey, std::size_t n)
{
    std::size_t x = 0;
    // Streaming stores need aligned addresses: plain ones up to the first.
    for (; streaming && x < n && reinterpret_cast<std::uintptr_t>(grey + x) % 32 != 0; ++x)
        grey[x] = static_cast<std::uint8_t>(native[x]);
    for (; x + 32 <= n; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(native + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(native + x + 16));
        const __m256i kept = _mm256_or_si256(a, b);
        if constexpr (streaming)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(grey + x), kept);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x), kept);
    }
    if constexpr (streaming)
        _mm_sfence();
}

void addNarrowing(const char* implementation, const std::function<void(NativeFrame&)>& once)
{
    const std::string name = std::string("Narrow16/") + implementation + "/1920x1080";
    benchmark::RegisterBenchmark(name.c_str(),
                                 [once](benchmark::State& state) {
                                     NativeFrame& frame = nativeFrame();
                                     for (auto _ : state) {
                                         once(frame);
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetBytesProcessed(state.iterations() * frame.nativeBytes());
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

void registerNarrowing()
{
    using qel::kernels::ByteOrder;
    using qel::kernels::GreyNarrowing;
    struct Ours {
        const char* name;
        GreyNarrowing rule;
        ByteOrder order;
    };
    for (const Ours& o : {Ours{"ours-1T", GreyNarrowing::significantBits(12), ByteOrder::Little},
                          Ours{"ours-big-endian-1T", GreyNarrowing::significantBits(12), ByteOrder::Big},
                          Ours{"ours-window-1T", GreyNarrowing::range(200, 3900), ByteOrder::Little}})
        addNarrowing(o.name, [o](NativeFrame& f) {
            const int w = kCameraFrame.width;
            o.rule.rows(f.native.data(), std::ptrdiff_t(w) * 2, f.grey.data(), w, w, kCameraFrame.height, o.order);
        });
    addNarrowing("read", [](NativeFrame& f) {
        benchmark::DoNotOptimize(
            readAll(reinterpret_cast<const std::uint8_t*>(f.native.data()), std::size_t(f.nativeBytes())));
    });
    addNarrowing("shift-pack", [](NativeFrame& f) { shiftAndPack(f.native.data(), f.grey.data(), f.native.size()); });
    addNarrowing("read-write-half",
                 [](NativeFrame& f) { readAndWriteHalf<false>(f.native.data(), f.grey.data(), f.native.size()); });
    addNarrowing("read-write-half-streaming",
                 [](NativeFrame& f) { readAndWriteHalf<true>(f.native.data(), f.grey.data(), f.native.size()); });
    for (const auto& [name, scaleAbs] :
         {std::pair{"opencv-convertTo-1T", false}, std::pair{"opencv-convertScaleAbs-1T", true}})
        addNarrowing(name, [scaleAbs = scaleAbs](NativeFrame& f) {
            const OpenCvThreads sequential(1);
            const cv::Mat src(kCameraFrame.height, kCameraFrame.width, CV_16UC1, f.native.data());
            cv::Mat dst(kCameraFrame.height, kCameraFrame.width, CV_8UC1, f.grey.data());
            if (scaleAbs)
                cv::convertScaleAbs(src, dst, 1.0 / 16);
            else
                src.convertTo(dst, CV_8U, 1.0 / 16);
        });
}

}  // namespace

int main(int argc, char** argv)
{
    for (Dims d : kSizes)
        registerSize(d);
    for (Dims d : kSizes)
        registerTargets(d);
    registerNarrowing();
    for (Dims d : kThreadSizes)
        registerThreads(d);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Known only once the kernels have run: what the automatic choice of threads measured.
    std::fprintf(stderr, "thread costs: %s\n", qel::kernels::detail::threadCostsText().c_str());
    benchmark::Shutdown();
    return 0;
}
