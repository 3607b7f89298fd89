// The inspection of a processing image against a master, ours beside OpenCV in one process on
// the same pictures: a machined plate on a dark background, the processing image moved by
// (5, -3) with specks come in and gone, and salt noise. Each step as its own benchmark and the
// whole inspection (shift within 16 px, tolerance 2, blobs, verdict) as a user waits for it.
// OpenCV works on 8-bit masks, one thread; its difference and its labelling are handed the
// processing mask already moved back, which is less than ours does. Names are
// "<operation>/<implementation>/<size>" for scripts/bench-table.
#include "image/QelImage.h"
#include "image/QelRect.h"
#include "inspection/QelInspection.h"
#include "kernels/BinaryWords.h"
#include "kernels/BlobLabelling.h"
#include "kernels/Kernels.h"
#include "kernels/ShiftSearch.h"
#include "kernels/TolerantDifference.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

// Limits the shift to -16..16 on each axis, so kMovedX and kMovedY must stay within it or the
// search cannot find the shift that was drawn. It is also the margin cut off the OpenCV template,
// which keeps both searches on the same range.
constexpr int kSearch = 16;
constexpr int kTolerance = 2;
constexpr int kMovedX = 5, kMovedY = -3;

// The name becomes the size part of a benchmark's name, for example 1920x1080.
struct Dims {
    int width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
constexpr Dims kCamera{1920, 1080};
constexpr Dims kLargest{16384, 16384};

// The plate, at an offset: holes, slots, tabs and a ring, sized by the picture.
void drawPart(cv::Mat& mask, int dx, int dy)
{
    const int w = mask.cols;
    const int h = mask.rows;
    const cv::Scalar white(255), black(0);
    // Turns fractions of the picture into pixels and truncates before adding the offset, so the
    // moved part is an exact whole-pixel copy of the unmoved one: at width 1920, 0.10 gives 192,
    // and 197 with dx = 5. Adding the offset before the truncation could round the two parts
    // differently.
    const auto at = [&](double fx, double fy) { return cv::Point(int(fx * w) + dx, int(fy * h) + dy); };
    cv::rectangle(mask, at(0.10, 0.12), at(0.90, 0.88), white, cv::FILLED, cv::LINE_8);
    // The holes are painted over the white plate, so they must come after it. At height 1080 the
    // radius is 37 and the lowest row ends near y = 695, which leaves a plain band above the slots
    // for the dark specks of Scene.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 9; ++col)
            cv::circle(mask, at(0.16 + 0.085 * col, 0.22 + 0.13 * row), int(0.035 * h), black, cv::FILLED, cv::LINE_8);
    for (int i = 0; i < 3; ++i)
        cv::rectangle(mask, at(0.18 + 0.22 * i, 0.76), at(0.30 + 0.22 * i, 0.80), black, cv::FILLED, cv::LINE_8);
    for (double fx : {0.2, 0.45, 0.7})
        cv::rectangle(mask, at(fx, 0.05), at(fx + 0.06, 0.12), white, cv::FILLED, cv::LINE_8);
    // The ring is a white disc with a smaller black one on top, radii 32 and 16 at height 1080. It
    // stands clear of the plate, whose right edge is at 0.90 of the width.
    cv::circle(mask, at(0.95, 0.5), int(0.03 * h), white, cv::FILLED, cv::LINE_8);
    cv::circle(mask, at(0.95, 0.5), int(0.015 * h), black, cv::FILLED, cv::LINE_8);
}

// Packs an 8-bit mask to one bit per pixel. The masks hold only 0 and 255, so the threshold of 128
// splits them without a borderline case. Both strides are passed because the rows of a QImage are
// padded to 4 bytes and those of the mask need not be.
QImage packed(const cv::Mat& mask)
{
    QImage mono(mask.cols, mask.rows, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    qel::kernels::binarize({mask.data, std::ptrdiff_t(mask.step)}, {mono.bits(), mono.bytesPerLine()},
                           {mask.cols, mask.rows}, 128);
    return mono;
}

// The reverse of packed, reading the bits directly and not through the colour table. Format_Mono
// keeps the leftmost pixel in the highest bit: x = 10 is in byte 1, at bit 5.
cv::Mat unpacked(const QImage& mono)
{
    cv::Mat mask(mono.height(), mono.width(), CV_8UC1);
    for (int y = 0; y < mono.height(); ++y) {
        const uchar* row = mono.constScanLine(y);
        for (int x = 0; x < mono.width(); ++x)
            mask.at<std::uint8_t>(y, x) = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 255 : 0;
    }
    return mask;
}

// The pictures of one size, made once. The 8-bit masks are kept for OpenCV at the camera's
// size only.
struct Scene {
    explicit Scene(Dims d) : size(d)
    {
        cv::Mat m(d.height, d.width, CV_8UC1, cv::Scalar(0));
        cv::Mat p(d.height, d.width, CV_8UC1, cv::Scalar(0));
        drawPart(m, 0, 0);
        drawPart(p, kMovedX, kMovedY);
        // The fixed seed gives repeated runs of one build the same specks and noise, so their
        // times can be compared.
        std::mt19937 random(42);
        // Picks a pixel between two fractions of an extent: 0.01 to 0.08 of 1920 gives 19 +
        // (0..133). The span must come to at least one pixel, or the remainder would divide by
        // zero.
        const auto anywhere = [&](double from, double to, int extent) {
            return int(from * extent) + int(random() % unsigned((to - from) * extent));
        };
        // Both corners of a filled rectangle are drawn, so the white specks are 5 to 10 pixels
        // wide and the dark ones 10 to 15. The dark ones need the extra size because dilation by
        // the tolerance closes them from each side: a 10 pixel gap still leaves 6 pixels missing.
        for (int i = 0; i < 6; ++i) {
            // Specks come in on the background and gone from the plate's face.
            const cv::Point in(anywhere(0.01, 0.08, d.width), anywhere(0.1, 0.9, d.height));
            cv::rectangle(p, in, in + cv::Point(4 + i, 4 + i), cv::Scalar(255), cv::FILLED);
            const cv::Point out(anywhere(0.15, 0.85, d.width), anywhere(0.70, 0.74, d.height));
            cv::rectangle(p, out, out + cv::Point(9 + i, 9 + i), cv::Scalar(0), cv::FILLED);
        }
        // Flipping suits plate and background alike, and a pixel hit twice returns to its old
        // value. A lone dark pixel on the plate vanishes within the tolerance, while a lone white
        // one on the background stays as a blob of area 1.
        for (int i = 0; i < 400; ++i)
            p.at<std::uint8_t>(anywhere(0, 1, d.height), anywhere(0, 1, d.width)) ^= 255;
        masterImage.setPicture(packed(m), 1, 0);
        processingImage.setPicture(packed(p), 1, 0);
        // At 16384 x 16384 each mask takes 256 MiB, so there the three masks stay empty and no
        // OpenCV benchmark may be registered for that size.
        if (d.width == kCamera.width && d.height == kCamera.height) {
            masterMask = m;
            processingMask = p;
            // A forward mapping, x - 5 and y + 3, which puts the plate's left edge from 197 back
            // to 192. With whole-pixel offsets and nearest neighbour the values stay 0 or 255, as
            // the bitwise steps of OpenCvDifference need.
            const cv::Mat back = (cv::Mat_<double>(2, 3) << 1, 0, -kMovedX, 0, 1, -kMovedY);
            cv::warpAffine(p, processingMovedBack, back, p.size(), cv::INTER_NEAREST);
        }
    }

    // The 1 is the thread count, to match the single thread that main sets for OpenCV.
    qel::kernels::Options oneThread() const { return {qel::kernels::activeTarget(), 1}; }
    // The result points into the image's own picture, so the image must outlive it and keep that
    // picture.
    qel::kernels::MonoPixels pixels(const QelImage& image) const
    {
        return {image.picture().constBits(), image.picture().bytesPerLine()};
    }
    // The corners are inclusive, hence 1919 and 1079 for the camera's size.
    qel::kernels::Corners whole() const { return {0, 0, size.width - 1, size.height - 1}; }

    Dims size;
    QelImage masterImage, processingImage;
    cv::Mat masterMask, processingMask, processingMovedBack;
};

// Makes a scene on first use and keeps it for the later benchmarks of that size. The key is the
// width alone, so two sizes must not share a width.
Scene& sceneFor(Dims d)
{
    static std::map<int, std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene>& scene = scenes[d.width];
    if (!scene)
        scene = std::make_unique<Scene>(d);
    return *scene;
}

// Our words of both images, the shift found and the defects at it, for the steps after the
// first.
struct Steps {
    // Runs the steps in their only workable order: the shift needs both loaded images, and the
    // difference needs the shift. QImage leaves new pixels uninitialised, so missing and extra
    // mean nothing before compute. Benchmarks build this ahead of their timed loop, which keeps
    // the earlier steps out of the measurement.
    explicit Steps(Scene& s)
        : missing(s.size.width, s.size.height, QImage::Format_Mono),
          extra(s.size.width, s.size.height, QImage::Format_Mono)
    {
        master.load(s.pixels(s.masterImage), {s.size.width, s.size.height}, s.whole(), s.oneThread());
        processing.load(s.pixels(s.processingImage), {s.size.width, s.size.height}, s.whole(), s.oneThread());
        shift = qel::kernels::ShiftSearch().find(master, processing, kSearch, s.oneThread()).shift;
        qel::kernels::TolerantDifference().compute(master, processing, shift, kTolerance,
                                                   {missing.bits(), missing.bytesPerLine()},
                                                   {extra.bits(), extra.bytesPerLine()}, s.oneThread());
    }
    qel::kernels::BinaryWords master, processing;
    qel::kernels::Shift shift;
    QImage missing, extra;
};

void alignOurs(benchmark::State& state, Scene& s)
{
    // Loading is timed as part of the alignment, but the objects are made once outside the loop,
    // so their construction is not.
    qel::kernels::BinaryWords master, processing;
    qel::kernels::ShiftSearch search;
    const qel::kernels::Size size{s.size.width, s.size.height};
    for (auto _ : state) {
        master.load(s.pixels(s.masterImage), size, s.whole(), s.oneThread());
        processing.load(s.pixels(s.processingImage), size, s.whole(), s.oneThread());
        benchmark::DoNotOptimize(search.find(master, processing, kSearch, s.oneThread()));
    }
}

// The master within the search range of the edges as the template, slid over the processing
// image: the same 33 x 33 shifts.
void alignMatchTemplate(benchmark::State& state, Scene& s)
{
    // The template is 1888 x 1048 at the camera's size, which leaves 1920 - 1888 + 1 = 33
    // positions across and 33 down. A match at (16, 16) means no shift; the drawn shift of (5, -3)
    // belongs at (21, 13).
    const cv::Mat templ =
        s.masterMask(cv::Rect(kSearch, kSearch, s.size.width - 2 * kSearch, s.size.height - 2 * kSearch));
    cv::Mat scores;
    for (auto _ : state) {
        cv::matchTemplate(s.processingMask, templ, scores, cv::TM_SQDIFF);
        cv::Point best;
        // The squared difference is smallest at the best match, so the position of the minimum is
        // taken.
        cv::minMaxLoc(scores, nullptr, nullptr, &best, nullptr);
        benchmark::DoNotOptimize(best);
    }
}

void alignPhaseCorrelate(benchmark::State& state, Scene& s)
{
    cv::Mat master, processing;
    for (auto _ : state) {
        // phaseCorrelate accepts only floating-point pictures, so the conversion is part of its
        // cost. Unlike the other two it is not held to the search range.
        s.masterMask.convertTo(master, CV_32F);
        s.processingMask.convertTo(processing, CV_32F);
        benchmark::DoNotOptimize(cv::phaseCorrelate(master, processing));
    }
}

void differenceOurs(benchmark::State& state, Scene& s)
{
    Steps steps(s);
    qel::kernels::TolerantDifference difference;
    for (auto _ : state) {
        difference.compute(steps.master, steps.processing, steps.shift, kTolerance,
                           {steps.missing.bits(), steps.missing.bytesPerLine()},
                           {steps.extra.bits(), steps.extra.bytesPerLine()}, s.oneThread());
        benchmark::DoNotOptimize(steps.missing.constBits());
    }
}

// Missing: the master and not the dilated processing mask; extra the other way round.
struct OpenCvDifference {
    // A 5 x 5 square for a tolerance of 2: a set pixel up to 2 away on both axes, diagonals
    // included, counts as near. An edge 2 pixels off leaves no defect, one 3 pixels off leaves a
    // strip 1 pixel wide.
    cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * kTolerance + 1, 2 * kTolerance + 1));
    cv::Mat nearMaster, nearProcessing, missing, extra;

