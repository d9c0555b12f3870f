// Draws every image the program compiles in: the tray icons, the menu icons and the setup strips,
// the application icon that an installation puts in the icon theme, and the Windows icon and
// setup program pictures.
// Run from the source tree after a build:
//   QT_QPA_PLATFORM=offscreen <build>/tintara-make-images resources/images
// The PNGs it writes are committed together with resources/resources.qrc.

#include "color/ColorMode.h"
#include "color/ColorPellix.h"
#include "color/Matrix3.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr int icon_size = 50;
constexpr int strip_width = 354;
constexpr int strip_height = 42;
constexpr int tile_count = 7;
constexpr int tile_size = 42;
constexpr int tile_gap = (strip_width - tile_count * tile_size) / (tile_count - 1);
constexpr double pi = 3.14159265358979323846;

// How far apart tile and letter are in normal vision (0..1 RGB units along the confusion line),
// unless the simulated viewer would then see more than the simulated budget: the red-green
// simulations collapse their confusion line almost to a point, the blue-yellow one only to about
// a sixth, so that pair is kept shorter.
constexpr double pair_length = 0.7;
constexpr double simulated_budget = 24.0 / 255.0;
// Tiles of one strip should not look alike, or the strip reads as one colour block.
constexpr double min_tile_separation = 0.3;

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// ---- colour arithmetic ---------------------------------------------------------------------

Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 operator*(double k, const Vec3& a) {
    return {k * a[0], k * a[1], k * a[2]};
}
double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm(const Vec3& a) {
    return std::sqrt(dot(a, a));
}

Vec3 seen_through(const Mat3& m, const Vec3& x) {
    return {dot(m[0], x), dot(m[1], x), dot(m[2], x)};
}

Mat3 to_mat3(const Matrix3& source) {
    Mat3 result{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            result[i][j] = static_cast<double>(source(i, j));
        }
    }
    return result;
}

Mat3 gram(const Mat3& m) {
    Mat3 result{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            result[i][j] = m[0][i] * m[0][j] + m[1][i] * m[1][j] + m[2][i] * m[2][j];
        }
    }
    return result;
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Solves m*x = b by Cramer's rule; m is symmetric positive semi-definite here.
Vec3 solve(const Mat3& m, const Vec3& b) {
    const Vec3 c0{m[0][0], m[1][0], m[2][0]};
    const Vec3 c1{m[0][1], m[1][1], m[2][1]};
    const Vec3 c2{m[0][2], m[1][2], m[2][2]};
    const double det = dot(c0, cross(c1, c2));
    return {dot(b, cross(c1, c2)) / det, dot(c0, cross(b, c2)) / det, dot(c0, cross(c1, b)) / det};
}

// The direction the simulation collapses most: the right singular vector of S with the smallest
// singular value, found by inverse iteration on S^T*S. Colours that differ along it look alike
// to the simulated viewer.
Vec3 confusion_direction(const Mat3& simulation) {
    const Mat3 g = gram(simulation);
    Vec3 v{1.0, 0.3, 0.1};
    for (int step = 0; step < 60; ++step) {
        const Vec3 next = solve(g, v);
        v = (1.0 / norm(next)) * next;
    }
    return v;
}

QColor to_qcolor(const Vec3& x) {
    return QColor(static_cast<int>(std::lround(x[0] * 255.0)),
                  static_cast<int>(std::lround(x[1] * 255.0)),
                  static_cast<int>(std::lround(x[2] * 255.0)));
}

Vec3 from_qcolor(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF()};
}

// Distance in 8-bit RGB units, for the colours as seen through `view`.
double seen_distance(const Mat3& view, const QColor& a, const QColor& b) {
    return 255.0 * norm(seen_through(view, from_qcolor(a)) - seen_through(view, from_qcolor(b)));
}

