// BMP loading and saving at a typical camera size and the workbench's largest, beside the
// floors of the same work on the same files: a read() of the whole file into a new buffer,
// and write + fsync + rename of the same bytes; Qt's own reader and writer beside them.
// Names are work/implementation/size, as scripts/bench-table reads them.
#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "read_floor.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace {

enum Kind { Binary, Grey, InvertedGrey };

const char* workName(Kind kind, bool save)
{
    switch (kind) {
    case Binary: return save ? "Save1" : "Load1";
    case Grey: return save ? "Save8" : "Load8";
    default: return "Load8inverted";
    }
}

QImage picture(int width, int height, Kind kind)
{
    QImage p(width, height, kind == Binary ? QImage::Format_Mono : QImage::Format_Grayscale8);
    std::memset(p.bits(), 0x5A, static_cast<size_t>(p.sizeInBytes()));
    if (kind == Binary)
        p.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    QelImage::clearMonoPadding(p);
    return p;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A file per size and kind, written once by Save (the inverted grey file by Qt's writer, with
// the palette white to black, which Load maps pixel by pixel).
QString file(int width, int height, Kind kind)
{
    static std::map<std::tuple<int, int, int>, QString> made;
    QString& path = made[{width, height, kind}];
    if (path.isEmpty()) {
        path = folder().filePath(QStringLiteral("%1x%2-%3.bmp").arg(width).arg(height).arg(kind));
        QImage p = picture(width, height, kind);
        if (kind == InvertedGrey) {
            p = p.convertToFormat(QImage::Format_Indexed8);
            QList<QRgb> table;
            for (int i = 0; i < 256; ++i)
                table.append(qRgb(255 - i, 255 - i, 255 - i));
            p.setColorTable(table);
            QImageWriter(path, "bmp").write(p);
        } else {
            QelImage image;
            image.setPicture(p, kind == Binary ? 1 : 8, 0);
            QelFileAccess access;
            access.setFileName(path);
            access.Save(image);
        }
    }
    return path;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void setBytes(benchmark::State& state, qint64 bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
}

void loadOurs(benchmark::State& state, int width, int height, Kind kind)
{
    const QString path = file(width, height, kind);
    QelFileAccess access;
    access.setFileName(path);
    for (auto _ : state) {
        QelImage image;
        access.Load(image);
        benchmark::DoNotOptimize(image.picture().constBits());
    }
    setBytes(state, QFile(path).size());
}

// The floor: the file read into a new buffer.
void loadRead(benchmark::State& state, int width, int height, Kind kind)
{
    const QString path = file(width, height, kind);
    const auto size = static_cast<size_t>(QFile(path).size());
    for (auto _ : state)
        readIntoNewBuffer(path, size);
    setBytes(state, static_cast<qint64>(size));
}

void loadQImageReader(benchmark::State& state, int width, int height, Kind kind)
{
    QImageReader::setAllocationLimit(4096);
    const QString path = file(width, height, kind);
    for (auto _ : state) {
        QImageReader reader(path, "bmp");
        benchmark::DoNotOptimize(reader.read());
    }
    setBytes(state, QFile(path).size());
}

void saveOurs(benchmark::State& state, int width, int height, Kind kind)
{
    QelImage image;
    image.setPicture(picture(width, height, kind), kind == Binary ? 1 : 8, 0);
    QelFileAccess access;
    const QString path = folder().filePath(QStringLiteral("out.bmp"));
    access.setFileName(path);
    for (auto _ : state)
        access.Save(image);
    setBytes(state, QFile(path).size());
}

// The floor of a save that survives a crash: the same bytes written to a new file, synced and
// renamed over the old one; with syncFolder also the folder synced, so that the new name
// survives a power cut too, as Save does.
void writeSyncRename(benchmark::State& state, int width, int height, Kind kind, bool syncFolder)
{
    const QByteArray bytes = fileBytes(file(width, height, kind));
    const QByteArray target = QFile::encodeName(folder().filePath(QStringLiteral("out.bmp")));
    const QByteArray temporary = target + ".new";
    for (auto _ : state) {
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.constData(), target.constData());
        if (syncFolder) {
            const int dirFd =
                ::open(QFile::encodeName(folder().path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    setBytes(state, bytes.size());
}

void saveWriteSyncRename(benchmark::State& state, int width, int height, Kind kind)
{
    writeSyncRename(state, width, height, kind, false);
}

void saveWriteSyncRenameSyncFolder(benchmark::State& state, int width, int height, Kind kind)
{
    writeSyncRename(state, width, height, kind, true);
}

void saveQImageWriter(benchmark::State& state, int width, int height, Kind kind)
{
    const QImage p = picture(width, height, kind);
    const QString path = folder().filePath(QStringLiteral("out.bmp"));
    for (auto _ : state)
        QImageWriter(path, "bmp").write(p);
    setBytes(state, QFile(path).size());
}

using Work = void (*)(benchmark::State&, int, int, Kind);

const int registered = [] {
    const auto add = [](Kind kind, bool save, const char* implementation, Work work, int width, int height) {
        const std::string name = std::string(workName(kind, save)) + "/" + implementation + "/" + std::to_string(width)
                                 + "x" + std::to_string(height);
        benchmark::RegisterBenchmark(name.c_str(), work, width, height, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (auto [w, h] : {std::pair{4096, 3000}, std::pair{16384, 16384}}) {
        for (Kind kind : {Binary, Grey, InvertedGrey}) {
            add(kind, false, "ours", loadOurs, w, h);
            add(kind, false, "read", loadRead, w, h);
            add(kind, false, "qimagereader", loadQImageReader, w, h);
        }
        for (Kind kind : {Binary, Grey}) {
            add(kind, true, "ours", saveOurs, w, h);
            add(kind, true, "write-fsync-rename", saveWriteSyncRename, w, h);
            add(kind, true, "write-fsync-rename-fsync-folder", saveWriteSyncRenameSyncFolder, w, h);
            add(kind, true, "qimagewriter", saveQImageWriter, w, h);
        }
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
