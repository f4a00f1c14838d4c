#pragma once

// The sheet that removes filler words and shortens long pauses of the whole transcript in one step. It
// counts what each clean-up would touch from the current project whenever the project or a setting
// changes, and "適用" writes the cleaned blocks as one undo step and closes. The settings start afresh
// every time the sheet is made. A window-modal dialog.

#include <QDialog>
#include <QPointer>

class CorvaleDocument;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QUndoStack;
class QWidget;

class EditShortcutsSheet : public QDialog {
    Q_OBJECT

public:
    EditShortcutsSheet(CorvaleDocument* document, QUndoStack* undoManager, QWidget* parent = nullptr);

    bool hasWordTimings() const;
    int fillerCount() const;
    int silenceCount() const;
    double maxSilence() const { return m_maxSilence; }
    void setMaxSilence(double seconds);
    bool canApply() const;
    // Applies the chosen clean-ups and closes.
    void apply();

    QCheckBox* fillersSwitch() const { return m_fillers; }
    QCheckBox* silenceSwitch() const { return m_silence; }
    QSlider* silenceSlider() const { return m_slider; }
    QLabel* fillerCaption() const { return m_fillerCaption; }
    QLabel* silenceCaption() const { return m_silenceCaption; }
    QLabel* lengthLabel() const { return m_length; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refresh();

    QPointer<CorvaleDocument> m_document;
    QPointer<QUndoStack> m_undo;
    double m_maxSilence = 0.5;
    QCheckBox* m_fillers;
    QLabel* m_fillerCaption;
    QCheckBox* m_silence;
    QWidget* m_silenceGroup;
    QLabel* m_length;
    QSlider* m_slider;
    QLabel* m_silenceCaption;
    QPushButton* m_apply;
    QPushButton* m_cancel;
};