const Mat3 normal_vision{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

// ---- colour pair search --------------------------------------------------------------------

struct TilePair {
    QColor tile;
    QColor letter;
    double score = 0.0;
};

// Every mode that corrects has a setup strip; the others have nothing to test.
std::vector<QString> corrective_modes() {
    std::vector<QString> names;
    for (const ColorMode& mode : ColorMode::all()) {
        if (mode.corrects) {
            names.push_back(mode.name);
        }
    }
    return names;
}

Mat3 simulation_for(const ColorPellix& model, const QString& mode) {
    return to_mat3(model.simulation_matrix(mode, 1.0f));
}

// The lowest distance the other deficiencies leave between the pair: high means the strip is
// easy for them, which is what makes the test tell the types apart.
double other_modes_distance(const ColorPellix& model, const QString& mode, const TilePair& pair) {
    double lowest = std::numeric_limits<double>::infinity();
    for (const QString& other : corrective_modes()) {
        if (other != mode) {
            lowest = std::min(lowest,
                              seen_distance(simulation_for(model, other), pair.tile, pair.letter));
        }
    }
    return lowest;
}

bool in_gamut(const Vec3& x) {
    return std::all_of(x.begin(), x.end(), [](double c) { return c >= 0.02 && c <= 0.98; });
}

// Every colour of a coarse grid is the midpoint of one candidate pair on the confusion line
// through it; the pairs the other deficiencies tell apart best come first.
std::vector<TilePair> candidate_pairs(const ColorPellix& model, const QString& mode) {
    const Mat3 simulation = simulation_for(model, mode);
    const Vec3 v = confusion_direction(simulation);
    const double length =
        std::min(pair_length, simulated_budget / norm(seen_through(simulation, v)));
    std::vector<TilePair> candidates;
    constexpr int levels = 11;
    for (int r = 0; r < levels; ++r) {
        for (int g = 0; g < levels; ++g) {
            for (int b = 0; b < levels; ++b) {
                const Vec3 middle{r / (levels - 1.0), g / (levels - 1.0), b / (levels - 1.0)};
                const Vec3 tile = middle - (length / 2) * v;
                const Vec3 letter = middle + (length / 2) * v;
                if (!in_gamut(tile) || !in_gamut(letter)) {
                    continue;
                }
                TilePair pair{to_qcolor(tile), to_qcolor(letter), 0.0};
                pair.score = other_modes_distance(model, mode, pair);
                candidates.push_back(pair);
            }
        }
    }
    return candidates;
}

bool looks_like_any(const TilePair& pair, const std::vector<TilePair>& chosen) {
    return std::any_of(chosen.begin(), chosen.end(), [&pair](const TilePair& other) {
        return seen_distance(normal_vision, pair.tile, other.tile) < 255.0 * min_tile_separation;
    });
}

std::vector<TilePair> choose_pairs(const ColorPellix& model, const QString& mode) {
    std::vector<TilePair> candidates = candidate_pairs(model, mode);
    std::sort(candidates.begin(), candidates.end(),
              [](const TilePair& a, const TilePair& b) { return a.score > b.score; });
    std::vector<TilePair> chosen;
    for (const TilePair& pair : candidates) {
        if (chosen.size() == static_cast<std::size_t>(tile_count)) {
            break;
        }
        if (!looks_like_any(pair, chosen)) {
            chosen.push_back(pair);
        }
    }
    return chosen;
}

// ---- drawing -------------------------------------------------------------------------------

QImage transparent_image(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A capital A drawn as strokes, so the strips do not depend on the fonts installed.
QPainterPath letter_a(const QRectF& box) {
    const double left = box.left() + box.width() * 0.2;
    const double right = box.right() - box.width() * 0.2;
    const double top = box.top() + box.height() * 0.16;
    const double bottom = box.bottom() - box.height() * 0.16;
    const double middle = (left + right) / 2.0;
    const double bar_y = top + (bottom - top) * 0.62;
    const double bar_inset = (middle - left) * (1.0 - 0.62);
    QPainterPath path;
    path.moveTo(left, bottom);
    path.lineTo(middle, top);
    path.lineTo(right, bottom);
    path.moveTo(left + bar_inset, bar_y);
    path.lineTo(right - bar_inset, bar_y);
    return path;
}

QImage draw_strip(const std::vector<TilePair>& pairs) {
    QImage image = transparent_image(strip_width, strip_height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const QRectF tile(static_cast<double>(i) * (tile_size + tile_gap), 0, tile_size, tile_size);
        painter.fillRect(tile, pairs[i].tile);
        QPen pen(pairs[i].letter, 6.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(letter_a(tile));
    }
    return image;
}

QPainterPath ring_segment(const QPointF& centre, double outer, double inner, double start,
                          double span) {
    const QRectF outer_box(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    const QRectF inner_box(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    QPainterPath path;
    path.arcMoveTo(outer_box, start);
    path.arcTo(outer_box, start, span);
    path.arcTo(inner_box, start + span, -span);
    path.closeSubpath();
    return path;
}

// A ring of segments around a dark hub; the segment colours name the mode. Drawn on the tray
// icon's grid and scaled, so every size shows the same picture.
QImage draw_ring(const std::vector<QColor>& segment_colors, int size = icon_size) {
    QImage image = transparent_image(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = static_cast<double>(size) / icon_size;
    painter.scale(scale, scale);
    const QPointF centre(icon_size / 2.0, icon_size / 2.0);
    const int segments = static_cast<int>(segment_colors.size());
    const double step = 360.0 / segments;
    constexpr double gap = 6.0;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < segments; ++i) {
        painter.setBrush(segment_colors[static_cast<std::size_t>(i)]);
        painter.drawPath(ring_segment(centre, 24.0, 12.5, 90.0 + i * step + gap / 2, step - gap));
    }
    painter.setBrush(QColor(0x37, 0x47, 0x4f));
    painter.drawEllipse(centre, 8.0, 8.0);
    return image;
}

// The inverted variants are the plain ones with every colour inverted: on an inverted screen they
// come out looking like the normal set, and on a dark panel they read as light artwork.
QImage inverted(QImage image) {
    image.invertPixels(QImage::InvertRgb);
    return image;
}

QImage draw_wand() {
    QImage image = transparent_image(icon_size, icon_size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x37, 0x47, 0x4f), 6.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 44), QPointF(28, 24));
    painter.setPen(QPen(QColor(0xf5, 0xf5, 0xf5), 6.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(23.5, 28.5), QPointF(26.5, 25.5));

    QPainterPath star;
    const QPointF centre(33, 17);
    for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 == 0) ? 15.0 : 6.0;
        const double angle = -pi / 2 + i * pi / 5;
        const QPointF point(centre.x() + radius * std::cos(angle),
                            centre.y() + radius * std::sin(angle));
        if (i == 0) {
            star.moveTo(point);
        } else {
            star.lineTo(point);
        }
    }
    star.closeSubpath();
    painter.setPen(QPen(QColor(0xb8, 0x86, 0x0b), 1.5));
    painter.setBrush(QColor(0xff, 0xc1, 0x07));
    painter.drawPath(star);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x7e, 0x57, 0xc2));
    painter.drawEllipse(QPointF(12, 12), 3.0, 3.0);
    painter.drawEllipse(QPointF(44, 36), 2.5, 2.5);
    return image;
}

