#pragma once

// The caption typeface: Noto Sans CJK JP from Debian's fonts-noto-cjk, loaded from its files rather than
// matched by name, so that a caption measures and draws to the same pixels on every machine.
//
// The package ships two weights. The lighter caption weight ("semibold" in a caption style) is the Regular
// file, the "heavy" weight is the Bold file. Glyph outlines are drawn unhinted.
//
// Threads: any thread; the files are registered once, behind a lock, on first use. A QGuiApplication must
// exist (Qt's font database needs one).

#include <QFont>
#include <QString>

namespace CaptionFont {

enum class Weight { semibold, heavy };

// Whether both pinned files were found and registered; when not, captions use Qt's default sans serif.
bool isPinned();

// The pinned family name ("Noto Sans CJK JP"), or the default family when the files are missing.
QString family();

// The caption font at `pixelSize` pixels (rounded to whole pixels) in `weight`.
QFont font(double pixelSize, Weight weight);

} // namespace CaptionFont