    // Both masks must already be aligned, for no shift is applied here. The near masks are
    // inverted in place, so each dilation has to come before its inversion.
    void run(const cv::Mat& master, const cv::Mat& processing)
    {
        cv::dilate(master, nearMaster, kernel);
        cv::dilate(processing, nearProcessing, kernel);
        cv::bitwise_not(nearProcessing, nearProcessing);
        cv::bitwise_not(nearMaster, nearMaster);
        cv::bitwise_and(master, nearProcessing, missing);
        cv::bitwise_and(processing, nearMaster, extra);
    }
};

void differenceOpenCv(benchmark::State& state, Scene& s)
{
    OpenCvDifference difference;
    for (auto _ : state) {
        difference.run(s.masterMask, s.processingMovedBack);
        benchmark::DoNotOptimize(difference.missing.data);
    }
}

void blobsOurs(benchmark::State& state, Scene& s)
{
    const Steps steps(s);
    // Missing and extra are labelled apart, so a missing blob and an extra one that touch are not
    // joined into one.
    qel::kernels::BlobLabelling missing, extra;
    const qel::kernels::Size size{s.size.width, s.size.height};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            missing.label({steps.missing.constBits(), steps.missing.bytesPerLine()}, size, 0, size.height - 1));
        benchmark::DoNotOptimize(
            extra.label({steps.extra.constBits(), steps.extra.bytesPerLine()}, size, 0, size.height - 1));
    }
}