// ---- output --------------------------------------------------------------------------------

bool save(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        err() << "cannot write " << path << "\n";
        return false;
    }
    return true;
}

// One image of a Windows icon file, as the system reads it: a bottom-up 32-bit bitmap with an
// empty AND mask (the alpha channel masks), or PNG data for the 256-pixel size.
QByteArray icon_image_data(const QImage& image) {
    QByteArray data;
    if (image.width() >= 256) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const int size = pixels.width();
    const int mask_row_bytes = ((size + 31) / 32) * 4;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    const quint32 pixel_bytes = static_cast<quint32>(size * size * 4 + mask_row_bytes * size);
    stream << quint32(40) << qint32(size) << qint32(size * 2) << quint16(1) << quint16(32)
           << quint32(0) << pixel_bytes << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            stream << quint8(qBlue(row[x])) << quint8(qGreen(row[x])) << quint8(qRed(row[x]))
                   << quint8(qAlpha(row[x]));
        }
    }
    data.append(QByteArray(mask_row_bytes * size, '\0'));
    return data;
}

// The sizes Windows asks of a program's icon, from the small list view at 100% to the large
// icon view; each drawn at its size, not scaled from another.
bool save_windows_icon(const std::vector<QColor>& colors, const QDir& folder, const QString& name) {
    const std::vector<int> sizes{16, 20, 24, 32, 40, 48, 64, 256};
    std::vector<QByteArray> images;
    for (const int size : sizes) {
        images.push_back(icon_image_data(draw_ring(colors, size)));
    }
    QByteArray file;
    QDataStream stream(&file, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << quint16(0) << quint16(1) << quint16(sizes.size());
    quint32 offset = static_cast<quint32>(6 + 16 * sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const quint8 side = sizes[i] >= 256 ? 0 : static_cast<quint8>(sizes[i]);
        stream << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32)
               << quint32(images[i].size()) << offset;
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& image : images) {
        file.append(image);
    }
    QFile output(folder.filePath(name));
    if (!output.open(QIODevice::WriteOnly) || output.write(file) != file.size()) {
        err() << "cannot write " << output.fileName() << "\n";
        return false;
    }
    return true;
}

