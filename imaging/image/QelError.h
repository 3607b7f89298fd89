#pragma once

#include <QString>

#include <cstring>
#include <exception>
#include <string>

// The one failure that leaves any member of the imaging component: a number the caller can
// branch on and a description written for the person in front of the screen.
class QelError : public std::exception {
public:
    enum Code : int {
        InvalidArgument = 1,  // a value outside what the member accepts
        NoPicture = 2,        // the member needs an image that holds a picture
        WrongFormat = 3,      // the image is not of the depth or colour mode the member needs
        SizeMismatch = 4,     // two images that must have the same size do not
        TooLarge = 5,         // beyond the component's size limit
        OutOfMemory = 6,      // the pixels could not be allocated
        FileNotFound = 10,
        FileRead = 11,      // the file exists but could not be read
        FileWrite = 12,     // the file could not be written; any earlier file is kept
        BadFile = 13,       // the bytes are not a valid image file of the supported kind
        Unsupported = 14,   // a valid file of a variant the component does not read
        VideoNotOpen = 20,  // a video member that needs an open input was called without one
        VideoMisuse = 21,   // a video member called out of order
    };

    QelError(int number, QString description)
        : m_number(number), m_description(std::move(description)), m_what(m_description.toStdString())
    {}

    // The system's words for an errno value, for the descriptions of failed calls.
    static QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

    int Number() const noexcept { return m_number; }
    const QString& Description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int m_number;
    QString m_description;
    std::string m_what;
};