// The same defect pictures as ours, as 8-bit masks; OpenCV's default algorithm, and the one of
// its algorithms that was fastest here.
void blobsOpenCv(benchmark::State& state, Scene& s, int algorithm)
{
    const Steps steps(s);
    const cv::Mat missing = unpacked(steps.missing);
    const cv::Mat extra = unpacked(steps.extra);
    cv::Mat labels, stats, centroids;
    for (auto _ : state) {
        // The 8 joins pixels that touch only at a corner, and the labels are 32-bit integers.
        benchmark::DoNotOptimize(
            cv::connectedComponentsWithStats(missing, labels, stats, centroids, 8, CV_32S, algorithm));
        benchmark::DoNotOptimize(
            cv::connectedComponentsWithStats(extra, labels, stats, centroids, 8, CV_32S, algorithm));
    }
}

void inspectOurs(benchmark::State& state, Scene& s, int threads)
{
    QelInspection inspection(threads);
    InspectionSettings settings;
    settings.search = kSearch;
    settings.tolerance = kTolerance;
    const QelRect whole(-1, -1, -1, -1);
    for (auto _ : state)
        benchmark::DoNotOptimize(inspection.Inspect(s.masterImage, s.processingImage, whole, settings).pass);
    // Read after the loop, from the last inspection, so they add nothing to the time. If they
    // change on the same pictures, the work has changed and not just its speed.
    state.counters["blobs"] = double(inspection.result().blobs.size());
    state.counters["shift_x"] = inspection.result().found.dx;
    state.counters["shift_y"] = inspection.result().found.dy;
}