// The setup program's pictures: the strip at the top of its pages and the tall one at the side
// of its first and last page, as 24-bit bitmaps, which is what it shows.
bool save_setup_pictures(const std::vector<QColor>& colors, const QDir& folder) {
    QImage header(150, 57, QImage::Format_RGB32);
    header.fill(Qt::white);
    QPainter(&header).drawImage(150 - 48 - 6, (57 - 48) / 2, draw_ring(colors, 48));
    QImage side(164, 314, QImage::Format_RGB32);
    QPainter painter(&side);
    QLinearGradient shade(0, 0, 0, 314);
    shade.setColorAt(0, QColor(0x26, 0x32, 0x38));
    shade.setColorAt(1, QColor(0x45, 0x5a, 0x64));
    painter.fillRect(side.rect(), shade);
    painter.drawImage((164 - 112) / 2, 48, draw_ring(colors, 112));
    painter.end();
    bool ok = true;
    for (const auto& [image, name] : {std::pair{header, QStringLiteral("setup_header.bmp")},
                                      std::pair{side, QStringLiteral("setup_side.bmp")}}) {
        const QString path = folder.filePath(name);
        if (!image.save(path, "BMP")) {
            err() << "cannot write " << path << "\n";
            ok = false;
        }
    }
    return ok;
}

void report_strip(const ColorPellix& model, const QString& mode,
                  const std::vector<TilePair>& pairs) {
    const Mat3 simulation = simulation_for(model, mode);
    out() << mode << ": distance of tile and letter, normal vision -> simulated\n";
    for (const TilePair& pair : pairs) {
        out() << "  " << pair.tile.name() << " / " << pair.letter.name() << ": "
              << QString::number(seen_distance(normal_vision, pair.tile, pair.letter), 'f', 1)
              << " -> "
              << QString::number(seen_distance(simulation, pair.tile, pair.letter), 'f', 1)
              << " (other types at least "
              << QString::number(other_modes_distance(model, mode, pair), 'f', 1) << ")\n";
    }
}

bool write_strips(const ColorPellix& model, const QDir& folder) {
    if (!folder.mkpath("setup")) {
        err() << "cannot create " << folder.filePath("setup") << "\n";
        return false;
    }
    bool ok = true;
    for (const QString& mode : corrective_modes()) {
        const std::vector<TilePair> pairs = choose_pairs(model, mode);
        if (pairs.size() != static_cast<std::size_t>(tile_count)) {
            err() << mode << ": only " << pairs.size() << " usable colour pairs\n";
            return false;
        }
        report_strip(model, mode, pairs);
        ok = save(draw_strip(pairs), folder, "setup/" + mode + ".png") && ok;
    }
    return ok;
}

bool write_icons(const QDir& folder) {
    const QColor green(0x2e, 0xa8, 0x4f), magenta(0xb0, 0x3a, 0xa8), red(0xe5, 0x39, 0x35),
        cyan(0x26, 0xb0, 0xd0), blue(0x1e, 0x63, 0xe0), yellow(0xfb, 0xc0, 0x2d),
        grey(0x75, 0x75, 0x75), light_grey(0xa8, 0xa8, 0xa8);
    const std::vector<std::pair<QString, std::vector<QColor>>> rings{
        {"pellix_deuteranopia", {green, magenta, green, magenta, green, magenta}},
        {"pellix_protanopia", {red, cyan, red, cyan, red, cyan}},
        {"pellix_tritanopia", {blue, yellow, blue, yellow, blue, yellow}},
        {"pellix_paused", {grey, light_grey, grey, light_grey, grey, light_grey}},
    };
    bool ok = true;
    for (const auto& [name, colors] : rings) {
        const QImage ring = draw_ring(colors);
        ok = save(ring, folder, name + ".png") && ok;
        ok = save(inverted(ring), folder, name + "_inverted.png") && ok;
    }
    const std::vector<QColor> spectrum_colors{red, yellow, green, cyan, blue, magenta};
    ok = save(inverted(draw_ring(spectrum_colors)), folder, "pellix_inverted.png") && ok;
    // The application icon for menus and windows, at the sizes of the icon theme's folders.
    if (!folder.mkpath("app")) {
        err() << "cannot create " << folder.filePath("app") << "\n";
        return false;
    }
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        ok = save(draw_ring(spectrum_colors, size), folder,
                  QStringLiteral("app/tintara_%1.png").arg(size)) &&
             ok;
    }
    ok = save_windows_icon(spectrum_colors, folder, "app/tintara.ico") && ok;
    ok = save_setup_pictures(spectrum_colors, QDir(folder.filePath("app"))) && ok;
    const QImage wand = draw_wand();
    ok = save(wand, folder, "hidden_features.png") && ok;
    ok = save(inverted(wand), folder, "hidden_features_inverted.png") && ok;
    return ok;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        err() << "usage: tintara-make-images <output folder>\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        err() << "cannot create " << folder.path() << "\n";
        return 1;
    }
    const ColorPellix model;
    const bool icons_written = write_icons(folder);
    const bool strips_written = write_strips(model, folder);
    return icons_written && strips_written ? 0 : 1;
}
