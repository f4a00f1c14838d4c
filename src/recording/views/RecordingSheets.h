#pragma once

// Pieces the recording sheets share: a titled section, a card frame, a caption line.

#include <QFrame>
#include <QLabel>
#include <QString>

class QVBoxLayout;
class QPushButton;

namespace RecordingSheets {

// A caption line in the caption font and a secondary colour (`opacity` of the ink).
QLabel* caption(const QString& text, double opacity = 0.6, bool small = false);
// A section: its header, a framed group holding a vertical layout (returned through `content`), a footer.
QFrame* section(const QString& header, QVBoxLayout** content, const QString& footer = {});
// A card of the start wizard: symbol and title above the content.
QFrame* card(const QString& symbol, const QString& title, QVBoxLayout** content);
// The "完了"-style bottom row with one default button; returns the button.
QPushButton* addDoneRow(QVBoxLayout* layout, const QString& title, QWidget* dialog);

} // namespace RecordingSheets