// The three steps one after the other, with the blobs' areas judged as ours are.
void inspectOpenCv(benchmark::State& state, Scene& s)
{
    const cv::Mat templ =
        s.masterMask(cv::Rect(kSearch, kSearch, s.size.width - 2 * kSearch, s.size.height - 2 * kSearch));
    cv::Mat scores, labels, stats, centroids;
    OpenCvDifference difference;
    for (auto _ : state) {
        cv::matchTemplate(s.processingMask, templ, scores, cv::TM_SQDIFF);
        cv::Point best;
        cv::minMaxLoc(scores, nullptr, nullptr, &best, nullptr);
        // The position just found is not used here: the mask was moved back when the scene was
        // made, outside the timing.
        difference.run(s.masterMask, s.processingMovedBack);
        int counted = 0;
        for (const cv::Mat* defects : {&difference.missing, &difference.extra}) {
            const int n = cv::connectedComponentsWithStats(*defects, labels, stats, centroids, 8, CV_32S);
            // Label 0 is the background, so the count starts at 1. An area of 4 lets a 2 x 2 blob
            // count and leaves out single noise pixels.
            for (int i = 1; i < n; ++i)
                counted += stats.at<int>(i, cv::CC_STAT_AREA) >= 4;
        }
        benchmark::DoNotOptimize(counted);
    }
}

