#pragma once

#include "inspection/InspectionResult.h"
#include "inspection/InspectionSettings.h"

#include <QByteArray>
#include <QString>

class QelFileAccess;

// An inspection's words and files: the texts of its kinds, reasons and rules, the blob table as
// CSV and the defect image as a 1-bit BMP, both written as Save Binary Image writes (all of the
// new file or the old one as it was).
class InspectionReport {
public:
    // What the comment lines of a table name the two images by (a file, a camera frame).
    struct Sources {
        QString master;
        QString processing;
    };

    static QString kindName(InspectionResult::Kind kind);
    // Why a blob does not count; empty for one that does.
    static QString reasonText(const InspectionResult::Blob& blob, const InspectionSettings& settings);
    // A failed rule with the value that broke it: "3 blobs, at most 0 allowed".
    static QString ruleText(InspectionResult::Rule rule, const InspectionResult& result,
                            const InspectionSettings& settings);
    // "PASS", or "FAIL: " and the failed rules.
    static QString verdictText(const InspectionResult& result, const InspectionSettings& settings);
    // The rules that are set, as a line: "at most 0 blobs; no blob above 30 px", or "no rules".
    static QString rulesText(const InspectionSettings& settings);

    // Comment lines naming the images, the area, the shift, the tolerance, the filter and the
    // rules, then a row of column names and one row a blob:
    // kind,area,left,top,width,height,cx,cy,counted,reason
    static QByteArray csv(const InspectionResult& result, const InspectionSettings& settings, const Sources& sources);

    virtual ~InspectionReport() = default;
    // Failures throw FileWrite, and the file that was there stays as it was.
    virtual void SaveCsv(const QString& path, const InspectionResult& result, const InspectionSettings& settings,
                         const Sources& sources);
    // White where a pixel is missing or extra, through the writer's Save.
    virtual void SaveDefects(const QString& path, const InspectionResult& result, QelFileAccess& writer);
};
