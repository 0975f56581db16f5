// generate_panel_artwork <image table> <output folder>
//
// Build-time tool: draws every image of the table with QPainter and writes it as a PNG below the
// output folder, for the resource compiler. Fails (exit 1) when a line of the table has no
// drawing, a drawing has no line, or an image cannot be written.
#include "ArtworkKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>
#include <cstdio>
#include <set>
#include <vector>

namespace {

// The tool checks the table and the drawings against each other in both directions. readTable
// fills the list of specs and gives up at the first bad line. main then collects the drawers by
// path, and writeImage paints and saves one image per spec. Later problems only clear a flag, so
// one run reports them all.
bool readTable(const QString& fileName, std::vector<artwork::ImageSpec>& out)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(fileName));
        return false;
    }
    QTextStream in(&file);
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The fields are split at spaces, so a path cannot contain one. "a/b.png 32 128 4" gives
        // four frames of 32 by 32.
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        artwork::ImageSpec spec;
        bool widthOk = false, heightOk = false, framesOk = false;
        // With any other number of fields the three flags stay false, and the test below rejects
        // the line.
        if (fields.size() == 4) {
            spec.path = fields[0];
            spec.width = fields[1].toInt(&widthOk);
            spec.height = fields[2].toInt(&heightOk);
            spec.frames = fields[3].toInt(&framesOk);
        }
        if (!widthOk || !heightOk || !framesOk || spec.width <= 0 || spec.frames <= 0 ||
            spec.height % spec.frames != 0 || spec.path.contains(QLatin1String(".."))) {
            std::fprintf(stderr, "%s:%d: expected \"path width height frames\"\n", qPrintable(fileName), lineNumber);
            return false;
        }
        out.push_back(spec);
    }
    return true;
}

bool writeImage(const artwork::Drawer& draw, const artwork::ImageSpec& spec, const QDir& outDir)
{
    QImage image(spec.width, spec.height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so whatever a drawer leaves unpainted depends on this
    // fill to be transparent.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is converted and saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        draw(painter, spec);
    }
    const QString target = outDir.filePath(spec.path);
    if (!QDir().mkpath(QFileInfo(target).path()) || !image.convertToFormat(QImage::Format_ARGB32).save(target, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Text needs a GUI application, and the build has no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: generate_panel_artwork <image table> <output folder>\n");
        return 1;
    }
    std::vector<artwork::ImageSpec> specs;
    if (!readTable(QString::fromLocal8Bit(argv[1]), specs))
        return 1;

    artwork::DrawerTable drawers;
    // The Strom patch editor's drawers are not added here because addStromDrawers adds them
    // itself.
    artwork::addTarnDrawers(drawers);
    artwork::addStromDrawers(drawers);
    artwork::addKovarDrawers(drawers);
    artwork::addShellDrawers(drawers);

    const QDir outDir(QString::fromLocal8Bit(argv[2]));
    std::set<QString> drawn;
    bool ok = true;
    for (const artwork::ImageSpec& spec : specs) {
        const auto drawer = drawers.find(spec.path);
        if (drawer == drawers.end()) {
            std::fprintf(stderr, "no drawing for %s\n", qPrintable(spec.path));
            ok = false;
            continue;
        }
        // Noted before the write, so a failed write is not also reported as missing from the
        // table.
        drawn.insert(spec.path);
        // writeImage stands left of && so that it still runs after an earlier failure.
        ok = writeImage(drawer->second, spec, outDir) && ok;
    }
    for (const auto& entry : drawers) {
        if (drawn.count(entry.first) == 0) {
            std::fprintf(stderr, "%s is drawn but not in the table\n", qPrintable(entry.first));
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