using Body = void (*)(benchmark::State&, Scene&);

void add(const std::string& operation, const std::string& implementation, Dims d, Body body)
{
    // The lambda runs long after add has returned, so it captures by value. The scene is looked up
    // inside it, so a benchmark that is filtered out never builds its pictures. Real time is
    // measured because the processor time of the calling thread would leave out the work of other
    // threads.
    benchmark::RegisterBenchmark((operation + "/" + implementation + "/" + d.name()).c_str(),
                                 [d, body](benchmark::State& state) { body(state, sceneFor(d)); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before the benchmarks run, or the 1T in the OpenCV names would not hold.
    cv::setNumThreads(1);
    add("Align", "ours-1T", kCamera, alignOurs);
    add("Align", "matchTemplate-1T", kCamera, alignMatchTemplate);
    add("Align", "phaseCorrelate-1T", kCamera, alignPhaseCorrelate);
    add("Difference", "ours-1T", kCamera, differenceOurs);
    add("Difference", "opencv-1T", kCamera, differenceOpenCv);
    add("Blobs", "ours-1T", kCamera, blobsOurs);
    // These lambdas capture nothing, which lets them convert to the plain function pointer Body;
    // the algorithm or thread count is therefore written inside each.
    add("Blobs", "opencv-1T", kCamera,
        [](benchmark::State& state, Scene& s) { blobsOpenCv(state, s, cv::CCL_DEFAULT); });
    add("Blobs", "opencv-bbdt-1T", kCamera,
        [](benchmark::State& state, Scene& s) { blobsOpenCv(state, s, cv::CCL_BBDT); });
    add("Inspect", "ours-1T", kCamera, [](benchmark::State& state, Scene& s) { inspectOurs(state, s, 1); });
    add("Inspect", "ours-MT", kCamera, [](benchmark::State& state, Scene& s) { inspectOurs(state, s, 0); });
    add("Inspect", "opencv-1T", kCamera, inspectOpenCv);
    add("Inspect", "ours-1T", kLargest, [](benchmark::State& state, Scene& s) { inspectOurs(state, s, 1); });
    add("Inspect", "ours-MT", kLargest, [](benchmark::State& state, Scene& s) { inspectOurs(state, s, 0); });
    // Initialize removes the options it knows from argv. Anything left over is reported and ends
    // the program with 1 before a benchmark starts.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
