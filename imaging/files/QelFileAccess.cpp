/*
 * Carries out each load and save on the file named beforehand by setFileName, inside one wrapper
 * that puts the file's name into the errors. Loading picks the reader from the leading bytes;
 * saving builds a writer from the image's picture and lets it write. The lists of loadable kinds
 * are gathered from the ImageFormat table, so they follow what loading looks up.
 */
#include "files/QelFileAccess.h"

#include "files/BmpReader.h"
#include "files/BmpWriter.h"
#include "files/ImageFormat.h"
#include "files/InputFile.h"
#include "files/PngWriter.h"
#include "image/QelError.h"
#include "image/QelImage.h"

#include <QDir>

#include <new>

namespace {

void requireName(const QString& fileName)
{
    if (fileName.isEmpty())
        throw QelError(QelError::InvalidArgument, QStringLiteral("No file name was given."));
}

void loadFile(const QString& fileName, QelImage& image)
{
    requireName(fileName);
    const InputFile file(fileName);
    ImageFormat::of(file.readAt(0, ImageFormat::SignatureBytes)).load(file, image);
}

// Writes the image with a writer of Writer's kind.
template <typename Writer> void saveFile(const QString& fileName, const QelImage& image)
{
    // The picture is checked, and handed to the writer's constructor, before the name is looked
    // at; a picture the constructor refuses therefore fails before any file is written.
    if (!image.hasPicture())
        throw QelError(QelError::NoPicture, QStringLiteral("The image holds no picture to save."));
    const Writer writer(image.picture());
    requireName(fileName);
    writer.write(fileName);
}

// Names the file in every failure, and turns a failed allocation into the component's own.
template <typename Work> void withFileName(const QString& fileName, const char* verb, Work work)
{
    try {
        work();
    } catch (const QelError& e) {
        // Without a name there is nothing to put in front, so the error goes on unchanged.
        if (fileName.isEmpty())
            throw;
        // The number is kept, so callers can still tell the kinds of failure apart; only the text
        // gains the name. Exceptions of other types pass through untouched.
        throw QelError(e.Number(), QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), e.Description()));
    } catch (const std::bad_alloc&) {
        throw QelError(QelError::OutOfMemory, QStringLiteral("%1: not enough memory to %2 the image.")
                                                  .arg(QDir::toNativeSeparators(fileName), QLatin1StringView(verb)));
    }
}

// Every kind's names, in the order of the kinds.
QStringList gathered(QStringList ImageFormat::*names)
{
    // The member pointer selects which list of each format is joined, so patterns and MIME types
    // share this loop.
    QStringList all;
    for (const ImageFormat& format : ImageFormat::all())
        all += format.*names;
    return all;
}

}  // namespace

void QelFileAccess::setFileName(const QString& path)
{
    m_fileName = path;
}

void QelFileAccess::Load(QelImage& image)
{
    withFileName(m_fileName, "read", [&] { loadFile(m_fileName, image); });
}

bool QelFileAccess::loadGreyRows(const std::function<void(const GreyRows&)>& take)
{
    // The early returns below leave only the lambda, with read still false. It becomes true once
    // readGreyRows has returned, after the last band. A QelError thrown by take also gets the
    // file's name.
    bool read = false;
    withFileName(m_fileName, "read", [&] {
        requireName(m_fileName);
        const InputFile file(m_fileName);
        if (!BmpReader::recognises(file.readAt(0, ImageFormat::SignatureBytes)))
            return;
        const BmpReader reader(file);
        if (!reader.storesGreyRows())
            return;
        reader.readGreyRows(m_band, take);
        read = true;
    });
    return read;
}

void QelFileAccess::Save(const QelImage& image)
{
    withFileName(m_fileName, "write", [&] { saveFile<BmpWriter>(m_fileName, image); });
}

void QelFileAccess::saveAsPng(const QelImage& image)
{
    withFileName(m_fileName, "write", [&] { saveFile<PngWriter>(m_fileName, image); });
}

QStringList QelFileAccess::loadablePatterns()
{
    return gathered(&ImageFormat::patterns);
}

QStringList QelFileAccess::loadableMimeTypes()
{
    return gathered(&ImageFormat::mimeTypes);
}

QStringList QelFileAccess::loadableFormats()
{
    QStringList names;
    for (const ImageFormat& format : ImageFormat::all())
        names.append(format.name);
    return names;
}

QString QelFileAccess::loadableFormatsText()
{
    return ImageFormat::listed(loadableFormats());
}

QString QelFileAccess::savedPattern()
{
    // Built from the extension so that the two cannot disagree.
    return QStringLiteral("*.") + savedExtension();
}

QString QelFileAccess::savedExtension()
{
    return QStringLiteral("bmp");
}
