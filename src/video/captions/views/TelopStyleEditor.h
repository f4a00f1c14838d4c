#pragma once

// The caption style editor: one TelopStyle inside the open project (the captions' or the topic titles'),
// edited through the document. A row of preset chips, position, text size and colour, weight, vertical
// writing, outlines, the band with its optional image, and the motion section (TelopStyleControls lists
// them with their rules).
//
// Every control reads its value from the project whenever the project changes and writes straight back
// through CorvaleDocument::mutate: toggles, pickers, chips and the band image with an undo step, sliders and
// colour wells without one. A chip applies its look by the preset rule (TelopPresets::apply) in one step.
// The band image is imported into the package's "Design" folder and removed through the document, which
// deletes a removed image's file only when neither the project nor an undo step still names it. A failed
// import shows the alert "素材帯の取り込み" with the error's text; the style stays as it was.
//
// Threads: main thread only.

#include "document/CorvaleDocument.h"
#include "video/captions/TelopStyleControls.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QUndoStack;
class QVBoxLayout;

class TelopStyleEditor : public QWidget {
    Q_OBJECT

public:
    using Root = CorvaleDocument::BandStyle;

    TelopStyleEditor(CorvaleDocument* document, QUndoStack* undoManager, Root root, bool supportsKaraoke,
                     QWidget* parent = nullptr);

    // The style edited, as the project holds it now.
    TelopStyle style() const;
    bool supportsKaraoke() const { return m_supportsKaraoke; }

    // The widget of control `id` (its row), or null; whether it is shown now.
    QWidget* control(const QString& id) const;
    bool isShown(const QString& id) const;
    // The value text of a slider row.
    QString valueText(const QString& id) const;
    // The chips, in order (their object names are the preset ids).
    QList<QWidget*> chips() const;

    // What the controls do, callable without the platform dialogs.
    void setValue(const QString& id, double value);
    void setColour(const QString& id, const QColor& colour);
    void applyPreset(const QString& presetID);
    bool importBandImage(const QString& sourcePath);
    void removeBandImage();
    // The last failed import's text (empty when none), and the alert that shows it.
    QString bandImportError() const { return m_bandImportError; }
    QMessageBox* bandImportAlert() const { return m_alert; }

private:
    void build();
    void refresh();
    void write(const TelopStyleControls::Control& control, const std::function<void(TelopStyle&)>& change);
    static TelopStyle& styleIn(CorvaleProject& project, Root root);

    QPointer<CorvaleDocument> m_document;
    QUndoStack* m_undoManager = nullptr;
    Root m_root;
    bool m_supportsKaraoke = false;
    bool m_refreshing = false;
    QHash<QString, QWidget*> m_rows;
    QHash<QString, std::function<void(const TelopStyle&)>> m_syncers;
    QList<QWidget*> m_chips;
    QString m_bandImportError;
    QPointer<QMessageBox> m_alert;
};
